#include "runtime/object/StringObject.h"

#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo StringObject::s_info = ZVN_CLASS_INFO("String", &JSWrapperObject::s_info, nullptr, cellTypeRange(StringObjectType, DerivedStringObjectType), StringObject);

namespace {

constexpr ASCIILiteral readOnlyMessage = "Attempted to assign to readonly property."_s;
constexpr unsigned lengthAttributes = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete;
constexpr unsigned characterAttributes = PropertyAttribute::ReadOnly | PropertyAttribute::DontDelete;

bool refuseWrite(JSGlobalObject* globalObject, bool shouldThrow)
{
    if (shouldThrow) {
        ThrowScope scope(globalObject->vm());
        throwTypeError(globalObject, scope, readOnlyMessage);
    }
    return false;
}

bool isLengthName(VM& vm, PropertyName name)
{
    return name.uid() == vm.propertyNames->length.impl();
}

} // namespace

void* StringObject::allocateCell(VM& vm)
{
    return vm.heapClient.allocateCell<ClassSpace::StringObject, StringObject>();
}

StringObject* StringObject::create(VM& vm, Structure* structure, JSString* string)
{
    auto* object = new (allocateCell(vm)) StringObject(vm, structure);
    object->setInternalValue(vm, JSValue(string));
    return object;
}

Structure* StringObject::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(StringObjectType, inlineTypeFlags, outOfLineTypeFlags), info(), indexingMode, 0);
}

unsigned StringObject::stringLength() const
{
    return internalString()->length();
}

bool StringObject::getOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, PropertySlot& slot)
{
    VM& vm = globalObject->vm();
    auto* thisObject = static_cast<StringObject*>(object);
    if (isLengthName(vm, name)) {
        slot.setValueWithoutBase(lengthAttributes, jsNumber(thisObject->stringLength()));
        return true;
    }
    if (std::optional<uint32_t> index = parseIndex(name); index && *index < thisObject->stringLength()) {
        // A rope that cannot be flattened reports nothing; the exception
        // stays pending for the caller.
        if (JSString* character = thisObject->internalString()->getIndex(globalObject, *index)) {
            slot.setValueWithoutBase(characterAttributes, JSValue(character));
            return true;
        }
    }
    return JSObject::getOwnProperty(object, globalObject, name, slot);
}

bool StringObject::getOwnIndex(JSObject* object, JSGlobalObject* globalObject, uint32_t index, PropertySlot& slot)
{
    auto* thisObject = static_cast<StringObject*>(object);
    if (index < thisObject->stringLength()) {
        if (JSString* character = thisObject->internalString()->getIndex(globalObject, index)) {
            slot.setValueWithoutBase(characterAttributes, JSValue(character));
            return true;
        }
    }
    VM& vm = globalObject->vm();
    Identifier name = Identifier::from(vm, index);
    return JSObject::getOwnProperty(object, globalObject, name, slot);
}

bool StringObject::put(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    VM& vm = globalObject->vm();
    auto* thisObject = static_cast<StringObject*>(cell);
    if (isLengthName(vm, name))
        return refuseWrite(globalObject, slot.isStrictMode());
    if (slot.thisValue() != JSValue(thisObject))
        return JSObject::put(cell, globalObject, name, value, slot);
    if (std::optional<uint32_t> index = parseIndex(name)) {
        if (*index < thisObject->stringLength())
            return refuseWrite(globalObject, slot.isStrictMode());
        return JSObject::putIndex(cell, globalObject, *index, value, slot.isStrictMode());
    }
    return JSObject::put(cell, globalObject, name, value, slot);
}

bool StringObject::putIndex(JSCell* cell, JSGlobalObject* globalObject, uint32_t index, JSValue value, bool shouldThrow)
{
    if (index < static_cast<StringObject*>(cell)->stringLength())
        return refuseWrite(globalObject, shouldThrow);
    return JSObject::putIndex(cell, globalObject, index, value, shouldThrow);
}

bool StringObject::deleteProperty(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, DeletePropertySlot& slot)
{
    VM& vm = globalObject->vm();
    auto* thisObject = static_cast<StringObject*>(cell);
    if (isLengthName(vm, name))
        return false;
    if (std::optional<uint32_t> index = parseIndex(name); index && *index < thisObject->stringLength())
        return false;
    return JSObject::deleteProperty(cell, globalObject, name, slot);
}

bool StringObject::deleteIndex(JSCell* cell, JSGlobalObject* globalObject, uint32_t index)
{
    if (index < static_cast<StringObject*>(cell)->stringLength())
        return false;
    return JSObject::deleteIndex(cell, globalObject, index);
}

void StringObject::ownKeys(JSObject* object, JSGlobalObject* globalObject, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    auto* thisObject = static_cast<StringObject*>(object);
    if (names.includeStringProperties()) {
        unsigned length = thisObject->stringLength();
        for (unsigned i = 0; i < length; ++i)
            names.add(Identifier::from(vm, i));
        JSObject::getOwnIndexedPropertyNames(object, globalObject, names, mode);
        RETURN_IF_EXCEPTION(scope, void());
        if (mode == DontEnumPropertiesMode::Include)
            names.add(vm.propertyNames->length);
    }
    JSObject::getOwnNonIndexPropertyNames(object, globalObject, names, mode);
}

bool StringObject::defineOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, const PropertyDescriptor& descriptor, bool shouldThrow)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    auto* thisObject = static_cast<StringObject*>(object);
    bool isVirtual = isLengthName(vm, name);
    if (!isVirtual) {
        std::optional<uint32_t> index = parseIndex(name);
        isVirtual = index && *index < thisObject->stringLength();
    }
    if (!isVirtual)
        return JSObject::defineOwnProperty(object, globalObject, name, descriptor, shouldThrow);

    // The virtual properties are never stored: a compatible request
    // succeeds, an incompatible one fails.
    PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
    PropertyDescriptor current;
    bool isCurrentDefined = object->methodTable()->getOwnProperty(object, globalObject, name, slot);
    RETURN_IF_EXCEPTION(scope, false);
    if (isCurrentDefined) {
        fillPropertyDescriptorFromSlot(current, globalObject, name, slot);
        RETURN_IF_EXCEPTION(scope, false);
    }
    bool isExtensible = object->methodTable()->isExtensible(object, globalObject);
    RETURN_IF_EXCEPTION(scope, false);
    return validateAndApplyPropertyDescriptor(globalObject, nullptr, name, isExtensible, descriptor, isCurrentDefined, current, shouldThrow);
}

} // namespace ZVN
