// Finalization registries and their cleanup task, on a VM that collects.

#include "heap/tests/DeadStack.h"
#include "interpreter/CallFrame.h"
#include "runtime/collections/FinalizationRegistryCleanupTask.h"
#include "runtime/collections/JSFinalizationRegistry.h"
#include "runtime/error/Error.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/JSRunLoopTimer.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include "runtime/tests/VMTestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace ZVN {
namespace {

// What the cleanup callback saw: each held value and this value; it throws
// when handed the number 99.
std::vector<JSValue> g_seenHoldings;
std::vector<JSValue> g_seenThis;

EncodedJSValue recordingCallback(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    g_seenHoldings.push_back(callFrame->argument(0));
    g_seenThis.push_back(callFrame->thisValue());
    if (callFrame->argument(0) == jsNumber(99)) {
        ThrowScope scope(globalObject->vm());
        return JSValue::encode(throwTypeError(globalObject, scope, "cleanup failed"_s));
    }
    return JSValue::encode(jsUndefined());
}

// One collecting VM and realm for the suite, kept to the end of the process
// (as the other tests' shared VM is).
class FinalizationRegistryTest : public SharedCollectingRealmTest<FinalizationRegistryTest> {
protected:
    void SetUp() override
    {
        SharedCollectingRealmTest::SetUp();
        g_seenHoldings.clear();
        g_seenThis.clear();
    }
    void TearDown() override
    {
        // Nothing a test left queued reaches the next one.
        runTasks();
        vm().clearPendingException();
        SharedCollectingRealmTest::TearDown();
    }

    JSFinalizationRegistry* makeRegistry()
    {
        JSFunction* callback = JSFunction::create(vm(), m_global, 1, String("cleanup"_s), recordingCallback);
        Structure* structure = JSFinalizationRegistry::createStructure(vm(), m_global, JSValue(m_global->objectPrototype()));
        auto* registry = JSFinalizationRegistry::create(vm(), structure, callback);
        vm().heap.protect(registry);
        return registry;
    }
    // An object kept alive by protection.
    JSObject* kept()
    {
        JSObject* object = JSObject::create(vm(), m_global->plainObjectStructure());
        vm().heap.protect(object);
        return object;
    }
    // The pass with the cells in m_dead counted as dead.
    void pass(JSFinalizationRegistry* registry)
    {
        registry->finalizeUnconditionally(
            vm(), [](void* context, JSCell* cell) { return !static_cast<std::set<JSCell*>*>(context)->count(cell); }, &m_dead);
    }
    JSObject* doomed()
    {
        JSObject* object = kept();
        m_dead.insert(object);
        return object;
    }
    size_t queuedTasks() { return FinalizationRegistryCleanupTask::timer(vm()).taskQueue().size(); }
    void runTasks() { FinalizationRegistryCleanupTask::timer(vm()).doWork(vm()); }

