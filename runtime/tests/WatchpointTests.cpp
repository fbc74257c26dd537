#include "ObjectModelTestSupport.h"

#include "runtime/object/StructureRareData.h"
#include "runtime/object/StructureWatchpoints.h"
#include "runtime/object/TransitionKind.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/options/Options.h"

#include <string>
#include <vector>

namespace ZVN {
namespace {

// A watchpoint of a kind without behaviour that records its firings.
struct FiringLog {
    std::vector<std::string> fired;
    std::vector<bool> linkedWhenFired;
    std::vector<std::string> details;
};

class RecordingWatchpoint final : public AdaptivePropertyValueWatchpoint {
public:
    RecordingWatchpoint(FiringLog& log, std::string name)
        : AdaptivePropertyValueWatchpoint(ObjectPropertyCondition {})
        , m_log(log)
        , m_name(std::move(name))
    {
    }
    void handleFire(VM&, const FireDetail& detail) override
    {
        m_log.fired.push_back(m_name);
        m_log.linkedWhenFired.push_back(structureWatchpoint().next || structureWatchpoint().previous);
        StringPrintStream text;
        detail.dump(text);
        CString printed = text.toCString();
        m_log.details.emplace_back(printed.data(), printed.length());
    }
    Watchpoint* watchpoint() { return &structureWatchpoint(); }

private:
    FiringLog& m_log;
    std::string m_name;
};

class FakeCodeBlock final : public CodeBlock {
public:
    bool isLive() const override { return live; }
    void jettison(JettisonReason reason, bool countReoptimization, const FireDetail*) override
    {
        ++jettisons;
        EXPECT_EQ(reason, JettisonReason::UnprofiledWatchpoint);
        EXPECT_TRUE(countReoptimization);
    }
    void clearMetadata(const void* instruction) override { cleared.push_back(instruction); }
    void dump(PrintStream& out) const override { out.printf("<fake code block>"); }

