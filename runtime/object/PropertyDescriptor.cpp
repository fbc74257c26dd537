#include "runtime/object/PropertyDescriptor.h"

#include "runtime/error/Error.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <bit>
#include <cmath>

namespace ZVN {

bool sameValue(JSGlobalObject* globalObject, JSValue a, JSValue b)
{
    if (JSValue::encode(a) == JSValue::encode(b))
        return true;
    if (!a.isNumber())
        return JSValue::strictEqual(globalObject, a, b);
    if (!b.isNumber())
        return false;
    double x = a.asNumber();
    double y = b.asNumber();
    if (std::isnan(x) && std::isnan(y))
        return true;
    return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
}

void PropertyDescriptor::setDescriptor(JSValue value, unsigned attributes)
{
    m_value = value;
    m_getter = JSValue();
    m_setter = JSValue();
    m_attributes = attributes & ~PropertyAttribute::Accessor;
    m_present = WritablePresent | EnumerablePresent | ConfigurablePresent;
}

void PropertyDescriptor::setAccessorDescriptor(JSValue getter, JSValue setter, unsigned attributes)
{
    m_value = JSValue();
    m_getter = getter ? getter : jsUndefined();
    m_setter = setter ? setter : jsUndefined();
    m_attributes = (attributes | PropertyAttribute::Accessor) & ~PropertyAttribute::ReadOnly;
    m_present = EnumerablePresent | ConfigurablePresent;
}

static bool sameOptional(JSGlobalObject* globalObject, JSValue a, JSValue b)
{
    if (!a || !b)
        return !a && !b;
    return sameValue(globalObject, a, b);
}

bool PropertyDescriptor::equalTo(JSGlobalObject* globalObject, const PropertyDescriptor& other) const
{
    if (m_present != other.m_present)
        return false;
    if (!sameOptional(globalObject, m_value, other.m_value) || !sameOptional(globalObject, m_getter, other.m_getter) || !sameOptional(globalObject, m_setter, other.m_setter))
        return false;
    unsigned mask = PropertyAttribute::Accessor;
    if (writablePresent())
        mask |= PropertyAttribute::ReadOnly;
    if (enumerablePresent())
        mask |= PropertyAttribute::DontEnum;
    if (configurablePresent())
        mask |= PropertyAttribute::DontDelete;
    return (m_attributes & mask) == (other.m_attributes & mask);
}

bool PropertyDescriptor::changesNothing(JSGlobalObject* globalObject, const PropertyDescriptor& current, const PropertyDescriptor& proposed)
{
    if (proposed.enumerablePresent() && proposed.enumerable() != current.enumerable())
        return false;
    if (proposed.configurablePresent() && proposed.configurable() != current.configurable())
        return false;
    if (proposed.isAccessorDescriptor()) {
        if (!current.isAccessorDescriptor())
            return false;
        if (proposed.m_getter && !sameValue(globalObject, proposed.m_getter, current.m_getter))
            return false;
        if (proposed.m_setter && !sameValue(globalObject, proposed.m_setter, current.m_setter))
            return false;
        return true;
    }
    if (proposed.m_value || proposed.writablePresent()) {
        if (!current.isDataDescriptor())
            return false;
        if (proposed.writablePresent() && proposed.writable() != current.writable())
            return false;
        if (proposed.m_value && !sameValue(globalObject, proposed.m_value, current.m_value ? current.m_value : jsUndefined()))
            return false;
    }
    return true;
}

static bool refuse(JSGlobalObject* globalObject, ThrowScope& scope, bool shouldThrow, ASCIILiteral message)
{
    if (shouldThrow)
        throwTypeError(globalObject, scope, message);
    return false;
}

static JSObject* accessorFunction(JSValue value)
{
    return value && value.isObject() ? asObject(value) : nullptr;
}

bool validateAndApplyPropertyDescriptor(JSGlobalObject* globalObject, JSObject* object, PropertyName name, bool isExtensible,
    const PropertyDescriptor& descriptor, bool currentIsDefined, const PropertyDescriptor& current, bool shouldThrow)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);

    if (!currentIsDefined) {
        if (!isExtensible)
            return refuse(globalObject, scope, shouldThrow, "Attempting to define property on object that is not extensible."_s);
        if (!object)
            return true;
        if (descriptor.isAccessorDescriptor()) {
            unsigned attributes = (descriptor.attributes() & ~PropertyAttribute::ReadOnly) | PropertyAttribute::Accessor;
            GetterSetter* pair = GetterSetter::create(vm, globalObject, accessorFunction(descriptor.getter()), accessorFunction(descriptor.setter()));
            return object->putDirectAccessor(globalObject, name, pair, attributes);
        }
        JSValue value = descriptor.value() ? descriptor.value() : jsUndefined();
        PutPropertySlot slot { JSValue(object) };
        return object->putDirect(vm, name, value, descriptor.attributes() & ~PropertyAttribute::Accessor, slot).isNull();
    }

    if (descriptor.isEmpty())
        return true;
    bool equal = descriptor.equalTo(globalObject, current);
    RETURN_IF_EXCEPTION(scope, false);
    if (equal)
        return true;

    if (object && object->structure()->hasFlag(StructureFlag::MadePropertiesImmutable)) {
        bool nothing = PropertyDescriptor::changesNothing(globalObject, current, descriptor);
        RETURN_IF_EXCEPTION(scope, false);
        if (nothing)
            return true;
        return refuse(globalObject, scope, shouldThrow, "Attempting to define property on object with immutable properties."_s);
    }

    if (!current.configurable()) {
        if (descriptor.configurable())
            return refuse(globalObject, scope, shouldThrow, "Attempting to change configurable attribute of unconfigurable property."_s);
        if (descriptor.enumerablePresent() && descriptor.enumerable() != current.enumerable())
            return refuse(globalObject, scope, shouldThrow, "Attempting to change enumerable attribute of unconfigurable property."_s);
    }

    if (!descriptor.isGenericDescriptor()) {
        if (current.isDataDescriptor() != descriptor.isDataDescriptor()) {
            if (!current.configurable())
                return refuse(globalObject, scope, shouldThrow, "Attempting to change access mechanism for an unconfigurable property."_s);
        } else if (current.isDataDescriptor()) {
            if (!current.configurable() && !current.writable()) {
                if (descriptor.writable())
                    return refuse(globalObject, scope, shouldThrow, "Attempting to change writable attribute of unconfigurable property."_s);
                if (!descriptor.value())
                    return true;
                bool same = sameValue(globalObject, descriptor.value(), current.value());
                RETURN_IF_EXCEPTION(scope, false);
                if (same)
                    return true;
                return refuse(globalObject, scope, shouldThrow, "Attempting to change value of a readonly property."_s);
            }
        } else if (!current.configurable()) {
            if (descriptor.setter() && !sameValue(globalObject, descriptor.setter(), current.setter()))
                return refuse(globalObject, scope, shouldThrow, "Attempting to change the setter of an unconfigurable property."_s);
            if (descriptor.getter() && !sameValue(globalObject, descriptor.getter(), current.getter()))
                return refuse(globalObject, scope, shouldThrow, "Attempting to change the getter of an unconfigurable property."_s);
            return true;
        }
    }

    if (!object)
        return true;
    unsigned currentAttributes = current.attributes();
    if (descriptor.isDataDescriptor() && current.isAccessorDescriptor())
        currentAttributes |= PropertyAttribute::ReadOnly;
    unsigned mask = 0;
    if (descriptor.writablePresent())
        mask |= PropertyAttribute::ReadOnly;
    if (descriptor.enumerablePresent())
        mask |= PropertyAttribute::DontEnum;
    if (descriptor.configurablePresent())
        mask |= PropertyAttribute::DontDelete;
    if (descriptor.isAccessorDescriptor())
        mask |= PropertyAttribute::Accessor;
    unsigned attributes = (descriptor.attributes() & mask) | (currentAttributes & ~mask & ~PropertyAttribute::CustomAccessor);
    if (descriptor.isDataDescriptor() || (descriptor.isGenericDescriptor() && current.isDataDescriptor())) {
        JSValue value = descriptor.value() ? descriptor.value() : current.value() ? current.value()
                                                                                  : jsUndefined();
        PutPropertySlot slot { JSValue(object) };
        return object->putDirect(vm, name, value, attributes & ~PropertyAttribute::Accessor, slot).isNull();
    }
    JSObject* getter = accessorFunction(descriptor.getter() ? descriptor.getter() : current.getter());
    JSObject* setter = accessorFunction(descriptor.setter() ? descriptor.setter() : current.setter());
    GetterSetter* pair = GetterSetter::create(vm, globalObject, getter, setter);
    return object->putDirectAccessor(globalObject, name, pair, attributes & ~PropertyAttribute::ReadOnly);
}

} // namespace ZVN