    std::set<JSCell*> m_dead;
};

// The realms the embedder's registry hook was told of, in order.
std::vector<JSGlobalObject*> g_toldRealms;

TEST_F(FinalizationRegistryTest, TheRealmOfTheStructureHearsOfEachNewRegistry)
{
    static GlobalObjectMethodTable telling = JSGlobalObject::s_globalObjectMethodTable;
    telling.finalizationRegistryCreated = [](JSGlobalObject* realm) { g_toldRealms.push_back(realm); };
    static GlobalObjectMethodTable silent = JSGlobalObject::s_globalObjectMethodTable;
    silent.finalizationRegistryCreated = nullptr;
    JSGlobalObject* embedded = JSGlobalObject::create(vm(), &telling);
    vm().heap.protect(embedded);
    JSGlobalObject* withoutHook = JSGlobalObject::create(vm(), &silent);
    vm().heap.protect(withoutHook);
    g_toldRealms.clear();

    JSFunction* callback = JSFunction::create(vm(), m_global, 1, String("cleanup"_s), recordingCallback);
    auto make = [&](JSGlobalObject* realm) {
        Structure* structure = JSFinalizationRegistry::createStructure(vm(), realm, JSValue(realm ? realm->objectPrototype() : m_global->objectPrototype()));
        return JSFinalizationRegistry::create(vm(), structure, callback);
    };
    // The realm of the structure is told, not the realm of the callback.
    make(embedded);
    make(embedded);
    EXPECT_EQ(g_toldRealms, (std::vector<JSGlobalObject*> { embedded, embedded }));
    // The default hook, a missing hook and a structure without a realm tell
    // nobody and do nothing else.
    EXPECT_TRUE(JSGlobalObject::s_globalObjectMethodTable.finalizationRegistryCreated);
    JSFinalizationRegistry* registries[] = { make(m_global), make(withoutHook), make(nullptr) };
    EXPECT_EQ(g_toldRealms.size(), 2u);
    for (JSFinalizationRegistry* registry : registries) {
        EXPECT_EQ(registry->callback(), JSValue(callback));
        EXPECT_EQ(registry->liveCount(), 0u);
    }
    vm().heap.unprotect(embedded);
    vm().heap.unprotect(withoutHook);
}

TEST_F(FinalizationRegistryTest, UnregisteringATokenRemovesAllItsRegistrations)
{
    JSFinalizationRegistry* registry = makeRegistry();
    EXPECT_EQ(registry->structure()->typeInfoType(), ObjectType);
    EXPECT_EQ(std::string(registry->classInfo()->className), "FinalizationRegistry");
    JSObject* target = kept();
    JSObject* token = kept();
    registry->registerTarget(vm(), target, jsNumber(1), JSValue(token));
    registry->registerTarget(vm(), target, jsNumber(2), JSValue(token));
    registry->registerTarget(vm(), target, jsNumber(3), jsUndefined());
    auto live = registry->liveRegistrationsSnapshot();
    ASSERT_EQ(live.size(), 3u);
    // Token-less first.
    EXPECT_EQ(live[0].holdings, jsNumber(3));
    EXPECT_EQ(live[0].token, nullptr);
    EXPECT_EQ(live[1].token, token);

    EXPECT_TRUE(registry->unregister(vm(), token));
    EXPECT_FALSE(registry->unregister(vm(), token));
    EXPECT_EQ(registry->liveCount(), 1u);
}

TEST_F(FinalizationRegistryTest, ADeadTargetsHoldingsWaitUnderItsLiveToken)
{
    JSFinalizationRegistry* registry = makeRegistry();
    JSObject* token = kept();
    registry->registerTarget(vm(), doomed(), jsNumber(7), JSValue(token));
    registry->registerTarget(vm(), kept(), jsNumber(8), JSValue(token));
    pass(registry);
    auto dead = registry->deadRegistrationsSnapshot();
    ASSERT_EQ(dead.size(), 1u);
    EXPECT_EQ(dead[0].holdings, jsNumber(7));
    EXPECT_EQ(dead[0].token, token);
    EXPECT_EQ(registry->liveCount(), 1u);
    EXPECT_TRUE(registry->cleanupScheduled());
    EXPECT_EQ(queuedTasks(), 1u);

    // Unregistering before the task runs drops the value: no callback.
    EXPECT_TRUE(registry->unregister(vm(), token));
    runTasks();
    EXPECT_TRUE(g_seenHoldings.empty());
    EXPECT_FALSE(registry->cleanupScheduled());
    EXPECT_EQ(registry->liveCount() + registry->deadCount(), 0u);
}

TEST_F(FinalizationRegistryTest, ADeadTokenLeavesATokenlessRegistration)
{
    JSFinalizationRegistry* registry = makeRegistry();
    JSObject* target = kept();
    JSObject* token = doomed();
    registry->registerTarget(vm(), target, jsNumber(5), JSValue(token));
    pass(registry);
    auto live = registry->liveRegistrationsSnapshot();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].target, target);
    EXPECT_EQ(live[0].holdings, jsNumber(5));
    EXPECT_EQ(live[0].token, nullptr);
    EXPECT_FALSE(registry->unregister(vm(), token));
    // Nothing died: no task.
    EXPECT_FALSE(registry->cleanupScheduled());
    EXPECT_EQ(queuedTasks(), 0u);

    // A dead token's pending values become token-less too.
    JSObject* laterToken = doomed();
    m_dead.erase(laterToken);
    registry->registerTarget(vm(), doomed(), jsNumber(6), JSValue(laterToken));
    pass(registry);
    EXPECT_EQ(registry->deadRegistrationsSnapshot()[0].token, laterToken);
    m_dead.insert(laterToken);
    pass(registry);
    auto dead = registry->deadRegistrationsSnapshot();
    ASSERT_EQ(dead.size(), 1u);
    EXPECT_EQ(dead[0].token, nullptr);
    runTasks();
}

