#pragma once

// The sampling profiler of one VM and the stopwatch it measures with. Shared
// with its sampling thread, hence the counted reference and the lock.
//
// Stand-in until the profiler is built: it records its switches (paused,
// started, shut down) but runs no sampling thread, takes no samples and
// writes no report.

#include "ktl/core/Allocation.h"
#include "ktl/core/Ref.h"
#include "ktl/text/String.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/ThreadSafeRefCounted.h"
#include "ktl/time/MonotonicTime.h"

#include <limits>

namespace ZVN {

class VM;

class Stopwatch : public ThreadSafeRefCounted<Stopwatch> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static Ref<Stopwatch> create() { return adoptRef(*new Stopwatch); }
    // NaN until started.
    double lastStartTime() const { return m_lastStartTime; }
    bool isStarted() const { return m_lastStartTime == m_lastStartTime; }
    // Starts measuring now, on the monotonic clock.
    void start() { m_lastStartTime = MonotonicTime::now().secondsSinceEpoch().value(); }

private:
    Stopwatch() = default;
    double m_lastStartTime { std::numeric_limits<double>::quiet_NaN() };
};

class SamplingProfiler : public ThreadSafeRefCounted<SamplingProfiler> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static Ref<SamplingProfiler> create(VM& vm, Ref<Stopwatch>&& stopwatch) { return adoptRef(*new SamplingProfiler(vm, std::move(stopwatch))); }

    Lock& lock() { return m_lock; }
    Stopwatch& stopwatch() { return m_stopwatch.get(); }
    // Under the lock.
    bool isPaused() const { return m_paused; }
    void setPaused(bool paused) { m_paused = paused; }
    // Under the lock: starts sampling (the thread is made on the first start).
    void start() { ++m_startCount; }
    unsigned startCount() const { return m_startCount; }
    bool isShutDown() const { return m_isShutDown; }
    void shutdown() { m_isShutDown = true; }

    // The stack traces taken so far as JSON text, clearing them.
    String stackTracesAsJSON();
    // At the VM's destruction: the report file.
    void reportDataToFileIfAsked() { }

private:
    SamplingProfiler(VM& vm, Ref<Stopwatch>&& stopwatch)
        : m_vm(&vm)
        , m_stopwatch(std::move(stopwatch))
    {
    }

    Lock m_lock;
    bool m_paused { true };
    bool m_isShutDown { false };
    unsigned m_startCount { 0 };
    VM* m_vm;
    Ref<Stopwatch> m_stopwatch;
};

} // namespace ZVN
