// The ordinary put of a named property: the prototype chain decides whether
// the store is refused (read-only), diverted (a setter), or lands on the
// receiver as its own data property.
//
// Stand-in for the parts that need cells and services not built yet: a
// holder's accessor pair or custom accessor ends the process (calling a
// setter needs the call service), static-table entries are not consulted, and
// a receiver other than the searched object is only supported when its class
// keeps the default defineOwnProperty.

#include "ktl/core/Assertions.h"
#include "runtime/error/Error.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

using namespace KTL::StringLiterals;

namespace {
constexpr ASCIILiteral readOnlyAssignmentMessage = "Attempted to assign to readonly property."_s;
constexpr unsigned anyAccessorMask = PropertyAttribute::Accessor | PropertyAttribute::CustomAccessor | PropertyAttribute::CustomValue;
} // namespace

static bool failPut(JSGlobalObject* globalObject, ThrowScope& throwScope, const PutPropertySlot& slot)
{
    if (slot.isStrictMode())
        throwTypeError(globalObject, throwScope, readOnlyAssignmentMessage);
    return false;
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

// A receiver whose class defines properties itself (a proxy) is asked for
// its own property and given the value through its own define, so its
// traps see the assignment.
static bool definePropertyOnExoticReceiver(JSGlobalObject* globalObject, ThrowScope& throwScope, JSObject* receiver, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    PropertySlot ownSlot(JSValue(receiver), PropertySlot::InternalMethodType::GetOwnProperty);
    bool exists = receiver->methodTable()->getOwnProperty(receiver, globalObject, name, ownSlot);
    RETURN_IF_EXCEPTION(throwScope, false);
    PropertyDescriptor descriptor;
    if (exists) {
        PropertyDescriptor current;
        fillPropertyDescriptorFromSlot(current, globalObject, name, ownSlot);
        RETURN_IF_EXCEPTION(throwScope, false);
        if (current.isAccessorDescriptor() || !current.writable())
            return failPut(globalObject, throwScope, slot);
        descriptor.setValue(value);
    } else
        descriptor = PropertyDescriptor(value, 0);
    return receiver->methodTable()->defineOwnProperty(receiver, globalObject, name, descriptor, slot.isStrictMode());
}

// Finishes a put whose receiver is not the object that was searched.
static bool definePropertyOnReceiver(JSGlobalObject* globalObject, ThrowScope& throwScope, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    JSValue receiverValue = slot.thisValue();
    if (!receiverValue.isCell() || !receiverValue.asCell()->isObject())
        return failPut(globalObject, throwScope, slot);
    JSObject* receiver = asObject(receiverValue);
    if (receiver->type() == GlobalProxyType)
        receiver = asObject(receiver->inlineStorage()[0]);
    if (receiver->structure()->hasFlag(StructureFlag::MadePropertiesImmutable))
        return failPut(globalObject, throwScope, slot);
    if (receiver->methodTable()->defineOwnProperty != JSObject::defineOwnProperty)
        return definePropertyOnExoticReceiver(globalObject, throwScope, receiver, name, value, slot);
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

bool JSObject::putInlineSlow(JSObject* object, JSGlobalObject* globalObject, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    JSValue receiver = slot.thisValue();

    if (object->structure()->hasFlag(StructureFlag::MadePropertiesImmutable) && receiverIs(receiver, object))
        return failPut(globalObject, throwScope, slot);

    // Setters and proxies may recurse into put without bound otherwise.
    int stackMarker;
    if (static_cast<void*>(&stackMarker) < vm.softStackLimit()) {
        throwStackOverflowError(globalObject, throwScope);
        return false;
    }

    for (JSObject* current = object;;) {
        Structure* structure = current->structure();
        if (current != object && (structure->outOfLineTypeFlags() & OverridesPutForPrototypeChain))
            return current->methodTable()->put(current, globalObject, name, value, slot);

        unsigned attributes = 0;
        PropertyOffset offset = structure->get(vm, name.uid(), attributes);
        if (isValidOffset(offset)) {
            if (attributes & PropertyAttribute::ReadOnly)
                return failPut(globalObject, throwScope, slot);
            if (attributes & PropertyAttribute::Accessor) {
                // The pair's setter runs with the receiver as this; a pair
                // without one refuses like a read-only property.
                JSValue pair = current->getDirect(offset);
                RELEASE_ASSERT(pair.isCell() && pair.asCell()->type() == GetterSetterType);
                throwScope.release();
                return static_cast<GetterSetter*>(pair.asCell())->callSetter(globalObject, receiver, value, slot.isStrictMode());
            }
            // Custom accessors and values are called through the class's
            // custom functions, which the runtime does not have yet.
            RELEASE_ASSERT_WITH_MESSAGE(!(attributes & anyAccessorMask), "put through a custom accessor is not supported yet");
            break;
        }

        JSValue prototype = current->getPrototype(globalObject);
        if (throwScope.exception())
            return false;
        if (!prototype.isCell() || !prototype.asCell()->isObject())
            break;
        current = asObject(prototype);
    }

    if (!receiverIs(receiver, object))
        return definePropertyOnReceiver(globalObject, throwScope, name, value, slot);
    return putOwnDataProperty(globalObject, throwScope, object, name, value, slot);
}

} // namespace ZVN
