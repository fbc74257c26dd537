#include "ktl/threading/ThreadSafeWeakSet.h"

#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/text/StringHasher.h"

#include <algorithm>
#include <bit>

namespace KTL {

static_assert(sizeof(LockedWeakSetBase::Entry) == 16);

static constexpr unsigned minimumTableSize = 8;
static constexpr uint32_t maxThreshold = 0x7fffffff;

// The smallest table that holds keyCount keys without growing at once, as the
// library's hash tables size a copy.
static unsigned bestTableSize(unsigned keyCount)
{
    if (!keyCount)
        return minimumTableSize;
    uint64_t candidate = keyCount == 1 ? 1 : std::bit_ceil(static_cast<uint64_t>(keyCount));
    auto mustGrow = [&](uint64_t size, double smallRatio, double largeRatio) {
        if (size <= 1024)
            return keyCount >= size * smallRatio;
        return keyCount >= size * largeRatio;
    };
    if (mustGrow(candidate, 0.75, 0.5))
        candidate *= 2;
    if (mustGrow(candidate, 29.0 / 48.0, 5.0 / 12.0)) {
        RELEASE_ASSERT(candidate < (static_cast<uint64_t>(1) << 31));
        candidate *= 2;
    }
    return static_cast<unsigned>(std::max<uint64_t>(candidate, minimumTableSize));
}

unsigned LockedWeakSetBase::pairHash(const void* block, const void* object)
{
    uint32_t h1 = hashUint64(reinterpret_cast<uintptr_t>(block));
    uint32_t h2 = hashUint64(reinterpret_cast<uintptr_t>(object));
    uint32_t combined = h1 * 277951225u + h2 * 95187966u;
    return static_cast<unsigned>((static_cast<uint64_t>(combined) * 19248658165952622ull) >> 32);
}

LockedWeakSetBase::~LockedWeakSetBase()
{
    if (!m_table)
        return;
    unsigned size = tableSize();
    for (unsigned i = 0; i < size; ++i) {
        if (isLive(m_table[i]))
            m_table[i].block->weakDeref();
    }
    freeMemory(header());
}

void LockedWeakSetBase::rehash(unsigned newSize)
{
    RELEASE_ASSERT(newSize);
    auto* memory = static_cast<uint32_t*>(zeroedMallocOrCrash(16 + static_cast<size_t>(newSize) * sizeof(Entry)));
    Entry* newTable = reinterpret_cast<Entry*>(memory + 4);
    unsigned keys = keyCount();
    memory[0] = 0;
    memory[1] = keys;
    memory[2] = newSize - 1;
    memory[3] = newSize;
    if (m_table) {
        unsigned oldSize = tableSize();
        for (unsigned i = 0; i < oldSize; ++i) {
            Entry& entry = m_table[i];
            if (!isLive(entry))
                continue;
            unsigned index = pairHash(entry.block, entry.object) & (newSize - 1);
            for (unsigned step = 1; newTable[index].block; ++step)
                index = (index + step) & (newSize - 1);
            newTable[index] = entry;
        }
        freeMemory(header());
    }
    m_table = newTable;
}

LockedWeakSetBase::Entry* LockedWeakSetBase::find(const WeakPtrControlBlock* block, const void* object) const
{
    if (!m_table)
        return nullptr;
    unsigned mask = header()[2];
    unsigned index = pairHash(block, object) & mask;
    for (unsigned step = 1;; ++step) {
        Entry& entry = m_table[index];
        if (!entry.block && !entry.object)
            return nullptr;
        if (entry.block == block && entry.object == object)
            return &entry;
        index = (index + step) & mask;
    }
}

void LockedWeakSetBase::removeDeadEntry(Entry& entry)
{
    WeakPtrControlBlock* block = entry.block;
    entry.block = reinterpret_cast<WeakPtrControlBlock*>(deletedBlockValue);
    entry.object = nullptr;
    ++header()[0];
    --header()[1];
    block->weakDeref();
}

void LockedWeakSetBase::shrinkAfterRemoval()
{
    unsigned size = tableSize();
    if (size > minimumTableSize && 6 * keyCount() < size)
        rehash(size / 2);
}

void LockedWeakSetBase::finishPruning()
{
    m_operationCount = 0;
    m_cleaningThreshold = 2 * std::min<uint32_t>(keyCount(), maxThreshold);
    unsigned size = tableSize();
    if (size > minimumTableSize && 6 * keyCount() < size)
        rehash(bestTableSize(keyCount()));
}

void LockedWeakSetBase::clean()
{
    unsigned size = tableSize();
    for (unsigned i = 0; i < size; ++i) {
        Entry& entry = m_table[i];
        if (isLive(entry) && !entry.block->objectIsAlive())
            removeDeadEntry(entry);
    }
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

    if (!m_table)
        rehash(minimumTableSize);
    unsigned mask = header()[2];
    unsigned index = pairHash(&block, object) & mask;
    Entry* deleted = nullptr;
    for (unsigned step = 1;; ++step) {
        Entry& entry = m_table[index];
        if (!entry.block && !entry.object)
            break;
        if (reinterpret_cast<uintptr_t>(entry.block) == deletedBlockValue)
            deleted = &entry;
        else if (entry.block == &block && entry.object == object) {
            // Already present: the entry keeps its one weak reference.
            block.weakDeref();
            return;
        }
        index = (index + step) & mask;
    }
    Entry* target = &m_table[index];
    if (deleted) {
        target = deleted;
        --header()[0];
    }
    target->block = &block;
    target->object = object;
    ++header()[1];

    unsigned size = tableSize();
    unsigned load = keyCount() + deletedCount();
    bool mustGrow = size <= 1024 ? 4 * load >= 3 * size : 2 * load >= size;
    if (mustGrow) {
        unsigned newSize = size;
        if (6 * keyCount() >= 2 * size) {
            RELEASE_ASSERT(size < (1u << 31));
            newSize = size * 2;
        }
        rehash(newSize);
    }
}

bool LockedWeakSetBase::removeEntry(WeakPtrControlBlock& block, void* object)
{
    countOperation();
    Entry* entry = find(&block, object);
    if (!entry)
        return false;
    removeDeadEntry(*entry);
    shrinkAfterRemoval();
    return true;
}

bool LockedWeakSetBase::containsEntry(const WeakPtrControlBlock* block, const void* object)
{
    return find(block, object);
}

} // namespace KTL
