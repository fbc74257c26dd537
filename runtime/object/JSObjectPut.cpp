// The ordinary put of a named property: the prototype chain decides whether
// the store is refused (read-only), diverted (a setter, a custom accessor or
// a custom value), or lands on the receiver as its own data property. Also
// the ECMAScript OrdinarySet with a holder's own descriptor, which proxies
// and Reflect.set use, and the setter that ignores prototype properties.

#include "interpreter/Interpreter.h"
#include "ktl/core/Assertions.h"
#include "runtime/error/Error.h"
#include "runtime/function/CallData.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/CustomGetterSetter.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

using namespace KTL::StringLiterals;

namespace {
constexpr ASCIILiteral readOnlyAssignmentMessage = "Attempted to assign to readonly property."_s;
constexpr unsigned anyAccessorMask = PropertyAttribute::Accessor | PropertyAttribute::CustomAccessor | PropertyAttribute::CustomValue;
constexpr unsigned customMask = PropertyAttribute::CustomAccessor | PropertyAttribute::CustomValue;
// Read-only, accessor or custom accessor: no data store may replace it.
constexpr unsigned notStorableMask = PropertyAttribute::ReadOnly | PropertyAttribute::Accessor | PropertyAttribute::CustomAccessor;
// Static-table kinds that are values a put may redefine as plain data on
// the holder (host and builtin functions, lazy cells and classes, property
// callbacks; not integer constants).
constexpr unsigned redefinableStaticKinds = 0x3B00;
// Static-table entries with none of these bits are plain values, which a
// put treats like custom values.
constexpr unsigned staticAccessorOrFunctionKinds = 0x3F30;
} // namespace

static bool failPut(JSGlobalObject* globalObject, ThrowScope& throwScope, bool strict)
{
    if (strict)
        throwTypeError(globalObject, throwScope, readOnlyAssignmentMessage);
    return false;
}

static bool failPut(JSGlobalObject* globalObject, ThrowScope& throwScope, const PutPropertySlot& slot)
{
    return failPut(globalObject, throwScope, slot.isStrictMode());
}

// The receiver is the searched object itself, or the global proxy standing
// for it.
static bool receiverIs(JSValue receiver, JSObject* object)
{
    if (receiver == JSValue(object))
        return true;
    if (!receiver.isCell() || receiver.asCell()->type() != GlobalProxyType)
        return false;
    return asObject(receiver)->inlineStorage()[0] == JSValue(object);
}

static bool isImmutable(JSObject* object)
{
    return object->structure()->hasFlag(StructureFlag::MadePropertiesImmutable);
}

static bool putOwnDataProperty(JSGlobalObject* globalObject, ThrowScope& throwScope, JSObject* object, PropertyName name, JSValue value,
    PutPropertySlot& slot)
{
    ASCIILiteral message = object->putDirectInternal(globalObject->vm(), name, value, 0, slot);
    if (message.isNull())
        return true;
    if (slot.isStrictMode())
        throwTypeError(globalObject, throwScope, message);
    return false;
}

static JSGlobalObject* realmOf(JSObject* object)
{
    JSGlobalObject* realm = object->structure()->realm();
    RELEASE_ASSERT_WITH_MESSAGE(realm, "a custom setter needs the realm of its holder");
    return realm;
}

static bool callCustomSetter(JSObject* holder, PutValueFunc setter, JSValue thisValue, JSValue value, PropertyName name)
{
    return setter(realmOf(holder), JSValue::encode(thisValue), JSValue::encode(value), name);
}

static PropertyDescriptor valueOnlyDescriptor(JSValue value)
{
    PropertyDescriptor descriptor;
    descriptor.setValue(value);
    return descriptor;
}

static PropertyDescriptor newDataPropertyDescriptor(JSValue value)
{
    return PropertyDescriptor(value, 0);
}

