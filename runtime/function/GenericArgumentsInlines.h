#pragma once

// Included only by the .cpp of each mapped arguments class, which
// instantiates GenericArguments for itself.

#include "runtime/array/JSArray.h"
#include "runtime/error/Error.h"
#include "runtime/function/GenericArguments.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cstring>
#include <limits>

namespace ZVN {

// A zeroed flag array of at least `count` bytes in the auxiliary space,
// stored into `*slot` before it is cleared; throws "Out of memory" and
// leaves `*slot` alone when the heap has none.
inline bool allocateArgumentFlags(JSGlobalObject* globalObject, JSCell* owner, uint8_t*& slot, size_t count)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    size_t bytes = (count + 7) & ~static_cast<size_t>(7);
    auto* memory = static_cast<uint8_t*>(vm.heap.auxiliarySpace.allocate(bytes, AllocationFailureMode::ReturnNull));
    if (!memory) {
        throwOutOfMemoryError(globalObject, scope);
        return false;
    }
    slot = memory;
    vm.writeBarrier(owner);
    std::memset(memory, 0, count);
    return true;
}

template<typename Type>
bool GenericArguments<Type>::isSpecialName(VM& vm, PropertyName name)
{
    return name == vm.propertyNames->length || name == vm.propertyNames->callee || name == vm.propertyNames->symbolIterator;
}

template<typename Type>
uint32_t GenericArguments<Type>::length(JSGlobalObject* globalObject)
{
    if (!type()->isOverridden())
        return type()->internalLength();
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue value = get(globalObject, vm.propertyNames->length);
    RETURN_IF_EXCEPTION(scope, 0);
    uint32_t result = value.toUInt32(globalObject);
    RETURN_IF_EXCEPTION(scope, 0);
    return result;
}

template<typename Type>
void GenericArguments<Type>::copyMappedOrGet(JSGlobalObject* globalObject, JSValue* destination, uint32_t offset, uint32_t count)
{
    ThrowScope scope(globalObject->vm());
    for (uint32_t k = 0; k < count; ++k) {
        uint64_t index = static_cast<uint64_t>(offset) + k;
        if (index <= std::numeric_limits<uint32_t>::max() && type()->isMappedIndex(static_cast<uint32_t>(index))) {
            destination[k] = type()->readMappedIndex(static_cast<uint32_t>(index));
            continue;
        }
        destination[k] = get(globalObject, index);
        RETURN_IF_EXCEPTION(scope, void());
    }
}

template<typename Type>
bool GenericArguments<Type>::shapeAllowsFastIteration() const
{
    // The realm does not yet guard iteration over arguments objects with a
    // watchpoint set of its own; the array iterator guard and the bad-time
    // state are checked.
    Structure* structure = this->structure();
    JSGlobalObject* realm = structure->realm();
    return realm && arrayIteratorProtocolIsIntact(realm) && !realm->isHavingABadTime() && !structure->hasFlag(StructureFlag::CreatedByTransition);
}

template<typename Type>
void GenericArguments<Type>::allocateModifiedDescriptorFlags(JSGlobalObject* globalObject, uint32_t descriptorLength)
{
    RELEASE_ASSERT(!m_modifiedArgumentsDescriptor);
    if (!descriptorLength)
        return;
    allocateArgumentFlags(globalObject, this, m_modifiedArgumentsDescriptor, descriptorLength);
}

template<typename Type>
void GenericArguments<Type>::markDescriptorModified(JSGlobalObject* globalObject, uint32_t index)
{
    ThrowScope scope(globalObject->vm());
    if (!m_modifiedArgumentsDescriptor) {
        allocateModifiedDescriptorFlags(globalObject, type()->descriptorLength());
        RETURN_IF_EXCEPTION(scope, void());
    }
    if (index < type()->descriptorLength())
        m_modifiedArgumentsDescriptor[index] = 1;
}

template<typename Type>
bool GenericArguments<Type>::getOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, PropertySlot& slot)
{
    auto* thisObject = static_cast<Type*>(object);
    VM& vm = globalObject->vm();
    if (!thisObject->isOverridden()) {
        JSValue special;
        if (name == vm.propertyNames->length)
            special = jsNumber(thisObject->internalLength());
        else if (name == vm.propertyNames->callee)
            special = thisObject->calleeValue();
        else if (name == vm.propertyNames->symbolIterator)
            special = JSValue(globalObject->arrayProtoValuesFunction());
        if (special) {
            slot.setValue(thisObject, PropertyAttribute::DontEnum, special, invalidOffset);
            slot.disableCaching();
            return true;
        }
    }
    if (std::optional<uint32_t> index = parseIndex(name))
        return getOwnIndex(object, globalObject, *index, slot);
    return JSObject::getOwnProperty(object, globalObject, name, slot);
}

template<typename Type>
bool GenericArguments<Type>::getOwnIndex(JSObject* object, JSGlobalObject* globalObject, uint32_t index, PropertySlot& slot)
{
    auto* thisObject = static_cast<Type*>(object);
    if (thisObject->isMappedIndex(index) && !thisObject->hasModifiedDescriptor(index)) {
        slot.setValue(thisObject, 0, thisObject->readMappedIndex(index), invalidOffset);
        slot.disableCaching();
        return true;
    }
    bool found = JSObject::getOwnIndex(object, globalObject, index, slot);
    if (found && thisObject->isMappedIndex(index)) {
        // The ordinary storage keeps the attributes; the value is the slot's.
        slot.setValue(thisObject, slot.attributes(), thisObject->readMappedIndex(index), invalidOffset);
        slot.disableCaching();
    }
    return found;
}

