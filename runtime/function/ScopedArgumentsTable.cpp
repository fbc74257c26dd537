#include "runtime/function/ScopedArgumentsTable.h"

#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo ScopedArgumentsTable::s_info = ZVN_CLASS_INFO("ScopedArgumentsTable", nullptr, nullptr, noCellTypeRange(), ScopedArgumentsTable);

Structure* ScopedArgumentsTable::createStructure(VM& vm)
{
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(CellType), info());
}

ScopedArgumentsTable::ScopedArgumentsTable(VM& vm, Structure* structure, uint32_t length)
    : JSCell(vm, structure)
    , m_length(length)
{
    m_scopeOffsets.reserveCapacity(length);
    for (uint32_t i = 0; i < length; ++i)
        m_scopeOffsets.append(0xffffffff);
}

ScopedArgumentsTable* ScopedArgumentsTable::tryCreate(VM& vm, uint32_t length)
{
    if (!vm.scopedArgumentsTableStructure)
        vm.scopedArgumentsTableStructure = createStructure(vm);
    void* memory = vm.heap.cellSpace.allocate(sizeof(ScopedArgumentsTable), AllocationFailureMode::ReturnNull);
    if (!memory)
        return nullptr;
    return new (memory) ScopedArgumentsTable(vm, vm.scopedArgumentsTableStructure, length);
}

ScopedArgumentsTable* ScopedArgumentsTable::tryClone(VM& vm)
{
    ScopedArgumentsTable* clone = tryCreate(vm, m_length);
    if (!clone)
        return nullptr;
    for (uint32_t i = 0; i < m_length; ++i)
        clone->m_scopeOffsets[i] = m_scopeOffsets[i];
    clone->m_watchpointSets.appendVector(m_watchpointSets);
    return clone;
}

void ScopedArgumentsTable::trySetWatchpointSet(uint32_t index, WatchpointSet* set)
{
    if (index >= m_length)
        return;
    // Grown slots are not initialised: every new one starts without a set.
    while (m_watchpointSets.size() < m_length)
        m_watchpointSets.append(nullptr);
    m_watchpointSets[index] = set;
}

void ScopedArgumentsTable::destroy(JSCell* cell)
{
    static_cast<ScopedArgumentsTable*>(cell)->~ScopedArgumentsTable();
}

} // namespace ZVN
