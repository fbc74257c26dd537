#include "ktl/threading/AutomaticThread.h"

#include "ktl/core/Assertions.h"
#include "ktl/core/ProcessConfig.h"
#include "ktl/time/MonotonicTime.h"
#include "ktl/time/TimeWithClockKind.h"

#include <limits>
#include <mimalloc.h>

namespace KTL {

#define AUTOMATIC_THREAD_CHECK(condition)                \
    do {                                                 \
        if (UNLIKELY(!(condition)))                      \
            crashWithInfo(__LINE__, __FILE__, __func__); \
    } while (0)

Ref<AutomaticThreadCondition> AutomaticThreadCondition::create()
{
    return adoptRef(*new AutomaticThreadCondition);
}

AutomaticThreadCondition::~AutomaticThreadCondition()
{
    // A thread still listed here is losing the condition's entry for it.
    for (AutomaticThread* thread : m_threads)
        thread->decrementCheckedReferenceCount();
}

void AutomaticThreadCondition::notifyOne(const AbstractLocker& locker)
{
    // An idle thread that is not busy releasing memory wakes soonest.
    for (AutomaticThread* thread : m_threads) {
        AUTOMATIC_THREAD_CHECK(thread);
        if (thread->m_hasUnderlyingThread && thread->m_isWaiting && !thread->m_isReleasingMemory) {
            thread->wakeFromIdle(locker);
            return;
        }
    }
    for (AutomaticThread* thread : m_threads) {
        AUTOMATIC_THREAD_CHECK(thread);
        if (thread->m_hasUnderlyingThread && thread->m_isWaiting) {
            thread->wakeFromIdle(locker);
            return;
        }
    }
    for (AutomaticThread* thread : m_threads) {
        AUTOMATIC_THREAD_CHECK(thread);
        if (!thread->m_hasUnderlyingThread) {
            thread->start(locker);
            return;
        }
    }
    // Every thread is busy and will poll again when it is done.
    m_condition.notifyOne();
}

void AutomaticThreadCondition::notifyAll(const AbstractLocker& locker)
{
    m_condition.notifyAll();
    for (AutomaticThread* thread : m_threads) {
        AUTOMATIC_THREAD_CHECK(thread);
        if (!thread->m_hasUnderlyingThread)
            thread->start(locker);
        else if (thread->m_isWaiting)
            thread->wakeFromIdle(locker);
    }
}

void AutomaticThreadCondition::add(const AbstractLocker&, AutomaticThread& thread)
{
    thread.incrementCheckedReferenceCount();
    m_threads.append(&thread);
}

void AutomaticThreadCondition::remove(const AbstractLocker&, AutomaticThread& thread)
{
    if (m_threads.removeFirst(&thread))
        thread.decrementCheckedReferenceCount();
}

AutomaticThread::AutomaticThread(const AbstractLocker& locker, Ref<AutomaticThreadLock> lock,
    Ref<AutomaticThreadCondition>&& condition, uint8_t threadType, double idleTimeout)
    : m_lock(std::move(lock))
    , m_condition(std::move(condition))
    , m_timeout(idleTimeout)
    , m_threadType(threadType)
{
    m_condition->add(locker, *this);
}

AutomaticThread::~AutomaticThread()
{
    Locker locker(m_lock->lock);
    m_condition->remove(locker, *this);
}

void AutomaticThread::decrementCheckedReferenceCount()
{
    uint32_t old = m_checkedReferenceCount.fetch_sub(1, std::memory_order_relaxed);
    if (UNLIKELY(!old))
        crash();
}

ASCIILiteral AutomaticThread::name() const
{
    return "KTL::AutomaticThread";
}

void AutomaticThread::onThreadStart()
{
}

void AutomaticThread::onThreadStop(const AbstractLocker&)
{
}

bool AutomaticThread::maySleep(const AbstractLocker&)
{
    return true;
}

ThreadStackSizeOption AutomaticThread::stackOption()
{
    return ThreadStackSizeOption::defaultSize();
}

void AutomaticThread::wakeFromIdle(const AbstractLocker&)
{
    m_isWaiting = false;
    m_waitCondition.notifyOne();
}

void AutomaticThread::start(const AbstractLocker&)
{
    AUTOMATIC_THREAD_CHECK(m_isRunning);

    Ref<AutomaticThread> preserveThisForThread = *this;
    m_hasUnderlyingThread = true;

    ThreadStackSizeOption option = stackOption();
    switch (option.kind) {
    case ThreadStackSizeOption::Kind::Default:
        break;
    case ThreadStackSizeOption::Kind::Size:
        AUTOMATIC_THREAD_CHECK(!(option.bytes % pageSize()));
        break;
    case ThreadStackSizeOption::Kind::TwoSizes:
        AUTOMATIC_THREAD_CHECK(!(option.bytes % pageSize()) && !(option.secondBytes % pageSize()));
        break;
    default:
        AUTOMATIC_THREAD_CHECK(false);
    }

    // The entry holds a reference for the system thread's whole run.
    AutomaticThread* self = this;
    ThreadEntryFunction entry = [self, preserve = std::move(preserveThisForThread)]() {
        self->threadMain();
    };
    Ref<Thread> thread = Thread::create(name(), std::move(entry), m_threadType, m_qualityOfService, 0, option);
    thread->detach();
}

void AutomaticThread::stop(const AbstractLocker& locker)
{
    m_isRunning = false;
    m_isRunningCondition.notifyAll();
    onThreadStop(locker);
    m_hasUnderlyingThread = false;
}

void AutomaticThread::threadMain()
{
    Ref<AutomaticThread> preserveThisForRun = *this;
    onThreadStart();

    for (;;) {
        AUTOMATIC_THREAD_CHECK(m_lock);
        Lock& lock = m_lock->lock;
        Locker locker(lock);
        // Set once the allocator caches were released since the last work.
        bool releasedMemory = false;

        for (;;) {
            PollResult pollResult = poll(locker);
            if (pollResult == PollResult::Work)
                break;
            if (pollResult == PollResult::Stop) {
                stop(locker);
                return;
            }
            AUTOMATIC_THREAD_CHECK(pollResult == PollResult::Wait);

            m_isWaiting = true;
            double timeout = m_timeout;
            if (!releasedMemory && timeout > memoryReleaseDelay) {
                m_waitCondition.waitUntil(lock, MonotonicTime::now() + Seconds(memoryReleaseDelay));
                if (!m_isWaiting)
                    continue;
                m_isReleasingMemory = true;
                lock.unlock();
                mi_collect(false);
                lock.lock();
                m_isReleasingMemory = false;
                releasedMemory = true;
                if (!m_isWaiting)
                    continue;
                timeout -= memoryReleaseDelay;
            }

            TimeWithClockKind deadline { timeout, monotonicClockKind };
            if (timeout != std::numeric_limits<double>::infinity())
                deadline.value += MonotonicTime::now().rawSeconds();
            m_waitCondition.waitUntil(lock, deadline);
            if (!m_isWaiting)
                continue;

            if (!maySleep(locker)) {
                // Not idle while polling again: a notify meanwhile must go to
                // a thread that will see it.
                m_isWaiting = false;
                continue;
            }
            m_isWaiting = false;
            onThreadStop(locker);
            m_hasUnderlyingThread = false;
            return;
        }

        locker.unlockEarly();
        WorkResult workResult = work();
        if (workResult == WorkResult::Continue)
            continue;
        AUTOMATIC_THREAD_CHECK(workResult == WorkResult::Stop);
        Locker stopLocker(lock);
        stop(stopLocker);
        return;
    }
}

void AutomaticThread::join()
{
    Locker locker(m_lock->lock);
    while (m_isRunning)
        m_isRunningCondition.wait(m_lock->lock);
}

} // namespace KTL
