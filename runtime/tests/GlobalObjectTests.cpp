#include "HostFrame.h"
#include "ObjectModelTestSupport.h"
#include "RecordingSlotVisitor.h"

#include "heap/CompleteSubspace.h"
#include "heap/HeapCrash.h"
#include "heap/tests/DeadStack.h"
#include "interpreter/CallFrame.h"
#include "ktl/core/Assertions.h"
#include "runtime/bytecode/PropertyCondition.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/global/JSGlobalLexicalEnvironment.h"
#include "runtime/global/JSGlobalObjectFunctions.h"
#include "runtime/global/JSGlobalProxy.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/SymbolTable.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/options/Options.h"
#include "runtime/promise/MicrotaskRunQueue.h"
#include "runtime/tests/CrashReasonTestSupport.h"
#include "runtime/vm/ApiLock.h"

#include <algorithm>
#include <set>
#include <vector>

namespace ZVN {
namespace {

using CrashReasonTestSupport::printCrashReason;

// A realm whose class has a static table with one constant, "answer" = 42.
class StaticTableRealm final : public JSGlobalObject {
public:
    DECLARE_INFO;

    static StaticTableRealm* create(VM& vm)
    {
        Structure* structure = Structure::create(vm, nullptr, jsNull(), TypeInfo(GlobalObjectType, JSGlobalObject::structureFlags | UsesStaticPropertyTable), info(), NonArray, 0);
        // In the realms' space, whose sweep runs the realm's destructor: a
        // realm that dies elsewhere would stay registered with the heap (its
        // weak maps) after its memory went.
        static_assert(sizeof(StaticTableRealm) == sizeof(JSGlobalObject));
        RELEASE_ASSERT(vm.globalObjectSpace);
        void* memory = vm.globalObjectSpace->allocate(sizeof(StaticTableRealm), AllocationFailureMode::Assert);
        *static_cast<uint32_t*>(memory) = 0;
        auto* realm = new (memory) StaticTableRealm(vm, structure);
        realm->finishCreation(vm);
        return realm;
    }

private:
    StaticTableRealm(VM& vm, Structure* structure)
        : JSGlobalObject(vm, structure, nullptr)
    {
    }
};

const StaticPropertyEntry s_staticEntries[] = {
    { "answer", 7, PropertyAttribute::DontEnum | StaticPropertyEntry::ConstantIntegerKind, 0, 42, 0 },
};
const StaticPropertyTableData s_staticTable(s_staticEntries);
const ClassInfo StaticTableRealm::s_info = ZVN_CLASS_INFO("GlobalObject", JSGlobalObject::info(), &s_staticTable.table, cellTypeRange(GlobalObjectType, GlobalObjectType), StaticTableRealm);

// Counts how often the set it watches fires.
class CountingWatchpoint final : public AdaptivePropertyValueWatchpoint {
public:
    CountingWatchpoint()
        : AdaptivePropertyValueWatchpoint(ObjectPropertyCondition {})
    {
    }
    void handleFire(VM&, const FireDetail&) override { ++fired; }
    unsigned fired { 0 };
};

class GlobalObjectTest : public ObjectModelTest {
protected:
    // Out of line, so that no copy of the realm's address stays in the
    // test's frame for the collection that follows.
    NEVER_INLINE static void destroyARealmByHandAndCheckWhatItReleased();

    static JSGlobalObject* freshRealm() { return JSGlobalObject::create(vm()); }

    static JSValue ownValue(JSObject* object, const char* text, unsigned* attributes = nullptr)
    {
        PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
        if (!object->methodTable()->getOwnProperty(object, globalObject(), name(text), slot))
            return JSValue();
        if (attributes)
            *attributes = slot.attributes();
        return slot.plainValue();
    }

