#pragma once

// The API lock of one VM: a thread must hold it to run script or touch the
// VM's heap from outside the engine. Recursive for its owner, blocking for
// every other thread.
//
// Stand-in: only the recursive lock with its owner and hold count and the
// pointer to the VM; no entry or exit work on the transitions (atom table,
// stack limits, heap access, thread-group registration, microtasks) and no
// drop scopes yet.

#include "ktl/core/RefPtr.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/Thread.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <atomic>
#include <cstdint>

namespace ZVN {

class VM;

class ApiLock final : public ThreadSafeRefCounted<ApiLock> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static Ref<ApiLock> create(VM* vm) { return adoptRef(*new ApiLock(vm)); }
    ~ApiLock();

    // Blocks until the calling thread owns the lock, then adds count holds.
    void lock(int64_t count = 1);
    // Gives up one hold; a thread that does not own the lock ends the process
    // (reason 283).
    void unlock();

    bool currentThreadIsHoldingLock() const { return m_hasOwner.load(std::memory_order_acquire) && m_ownerThread.load(std::memory_order_relaxed) == &Thread::current(); }

    // The VM the lock belongs to; null once the VM is gone.
    VM* vm() const { return m_vm; }
    void willDestroyVM(VM* vm)
    {
        if (m_vm == vm)
            m_vm = nullptr;
    }

private:
    explicit ApiLock(VM* vm)
        : m_vm(vm)
    {
    }

    Lock m_mutex;
    std::atomic<bool> m_hasOwner { false };
    RefPtr<Thread> m_owner;
    // The owner as the re-entrancy test reads it, without the mutex.
    std::atomic<Thread*> m_ownerThread { nullptr };
    int64_t m_holdCount { 0 };
    VM* m_vm;
};

} // namespace ZVN
