#include "ObjectModelTestSupport.h"
#include "RecordingVisitor.h"

#include "runtime/promise/JSMicrotaskDispatcher.h"
#include "runtime/promise/Microtask.h"
#include "runtime/promise/MicrotaskRunQueue.h"

#include <vector>

namespace ZVN {
namespace {

// Job kinds of the test runner.
constexpr uint8_t recordJob = 0;
constexpr uint8_t throwJob = 1;
constexpr uint8_t terminateJob = 2;

struct RanJob {
    JSGlobalObject* realm;
    int32_t argument;
    uint8_t secondByte;
    bool hadPreparedCalls;
    bool operator==(const RanJob&) const = default;
};

std::vector<RanJob> s_ran;
std::vector<std::pair<JSGlobalObject*, std::string>> s_reported;

void testRunner(JSGlobalObject* realm, VM& vm, uint8_t jobKind, uint8_t secondByte, std::span<const JSValue, 4> arguments, MicrotaskPreparedCalls* preparedCalls)
{
    s_ran.push_back({ realm, arguments[0].isInt32() ? arguments[0].asInt32() : -1, secondByte, preparedCalls != nullptr });
    ThrowScope scope(vm);
    if (jobKind == throwJob)
        throwTypeError(realm, scope, "job failed"_s);
    else if (jobKind == terminateJob)
        vm.throwException(realm, vm.terminationException());
}

class MicrotaskQueue : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        setMicrotaskJobRunnerForTesting(testRunner);
        s_ran.clear();
        s_reported.clear();
        realmA()->setReportUncaughtExceptionHook(reportHook);
    }
    void TearDown() override { vm().clearPendingException(); }

    static JSGlobalObject* realmA() { return globalObject(); }
    static JSGlobalObject* realmB()
    {
        static JSGlobalObject* realm = realmKeptForTheProcess();
        return realm;
    }
    static JSGlobalObject* newRealm() { return JSGlobalObject::create(vm()); }

    static QueuedTask task(JSGlobalObject* realm, int32_t argument, uint8_t kind = recordJob, uint8_t secondByte = 0)
    {
        return QueuedTask(realm, kind, secondByte, { jsNumber(argument), jsUndefined(), jsUndefined(), jsUndefined() });
    }

    static void reportHook(JSGlobalObject* realm, Exception* exception)
    {
        // The exception is no longer pending while the hook runs.
        EXPECT_EQ(vm().exception(), nullptr);
        s_reported.emplace_back(realm, messageOf(exception));
    }
    static std::string messageOf(Exception* exception)
    {
        auto* error = jsDynamicCast<ErrorInstance>(exception->value().asCell());
        CString text = error ? error->message().utf8() : CString("(not an error)");
        return std::string(text.data(), text.length());
    }
};

TEST_F(MicrotaskQueue, TaskWordPacksOwnerKindAndSecondByte)
{
    QueuedTask plain = task(realmA(), 1, 0x2a, 0x7f);
    EXPECT_FALSE(plain.hasDispatcher());
    EXPECT_EQ(plain.realm(), realmA());
    EXPECT_EQ(plain.jobKind(), 0x2a);
    EXPECT_EQ(plain.secondJobByte(), 0x7f);
    EXPECT_EQ(plain.ownerWord() & 0xffffffffffffull, reinterpret_cast<uintptr_t>(realmA()));

    JSMicrotaskDispatcher* dispatcher = JSMicrotaskDispatcher::create(vm(), realmB(), DebuggerMicrotaskDispatcher::create());
    QueuedTask tagged(dispatcher, 3, 4, { jsUndefined(), jsUndefined(), jsUndefined(), jsUndefined() });
    EXPECT_TRUE(tagged.hasDispatcher());
    EXPECT_EQ(tagged.ownerWord() & 1, 1u);
    EXPECT_EQ(tagged.dispatcher(), dispatcher);
    EXPECT_EQ(tagged.taskRealm(), realmB());
    EXPECT_EQ(tagged.jobKind(), 3);
    EXPECT_EQ(tagged.secondJobByte(), 4);
}

