#include "runtime/function/ScopedArguments.h"

#include "heap/DeferGC.h"
#include "heap/SlotVisitor.h"
#include "interpreter/CallFrame.h"
#include "runtime/array/JSArray.h"
#include "runtime/function/GenericArgumentsInlines.h"
#include "runtime/function/JSLexicalEnvironment.h"
#include "runtime/function/ScopedArgumentsTable.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/options/Options.h"

#include <cmath>
#include <new>

namespace ZVN {

template class GenericArguments<ScopedArguments>;

const ClassInfo ScopedArguments::s_info = ZVN_CLASS_INFO("Arguments", JSObject::info(), nullptr, cellTypeRange(ScopedArgumentsType, ScopedArgumentsType), ScopedArguments);

void ScopedArguments::assertLayout()
{
    static_assert(ZVN_FIELD_OFFSET(ScopedArguments, m_overrodeThings) == offsetOfOverrodeThings());
    static_assert(ZVN_FIELD_OFFSET(ScopedArguments, m_anyIndexUnmapped) == offsetOfAnyIndexUnmapped());
    static_assert(ZVN_FIELD_OFFSET(ScopedArguments, m_totalLength) == offsetOfTotalLength());
    static_assert(ZVN_FIELD_OFFSET(ScopedArguments, m_callee) == offsetOfCallee());
    static_assert(ZVN_FIELD_OFFSET(ScopedArguments, m_table) == offsetOfTable());
    static_assert(ZVN_FIELD_OFFSET(ScopedArguments, m_scope) == offsetOfScope());
    static_assert(ZVN_FIELD_OFFSET(ScopedArguments, m_storage) == offsetOfStorage());
    static_assert(sizeof(ScopedArguments) == allocationSize());
}

static_assert(ScopedArguments::offsetOfModifiedArgumentsDescriptor() == 16);

ScopedArguments::ScopedArguments(VM& vm, Structure* structure, uint32_t totalLength, JSValue* storage)
    : GenericArguments(vm, structure)
    , m_totalLength(totalLength)
    , m_storage(storage)
{
}

Structure* ScopedArguments::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, globalObject, prototype, TypeInfo(ScopedArgumentsType, inlineTypeFlags, outOfLineTypeFlags), info(), NonArray, 0);
}

ScopedArguments* ScopedArguments::allocateUninitialized(VM& vm, Structure* structure, JSObject* callee, ScopedArgumentsTable* table, JSLexicalEnvironment* scope, uint32_t totalLength)
{
    RELEASE_ASSERT(!structure->inlineCapacity());
    // The storage is reachable from nothing until the cell holds it.
    DeferGC deferGC(vm.heap);
    JSValue* storage = nullptr;
    if (totalLength > table->length()) {
        size_t bytes = static_cast<size_t>(totalLength - table->length()) * sizeof(JSValue);
        storage = static_cast<JSValue*>(vm.heap.auxiliarySpace.allocate(bytes, AllocationFailureMode::Assert));
    }
    void* memory = vm.heapClient.allocateCell<ClassSpace::ScopedArguments, ScopedArguments>();
    auto* result = new (memory) ScopedArguments(vm, structure, totalLength, storage);
    result->m_callee = callee;
    result->m_table = table;
    result->m_scope = scope;
    vm.writeBarrier(result);
    return result;
}

ScopedArguments* ScopedArguments::createFromFrameCopy(JSGlobalObject* globalObject, CallFrame* frame, ScopedArgumentsTable* table, JSLexicalEnvironment* scope, Structure* structure)
{
    VM& vm = globalObject->vm();
    uint32_t totalLength = frame->argumentCount();
    ScopedArguments* result = allocateUninitialized(vm, structure, frame->jsCallee(), table, scope, totalLength);
    // Nothing allocates until every overflow slot is written.
    uint32_t named = table->length();
    for (uint32_t i = named; i < totalLength; ++i) {
        JSValue value = frame->argument(i);
        result->m_storage[i - named] = value;
        if (value.isCell())
            vm.writeBarrier(result, value);
    }
    return result;
}

uint32_t ScopedArguments::overflowLength() const
{
    uint32_t named = m_table->length();
    return m_totalLength > named ? m_totalLength - named : 0;
}

uint32_t ScopedArguments::descriptorLength() const
{
    return m_table->length();
}

bool ScopedArguments::isMappedIndex(uint32_t index) const
{
    if (index >= m_totalLength)
        return false;
    uint32_t named = m_table->length();
    if (index < named)
        return m_table->get(index) != ScopedArgumentsTable::invalidOffset;
    return !m_storage[index - named].isEmpty();
}

JSValue ScopedArguments::readMappedIndex(uint32_t index) const
{
    uint32_t named = m_table->length();
    if (index < named)
        return m_scope->variableAt(m_table->get(index));
    return m_storage[index - named];
}

// A clear set starts being watched; a watched one is invalidated and fires;
// an invalidated one stays as it is.
static void touchVariableWatchpointSet(VM& vm, WatchpointSet* set)
{
    if (!set->isStillValid())
        return;
    set->ref();
    if (set->state() == ClearWatchpoint)
        set->startWatching();
    else
        set->fireAll(vm, "Write to ScopedArgument.");
    set->deref();
}

void ScopedArguments::writeMappedIndex(VM& vm, uint32_t index, JSValue value)
{
    uint32_t named = m_table->length();
    if (index >= named) {
        m_storage[index - named] = value;
        if (value.isCell())
            vm.writeBarrier(this, value);
        return;
    }
    m_scope->setVariableAt(vm, m_table->get(index), value);
    if (WatchpointSet* set = m_table->getWatchpointSet(index))
        touchVariableWatchpointSet(vm, set);
}

