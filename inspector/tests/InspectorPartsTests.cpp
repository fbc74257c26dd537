#include "inspector/FrontendSet.h"
#include "inspector/InjectedScriptHost.h"
#include "inspector/InspectorStopwatch.h"
#include "inspector/TrackedReferences.h"
#include "inspector/remote/InspectionTarget.h"
#include "inspector/remote/RemoteInspectorHub.h"
#include "ktl/json/JSONValues.h"
#include "ktl/threading/WeakReference.h"
#include "runtime/tests/ObjectModelTestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace ZVN {
namespace {

class TestTarget final : public DebuggableTarget {
public:
    TestTarget(TargetKind kind, uint8_t inspectability, bool hasLocalDebugger = false)
        : m_kind(kind)
        , m_hasLocalDebugger(hasLocalDebugger)
    {
        setInspectability(inspectability);
    }

    void connect(FrontendSink&, bool, bool) final { }
    void disconnect(FrontendSink&) final { }
    TargetKind kind() const final { return m_kind; }
    void receiveFromFrontend(const String&) final { }
    String name() const final { return String("page \"one\""); }
    String url() const final { return String("file:///one.js"); }
    bool hasLocalDebugger() const final { return m_hasLocalDebugger; }
    void waitForAutomaticInspection() final { m_waitingForAutomaticInspection = true; }

private:
    TargetKind m_kind;
    bool m_hasLocalDebugger;
};

static std::string text(const RefPtr<KTL::JSONImpl::Object>& object)
{
    if (!object)
        return "null";
    CString utf8 = object->toJSONString().utf8();
    return std::string(utf8.data(), utf8.length());
}

TEST(TargetListing, TheKindDecidesTheTypeAndWhetherTheTargetIsListed)
{
    struct Case {
        TargetKind kind;
        uint8_t inspectability;
        const char* listing;
    };
    static constexpr Case cases[] = {
        { TargetKind::JavaScript, 0, "{\"name\":\"page \\\"one\\\"\",\"url\":\"file:///one.js\",\"targetID\":0,\"hasLocalDebugger\":false,\"type\":\"javascript\"}" },
        { TargetKind::WebPage, 0, "{\"name\":\"page \\\"one\\\"\",\"url\":\"file:///one.js\",\"targetID\":0,\"hasLocalDebugger\":false,\"type\":\"web-page\"}" },
        { TargetKind::WebPageLegacy, 0, "{\"name\":\"page \\\"one\\\"\",\"url\":\"file:///one.js\",\"targetID\":0,\"hasLocalDebugger\":false,\"type\":\"web-page\"}" },
        { TargetKind::WasmDebugger, 0, "{\"name\":\"page \\\"one\\\"\",\"url\":\"file:///one.js\",\"targetID\":0,\"hasLocalDebugger\":false,\"type\":\"wasm-debugger\"}" },
        { TargetKind::Unnamed, 0, "{\"name\":\"page \\\"one\\\"\",\"url\":\"file:///one.js\",\"targetID\":0,\"hasLocalDebugger\":false}" },
        { TargetKind::ServiceWorker, 0, "null" },
        { TargetKind::JavaScript, 1, "null" },
        { TargetKind::WebPage, 7, "null" },
    };
    for (const Case& test : cases) {
        TestTarget* target = new TestTarget(test.kind, test.inspectability);
        EXPECT_EQ(text(RemoteInspectorHub::listingForDebuggableTarget(*target)), test.listing) << unsigned(test.kind);
        target->deref();
    }
}

TEST(TargetListing, RemoteControlNeedsInspectabilityOrALocalDebugger)
{
    struct Case {
        uint8_t inspectability;
        bool hasLocalDebugger;
        bool allowed;
    };
    static constexpr Case cases[] = { { 0, false, true }, { 1, false, false }, { 1, true, true }, { 0, true, true } };
    for (const Case& test : cases) {
        TestTarget* target = new TestTarget(TargetKind::JavaScript, test.inspectability, test.hasLocalDebugger);
        EXPECT_EQ(target->allowsRemoteControl(), test.allowed);
        target->deref();
    }
}

TEST(RemoteInspectorHub, RegistrationListsAnInspectableTargetUnderItsIdentifier)
{
    RemoteInspectorHub& hub = RemoteInspectorHub::singleton();
    EXPECT_EQ(&hub, &RemoteInspectorHub::singleton());
    TestTarget* listed = new TestTarget(TargetKind::JavaScript, 0);
    TestTarget* hidden = new TestTarget(TargetKind::JavaScript, 1);
    hub.registerTarget(*listed);
    hub.registerTarget(*hidden);
    uint32_t listedIdentifier = listed->targetIdentifier();
    uint32_t hiddenIdentifier = hidden->targetIdentifier();
    EXPECT_NE(listedIdentifier, 0u);
    EXPECT_NE(hiddenIdentifier, listedIdentifier);
    EXPECT_EQ(hub.target(hiddenIdentifier), hidden);
    EXPECT_FALSE(hub.listing(hiddenIdentifier));
    RefPtr<KTL::JSONImpl::Object> listing = hub.listing(listedIdentifier);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->getInteger("targetID"_s), std::optional<int32_t>(static_cast<int32_t>(listedIdentifier)));

