#include "ktl/threading/Thread.h"
#include "ktl/threading/ThreadSpecific.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

namespace OS = KTL::OS;

bool isRegistered(Thread& thread)
{
    bool found = false;
    Thread::forEachRegisteredThread([&](Thread& registered) {
        if (&registered == &thread)
            found = true;
    });
    return found;
}

void spinUntil(const std::atomic<bool>& flag)
{
    while (!flag.load(std::memory_order_acquire))
        Thread::yield();
}

TEST(Thread, CreateReturnsOnlyAfterTheThreadRegistered)
{
    std::atomic<bool> release { false };
    std::atomic<Thread*> seenCurrent { nullptr };
    std::atomic<uint32_t> seenID { 0 };
    std::atomic<uintptr_t> localAddress { 0 };
    RefPtr<Thread> thread = Thread::create("CreateGuarantees", [&] {
        int local = 0;
        localAddress = reinterpret_cast<uintptr_t>(&local);
        seenCurrent = &Thread::current();
        seenID = static_cast<uint32_t>(syscall(SYS_gettid));
        spinUntil(release);
    });
    // The entry function may not have run at all yet; the registration has.
    EXPECT_NE(thread->stackOrigin(), nullptr);
    EXPECT_NE(thread->stackEnd(), nullptr);
    EXPECT_GT(thread->stackOrigin(), thread->stackEnd());
    EXPECT_EQ(thread->savedStackTop(), thread->stackOrigin());
    EXPECT_NE(thread->id(), 0u);
    EXPECT_TRUE(isRegistered(*thread));
    EXPECT_EQ(thread->atomStringTable(), &thread->defaultAtomStringTable());
    EXPECT_FALSE(thread->isAdopted());
    EXPECT_STREQ(thread->name(), "CreateGuarantees");

    release = true;
    EXPECT_EQ(thread->waitForCompletion(), 0);
    EXPECT_EQ(seenCurrent.load(), thread.get());
    EXPECT_EQ(seenID.load(), thread->id());
    uintptr_t local = localAddress.load();
    EXPECT_GT(local, reinterpret_cast<uintptr_t>(thread->stackEnd()));
    EXPECT_LT(local, reinterpret_cast<uintptr_t>(thread->stackOrigin()));
    EXPECT_TRUE(thread->hasExited());
    EXPECT_TRUE(thread->isShuttingDown());
    EXPECT_FALSE(isRegistered(*thread));
}

TEST(Thread, UidsGrowAndAdoptedThreadsGetTheirRecordOnFirstUse)
{
    Thread& main = Thread::current();
    EXPECT_EQ(&Thread::current(), &main);
    EXPECT_NE(main.uid(), 0u);

    RefPtr<Thread> first = Thread::create("first", [] {});
    RefPtr<Thread> second = Thread::create("second", [] {});
    EXPECT_LT(first->uid(), second->uid());
    EXPECT_EQ(first->waitForCompletion(), 0);
    EXPECT_EQ(second->waitForCompletion(), 0);

    // A thread the library did not start is adopted on first use.
    uint32_t adoptedUid = 0;
    bool adopted = false;
    uint32_t qos = 0;
    bool hadNoRecordBefore = false;
    bool registered = false;
    bool boundsHoldLocal = false;
    std::thread foreign([&] {
        hadNoRecordBefore = !Thread::currentMayBeNull();
        Thread& thread = Thread::current();
        adoptedUid = thread.uid();
        adopted = thread.isAdopted();
        qos = thread.qualityOfService();
        registered = isRegistered(thread);
        int local;
        boundsHoldLocal = static_cast<void*>(&local) < thread.stackOrigin() && static_cast<void*>(&local) > thread.stackEnd();
    });
    foreign.join();
    EXPECT_TRUE(hadNoRecordBefore);
    EXPECT_GT(adoptedUid, second->uid());
    EXPECT_TRUE(adopted);
    EXPECT_EQ(qos, Thread::adoptedQualityOfService);
    EXPECT_TRUE(registered);
    EXPECT_TRUE(boundsHoldLocal);
}