void ScopedArguments::overrideSpecialProperties(JSGlobalObject* globalObject)
{
    RELEASE_ASSERT(!m_overrodeThings);
    VM& vm = globalObject->vm();
    putDirect(vm, vm.propertyNames->length, jsNumber(m_totalLength), PropertyAttribute::DontEnum);
    putDirect(vm, vm.propertyNames->callee, JSValue(m_callee), PropertyAttribute::DontEnum);
    putDirect(vm, vm.propertyNames->symbolIterator, JSValue(globalObject->arrayProtoValuesFunction()), PropertyAttribute::DontEnum);
    m_overrodeThings = 1;
}

void ScopedArguments::unmapIndex(JSGlobalObject* globalObject, uint32_t index)
{
    VM& vm = globalObject->vm();
    m_anyIndexUnmapped = 1;
    uint32_t named = m_table->length();
    if (index >= named) {
        m_storage[index - named] = JSValue();
        return;
    }
    ScopedArgumentsTable* table = m_table;
    if (table->isLocked()) {
        // Other calls of the function share this table: take a copy.
        table = table->tryClone(vm);
        if (!table) {
            ThrowScope scope(vm);
            throwOutOfMemoryError(globalObject, scope);
            return;
        }
    }
    table->set(index, ScopedArgumentsTable::invalidOffset);
    m_table = table;
    vm.writeBarrier(this, JSValue(table));
    table->trySetWatchpointSet(index, nullptr);
}

void ScopedArguments::copyRangeToArgumentList(JSGlobalObject* globalObject, JSValue* destination, uint32_t offset, uint32_t count)
{
    copyMappedOrGet(globalObject, destination, offset, count);
}

bool ScopedArguments::allowsFastIteration() const
{
    return !m_overrodeThings && !m_anyIndexUnmapped && shapeAllowsFastIteration();
}

// The least general element shape that holds the value.
static IndexingType shapeFor(JSValue value)
{
    if (value.isInt32())
        return Int32Shape;
    if (value.isNumber() && !std::isnan(value.asNumber()) && Options::allowDoubleShape())
        return DoubleShape;
    return ContiguousShape;
}

static IndexingType moreGeneralShape(IndexingType a, IndexingType b)
{
    auto rank = [](IndexingType shape) { return shape == ContiguousShape ? 3 : shape == DoubleShape ? 2
                                             : shape == Int32Shape                                  ? 1
                                                                                                    : 0; };
    return rank(a) >= rank(b) ? a : b;
}

JSArray* ScopedArguments::tryMakeArrayFromRange(JSGlobalObject* globalObject, ScopedArguments* arguments, uint32_t start, uint32_t count)
{
    VM& vm = globalObject->vm();
    if (count > maximumFastArrayLength || arguments->m_overrodeThings || arguments->m_anyIndexUnmapped)
        return nullptr;
    if (static_cast<uint64_t>(start) + count > arguments->m_totalLength)
        return nullptr;
    if (!count) {
        ThrowScope scope(vm);
        if (scope.exception())
            return nullptr;
        JSArray* empty = JSArray::tryCreate(vm, globalObject->arrayStructureForIndexingType(IsArray | UndecidedShape));
        if (!empty)
            throwOutOfMemoryError(globalObject, scope);
        return empty;
    }

    // Nothing is unmapped, so every index of the range reads its slot.
    IndexingType shape = UndecidedShape;
    for (uint32_t i = 0; i < count; ++i)
        shape = moreGeneralShape(shape, shapeFor(arguments->readMappedIndex(start + i)));
    Structure* structure = globalObject->arrayStructureForIndexingType(IsArray | shape);
    if (!structure || hasAnyArrayStorage(structure->indexingModeIncludingHistory()))
        return nullptr;

    ObjectInitializationScope scope(vm);
    JSArray* array = JSArray::tryCreateUninitialized(scope, nullptr, structure, count);
    if (!array)
        return nullptr;
    Butterfly* butterfly = array->butterfly();
    if (shape != DoubleShape)
        std::fill(butterfly->contiguous() + count, butterfly->contiguous() + butterfly->vectorLength(), JSValue());
    // The shape already holds every value: no index converts the array.
    for (uint32_t i = 0; i < count; ++i)
        array->initializeIndex(scope, i, arguments->readMappedIndex(start + i));
    return array;
}

template<typename Visitor>
void ScopedArguments::visitFields(ScopedArguments* thisObject, Visitor& visitor)
{
    thisObject->visitModifiedDescriptor(visitor);
    if (thisObject->m_callee)
        visitor.appendIfUnmarked(thisObject->m_callee);
    if (thisObject->m_table)
        visitor.appendIfUnmarked(thisObject->m_table);
    if (thisObject->m_scope)
        visitor.appendIfUnmarked(thisObject->m_scope);
    if (!thisObject->m_storage)
        return;
    visitor.markAuxiliaryCell(thisObject->m_storage);
    uint32_t overflow = thisObject->m_table ? thisObject->overflowLength() : 0;
    for (uint32_t i = 0; i < overflow; ++i) {
        JSValue value = thisObject->m_storage[i];
        if (value.isCell())
            visitor.appendIfUnmarked(value.asCell());
    }
}

void ScopedArguments::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSObject::markChildren(cell, visitor);
    visitFields(static_cast<ScopedArguments*>(cell), visitor);
}

void ScopedArguments::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSObject::markChildrenAbstract(cell, visitor);
    visitFields(static_cast<ScopedArguments*>(cell), visitor);
}

} // namespace ZVN
