#include "runtime/function/DirectArguments.h"

#include "heap/SlotVisitor.h"
#include "interpreter/CallFrame.h"
#include "runtime/array/JSArray.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/function/GenericArgumentsInlines.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/FieldOffset.h"

#include <algorithm>
#include <new>

namespace ZVN {

template class GenericArguments<DirectArguments>;

const ClassInfo DirectArguments::s_info = ZVN_CLASS_INFO("Arguments", JSObject::info(), nullptr, cellTypeRange(DirectArgumentsType, DirectArgumentsType), DirectArguments);

void DirectArguments::assertLayout()
{
    static_assert(ZVN_FIELD_OFFSET(DirectArguments, m_callee) == offsetOfCallee());
    static_assert(ZVN_FIELD_OFFSET(DirectArguments, m_length) == offsetOfLength());
    static_assert(ZVN_FIELD_OFFSET(DirectArguments, m_minCapacity) == offsetOfMinCapacity());
    static_assert(ZVN_FIELD_OFFSET(DirectArguments, m_mappedArguments) == offsetOfMappedArguments());
    static_assert(sizeof(DirectArguments) == offsetOfStorage());
}

static_assert(sizeof(uint32_t) == 4 && DirectArguments::offsetOfModifiedArgumentsDescriptor() == 16);

DirectArguments::DirectArguments(VM& vm, Structure* structure, uint32_t length, uint32_t capacity)
    : GenericArguments(vm, structure)
    , m_length(length)
    , m_minCapacity(capacity)
{
}

Structure* DirectArguments::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, globalObject, prototype, TypeInfo(DirectArgumentsType, inlineTypeFlags, outOfLineTypeFlags), info(), NonArray, 0);
}

DirectArguments* DirectArguments::allocateUninitialized(VM& vm, Structure* structure, uint32_t length, uint32_t capacity)
{
    RELEASE_ASSERT(!structure->inlineCapacity());
    void* memory = vm.heap.cellSpace.allocate(allocationSize(std::max(length, capacity)), AllocationFailureMode::Assert);
    return new (memory) DirectArguments(vm, structure, length, capacity);
}

DirectArguments* DirectArguments::createFromFrameCopy(JSGlobalObject* globalObject, CallFrame* frame, Structure* structure)
{
    VM& vm = globalObject->vm();
    uint32_t length = frame->argumentCount();
    uint32_t capacity = length;
    JSObject* callee = frame->jsCallee();
    if (callee->inherits(JSFunction::info())) {
        auto* function = static_cast<JSFunction*>(callee);
        if (!function->isHostFunction() && function->jsExecutable())
            capacity = std::max(capacity, function->jsExecutable()->unlinkedExecutable()->parameterCount());
    }
    DirectArguments* result = allocateUninitialized(vm, structure, length, capacity);
    // Nothing allocates until every slot is written.
    JSValue* storage = result->storage();
    for (uint32_t i = capacity; i--;) {
        JSValue value = frame->argument(i);
        storage[i] = value;
        if (value.isCell())
            vm.writeBarrier(result, value);
    }
    result->setCallee(vm, callee);
    return result;
}

void DirectArguments::setCallee(VM& vm, JSObject* callee)
{
    m_callee = callee;
    vm.writeBarrier(this, JSValue(callee));
}

void DirectArguments::writeMappedIndex(VM& vm, uint32_t index, JSValue value)
{
    storage()[index] = value;
    if (value.isCell())
        vm.writeBarrier(this, value);
}

void DirectArguments::overrideSpecialProperties(JSGlobalObject* globalObject)
{
    RELEASE_ASSERT(!m_mappedArguments);
    VM& vm = globalObject->vm();
    putDirect(vm, vm.propertyNames->length, jsNumber(m_length), PropertyAttribute::DontEnum);
    putDirect(vm, vm.propertyNames->callee, JSValue(m_callee), PropertyAttribute::DontEnum);
    putDirect(vm, vm.propertyNames->symbolIterator, JSValue(globalObject->arrayProtoValuesFunction()), PropertyAttribute::DontEnum);
    allocateArgumentFlags(globalObject, this, m_mappedArguments, std::max<uint32_t>(m_length, 1));
}

void DirectArguments::unmapIndex(JSGlobalObject* globalObject, uint32_t index)
{
    if (!isOverridden()) {
        ThrowScope scope(globalObject->vm());
        overrideSpecialProperties(globalObject);
        RETURN_IF_EXCEPTION(scope, void());
    }
    m_mappedArguments[index] = 1;
}

void DirectArguments::copyRangeToArgumentList(JSGlobalObject* globalObject, JSValue* destination, uint32_t offset, uint32_t count)
{
    if (!isOverridden()) {
        // Callers ask no further than the length in this state.
        uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(offset) + count, m_length);
        if (offset < end)
            std::copy(storage() + offset, storage() + end, destination);
        return;
    }
    copyMappedOrGet(globalObject, destination, offset, count);
}

bool DirectArguments::allowsFastIteration() const
{
    return !isOverridden() && shapeAllowsFastIteration();
}

size_t DirectArguments::memoryFootprint(JSCell* cell)
{
    auto* thisObject = static_cast<DirectArguments*>(cell);
    size_t size = JSObject::memoryFootprint(cell);
    if (thisObject->m_mappedArguments)
        size += (std::max<size_t>(thisObject->m_length, 1) + 7) & ~static_cast<size_t>(7);
    if (thisObject->modifiedArgumentsDescriptor())
        size += thisObject->m_length;
    return size;
}

template<typename Visitor>
void DirectArguments::visitFields(DirectArguments* thisObject, Visitor& visitor)
{
    thisObject->visitModifiedDescriptor(visitor);
    uint32_t capacity = thisObject->storageCapacity();
    for (uint32_t i = 0; i < capacity; ++i) {
        JSValue value = thisObject->storage()[i];
        if (value.isCell())
            visitor.appendIfUnmarked(value.asCell());
    }
    if (thisObject->m_callee)
        visitor.appendIfUnmarked(thisObject->m_callee);
    if (thisObject->m_mappedArguments)
        visitor.markAuxiliaryCell(thisObject->m_mappedArguments);
}

void DirectArguments::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSObject::markChildren(cell, visitor);
    visitFields(static_cast<DirectArguments*>(cell), visitor);
}

void DirectArguments::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSObject::markChildrenAbstract(cell, visitor);
    visitFields(static_cast<DirectArguments*>(cell), visitor);
}

} // namespace ZVN