TEST_F(MicrotaskQueue, ABatchRunsTheFrontTasksOfOneRealm)
{
    MicrotaskRunQueue queue;
    queue.enqueue(task(realmA(), 1, recordJob, 9));
    queue.enqueue(task(realmA(), 2));
    queue.enqueue(task(realmB(), 3));

    MicrotaskBatchResult first = queue.runBatch(realmA(), vm());
    EXPECT_EQ(first.nextRealm, realmB());
    EXPECT_FALSE(first.done);
    EXPECT_EQ(s_ran, (std::vector<RanJob> { { realmA(), 1, 9, true }, { realmA(), 2, 0, true } }));
    EXPECT_EQ(queue.size(), 1u);

    MicrotaskBatchResult second = queue.runBatch(first.nextRealm, vm());
    EXPECT_EQ(second.nextRealm, nullptr);
    EXPECT_TRUE(second.done);
    EXPECT_EQ(s_ran.size(), 3u);
    EXPECT_EQ(s_ran[2].realm, realmB());
    EXPECT_TRUE(queue.isEmpty());

    MicrotaskBatchResult empty = queue.runBatch(realmA(), vm());
    EXPECT_TRUE(empty.done);
    EXPECT_EQ(empty.nextRealm, nullptr);
}

TEST_F(MicrotaskQueue, AJobExceptionIsReportedAndTheNextTaskRuns)
{
    MicrotaskRunQueue queue;
    queue.enqueue(task(realmA(), 1, throwJob));
    queue.enqueue(task(realmA(), 2));
    MicrotaskBatchResult result = queue.runBatch(realmA(), vm());
    EXPECT_TRUE(result.done);
    EXPECT_EQ(s_ran.size(), 2u);
    using Reports = std::vector<std::pair<JSGlobalObject*, std::string>>;
    EXPECT_EQ(s_reported, (Reports { { realmA(), "job failed" } }));
    EXPECT_EQ(vm().exception(), nullptr);

    // A hook that throws itself: its exception is cleared, not reported.
    realmA()->setReportUncaughtExceptionHook([](JSGlobalObject* realm, Exception*) {
        ThrowScope scope(vm());
        s_reported.emplace_back(realm, "hook");
        throwTypeError(realm, scope, "hook failed"_s);
    });
    queue.enqueue(task(realmA(), 3, throwJob));
    queue.enqueue(task(realmA(), 4));
    EXPECT_TRUE(queue.runBatch(realmA(), vm()).done);
    EXPECT_EQ(s_ran.size(), 4u);
    EXPECT_EQ(s_reported, (Reports { { realmA(), "job failed" }, { realmA(), "hook" } }));
    EXPECT_EQ(vm().exception(), nullptr);
}

TEST_F(MicrotaskQueue, TerminationEmptiesTheQueueAndEndsTheBatch)
{
    MicrotaskRunQueue queue;
    queue.keep(task(realmA(), 0));
    queue.enqueue(task(realmA(), 1, terminateJob));
    queue.enqueue(task(realmA(), 2));
    queue.enqueue(task(realmB(), 3));
    MicrotaskBatchResult result = queue.runBatch(realmA(), vm());
    EXPECT_TRUE(result.done);
    EXPECT_EQ(result.nextRealm, nullptr);
    EXPECT_EQ(s_ran.size(), 1u);
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(queue.keptSize(), 0u);
    // The termination stays pending for the code that drains the queue.
    EXPECT_TRUE(vm().isTerminationException(vm().exception()));
    EXPECT_TRUE(s_reported.empty());
}

TEST_F(MicrotaskQueue, InactiveRealmsKeepOrDropTheirTasks)
{
    JSGlobalObject* keeping = newRealm();
    keeping->setMicrotaskState(JSGlobalObject::MicrotasksKept);
    JSGlobalObject* dropping = newRealm();
    dropping->setMicrotaskState(JSGlobalObject::MicrotasksDropped);

    MicrotaskRunQueue queue;
    queue.enqueue(task(keeping, 1));
    queue.enqueue(task(dropping, 2));
    queue.enqueue(task(realmA(), 3));
    queue.enqueue(task(keeping, 4));
    MicrotaskBatchResult result = queue.runBatch(realmA(), vm());
    EXPECT_TRUE(result.done);
    EXPECT_EQ(s_ran, (std::vector<RanJob> { { realmA(), 3, 0, true } }));
    ASSERT_EQ(queue.keptSize(), 2u);
    EXPECT_EQ(queue.keptTask(0).realm(), keeping);
    EXPECT_EQ(queue.keptTask(0).arguments()[0], jsNumber(1));
    EXPECT_EQ(queue.keptTask(1).arguments()[0], jsNumber(4));
}

