#include "heap/HeapCrash.h"
#include "interpreter/CallFrame.h"
#include "ktl/core/Assertions.h"
#include "runtime/function/JSFunction.h"
#include "runtime/options/Options.h"
#include "runtime/promise/Microtask.h"
#include "runtime/promise/MicrotaskRunQueue.h"
#include "runtime/tests/CrashReasonTestSupport.h"
#include "runtime/tests/ObjectModelTestSupport.h"
#include "runtime/vm/VMEntryScope.h"

#include <string>
#include <vector>

namespace ZVN {
namespace {

// Job kinds of the test runner.
constexpr uint8_t logJob = 0;
constexpr uint8_t queueJob = 1;
constexpr uint8_t terminateJob = 2;
constexpr uint8_t cleanAfterPassJob = 3;

std::vector<std::string> s_log;
JSObject* s_registry;
JSObject* s_cleanupCallback;

JSObject* cleanupCallbackOf(JSGlobalObject*) { return s_cleanupCallback; }

QueuedTask job(JSGlobalObject* realm, uint8_t kind, int32_t tag)
{
    return QueuedTask(realm, kind, 0, { jsNumber(tag), JSValue(), JSValue(), JSValue() });
}

void runner(JSGlobalObject* realm, VM& vm, uint8_t kind, uint8_t, std::span<const JSValue, 4> arguments, MicrotaskPreparedCalls*)
{
    int32_t tag = arguments[0].asInt32();
    s_log.push_back("job " + std::to_string(tag));
    if (kind == queueJob) {
        vm.microtaskQueue->enqueue(job(realm, logJob, tag * 10));
        // It waits for the next pass.
        s_log.push_back("queued " + std::to_string(vm.microtaskQueue->nextPassSize()));
    } else if (kind == terminateJob)
        vm.throwException(realm, vm.terminationException());
    else if (kind == cleanAfterPassJob)
        vm.appendFinalizationRegistryToClean(s_registry);
}

EncodedJSValue loggingCleanup(JSGlobalObject*, CallFrame* frame)
{
    s_log.push_back(frame->argument(0) == JSValue(s_registry) && frame->argument(1).isUndefined() ? "cleanup" : "cleanup with wrong arguments");
    return JSValue::encode(jsUndefined());
}

EncodedJSValue throwingCleanup(JSGlobalObject* realm, CallFrame*)
{
    s_log.push_back("throwing cleanup");
    ThrowScope scope(realm->vm());
    throwTypeError(realm, scope, "clean-up failed"_s);
    return JSValue::encode(JSValue());
}

class VMMicrotasksTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        setMicrotaskJobRunnerForTesting(runner);
        VM::setFinalizationCleanupCallbackLookup(cleanupCallbackOf);
        s_log.clear();
        s_registry = plainObject(jsNull());
        // The registry's bookkeeping word: clean-up due, no held value.
        reinterpret_cast<uint64_t*>(s_registry)[2] = 0;
        s_cleanupCallback = JSFunction::create(vm(), globalObject(), 0, String("cleanup"), loggingCleanup);
    }
    void TearDown() override
    {
        vm().microtaskQueue->clear();
        vm().clearPendingException();
        vm().traps().clearTrapBit(VMTraps::TerminationTrap);
        vm().didExitVM();
        VM::setFinalizationCleanupCallbackLookup(nullptr);
        setMicrotaskJobRunnerForTesting(nullptr);
    }

    static MicrotaskRunQueue& queue() { return *vm().microtaskQueue; }
};

TEST_F(VMMicrotasksTest, AnEmptyDrainOpensNoEntryScopeAndCounts)
{
    unsigned entries = vm().entryCount();
    uint64_t drains = vm().drainCount();
    vm().setMicrotasksScheduled(true);
    vm().runPendingMicrotasks();
    EXPECT_EQ(vm().entryCount(), entries);
    EXPECT_EQ(vm().drainCount(), drains + 1);
    EXPECT_FALSE(vm().microtasksScheduled());
}

TEST_F(VMMicrotasksTest, JobsRunInsideAnEntryScopeOfTheirRealm)
{
    static JSGlobalObject* seenRealm;
    static bool entered;
    setMicrotaskJobRunnerForTesting([](JSGlobalObject*, VM& vm, uint8_t, uint8_t, std::span<const JSValue, 4>, MicrotaskPreparedCalls*) {
        entered = vm.entryScope();
        seenRealm = entered ? vm.entryScope()->globalObject() : nullptr;
    });
    queue().enqueue(job(globalObject(), logJob, 1));
    unsigned entries = vm().entryCount();
    vm().runPendingMicrotasks();
    EXPECT_TRUE(entered);
    EXPECT_EQ(seenRealm, globalObject());
    EXPECT_EQ(vm().entryCount(), entries + 1);
    EXPECT_EQ(vm().entryScope(), nullptr);
    EXPECT_TRUE(vm().didDrainMicrotasks());
}