TEST(Thread, StackSizeOptions)
{
    using Option = ThreadStackSizeOption;
    EXPECT_EQ(Thread::requestedStackSize(0, Option::defaultSize()), 0u);
    EXPECT_EQ(Thread::requestedStackSize(Thread::largeStackThreadType, Option::defaultSize()), 2u * 1024 * 1024);
    // An explicit size wins over the type; 0 means the system default.
    EXPECT_EQ(Thread::requestedStackSize(Thread::largeStackThreadType, Option::size(1 << 20)), 1u << 20);
    EXPECT_EQ(Thread::requestedStackSize(Thread::largeStackThreadType, Option::size(0)), 0u);

    // The system may hand out a larger cached stack, never a smaller one (the
    // guard page is not usable stack).
    constexpr size_t requested = 12 * 1024 * 1024;
    RefPtr<Thread> thread = Thread::create(
        "stack", [] {}, 0, 0, 0, Option::size(requested));
    EXPECT_GE(thread->stackSize(), requested - 64 * 1024);
    thread->waitForCompletion();
}

TEST(ThreadDeathTest, TwoStackSizesAndSelfSuspensionCrash)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto crashed = testing::KilledBySignal(SIGABRT);
    EXPECT_EXIT(Thread::create(
                    "two", [] {}, 0, 0, 0, ThreadStackSizeOption::twoSizes(1 << 20, 1 << 20)),
        crashed, "");
    EXPECT_EXIT(Thread::requestedStackSize(Thread::largeStackThreadType, ThreadStackSizeOption::twoSizes(1 << 20, 1 << 20)), crashed, "");
    EXPECT_EXIT(Thread::current().suspend(), crashed, "");
}

// Run in a fresh process, where the main thread has no record yet.
TEST(ThreadDeathTest, MainThreadIsAdoptedOnFirstUseAfterEarlierRecords)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        if (Thread::currentMayBeNull())
            _exit(3);
        RefPtr<Thread> created = Thread::create("before main", [] {});
        created->waitForCompletion();
        Thread& main = Thread::current();
        bool adoptedAfter = main.uid() == created->uid() + 1 && main.isAdopted();
        bool registered = false;
        Thread::forEachRegisteredThread([&](Thread& thread) { registered |= &thread == &main; });
        _exit(adoptedAfter && registered && main.id() == static_cast<uint32_t>(getpid()) ? 0 : 1);
    },
        testing::ExitedWithCode(0), "");
}

struct ReportsDestruction {
    ~ReportsDestruction() { fputs("slot destroyed\n", stderr); }
};

// While the process exits the exiting thread's record is left alone: its slot
// destructors do not run.
TEST(ThreadDeathTest, ExitingWhileTheProcessEndsLeavesTheRecordAlone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        static ThreadSpecific<ReportsDestruction> specific;
        specific.get();
        RefPtr<Thread> thread = Thread::create("at exit", [] { specific.get(); });
        thread->waitForCompletion(); // a normal exit: its destructor runs
        fputs("exiting\n", stderr);
        exit(0);
    },
        testing::ExitedWithCode(0), testing::Eq(std::string("slot destroyed\nexiting\n")));
}

TEST(ThreadDeathTest, ThirtyThirdSpecificKeyAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        for (int i = 0; i < 40; ++i) {
            unsigned key = Thread::createSpecificKey(nullptr);
            // Keys are handed out in order up to the last of the 32.
            if (key >= Thread::maxSpecificKeys)
                _exit(1);
        }
    },
        testing::KilledBySignal(SIGABRT), "");
}