TEST_F(MicrotaskQueue, SchedulingIsAskedOnlyWhileTheFlagIsClear)
{
    struct CountingQueue : MicrotaskRunQueue {
        void schedule() override
        {
            ++calls;
            MicrotaskRunQueue::schedule();
        }
        unsigned calls { 0 };
    };
    CountingQueue queue;
    EXPECT_FALSE(queue.isScheduled());
    queue.enqueue(task(realmA(), 1));
    queue.enqueue(task(realmA(), 2));
    EXPECT_TRUE(queue.isScheduled());
    EXPECT_EQ(queue.calls, 1u);
    queue.setScheduled(false);
    queue.enqueue(task(realmA(), 3));
    EXPECT_EQ(queue.calls, 2u);
    // Put-aside tasks do not ask for a drain.
    queue.setScheduled(false);
    queue.keep(task(realmA(), 4));
    EXPECT_EQ(queue.calls, 2u);
}

TEST_F(MicrotaskQueue, MarkingVisitsEachTaskOnceUntilReset)
{
    JSString* argument = string("argument");
    MicrotaskRunQueue queue;
    queue.enqueue(QueuedTask(realmA(), recordJob, 0, { argument, jsNumber(1), jsUndefined(), jsNull() }));
    queue.enqueue(task(realmB(), 2));
    queue.keep(task(realmB(), 3));

    RecordingVisitor first;
    queue.markTasks(first);
    EXPECT_EQ(first.cells, (std::vector<const JSCell*> { realmA(), argument, realmB(), realmB() }));
    EXPECT_EQ(queue.visitedCount(), 2u);
    EXPECT_EQ(queue.keptVisitedCount(), 1u);

    RecordingVisitor again;
    queue.markTasks(again);
    EXPECT_TRUE(again.cells.empty());

    // A pop lowers the count; only the new task is visited next time.
    queue.runBatch(realmA(), vm());
    EXPECT_EQ(queue.visitedCount(), 1u);
    JSString* later = string("later");
    queue.enqueue(QueuedTask(realmB(), recordJob, 0, { jsUndefined(), later, jsUndefined(), jsUndefined() }));
    RecordingVisitor third;
    queue.markTasks(third);
    EXPECT_EQ(third.cells, (std::vector<const JSCell*> { realmB(), later }));

    // A new collection starts from the front.
    queue.resetVisitedCounts();
    RecordingVisitor fresh;
    queue.markTasks(fresh);
    EXPECT_EQ(fresh.cells, (std::vector<const JSCell*> { realmB(), realmB(), later, realmB() }));
}

class KeepingDispatcher final : public MicrotaskDispatcher {
public:
    uint8_t run(const QueuedTask& task) final
    {
        ++runs;
        return task.jobKind() == 7 ? keep : ran;
    }
    bool isDebuggerDispatcher() const final { return false; }
    unsigned runs { 0 };
};

TEST_F(MicrotaskQueue, DispatcherTasksRunThroughTheirDispatcher)
{
    auto* keeping = new KeepingDispatcher;
    JSMicrotaskDispatcher* cellA = JSMicrotaskDispatcher::create(vm(), realmA(), adoptRef(*keeping));
    JSMicrotaskDispatcher* cellB = JSMicrotaskDispatcher::create(vm(), realmB(), DebuggerMicrotaskDispatcher::create());
    std::array<JSValue, 4> none { jsNumber(5), jsUndefined(), jsUndefined(), jsUndefined() };

    MicrotaskRunQueue queue;
    queue.enqueue(QueuedTask(cellA, 7, 0, none));
    queue.enqueue(QueuedTask(cellA, 1, 0, none));
    queue.enqueue(QueuedTask(cellB, throwJob, 0, none));
    queue.enqueue(task(realmB(), 6));

    MicrotaskBatchResult first = queue.runBatch(realmA(), vm());
    EXPECT_EQ(first.nextRealm, realmB());
    EXPECT_FALSE(first.done);
    EXPECT_EQ(keeping->runs, 2u);
    EXPECT_EQ(queue.keptSize(), 1u);
    EXPECT_TRUE(s_ran.empty());

    // The debugger's dispatcher runs the job itself, without prepared calls,
    // and reports its exception to the realm.
    realmB()->setReportUncaughtExceptionHook(reportHook);
    MicrotaskBatchResult second = queue.runBatch(realmB(), vm());
    realmB()->setReportUncaughtExceptionHook(nullptr);
    EXPECT_TRUE(second.done);
    EXPECT_EQ(s_ran, (std::vector<RanJob> { { realmB(), 5, 0, false }, { realmB(), 6, 0, true } }));
    EXPECT_EQ(s_reported.size(), 1u);
    EXPECT_EQ(s_reported[0].first, realmB());
    EXPECT_EQ(s_reported[0].second, "job failed");
    EXPECT_EQ(vm().exception(), nullptr);
}

} // namespace
} // namespace ZVN
