#include "ktl/threading/ParallelHelperPool.h"

#include "ktl/random/WeakRandom.h"
#include "ktl/tests/TestWaiting.h"
#include "ktl/time/MonotonicTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace {

using namespace KTL;

using TestWaiting::eventually;

Ref<ParallelHelperPool> share(const Ref<ParallelHelperPool>& pool)
{
    return pool;
}

TEST(ParallelHelperPool, CreationState)
{
    Ref<ParallelHelperPool> pool = ParallelHelperPool::create("Test Helper");
    EXPECT_STREQ(pool->name().characters(), "Test Helper");
    EXPECT_EQ(pool->wantedThreadCount(), 0u);
    EXPECT_EQ(pool->numberOfThreads(), 0u);
    EXPECT_EQ(pool->checkedReferenceCount(), 0u);
}

// Without wanted threads the task is only ever run by its client.
TEST(ParallelHelperPool, NoWantedThreadsMakesNoThreads)
{
    Ref<ParallelHelperPool> pool = ParallelHelperPool::create("Test Helper");
    ParallelHelperClient client(share(pool));
    std::atomic<unsigned> runs { 0 };
    client.runFunctionInParallel([&] { runs++; });
    EXPECT_EQ(runs, 1u);
    EXPECT_EQ(pool->numberOfThreads(), 0u);

    // After finish a new task may be set, and finish takes it back unrun.
    client.setFunction([&] { runs++; });
    client.finish();
    client.setFunction([&] { runs++; });
    client.finish();
    EXPECT_EQ(runs, 1u);
}

TEST(ParallelHelperPool, HelpersRunTheClientsTask)
{
    Ref<ParallelHelperPool> pool = ParallelHelperPool::create("Test Helper");
    pool->ensureThreads(3);
    // No task yet: threads are made only when work is available.
    EXPECT_EQ(pool->numberOfThreads(), 0u);
    ParallelHelperClient client(share(pool));

    for (int round = 0; round < 20; ++round) {
        std::atomic<unsigned> runs { 0 };
        std::atomic<bool> helped { false };
        Thread* clientThread = &Thread::current();
        // Every run waits until a helper has taken part, so the client's own
        // run cannot finish the round alone.
        client.runFunctionInParallel([&] {
            runs++;
            if (&Thread::current() != clientThread)
                helped = true;
            eventually([&] { return helped.load(); });
        });
        ASSERT_TRUE(helped) << round;
        EXPECT_GE(runs, 2u);
        EXPECT_LE(runs, 4u);
        EXPECT_EQ(client.activeCount(), 0u);
    }
    EXPECT_EQ(pool->numberOfThreads(), 3u);
    EXPECT_EQ(pool->checkedReferenceCount(), 3u);
}

TEST(ParallelHelperPool, FinishWaitsForHelpersStillRunningTheTask)
{
    Ref<ParallelHelperPool> pool = ParallelHelperPool::create("Test Helper");
    pool->ensureThreads(1);
    ParallelHelperClient client(share(pool));
    std::atomic<bool> release { false };
    std::atomic<bool> released { false };
    client.setFunction([&] {
        eventually([&] { return release.load(); });
        released = true;
    });
    ASSERT_TRUE(eventually([&] { return client.activeCount() == 1; }));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release = true;
    });
    client.finish();
    EXPECT_TRUE(released);
    EXPECT_EQ(client.activeCount(), 0u);
    releaser.join();
}

// The helper that ran a task may hold its last reference: the task must be
// destroyed before finish() lets the client go on, however slow its
// destructor.
TEST(ParallelHelperPool, TaskIsDestroyedBeforeFinishReturns)
{
    class SlowlyDestroyedTask final : public ParallelHelperTask {
    public:
        SlowlyDestroyedTask(std::atomic<bool>& ran, std::atomic<bool>& destroyed)
            : m_ran(ran)
            , m_destroyed(destroyed)
        {
        }
        ~SlowlyDestroyedTask() final
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            m_destroyed = true;
        }
        void run() final { m_ran = true; }

    private:
        std::atomic<bool>& m_ran;
        std::atomic<bool>& m_destroyed;
    };

    Ref<ParallelHelperPool> pool = ParallelHelperPool::create("Test Helper");
    pool->ensureThreads(1);
    ParallelHelperClient client(share(pool));
    for (int round = 0; round < 10; ++round) {
        std::atomic<bool> ran { false };
        std::atomic<bool> destroyed { false };
        client.setTask(adoptRef(*new SlowlyDestroyedTask(ran, destroyed)));
        // Half the rounds finish while the helper may still be running the
        // task, half once it has run it.
        if (round & 1) {
            ASSERT_TRUE(eventually([&] { return ran.load(); }));
        }
        client.finish();
        EXPECT_TRUE(destroyed) << round;
    }
}