static bool definePropertyOnReceiverSlow(JSGlobalObject* globalObject, ThrowScope& throwScope, PropertyName name, JSValue value, JSObject* receiver,
    bool strict)
{
    PropertySlot slot(JSValue(receiver), PropertySlot::InternalMethodType::GetOwnProperty);
    bool found = receiver->methodTable()->getOwnProperty(receiver, globalObject, name, slot);
    if (throwScope.exception())
        return false;
    if (found) {
        if (slot.attributes() & notStorableMask)
            return failPut(globalObject, throwScope, strict);
        if ((slot.attributes() & PropertyAttribute::CustomValue) && slot.isCustom() && slot.customSetter() && !isImmutable(receiver)) {
            throwScope.release();
            return callCustomSetter(receiver, slot.customSetter(), JSValue(receiver), value, name);
        }
        throwScope.release();
        return receiver->methodTable()->defineOwnProperty(receiver, globalObject, name, valueOnlyDescriptor(value), strict);
    }
    throwScope.release();
    return receiver->methodTable()->defineOwnProperty(receiver, globalObject, name, newDataPropertyDescriptor(value), strict);
}

static bool isSpecialPutName(VM& vm, uint8_t type, PropertyName name)
{
    if (type == ArrayType || type == DerivedArrayType)
        return name == vm.propertyNames->length;
    if (type == JSFunctionType)
        return name == vm.propertyNames->length || name == vm.propertyNames->name || name == vm.propertyNames->prototype;
    return true;
}

bool mayHaveSpecialPutForName(VM& vm, JSType type, PropertyName name)
{
    return isSpecialPutName(vm, type, name);
}

// Finishes a put whose receiver is not the object that was searched.
static bool definePropertyOnReceiver(JSGlobalObject* globalObject, ThrowScope& throwScope, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    VM& vm = globalObject->vm();
    JSValue receiverValue = slot.thisValue();
    if (!receiverValue.isCell() || !receiverValue.asCell()->isObject())
        return failPut(globalObject, throwScope, slot);
    JSObject* receiver = asObject(receiverValue);
    if (receiver->type() == GlobalProxyType)
        receiver = asObject(receiver->inlineStorage()[0]);
    if (isImmutable(receiver))
        return definePropertyOnReceiverSlow(globalObject, throwScope, name, value, receiver, slot.isStrictMode());

    uint8_t type = receiver->type();
    bool defaultDefinition = receiver->methodTable()->defineOwnProperty == JSObject::defineOwnProperty;
    bool direct = (!slot.requiresReceiverDefinition() && defaultDefinition)
        || ((type == ArrayType || type == DerivedArrayType || type == JSFunctionType) && !isSpecialPutName(vm, type, name));
    if (!direct)
        return definePropertyOnReceiverSlow(globalObject, throwScope, name, value, receiver, slot.isStrictMode());

    Structure* structure = receiver->structure();
    if (structure->hasFlag(StructureFlag::HasAccessorProperties)) {
        unsigned attributes = 0;
        if (isValidOffset(structure->get(vm, name.uid(), attributes)) && (attributes & PropertyAttribute::CustomValue))
            return definePropertyOnReceiverSlow(globalObject, throwScope, name, value, receiver, slot.isStrictMode());
    }
    if ((structure->typeInfoInlineFlags() & UsesStaticPropertyTable) && !structure->hasFlag(StructureFlag::StaticPropertiesReified)) {
        throwScope.release();
        return JSObject::putInlineFast(receiver, globalObject, name, value, slot);
    }
    return putOwnDataProperty(globalObject, throwScope, receiver, name, value, slot);
}

bool JSObject::finishPutOnReceiver(JSGlobalObject* globalObject, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    ThrowScope throwScope(globalObject->vm());
    return ZVN::definePropertyOnReceiver(globalObject, throwScope, name, value, slot);
}

bool JSObject::put(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    JSObject* object = asObject(cell);
    if (std::optional<uint32_t> index = parseIndex(name))
        return object->methodTable()->putIndex(object, globalObject, *index, value, slot.isStrictMode());

    // The common case: the receiver's own writable data property, or a new
    // property on an object whose chain holds nothing in the way.
    if (slot.thisValue() == JSValue(object)) {
        VM& vm = globalObject->vm();
        Structure* structure = object->structure();
        unsigned attributes = 0;
        PropertyOffset offset = structure->get(vm, name.uid(), attributes);
        if (isValidOffset(offset) && !(attributes & (PropertyAttribute::ReadOnly | anyAccessorMask))
            && !structure->hasFlag(StructureFlag::MadePropertiesImmutable)) {
            object->putDirectOffset(vm, offset, value);
            structure->didReplaceProperty(offset);
            slot.setExistingProperty(object, offset);
            return true;
        }
    }
    return putInlineSlow(object, globalObject, name, value, slot);
}

