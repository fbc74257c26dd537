#include "ktl/threading/RunLoop.h"

#include "ktl/core/Assertions.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/RunLoopTimer.h"
#include "ktl/threading/Thread.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

namespace KTL {

SerialDispatcher::~SerialDispatcher() = default;

// ClosureQueue

DispatchClosure* ClosureQueue::takeFirst()
{
    if (isEmpty())
        crashWithInfo(__LINE__, __FILE__, "ClosureQueue::takeFirst");
    DispatchClosure* closure = m_buffer[m_start];
    m_start = (m_start + 1) & m_mask;
    return closure;
}

DispatchClosure* ClosureQueue::takeLast()
{
    if (isEmpty())
        crashWithInfo(__LINE__, __FILE__, "ClosureQueue::takeLast");
    m_end = (m_end - 1) & m_mask;
    return m_buffer[m_end];
}

void ClosureQueue::grow()
{
    if (m_capacity >= maximumCapacity)
        abort();
    uint32_t newCapacity = m_capacity ? m_capacity * 2 : minimumCapacity;
    auto** newBuffer = static_cast<DispatchClosure**>(mallocOrCrash(sizeof(DispatchClosure*) * newCapacity));
    size_t count = 0;
    for (size_t index = m_start; index != m_end; index = (index + 1) & m_mask)
        newBuffer[count++] = m_buffer[index];
    freeMemory(m_buffer);
    m_buffer = newBuffer;
    m_capacity = newCapacity;
    m_mask = newCapacity - 1;
    m_start = 0;
    m_end = count;
}

void ClosureQueue::swapWithEmpty(ClosureQueue& other)
{
    RELEASE_ASSERT(isEmpty());
    std::swap(m_start, other.m_start);
    std::swap(m_end, other.m_end);
    std::swap(m_mask, other.m_mask);
    std::swap(m_buffer, other.m_buffer);
    std::swap(m_capacity, other.m_capacity);
}

void ClosureQueue::clear()
{
    while (!isEmpty())
        delete takeFirst();
    freeMemory(m_buffer);
    m_buffer = nullptr;
    m_start = m_end = m_mask = 0;
    m_capacity = 0;
}

// The per-thread holder

struct RunLoopHolder {
    KTL_MAKE_FAST_ALLOCATED;

public:
    RunLoopHolder(Ref<RunLoop>&& runLoop, unsigned key)
        : runLoop(std::move(runLoop))
        , key(key)
    {
    }

    // At thread exit: the closures still queued are destroyed unrun; a loop
    // kept alive elsewhere goes on queueing what it is sent, never running it.
    static void destroy(void* pointer)
    {
        auto* holder = static_cast<RunLoopHolder*>(pointer);
        RunLoop& loop = holder->runLoop.get();
        loop.m_currentIteration.clear();
        ClosureQueue pending;
        // The closures are destroyed outside the queue lock: their destructors
        // may dispatch.
        {
            Locker locker { loop.m_queueLock };
            pending.swapWithEmpty(loop.m_nextIteration);
        }
        pending.clear();
        unsigned key = holder->key;
        delete holder;
        if (Thread* thread = Thread::currentMayBeNull())
            thread->setSpecific(key, nullptr);
    }