TEST(Thread, SystemNamesAreShortenedButTheRecordKeepsTheFullName)
{
    char buffer[OS::maxThreadNameLength + 1];
    OS::shortenThreadName("short", buffer);
    EXPECT_STREQ(buffer, "short");
    OS::shortenThreadName("A name that is far too long", buffer);
    EXPECT_STREQ(buffer, "A name that is ");
    OS::shortenThreadName("org.example.Collector", buffer);
    EXPECT_STREQ(buffer, "Collector");

    char systemName[32] = {};
    RefPtr<Thread> thread = Thread::create("Heap Collector Thread Number One", [&] {
        pthread_getname_np(pthread_self(), systemName, sizeof(systemName));
    });
    thread->waitForCompletion();
    EXPECT_STREQ(systemName, "Heap Collector ");
    EXPECT_STREQ(thread->name(), "Heap Collector Thread Number One");
}

std::atomic<int> g_specificDestroyed;

struct SpecificValue {
    ~SpecificValue() { g_specificDestroyed += value; }
    int value { 0 };
};

ThreadSpecific<SpecificValue> g_specific;

// Run on threads of their own: the values of a thread that runs until the
// process exits are never destroyed.
TEST(Thread, SpecificValuesArePerThreadAndDestroyedAtExit)
{
    g_specificDestroyed = 0;
    RefPtr<Thread> outer = Thread::create("outer", [] {
        g_specific->value = 1000; // stays while the inner thread exits
        RefPtr<Thread> inner = Thread::create("inner", [] {
            EXPECT_EQ(g_specific.getIfExists(), nullptr);
            g_specific->value = 7;
            EXPECT_EQ(g_specific->value, 7);
        });
        inner->waitForCompletion();
        EXPECT_EQ(g_specificDestroyed, 7);
        EXPECT_EQ(g_specific->value, 1000);
    });
    outer->waitForCompletion();
    EXPECT_EQ(g_specificDestroyed, 1007);
}

TEST(Thread, ClientDataIsDroppedAtExit)
{
    static std::atomic<bool> destroyed;
    destroyed = false;
    struct Data : ThreadClientData {
        ~Data() { destroyed = true; }
    };
    std::atomic<bool> release { false };
    RefPtr<Thread> thread = Thread::create("client", [&] { spinUntil(release); });
    thread->setClientData(adoptRef(new Data));
    EXPECT_FALSE(destroyed);
    release = true;
    thread->waitForCompletion();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(thread->clientData(), nullptr);
}

TEST(ThreadGroup, AddReportsNewAlreadyAndNotAdded)
{
    Ref<ThreadGroup> group = ThreadGroup::create();
    std::atomic<bool> release { false };
    RefPtr<Thread> thread = Thread::create("grouped", [&] { spinUntil(release); });
    // The creator's reference and the thread's own current-thread pointer.
    uint32_t countBefore = thread->strongCount();
    EXPECT_EQ(countBefore, 2u);
    {
        Locker locker { group->lock() };
        EXPECT_EQ(group->add(locker, *thread), ThreadGroupAddResult::NewlyAdded);
        EXPECT_EQ(group->add(locker, *thread), ThreadGroupAddResult::AlreadyAdded);
        EXPECT_EQ(group->size(locker), 1u);
    }
    EXPECT_EQ(thread->strongCount(), countBefore + 1);

    // Exiting takes the thread out of its groups.
    release = true;
    thread->waitForCompletion();
    {
        Locker locker { group->lock() };
        EXPECT_EQ(group->size(locker), 0u);
        EXPECT_FALSE(group->contains(locker, *thread));
        // A thread that began exiting is not added.
        EXPECT_EQ(group->add(locker, *thread), ThreadGroupAddResult::NotAdded);
    }
    EXPECT_EQ(thread->strongCount(), 1u);
}

