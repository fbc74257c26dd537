#pragma once

// Run-loop timers: `fired` runs on the run loop's thread, once after a delay or
// repeatedly at an interval measured from each firing (late firings move the
// later ones; missed periods are not made up).
//
// Each run loop keeps its armed timers in one red-black tree ordered by fire
// time (equal times in insertion order), guarded by the loop lock. A timer owns
// exactly one tree node for its whole life, so arming and disarming never
// allocate. A node counts the tree links that point at it; a node whose last
// strong reference goes while links still point at it is zeroed and kept, so a
// stale link never reaches freed memory.

#include "ktl/core/Compiler.h"
#include "ktl/core/Ref.h"
#include "ktl/text/ASCIILiteral.h"
#include "ktl/threading/RunLoop.h"
#include "ktl/threading/ThreadSafeRefCounted.h"
#include "ktl/time/MonotonicTime.h"
#include "ktl/time/Seconds.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace KTL {

class RunLoopTimer;

class TimerNode {
    KTL_MAKE_FAST_ALLOCATED;

public:
    // Deeper descents or longer fix-ups than this mean a broken tree.
    static constexpr unsigned maxTreeSteps = 128;

    explicit TimerNode(RunLoopTimer* owner)
        : m_owner(owner)
    {
    }

    void ref() { m_strongCount.fetch_add(1, std::memory_order_relaxed); }
    void deref();

    bool isActive() const { return m_isActive.load(std::memory_order_acquire); }
    MonotonicTime fireTime() const { return m_fireTime; }
    uint32_t linkCount() const { return m_linkCount.load(std::memory_order_relaxed); }

private:
    friend class RunLoop;
    friend class RunLoopTimer;
    friend struct TimerTree;
    friend struct TimerTreeAccess;

    std::atomic<uint32_t> m_strongCount { 1 };
    TimerNode* m_left { nullptr };
    TimerNode* m_right { nullptr };
    // The parent pointer with the colour in bit 0 (1 red, 0 black).
    uintptr_t m_parentAndColor { 0 };
    std::atomic<uint32_t> m_linkCount { 0 };
    RunLoopTimer* m_owner;
    MonotonicTime m_fireTime;
    double m_repeatInterval { 0 };
    std::atomic<uint8_t> m_isActive { 0 };
    bool m_isRepeating { false };
    bool m_isInTree { false };
    // The loop is calling the owner's fired (under the loop lock).
    bool m_isFiring { false };
};

// The tree operations; the caller holds the run loop's loop lock.
struct TimerTree {
    static void insert(TimerNode*& root, TimerNode*);
    static void remove(TimerNode*& root, TimerNode*);
    static TimerNode* leftmost(TimerNode* root);
    // Crashes when the node's link count is already 0.
    static void releaseLink(TimerNode*);
    // Checks the red-black invariants, parent links and link counts; answers
    // the number of nodes (for tests).
    static unsigned validate(TimerNode* root);
};

class RunLoopTimer {
    KTL_MAKE_FAST_ALLOCATED;

public:
    RunLoopTimer(Ref<RunLoop>&&, ASCIILiteral description);
    // Stops the timer: an active timer may only be destroyed on its run loop's
    // thread. A one-shot timer reads inactive as soon as its firing begins, and
    // another thread may destroy it then: the destruction waits until fired()
    // has returned. Deleting waits before any destructor runs (a subclass must
    // not declare its own operator delete); a timer that is not deleted waits
    // in this destructor, after its subclasses' destructors have run.
    virtual ~RunLoopTimer();
    void operator delete(RunLoopTimer*, std::destroying_delete_t);
    virtual void fired() = 0;

    // Any thread. Restarting an armed timer replaces its schedule.
    void start(Seconds interval, bool repeating);
    void startOneShot(Seconds delay) { start(delay, false); }
    void startRepeating(Seconds interval) { start(interval, true); }
    // An active timer may only be stopped on its run loop's thread; stopping
    // an inactive one is allowed anywhere.
    void stop();

    bool isActive() const { return m_node->isActive(); }
    ASCIILiteral description() const { return m_description; }
    RunLoop& runLoop() const { return m_runLoop.get(); }

private:
    // Off the loop's thread, waits until the loop is no longer firing this
    // timer (loop lock held).
    void waitForFiringToEnd(const AbstractLocker&);
    void stopWithLoopLockHeld();

    Ref<RunLoop> m_runLoop;
    ASCIILiteral m_description;
    Ref<TimerNode> m_node;
};

// The timer behind RunLoop::dispatchAfter: counted, and firing its closure.
class DispatchTimer final : public RunLoopTimer, public ThreadSafeRefCounted<DispatchTimer> {
public:
    static Ref<DispatchTimer> create(RunLoop&);
    void fired() final;
    void setFunction(DispatchFunction&& function) { m_function = std::move(function); }

private:
    explicit DispatchTimer(RunLoop&);

    DispatchFunction m_function;
};

} // namespace KTL

using KTL::DispatchTimer;
using KTL::RunLoopTimer;