TEST_F(FinalizationRegistryTest, NoSecondTaskWhileOneIsScheduled)
{
    JSFinalizationRegistry* registry = makeRegistry();
    registry->registerTarget(vm(), doomed(), jsNumber(1), jsUndefined());
    pass(registry);
    EXPECT_EQ(queuedTasks(), 1u);
    registry->registerTarget(vm(), doomed(), jsNumber(2), jsUndefined());
    pass(registry);
    EXPECT_EQ(queuedTasks(), 1u);
    EXPECT_EQ(registry->deadCount(), 2u);
    runTasks();
    EXPECT_EQ(g_seenHoldings.size(), 2u);
    EXPECT_EQ(queuedTasks(), 0u);
}

TEST_F(FinalizationRegistryTest, CleanupReportsTokenlessValuesFirstLastAddedFirst)
{
    JSFinalizationRegistry* registry = makeRegistry();
    JSObject* token = kept();
    registry->registerTarget(vm(), doomed(), jsNumber(10), JSValue(token));
    registry->registerTarget(vm(), doomed(), jsNumber(1), jsUndefined());
    registry->registerTarget(vm(), doomed(), jsNumber(11), JSValue(token));
    registry->registerTarget(vm(), doomed(), jsNumber(2), jsUndefined());
    registry->registerTarget(vm(), doomed(), jsNumber(3), jsUndefined());
    pass(registry);
    ASSERT_EQ(registry->deadCount(), 5u);
    runTasks();
    const std::vector<JSValue> expected { jsNumber(3), jsNumber(2), jsNumber(1), jsNumber(11), jsNumber(10) };
    EXPECT_EQ(g_seenHoldings, expected);
    // The callback is its own this value.
    for (JSValue thisValue : g_seenThis)
        EXPECT_EQ(thisValue, registry->callback());
    EXPECT_EQ(registry->deadCount(), 0u);
}

TEST_F(FinalizationRegistryTest, AThrowingCallbackStopsTheRunAndALaterPassRequeues)
{
    JSFinalizationRegistry* registry = makeRegistry();
    registry->registerTarget(vm(), doomed(), jsNumber(1), jsUndefined());
    registry->registerTarget(vm(), doomed(), jsNumber(2), jsUndefined());
    registry->registerTarget(vm(), doomed(), jsNumber(99), jsUndefined());
    pass(registry);
    runTasks();
    ASSERT_TRUE(vm().hasPendingException());
    vm().clearPendingException();
    const std::vector<JSValue> seen { jsNumber(99) };
    EXPECT_EQ(g_seenHoldings, seen);
    EXPECT_EQ(registry->deadCount(), 2u);
    EXPECT_FALSE(registry->cleanupScheduled());

    // Nothing dies in the next pass, but values are pending: a new task.
    pass(registry);
    EXPECT_TRUE(registry->cleanupScheduled());
    runTasks();
    const std::vector<JSValue> all { jsNumber(99), jsNumber(2), jsNumber(1) };
    EXPECT_EQ(g_seenHoldings, all);
}

// Through a real collection: targets the collector did not reach die, held
// values are marked through the registry.
NEVER_INLINE static void registerUnreachableTargets(VM& vm, JSGlobalObject* global, JSFinalizationRegistry* registry, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        registry->registerTarget(vm, JSObject::create(vm, global->plainObjectStructure()), jsNumber(static_cast<int32_t>(i)), jsUndefined());
}

TEST_F(FinalizationRegistryTest, TheCollectorsPassFindsDeadTargetsAndKeepsHeldValues)
{
    JSFinalizationRegistry* registry = makeRegistry();
    JSObject* target = kept();
    registry->registerTarget(vm(), target, JSValue(JSObject::create(vm(), m_global->plainObjectStructure())), jsUndefined());
    registerUnreachableTargets(vm(), m_global, registry, 20);
    clearDeadStack();
    vm().heap.collect(true, { CollectionScope::Full, nullptr, 0 });
    // A stale copy on the stack may keep the odd target alive.
    EXPECT_GE(registry->deadCount(), 18u);
    EXPECT_TRUE(registry->cleanupScheduled());
    auto live = registry->liveRegistrationsSnapshot();
    ASSERT_GE(live.size(), 1u);
    EXPECT_EQ(live[0].target, target);
    ASSERT_TRUE(live[0].holdings.isObject());
    EXPECT_TRUE(vm().heap.isMarked(live[0].holdings.asCell()));
    runTasks();
    EXPECT_EQ(g_seenHoldings.size(), 20u - (live.size() - 1));
}

TEST_F(FinalizationRegistryTest, ATokenThatIsNotACellEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    JSFinalizationRegistry* registry = makeRegistry();
    JSObject* target = kept();
    EXPECT_DEATH(registry->registerTarget(vm(), target, jsNumber(1), jsNumber(3)), "");
}

} // namespace
} // namespace ZVN
