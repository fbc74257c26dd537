#include "ktl/threading/WordLock.h"

#include "ktl/core/Assertions.h"
#include "ktl/os/ThreadOS.h"

namespace KTL {

namespace {

// Lives on the waiting thread's stack for the length of one wait.
struct alignas(8) WaiterRecord {
    bool shouldPark { false };
    OS::PlatformMutex mutex;
    OS::PlatformCondition condition;
    WaiterRecord* next { nullptr };
    // Kept in the first record only.
    WaiterRecord* tail { nullptr };
};

} // namespace

static constexpr unsigned spinLimit = 40;

static ALWAYS_INLINE uintptr_t loadWord(uintptr_t* word)
{
    return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}

static ALWAYS_INLINE bool compareAndSwap(uintptr_t* word, uintptr_t expected, uintptr_t desired)
{
    return __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

static ALWAYS_INLINE void yieldProcessor()
{
    OS::yieldThread();
}

void WordLock::lockSlow()
{
    unsigned spinCount = 0;
    for (;;) {
        uintptr_t word = loadWord(&m_word);
        if (!(word & isLockedBit)) {
            if (compareAndSwap(&m_word, word, word | isLockedBit))
                return;
        }

        // Spinning pays off only while nobody is queued.
        if (!(word & queueHeadMask) && spinCount < spinLimit) {
            ++spinCount;
            yieldProcessor();
            continue;
        }

        WaiterRecord me;
        // Queue only behind a held lock, and only with the queue lock taken.
        word = loadWord(&m_word);
        if ((word & isQueueLockedBit) || !(word & isLockedBit)
            || !compareAndSwap(&m_word, word, word | isQueueLockedBit)) {
            if (spinCount < spinLimit)
                ++spinCount;
            yieldProcessor();
            continue;
        }

        me.shouldPark = true;
        WaiterRecord* queueHead = reinterpret_cast<WaiterRecord*>(word & queueHeadMask);
        if (queueHead) {
            queueHead->tail->next = &me;
            queueHead->tail = &me;
            // Releases the queue lock; the lock bit and the head stay.
            ASSERT(loadWord(&m_word) == (word | isQueueLockedBit));
            __atomic_exchange_n(&m_word, word & ~isQueueLockedBit, __ATOMIC_RELEASE);
        } else {
            me.tail = &me;
            ASSERT(loadWord(&m_word) == (word | isQueueLockedBit));
            __atomic_exchange_n(&m_word, reinterpret_cast<uintptr_t>(&me) | isLockedBit, __ATOMIC_RELEASE);
        }

        me.mutex.lock();
        while (me.shouldPark)
            me.condition.wait(me.mutex);
        me.mutex.unlock();
        // Woken with the lock released to everyone: compete again.
    }
}

void WordLock::unlockSlow()
{
    for (;;) {
        uintptr_t word = loadWord(&m_word);
        if (word == isLockedBit) {
            if (compareAndSwap(&m_word, isLockedBit, 0))
                return;
            yieldProcessor();
            continue;
        }

        if (word & isQueueLockedBit) {
            yieldProcessor();
            continue;
        }

        // A holder with nobody queued takes the fast path; here the queue is
        // not empty.
        RELEASE_ASSERT(word & isLockedBit);
        RELEASE_ASSERT(word & queueHeadMask);
        if (!compareAndSwap(&m_word, word, word | isQueueLockedBit))
            continue;

        WaiterRecord* queueHead = reinterpret_cast<WaiterRecord*>(word & queueHeadMask);
        WaiterRecord* newQueueHead = queueHead->next;
        if (newQueueHead)
            newQueueHead->tail = queueHead->tail;

        // Releases the lock and the queue lock together.
        ASSERT(loadWord(&m_word) == (word | isQueueLockedBit));
        __atomic_exchange_n(&m_word, reinterpret_cast<uintptr_t>(newQueueHead), __ATOMIC_RELEASE);

        queueHead->next = nullptr;
        queueHead->tail = nullptr;

        // The waiter may leave and destroy its record as soon as it sees the
        // flag clear, so the signal is sent while its mutex is held.
        queueHead->mutex.lock();
        queueHead->shouldPark = false;
        queueHead->condition.notifyOne();
        queueHead->mutex.unlock();
        return;
    }
}

} // namespace KTL
