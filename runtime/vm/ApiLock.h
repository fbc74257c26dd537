#pragma once

// The VM's API lock: a thread holds it to run script, allocate cells or touch
// the VM's heap from outside the engine. It is recursive for its owner and
// blocks every other thread. The first hold of a thread enters the VM (atom
// table, stack bounds, heap access, registration for conservative stack
// scanning); giving up the last hold leaves it and runs pending microtasks.
//
// The ownership test reads m_hasOwner and m_owner without the mutex. It is
// sound because only the owner can find itself there: lock stores m_owner
// before it sets m_hasOwner, and unlock clears m_hasOwner before it releases
// the mutex.

#include "ktl/core/Ref.h"
#include "ktl/core/RefPtr.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/Thread.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <atomic>
#include <cstdint>

namespace KTL {
class AtomStringTable;
}

namespace ZVN {

class ApiLockDropScope;
class VM;

class ApiLock : public ThreadSafeRefCounted<ApiLock> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static Ref<ApiLock> create(VM* vm) { return adoptRef(*new ApiLock(vm)); }
    ~ApiLock();

    // Takes count holds (positive), waiting until the calling thread owns
    // the lock.
    void lock(int64_t count);
    // Gives up one hold; the caller must own the lock (reason 283 otherwise).
    void unlock();

    bool currentThreadIsHoldingLock() const
    {
        return m_hasOwner.load(std::memory_order_acquire) && m_owner.load(std::memory_order_relaxed) == &Thread::current();
    }

    // Gives up every hold of the calling thread for the scope and answers
    // how many; 0 when the thread does not own the lock.
    int64_t dropAll(ApiLockDropScope&);
    // Takes the dropped holds back once every scope dropped after this one
    // has ended.
    void regainAll(ApiLockDropScope&, int64_t count);

    // Called by the VM's destructor: the hooks touch no VM from then on.
    void willDestroyVM(VM*);

    VM* vm() const { return m_vm; }
    // The thread that holds the lock, or null.
    Thread* ownerThread() const { return m_hasOwner.load(std::memory_order_acquire) ? m_owner.load(std::memory_order_relaxed) : nullptr; }
    int64_t holdCount() const { return m_holdCount; }
    uint32_t dropDepth() const { return m_dropDepth; }
    uint32_t lastRegisteredThreadID() const { return m_lastRegisteredThreadID; }

private:
    explicit ApiLock(VM* vm)
        : m_vm(vm)
    {
    }

    void unlock(int64_t count);
    void onAcquired();
    void onReleasing();

    Lock m_mutex;
    std::atomic<bool> m_hasOwner { false };
    bool m_releaseHeapAccessOnRelease { false };
    // A counted reference to the last owner, kept after release until the
    // next owner replaces it; atomic for the ownership test's unlocked read.
    std::atomic<Thread*> m_owner { nullptr };
    int64_t m_holdCount { 0 };
    uint32_t m_dropDepth { 0 };
    uint32_t m_lastRegisteredThreadID { 0 };
    VM* m_vm;
    KTL::AtomStringTable* m_savedAtomStringTable { nullptr };
};

// Holds the VM's API lock for its lifetime.
class ApiLockHolder {
public:
    explicit ApiLockHolder(VM&);
    ~ApiLockHolder();
    ApiLockHolder(const ApiLockHolder&) = delete;
    ApiLockHolder& operator=(const ApiLockHolder&) = delete;

private:
    // Its own reference: the VM may be destroyed while the lock is held.
    Ref<ApiLock> m_lock;
};

// Gives up every hold the calling thread has on the VM's API lock for its
// lifetime, for code that waits outside the engine. Scopes end in the
// reverse order of their start, across threads: one that ends out of turn
// keeps giving the lock back until the scopes started after it have ended.
// Does nothing for a null VM, a VM under destruction or a thread that does
// not hold the lock.
class ApiLockDropScope {
public:
    explicit ApiLockDropScope(VM*);
    ~ApiLockDropScope();
    ApiLockDropScope(const ApiLockDropScope&) = delete;
    ApiLockDropScope& operator=(const ApiLockDropScope&) = delete;

    int64_t droppedCount() const { return m_droppedCount; }

private:
    friend class ApiLock;

    int64_t m_droppedCount { 0 };
    // Null when the scope does nothing.
    RefPtr<ApiLock> m_lock;
    uint32_t m_dropDepth { 0 };
};

} // namespace ZVN
