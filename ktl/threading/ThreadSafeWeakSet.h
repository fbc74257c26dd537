#pragma once

// LockedWeakSet: a set of weak references to thread-safe counted objects, with
// its own lock. An entry is the pair (control block, object); it holds one weak
// reference on the block and so never keeps the object alive. Every so many
// additions and removals the set drops the entries of objects that died.
//
// The lock is taken before any control-block lock.

#include "ktl/core/Compiler.h"
#include "ktl/core/Ref.h"
#include "ktl/threading/ThreadSafeRefCounted.h"
#include "ktl/threading/WordLock.h"

#include <cstdint>

namespace KTL {

class LockedWeakSetBase {
public:
    struct Entry {
        WeakPtrControlBlock* block;
        void* object;
    };
    static constexpr uintptr_t deletedBlockValue = ~static_cast<uintptr_t>(0);

    LockedWeakSetBase() = default;
    LockedWeakSetBase(const LockedWeakSetBase&) = delete;
    LockedWeakSetBase& operator=(const LockedWeakSetBase&) = delete;
    // Drops every entry's weak reference and frees the table.
    ~LockedWeakSetBase();

    WordLock& lock() { return m_lock; }

    // Counts, read under the lock for a stable answer.
    unsigned keyCount() const { return m_table ? header()[1] : 0; }
    unsigned deletedCount() const { return m_table ? header()[0] : 0; }
    unsigned tableSize() const { return m_table ? header()[3] : 0; }
    uint32_t operationCount() const { return m_operationCount; }
    uint32_t cleaningThreshold() const { return m_cleaningThreshold; }

    static unsigned pairHash(const void* block, const void* object);

protected:
    void addEntry(WeakPtrControlBlock&, void* object);
    bool removeEntry(WeakPtrControlBlock&, void* object);
    bool containsEntry(const WeakPtrControlBlock*, const void* object);

    // With the lock held: for each entry whose object still lives, take a strong
    // reference and call take(object) (the callee adopts it); entries of dead
    // objects are removed, and the cleaning count starts again.
    template<typename Function>
    void takeLiveReferencesAndPrune(const AbstractLocker&, const Function& take)
    {
        unsigned size = tableSize();
        for (unsigned i = 0; i < size; ++i) {
            Entry& entry = m_table[i];
            if (!isLive(entry))
                continue;
            if (entry.block->tryStrongRef())
                take(entry.object);
            else
                removeDeadEntry(entry);
        }
        finishPruning();
    }

    // With the lock held: calls visit(object) for every entry whose object is
    // still alive when it is looked at, without taking references.
    template<typename Function>
    void forEachEntry(const AbstractLocker&, const Function& visit) const
    {
        unsigned size = tableSize();
        for (unsigned i = 0; i < size; ++i) {
            const Entry& entry = m_table[i];
            if (isLive(entry))
                visit(entry.block, entry.object);
        }
    }

private:
    static bool isLive(const Entry& entry)
    {
        return entry.block && reinterpret_cast<uintptr_t>(entry.block) != deletedBlockValue;
    }
    uint32_t* header() const { return reinterpret_cast<uint32_t*>(m_table) - 4; }

    void countOperation();
    void clean();
    void removeDeadEntry(Entry&);
    void finishPruning();
    void shrinkAfterRemoval();
    void rehash(unsigned newSize);
    Entry* find(const WeakPtrControlBlock*, const void* object) const;

    Entry* m_table { nullptr };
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