    Ref<RunLoop> runLoop;
    unsigned key;
};

static constexpr unsigned noKey = ~0u;
static std::atomic<unsigned> s_holderKey { noKey };

static unsigned holderKey()
{
    unsigned key = s_holderKey.load(std::memory_order_acquire);
    if (LIKELY(key != noKey))
        return key;
    static std::once_flag once;
    std::call_once(once, [] {
        s_holderKey.store(Thread::createSpecificKey(RunLoopHolder::destroy), std::memory_order_release);
    });
    return s_holderKey.load(std::memory_order_acquire);
}

RunLoop& RunLoop::current()
{
    unsigned key = holderKey();
    Thread& thread = Thread::current();
    if (auto* holder = static_cast<RunLoopHolder*>(thread.specific(key)); LIKELY(holder))
        return holder->runLoop.get();

    // Threads the engine marks as being of a helper kind (bit 3 of the flags,
    // or a non-zero two-bit kind field) must never own a run loop.
    if ((thread.clientFlags() & 2) || thread.clientTwoBitField())
        crashWithInfo(__LINE__, __FILE__, "RunLoop::current");
    auto* holder = new RunLoopHolder(adoptRef(*new RunLoop), key);
    thread.setSpecific(key, holder);
    return holder->runLoop.get();
}

bool RunLoop::isCurrent()
{
    unsigned key = s_holderKey.load(std::memory_order_acquire);
    if (key == noKey)
        return false;
    Thread* thread = Thread::currentMayBeNull();
    if (!thread)
        return false;
    auto* holder = static_cast<RunLoopHolder*>(thread->specific(key));
    return holder && holder->runLoop.ptr() == this;
}

Ref<RunLoop> RunLoop::create(ASCIILiteral name, uint8_t threadType, uint32_t qualityOfService)
{
    Lock lock;
    Condition condition;
    bool done = false;
    RefPtr<RunLoop> runLoop;
    Ref<Thread> thread = Thread::create(
        name, [&] {
            RunLoop& loop = RunLoop::current();
            {
                Locker locker { lock };
                runLoop = &loop;
                done = true;
                condition.notifyOne();
            }
            RunLoop::run();
        },
        threadType, qualityOfService, 0, ThreadStackSizeOption::defaultSize());
    thread->detach();

    Locker locker { lock };
    while (!done)
        condition.wait(lock);
    return runLoop.releaseNonNull();
}

RunLoop::~RunLoop()
{
    {
        Locker locker { m_loopLock };
        m_isShuttingDown = true;
        m_wakeCondition.notifyOne();
        if (!m_runStates.isEmpty())
            m_stopCondition.wait(m_loopLock);
    }
    m_runStates.clear();
    m_runStates.shrinkToFit();
    // The timers belong to their owners; only the root is let go here.
    m_timerRoot = nullptr;
    m_currentIteration.clear();
    m_nextIteration.clear();
}

void RunLoop::dispatch(DispatchFunction&& function)
{
    if (!function)
        crashWithInfo(__LINE__, __FILE__, "RunLoop::dispatch");
    DispatchClosure* closure = function.leakClosure();
    bool wasEmpty;
    {
        Locker locker { m_queueLock };
        wasEmpty = m_nextIteration.isEmpty();
        m_nextIteration.append(closure);
    }
    // Only the first closure of an iteration needs to wake the loop.
    if (wasEmpty)
        wakeUp();
}

void RunLoop::wakeUp()
{
    Locker locker { m_loopLock };
    m_hasPendingWake = true;
    m_wakeCondition.notifyOne();
}

void RunLoop::stop()
{
    Locker locker { m_loopLock };
    if (m_runStates.isEmpty() || *m_runStates.last() == 1)
        return;
    *m_runStates.last() = 1;
    m_wakeCondition.notifyOne();
}

void RunLoop::run()
{
    current().runInvocation(Mode::Waiting);
}

uint32_t RunLoop::runOnce()
{
    current().runInvocation(Mode::SinglePass);
    return 0;
}

void RunLoop::runInvocation(Mode mode)
{
    uint32_t state = 0;
    {
        Locker locker { m_loopLock };
        m_runStates.append(&state);
    }
    // The due timers of one pass, in collection order, each with a strong
    // reference taken by the loop.
    Vector<TimerNode*> due;
    for (;;) {
        {
            Locker locker { m_loopLock };
            if (mode == Mode::Waiting) {
                MonotonicTime deadline = MonotonicTime::infinity();
                if (TimerNode* earliest = TimerTree::leftmost(m_timerRoot)) {
                    deadline = earliest->m_fireTime;
                    // Such a timer is due at once.
                    if (deadline.isNaN())
                        deadline = MonotonicTime::fromRawSeconds(-std::numeric_limits<double>::infinity());
                }
                while (!m_isShuttingDown && !m_hasPendingWake && !state) {
                    if (!m_wakeCondition.waitUntil(m_loopLock, deadline))
                        break;
                }
            }
            if (state == 1 || m_isShuttingDown) {
                if (m_runStates.isEmpty())
                    crashWithInfo(__LINE__, __FILE__, "RunLoop::run");
                m_runStates.removeLast();
                if (m_runStates.isEmpty())
                    m_stopCondition.notifyOne();
                return;
            }
            m_hasPendingWake = false;
            if (mode == Mode::SinglePass)
                state = 1;
            MonotonicTime now = MonotonicTime::now();
            while (TimerNode* earliest = TimerTree::leftmost(m_timerRoot)) {
                if (earliest->m_fireTime > now)
                    break;
                TimerTree::remove(m_timerRoot, earliest);
                earliest->m_isInTree = false;
                earliest->ref();
                if (due.size() >= ClosureQueue::maximumCapacity)
                    abort();
                due.append(earliest);
            }
        }

        for (TimerNode* node : due) {
            RunLoopTimer* owner = nullptr;
            {
                Locker locker { m_loopLock };
                // A timer restarted since it was collected is back in the tree
                // with its new schedule, which replaces this firing; its fire
                // time is a tree key now and must not change.
                if (node->m_isActive.load(std::memory_order_acquire) && !node->m_isInTree) {
                    owner = node->m_owner;
                    // A destructor on another thread waits until the firing
                    // ends.
                    node->m_isFiring = true;
                    if (!node->m_isRepeating)
                        node->m_isActive.exchange(0, std::memory_order_acq_rel);
                    else
                        node->m_fireTime = MonotonicTime::now() + Seconds(node->m_repeatInterval);
                }
            }
            if (owner)
                owner->fired();
            {
                Locker locker { m_loopLock };
                if (owner) {
                    node->m_isFiring = false;
                    m_timerFiredCondition.notifyAll();
                }
                if (node->m_isActive.load(std::memory_order_acquire) && !node->m_isInTree) {
                    TimerTree::insert(m_timerRoot, node);
                    node->m_isInTree = true;
                }
            }
            node->deref();
        }
        due.shrink(0);

        performWork();
    }
}

void RunLoop::performWork()
{
    {
        Locker locker { m_queueLock };
        // Closures left over by a nested run of this loop keep their place
        // ahead of the ones dispatched since.
        while (!m_currentIteration.isEmpty())
            m_nextIteration.prepend(m_currentIteration.takeLast());
        m_currentIteration.swapWithEmpty(m_nextIteration);
    }
    while (!m_currentIteration.isEmpty()) {
        DispatchClosure* closure = m_currentIteration.takeFirst();
        closure->invoke();
        delete closure;
    }
}

void sleep(Seconds duration)
{
    static Lock lock;
    static Condition condition;
    MonotonicTime deadline = duration.isInfinity()
        ? MonotonicTime::fromRawSeconds(duration.value())
        : MonotonicTime::now() + duration;
    Locker locker { lock };
    condition.waitUntil(lock, deadline);
}

} // namespace KTL
