#include "heap/ConcurrentPointerSet.h"

#include "heap/HeapCrash.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/threading/Locker.h"

#include <new>

namespace ZVN {

// The stub's load is above any half of its size, so every add that meets it
// takes the resize path and waits there for the copy to end.
static constexpr uint32_t stubLoad = 10;

// What a resize leaves in the empty slots of the table it copies: a claim
// can no longer land there unseen by the copy, so a claim that succeeded in
// any table is in the current one, and its add can answer true.
static const void* const copiedSlot = reinterpret_cast<const void*>(1);

ConcurrentPointerSet::Table* ConcurrentPointerSet::Table::create(uint32_t size, uint32_t entryCount, uint32_t load)
{
    void* memory = KTL::mallocOrCrash(sizeof(Table) + sizeof(std::atomic<const void*>) * entryCount);
    auto* table = new (memory) Table { entryCount, size, size ? size - 1 : 0, { load } };
    for (uint32_t i = 0; i < entryCount; ++i)
        new (&table->entries()[i]) std::atomic<const void*>(nullptr);
    return table;
}

void ConcurrentPointerSet::Table::destroy(Table* table)
{
    KTL::freeMemory(table);
}

ConcurrentPointerSet::ConcurrentPointerSet()
{
    Locker locker { m_lock };
    initialize();
}

ConcurrentPointerSet::~ConcurrentPointerSet()
{
    for (Table* table : m_allTables)
        Table::destroy(table);
    Table::destroy(m_stubTable);
}

void ConcurrentPointerSet::initialize()
{
    Table* table = Table::create(initialSize, initialSize, 0);
    m_currentTable.store(table);
    m_allTables.append(table);
    Table* oldStub = m_stubTable;
    m_stubTable = Table::create(0, 1, stubLoad);
    if (oldStub)
        Table::destroy(oldStub);
}

bool ConcurrentPointerSet::add(const void* pointer)
{
    ASSERT(pointer && pointer != copiedSlot);
    uint32_t startIndex = hash(pointer);
    for (;;) {
        Table* table = m_currentTable.load();
        std::atomic<const void*>* entries = table->entries();
        uint32_t start = startIndex & table->mask;
        uint32_t index = start;
        bool isBeingCopied = false;
        for (;;) {
            const void* entry = entries[index].load(std::memory_order_relaxed);
            if (entry == pointer)
                return false;
            if (entry == copiedSlot) {
                isBeingCopied = true;
                break;
            }
            if (!entry)
                break;
            index = (index + 1) & table->mask;
            if (index == start)
                crashWithReason(171);
        }
        if (isBeingCopied) {
            growIfHalfFull();
            continue;
        }

        if (table->load.fetch_add(1) >= table->size / 2) {
            growIfHalfFull();
            continue;
        }

        for (;;) {
            const void* expected = nullptr;
            if (entries[index].compare_exchange_strong(expected, pointer))
                return true;
            if (expected == pointer)
                return false;
            if (expected == copiedSlot)
                break;
            index = (index + 1) & table->mask;
            if (index == start)
                crashWithReason(88);
        }
        // A resize copied the table before the claim: add to the new one.
        growIfHalfFull();
    }
}

bool ConcurrentPointerSet::containsIn(Table* table, const void* pointer)
{
    std::atomic<const void*>* entries = table->entries();
    uint32_t start = hash(pointer) & table->mask;
    uint32_t index = start;
    for (;;) {
        const void* entry = entries[index].load(std::memory_order_relaxed);
        if (entry == pointer)
            return true;
        if (!entry || entry == copiedSlot)
            return false;
        index = (index + 1) & table->mask;
        if (index == start)
            crashWithReason(153);
    }
}

bool ConcurrentPointerSet::contains(const void* pointer)
{
    Table* table = m_currentTable.load();
    if (table == m_stubTable) {
        Locker locker { m_lock };
        return containsIn(m_currentTable.load(), pointer);
    }
    return containsIn(table, pointer);
}

void ConcurrentPointerSet::growIfHalfFull()
{
    Locker locker { m_lock };
    Table* oldTable = m_currentTable.load();
    if (oldTable->load.load() < oldTable->size / 2)
        return;

    m_currentTable.exchange(m_stubTable);

    uint32_t newSize = oldTable->size * 2;
    Table* newTable = Table::create(newSize, newSize, 0);
    std::atomic<const void*>* newEntries = newTable->entries();
    uint32_t inserted = 0;
    for (uint32_t i = 0; i < oldTable->size; ++i) {
        std::atomic<const void*>& slot = oldTable->entries()[i];
        const void* pointer = nullptr;
        // An empty slot is closed; a claim that wins the race is copied.
        if (slot.compare_exchange_strong(pointer, copiedSlot))
            continue;
        uint32_t start = hash(pointer) & newTable->mask;
        uint32_t index = start;
        for (;;) {
            const void* entry = newEntries[index].load(std::memory_order_relaxed);
            if (!entry)
                break;
            if (entry == pointer)
                crashWithReason(146);
            index = (index + 1) & newTable->mask;
            if (index == start)
                crashWithReason(148);
        }
        newEntries[index].store(pointer, std::memory_order_relaxed);
        ++inserted;
    }
    newTable->load.store(inserted);

    m_currentTable.exchange(newTable);
    m_stubTable->load.exchange(stubLoad);
    m_allTables.append(newTable);
}

unsigned ConcurrentPointerSet::size()
{
    Locker locker { m_lock };
    return m_currentTable.load()->load.load();
}

void ConcurrentPointerSet::pruneOldTables()
{
    Locker locker { m_lock };
    Table* current = m_currentTable.load();
    m_allTables.removeAllMatching([&](Table* table) {
        if (table == current)
            return false;
        Table::destroy(table);
        return true;
    });
}

void ConcurrentPointerSet::clear()
{
    Locker locker { m_lock };
    for (Table* table : m_allTables)
        Table::destroy(table);
    m_allTables.clear();
    m_allTables.shrinkToFit();
    initialize();
}

} // namespace ZVN