    listed->deref();
    hidden->deref();
    EXPECT_FALSE(hub.target(listedIdentifier));
    EXPECT_FALSE(hub.listing(listedIdentifier));
    EXPECT_FALSE(hub.target(hiddenIdentifier));
    // An identifier that is never given is never found.
    EXPECT_FALSE(hub.target(0));
    EXPECT_FALSE(hub.target(UINT32_MAX));
}

TEST(RemoteInspectorHub, IdentifiersWrapPastTheReservedValuesAndSkipThoseInUse)
{
    RemoteInspectorHub& hub = RemoteInspectorHub::singleton();
    TestTarget* first = new TestTarget(TargetKind::JavaScript, 0);
    hub.registerTarget(*first);
    hub.setNextTargetIdentifier(first->targetIdentifier());
    TestTarget* second = new TestTarget(TargetKind::JavaScript, 0);
    hub.registerTarget(*second);
    EXPECT_EQ(second->targetIdentifier(), first->targetIdentifier() + 1);

    hub.setNextTargetIdentifier(0xFFFFFFFE);
    TestTarget* last = new TestTarget(TargetKind::JavaScript, 0);
    TestTarget* wrapped = new TestTarget(TargetKind::JavaScript, 0);
    hub.registerTarget(*last);
    hub.registerTarget(*wrapped);
    EXPECT_EQ(last->targetIdentifier(), 0xFFFFFFFEu);
    // Past 0xFFFFFFFF and 0, to the first identifier from 1 that is free.
    uint32_t identifier = wrapped->targetIdentifier();
    EXPECT_GE(identifier, 1u);
    EXPECT_LT(identifier, 0xFFFFFFFEu);
    for (uint32_t inUse = 1; inUse < identifier; ++inUse)
        EXPECT_TRUE(hub.target(inUse)) << inUse;
    RefPtr<KTL::JSONImpl::Object> listing = hub.listing(0xFFFFFFFE);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->getDouble("targetID"_s), std::optional<double>(4294967294.0));

    for (TestTarget* target : { first, second, last, wrapped })
        target->deref();
}

class CountingHost final : public InjectedScriptHost {
public:
    explicit CountingHost(unsigned& destructions)
        : m_destructions(destructions)
    {
    }
    ~CountingHost() final { ++m_destructions; }

private:
    unsigned& m_destructions;
};

TEST(InjectedScriptHost, TheHostIsCountedAndGoesWithItsLastReference)
{
    unsigned destructions = 0;
    RefPtr<InjectedScriptHost> host = adoptRef(*new CountingHost(destructions));
    EXPECT_EQ(host->refCount(), 1u);
    {
        RefPtr<InjectedScriptHost> wrapperReference = host;
        EXPECT_EQ(host->refCount(), 2u);
    }
    EXPECT_EQ(host->refCount(), 1u);
    EXPECT_EQ(destructions, 0u);
    host = nullptr;
    EXPECT_EQ(destructions, 1u);
}

// The questions take the realm's VM, so they are asked with a real one.
using InjectedScriptHostTest = ObjectModelTest;