TEST(ParallelHelperPool, SmallerWantedCountChangesNothing)
{
    Ref<ParallelHelperPool> pool = ParallelHelperPool::create("Test Helper");
    pool->ensureThreads(2);
    pool->ensureThreads(1);
    EXPECT_EQ(pool->wantedThreadCount(), 2u);

    ParallelHelperClient client(share(pool));
    std::atomic<bool> release { false };
    client.setFunction([&] { eventually([&] { return release.load(); }); });
    EXPECT_EQ(pool->numberOfThreads(), 2u);
    // Raising the count with a task posted makes the new threads at once.
    pool->ensureThreads(4);
    EXPECT_EQ(pool->numberOfThreads(), 4u);
    pool->ensureThreads(1);
    EXPECT_EQ(pool->numberOfThreads(), 4u);
    release = true;
    client.finish();
}

// The helper's pick starts at a random client (drawn from the pool's own
// generator, whose sequence the seed fixes) and takes the first with a task
// in circular order.
TEST(ParallelHelperPool, ClientChoiceStartsAtRandomAndWrapsAround)
{
    constexpr uint32_t seed = 0x5eed1234;
    Ref<ParallelHelperPool> pool = ParallelHelperPool::create("Test Helper", seed);
    ParallelHelperClient c0(share(pool)), c1(share(pool)), c2(share(pool)), c3(share(pool)), c4(share(pool));
    ParallelHelperClient* clients[] = { &c0, &c1, &c2, &c3, &c4 };
    // No wanted threads: nothing else draws from the generator.
    c1.setFunction([] {});
    c3.setFunction([] {});

    WeakRandom expected(seed);
    bool sawEach[5] = {};
    for (int draw = 0; draw < 64; ++draw) {
        uint32_t start = expected.getUint32(5);
        ParallelHelperClient* want = (start >= 2 && start <= 3) ? &c3 : &c1;
        ParallelHelperClient* got = pool->clientWithTaskForTesting();
        ASSERT_EQ(got, want) << "start " << start;
        for (int i = 0; i < 5; ++i)
            sawEach[i] |= clients[i] == got;
    }
    EXPECT_TRUE(sawEach[1] && sawEach[3]);

    c1.finish();
    c3.finish();
    EXPECT_EQ(pool->clientWithTaskForTesting(), nullptr);
}

TEST(ParallelHelperPool, SingleClientIsChosenWithoutADraw)
{
    constexpr uint32_t seed = 77;
    Ref<ParallelHelperPool> pool = ParallelHelperPool::create("Test Helper", seed);
    ParallelHelperClient client(share(pool));
    client.setFunction([] {});
    EXPECT_EQ(pool->clientWithTaskForTesting(), &client);
    client.finish();
    // A second client: the first draw of the generator decides the start.
    ParallelHelperClient other(share(pool));
    other.setFunction([] {});
    EXPECT_EQ(pool->clientWithTaskForTesting(), &other);
    other.finish();
    WeakRandom expected(seed);
    expected.getUint32(2);
    EXPECT_EQ(pool->randomForTesting().lowStateForTesting(), expected.lowStateForTesting());
}

TEST(ParallelHelperPool, DestroyingThePoolStopsItsHelpers)
{
    for (int round = 0; round < 5; ++round) {
        Ref<ParallelHelperPool> pool = ParallelHelperPool::create("Test Helper");
        pool->ensureThreads(2);
        {
            ParallelHelperClient client(share(pool));
            client.runFunctionInParallel([] {});
        }
        EXPECT_EQ(pool->numberOfThreads(), 2u);
        // Dropping the last reference joins the helpers (idle for 10 s
        // otherwise) and frees the pool.
    }
}

TEST(ParallelHelperPoolDeathTest, MisuseCrashes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto crashed = testing::KilledBySignal(SIGABRT);
    EXPECT_EXIT({
        Ref<ParallelHelperPool> pool = ParallelHelperPool::create("Test Helper");
        ParallelHelperClient client(share(pool));
        client.setFunction([] {});
        client.setFunction([] {});
    },
        crashed, "");
    // The last pool reference going while a client is still registered.
    EXPECT_EXIT({
        RefPtr<ParallelHelperPool> pool = ParallelHelperPool::create("Test Helper");
        ParallelHelperPool* raw = pool.get();
        auto* client = new ParallelHelperClient(pool.releaseNonNull());
        (void)client;
        raw->deref();
    },
        crashed, "");
}

} // namespace
