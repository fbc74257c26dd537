#pragma once

// When marking lets the mutator run and when it stops it again. The
// collector makes one scheduler: the stop-the-world one without concurrent
// collection, else the stochastic or the periodic one. Concurrent schedulers
// trade the mutator's share of time against the allocation headroom left in
// the cycle: the mutator's utilisation falls from its maximum at the cycle's
// start to its minimum once the headroom is used up.
//
// Times are monotonic; +infinity means never. Schedulers take no lock: only
// the side that holds the conn calls them.

#include "ktl/core/Allocation.h"
#include "ktl/time/MonotonicTime.h"

#include <cstdint>
#include <memory>

namespace KTL {
class PrintStream;
}

namespace ZVN {

class HeapCollector;

class MutatorScheduler {
    KTL_MAKE_FAST_ALLOCATED;

public:
    enum State : uint32_t {
        Normal = 0, // no collection
        Stopped = 1, // the mutator is held
        Resumed = 2, // the collection runs alongside the mutator
    };

    virtual ~MutatorScheduler() = default;

    virtual State state() const = 0;
    virtual void onCollectionStart() = 0;
    virtual void onWorldStopped() { }
    virtual void onWorldResuming() { }
    virtual void onTerminationReached() { }
    virtual void onConstraintsExecuted() { }
    virtual void onDrainingStalled() { }
    // The instant at which concurrent marking stops the world again.
    virtual MonotonicTime stopDeadline() = 0;
    // The instant until which marking may keep the world stopped.
    virtual MonotonicTime resumeDeadline() = 0;
    virtual void logState(KTL::PrintStream&) { }
    virtual void onCollectionEnd() = 0;

    // The kind the options ask for, serving the collector's heaps.
    static std::unique_ptr<MutatorScheduler> create(HeapCollector&);
};

// Keeps the world stopped from the start of a collection to its end.
class StopTheWorldMutatorScheduler final : public MutatorScheduler {
public:
    State state() const final { return m_state; }
    void onCollectionStart() final;
    MonotonicTime stopDeadline() final;
    MonotonicTime resumeDeadline() final;
    void onCollectionEnd() final;

private:
    State m_state { Normal };
};

// What the concurrent schedulers measure of the heaps and the clock; tests
// replace it.
class ConcurrentMutatorScheduler : public MutatorScheduler {
public:
    // Bytes allocated this cycle plus extra memory, over every heap served.
    virtual double allocatedBytes();
    // The heaps' eden budgets together.
    virtual double edenLimit();
    virtual MonotonicTime now();

    // (allocated - start) / (end - start), clamped to [0, 1].
    double headroomFullness();
    // Falls linearly from the maximum to the minimum utilisation as the
    // headroom fills.
    double mutatorUtilization();

protected:
    explicit ConcurrentMutatorScheduler(HeapCollector* collector)
        : m_collector(collector)
    {
    }
    void measureHeadroom();
    void checkCollectionCanStart();
    void printUtilization(KTL::PrintStream&);
    void setStopped(int reason);
    void setResumed(int reason);

    HeapCollector* m_collector;
    State m_state { Normal };
    double m_bytesAtBeginning { 0 };
    double m_bytesAtEnd { 0 };
};

// Lets the mutator run for its share of every fixed period.
class PeriodicMutatorScheduler : public ConcurrentMutatorScheduler {
public:
    explicit PeriodicMutatorScheduler(HeapCollector*);

    State state() const final { return m_state; }
    void onCollectionStart() final;
    void onWorldStopped() final { setStopped(86); }
    void onWorldResuming() final { setResumed(92); }
    void onConstraintsExecuted() final;
    MonotonicTime stopDeadline() final;
    MonotonicTime resumeDeadline() final;
    void logState(KTL::PrintStream& out) final { printUtilization(out); }
    void onCollectionEnd() final;

    double period() const { return m_period; }

private:
    double m_period;
    double m_startTime { 0 };
};

// Pauses at least as long as the constraints took (scaled), and resumes the
// mutator at random with its utilisation as the odds.
class StochasticMutatorScheduler : public ConcurrentMutatorScheduler {
public:
    // A zero seed comes from the cryptographic random source.
    explicit StochasticMutatorScheduler(HeapCollector*, uint32_t seed = 0);

    State state() const final { return m_state; }
    void onCollectionStart() final;
    void onWorldStopped() final { setStopped(89); }
    void onWorldResuming() final { setResumed(95); }
    void onTerminationReached() final;
    void onConstraintsExecuted() final;
    void onDrainingStalled() final;
    MonotonicTime stopDeadline() final;
    MonotonicTime resumeDeadline() final;
    void logState(KTL::PrintStream& out) final { printUtilization(out); }
    void onCollectionEnd() final;

    double targetPause() const { return m_targetPause; }
    MonotonicTime plannedResumeTime() const { return MonotonicTime::fromRawSeconds(m_plannedResumeTime); }
    // A number in [0, 1).
    double nextRandom();

private:
    uint32_t m_seed;
    uint64_t m_random[2];
    double m_minimumPause;
    double m_pauseScale;
    double m_targetPause { 0 };
    double m_beforeConstraints { 0 };
    double m_plannedResumeTime { 0 };
};

} // namespace ZVN
