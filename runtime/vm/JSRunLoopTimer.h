#pragma once

// Work that engine components (the collector's activity timers, the deferred
// work behind host promises, the debugger) want done later on the thread that
// runs a VM's script.
//
// A timer owns no system timer. One process-wide Manager keeps, per
// registered VM, the scheduled timers with their fire times and one run-loop
// timer on the VM's run loop, armed for the earliest fire time (ten years
// when nothing is scheduled). When that fires, the due timers run their work
// with the VM's API lock held. Nothing may depend on these timers firing for
// correctness: a host that never spins the run loop never runs them.
//
// Lock order: a timer's lock before the manager's lock; a timer's observer
// lock is taken alone, after both are released.

#include "ktl/containers/HashMap.h"
#include "ktl/containers/HashSet.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/RefPtr.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/ThreadSafeRefCounted.h"
#include "ktl/time/MonotonicTime.h"
#include "ktl/time/Seconds.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

namespace KTL {
class RunLoop;
}

namespace ZVN {

class ApiLock;
class VM;

class JSRunLoopTimer : public ThreadSafeRefCounted<JSRunLoopTimer> {
public:
    class Manager;

    // Told after every successful schedule of the timers it observes.
    class Observer : public ThreadSafeRefCounted<Observer> {
    public:
        virtual ~Observer();
        virtual void notify() = 0;
    };

    virtual ~JSRunLoopTimer();
    // Runs on the VM's run-loop thread with the VM's API lock held.
    virtual void doWork(VM&) = 0;

    // Any thread. Scheduling a scheduled timer moves its fire time; a
    // negative delay makes it due at once.
    void schedule(Seconds delay);
    void cancel();
    // Fire time minus now while the timer is in its VM's list; empty once it
    // fired or was cancelled. The VM must be registered.
    std::optional<Seconds> remainingTime();
    // Set by schedule, cleared only by cancel (not by firing).
    bool isScheduled();

    void addObserver(Ref<Observer>&&);
    void removeObserver(Observer&);

    ApiLock& apiLock() const { return *m_apiLock; }

protected:
    explicit JSRunLoopTimer(VM&);

private:
    RefPtr<ApiLock> m_apiLock;
    HashSet<RefPtr<Observer>> m_observers;
    Lock m_observersLock;
    Lock m_lock;
    bool m_isScheduled { false };

    friend class Manager;
};

class JSRunLoopTimer::Manager {
public:
    // When a VM has no scheduled timer its run-loop timer waits this long.
    static constexpr Seconds idleDelay { 315360000 };

    static Manager& instance();

    // By VM construction and destruction. Registering a VM twice, or
    // removing one that is not registered, ends the process.
    void addVM(VM&);
    void removeVM(VM&);
    // Whether the VM of this API lock is registered.
    bool hasVM(ApiLock&);

    // Tests: the delay the VM's run-loop timer was last armed with, whether
    // it is armed, the number of scheduled timers, and one firing as the
    // run-loop timer would do it.
    Seconds armedDelayForTesting(VM&);
    bool isArmedForTesting(VM&);
    size_t scheduledTimerCountForTesting(VM&);
    void fireDueTimersForTesting() { fireDueTimers(); }

private:
    friend class JSRunLoopTimer;
    class PerVMData;

    Manager() = default;

    void scheduleTimer(JSRunLoopTimer&, Seconds delay);
    void cancelTimer(JSRunLoopTimer&);
    std::optional<Seconds> remainingTime(JSRunLoopTimer&);
    void fireDueTimers();

    PerVMData& perVMData(ApiLock&);
    void noteTimerCallbackCreated() { m_timerCallbackCount.fetch_add(1, std::memory_order_relaxed); }
    void noteTimerCallbackDestroyed();

    // The run-loop timers' fired callbacks that point at the manager.
    std::atomic<int32_t> m_timerCallbackCount { 0 };
    Lock m_lock;
    HashMap<ApiLock*, PerVMData*> m_map;
};

} // namespace ZVN
