#pragma once

// The run-loop timers a heap owns: the incremental sweeper, which sweeps
// blocks in short slices after a collection so that the allocation slow
// path finds them swept, and the two collection timers, which ask for a full
// or an eden collection while the program is idle. Their delays come from
// the heap's allocation counting. They fire only from the VM's run loop.

#include "heap/Heap.h"
#include "runtime/vm/JSRunLoopTimer.h"

#include <cstdint>

namespace ZVN {

class BlockDirectory;
class Heap;
class VM;

class HeapTimer : public JSRunLoopTimer {
public:
    // Arms the timer when its VM takes part in the run-loop timers;
    // otherwise nothing would ever fire it.
    void arm(Seconds delay);
    std::optional<Seconds> remainingTimeIfArmed();

protected:
    using JSRunLoopTimer::JSRunLoopTimer;
};

class SweepTimer final : public HeapTimer {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static constexpr Seconds sweepDelay { 0.1 };
    static constexpr Seconds sliceLength { 0.01 };

    static Ref<SweepTimer> create(VM& vm) { return adoptRef(*new SweepTimer(vm)); }

    // One work step: sweeps blocks for one slice, then arms itself again,
    // or goes idle once no directory has a block left to sweep.
    void doWork(VM&) final;
    // Sweeps until the slice's deadline (the VM's heap when vm is null).
    void sweepSlice(Heap&);

    // The directory the sweeper works on; null when it has nothing to do.
    BlockDirectory* directoryToSweep() const { return m_directoryToSweep; }
    // After a collection: sweep from the first directory on.
    void start(Heap&);
    void stop();
    bool rescheduleRequested() const { return m_rescheduleRequested; }
    void setRescheduleRequested(bool value) { m_rescheduleRequested = value; }

private:
    explicit SweepTimer(VM& vm)
        : HeapTimer(vm)
    {
    }

    BlockDirectory* m_directoryToSweep { nullptr };
    unsigned m_cursor { 0 };
    bool m_rescheduleRequested { false };
};

// A timer that asks for a collection when it fires, unless collections are
// deferred, in which case it arms itself to fire again at once.
class CollectionTimer : public HeapTimer {
public:
    static constexpr double initialDelay = 315360000.0;

    void doWork(VM&) final;
    virtual void requestCollection(VM&) = 0;
    virtual double lastCollectionDuration(Heap&) = 0;
    virtual double timeSliceForBytes(uint64_t bytes) = 0;
    virtual double fractionFreed(Heap&) = 0;

    // The heap's allocation counting: N bytes were allocated since the
    // collection this timer follows; the delay shrinks as the expected
    // garbage grows.
    void didAllocate(Heap&, uint64_t bytes);

    bool collectSynchronously { false };
    bool enabled { true };
    bool requestPending { false };
    double delay { initialDelay };

protected:
    using HeapTimer::HeapTimer;
};

// The collection timer of one scope: full collections, or eden ones,
// with that scope's figures and processor share.
template<CollectionScope scope>
class ScopedCollectionTimer final : public CollectionTimer {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static Ref<ScopedCollectionTimer> create(VM& vm) { return adoptRef(*new ScopedCollectionTimer(vm)); }
    void requestCollection(VM&) final;
    double lastCollectionDuration(Heap&) final;
    double timeSliceForBytes(uint64_t bytes) final;
    double fractionFreed(Heap&) final;

private:
    using CollectionTimer::CollectionTimer;
};

// Fired at once after the collector handed the mutator the conn or finished
// a collection: the mutator's thread polls, running the phases or the
// finalization that wait for it. One-shot: firing disarms it first, so a
// timer armed again during the poll fires again later.
class StopPollTimer final : public HeapTimer {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static Ref<StopPollTimer> create(VM& vm) { return adoptRef(*new StopPollTimer(vm)); }
    void doWork(VM&) final;

private:
    explicit StopPollTimer(VM& vm)
        : HeapTimer(vm)
    {
    }
};

using FullCollectionTimer = ScopedCollectionTimer<CollectionScope::Full>;
using EdenCollectionTimer = ScopedCollectionTimer<CollectionScope::Eden>;

} // namespace ZVN
