#include "ktl/threading/ThreadSafeWeakSet.h"

#include "ktl/containers/HashFunctions.h"
#include "ktl/core/Assertions.h"

#include <algorithm>

namespace KTL {

static_assert(sizeof(LockedWeakSetBase::Entry) == 16);

static constexpr uint32_t maxThreshold = 0x7fffffff;

unsigned LockedWeakSetBase::pairHash(const void* block, const void* object)
{
    uint32_t h1 = hashUint64(reinterpret_cast<uintptr_t>(block));
    uint32_t h2 = hashUint64(reinterpret_cast<uintptr_t>(object));
    return pairIntHash(h1, h2);
}

LockedWeakSetBase::~LockedWeakSetBase()
{
    for (const Entry& entry : m_table)
        entry.block->weakDeref();
}

void LockedWeakSetBase::finishPruning()
{
    // Also when nothing died: a table left sparse by an earlier removal is
    // brought to the best size for its entries.
    m_table.shrinkToBestSize();
    m_operationCount = 0;
    m_cleaningThreshold = 2 * std::min<uint32_t>(keyCount(), maxThreshold);
}

void LockedWeakSetBase::clean()
{
    m_table.removeIf([](const Entry& entry) {
        if (entry.block->objectIsAlive())
            return false;
        entry.block->weakDeref();
        return true;
    });
    finishPruning();
}

void LockedWeakSetBase::countOperation()
{
    if (++m_operationCount > m_cleaningThreshold)
        clean();
}

void LockedWeakSetBase::addEntry(WeakPtrControlBlock& block, void* object)
{
    block.weakRef();
    // The object must not be dead already: a dead object in the set would be a
    // dangling pointer that cleaning could not tell apart from a live one.
    if (!block.objectIsAlive())
        crashWithInfo(__LINE__, __FILE__, "LockedWeakSet::add");
    countOperation();
    // Already present: the entry keeps its one weak reference.
    if (!m_table.add(Entry { &block, object }).isNewEntry)
        block.weakDeref();
}

bool LockedWeakSetBase::removeEntry(WeakPtrControlBlock& block, void* object)
{
    countOperation();
    auto position = m_table.find(Entry { &block, object });
    if (position == m_table.end())
        return false;
    m_table.remove(position);
    block.weakDeref();
    return true;
}

} // namespace KTL