TEST_F(InjectedScriptHostTest, TheBaseHostAnswersNothing)
{
    RefPtr<InjectedScriptHost> host = adoptRef(*new InjectedScriptHost);
    EXPECT_TRUE(host->subtype(globalObject(), jsNumber(1)).isUndefined());
    EXPECT_FALSE(host->getInternalProperties(vm(), globalObject(), jsNumber(1)));
    EXPECT_FALSE(host->isHTMLAllCollection(vm(), jsNumber(1)));
    EXPECT_FALSE(host->savedResultAlias());
    host->setSavedResultAlias(String());
    ASSERT_TRUE(host->savedResultAlias());
    EXPECT_TRUE(host->savedResultAlias()->isNull());
    host->setSavedResultAlias(String("$x"));
    EXPECT_EQ(*host->savedResultAlias(), String("$x"));
}

class Watched final : public CanMakeWeakReference<Watched> { };

TEST(WeakReference, HoldersReadNullOnceTheObjectIsGoneAndTheLastFreesTheRecord)
{
    Watched* object = new Watched;
    EXPECT_FALSE(object->weakReferenceRecord());
    WeakReference<Watched> first = object->weakReference();
    WeakReference<Watched> second = object->weakReference();
    EXPECT_EQ(first.record(), second.record());
    EXPECT_EQ(first.record()->refCount(), 3u);
    EXPECT_EQ(first.get(), object);
    delete object;
    EXPECT_FALSE(first.get());
    EXPECT_FALSE(second);
    EXPECT_EQ(first.record()->refCount(), 2u);
    WeakReference<Watched> empty;
    EXPECT_FALSE(empty.get());
    EXPECT_FALSE(empty.record());
}

class EmptySink final : public FrontendSink {
public:
    EmptySink(Vector<int>& log, int number)
        : m_log(log)
        , m_number(number)
    {
    }
    uint32_t sinkKind() const final { return 0; }
    void deliverMessage(const String&) final { m_log.append(m_number); }

private:
    Vector<int>& m_log;
    int m_number;
};

TEST(FrontendSet, SinksAreListedOnceAndToldInListOrder)
{
    Vector<int> log;
    EmptySink one(log, 1), two(log, 2), three(log, 3);
    RefPtr<FrontendSet> set = adoptRef(*new FrontendSet);
    set->add(two);
    set->add(one);
    set->add(two);
    set->add(three);
    EXPECT_EQ(set->size(), 3u);
    set->sendMessage(String("{}"));
    EXPECT_EQ(log, Vector<int>({ 2, 1, 3 }));
    EXPECT_TRUE(set->remove(one));
    EXPECT_FALSE(set->remove(one));
    log.clear();
    set->sendMessage(String("{}"));
    EXPECT_EQ(log, Vector<int>({ 2, 3 }));
}

// Reachable, so that the leak checker does not count the kept storage.
static FrontendSet* s_keptStorage;

TEST(TrackedReferences, DeletingWhileReferencedKeepsZeroFilledStorage)
{
    FrontendSet* set = new FrontendSet;
    s_keptStorage = set;
    set->addTrackedReference();
    set->deref();
    // Still allocated, every byte zero.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(set);
    for (size_t index = 0; index < sizeof(FrontendSet); ++index)
        EXPECT_EQ(bytes[index], 0u) << index;
}

TEST(TrackedReferencesDeathTest, ReleasingAReferenceNotTakenEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            AtomicTrackedReferences atomic;
            atomic.releaseTrackedReference();
        },
        "Released a tracked reference that was not taken");
    EXPECT_DEATH(
        {
            PlainTrackedReferences plain;
            plain.addTrackedReference();
            plain.releaseTrackedReference();
            plain.releaseTrackedReference();
        },
        "Released a tracked reference that was not taken");
}

TEST(InspectorStopwatch, StoppingRecordsTheRunningInterval)
{
    RefPtr<InspectorStopwatch> stopwatch = adoptRef(*new InspectorStopwatch);
    EXPECT_FALSE(stopwatch->isActive());
    EXPECT_EQ(stopwatch->elapsedTime(), 0);
    stopwatch->stop();
    EXPECT_TRUE(stopwatch->intervals().isEmpty());
    stopwatch->start();
    EXPECT_TRUE(stopwatch->isActive());
    stopwatch->stop();
    stopwatch->start();
    stopwatch->stop();
    ASSERT_EQ(stopwatch->intervals().size(), 2u);
    double total = 0;
    for (auto& [start, end] : stopwatch->intervals()) {
        EXPECT_LE(start, end);
        total += end - start;
    }
    EXPECT_DOUBLE_EQ(stopwatch->elapsedTime(), total);
    EXPECT_FALSE(stopwatch->isActive());
}

} // namespace
} // namespace ZVN