    bool live { true };
    unsigned jettisons { 0 };
    std::vector<const void*> cleared;
};

class FakeAccessCache final : public AccessCacheRecord {
public:
    void reset(CodeBlock* owner) override
    {
        ++resets;
        EXPECT_TRUE(owner->lock().isHeld());
    }
    unsigned resets { 0 };
};

using Watchpoints = ObjectModelTest;

TEST_F(Watchpoints, FiringRunsTheNewestFirstWithEachUnlinked)
{
    FiringLog log;
    RecordingWatchpoint first(log, "first"), second(log, "second"), third(log, "third");
    WatchpointSet* set = WatchpointSet::create(ClearWatchpoint);
    set->add(first.watchpoint());
    EXPECT_EQ(set->state(), IsWatched);
    EXPECT_TRUE(set->hadWatchpoints());
    set->add(second.watchpoint());
    set->add(third.watchpoint());

    set->fireAll(vm(), "because");
    EXPECT_EQ(log.fired, (std::vector<std::string> { "third", "second", "first" }));
    EXPECT_EQ(log.linkedWhenFired, (std::vector<bool> { false, false, false }));
    EXPECT_EQ(log.details[0], "because");
    EXPECT_EQ(set->state(), IsInvalidated);
    EXPECT_TRUE(set->hadWatchpoints());
    // Firing an invalidated set again does nothing.
    set->fireAll(vm(), TextFireDetail("again"));
    EXPECT_EQ(log.fired.size(), 3u);
    set->deref();

    WatchpointSet* clear = WatchpointSet::create(ClearWatchpoint);
    clear->fireAll(vm(), TextFireDetail("nobody relies on it"));
    EXPECT_EQ(clear->state(), ClearWatchpoint);
    clear->deref();

    WatchpointSet* notInvalidated = WatchpointSet::create(IsWatched);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(notInvalidated->fireInvalidatedSet(vm(), TextFireDetail("x")), "");
    notInvalidated->deref();
}

TEST_F(Watchpoints, MovingAppendsTheListAndInvalidatesTheSource)
{
    FiringLog log;
    RecordingWatchpoint p(log, "P"), q(log, "Q"), r(log, "R");
    WatchpointSet* source = WatchpointSet::create(ClearWatchpoint);
    WatchpointSet* target = WatchpointSet::create(ClearWatchpoint);
    source->add(q.watchpoint());
    source->add(p.watchpoint());
    target->add(r.watchpoint());

    source->moveWatchpointsInto(*target);
    std::vector<Watchpoint*> order;
    target->forEachWatchpoint([&](Watchpoint* watchpoint) { order.push_back(watchpoint); });
    EXPECT_EQ(order, (std::vector<Watchpoint*> { r.watchpoint(), p.watchpoint(), q.watchpoint() }));
    EXPECT_EQ(source->state(), IsInvalidated);
    EXPECT_FALSE(source->hadWatchpoints());
    unsigned remaining = 0;
    source->forEachWatchpoint([&](Watchpoint*) { ++remaining; });
    EXPECT_EQ(remaining, 0u);

    // The last reference unlinks what is left, firing nothing.
    target->ref();
    target->deref();
    EXPECT_TRUE(p.watchpoint()->isOnList());
    target->deref();
    EXPECT_FALSE(p.watchpoint()->isOnList());
    EXPECT_FALSE(r.watchpoint()->next || r.watchpoint()->previous);
    EXPECT_TRUE(log.fired.empty());
    source->deref();
}

TEST_F(Watchpoints, InlineWordsKeepTheirStateUntilInflated)
{
    struct Case {
        WatchpointState initial;
        uint64_t afterFire;
    } cases[] = { { ClearWatchpoint, 1 }, { IsWatched, 5 }, { IsInvalidated, 5 } };
    for (const Case& c : cases) {
        InlineWatchpointSet set(c.initial);
        set.fireAll(vm(), "fire");
        EXPECT_EQ(set.word(), c.afterFire);
    }

    InlineWatchpointSet variable(ClearWatchpoint);
    Identifier x = name("x");
    JSObject* object = plainObject(jsNull());
    std::vector<uint64_t> words;
    for (int i = 0; i < 3; ++i) {
        variable.noteWrite(vm(), object, x);
        words.push_back(variable.word());
    }
    EXPECT_EQ(words, (std::vector<uint64_t> { 3, 5, 5 }));

    InlineWatchpointSet invalidated(IsInvalidated);
    WatchpointSet* inflated = invalidated.inflate();
    EXPECT_TRUE(invalidated.isFat());
    EXPECT_EQ(inflated->state(), IsInvalidated);
    EXPECT_FALSE(inflated->hadWatchpoints());
    EXPECT_EQ(inflated->refCount(), 1u);

    // An inflated variable set fires a write detail on the second write.
    FiringLog log;
    RecordingWatchpoint watcher(log, "w");
    InlineWatchpointSet watched(ClearWatchpoint);
    watched.add(watcher.watchpoint());
    watched.noteWrite(vm(), object, x);
    EXPECT_EQ(watched.state(), IsInvalidated);
    ASSERT_EQ(log.details.size(), 1u);
    EXPECT_EQ(log.details[0].rfind("Write to x in ", 0), 0u);
}

TEST_F(Watchpoints, KindsReactThroughTheirOwners)
{
    FakeCodeBlock codeBlock;
    FakeAccessCache cache;
    int instruction = 0;
    ObjectPropertyCondition condition { plainObject(jsNull()), 0, 0 };
    InlineWatchpointSet further(IsWatched);
    InlineCacheHandler handler;
    WatchpointSet* handlerSet = WatchpointSet::create(IsWatched);

    auto* jettison = new JettisonWatchpoint(&codeBlock);
    auto* metadata = new MetadataConditionWatchpoint(&codeBlock, &instruction, condition);
    auto* reset = new AccessCacheResetWatchpoint(&codeBlock, &cache);
    auto* optimized = new OptimizedCodeConditionWatchpoint(&codeBlock, condition);
    auto* chained = new ChainedSetWatchpoint(plainObject(jsNull()), &further);
    auto* handlerWatchpoint = new HandlerConditionWatchpoint(&handler, handlerSet, condition);
    EXPECT_EQ(handlerSet->refCount(), 2u);

    WatchpointSet* set = WatchpointSet::create(ClearWatchpoint);
    for (Watchpoint* watchpoint : std::initializer_list<Watchpoint*> { jettison, metadata, reset, optimized, chained, handlerWatchpoint })
        set->add(watchpoint);
    set->fireAll(vm(), "go");
    EXPECT_EQ(codeBlock.jettisons, 2u);
    EXPECT_EQ(codeBlock.cleared, (std::vector<const void*> { &instruction }));
    EXPECT_EQ(cache.resets, 1u);
    EXPECT_EQ(further.word(), InlineWatchpointSet::invalidatedWord);
    EXPECT_EQ(handlerSet->state(), IsInvalidated);

    // A dead code block's watchpoints do nothing.
    codeBlock.live = false;
    WatchpointSet* again = WatchpointSet::create(ClearWatchpoint);
    again->add(jettison);
    again->add(reset);
    again->fireAll(vm(), "dead");
    EXPECT_EQ(codeBlock.jettisons, 2u);
    EXPECT_EQ(cache.resets, 1u);

    for (Watchpoint* watchpoint : std::initializer_list<Watchpoint*> { jettison, metadata, reset, optimized, chained, handlerWatchpoint })
        deleteWatchpoint(watchpoint);
    EXPECT_EQ(handlerSet->refCount(), 1u);
    handlerSet->deref();
    set->deref();
    again->deref();
}

TEST_F(Watchpoints, JettisonFiringsAreLoggedUnderDumpDisassembly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        Options::dumpDisassembly() = true;
        FakeCodeBlock codeBlock;
        JettisonWatchpoint watchpoint(&codeBlock);
        WatchpointSet* set = WatchpointSet::create(ClearWatchpoint);
        set->add(&watchpoint);
        set->fireAll(vm(), "go");
        exit(codeBlock.jettisons == 1 ? 0 : 1);
    },
        testing::ExitedWithCode(0), "Firing watchpoint 0x[0-9A-F]+ on <fake code block>\n");
    // Optimized code guarding a condition that no longer holds names it.
    EXPECT_EXIT({
        Options::dumpDisassembly() = true;
        FakeCodeBlock codeBlock;
        OptimizedCodeConditionWatchpoint watchpoint(&codeBlock, ObjectPropertyCondition { plainObject(jsNull()), 0, 0 });
        WatchpointSet* set = WatchpointSet::create(ClearWatchpoint);
        set->add(&watchpoint);
        set->fireAll(vm(), "go");
        exit(codeBlock.jettisons == 1 ? 0 : 1);
    },
        testing::ExitedWithCode(0), "Firing watchpoint 0x[0-9A-F]+ \\(.+\\) on <fake code block>\n");
}

