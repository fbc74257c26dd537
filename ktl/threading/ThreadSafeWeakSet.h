#pragma once

// LockedWeakSet: a set of weak references to thread-safe counted objects, with
// its own lock. An entry is the pair (control block, object); it holds one weak
// reference on the block and so never keeps the object alive. Every so many
// additions and removals the set drops the entries of objects that died.
//
// The lock is taken before any control-block lock.

#include "ktl/containers/HashTable.h"
#include "ktl/core/Compiler.h"
#include "ktl/core/Ref.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/ThreadSafeRefCounted.h"
#include "ktl/threading/WordLock.h"

#include <cstdint>

namespace KTL {

class LockedWeakSetBase {
public:
    // Empty when both pointers are null; deleted when the block is all ones.
    struct Entry {
        WeakPtrControlBlock* block;
        void* object;
    };
    static constexpr uintptr_t deletedBlockValue = ~static_cast<uintptr_t>(0);

    LockedWeakSetBase() = default;
    LockedWeakSetBase(const LockedWeakSetBase&) = delete;
    LockedWeakSetBase& operator=(const LockedWeakSetBase&) = delete;
    // Drops every entry's weak reference; the table frees itself.
    ~LockedWeakSetBase();

    WordLock& lock() { return m_lock; }

    // Counts, read under the lock for a stable answer.
    unsigned keyCount() const { return m_table.keyCount(); }
    unsigned deletedCount() const { return m_table.deletedCount(); }
    unsigned tableSize() const { return m_table.tableSize(); }
    uint32_t operationCount() const { return m_operationCount; }
    uint32_t cleaningThreshold() const { return m_cleaningThreshold; }

    // Each pointer folded to 32 bits, the two mixed, and the high half of the
    // product with a large odd constant taken.
    static unsigned pairHash(const void* block, const void* object);

protected:
    void addEntry(WeakPtrControlBlock&, void* object);
    bool removeEntry(WeakPtrControlBlock&, void* object);
    bool containsEntry(const WeakPtrControlBlock* block, const void* object) const { return m_table.contains(Entry { const_cast<WeakPtrControlBlock*>(block), const_cast<void*>(object) }); }

    // With the lock held: for each entry whose object still lives, take a strong
    // reference and call take(object) (the callee adopts it); entries of dead
    // objects are removed, and the cleaning count starts again.
    template<typename Function>
    void takeLiveReferencesAndPrune(const AbstractLocker&, const Function& take)
    {
        m_table.removeIf([&](const Entry& entry) {
            if (void* object = entry.block->tryStrongRef()) {
                ASSERT(object == entry.object);
                take(entry.object);
                return false;
            }
            entry.block->weakDeref();
            return true;
        });
        finishPruning();
    }

    // With the lock held: calls visit(block, object) for every entry.
    template<typename Function>
    void forEachEntry(const AbstractLocker&, const Function& visit) const
    {
        for (const Entry& entry : m_table)
            visit(entry.block, entry.object);
    }

private:
    struct EntryHash {
        static unsigned hash(const Entry& entry) { return pairHash(entry.block, entry.object); }
        static bool equal(const Entry& a, const Entry& b) { return a.block == b.block && a.object == b.object; }
        // No live entry has the markers' pointers.
        static constexpr bool safeToCompareToEmptyOrDeleted = true;
    };
    struct EntryTraits : GenericHashTraits<Entry> {
        static constexpr bool emptyValueIsZero = true;
        static constexpr bool needsDestruction = false;
        static Entry emptyValue() { return { nullptr, nullptr }; }
        static bool isEmptyValue(const Entry& entry) { return !entry.block && !entry.object; }
        static void constructDeletedValue(Entry& entry) { entry = { reinterpret_cast<WeakPtrControlBlock*>(deletedBlockValue), nullptr }; }
        static bool isDeletedValue(const Entry& entry) { return reinterpret_cast<uintptr_t>(entry.block) == deletedBlockValue; }
    };
    using Table = HashTable<Entry, IdentityExtractor, EntryHash, EntryTraits, EntryTraits, false>;

    void countOperation();
    void clean();
    void finishPruning();

    Table m_table;
    uint32_t m_operationCount { 0 };
    uint32_t m_cleaningThreshold { 0 };
    WordLock m_lock;
};

template<typename T>
class LockedWeakSet : public LockedWeakSetBase {
public:
    // The object must be alive.
    void add(T& object)
    {
        WeakPtrControlBlock& block = object.controlBlock();
        Locker locker { lock() };
        addEntry(block, static_cast<void*>(&object));
    }

    // Answers whether the object was in the set.
    bool remove(T& object)
    {
        WeakPtrControlBlock& block = object.controlBlock();
        Locker locker { lock() };
        return removeEntry(block, static_cast<void*>(&object));
    }

    bool contains(T& object)
    {
        if (!object.hasControlBlock())
            return false;
        WeakPtrControlBlock& block = object.controlBlock();
        Locker locker { lock() };
        return containsEntry(&block, static_cast<void*>(&object));
    }

    // The number of entries whose objects are still alive.
    unsigned liveCount()
    {
        Locker locker { lock() };
        unsigned count = 0;
        forEachEntry(locker, [&](WeakPtrControlBlock* block, void*) {
            if (block->objectIsAlive())
                ++count;
        });
        return count;
    }

    // Calls take(Ref<T>&&) for every live object with a new strong reference,
    // and removes the entries of dead ones. `take` runs under the set lock.
    template<typename Function>
    void takeLiveReferences(const AbstractLocker& locker, const Function& take)
    {
        takeLiveReferencesAndPrune(locker, [&](void* object) {
            take(adoptRef(*static_cast<T*>(object)));
        });
    }
};

// The name other subsystems know the same set by.
template<typename T>
using ThreadSafeWeakSet = LockedWeakSet<T>;

} // namespace KTL

using KTL::LockedWeakSet;
using KTL::ThreadSafeWeakSet;