TEST(ThreadGroup, MembersStayInInsertionOrderAndGroupsMayDieFirst)
{
    constexpr int count = 12;
    std::atomic<bool> release { false };
    RefPtr<Thread> threads[count];
    for (auto& thread : threads)
        thread = Thread::create("member", [&] { spinUntil(release); });
    RefPtr<ThreadGroup> group = ThreadGroup::create();
    RefPtr<ThreadGroup> doomed = ThreadGroup::create();
    {
        Locker locker { group->lock() };
        for (auto& thread : threads)
            group->add(locker, *thread);
        int index = 0;
        bool inOrder = true;
        group->forEachThread(locker, [&](Thread& thread) {
            inOrder &= &thread == threads[index++].get();
        });
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(index, count);
    }
    {
        Locker locker { doomed->lock() };
        for (auto& thread : threads)
            doomed->add(locker, *thread);
    }
    uint32_t heldByGroups = threads[0]->strongCount();
    doomed = nullptr; // drops its references; the threads' weak entries stay
    EXPECT_EQ(threads[0]->strongCount(), heldByGroups - 1);

    release = true;
    for (auto& thread : threads)
        thread->waitForCompletion();
    Locker locker { group->lock() };
    EXPECT_EQ(group->size(locker), 0u);
}

// Spins with a known value in a callee-saved register until told to stop.
void spinWithKnownRegister(volatile uint8_t* stop, volatile uint8_t* started, volatile uint64_t* counter)
{
    asm volatile(
        "movabsq $0x1122334455667788, %%r12\n"
        "movabsq $0x0badc0dedeadbeef, %%r13\n"
        "movb $1, (%1)\n"
        "1:\n"
        "incq (%2)\n"
        "pause\n"
        "cmpb $0, (%0)\n"
        "je 1b\n"
        :
        : "r"(stop), "r"(started), "r"(counter)
        : "r12", "r13", "memory", "cc");
}

TEST(Thread, SuspensionSavesTheRegistersAndStopsTheThread)
{
    volatile uint8_t stop = 0;
    volatile uint8_t started = 0;
    volatile uint64_t counter = 0;
    RefPtr<Thread> thread = Thread::create("spinner", [&] {
        spinWithKnownRegister(&stop, &started, &counter);
    });
    while (!started)
        Thread::yield();

    for (int round = 0; round < 100; ++round) {
        ThreadSuspendResult result = thread->suspend();
        ASSERT_TRUE(result.success);
        const OS::ThreadRegisters& registers = thread->suspendedRegisters();
        EXPECT_EQ(registers.r12(), 0x1122334455667788u);
        EXPECT_EQ(registers.r13(), 0x0badc0dedeadbeefu);
        EXPECT_GT(registers.stackPointer(), thread->stackEnd());
        EXPECT_LT(registers.stackPointer(), thread->stackOrigin());
        EXPECT_NE(registers.instructionPointer(), nullptr);
        // Suspended means stopped: a running spinner would count on within
        // a short while.
        uint64_t before = counter;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(counter, before);
        // Suspensions nest.
        if (round % 10 == 0) {
            ASSERT_TRUE(thread->suspend().success);
            thread->resume();
            EXPECT_EQ(counter, before);
        }
        thread->resume();
    }
    uint64_t afterResume = counter;
    while (counter == afterResume)
        Thread::yield();
    stop = 1;
    thread->waitForCompletion();

    // An exited thread is not suspended.
    ThreadSuspendResult result = thread->suspend();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, 0xffffffffu);
}

TEST(Thread, SuspendingAThreadBlockedInTheKernelAndAnAdoptedOne)
{
    // A thread sleeping in a system call is interrupted, suspended, and goes
    // back to sleep afterwards.
    OS::PlatformMutex mutex;
    OS::PlatformCondition condition;
    bool done = false;
    RefPtr<Thread> sleeper = Thread::create("sleeper", [&] {
        mutex.lock();
        while (!done)
            condition.wait(mutex);
        mutex.unlock();
    });
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(sleeper->suspend().success);
        sleeper->resume();
    }
    mutex.lock();
    done = true;
    condition.notifyAll();
    mutex.unlock();
    sleeper->waitForCompletion();

    std::atomic<bool> stop { false };
    std::atomic<Thread*> record { nullptr };
    std::thread foreign([&] {
        record = &Thread::current();
        spinUntil(stop);
    });
    while (!record.load())
        Thread::yield();
    Ref<Thread> adopted = *record.load();
    ASSERT_TRUE(adopted->suspend().success);
    EXPECT_GT(adopted->suspendedRegisters().stackPointer(), adopted->stackEnd());
    adopted->resume();
    stop = true;
    foreign.join();
    EXPECT_TRUE(adopted->hasExited());
}

