#include "runtime/vm/Watchdog.h"

#include "heap/HeapCrash.h"
#include "ktl/os/Clock.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/WorkQueue.h"
#include "ktl/time/MonotonicTime.h"
#include "runtime/vm/VM.h"

#include <atomic>

namespace ZVN {

static double systemThreadCPUTime()
{
    uint64_t ticks = 0;
    if (!KTL::OS::threadCPUTicks(ticks))
        crashWithReason(68);
    return static_cast<double>(ticks) / static_cast<double>(KTL::OS::clockTicksPerSecond);
}

static double systemMonotonicTime()
{
    return MonotonicTime::now().secondsSinceEpoch().value();
}

// The process-wide sender queue, made on the first arming; its thread runs
// nothing but signals. The OS gets the first 15 characters of the name.
static SerialWorkQueue& signalSenderQueue()
{
    static SerialWorkQueue* queue = &SerialWorkQueue::create("ZVN VMTraps Signal Sender"_s, 2).leakRef();
    return *queue;
}

static void systemDispatchSignal(Ref<Watchdog>&& watchdog, double delay)
{
    signalSenderQueue().dispatchAfter(Seconds(delay), [watchdog = std::move(watchdog)] { VMTraps::sendTrap(watchdog.get()); });
}

static constexpr Watchdog::Environment s_systemEnvironment { systemThreadCPUTime, systemMonotonicTime, systemDispatchSignal };
static std::atomic<const Watchdog::Environment*> s_environment { &s_systemEnvironment };

static const Watchdog::Environment& environment()
{
    return *s_environment.load(std::memory_order_acquire);
}

const Watchdog::Environment& Watchdog::systemEnvironment()
{
    return s_systemEnvironment;
}

void Watchdog::setEnvironmentForTesting(const Environment* replacement)
{
    s_environment.store(replacement ? replacement : &s_systemEnvironment, std::memory_order_release);
}

Watchdog::Watchdog(VM& vm)
    : m_vm(&vm)
{
}

void Watchdog::setTimeLimit(double seconds, Callback callback, uint64_t data1, uint64_t data2)
{
    Ref<Watchdog> protect(*this);
    m_timeLimit = seconds;
    m_callback = callback;
    m_callbackData1 = data1;
    m_callbackData2 = data2;
    if (m_inVM && m_timeLimit != noLimit)
        arm(m_timeLimit);
}

void Watchdog::arm(double seconds)
{
    const Environment& clocks = environment();
    m_cpuDeadline = clocks.threadCPUTime() + seconds;
    double now = clocks.monotonicTime();
    double deadline = now + seconds;
    // A signal that comes early enough is already on its way.
    if (m_wallDeadline > now && deadline >= m_wallDeadline)
        return;
    m_wallDeadline = deadline;
    clocks.dispatchSignal(Ref<Watchdog>(*this), seconds);
}

Watchdog::Verdict Watchdog::checkDeadline(JSGlobalObject* globalObject)
{
    if (!m_inVM)
        return Verdict::GoOn;
    const Environment& clocks = environment();
    // A stale or early signal: the one scheduled for the wall deadline comes.
    if (m_wallDeadline > clocks.monotonicTime() + signalSlack)
        return Verdict::GoOn;
    m_wallDeadline = noLimit;
    double cpuNow = clocks.threadCPUTime();
    // Time spent blocked costs no CPU time: arm for what is left.
    if (m_cpuDeadline > cpuNow) {
        arm(m_cpuDeadline - cpuNow);
        return Verdict::GoOn;
    }
    if (!m_callback || m_callback(globalObject, m_callbackData1, m_callbackData2))
        return Verdict::Terminate;
    // The callback declined; it re-arms by resetting the CPU deadline.
    if (m_cpuDeadline == noLimit && m_timeLimit != noLimit)
        arm(m_timeLimit);
    return Verdict::GoOn;
}

void Watchdog::enteredVM()
{
    m_inVM = 1;
    if (m_timeLimit != noLimit)
        arm(m_timeLimit);
}

void Watchdog::exitedVM()
{
    // The wall deadline stays: a signal already scheduled still comes and is
    // found stale.
    m_cpuDeadline = noLimit;
    m_inVM = 0;
}

void Watchdog::willDestroyVM()
{
    Locker locker { m_lock };
    m_vm = nullptr;
}

void VMTraps::sendTrap(Watchdog& watchdog)
{
    Locker locker { watchdog.lock() };
    if (VM* vm = watchdog.vm())
        vm->traps().requestTrap(WatchdogTrap);
}

static void* makeWatchdog(VM& vm)
{
    auto* watchdog = new Watchdog(vm);
    vm.ensureTerminationException();
    vm.setEntryServiceFlag(VM::WatchdogService);
    return watchdog;
}

static void destroyWatchdog(void* member)
{
    // A signal still queued keeps the record and finds no VM.
    auto* watchdog = static_cast<Watchdog*>(member);
    watchdog->willDestroyVM();
    watchdog->deref();
}

const VMLazySlotCreator VM::s_watchdogSlotCreator { makeWatchdog, destroyWatchdog };

} // namespace ZVN