template<typename Type>
bool GenericArguments<Type>::put(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    auto* thisObject = static_cast<Type*>(cell);
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (!thisObject->isOverridden() && isSpecialName(vm, name)) {
        thisObject->overrideSpecialProperties(globalObject);
        RETURN_IF_EXCEPTION(scope, false);
        // A copy: the caller's slot must not become cacheable.
        PutPropertySlot copy = slot;
        return JSObject::put(cell, globalObject, name, value, copy);
    }
    if (slot.thisValue() != JSValue(thisObject))
        return JSObject::put(cell, globalObject, name, value, slot);
    if (std::optional<uint32_t> index = parseIndex(name); index && thisObject->isMappedIndex(*index)) {
        thisObject->writeMappedIndex(vm, *index, value);
        return true;
    }
    return JSObject::put(cell, globalObject, name, value, slot);
}

template<typename Type>
bool GenericArguments<Type>::putIndex(JSCell* cell, JSGlobalObject* globalObject, uint32_t index, JSValue value, bool shouldThrow)
{
    auto* thisObject = static_cast<Type*>(cell);
    if (thisObject->isMappedIndex(index)) {
        thisObject->writeMappedIndex(globalObject->vm(), index, value);
        return true;
    }
    return JSObject::putIndex(cell, globalObject, index, value, shouldThrow);
}

template<typename Type>
bool GenericArguments<Type>::deleteProperty(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, DeletePropertySlot& slot)
{
    auto* thisObject = static_cast<Type*>(cell);
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (!thisObject->isOverridden() && isSpecialName(vm, name)) {
        thisObject->overrideSpecialProperties(globalObject);
        RETURN_IF_EXCEPTION(scope, false);
    }
    if (std::optional<uint32_t> index = parseIndex(name))
        return deleteIndex(cell, globalObject, *index);
    return JSObject::deleteProperty(cell, globalObject, name, slot);
}

template<typename Type>
bool GenericArguments<Type>::deleteIndex(JSCell* cell, JSGlobalObject* globalObject, uint32_t index)
{
    auto* thisObject = static_cast<Type*>(cell);
    ThrowScope scope(globalObject->vm());
    if (thisObject->hasModifiedDescriptor(index) || !thisObject->isMappedIndex(index)) {
        bool deleted = JSObject::deleteIndex(cell, globalObject, index);
        RETURN_IF_EXCEPTION(scope, true);
        if (!deleted)
            return false;
    }
    if (thisObject->isMappedIndex(index)) {
        thisObject->unmapIndex(globalObject, index);
        RETURN_IF_EXCEPTION(scope, true);
    }
    thisObject->markDescriptorModified(globalObject, index);
    RETURN_IF_EXCEPTION(scope, true);
    return true;
}

template<typename Type>
bool GenericArguments<Type>::defineOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, const PropertyDescriptor& descriptor, bool shouldThrow)
{
    auto* thisObject = static_cast<Type*>(object);
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (isSpecialName(vm, name)) {
        if (!thisObject->isOverridden()) {
            thisObject->overrideSpecialProperties(globalObject);
            RETURN_IF_EXCEPTION(scope, false);
        }
        return JSObject::defineOwnProperty(object, globalObject, name, descriptor, shouldThrow);
    }
    std::optional<uint32_t> index = parseIndex(name);
    if (!index)
        return JSObject::defineOwnProperty(object, globalObject, name, descriptor, shouldThrow);

    bool mapped = thisObject->isMappedIndex(*index);
    PropertyDescriptor copy = descriptor;
    if (mapped) {
        if (!thisObject->hasModifiedDescriptor(*index)) {
            // The ordinary storage takes over the current value first.
            thisObject->putDirectIndex(globalObject, *index, thisObject->readMappedIndex(*index));
            RETURN_IF_EXCEPTION(scope, false);
        } else if (!descriptor.value() && descriptor.writablePresent() && !descriptor.writable())
            copy.setValue(thisObject->readMappedIndex(*index));
    }
    bool defined = JSObject::defineOwnProperty(object, globalObject, name, copy, shouldThrow);
    RETURN_IF_EXCEPTION(scope, false);
    if (!defined)
        return false;
    thisObject->markDescriptorModified(globalObject, *index);
    RETURN_IF_EXCEPTION(scope, false);
    if (mapped) {
        if (descriptor.isAccessorDescriptor())
            thisObject->unmapIndex(globalObject, *index);
        else {
            if (descriptor.value())
                thisObject->writeMappedIndex(vm, *index, descriptor.value());
            if (descriptor.writablePresent() && !descriptor.writable())
                thisObject->unmapIndex(globalObject, *index);
        }
        RETURN_IF_EXCEPTION(scope, false);
    }
    return true;
}

template<typename Type>
void GenericArguments<Type>::ownKeys(JSObject* object, JSGlobalObject* globalObject, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    auto* thisObject = static_cast<Type*>(object);
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (names.includeStringProperties()) {
        uint32_t length = thisObject->mappableLength();
        for (uint32_t i = 0; i < length; ++i) {
            if (thisObject->isMappedIndex(i))
                names.addIndex(i);
        }
        JSObject::getOwnIndexedPropertyNames(object, globalObject, names, mode);
        RETURN_IF_EXCEPTION(scope, void());
    }
    if (mode == DontEnumPropertiesMode::Include && !thisObject->isOverridden()) {
        names.add(vm.propertyNames->length);
        names.add(vm.propertyNames->callee);
        names.add(vm.propertyNames->symbolIterator);
    }
    return JSObject::getOwnNonIndexPropertyNames(object, globalObject, names, mode);
}

} // namespace ZVN
