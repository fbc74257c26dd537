#include "ktl/threading/ParallelHelperPool.h"

#include "ktl/core/Assertions.h"
#include "ktl/random/CryptographicallyRandomNumber.h"

#include <cstring>
#include <new>

namespace KTL {

#define HELPER_POOL_CHECK(condition)                     \
    do {                                                 \
        if (UNLIKELY(!(condition)))                      \
            crashWithInfo(__LINE__, __FILE__, __func__); \
    } while (0)

class ParallelHelperPool::HelperThread final : public AutomaticThread {
public:
    HelperThread(const AbstractLocker& locker, ParallelHelperPool& pool)
        : AutomaticThread(locker, pool.m_lock, Ref<AutomaticThreadCondition>(pool.m_workAvailableCondition), 0, helperIdleTimeout)
        , m_pool(&pool)
        , m_name(pool.m_name)
    {
        pool.incrementCheckedReferenceCount();
    }

    ~HelperThread() final
    {
        if (m_pool)
            m_pool->decrementCheckedReferenceCount();
    }

    ASCIILiteral name() const final { return m_name; }

private:
    PollResult poll(const AbstractLocker& locker) final
    {
        if (m_pool->m_isDying) {
            // The pool waits for this thread to stop and then goes away; drop
            // the pointer back to it now, while it still lives.
            std::exchange(m_pool, nullptr)->decrementCheckedReferenceCount();
            return PollResult::Stop;
        }
        m_client = m_pool->clientWithTask(locker);
        if (!m_client)
            return PollResult::Wait;
        m_client->m_activeCount++;
        m_task = m_client->m_task;
        return PollResult::Work;
    }

    WorkResult work() final
    {
        // The client's active count is pool state, checked under the lock
        // below; the task is this helper's own.
        HELPER_POOL_CHECK(m_task);
        m_task->run();
        Locker locker(m_pool->m_lock->lock);
        HELPER_POOL_CHECK(m_client->m_activeCount);
        // The first helper to finish takes the task back, so that no other
        // helper starts it again.
        if (m_client->m_task) {
            HELPER_POOL_CHECK(m_client->m_task == m_task);
            m_client->m_task = nullptr;
        }
        if (!--m_client->m_activeCount)
            m_pool->m_workCompleteCondition.notifyAll();
        m_client = nullptr;
        // Dropped under the lock: a client that returns from finish() once
        // the count reached zero must find the task destroyed if this was
        // its last reference.
        m_task = nullptr;
        return WorkResult::Continue;
    }

    ParallelHelperPool* m_pool;
    ParallelHelperClient* m_client { nullptr };
    RefPtr<ParallelHelperTask> m_task;
    ASCIILiteral m_name;
};

Ref<ParallelHelperPool> ParallelHelperPool::create(ASCIILiteral name)
{
    return create(name, cryptographicallyRandomNumber());
}

Ref<ParallelHelperPool> ParallelHelperPool::create(ASCIILiteral name, uint32_t seed)
{
    void* memory = mallocOrCrash(sizeof(ParallelHelperPool));
    return adoptRef(*new (memory) ParallelHelperPool(name, seed));
}

ParallelHelperPool::ParallelHelperPool(ASCIILiteral name, uint32_t seed)
    : m_lock(AutomaticThreadLock::create())
    , m_workAvailableCondition(AutomaticThreadCondition::create())
    , m_random(seed)
    , m_name(name)
{
}

ParallelHelperPool::~ParallelHelperPool()
{
    HELPER_POOL_CHECK(m_clients.isEmpty());
    {
        Locker locker(m_lock->lock);
        m_isDying = true;
        m_workAvailableCondition->notifyAll(locker);
    }
    for (RefPtr<AutomaticThread>& thread : m_threads)
        thread->join();
}

void ParallelHelperPool::deref() const
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    ParallelHelperPool* pool = const_cast<ParallelHelperPool*>(this);
    pool->~ParallelHelperPool();
    // A helper still pointing here would read zeroes rather than freed memory.
    if (!pool->m_checkedReferenceCount.load(std::memory_order_acquire))
        freeMemory(pool);
    else
        memset(static_cast<void*>(pool), 0, sizeof(ParallelHelperPool));
}