    static bool put(JSObject* object, const char* text, JSValue value, JSValue receiver, bool strict = false)
    {
        PutPropertySlot slot(receiver, strict);
        return object->methodTable()->put(object, globalObject(), name(text), value, slot);
    }
};

TEST_F(GlobalObjectTest, ARealmStartsWithTheDefaultHooksAndItsInitialWatchpointStates)
{
    JSGlobalObject* realm = freshRealm();
    const GlobalObjectMethodTable* table = realm->globalObjectMethodTable();
    EXPECT_EQ(table, &JSGlobalObject::s_globalObjectMethodTable);
    EXPECT_EQ(realm->globalObjectMethodTable()->currentScriptExecutionOwner(realm), realm);
    EXPECT_EQ(realm->runtimeFlags(), 0u);
    EXPECT_EQ(realm->realmFlag(0), 0);
    EXPECT_EQ(realm->realmFlag(1), 1);
    EXPECT_EQ(realm->realmFlag(2), 1);
    EXPECT_EQ(static_cast<JSGlobalProxy*>(realm->globalThis())->target(), realm);
    EXPECT_EQ(realm->globalLexicalEnvironment()->next(), realm);
    EXPECT_FALSE(realm->trustedScriptStructureFromHost());

    // Hook 20 takes the string over and releases it.
    String code = String::fromUTF8("1 + 1");
    StringImpl* impl = code.impl();
    String keeper = code;
    uint32_t before = impl->refCount();
    EXPECT_TRUE(table->canCompileStrings(realm, 2, std::move(code), jsUndefined()));
    EXPECT_LT(impl->refCount(), before);

    // The set-up registers initializers; no registered constant but the
    // eight proxy operations (entries 24-31) and "substring", which
    // String.prototype shares, is made before its first read.
    LinkTimeConstantBlock& block = realm->linkTimeConstants();
    EXPECT_EQ(block.count, 160u);
    for (unsigned i = 0; i < numberOfLinkTimeConstants; ++i) {
        if (JSGlobalObject::linkTimeConstantInitializer(static_cast<LinkTimeConstant>(i))) {
            bool madeBySetUp = (i >= 24 && i <= 31) || i == static_cast<unsigned>(LinkTimeConstant::substring);
            EXPECT_EQ(block.slots[i].isInitialized(), madeBySetUp) << i;
        }
    }
    EXPECT_TRUE(realm->linkTimeConstantSlot(LinkTimeConstant::enqueueJob).rawWord() & LazyCellProperty::lazyBit);

    for (unsigned i = 0; i < JSGlobalObject::numberOfSeparateWatchpointSets; ++i) {
        EXPECT_EQ(realm->watchpointSet(i).state(), IsWatched) << i;
        EXPECT_EQ(realm->watchpointSet(i).refCount(), 1u) << i;
    }

    // 16 watched, watched, clear, watched, clear, clear, 14 watched, clear,
    // clear, watched, watched, 27 clear; the set-up then arms the species
    // sets of Promise, Array and RegExp (17, 19, 20).
    std::vector<WatchpointState> expected(16, IsWatched);
    for (WatchpointState state : { IsWatched, IsWatched, IsWatched, IsWatched, IsWatched })
        expected.push_back(state);
    expected.insert(expected.end(), 14, IsWatched);
    for (WatchpointState state : { ClearWatchpoint, ClearWatchpoint, IsWatched, IsWatched })
        expected.push_back(state);
    expected.insert(expected.end(), 27, ClearWatchpoint);
    ASSERT_EQ(expected.size(), JSGlobalObject::numberOfInlineWatchpointSets);
    for (unsigned i = 0; i < expected.size(); ++i)
        EXPECT_EQ(realm->inlineWatchpointSet(i).state(), expected[i]) << i;
}

TEST_F(GlobalObjectTest, ACustomHookTableIsPassedOnToTheRealmsItCreates)
{
    static GlobalObjectMethodTable custom = JSGlobalObject::s_globalObjectMethodTable;
    custom.javaScriptRuntimeFlags = [](uint32_t& flags, const JSGlobalObject*) { flags = 0x15; };
    JSGlobalObject* realm = JSGlobalObject::create(vm(), &custom);
    EXPECT_EQ(realm->runtimeFlags(), 0x15u);
    JSGlobalObject* derived = realm->globalObjectMethodTable()->deriveShadowRealmGlobalObject(realm);
    ASSERT_TRUE(derived);
    EXPECT_NE(derived, realm);
    EXPECT_EQ(derived->globalObjectMethodTable(), &custom);
    EXPECT_EQ(derived->runtimeFlags(), 0x15u);
}

TEST_F(GlobalObjectTest, TheDefaultRejectionTrackerKeepsUnhandledRejections)
{
    JSGlobalObject* realm = freshRealm();
    Vector<HandleSlot>& awaiting = vm().rejectedPromisesAwaitingReport;
    size_t before = awaiting.size();
    JSObject* promise = plainObject(jsNull());
    const GlobalObjectMethodTable* table = realm->globalObjectMethodTable();
    table->promiseRejectionTracker(realm, promise, JSPromiseRejectionOperation::Handle);
    EXPECT_EQ(awaiting.size(), before);
    table->promiseRejectionTracker(realm, promise, JSPromiseRejectionOperation::Reject);
    ASSERT_EQ(awaiting.size(), before + 1);
    // A strong handle: the collector sees the promise through the handle set.
    EXPECT_EQ(JSValue::decode(*awaiting.last()), JSValue(promise));
    RecordingSlotVisitor visitor;
    vm().heap.handleSet().markStrongHandles(visitor);
    EXPECT_TRUE(visitor.visited(promise));
}

void GlobalObjectTest::destroyARealmByHandAndCheckWhatItReleased()
{
    JSGlobalObject* realm = freshRealm();
    JSObject* holder = plainObject(jsNull());
    ASSERT_TRUE(holder->putDirect(vm(), name("p"), jsNumber(1)));
    ObjectPropertyCondition equivalence;
    realm->makeEquivalenceCondition(equivalence, holder, name("p"));
    realm->installEquivalenceWatchpoint(equivalence, realm->inlineWatchpointSet(0));
    ObjectPropertyCondition absence;
    realm->makeAbsenceCondition(absence, holder, name("q"), nullptr);
    realm->installAbsenceWatchpoint(absence, realm->inlineWatchpointSet(1));
    WatchpointSet* transitions = holder->structure()->transitionWatchpointSet().fat();
    ASSERT_TRUE(transitions);
    auto count = [&] {
        unsigned watchpoints = 0;
        transitions->forEachWatchpoint([&](Watchpoint*) { ++watchpoints; });
        return watchpoints;
    };
    EXPECT_EQ(count(), 2u);
    WatchpointSet* separate = &realm->watchpointSet(0);
    separate->ref();
    WatchpointSet* inflated = realm->inlineWatchpointSet(2).inflate();
    inflated->ref();

    destroyAsASweepWould(realm);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(separate->refCount(), 1u);
    EXPECT_EQ(inflated->refCount(), 1u);
    separate->deref();
    inflated->deref();
}

TEST_F(GlobalObjectTest, DestroyingARealmReleasesItsWatchpointsAndSets)
{
    destroyARealmByHandAndCheckWhatItReleased();
    // The destroyed realm is dead: the sweep of its block must not destroy
    // it again (its sets are gone).
    clearDeadStack();
    ApiLockHolder holder(vm());
    vm().heap.collect(true, { CollectionScope::Full, nullptr, 0 });
    vm().heap.sweepSynchronously();
    EXPECT_TRUE(globalObject()->objectPrototype());
}

// The realms' space is swept by the heap's global-object sweeper; the
// heap's second one, used by no space, calls the same destroy.
TEST_F(GlobalObjectTest, RealmsAreSweptByTheHeapsGlobalObjectSweeper)
{
    Heap& heap = vm().heap;
    ASSERT_TRUE(vm().globalObjectSpace);
    EXPECT_EQ(vm().globalObjectSpace->cellSweeper(), &heap.cellSweeper(CellSweeperID::JSGlobalObject));
    EXPECT_EQ(heap.cellSweepers().perClass(CellSweeperID::JSGlobalObject).destroyFunction(), &JSGlobalObject::destroy);
    EXPECT_EQ(heap.cellSweepers().perClass(CellSweeperID::SecondJSGlobalObject).destroyFunction(), &JSGlobalObject::destroy);
}

TEST_F(GlobalObjectTest, AForcedSeedGivesEveryRealmTheSameSequence)
{
    Options::forceWeakRandomSeed() = true;
    Options::forcedWeakRandomSeed() = 0;
    JSGlobalObject* first = freshRealm();
    JSGlobalObject* second = freshRealm();
    Options::forceWeakRandomSeed() = false;

    uint64_t x = 1;
    EXPECT_EQ(first->weakRandom().lowStateForTesting(), 1u);
    EXPECT_EQ(first->weakRandom().highStateForTesting(), (x << 23) ^ (x >> 26) ^ ((x ^ (x << 23)) >> 17));
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(first->weakRandom().getUint32(), second->weakRandom().getUint32());
}

TEST_F(GlobalObjectTest, AnOwnPropertyHidesABindingAndAStaticEntryHidesBoth)
{
    JSGlobalObject* realm = freshRealm();
    realm->addGlobalVar(name("shared"));
    EXPECT_TRUE(put(realm, "shared", jsNumber(1), realm));
    EXPECT_EQ(ownValue(realm, "shared"), jsNumber(1));
    ASSERT_TRUE(realm->putDirect(vm(), name("shared"), jsNumber(2)));
    EXPECT_EQ(ownValue(realm, "shared"), jsNumber(2));

    StaticTableRealm* withTable = StaticTableRealm::create(vm());
    withTable->addGlobalVar(name("answer"));
    unsigned attributes = 0;
    EXPECT_EQ(ownValue(withTable, "answer", &attributes), jsNumber(42));
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
}

TEST_F(GlobalObjectTest, OnlyCanonicalIndexNamesReachTheElements)
{
    JSGlobalObject* realm = freshRealm();
    realm->createInitialForValueAndSet(vm(), 0, jsNumber(10));
    struct Case {
        const char* name;
        bool index;
    };
    for (Case test : { Case { "0", true }, Case { "01", false }, Case { "4294967295", false } }) {
        if (!test.index) {
            realm->addGlobalVar(name(test.name));
            put(realm, test.name, jsNumber(20), realm);
        }
        EXPECT_EQ(ownValue(realm, test.name), jsNumber(test.index ? 10 : 20)) << test.name;
    }
}

TEST_F(GlobalObjectTest, DirectIndexedDefinitionsGoThroughTheRealmsOwnDefinition)
{
    JSGlobalObject* realm = freshRealm();
    EXPECT_TRUE(realm->putDirectIndex(globalObject(), 7, jsNumber(70)));
    EXPECT_EQ(ownValue(realm, "7"), jsNumber(70));
    unsigned attributes = 0;
    EXPECT_TRUE(realm->putDirectIndex(globalObject(), 8, jsNumber(80), PropertyAttribute::ReadOnly, PutDirectIndexShouldThrow));
    EXPECT_EQ(ownValue(realm, "8", &attributes), jsNumber(80));
    EXPECT_TRUE(attributes & PropertyAttribute::ReadOnly);
    EXPECT_FALSE(vm().exception());
}

TEST_F(GlobalObjectTest, GlobalVarBindingsReportTheirAttributes)
{
    JSGlobalObject* realm = freshRealm();
    uint32_t first = realm->addGlobalVar(name("a"));
    uint32_t second = realm->addGlobalVar(name("b"));
    EXPECT_EQ(second, first + 1);
    unsigned attributes = 0;
    EXPECT_EQ(ownValue(realm, "a", &attributes), jsUndefined());
    EXPECT_EQ(attributes, PropertyAttribute::DontDelete);
    // An ordinary get finds the binding.
    ASSERT_TRUE(put(realm, "b", jsNumber(8), realm));
    EXPECT_EQ(realm->get(realm, name("b")), jsNumber(8));
    {
        Locker locker { realm->symbolTable()->lock() };
        SymbolTableEntry* entry = realm->symbolTable()->get(locker, name("a").impl());
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->isFat(), Options::useJIT());
        EXPECT_TRUE(entry->bits() & SymbolTableEntry::notNullFlag);
    }
}

TEST_F(GlobalObjectTest, AConstThroughTheLexicalEnvironmentIsWrittenOnlyToInitialiseIt)
{
    JSGlobalObject* realm = freshRealm();
    JSGlobalLexicalEnvironment* lexical = realm->globalLexicalEnvironment();
    lexical->addBinding(name("c"), JSValue(), PropertyAttribute::ReadOnly);

    PutPropertySlot initialise(JSValue(lexical), false);
    initialise.setIsInitialization();
    EXPECT_TRUE(lexical->methodTable()->put(lexical, realm, name("c"), jsNumber(3), initialise));
    EXPECT_FALSE(vm().exception());
    EXPECT_EQ(ownValue(lexical, "c"), jsNumber(3));

    for (bool strict : { false, true }) {
        PutPropertySlot assign(JSValue(lexical), strict);
        EXPECT_FALSE(lexical->methodTable()->put(lexical, realm, name("c"), jsNumber(4), assign));
        EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
        vm().clearPendingException();
    }
    EXPECT_EQ(ownValue(lexical, "c"), jsNumber(3));

    // A name without a binding stores nothing.
    PutPropertySlot other(JSValue(lexical), false);
    EXPECT_FALSE(lexical->methodTable()->put(lexical, realm, name("missing"), jsNumber(1), other));
    EXPECT_FALSE(vm().exception());
}

TEST_F(GlobalObjectTest, RedefiningAVarAsReadOnlyFiresTheRealmsSetOnce)
{
    JSGlobalObject* realm = freshRealm();
    realm->addGlobalVar(name("v"));
    realm->addGlobalVar(name("w"));
    CountingWatchpoint watchpoint;
    realm->varReadOnlyWatchpointSet().add(&watchpoint.structureWatchpoint());

    PropertyDescriptor readOnly;
    readOnly.setWritable(false);
    readOnly.setValue(jsNumber(5));
    EXPECT_TRUE(realm->methodTable()->defineOwnProperty(realm, realm, name("v"), readOnly, true));
    EXPECT_EQ(watchpoint.fired, 1u);
    EXPECT_EQ(realm->varReadOnlyWatchpointSet().state(), IsInvalidated);
    EXPECT_EQ(ownValue(realm, "v"), jsNumber(5));

    PropertyDescriptor again;
    again.setWritable(false);
    EXPECT_TRUE(realm->methodTable()->defineOwnProperty(realm, realm, name("v"), again, true));
    EXPECT_TRUE(realm->methodTable()->defineOwnProperty(realm, realm, name("w"), again, true));
    EXPECT_EQ(watchpoint.fired, 1u);

    // The binding is read-only now: a sloppy put is refused quietly, a
    // strict one throws.
    EXPECT_FALSE(put(realm, "v", jsNumber(6), realm));
    EXPECT_FALSE(vm().exception());
    EXPECT_FALSE(put(realm, "v", jsNumber(6), realm, true));
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
    vm().clearPendingException();
    EXPECT_EQ(ownValue(realm, "v"), jsNumber(5));

    // Making a non-configurable binding configurable is refused.
    PropertyDescriptor configurable;
    configurable.setConfigurable(true);
    EXPECT_FALSE(realm->methodTable()->defineOwnProperty(realm, realm, name("v"), configurable, true));
    EXPECT_EQ(exceptionMessage(), "Attempting to change configurable attribute of unconfigurable property.");
}

TEST_F(GlobalObjectTest, APutWithAnotherReceiverDefinesThePropertyOnTheReceiver)
{
    JSGlobalObject* realm = freshRealm();
    realm->addGlobalVar(name("g"));
    JSObject* receiver = plainObject(jsNull());
    EXPECT_TRUE(put(realm, "g", jsNumber(9), receiver));
    EXPECT_EQ(receiver->getDirect(vm(), name("g")), jsNumber(9));
    EXPECT_EQ(ownValue(realm, "g"), jsUndefined());

    // A read-only binding refuses, throwing only in strict code.
    PropertyDescriptor readOnly;
    readOnly.setWritable(false);
    ASSERT_TRUE(realm->methodTable()->defineOwnProperty(realm, realm, name("g"), readOnly, true));
    JSObject* other = plainObject(jsNull());
    EXPECT_FALSE(put(realm, "g", jsNumber(1), other));
    EXPECT_FALSE(vm().exception());
    EXPECT_FALSE(put(realm, "g", jsNumber(1), other, true));
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
    EXPECT_FALSE(other->getDirect(vm(), name("g")));
}

TEST_F(GlobalObjectTest, DeclaringAFunctionBindingOverAnExistingProperty)
{
    JSGlobalObject* realm = freshRealm();
    ASSERT_TRUE(realm->putDirect(vm(), name("deletable"), jsNumber(1)));
    ASSERT_TRUE(realm->putDirect(vm(), name("fixed"), jsNumber(2), PropertyAttribute::DontDelete | PropertyAttribute::ReadOnly));

    realm->declareFunctionBinding(name("deletable"));
    realm->declareFunctionBinding(name("fixed"));
    realm->declareFunctionBinding(name("fresh"));
    EXPECT_FALSE(vm().exception());

    unsigned attributes = 0;
    EXPECT_EQ(ownValue(realm, "deletable", &attributes), jsUndefined());
    EXPECT_EQ(attributes, PropertyAttribute::DontDelete);
    EXPECT_EQ(ownValue(realm, "fixed", &attributes), jsNumber(2));
    EXPECT_EQ(attributes, PropertyAttribute::DontDelete | PropertyAttribute::ReadOnly);
    // An absent name becomes a var binding.
    PropertySlot slot(JSValue(realm), PropertySlot::InternalMethodType::GetOwnProperty);
    EXPECT_TRUE(JSSegmentedVariableObject::symbolTableGet(realm, name("fresh"), slot));

    // Eval code declares ordinary deletable properties.
    realm->declareEvalBinding(name("fromEval"));
    EXPECT_EQ(ownValue(realm, "fromEval", &attributes), jsUndefined());
    EXPECT_EQ(attributes, 0u);
}

TEST_F(GlobalObjectTest, ReplacingAWatchedPropertyFiresTheRealmSet)
{
    JSGlobalObject* realm = freshRealm();
    JSObject* object = plainObject(jsNull());
    ASSERT_TRUE(object->putDirect(vm(), name("p"), jsNumber(1)));
    ObjectPropertyCondition equivalence;
    realm->makeEquivalenceCondition(equivalence, object, name("p"));
    EXPECT_EQ(equivalence.kind(), PropertyCondition::Equivalence);
    EXPECT_EQ(equivalence.requiredValue(), jsNumber(1));
    InlineWatchpointSet& valueSet = realm->inlineWatchpointSet(0);
    unsigned fromSetUp = realm->equivalenceWatchpointCount();
    realm->installEquivalenceWatchpoint(equivalence, valueSet);
    EXPECT_EQ(realm->equivalenceWatchpointCount(), fromSetUp + 1);
    EXPECT_EQ(valueSet.state(), IsWatched);

    // A plain write, attributes unchanged, is enough.
    Structure* before = object->structure();
    PutPropertySlot write(JSValue(object), true);
    ASSERT_TRUE(JSCell::put(object, globalObject(), name("p"), jsNumber(2), write));
    EXPECT_EQ(object->structure(), before);
    EXPECT_EQ(valueSet.state(), IsInvalidated);

    JSObject* prototype = plainObject(jsNull());
    JSObject* holder = plainObject(JSValue(prototype));
    ObjectPropertyCondition absence;
    realm->makeAbsenceCondition(absence, holder, name("q"), prototype);
    EXPECT_EQ(absence.kind(), PropertyCondition::Absence);
    EXPECT_EQ(absence.requiredPrototype(), prototype);
    InlineWatchpointSet& absenceSet = realm->inlineWatchpointSet(1);
    // The realm watches its prototypes' indexed properties already.
    unsigned absenceWatchpoints = realm->absenceWatchpointCount();
    realm->installAbsenceWatchpoint(absence, absenceSet);
    EXPECT_EQ(realm->absenceWatchpointCount(), absenceWatchpoints + 1);
    EXPECT_EQ(absenceSet.state(), IsWatched);
    ASSERT_TRUE(holder->putDirect(vm(), name("q"), jsNumber(3)));
    EXPECT_EQ(absenceSet.state(), IsInvalidated);
}

TEST_F(GlobalObjectTest, FailedConditionRequirementsEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Present only in the class's static table.
    EXPECT_DEATH({
        setCrashReasonObserverForTesting(printCrashReason);
        StaticTableRealm* realm = StaticTableRealm::create(vm());
        ObjectPropertyCondition condition;
        realm->makeAbsenceCondition(condition, realm, name("answer"), nullptr);
    },
        "crash reason 1043");
    // The prototype is not the expected one.
    EXPECT_DEATH({
        setCrashReasonObserverForTesting(printCrashReason);
        ObjectPropertyCondition condition;
        globalObject()->makeAbsenceCondition(condition, plainObject(jsNull()), name("q"), plainObject(jsNull()));
    },
        "crash reason 1046");
    // Nothing to be equivalent to.
    EXPECT_DEATH({
        setCrashReasonObserverForTesting(printCrashReason);
        ObjectPropertyCondition condition;
        globalObject()->makeEquivalenceCondition(condition, plainObject(jsNull()), name("missing"));
    },
        "crash reason 1021");
    // Realm sets already invalidated.
    EXPECT_DEATH({
        setCrashReasonObserverForTesting(printCrashReason);
        JSGlobalObject* realm = freshRealm();
        JSObject* object = plainObject(jsNull());
        object->putDirect(vm(), name("p"), jsNumber(1));
        ObjectPropertyCondition condition;
        realm->makeEquivalenceCondition(condition, object, name("p"));
        InlineWatchpointSet& set = realm->inlineWatchpointSet(0);
        set.invalidateWithoutFiring();
        realm->installEquivalenceWatchpoint(condition, set);
    },
        "crash reason 44");
    EXPECT_DEATH({
        setCrashReasonObserverForTesting(printCrashReason);
        JSGlobalObject* realm = freshRealm();
        ObjectPropertyCondition condition;
        realm->makeAbsenceCondition(condition, plainObject(jsNull()), name("q"), nullptr);
        InlineWatchpointSet& set = realm->inlineWatchpointSet(1);
        set.invalidateWithoutFiring();
        realm->installAbsenceWatchpoint(condition, set);
    },
        "crash reason 45");
    // A condition of the wrong kind for its installer.
    EXPECT_DEATH({
        setCrashReasonObserverForTesting(printCrashReason);
        ObjectPropertyCondition condition;
        globalObject()->makeAbsenceCondition(condition, plainObject(jsNull()), name("q"), nullptr);
        globalObject()->installEquivalenceWatchpoint(condition, freshRealm()->inlineWatchpointSet(0));
    },
        "crash reason 41");
    // Structures whose out-of-line type flags hide what a condition states:
    // 0x10 any present value, 0x80 an absence as well.
    struct FlagCase {
        uint16_t flags;
        bool equivalence;
        const char* reason;
    } flagCases[] = { { 0x10, true, "crash reason 1030" }, { 0x80, false, "crash reason 1050" } };
    for (const FlagCase& test : flagCases) {
        EXPECT_DEATH({
            setCrashReasonObserverForTesting(printCrashReason);
            Structure* structure = Structure::create(vm(), globalObject(), jsNull(), TypeInfo(FinalObjectType, 0, test.flags), JSObject::info());
            JSObject* object = JSObject::create(vm(), structure);
            ObjectPropertyCondition condition;
            if (test.equivalence) {
                object->putDirect(vm(), name("p"), jsNumber(1));
                globalObject()->makeEquivalenceCondition(condition, object, name("p"));
            } else
                globalObject()->makeAbsenceCondition(condition, object, name("q"), nullptr);
        },
            test.reason);
    }
    // An absence survives 0x80 only as far as presence does: 0x80 alone
    // leaves a present value admitted.
    Structure* structure = Structure::create(vm(), globalObject(), jsNull(), TypeInfo(FinalObjectType, 0, 0x80), JSObject::info());
    JSObject* object = JSObject::create(vm(), structure);
    ASSERT_TRUE(object->putDirect(vm(), name("p"), jsNumber(1)));
    ObjectPropertyCondition admitted;
    globalObject()->makeEquivalenceCondition(admitted, object, name("p"));
    EXPECT_TRUE(admitted.structureFlagsAdmit(object->structure()));
}

TEST_F(GlobalObjectTest, FunctionStructureTablesHoldTenDistinctStructures)
{
    JSGlobalObject* realm = freshRealm();
    std::set<Structure*> structures;
    for (bool builtin : { false, true }) {
        for (uint8_t kind = 0; kind < JSGlobalObject::numberOfFunctionStructures; ++kind) {
            Structure* structure = realm->scriptFunctionStructure(builtin, kind);
            ASSERT_TRUE(structure);
            EXPECT_EQ(structure->storedPrototype(), JSValue(realm->functionPrototype()));
            EXPECT_EQ(structure->realm(), realm);
            EXPECT_EQ(structure->typeInfoType(), JSFunctionType);
            // The ordinary instanceof walk, the class's own call data and
            // property lookup; keys listed before a freeze, the class's put
            // on a prototype chain, its own instanceof hook.
            EXPECT_EQ(structure->typeInfoInlineFlags(), 0x0e);
            EXPECT_EQ(structure->outOfLineTypeFlags(), 0x0405);
            EXPECT_EQ(structure->indexingModeIncludingHistory(), 0);
            EXPECT_EQ(structure->inlineCapacity(), 0u);
            structures.insert(structure);
        }
        // Entries 3 and 4 share a class record, as do 1 and 2.
        EXPECT_EQ(realm->scriptFunctionStructure(builtin, 3)->classInfoForCells(), realm->scriptFunctionStructure(builtin, 4)->classInfoForCells());
        EXPECT_EQ(realm->scriptFunctionStructure(builtin, 1)->classInfoForCells(), realm->scriptFunctionStructure(builtin, 2)->classInfoForCells());
        EXPECT_NE(realm->scriptFunctionStructure(builtin, 0)->classInfoForCells(), realm->scriptFunctionStructure(builtin, 1)->classInfoForCells());
    }
    EXPECT_EQ(structures.size(), 10u);
}

TEST_F(GlobalObjectTest, NullSettersIgnoreOrThrow)
{
    JSGlobalObject* realm = freshRealm();
    JSObject* ignoring = realm->nullSetterFunction();
    JSObject* throwing = realm->nullSetterStrictFunction();
    ASSERT_TRUE(ignoring && throwing);
    for (JSObject* setter : { ignoring, throwing }) {
        // 48-byte internal function cells of their own type, sharing one
        // structure, with length 0 and the empty name.
        EXPECT_EQ(setter->type(), NullSetterFunctionType);
        EXPECT_TRUE(setter->inherits(InternalFunction::info()));
        EXPECT_EQ(CompleteSubspace::cellSize(setter), 48u);
        EXPECT_EQ(setter->structure(), ignoring->structure());
        EXPECT_EQ(setter->structure()->storedPrototype(), JSValue(realm->functionPrototype()));
        EXPECT_EQ(setter->getDirect(vm(), vm().propertyNames->length), jsNumber(0));
        EXPECT_EQ(static_cast<InternalFunction*>(setter)->name(), String(""));
        EXPECT_EQ(static_cast<InternalFunction*>(setter)->globalObject(), realm);
    }

    HostFrame frame(JSValue(plainObject(jsNull())), { jsNumber(1), jsNumber(2) });
    NativeFunction ignore = static_cast<InternalFunction*>(ignoring)->callEntry();
    EXPECT_EQ(JSValue::decode(ignore(realm, frame.frame())), jsUndefined());
    EXPECT_FALSE(vm().exception());
    NativeFunction refuse = static_cast<InternalFunction*>(throwing)->callEntry();
    EXPECT_TRUE(JSValue::decode(refuse(realm, frame.frame())).isEmpty());
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
    vm().clearPendingException();
}

TEST_F(GlobalObjectTest, ProtoAccessorsSpeciesAndThrowTypeError)
{
    JSGlobalObject* realm = globalObject();
    JSObject* prototype = plainObject(jsNull());
    JSObject* object = plainObject(JSValue(prototype));

    HostFrame getObject(JSValue(object), {});
    EXPECT_EQ(JSValue::decode(globalFuncProtoGetter(realm, getObject.frame())), JSValue(prototype));
    HostFrame getNumber(jsNumber(1), {});
    EXPECT_EQ(JSValue::decode(globalFuncProtoGetter(realm, getNumber.frame())), JSValue(realm->numberPrototype()));
    // Undefined has no prototype to look up; a scope counts as undefined.
    for (JSValue thisValue : { jsUndefined(), JSValue(realm) }) {
        HostFrame frame(thisValue, {});
        EXPECT_TRUE(JSValue::decode(globalFuncProtoGetter(realm, frame.frame())).isEmpty());
        EXPECT_TRUE(vm().exception());
        vm().clearPendingException();
    }

    JSObject* replacement = plainObject(jsNull());
    HostFrame setObject(JSValue(object), { JSValue(replacement) });
    EXPECT_EQ(JSValue::decode(globalFuncProtoSetter(realm, setObject.frame())), jsUndefined());
    EXPECT_EQ(object->getPrototypeDirect(), JSValue(replacement));
    // A primitive this, or a value that is neither an object nor null, does
    // nothing.
    HostFrame setPrimitive(jsNumber(1), { JSValue(prototype) });
    EXPECT_EQ(JSValue::decode(globalFuncProtoSetter(realm, setPrimitive.frame())), jsUndefined());
    HostFrame setNumber(JSValue(object), { jsNumber(3) });
    EXPECT_EQ(JSValue::decode(globalFuncProtoSetter(realm, setNumber.frame())), jsUndefined());
    EXPECT_EQ(object->getPrototypeDirect(), JSValue(replacement));
    EXPECT_FALSE(vm().exception());
    for (JSValue thisValue : { jsUndefined(), jsNull(), JSValue(realm->globalLexicalEnvironment()) }) {
        HostFrame frame(thisValue, { JSValue(prototype) });
        EXPECT_TRUE(JSValue::decode(globalFuncProtoSetter(realm, frame.frame())).isEmpty());
        EXPECT_EQ(exceptionMessage(), "Object.prototype.__proto__ called on null or undefined");
        vm().clearPendingException();
    }

    HostFrame speciesOfNumber(jsNumber(7), {});
    EXPECT_EQ(JSValue::decode(globalFuncSpeciesGetter(realm, speciesOfNumber.frame())), jsNumber(7));
    HostFrame speciesOfScope(JSValue(realm), {});
    EXPECT_EQ(JSValue::decode(globalFuncSpeciesGetter(realm, speciesOfScope.frame())), jsUndefined());

    HostFrame none(jsUndefined(), {});
    EXPECT_TRUE(JSValue::decode(globalFuncThrowTypeError(realm, none.frame())).isEmpty());
    EXPECT_EQ(exceptionMessage(), "Type error");
}

TEST_F(GlobalObjectTest, EnqueueJobWithoutArgumentsQueuesAnUndefinedJob)
{
    JSGlobalObject* realm = globalObject();
    MicrotaskRunQueue& queue = *vm().microtaskQueue;
    size_t before = queue.size();
    HostFrame frame(jsUndefined(), {});
    EXPECT_EQ(JSValue::decode(globalFuncEnqueueJob(realm, frame.frame())), jsUndefined());
    ASSERT_EQ(queue.size(), before + 1);
    const QueuedTask& task = queue.task(before);
    EXPECT_EQ(task.realm(), realm);
    EXPECT_FALSE(task.hasDispatcher());
    EXPECT_EQ(task.jobKind(), 0x2f);
    for (JSValue argument : task.arguments())
        EXPECT_EQ(argument, jsUndefined());
    queue.clear();
}

TEST_F(GlobalObjectTest, VisitingSkipsLazySlotsThatWereNeverMade)
{
    JSGlobalObject* realm = freshRealm();
    static JSObject* s_made;
    static RecordingSlotVisitor* s_innerVisit;
    static constexpr LazyCellProperty::Constant registered { [](const LazyCellProperty::Initializer& init) {
        init.set(plainObject(jsNull()));
    } };
    static constexpr LazyCellProperty::Constant visitsWhileRunning { [](const LazyCellProperty::Initializer& init) {
        // A visit in the middle of the initializer sees the tagged word.
        auto* realm = static_cast<JSGlobalObject*>(init.owner);
        realm->methodTable()->markChildrenAbstract(realm, *s_innerVisit);
        s_made = plainObject(jsNull());
        init.set(s_made);
    } };
    realm->linkTimeConstantSlot(LinkTimeConstant::enqueueJob).initLater(registered);
    realm->linkTimeConstantSlot(LinkTimeConstant::mapStorage).initLater(visitsWhileRunning);

    RecordingSlotVisitor visitor;
    realm->methodTable()->markChildrenAbstract(realm, visitor);
    EXPECT_TRUE(visitor.visited(realm->objectPrototype()));
    EXPECT_TRUE(visitor.visited(realm->globalLexicalEnvironment()));
    EXPECT_TRUE(visitor.visited(realm->nullSetterStrictFunction()));
    EXPECT_TRUE(visitor.visited(realm->symbolTable()));
    EXPECT_TRUE(visitor.visited(realm->plainObjectStructure()));
    EXPECT_FALSE(visitor.visited(&registered));
    EXPECT_FALSE(visitor.visited(&visitsWhileRunning));

    RecordingSlotVisitor inner;
    s_innerVisit = &inner;
    JSCell* made = realm->linkTimeConstant(LinkTimeConstant::mapStorage);
    EXPECT_EQ(made, s_made);
    EXPECT_FALSE(inner.visited(s_made));
    EXPECT_FALSE(inner.visited(&visitsWhileRunning));
    EXPECT_FALSE(inner.visited(reinterpret_cast<const char*>(&visitsWhileRunning) + 3));

    RecordingSlotVisitor after;
    realm->methodTable()->markChildrenAbstract(realm, after);
    EXPECT_TRUE(after.visited(s_made));
    EXPECT_FALSE(after.visited(&registered));
}

TEST_F(GlobalObjectTest, VisitingReachesGlobalVariablesAndLexicalBindings)
{
    JSGlobalObject* realm = freshRealm();
    JSString* held = string("held by a var");
    realm->addGlobalVar(name("v"));
    put(realm, "v", JSValue(held), realm);
    RecordingSlotVisitor visitor;
    realm->methodTable()->markChildrenAbstract(realm, visitor);
    EXPECT_TRUE(visitor.visited(held));

    JSGlobalLexicalEnvironment* lexical = realm->globalLexicalEnvironment();
    JSString* lexicalValue = string("held by a let");
    lexical->addBinding(name("l"), JSValue(lexicalValue), 0);
    RecordingSlotVisitor lexicalVisitor;
    lexical->methodTable()->markChildrenAbstract(lexical, lexicalVisitor);
    EXPECT_TRUE(lexicalVisitor.visited(lexicalValue));
    EXPECT_TRUE(lexicalVisitor.visited(realm));
}

} // namespace
} // namespace ZVN
