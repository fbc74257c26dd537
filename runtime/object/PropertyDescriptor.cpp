#include "runtime/object/PropertyDescriptor.h"

#include "runtime/error/Error.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cstring>

namespace ZVN {

using namespace PropertyAttribute;

static void setAttributeBit(unsigned& attributes, unsigned bit, bool set)
{
    attributes = set ? (attributes | bit) : (attributes & ~bit);
}

void PropertyDescriptor::setWritable(bool writable)
{
    setAttributeBit(m_attributes, ReadOnly, !writable);
    m_present |= WritablePresent;
}

void PropertyDescriptor::setEnumerable(bool enumerable)
{
    setAttributeBit(m_attributes, DontEnum, !enumerable);
    m_present |= EnumerablePresent;
}

void PropertyDescriptor::setConfigurable(bool configurable)
{
    setAttributeBit(m_attributes, DontDelete, !configurable);
    m_present |= ConfigurablePresent;
}

void PropertyDescriptor::setGetter(JSValue getter)
{
    m_getter = getter;
    m_attributes = (m_attributes | Accessor) & ~ReadOnly;
}

void PropertyDescriptor::setSetter(JSValue setter)
{
    m_setter = setter;
    m_attributes = (m_attributes | Accessor) & ~ReadOnly;
}

void PropertyDescriptor::setDescriptor(JSValue value, unsigned attributes)
{
    m_value = value;
    m_attributes = attributes & ~(Accessor | CustomAccessor | CustomValue);
    m_present = WritablePresent | EnumerablePresent | ConfigurablePresent;
}

void PropertyDescriptor::setAccessorDescriptor(JSGlobalObject* globalObject, GetterSetter* pair, unsigned attributes)
{
    JSObject* getter = pair->getter();
    JSObject* setter = pair->setter();
    m_getter = (!getter || getter == globalObject->nullGetterFunction()) ? jsUndefined() : JSValue(getter);
    m_setter = (!setter || setter->type() == NullSetterFunctionType) ? jsUndefined() : JSValue(setter);
    m_attributes = (attributes & ~(ReadOnly | CustomAccessor | CustomValue)) | Accessor;
    m_present = EnumerablePresent | ConfigurablePresent;
}

void PropertyDescriptor::setCustomAccessorDescriptor(JSValue getter, JSValue setter, unsigned attributes)
{
    m_value = JSValue();
    m_getter = getter;
    m_setter = setter;
    m_attributes = (attributes & ~(ReadOnly | CustomAccessor | CustomValue)) | Accessor;
    m_present = EnumerablePresent | ConfigurablePresent;
}

unsigned PropertyDescriptor::restrictiveFieldMask() const
{
    unsigned mask = 0;
    if (writablePresent())
        mask |= ReadOnly;
    if (enumerablePresent())
        mask |= DontEnum;
    if (configurablePresent())
        mask |= DontDelete;
    if (isAccessorDescriptor())
        mask |= Accessor;
    return mask;
}

bool sameValue(JSGlobalObject* globalObject, JSValue a, JSValue b)
{
    if (a == b)
        return true;
    if (!a.isNumber())
        return JSValue::strictEqual(globalObject, a, b);
    if (!b.isNumber())
        return false;
    double x = a.asNumber();
    double y = b.asNumber();
    if (x != x && y != y)
        return true;
    uint64_t xBits;
    uint64_t yBits;
    std::memcpy(&xBits, &x, sizeof(x));
    std::memcpy(&yBits, &y, sizeof(y));
    return xBits == yBits;
}

// A present field against an absent one differs; two absent ones agree.
static bool sameOptionalValue(JSGlobalObject* globalObject, JSValue a, JSValue b)
{
    if (!a || !b)
        return !a && !b;
    return sameValue(globalObject, a, b);
}

bool PropertyDescriptor::equals(JSGlobalObject* globalObject, const PropertyDescriptor& other) const
{
    if (!m_value != !other.m_value || !m_getter != !other.m_getter || !m_setter != !other.m_setter)
        return false;
    ThrowScope scope(globalObject->vm());
    if (m_value && !sameValue(globalObject, m_value, other.m_value))
        return false;
    RETURN_IF_EXCEPTION(scope, false);
    if (m_getter && !JSValue::strictEqual(globalObject, m_getter, other.m_getter))
        return false;
    if (m_setter && !JSValue::strictEqual(globalObject, m_setter, other.m_setter))
        return false;
    RETURN_IF_EXCEPTION(scope, false);
    uint8_t both = m_present & other.m_present;
    unsigned mask = ((both & WritablePresent) ? ReadOnly : 0) | ((both & EnumerablePresent) ? DontEnum : 0) | ((both & ConfigurablePresent) ? DontDelete : 0);
    return (m_attributes & mask) == (other.m_attributes & mask);
}

bool PropertyDescriptor::changesNothing(JSGlobalObject* globalObject, const PropertyDescriptor& current, const PropertyDescriptor& newDescriptor)
{
    if (newDescriptor.enumerablePresent() && newDescriptor.enumerable() != current.enumerable())
        return false;
    if (newDescriptor.configurablePresent() && newDescriptor.configurable() != current.configurable())
        return false;
    if (newDescriptor.isAccessorDescriptor()) {
        if (!current.m_getter && !current.m_setter)
            return false;
        if (newDescriptor.m_getter && !sameOptionalValue(globalObject, newDescriptor.m_getter, current.m_getter))
            return false;
        if (newDescriptor.m_setter && !sameOptionalValue(globalObject, newDescriptor.m_setter, current.m_setter))
            return false;
        return true;
    }
    if (newDescriptor.m_value || newDescriptor.writablePresent()) {
        if (!current.m_value && !current.writablePresent())
            return false;
        if (newDescriptor.writablePresent() && (newDescriptor.m_attributes & ReadOnly) != (current.m_attributes & ReadOnly))
            return false;
        if (newDescriptor.m_value && !sameOptionalValue(globalObject, newDescriptor.m_value, current.m_value))
            return false;
    }
    return true;
}

static JSObject* objectOrNull(JSValue value)
{
    return value.isObject() ? asObject(value) : nullptr;
}

GetterSetter* PropertyDescriptor::makeGetterSetter(JSGlobalObject* globalObject) const
{
    return GetterSetter::create(globalObject->vm(), globalObject, objectOrNull(m_getter), objectOrNull(m_setter));
}

bool fillPropertyDescriptorFromSlot(PropertyDescriptor& descriptor, JSGlobalObject* globalObject, PropertyName name, const PropertySlot& slot)
{
    unsigned attributes = slot.attributes();
    if (slot.isAccessor()) {
        descriptor.setAccessorDescriptor(globalObject, slot.getterSetter(), attributes);
        return true;
    }
    if (slot.isCustom() && (attributes & CustomAccessor)) {
        // Script sees an ordinary accessor: the realm's one getter and one
        // setter function for this name and native routine.
        JSGlobalObject* realm = slot.slotBase()->structure()->realm();
        RELEASE_ASSERT(realm);
        JSValue getter = jsUndefined();
        JSValue setter = jsUndefined();
        if (slot.customGetter()) {
            const ClassInfo* domClass = slot.isDOMAttribute() ? slot.domAttributeClass() : nullptr;
            getter = realm->customGetterFunction(name, slot.customGetter(), domClass, slot.isDOMAttribute() ? slot.domAttributeExtra() : nullptr);
        }
        if (slot.customSetter())
            setter = realm->customSetterFunction(name, slot.customSetter());
        descriptor.setCustomAccessorDescriptor(getter, setter, attributes);
        return true;
    }
    ThrowScope scope(globalObject->vm());
    JSValue value = slot.getValue(globalObject, name);
    RETURN_IF_EXCEPTION(scope, false);
    attributes &= ~CustomValue;
    if (value.isCell() && value.asCell()->type() == GetterSetterType) {
        descriptor.setAccessorDescriptor(globalObject, static_cast<GetterSetter*>(value.asCell()), attributes);
        return true;
    }
    descriptor.setDescriptor(value, attributes);
    return true;
}

PropertyChangeCheck checkPropertyChange(JSGlobalObject* globalObject, const PropertyDescriptor& current, const PropertyDescriptor& descriptor)
{
    if (!current.configurable()) {
        if (descriptor.configurable())
            return { "Attempting to change configurable attribute of unconfigurable property."_s, false };
        if (descriptor.enumerablePresent() && descriptor.enumerable() != current.enumerable())
            return { "Attempting to change enumerable attribute of unconfigurable property."_s, false };
    }
    if (descriptor.isGenericDescriptor())
        return { {}, true };
    if (current.isDataDescriptor() != descriptor.isDataDescriptor()) {
        if (!current.configurable())
            return { "Attempting to change access mechanism for an unconfigurable property."_s, false };
        return { {}, true };
    }
    if (current.isDataDescriptor()) {
        if (current.configurable() || current.writable())
            return { {}, true };
        if (descriptor.writable())
            return { "Attempting to change writable attribute of unconfigurable property."_s, false };
        if (descriptor.value() && !sameValue(globalObject, descriptor.value(), current.value()))
            return { "Attempting to change value of a readonly property."_s, false };
        return { {}, false };
    }
    if (current.configurable())
        return { {}, true };
    if (descriptor.setter() && !sameOptionalValue(globalObject, descriptor.setter(), current.setter()))
        return { "Attempting to change the setter of an unconfigurable property."_s, false };
    if (descriptor.getter() && !sameOptionalValue(globalObject, descriptor.getter(), current.getter()))
        return { "Attempting to change the getter of an unconfigurable property."_s, false };
    return { {}, false };
}

static bool refuse(JSGlobalObject* globalObject, bool throwException, ASCIILiteral message)
{
    if (throwException) {
        ThrowScope scope(globalObject->vm());
        throwTypeError(globalObject, scope, message);
    }
    return false;
}

bool validateAndApplyPropertyDescriptor(JSGlobalObject* globalObject, JSObject* object, PropertyName name, bool isExtensible,
    const PropertyDescriptor& descriptor, bool isCurrentDefined, const PropertyDescriptor& current, bool throwException)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);

    if (!isCurrentDefined) {
        if (!isExtensible)
            return refuse(globalObject, throwException, "Attempting to define property on object that is not extensible."_s);
        if (!object)
            return true;
        if (descriptor.isAccessorDescriptor()) {
            GetterSetter* pair = descriptor.makeGetterSetter(globalObject);
            unsigned attributes = (descriptor.attributes() & ~ReadOnly) | Accessor;
            object->putDirectAccessor(globalObject, name, pair, attributes);
            return true;
        }
        JSValue value = descriptor.value() ? descriptor.value() : jsUndefined();
        PutPropertySlot slot { JSValue(object) };
        object->putDirect(vm, name, value, descriptor.attributes() & ~Accessor, slot);
        return true;
    }

    if (descriptor.isEmpty())
        return true;

    bool equal = descriptor.equals(globalObject, current);
    RETURN_IF_EXCEPTION(scope, false);
    if (equal)
        return true;

    if (object && object->structure()->hasFlag(StructureFlag::MadePropertiesImmutable)) {
        bool unchanged = PropertyDescriptor::changesNothing(globalObject, current, descriptor);
        RETURN_IF_EXCEPTION(scope, false);
        if (unchanged)
            return true;
        return refuse(globalObject, throwException, "Attempting to define property on object with immutable properties."_s);
    }

    PropertyChangeCheck check = checkPropertyChange(globalObject, current, descriptor);
    RETURN_IF_EXCEPTION(scope, false);
    if (!check.message.isNull())
        return refuse(globalObject, throwException, check.message);
    if (!check.apply)
        return true;

    if (!object)
        return true;

    unsigned currentAttributes = current.attributes();
    if (descriptor.isDataDescriptor() && current.isAccessorDescriptor())
        currentAttributes |= ReadOnly;
    unsigned mask = descriptor.restrictiveFieldMask();
    unsigned attributes = (descriptor.attributes() & mask) | (currentAttributes & ~mask & ~CustomAccessor);

    if (descriptor.isDataDescriptor() || (descriptor.isGenericDescriptor() && current.isDataDescriptor())) {
        JSValue value = descriptor.value() ? descriptor.value() : (current.value() ? current.value() : jsUndefined());
        PutPropertySlot slot { JSValue(object) };
        object->putDirect(vm, name, value, attributes & ~Accessor, slot);
        return true;
    }
    PropertyDescriptor pairFields;
    pairFields.setGetter(descriptor.getter() ? descriptor.getter() : current.getter());
    pairFields.setSetter(descriptor.setter() ? descriptor.setter() : current.setter());
    object->putDirectAccessor(globalObject, name, pairFields.makeGetterSetter(globalObject), (attributes & ~ReadOnly) | Accessor);
    return true;
}

} // namespace ZVN