void ParallelHelperPool::decrementCheckedReferenceCount()
{
    uint32_t old = m_checkedReferenceCount.fetch_sub(1, std::memory_order_acq_rel);
    if (UNLIKELY(!old))
        crash();
}

void ParallelHelperPool::ensureThreads(unsigned count)
{
    Locker locker(m_lock->lock);
    if (count < m_numThreads)
        return;
    m_numThreads = count;
    if (clientWithTask(locker))
        makeWorkAvailable(locker);
}

unsigned ParallelHelperPool::wantedThreadCount()
{
    Locker locker(m_lock->lock);
    return m_numThreads;
}

unsigned ParallelHelperPool::numberOfThreads()
{
    Locker locker(m_lock->lock);
    return m_threads.size();
}

unsigned ParallelHelperPool::numberOfLiveThreads()
{
    Locker locker(m_lock->lock);
    unsigned result = 0;
    for (RefPtr<AutomaticThread>& thread : m_threads)
        result += thread->hasUnderlyingThread(locker);
    return result;
}

void ParallelHelperPool::makeWorkAvailable(const AbstractLocker& locker)
{
    while (m_threads.size() < m_numThreads)
        m_threads.append(adoptRef(static_cast<AutomaticThread*>(new HelperThread(locker, *this))));
    m_workAvailableCondition->notifyAll(locker);
}

ParallelHelperClient* ParallelHelperPool::clientWithTask(const AbstractLocker&)
{
    size_t count = m_clients.size();
    if (!count)
        return nullptr;
    // Starting at a random client spreads the helpers over the clients.
    size_t start = count == 1 ? 0 : m_random.getUint32(static_cast<uint32_t>(count));
    for (size_t index = start; index < count; ++index) {
        if (m_clients[index]->m_task)
            return m_clients[index];
    }
    for (size_t index = 0; index < start; ++index) {
        if (m_clients[index]->m_task)
            return m_clients[index];
    }
    return nullptr;
}

ParallelHelperClient* ParallelHelperPool::clientWithTaskForTesting()
{
    Locker locker(m_lock->lock);
    return clientWithTask(locker);
}

ParallelHelperClient::ParallelHelperClient(Ref<ParallelHelperPool>&& pool)
    : m_pool(std::move(pool))
{
    Locker locker(m_pool->m_lock->lock);
    HELPER_POOL_CHECK(!m_pool->m_isDying);
    m_pool->m_clients.append(this);
}

ParallelHelperClient::~ParallelHelperClient()
{
    RefPtr<ParallelHelperTask> task;
    {
        Locker locker(m_pool->m_lock->lock);
        task = finishWithLock(locker);
        Vector<ParallelHelperClient*>& clients = m_pool->m_clients;
        for (size_t index = 0; index < clients.size(); ++index) {
            if (clients[index] == this) {
                clients[index] = clients.last();
                clients.removeLast();
                break;
            }
        }
    }
}

void ParallelHelperClient::setTask(Ref<ParallelHelperTask>&& task)
{
    Locker locker(m_pool->m_lock->lock);
    HELPER_POOL_CHECK(!m_task);
    m_task = std::move(task);
    m_pool->makeWorkAvailable(locker);
}

void ParallelHelperClient::finish()
{
    RefPtr<ParallelHelperTask> task;
    Locker locker(m_pool->m_lock->lock);
    task = finishWithLock(locker);
    locker.unlockEarly();
}

RefPtr<ParallelHelperTask> ParallelHelperClient::finishWithLock(const AbstractLocker&)
{
    RefPtr<ParallelHelperTask> task = std::move(m_task);
    while (m_activeCount)
        m_pool->m_workCompleteCondition.wait(m_pool->m_lock->lock);
    return task;
}

void ParallelHelperClient::runTaskInParallel(Ref<ParallelHelperTask>&& task)
{
    Ref<ParallelHelperTask> ownTask = task;
    setTask(std::move(task));
    ownTask->run();
    finish();
}

unsigned ParallelHelperClient::activeCount()
{
    Locker locker(m_pool->m_lock->lock);
    return m_activeCount;
}

} // namespace KTL
