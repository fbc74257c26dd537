#include "inspector/GlobalObjectInspector.h"
#include "inspector/GlobalObjectInspectorTarget.h"
#include "inspector/remote/RemoteInspectorHub.h"
#include "ktl/threading/RunLoop.h"
#include "ktl/threading/WeakPtr.h"
#include "runtime/tests/ObjectModelTestSupport.h"

#include <gtest/gtest.h>

namespace ZVN {
namespace {

class RecordingSink final : public FrontendSink {
public:
    uint32_t sinkKind() const final { return 0; }
    void deliverMessage(const String& message) final { messages.append(message); }
    Vector<String> messages;
};

class RealmInspector : public ObjectModelTest {
protected:
    static JSGlobalObject* createRealm() { return JSGlobalObject::create(vm(), JSGlobalObject::createStructure(vm())); }
    static GlobalObjectInspector* inspectorOf(JSGlobalObject* realm) { return static_cast<GlobalObjectInspector*>(realm->inspectorController()); }
};

TEST_F(RealmInspector, ARealmGetsItsInspectorAndKeepsItsConsoleClientWeakly)
{
    JSGlobalObject* realm = createRealm();
    auto* inspector = dynamic_cast<GlobalObjectInspector*>(realm->inspectorController());
    ASSERT_TRUE(inspector);
    EXPECT_EQ(&inspector->globalObject(), realm);
    EXPECT_EQ(realm->consoleSink(), static_cast<ConsoleSink*>(&inspector->consoleClient()));

    // One shared record: the client's own count and the realm's.
    WeakReferenceRecord* record = realm->consoleSinkReference().record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record, inspector->consoleClient().weakReferenceRecord());
    EXPECT_EQ(record->refCount(), 2u);
    EXPECT_EQ(record->object(), static_cast<void*>(static_cast<ConsoleSink*>(&inspector->consoleClient())));

    // The empty parts of a fresh inspector.
    EXPECT_TRUE(inspector->frontendSet().isEmpty());
    EXPECT_EQ(&inspector->backendDispatcher().frontendSet(), &inspector->frontendSet());
    EXPECT_EQ(inspector->injectedScriptRegistry().environment(), static_cast<AgentEnvironment*>(inspector));
    EXPECT_FALSE(inspector->injectedScriptRegistry().hasIdFor(realm));
    EXPECT_EQ(inspector->injectedScriptRegistry().host().refCount(), 1u);
    EXPECT_TRUE(inspector->stopwatch().isActive());
    EXPECT_EQ(&inspector->vm(), &vm());

