#pragma once

// RunLoop: a per-thread serial dispatcher. Any thread hands it closures; the
// thread that owns it runs them one after another, in order, interleaved with
// the run loop's timers (RunLoopTimer.h). Every thread gets its own run loop on
// first request (RunLoop::current); RunLoop::create makes one together with a
// dedicated thread that does nothing but run it.
//
// Locks: the queue lock guards only the next-iteration queue; the loop lock
// guards the timer tree, the timers' in-tree flags, the run-state stack and the
// two flags. The two are never held together, and no lock is held while a
// closure or a timer runs.

#include "ktl/containers/Vector.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Compiler.h"
#include "ktl/core/Ref.h"
#include "ktl/core/RefPtr.h"
#include "ktl/text/ASCIILiteral.h"
#include "ktl/threading/Condition.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/ThreadSafeRefCounted.h"
#include "ktl/time/MonotonicTime.h"
#include "ktl/time/Seconds.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace KTL {

class DispatchTimer;
class RunLoop;
class TimerNode;

// An owned closure record: invoke runs it, the virtual destructor destroys it.
class DispatchClosure {
    KTL_MAKE_FAST_ALLOCATED;

public:
    virtual ~DispatchClosure() = default;
    virtual void invoke() = 0;
};

// A move-only handle on one closure record; made from any callable taking no
// arguments (one allocation), or empty.
class DispatchFunction {
public:
    DispatchFunction() = default;
    DispatchFunction(std::nullptr_t) { }

    template<typename Callable>
    requires(!std::is_same_v<std::decay_t<Callable>, DispatchFunction> && !std::is_same_v<std::decay_t<Callable>, std::nullptr_t>)
        DispatchFunction(Callable&& callable)
        : m_closure(new Holder<std::decay_t<Callable>>(std::forward<Callable>(callable)))
    {
    }

    DispatchFunction(DispatchFunction&& other)
        : m_closure(std::exchange(other.m_closure, nullptr))
    {
    }

    DispatchFunction& operator=(DispatchFunction&& other)
    {
        DispatchFunction moved = std::move(other);
        std::swap(m_closure, moved.m_closure);
        return *this;
    }

    ~DispatchFunction() { delete m_closure; }

    explicit operator bool() const { return m_closure; }
    void operator()() { m_closure->invoke(); }

    // Hands the record over to the caller, who then owns it.
    DispatchClosure* leakClosure() { return std::exchange(m_closure, nullptr); }

private:
    template<typename Callable>
    struct Holder final : DispatchClosure {
        explicit Holder(Callable&& callable)
            : callable(std::move(callable))
        {
        }
        explicit Holder(const Callable& callable)
            : callable(callable)
        {
        }
        void invoke() final { callable(); }
        Callable callable;
    };

    DispatchClosure* m_closure { nullptr };
};

// What a run loop and a serial work queue have in common.
class SerialDispatcher {
public:
    virtual ~SerialDispatcher();
    virtual void dispatch(DispatchFunction&&) = 0;
    virtual bool isCurrent() = 0;
    // Runs the closure after the delay; no handle on the delay is kept.
    virtual void dispatchAfter(Seconds delay, DispatchFunction&&) = 0;
};

// A ring-buffer double-ended queue of owned closure records. The capacity is a
// power of two that only grows (doubling, at least 16 slots); a queue of 2^27
// slots cannot grow and ends the process.
class ClosureQueue {
public:
    static constexpr uint32_t minimumCapacity = 16;
    static constexpr uint32_t maximumCapacity = 1u << 27;

    ClosureQueue() = default;
    ClosureQueue(const ClosureQueue&) = delete;
    ClosureQueue& operator=(const ClosureQueue&) = delete;
    // Destroys the closures still queued, unrun, and frees the buffer.
    ~ClosureQueue() { clear(); }

    bool isEmpty() const { return m_start == m_end; }
    size_t size() const { return (m_end - m_start) & m_mask; }

    void append(DispatchClosure* closure)
    {
        if (UNLIKELY(!m_capacity || ((m_end + 1) & m_mask) == m_start))
            grow();
        m_buffer[m_end] = closure;
        m_end = (m_end + 1) & m_mask;
    }
    void prepend(DispatchClosure* closure)
    {
        if (UNLIKELY(!m_capacity || ((m_end + 1) & m_mask) == m_start))
            grow();
        m_start = (m_start - 1) & m_mask;
        m_buffer[m_start] = closure;
    }
    // Crashes on an empty queue.
    DispatchClosure* takeFirst();
    DispatchClosure* takeLast();

    // Exchanges the buffers of this empty queue and the other one, so that
    // this one takes over the other's closures and the other goes on with
    // this one's empty buffer.
    void swapWithEmpty(ClosureQueue&);
    // Destroys every queued closure, unrun, and frees the buffer.
    void clear();

private:
    NEVER_INLINE void grow();

    size_t m_start { 0 };
    size_t m_end { 0 };
    size_t m_mask { 0 };
    DispatchClosure** m_buffer { nullptr };
    uint32_t m_capacity { 0 };
};

class RunLoop final : public SerialDispatcher, public ThreadSafeWeakRefCounted<RunLoop> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    // The calling thread's run loop, made on the first call.
    static RunLoop& current();
    // Starts a thread that runs a new run loop, and answers the loop once it
    // exists. The thread is detached.
    static Ref<RunLoop> create(ASCIILiteral name, uint8_t threadType = 0, uint32_t qualityOfService = 0);

    ~RunLoop() final;

    // Any thread. A null closure ends the process.
    void dispatch(DispatchFunction&&) final;
    // Whether this is the calling thread's run loop; never makes one.
    bool isCurrent() final;
    void dispatchAfter(Seconds delay, DispatchFunction&& function) final;
    // Like dispatchAfter, but answers the timer, which reports whether the
    // closure is still to run (isActive) until it has run.
    Ref<DispatchTimer> dispatchAfterWithTimer(Seconds delay, DispatchFunction&&);

    // Run the calling thread's run loop: until stopped, or one pass that does
    // not wait (answers 0, the "go on" answer for callers cycling by hand).
    static void run();
    static uint32_t runOnce();

    // Any thread: makes the innermost active run of this loop return.
    void stop();

    // Checks the timer tree under the loop lock (crashing when it is broken)
    // and answers the number of armed timers.
    unsigned validateTimersForTesting();

private:
    friend class RunLoopTimer;
    friend struct RunLoopHolder;

    enum class Mode : uint8_t {
        Waiting,
        SinglePass,
    };

    RunLoop() = default;

    void runInvocation(Mode);
    void performWork();
    void wakeUp();

    // The current-iteration queue is touched only by the owning thread.
    ClosureQueue m_currentIteration;
    Lock m_queueLock;
    ClosureQueue m_nextIteration;

    // The loop state.
    RunLoop* m_owner { this };
    Lock m_loopLock;
    Condition m_wakeCondition;
    Condition m_stopCondition;
    // Signalled when a timer's firing ends.
    Condition m_timerFiredCondition;
    TimerNode* m_timerRoot { nullptr };
    Vector<uint32_t*> m_runStates;
    bool m_isShuttingDown { false };
    bool m_hasPendingWake { false };
};

// Blocks the calling thread for the duration: an infinite one waits for ever
// (positive) or not at all (negative).
void sleep(Seconds);

} // namespace KTL

using KTL::DispatchFunction;
using KTL::RunLoop;
using KTL::SerialDispatcher;
