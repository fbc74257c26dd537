#pragma once

// The limit on how long script may run on a VM, counted in CPU time of the
// script thread. A wall-clock deadline only decides when to look: arming
// schedules one task on the process-wide queue "ZVN VMTraps Signal Sender",
// which sets WatchdogTrap on the VM (VMTraps::sendTrap); the script thread's
// next trap check runs checkDeadline, which re-arms for the CPU time left or,
// once it is used up, asks the callback (none: terminate).
//
// Deadlines, inVM and the callback belong to the script thread; the sender
// thread reads only the VM pointer, under the lock. Each queued signal holds a
// reference, so the record outlives its VM while one is pending.

#include "ktl/core/Allocation.h"
#include "ktl/core/Ref.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <cstdint>
#include <limits>

namespace ZVN {

class JSGlobalObject;
class VM;

class Watchdog : public KTL::ThreadSafeRefCounted<Watchdog> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    // True: terminate the script.
    using Callback = bool (*)(JSGlobalObject*, uint64_t data1, uint64_t data2);
    static constexpr double noLimit = std::numeric_limits<double>::infinity();
    // A signal this close before the wall deadline counts as due.
    static constexpr double signalSlack = 0.02;

    // The clocks (seconds) and the scheduling of a signal after a delay;
    // tests replace them so that nothing sleeps.
    struct Environment {
        double (*threadCPUTime)();
        double (*monotonicTime)();
        void (*dispatchSignal)(Ref<Watchdog>&&, double delay);
    };
    static const Environment& systemEnvironment();
    // Null restores the system's.
    static void setEnvironmentForTesting(const Environment*);

    explicit Watchdog(VM&);

    // The owning VM; null once it was destroyed. Under the lock on other
    // threads.
    VM* vm() const { return m_vm; }
    Lock& lock() { return m_lock; }

    double timeLimit() const { return m_timeLimit; }
    double cpuDeadline() const { return m_cpuDeadline; }
    double wallDeadline() const { return m_wallDeadline; }
    bool isInVM() const { return m_inVM; }

    // The host's limit (seconds, noLimit: none) with its callback; arms at
    // once when the VM is entered.
    void setTimeLimit(double seconds, Callback = nullptr, uint64_t data1 = 0, uint64_t data2 = 0);
    // Sets the deadlines to the given seconds from now and schedules a
    // signal, unless an earlier-or-equal one is already pending.
    void arm(double seconds);

    enum class Verdict : uint8_t {
        GoOn,
        Terminate,
    };
    // The script thread's check after WatchdogTrap.
    Verdict checkDeadline(JSGlobalObject*);

    // The VM's outermost entry and exit.
    void enteredVM();
    void exitedVM();
    // The VM's destruction: a signal still queued then does nothing.
    void willDestroyVM();

private:
    uint8_t m_inVM { 0 };
    Lock m_lock;
    VM* m_vm;
    double m_timeLimit { noLimit };
    double m_cpuDeadline { noLimit };
    double m_wallDeadline { noLimit };
    Callback m_callback { nullptr };
    uint64_t m_callbackData1 { 0 };
    uint64_t m_callbackData2 { 0 };
};

} // namespace ZVN
