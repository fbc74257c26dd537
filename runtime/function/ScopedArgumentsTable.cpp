#include "runtime/function/ScopedArgumentsTable.h"

#include "runtime/object/FieldOffset.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <new>

namespace ZVN {

const ClassInfo ScopedArgumentsTable::s_info = ZVN_CLASS_INFO("ScopedArgumentsTable", nullptr, nullptr, noCellTypeRange(), ScopedArgumentsTable);

struct ScopedArgumentsTableLayout {
    static_assert(ZVN_FIELD_OFFSET(ScopedArgumentsTable, m_scopeOffsets) == ScopedArgumentsTable::offsetOfArguments());
    static_assert(ScopedArgumentsTable::offsetOfArguments() + Vector<uint32_t>::offsetOfSize() == ScopedArgumentsTable::offsetOfLength());
    static_assert(ZVN_FIELD_OFFSET(ScopedArgumentsTable, m_watchpointSets) == ScopedArgumentsTable::offsetOfWatchpointSets());
    static_assert(ZVN_FIELD_OFFSET(ScopedArgumentsTable, m_locked) == ScopedArgumentsTable::offsetOfLocked());
};

Structure* ScopedArgumentsTable::createStructure(VM& vm)
{
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(CellType, 0, 0x0200), info());
}

ScopedArgumentsTable::ScopedArgumentsTable(VM& vm, Structure* structure)
    : JSCell(vm, structure)
{
}

// Both vectors grow by the foundation library's rule and refuse byte counts
// of 2^31 or more instead of ending the process.
template<typename T>
static bool tryGrowVector(Vector<T>& vector, uint32_t newLength, T fill)
{
    constexpr uint64_t byteLimit = uint64_t(1) << 31;
    if (static_cast<uint64_t>(newLength) * sizeof(T) >= byteLimit)
        return false;
    if (newLength > vector.capacity()) {
        size_t old = vector.capacity();
        size_t expanded = std::max<size_t>({ newLength, 16, old + (old / 2 ? old / 2 : 1) });
        if (expanded * sizeof(T) >= byteLimit)
            expanded = newLength;
        if (!vector.tryReserveCapacity(expanded))
            return false;
    }
    while (vector.size() < newLength)
        vector.append(fill);
    return true;
}

bool ScopedArgumentsTable::tryGrow(uint32_t newLength)
{
    return tryGrowVector<uint32_t>(m_scopeOffsets, newLength, invalidOffset) && tryGrowVector<WatchpointSet*>(m_watchpointSets, newLength, nullptr);
}

ScopedArgumentsTable* ScopedArgumentsTable::tryCreate(VM& vm, uint32_t length)
{
    if (!vm.scopedArgumentsTableStructure)
        vm.scopedArgumentsTableStructure = createStructure(vm);
    void* memory = vm.heapClient.allocateCell<ClassSpace::ScopedArgumentsTable, ScopedArgumentsTable>(AllocationFailureMode::ReturnNull);
    if (!memory)
        return nullptr;
    auto* table = new (memory) ScopedArgumentsTable(vm, vm.scopedArgumentsTableStructure);
    if (!table->tryGrow(length))
        return nullptr;
    return table;
}

ScopedArgumentsTable* ScopedArgumentsTable::tryClone(VM& vm)
{
    ScopedArgumentsTable* clone = tryCreate(vm, length());
    if (!clone)
        return nullptr;
    for (uint32_t i = 0; i < length(); ++i) {
        clone->m_scopeOffsets[i] = m_scopeOffsets[i];
        clone->m_watchpointSets[i] = m_watchpointSets[i];
    }
    return clone;
}

ScopedArgumentsTable* ScopedArgumentsTable::trySetLength(VM& vm, uint32_t newLength)
{
    if (!m_locked) {
        RELEASE_ASSERT(newLength >= length());
        return tryGrow(newLength) ? this : nullptr;
    }
    ScopedArgumentsTable* result = tryCreate(vm, newLength);
    if (!result)
        return nullptr;
    for (uint32_t i = std::min(newLength, length()); i--;) {
        result->m_scopeOffsets[i] = m_scopeOffsets[i];
        result->m_watchpointSets[i] = m_watchpointSets[i];
    }
    return result;
}

void ScopedArgumentsTable::trySetWatchpointSet(uint32_t index, WatchpointSet* set)
{
    if (index < length())
        m_watchpointSets[index] = set;
}

void ScopedArgumentsTable::destroy(JSCell* cell)
{
    static_cast<ScopedArgumentsTable*>(cell)->~ScopedArgumentsTable();
}

} // namespace ZVN