TEST_F(Watchpoints, LeavingAStructureFiresItsTransitionSet)
{
    Structure* structure = JSObject::createStructure(vm(), globalObject(), jsNull());
    EXPECT_EQ(structure->transitionWatchpointSetWord(), 3u);
    Structure::nonPropertyTransition(vm(), structure, TransitionKind::PreventExtensions);
    EXPECT_EQ(structure->transitionWatchpointSetWord(), 5u);

    FiringLog log;
    RecordingWatchpoint watcher(log, "w");
    Structure* watched = JSObject::createStructure(vm(), globalObject(), jsNull());
    watched->transitionWatchpointSet().add(watcher.watchpoint());
    EXPECT_NE(printed(*watched).find("Leaf (Watched)]"), std::string::npos);
    Structure* next = Structure::nonPropertyTransition(vm(), watched, TransitionKind::PreventExtensions);
    ASSERT_EQ(log.details.size(), 1u);
    EXPECT_EQ(log.details[0], "Structure transition from " + printed(*watched));
    EXPECT_TRUE(watched->hasFlag(StructureFlag::TransitionedWhileWatched));
    EXPECT_NE(printed(*watched).find("Shady leaf (Watched)]"), std::string::npos);

    // With a deferred record, firing waits for the end of the operation.
    RecordingWatchpoint later(log, "later");
    next->transitionWatchpointSet().add(later.watchpoint());
    {
        DeferredTransitionFire deferred(vm());
        Structure::nonPropertyTransition(vm(), next, TransitionKind::BecomePrototype, &deferred);
        EXPECT_EQ(log.fired.size(), 1u);
        EXPECT_EQ(next->transitionWatchpointSet().state(), IsInvalidated);
    }
    EXPECT_EQ(log.fired, (std::vector<std::string> { "w", "later" }));
    EXPECT_EQ(log.details[1], "Structure transition from " + printed(*next));
}

