#pragma once

// A pool of helper threads shared by several clients that run parallel tasks.
// A client posts one task at a time; any idle helper picks a client with a
// task, starting at a random one, and runs the task; the client can then wait
// until every helper that took its task has finished. Helper threads are
// automatic threads: made on demand up to the count the owner sets, and
// exiting after 10 seconds without work.

#include "ktl/containers/Vector.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Ref.h"
#include "ktl/core/RefPtr.h"
#include "ktl/random/WeakRandom.h"
#include "ktl/text/ASCIILiteral.h"
#include "ktl/threading/AutomaticThread.h"
#include "ktl/threading/Condition.h"
#include "ktl/threading/SharedTask.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace KTL {

class ParallelHelperClient;

// The work a client hands to helpers; run possibly on several threads at once.
using ParallelHelperTask = SharedTask;

template<typename Function>
Ref<ParallelHelperTask> createParallelHelperTask(Function&& function)
{
    return createSharedTask(std::forward<Function>(function));
}

class ParallelHelperPool {
public:
    static constexpr double helperIdleTimeout = 10.0;

    // The random generator is seeded from the cryptographic source, or with
    // the given seed.
    static Ref<ParallelHelperPool> create(ASCIILiteral name);
    static Ref<ParallelHelperPool> create(ASCIILiteral name, uint32_t seed);

    void ref() const { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void deref() const;

    // Raises the number of helper threads wanted; a smaller count changes
    // nothing (threads are never removed, only left to exit idle).
    void ensureThreads(unsigned count);

    ASCIILiteral name() const { return m_name; }
    unsigned wantedThreadCount();
    // Helper thread objects made so far.
    unsigned numberOfThreads();
    // How many helpers currently have a system thread.
    unsigned numberOfLiveThreads();

    // The client a helper would pick now (lock taken here), and the generator
    // behind the pick.
    ParallelHelperClient* clientWithTaskForTesting();
    const WeakRandom& randomForTesting() const { return m_random; }

    uint32_t checkedReferenceCount() const { return m_checkedReferenceCount.load(std::memory_order_relaxed); }
    void incrementCheckedReferenceCount() { m_checkedReferenceCount.fetch_add(1, std::memory_order_relaxed); }
    void decrementCheckedReferenceCount();

private:
    friend class ParallelHelperClient;
    class HelperThread;

    ParallelHelperPool(ASCIILiteral name, uint32_t seed);
    // Joins every helper; the pool must have no clients left.
    ~ParallelHelperPool();

    // Both with the pool lock held.
    void makeWorkAvailable(const AbstractLocker&);
    ParallelHelperClient* clientWithTask(const AbstractLocker&);

    mutable std::atomic<uint32_t> m_refCount { 1 };
    std::atomic<uint32_t> m_checkedReferenceCount { 0 };
    Ref<AutomaticThreadLock> m_lock;
    Ref<AutomaticThreadCondition> m_workAvailableCondition;
    Condition m_workCompleteCondition;
    WeakRandom m_random;
    Vector<ParallelHelperClient*> m_clients;
    Vector<RefPtr<AutomaticThread>> m_threads;
    ASCIILiteral m_name;
    unsigned m_numThreads { 0 };
    bool m_isDying { false };
};

// One user of a pool. Not shared between threads: its owner calls setTask and
// finish from one thread at a time. The pool must outlive no client.
class ParallelHelperClient {
    KTL_MAKE_FAST_ALLOCATED;

public:
    explicit ParallelHelperClient(Ref<ParallelHelperPool>&&);
    // Waits for the helpers running this client's task, then unregisters.
    ~ParallelHelperClient();
    ParallelHelperClient(const ParallelHelperClient&) = delete;
    ParallelHelperClient& operator=(const ParallelHelperClient&) = delete;

    // Hands the task to idle helpers. Crashes while a task is already set.
    void setTask(Ref<ParallelHelperTask>&&);
    template<typename Function>
    void setFunction(Function&& function) { setTask(createParallelHelperTask(std::forward<Function>(function))); }

    // Takes the task back from the helpers and returns once no helper runs it.
    void finish();

    // Posts the task, runs it on the calling thread too, then finishes.
    void runTaskInParallel(Ref<ParallelHelperTask>&&);
    template<typename Function>
    void runFunctionInParallel(Function&& function) { runTaskInParallel(createParallelHelperTask(std::forward<Function>(function))); }

    ParallelHelperPool& pool() const { return m_pool.get(); }
    // With the pool lock not held: the helpers now running the task.
    unsigned activeCount();

private:
    friend class ParallelHelperPool;

    // Pool lock held: drops the task and waits for the active helpers; the
    // task is handed back so it can be dropped without the lock.
    RefPtr<ParallelHelperTask> finishWithLock(const AbstractLocker&);

    Ref<ParallelHelperPool> m_pool;
    RefPtr<ParallelHelperTask> m_task;
    unsigned m_activeCount { 0 };
};

} // namespace KTL

using KTL::createParallelHelperTask;
using KTL::ParallelHelperClient;
using KTL::ParallelHelperPool;
using KTL::ParallelHelperTask;