// What the walk of putInlineSlow found on a holder.
struct PutHolder {
    JSObject* holder { nullptr };
    unsigned attributes { 0 };
    PropertyOffset offset { invalidOffset };
    PutValueFunc setter { nullptr };
};

// The static-table entry of a name along the object's class chain, while
// the structure says some are still unreified.
static const StaticPropertyEntry* unreifiedStaticEntry(JSObject* object, PropertyName name)
{
    Structure* structure = object->structure();
    if (!(structure->typeInfoInlineFlags() & UsesStaticPropertyTable) || structure->hasFlag(StructureFlag::StaticPropertiesReified))
        return nullptr;
    if (name.isSymbol())
        return nullptr;
    return findStaticProperty(structure->classInfoForCells(), name.uid());
}

static unsigned putAttributesOfStaticEntry(const StaticPropertyEntry& entry)
{
    unsigned attributes = entry.attributes;
    if (!(attributes & staticAccessorOrFunctionKinds))
        attributes |= PropertyAttribute::CustomValue;
    return attributes;
}

static PutValueFunc staticEntrySetter(const StaticPropertyEntry& entry, unsigned attributes)
{
    if (!(attributes & customMask))
        return nullptr;
    return reinterpret_cast<PutValueFunc>(entry.secondValue);
}

bool JSObject::putInlineSlow(JSObject* object, JSGlobalObject* globalObject, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    JSValue receiver = slot.thisValue();

    if (isImmutable(object) && receiverIs(receiver, object))
        return failPut(globalObject, throwScope, slot);

    // Setters and proxies may recurse into put without bound otherwise.
    int stackMarker;
    if (static_cast<void*>(&stackMarker) < vm.softStackLimit()) {
        throwStackOverflowError(globalObject, throwScope);
        return false;
    }

    PutHolder found;
    for (JSObject* current = object;;) {
        Structure* structure = current->structure();
        if (current != object && (structure->outOfLineTypeFlags() & OverridesPutForPrototypeChain)) {
            throwScope.release();
            return current->methodTable()->put(current, globalObject, name, value, slot);
        }

        unsigned attributes = 0;
        PropertyOffset offset = structure->get(vm, name.uid(), attributes);
        if (isValidOffset(offset)) {
            PutValueFunc setter = nullptr;
            if (attributes & customMask) {
                JSValue stored = current->getDirect(offset);
                RELEASE_ASSERT(stored.isCell());
                setter = static_cast<CustomGetterSetter*>(stored.asCell())->setter();
            }
            if (attributes & PropertyAttribute::ReadOnly)
                return failPut(globalObject, throwScope, slot);
            found = { current, attributes, offset, setter };
            break;
        }
        if (const StaticPropertyEntry* entry = unreifiedStaticEntry(current, name)) {
            unsigned entryAttributes = putAttributesOfStaticEntry(*entry);
            if (entryAttributes & PropertyAttribute::ReadOnly)
                return failPut(globalObject, throwScope, slot);
            found = { current, entryAttributes, invalidOffset, staticEntrySetter(*entry, entryAttributes) };
            break;
        }

        JSValue prototype = current->getPrototype(globalObject);
        if (throwScope.exception())
            return false;
        if (!prototype.isCell() || !prototype.asCell()->isObject())
            break;
        current = asObject(prototype);
    }

    if (JSObject* holder = found.holder) {
        unsigned attributes = found.attributes;
        if (attributes & PropertyAttribute::Accessor) {
            if (object->structure()->dictionaryKind() != DictionaryKind::UncacheableDictionary)
                slot.setSetterProperty(holder, found.offset);
            JSValue pair = holder->getDirect(found.offset);
            RELEASE_ASSERT(pair.isCell() && pair.asCell()->type() == GetterSetterType);
            throwScope.release();
            return static_cast<GetterSetter*>(pair.asCell())->callSetter(globalObject, receiver, value, slot.isStrictMode());
        }
        if (attributes & PropertyAttribute::CustomAccessor) {
            // A custom accessor that cannot or will not store refuses like
            // any other property that cannot be written.
            if (!found.setter)
                return failPut(globalObject, throwScope, slot);
            slot.setCustomSetter(PutPropertySlot::CustomAccessor, holder, found.offset, reinterpret_cast<void*>(found.setter));
            bool stored = callCustomSetter(holder, found.setter, receiver, value, name);
            if (throwScope.exception())
                return false;
            if (!stored)
                return failPut(globalObject, throwScope, slot);
            return true;
        }
        bool receiverIsHolder = receiverIs(receiver, holder) && !isImmutable(holder);
        if ((attributes & PropertyAttribute::CustomValue) && receiverIsHolder) {
            if (found.setter) {
                slot.setCustomSetter(PutPropertySlot::CustomValue, holder, found.offset, reinterpret_cast<void*>(found.setter));
                throwScope.release();
                return callCustomSetter(holder, found.setter, JSValue(holder), value, name);
            }
            holder->putDirect(vm, name, value, attributes & 0x8D, slot);
            return true;
        }
        if ((attributes & redefinableStaticKinds) && receiverIsHolder) {
            holder->putDirect(vm, name, value, attributes & 0xCD, slot);
            return true;
        }
        // A writable data property, or a custom value of another receiver,
        // is as if absent: the receiver gets its own property.
    }

    if (!receiverIs(receiver, object))
        return definePropertyOnReceiver(globalObject, throwScope, name, value, slot);
    return putOwnDataProperty(globalObject, throwScope, object, name, value, slot);
}