TEST_F(Watchpoints, ReplacementSetsExistOnlyForRealSlotsAndAreCounted)
{
    // Inline capacity 2: offsets 0 and 1 inline, the third property at 64.
    JSObject* object = plainObject(jsNull(), 2);
    for (const char* key : { "a", "b", "c" })
        ASSERT_TRUE(object->putDirect(vm(), name(key), jsNumber(1)));
    Structure* structure = object->structure();
    ASSERT_EQ(structure->maxOffset(), 64);

    struct Case {
        PropertyOffset offset;
        bool hasSet;
    } cases[] = { { invalidOffset, false }, { 0, true }, { 1, true }, { 2, false }, { 63, false }, { 64, true }, { 65, false } };
    uint32_t made = 0;
    for (const Case& c : cases) {
        WatchpointSet* set = structure->ensurePropertyReplacementWatchpointSet(vm(), c.offset);
        EXPECT_EQ(!!set, c.hasSet) << c.offset;
        if (!set)
            continue;
        ++made;
        EXPECT_EQ(set->state(), IsWatched);
        EXPECT_EQ(structure->ensurePropertyReplacementWatchpointSet(vm(), c.offset), set) << "one set per offset";
        EXPECT_EQ(structure->rareData()->replacementWatchpointSetCount(), made);
    }
    EXPECT_TRUE(structure->hasFlag(StructureFlag::HasReplacementWatchpoints));
    // The conversion state shares the counting word and is left alone.
    EXPECT_EQ(structure->rareData()->objectConversionState(), StructureRareData::objectConversionUndecided);

    // Firing counts a set down once; the fired set stays, invalidated.
    structure->firePropertyReplacementWatchpointSet(vm(), 0, "first");
    structure->firePropertyReplacementWatchpointSet(vm(), 0, "again");
    EXPECT_EQ(structure->rareData()->replacementWatchpointSetCount(), made - 1);
    EXPECT_EQ(structure->ensurePropertyReplacementWatchpointSet(vm(), 0)->state(), IsInvalidated);
    structure->propertyReplaced(1);
    structure->propertyReplaced(64);
    EXPECT_EQ(structure->rareData()->replacementWatchpointSetCount(), 0u);
    EXPECT_FALSE(structure->hasFlag(StructureFlag::HasReplacementWatchpoints));

    // An offset never watched: made and fired at once, the count unchanged.
    JSObject* other = plainObject(jsNull(), 2);
    ASSERT_TRUE(other->putDirect(vm(), name("a"), jsNumber(1)));
    ASSERT_TRUE(other->putDirect(vm(), name("b"), jsNumber(1)));
    other->structure()->ensurePropertyReplacementWatchpointSet(vm(), 1);
    other->structure()->propertyReplaced(0);
    EXPECT_EQ(other->structure()->propertyReplacementWatchpointSet(0)->state(), IsInvalidated);
    EXPECT_EQ(other->structure()->rareData()->replacementWatchpointSetCount(), 1u);

    // A key the structure never had creates nothing.
    Structure* before = other->structure();
    EXPECT_EQ(before->watchPropertyReplacement(vm(), name("neverAdded")), nullptr);
    EXPECT_EQ(before->rareData()->replacementWatchpointSetCount(), 1u);
    EXPECT_EQ(before->watchPropertyReplacement(vm(), name("b")), before->propertyReplacementWatchpointSet(1));
}

TEST_F(Watchpoints, OverwritingAPropertyFiresItsReplacementSet)
{
    struct Path {
        const char* name;
        void (*write)(JSObject*, const Identifier&);
    } paths[] = {
        { "assignment", [](JSObject* object, const Identifier& key) {
             PutPropertySlot slot(JSValue(object), true);
             EXPECT_TRUE(JSCell::put(object, globalObject(), key, jsNumber(2), slot));
         } },
        { "definition", [](JSObject* object, const Identifier& key) { EXPECT_TRUE(object->putDirect(vm(), key, jsNumber(2))); } },
        { "redefinition", [](JSObject* object, const Identifier& key) {
             EXPECT_TRUE(object->putDirect(vm(), key, jsNumber(2), PropertyAttribute::DontEnum));
         } },
        { "batch", [](JSObject* object, const Identifier& key) {
             PropertyName keys[] = { key };
             JSValue values[] = { jsNumber(2) };
             object->putDirectPropertiesBatch(vm(), keys, values, 1);
         } },
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        JSObject* object = plainObject(jsNull());
        Identifier key = name("x");
        ASSERT_TRUE(object->putDirect(vm(), key, jsNumber(1)));
        FiringLog log;
        RecordingWatchpoint watcher(log, "x");
        WatchpointSet* set = object->structure()->watchPropertyReplacement(vm(), key);
        ASSERT_TRUE(set);
        set->add(watcher.watchpoint());

        // A new property is no replacement.
        ASSERT_TRUE(object->putDirect(vm(), name("y"), jsNumber(1)));
        EXPECT_TRUE(log.fired.empty());
        // The set belongs to the structure the object had; one on the new
        // structure is what the write sees.
        RecordingWatchpoint current(log, "current");
        object->structure()->watchPropertyReplacement(vm(), key)->add(current.watchpoint());
        path.write(object, key);
        EXPECT_EQ(log.fired, std::vector<std::string> { "current" });
        ASSERT_EQ(log.details.size(), 1u);
        EXPECT_EQ(object->getDirect(vm(), key), jsNumber(2));
    }
}

TEST_F(Watchpoints, OrdinaryToPrimitiveWatchesTheMethodsAlongTheChain)
{
    JSObject* prototype = plainObject(jsNull());
    ASSERT_TRUE(prototype->putDirect(vm(), vm().propertyNames->valueOf, jsNumber(0)));
    JSObject* object = plainObject(JSValue(prototype));
    ASSERT_TRUE(object->putDirect(vm(), vm().propertyNames->toString, jsNumber(0)));
    // Neither value is callable: the conversion throws after the watching.
    object->ordinaryToPrimitive(globalObject(), NoPreference);
    EXPECT_TRUE(vm().exception());
    vm().clearPendingException();
    for (JSObject* onChain : { object, prototype }) {
        Structure* structure = onChain->structure();
        EXPECT_TRUE(structure->hasFlag(StructureFlag::WatchingInternalProperties));
        EXPECT_EQ(structure->rareData()->replacementWatchpointSetCount(), 1u) << "only the method it has";
    }
}

} // namespace
} // namespace ZVN