// A suspension that races with the target's exit either catches the thread
// before its exit processing ends or fails cleanly; it never waits for a
// thread that can no longer answer.
TEST(Thread, SuspensionRacingWithExit)
{
    for (int round = 0; round < 40; ++round) {
        std::atomic<bool> go { false };
        RefPtr<Thread> thread = Thread::create("short-lived", [&] { spinUntil(go); });
        go = true;
        for (;;) {
            ThreadSuspendResult result = thread->suspend();
            if (!result) {
                EXPECT_EQ(result.error, 0xffffffffu);
                EXPECT_TRUE(thread->hasExited());
                break;
            }
            thread->resume();
        }
        EXPECT_EQ(thread->waitForCompletion(), 0);
    }
}

// The target may be stopped while it waits for its own thread lock, holding
// that wait's own mutex; suspending and resuming must not need that lock.
TEST(Thread, SuspendingAThreadThatContendsForItsOwnLock)
{
    std::atomic<bool> stop { false };
    std::atomic<unsigned> acquisitions { 0 };
    RefPtr<Thread> thread = Thread::create("contender", [&] {
        Thread& self = Thread::current();
        while (!stop.load(std::memory_order_relaxed)) {
            Locker locker { self.lock() };
            ++acquisitions;
        }
    });
    // Another thread keeps the lock contended, so the target often waits in
    // the lock's slow path.
    RefPtr<Thread> other = Thread::create("other contender", [&] {
        while (!stop.load(std::memory_order_relaxed)) {
            Locker locker { thread->lock() };
            Thread::yield();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(thread->suspend().success);
        thread->resume();
    }
    stop = true;
    EXPECT_EQ(thread->waitForCompletion(), 0);
    EXPECT_EQ(other->waitForCompletion(), 0);
    EXPECT_GT(acquisitions.load(), 0u);
}

TEST(Thread, DetachedThreadsFinishOnTheirOwn)
{
    std::atomic<bool> finished { false };
    std::atomic<bool> release { false };
    RefPtr<Thread> thread = Thread::create("detached", [&] {
        spinUntil(release);
        finished = true;
    });
    thread->detach();
    EXPECT_EQ(thread->joinableState(), Thread::JoinableState::Detached);
    EXPECT_NE(thread->waitForCompletion(), 0);
    release = true;
    spinUntil(finished);
    while (!thread->hasExited())
        Thread::yield();
}

} // namespace

TEST(Thread, PlatformConditionTimedWait)
{
    OS::PlatformMutex mutex;
    OS::PlatformCondition condition;

    // With nobody to notify, the wait ends by reporting that its time ran out
    // (an early wake-up answers true, so it is asked again).
    mutex.lock();
    while (condition.waitFor(mutex, 1)) { }
    mutex.unlock();

    // The longest limits neither overflow into a deadline in the past nor
    // keep a notified waiter asleep.
    for (uint64_t limit : { UINT64_MAX, uint64_t(INT64_MAX), uint64_t(1) << 40 }) {
        bool ready = false;
        bool timedOut = false;
        RefPtr<Thread> waiter = Thread::create("timed waiter", [&] {
            mutex.lock();
            while (!ready && !timedOut)
                timedOut = !condition.waitFor(mutex, limit);
            mutex.unlock();
        });
        mutex.lock();
        ready = true;
        condition.notifyAll();
        mutex.unlock();
        waiter->waitForCompletion();
        EXPECT_FALSE(timedOut) << limit;
    }
}