bool JSObject::putInlineFast(JSObject* object, JSGlobalObject* globalObject, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    unsigned attributes = 0;
    if (!isValidOffset(object->structure()->get(vm, name.uid(), attributes))) {
        if (const StaticPropertyEntry* entry = name.isSymbol() ? nullptr : findStaticProperty(object->structure()->classInfoForCells(), name.uid())) {
            unsigned entryAttributes = putAttributesOfStaticEntry(*entry);
            if (entryAttributes & notStorableMask)
                return failPut(globalObject, throwScope, slot);
            PutValueFunc setter = staticEntrySetter(*entry, entryAttributes);
            if ((entryAttributes & PropertyAttribute::CustomValue) && setter) {
                throwScope.release();
                return callCustomSetter(object, setter, JSValue(object), value, name);
            }
            object->putDirect(vm, name, value, entryAttributes & 0x8D, slot);
            return true;
        }
    }
    return putOwnDataProperty(globalObject, throwScope, object, name, value, slot);
}

static bool callSetterObject(JSGlobalObject* globalObject, JSValue setter, JSValue receiver, JSValue value)
{
    JSObject* function = asObject(setter);
    MarkedArgumentBuffer arguments;
    arguments.append(value);
    Interpreter::executeCall(globalObject, function, getCallData(function), receiver, arguments);
    return true;
}

static bool putThroughProxy(JSGlobalObject* globalObject, JSObject* proxy, PropertyName name, JSValue value, JSValue receiver, bool strict)
{
    PutPropertySlot slot(receiver, strict);
    return proxy->methodTable()->put(proxy, globalObject, name, value, slot);
}