TEST_F(VMMicrotasksTest, AJobQueuedByAJobRunsInTheNextPass)
{
    uint64_t drains = vm().drainCount();
    queue().enqueue(job(globalObject(), queueJob, 1));
    queue().enqueue(job(globalObject(), cleanAfterPassJob, 2));
    vm().runPendingMicrotasks();
    // The clean-ups run between the passes.
    EXPECT_EQ(s_log, (std::vector<std::string> { "job 1", "queued 1", "job 2", "cleanup", "job 10" }));
    EXPECT_TRUE(queue().isEmpty());
    EXPECT_EQ(vm().drainCount(), drains + 1);
}

TEST_F(VMMicrotasksTest, ATerminationEndsTheDrainUncounted)
{
    uint64_t drains = vm().drainCount();
    queue().enqueue(job(globalObject(), terminateJob, 1));
    queue().enqueue(job(globalObject(), logJob, 2));
    vm().setMicrotasksScheduled(true);
    vm().runPendingMicrotasks();
    EXPECT_EQ(s_log, (std::vector<std::string> { "job 1" }));
    EXPECT_EQ(vm().exception(), vm().terminationException());
    EXPECT_EQ(vm().drainCount(), drains);
    EXPECT_TRUE(vm().microtasksScheduled());
    EXPECT_EQ(vm().entryScope(), nullptr);
}

TEST_F(VMMicrotasksTest, WhatACleanupThrowsIsDropped)
{
    s_cleanupCallback = JSFunction::create(vm(), globalObject(), 0, String("cleanup"), throwingCleanup);
    vm().appendFinalizationRegistryToClean(s_registry);
    // A registry whose clean-up is switched off is passed over.
    JSObject* skipped = plainObject(jsNull());
    reinterpret_cast<uint64_t*>(skipped)[2] = 1ull << 50;
    vm().appendFinalizationRegistryToClean(skipped);
    queue().enqueue(job(globalObject(), logJob, 1));
    uint64_t drains = vm().drainCount();
    vm().runPendingMicrotasks();
    EXPECT_EQ(s_log, (std::vector<std::string> { "job 1", "throwing cleanup" }));
    EXPECT_EQ(vm().exception(), nullptr);
    EXPECT_FALSE(vm().traps().needHandling(VMTraps::ExceptionTrap));
    EXPECT_EQ(vm().drainCount(), drains + 1);
}

TEST_F(VMMicrotasksTest, WithEntryDisallowedTheJobsWait)
{
    queue().enqueue(job(globalObject(), logJob, 1));
    uint64_t drains = vm().drainCount();
    ++vm().disallowVMEntryCount;
    vm().runPendingMicrotasks();
    --vm().disallowVMEntryCount;
    EXPECT_TRUE(s_log.empty());
    EXPECT_EQ(queue().size(), 1u);
    EXPECT_EQ(vm().drainCount(), drains);
    EXPECT_EQ(vm().entryScope(), nullptr);

    vm().runPendingMicrotasks();
    EXPECT_EQ(s_log, (std::vector<std::string> { "job 1" }));
    EXPECT_EQ(vm().drainCount(), drains + 1);
}

TEST_F(VMMicrotasksTest, ASuppressedDrainDoesNothing)
{
    queue().enqueue(job(globalObject(), logJob, 1));
    uint64_t drains = vm().drainCount();
    int suppressor;
    vm().setDrainSuppressor(&suppressor);
    vm().runPendingMicrotasks();
    vm().setDrainSuppressor(nullptr);
    EXPECT_TRUE(s_log.empty());
    EXPECT_EQ(vm().drainCount(), drains);
    EXPECT_EQ(queue().size(), 1u);
}

using VMMicrotasksDeathTest = VMMicrotasksTest;

using CrashReasonTestSupport::printCrashReason;

TEST_F(VMMicrotasksDeathTest, DisallowedEntryCrashesWhenConfiguredTo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    queue().enqueue(job(globalObject(), logJob, 1));
    EXPECT_DEATH({
        setCrashReasonObserverForTesting(printCrashReason);
        Options::crashOnDisallowedVMEntry() = true;
        ++vm().disallowVMEntryCount;
        vm().runPendingMicrotasks();
    },
        "crash reason 1886");
}

} // namespace
} // namespace ZVN
