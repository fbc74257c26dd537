#pragma once

// Automatic threads: workers whose operating-system thread exists only while
// there is work. The owner says what to do by overriding poll (run with the
// owner's lock held: is there work, should the thread stop for good, or should
// it wait) and work (run without the lock). A notify of the shared condition
// starts the system thread on demand; an idle thread waits on its own wait
// condition, releases its allocator caches after 0.1 s, and lets its system
// thread exit after its idle time-out, leaving the object ready to be started
// again by the next notify.
//
// Every flag is read and written with the owner's lock held; operations that
// need it take a locker as proof and do no locking of their own.

#include "ktl/containers/Vector.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Ref.h"
#include "ktl/core/RefPtr.h"
#include "ktl/text/ASCIILiteral.h"
#include "ktl/threading/Condition.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/Thread.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <atomic>
#include <cstdint>

namespace KTL {

class AutomaticThread;

// The owner's lock, shared by counted reference with every automatic thread
// that runs under it.
class AutomaticThreadLock : public ThreadSafeRefCounted<AutomaticThreadLock> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static Ref<AutomaticThreadLock> create() { return adoptRef(*new AutomaticThreadLock); }

    Lock lock;

private:
    AutomaticThreadLock() = default;
};

// Shared by an owner and all of its automatic threads: notifying it hands
// work to one thread or to all of them, starting system threads as needed.
class AutomaticThreadCondition : public ThreadSafeRefCounted<AutomaticThreadCondition> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static Ref<AutomaticThreadCondition> create();
    ~AutomaticThreadCondition();

    // Both with the owner's lock held; neither blocks.
    // Wakes one idle thread (preferring one that is not busy releasing memory),
    // else starts one that has no system thread, else wakes one plain waiter.
    void notifyOne(const AbstractLocker&);
    // Wakes every plain waiter and every idle thread, and starts every thread
    // that has no system thread.
    void notifyAll(const AbstractLocker&);

    // For waiters that are not automatic threads; the lock is the owner's.
    void wait(Lock& lock) { m_condition.wait(lock); }
    bool waitFor(Lock& lock, Seconds timeout) { return m_condition.waitFor(lock, timeout); }

    // The threads using this condition, in construction order (lock held).
    const Vector<AutomaticThread*>& threadsForTesting(const AbstractLocker&) const { return m_threads; }

private:
    friend class AutomaticThread;

    AutomaticThreadCondition() = default;

    void add(const AbstractLocker&, AutomaticThread&);
    void remove(const AbstractLocker&, AutomaticThread&);

    Condition m_condition;
    Vector<AutomaticThread*> m_threads;
};

class AutomaticThread : public ThreadSafeRefCounted<AutomaticThread> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    enum class PollResult : uint8_t {
        Work = 0,
        Stop = 1,
        Wait = 2,
    };

    enum class WorkResult : uint8_t {
        Continue = 0,
        Stop = 1,
    };

    static constexpr uint32_t qualityOfServiceClass = 1;
    // Idle time after which the thread releases its allocator caches.
    static constexpr double memoryReleaseDelay = 0.1;

    // Destroyed through the last reference; removes itself from its condition.
    virtual ~AutomaticThread();

    virtual ASCIILiteral name() const;

    // Starts the system thread (lock held); crashes once the thread has stopped.
    void start(const AbstractLocker&);

    // Returns when the thread has stopped for good (poll or work said Stop);
    // an idle exit does not count.
    void join();

    bool isRunning(const AbstractLocker&) const { return m_isRunning; }
    bool isWaiting(const AbstractLocker&) const { return m_isWaiting; }
    bool isReleasingMemory(const AbstractLocker&) const { return m_isReleasingMemory; }
    bool hasUnderlyingThread(const AbstractLocker&) const { return m_hasUnderlyingThread; }
    // Puts a waiting thread in the state it has while it releases its
    // allocator caches, which a test cannot otherwise hold it in.
    void setReleasingMemoryForTesting(const AbstractLocker&, bool releasing) { m_isReleasingMemory = releasing; }
    double idleTimeout() const { return m_timeout; }
    uint8_t threadType() const { return m_threadType; }

    // Entries of condition thread lists that point here. Dropping one that is
    // already zero crashes.
    uint32_t checkedReferenceCount() const { return m_checkedReferenceCount.load(std::memory_order_relaxed); }
    void incrementCheckedReferenceCount() { m_checkedReferenceCount.fetch_add(1, std::memory_order_relaxed); }
    void decrementCheckedReferenceCount();

protected:
    // With the owner's lock held. The condition is moved in.
    AutomaticThread(const AbstractLocker&, Ref<AutomaticThreadLock>, Ref<AutomaticThreadCondition>&&,
        uint8_t threadType, double idleTimeout);

    // With the lock held: is there work, should the thread stop, or wait.
    virtual PollResult poll(const AbstractLocker&) = 0;
    // Without the lock: do the work found by poll.
    virtual WorkResult work() = 0;
    // On the system thread, before its first poll.
    virtual void onThreadStart();
    // With the lock held, when the system thread ends (idle or for good).
    virtual void onThreadStop(const AbstractLocker&);
    // With the lock held: may the thread exit after an idle time-out.
    virtual bool maySleep(const AbstractLocker&);
    // The stack size asked for each system thread.
    virtual ThreadStackSizeOption stackOption();

    AutomaticThreadLock& lockBox() const { return *m_lock; }
    AutomaticThreadCondition& condition() const { return m_condition.get(); }

private:
    friend class AutomaticThreadCondition;

    void threadMain();
    // Wakes the idle wait (lock held).
    void wakeFromIdle(const AbstractLocker&);
    // Ends the system thread for good (lock held).
    void stop(const AbstractLocker&);

    std::atomic<uint32_t> m_checkedReferenceCount { 0 };
    RefPtr<AutomaticThreadLock> m_lock;
    Ref<AutomaticThreadCondition> m_condition;
    double m_timeout;
    uint8_t m_threadType;
    uint32_t m_qualityOfService { qualityOfServiceClass };
    bool m_isRunning { true };
    bool m_isWaiting { false };
    bool m_isReleasingMemory { false };
    bool m_hasUnderlyingThread { false };
    Condition m_waitCondition;
    Condition m_isRunningCondition;
};

} // namespace KTL

using KTL::AutomaticThread;
using KTL::AutomaticThreadCondition;
using KTL::AutomaticThreadLock;