    // The realm's reference outlives the client: it then reads null, and the
    // record stays for the realm alone.
    record->ref();
    realm->setInspectorController(nullptr);
    EXPECT_FALSE(realm->consoleSink());
    EXPECT_EQ(record->object(), nullptr);
    EXPECT_EQ(record->refCount(), 2u);
    record->deref();
}

TEST_F(RealmInspector, EachRealmsTargetIsRegisteredUnderItsOwnIdentifier)
{
    JSGlobalObject* first = createRealm();
    JSGlobalObject* second = createRealm();
    RemoteInspectorHub& hub = RemoteInspectorHub::singleton();
    EXPECT_TRUE(hub.enabled());
    for (JSGlobalObject* realm : { first, second }) {
        GlobalObjectInspectorTarget* target = realm->inspectorTarget();
        ASSERT_TRUE(target);
        EXPECT_NE(target->targetIdentifier(), 0u);
        EXPECT_NE(target->targetIdentifier(), UINT32_MAX);
        EXPECT_EQ(hub.target(target->targetIdentifier()), target);
        EXPECT_EQ(target->globalObject(), realm);
        // As the record starts: one reference, not waiting, not inspectable,
        // a script target; so the hub lists no listing for it.
        EXPECT_EQ(target->strongCount(), 1u);
        EXPECT_FALSE(target->isWaitingForAutomaticInspection());
        EXPECT_EQ(target->inspectability(), 1u);
        EXPECT_EQ(target->kind(), TargetKind::JavaScript);
        EXPECT_FALSE(hub.listing(target->targetIdentifier()));
        EXPECT_FALSE(target->allowsRemoteControl());
    }
    EXPECT_NE(first->inspectorTarget()->targetIdentifier(), second->inspectorTarget()->targetIdentifier());
}

TEST_F(RealmInspector, ReleasingTheRealmsReferenceUnregistersTheTarget)
{
    JSGlobalObject* realm = createRealm();
    GlobalObjectInspectorTarget* target = createInspectorTarget(*realm);
    uint32_t identifier = target->targetIdentifier();
    ASSERT_EQ(RemoteInspectorHub::singleton().target(identifier), target);

    // A connection-style weak pointer sees the target go.
    WeakPtr<InspectionTarget> weak(static_cast<InspectionTarget*>(target));
    releaseInspectorTarget(target);
    EXPECT_FALSE(RemoteInspectorHub::singleton().target(identifier));
    EXPECT_FALSE(weak.get());
    releaseInspectorTarget(nullptr);
}

TEST_F(RealmInspector, TheTargetForwardsToTheInspector)
{
    JSGlobalObject* realm = createRealm();
    GlobalObjectInspectorTarget* target = realm->inspectorTarget();
    EXPECT_EQ(target->name(), String("VARevaver"));
    realm->setInspectorName(String("worker realm"));
    EXPECT_EQ(target->name(), String("worker realm"));
    realm->setInspectorName(emptyString());
    EXPECT_EQ(target->name(), String("VARevaver"));
    EXPECT_TRUE(target->url().isNull());
    EXPECT_FALSE(target->hasLocalDebugger());

    GlobalObjectInspector* inspector = inspectorOf(realm);
    RecordingSink sink;
    target->connect(sink, true, true);
    target->connect(sink, true, false);
    EXPECT_EQ(inspector->frontendSet().size(), 1u);
    EXPECT_TRUE(inspector->isAutomaticInspection());
    EXPECT_FALSE(inspector->pauseAfterInitialization());
    target->receiveFromFrontend(String("{\"id\":1}"));
    EXPECT_EQ(inspector->backendDispatcher().lastMessage(), String("{\"id\":1}"));
    // The inspector's tracked reference is dropped after each call.
    EXPECT_EQ(inspector->trackedReferenceCount(), 0u);
    target->disconnect(sink);
    EXPECT_TRUE(inspector->frontendSet().isEmpty());
    EXPECT_FALSE(inspector->isAutomaticInspection());

    // A detached target does nothing.
    target->detachRealm();
    target->connect(sink, false, false);
    EXPECT_TRUE(inspector->frontendSet().isEmpty());
    EXPECT_EQ(target->name(), String("VARevaver"));
}

TEST_F(RealmInspector, WaitingForAutomaticInspectionEndsWhenTheFrontEndIsReady)
{
    JSGlobalObject* realm = createRealm();
    GlobalObjectInspectorTarget* target = realm->inspectorTarget();
    RecordingSink sink;
    target->connect(sink, true, false);
    // The front end reports it is ready from within a run-loop cycle.
    RunLoop::current().dispatch([realm] { inspectorOf(realm)->frontendReady(); });
    target->waitForAutomaticInspection();
    EXPECT_FALSE(target->isWaitingForAutomaticInspection());
    target->disconnect(sink);
}

TEST_F(RealmInspector, TheConsoleClientAsksWhetherInspectionIsAllowed)
{
    JSGlobalObject* realm = createRealm();
    GlobalObjectInspector* inspector = inspectorOf(realm);
    GlobalObjectInspectorTarget* target = realm->inspectorTarget();
    struct Case {
        uint8_t inspectability;
        bool allowed;
    };
    static constexpr Case cases[] = { { 1, false }, { 0, true }, { 2, false }, { 1, false } };
    for (const Case& test : cases) {
        target->setInspectability(test.inspectability);
        EXPECT_EQ(inspector->inspectionAllowed(), test.allowed) << unsigned(test.inspectability);
        EXPECT_EQ(inspector->consoleClient().inspectionAllowed(), test.allowed) << unsigned(test.inspectability);
        EXPECT_EQ(target->allowsRemoteControl(), test.allowed) << unsigned(test.inspectability);
    }
}

TEST_F(RealmInspector, TheRegistryNumbersRealmsAndNeverReusesAnId)
{
    JSGlobalObject* realm = createRealm();
    JSGlobalObject* other = createRealm();
    InjectedScriptRegistry& registry = inspectorOf(realm)->injectedScriptRegistry();
    EXPECT_EQ(registry.idFor(realm), 1);
    EXPECT_EQ(registry.idFor(other), 2);
    EXPECT_EQ(registry.idFor(realm), 1);
    registry.detach();
    EXPECT_FALSE(registry.hasIdFor(realm));
    EXPECT_EQ(registry.idFor(realm), 3);
    EXPECT_EQ(registry.protectionCount(), 0u);
}

using RealmInspectorDeathTest = RealmInspector;

TEST_F(RealmInspectorDeathTest, TakingTheConsoleReferenceWithoutAControllerEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(realmConsoleSinkReference(nullptr), "The realm has no inspector controller");
}

TEST_F(RealmInspectorDeathTest, ConnectingToARealmWithoutAnInspectorEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            JSGlobalObject* realm = createRealm();
            realm->setInspectorController(nullptr);
            RecordingSink sink;
            realm->inspectorTarget()->connect(sink, true, false);
        },
        "The realm has no inspector");
}

} // namespace
} // namespace ZVN