bool ordinarySetWithOwnDescriptor(JSGlobalObject* globalObject, JSObject* holder, PropertyName name, JSValue value, JSValue receiver,
    PropertyDescriptor ownDescriptor, bool strict)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    if (holder->type() == ProxyObjectType) {
        throwScope.release();
        return putThroughProxy(globalObject, holder, name, value, receiver, strict);
    }

    bool found = !ownDescriptor.isEmpty();
    JSObject* current = holder;
    while (!found) {
        JSValue prototype = current->getPrototype(globalObject);
        if (throwScope.exception())
            return false;
        if (!prototype.isCell() || !prototype.asCell()->isObject()) {
            ownDescriptor = newDataPropertyDescriptor(jsUndefined());
            break;
        }
        current = asObject(prototype);
        if (current->type() == ProxyObjectType || isTypedArrayType(current->type())) {
            throwScope.release();
            return putThroughProxy(globalObject, current, name, value, receiver, strict);
        }
        PropertySlot slot(JSValue(current), PropertySlot::InternalMethodType::GetOwnProperty);
        bool has = current->methodTable()->getOwnProperty(current, globalObject, name, slot);
        if (throwScope.exception())
            return false;
        if (has) {
            fillPropertyDescriptorFromSlot(ownDescriptor, globalObject, name, slot);
            if (throwScope.exception())
                return false;
            found = true;
        }
    }

    if (ownDescriptor.isDataDescriptor()) {
        if (!ownDescriptor.writable())
            return failPut(globalObject, throwScope, strict);
        if (!receiver.isCell() || !receiver.asCell()->isObject())
            return failPut(globalObject, throwScope, strict);
        JSObject* receiverObject = asObject(receiver);
        PropertySlot slot(receiver, PropertySlot::InternalMethodType::GetOwnProperty);
        bool has = receiverObject->methodTable()->getOwnProperty(receiverObject, globalObject, name, slot);
        if (throwScope.exception())
            return false;
        if (has) {
            PropertyDescriptor existing;
            fillPropertyDescriptorFromSlot(existing, globalObject, name, slot);
            if (throwScope.exception())
                return false;
            if (existing.isAccessorDescriptor() || !existing.writable())
                return failPut(globalObject, throwScope, strict);
            throwScope.release();
            return receiverObject->methodTable()->defineOwnProperty(receiverObject, globalObject, name, valueOnlyDescriptor(value), strict);
        }
        throwScope.release();
        return receiverObject->methodTable()->defineOwnProperty(receiverObject, globalObject, name, newDataPropertyDescriptor(value), strict);
    }

    JSValue setter = ownDescriptor.setter();
    if (!setter.isCell() || !setter.asCell()->isObject())
        return failPut(globalObject, throwScope, strict);
    throwScope.release();
    return callSetterObject(globalObject, setter, receiver, value);
}

bool ordinarySetWithHolder(JSGlobalObject* globalObject, JSObject* holder, PropertyName name, JSValue value, JSValue receiver, bool strict)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    PropertyDescriptor ownDescriptor;
    if (holder->type() != ProxyObjectType) {
        PropertySlot slot(JSValue(holder), PropertySlot::InternalMethodType::GetOwnProperty);
        if (holder->methodTable()->getOwnProperty(holder, globalObject, name, slot)) {
            if (throwScope.exception())
                return false;
            fillPropertyDescriptorFromSlot(ownDescriptor, globalObject, name, slot);
        }
        if (throwScope.exception())
            return false;
    }
    throwScope.release();
    return ordinarySetWithOwnDescriptor(globalObject, holder, name, value, receiver, ownDescriptor, strict);
}

bool setterThatIgnoresPrototypeProperties(JSGlobalObject* globalObject, JSValue thisValue, JSObject* homeObject, PropertyName name, JSValue value,
    bool strict)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    if (!thisValue.isCell() || !thisValue.asCell()->isObject()) {
        throwTypeError(globalObject, throwScope, "SetterThatIgnoresPrototypeProperties expected |this| to be an object."_s);
        return false;
    }
    if (throwScope.exception())
        return false;
    JSObject* thisObject = asObject(thisValue);
    if (thisObject == homeObject) {
        throwTypeError(globalObject, throwScope, "SetterThatIgnoresPrototypeProperties was called on a home object."_s);
        return false;
    }
    PropertySlot slot(thisValue, PropertySlot::InternalMethodType::GetOwnProperty);
    bool has = thisObject->methodTable()->getOwnProperty(thisObject, globalObject, name, slot);
    if (throwScope.exception())
        return false;
    throwScope.release();
    if (has) {
        PutPropertySlot putSlot(thisValue, strict);
        return thisObject->methodTable()->put(thisObject, globalObject, name, value, putSlot);
    }
    return thisObject->methodTable()->defineOwnProperty(thisObject, globalObject, name, newDataPropertyDescriptor(value), strict);
}

} // namespace ZVN
