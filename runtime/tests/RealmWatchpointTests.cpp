// The realm's watchpoint sets: species, prototype chains, the property
// descriptor fast path, the Set prototype and global names; global function
// declarations; having a bad time.

#include "ObjectModelTestSupport.h"

#include "heap/HeapCrash.h"
#include "ktl/print/StringPrintStream.h"
#include "runtime/bytecode/PropertyCondition.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/global/PropertyChangeAdaptiveWatchpoint.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/SymbolTable.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/options/Options.h"
#include "runtime/tests/CrashReasonTestSupport.h"
#include "runtime/vm/CommonIdentifiers.h"

#include <string>
#include <vector>

namespace ZVN {
namespace {

using CrashReasonTestSupport::printCrashReason;

// Records the reason of every firing of the sets it was added to.
class FireRecorder final : public AdaptivePropertyValueWatchpoint {
public:
    FireRecorder()
        : AdaptivePropertyValueWatchpoint(ObjectPropertyCondition {})
    {
    }
    // Only for a set that is watched already: adding a watchpoint arms a
    // clear set.
    void watch(InlineWatchpointSet& set)
    {
        ASSERT_EQ(set.state(), IsWatched);
        set.inflate()->add(&structureWatchpoint());
    }
    void handleFire(VM&, const FireDetail& detail) override
    {
        StringPrintStream out;
        detail.dump(out);
        reasons.push_back(out.toCString().data());
    }
    std::vector<std::string> reasons;
};

class RealmWatchpointTest : public ObjectModelTest {
protected:
    static JSGlobalObject* freshRealm() { return JSGlobalObject::create(vm()); }

    // A prototype whose "constructor" is the constructor, and a constructor
    // whose species is the accessor.
    struct SpeciesPair {
        JSObject* prototype;
        JSObject* constructor;
        GetterSetter* species;
    };
    static SpeciesPair speciesPair(JSGlobalObject* realm)
    {
        SpeciesPair pair;
        pair.constructor = plainObject(jsNull());
        pair.prototype = plainObject(jsNull());
        EXPECT_TRUE(pair.prototype->putDirect(vm(), vm().propertyNames->constructor, JSValue(pair.constructor), PropertyAttribute::DontEnum));
        pair.species = GetterSetter::create(vm(), realm, realm->nullGetterFunction(), nullptr);
        EXPECT_TRUE(pair.constructor->putDirectAccessor(realm, vm().propertyNames->symbolSpecies, pair.species, PropertyAttribute::DontEnum | PropertyAttribute::Accessor));
        return pair;
    }
    static void setUpArraySpecies(JSGlobalObject* realm, const SpeciesPair& pair, GetterSetter* expected)
    {
        // The ArrayBuffer owners and set (35): the set-up has armed Array's.
        realm->setUpSpeciesWatchpoint(pair.prototype, pair.constructor, realm->speciesWatchpointOwner(3, false),
            realm->speciesWatchpointOwner(3, true), realm->inlineWatchpointSet(35), expected);
    }
    static void assign(JSObject* object, PropertyName name, JSValue value)
    {
        PutPropertySlot slot(JSValue(object), true);
        ASSERT_TRUE(JSCell::put(object, globalObject(), name, value, slot));
    }
};

TEST_F(RealmWatchpointTest, ASpeciesSetStaysWatchedUntilConstructorOrSpeciesChange)
{
    enum class Change { Constructor,
        Species };
    for (Change change : { Change::Constructor, Change::Species }) {
        JSGlobalObject* realm = freshRealm();
        SpeciesPair pair = speciesPair(realm);
        InlineWatchpointSet& set = realm->inlineWatchpointSet(35);
        EXPECT_EQ(set.state(), ClearWatchpoint);
        setUpArraySpecies(realm, pair, pair.species);
        ASSERT_EQ(set.state(), IsWatched);
        EXPECT_NE(realm->speciesWatchpointOwner(3, false), nullptr);
        EXPECT_NE(realm->speciesWatchpointOwner(3, true), nullptr);

        FireRecorder recorder;
        recorder.watch(set);
        if (change == Change::Constructor)
            assign(pair.prototype, vm().propertyNames->constructor, JSValue(plainObject(jsNull())));
        else {
            GetterSetter* other = GetterSetter::create(vm(), realm, realm->nullGetterFunction(), nullptr);
            ASSERT_TRUE(pair.constructor->putDirectAccessor(realm, vm().propertyNames->symbolSpecies, other, PropertyAttribute::DontEnum | PropertyAttribute::Accessor));
        }
        EXPECT_EQ(set.state(), IsInvalidated);
        EXPECT_EQ(recorder.reasons, std::vector<std::string> { "Object Property is changed." });
    }
}

TEST_F(RealmWatchpointTest, TheRealmsSpeciesSetsAreWatchedFromItsCreation)
{
    struct Owner {
        const char* name;
        InlineWatchpointSet& (JSGlobalObject::*set)();
        JSObject* (JSGlobalObject::*prototype)() const;
        JSObject* (JSGlobalObject::*constructor)() const;
    } owners[] = {
        { "Array", &JSGlobalObject::arraySpeciesWatchpointSet, &JSGlobalObject::arrayPrototype, &JSGlobalObject::arrayConstructor },
        { "Promise", &JSGlobalObject::promiseSpeciesWatchpointSet, &JSGlobalObject::promisePrototype, &JSGlobalObject::promiseConstructor },
        { "RegExp", &JSGlobalObject::regExpSpeciesWatchpointSet, &JSGlobalObject::regExpPrototype, &JSGlobalObject::regExpConstructor },
    };
    enum class Change { Constructor,
        Species };
    for (const Owner& owner : owners) {
        for (Change change : { Change::Constructor, Change::Species }) {
            SCOPED_TRACE(std::string(owner.name) + (change == Change::Constructor ? " constructor" : " species"));
            JSGlobalObject* realm = freshRealm();
            InlineWatchpointSet& set = (realm->*owner.set)();
            ASSERT_EQ(set.state(), IsWatched);
            FireRecorder recorder;
            recorder.watch(set);
            if (change == Change::Constructor)
                assign((realm->*owner.prototype)(), vm().propertyNames->constructor, JSValue(plainObject(jsNull())));
            else {
                GetterSetter* other = GetterSetter::create(vm(), realm, realm->nullGetterFunction(), nullptr);
                ASSERT_TRUE((realm->*owner.constructor)()->putDirectAccessor(realm, vm().propertyNames->symbolSpecies, other, PropertyAttribute::DontEnum | PropertyAttribute::Accessor));
            }
            EXPECT_EQ(set.state(), IsInvalidated);
            EXPECT_EQ(recorder.reasons, std::vector<std::string> { "Object Property is changed." });
        }
    }
}

TEST_F(RealmWatchpointTest, ASpeciesAssumptionThatDoesNotHoldInvalidatesTheSet)
{
    struct Case {
        const char* what;
        void (*spoil)(SpeciesPair&);
    } cases[] = {
        { "constructor is another object", [](SpeciesPair& pair) { pair.constructor = plainObject(jsNull()); } },
        { "species is another accessor", [](SpeciesPair& pair) { pair.species = GetterSetter::create(vm(), globalObject(), globalObject()->nullGetterFunction(), nullptr); } },
        { "no species accessor expected", [](SpeciesPair& pair) { pair.species = nullptr; } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        JSGlobalObject* realm = freshRealm();
        SpeciesPair pair = speciesPair(realm);
        test.spoil(pair);
        setUpArraySpecies(realm, pair, pair.species);
        EXPECT_EQ(realm->inlineWatchpointSet(35).state(), IsInvalidated);
        EXPECT_EQ(realm->speciesWatchpointOwner(3, false), nullptr);
    }
}

TEST_F(RealmWatchpointTest, SettingUpASpeciesWatchpointTwiceEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({
        setCrashReasonObserverForTesting(printCrashReason);
        JSGlobalObject* realm = freshRealm();
        SpeciesPair pair = speciesPair(realm);
        setUpArraySpecies(realm, pair, pair.species);
        setUpArraySpecies(realm, pair, pair.species);
    },
        "crash reason 3369");
    EXPECT_DEATH({
        setCrashReasonObserverForTesting(printCrashReason);
        JSGlobalObject* realm = freshRealm();
        ObjectPropertyCondition condition;
        JSObject* object = plainObject(jsNull());
        object->putDirect(vm(), name("p"), jsNumber(1));
        realm->makeEquivalenceCondition(condition, object, name("p"));
        InlineWatchpointSet& set = realm->setAddWatchpointSet();
        set.invalidateWithoutFiring();
        PropertyChangeAdaptiveWatchpoint::create(realm, condition, set);
    },
        "crash reason 44");
}

TEST_F(RealmWatchpointTest, TypedArraySpeciesSetsAreArmedOnFirstUse)
{
    JSGlobalObject* realm = freshRealm();
    InlineWatchpointSet& int8 = realm->typedArraySpeciesWatchpointSet(TypeInt8);
    EXPECT_EQ(int8.state(), ClearWatchpoint);
    realm->setUpTypedArraySpeciesWatchpoint(TypeInt8);
    ASSERT_EQ(int8.state(), IsWatched);
    FireRecorder recorder;
    recorder.watch(int8);
    // An own species on the constructor breaks the absence it relies on.
    JSObject* constructor = realm->typedArrayConstructorForType(TypeInt8);
    ASSERT_TRUE(constructor->putDirect(vm(), vm().propertyNames->symbolSpecies, JSValue(plainObject(jsNull()))));
    EXPECT_EQ(int8.state(), IsInvalidated);
    EXPECT_EQ(recorder.reasons, std::vector<std::string> { "Object Property is added." });

    // Defined before the first use, it keeps the set from ever being armed.
    JSObject* uint8 = realm->typedArrayConstructorForType(TypeUint8);
    ASSERT_TRUE(uint8->putDirect(vm(), vm().propertyNames->symbolSpecies, JSValue(plainObject(jsNull()))));
    realm->setUpTypedArraySpeciesWatchpoint(TypeUint8);
    EXPECT_EQ(realm->typedArraySpeciesWatchpointSet(TypeUint8).state(), IsInvalidated);

    // So does a constructor that no longer inherits from %TypedArray%.
    JSObject* int16 = realm->typedArrayConstructorForType(TypeInt16);
    int16->setPrototypeDirect(vm(), JSValue(plainObject(jsNull())));
    realm->setUpTypedArraySpeciesWatchpoint(TypeInt16);
    EXPECT_EQ(realm->typedArraySpeciesWatchpointSet(TypeInt16).state(), IsInvalidated);
}

TEST_F(RealmWatchpointTest, TheTypedArrayIteratorProtocolSetWatchesForAnOwnIterator)
{
    JSGlobalObject* realm = freshRealm();
    JSObject* prototype = realm->typedArrayClass(TypeFloat64).prototype(realm);
    ASSERT_TRUE(prototype);
    // Made with the class.
    InlineWatchpointSet& set = realm->typedArrayIteratorProtocolWatchpointSet(TypeFloat64);
    ASSERT_EQ(set.state(), IsWatched);
    EXPECT_EQ(realm->typedArrayIteratorProtocolWatchpointSet(TypeInt32).state(), ClearWatchpoint);
    ASSERT_TRUE(prototype->putDirect(vm(), name("unrelated"), jsNumber(1)));
    EXPECT_EQ(set.state(), IsWatched);
    ASSERT_TRUE(prototype->putDirect(vm(), vm().propertyNames->symbolIterator, JSValue(plainObject(jsNull()))));
    EXPECT_EQ(set.state(), IsInvalidated);
}

TEST_F(RealmWatchpointTest, AnIndexedPropertyOnObjectPrototypeBreaksEveryPrototypeChainSet)
{
    JSGlobalObject* realm = freshRealm();
    InlineWatchpointSet* chained[] = { &realm->arrayPrototypeChainIsSaneWatchpointSet(), &realm->stringPrototypeChainIsSaneWatchpointSet(),
        &realm->promisePrototypeChainIsSaneWatchpointSet() };
    EXPECT_EQ(realm->chainedWatchpointCount(), 3u);
    ASSERT_EQ(realm->objectPrototypeChainIsSaneWatchpointSet().state(), IsWatched);
    FireRecorder recorders[3];
    for (unsigned i = 0; i < 3; ++i)
        recorders[i].watch(*chained[i]);

    // Named properties leave the chains sane.
    ASSERT_TRUE(realm->objectPrototype()->putDirect(vm(), name("named"), jsNumber(1)));
    EXPECT_EQ(realm->objectPrototypeChainIsSaneWatchpointSet().state(), IsWatched);

    ASSERT_TRUE(realm->objectPrototype()->putDirectIndex(realm, 0, jsNumber(1)));
    EXPECT_EQ(realm->objectPrototypeChainIsSaneWatchpointSet().state(), IsInvalidated);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(chained[i]->state(), IsInvalidated);
        EXPECT_EQ(recorders[i].reasons, std::vector<std::string> { "chained watchpoint is fired." });
    }
}

TEST_F(RealmWatchpointTest, ChainingNeedsAWatchedTargetAndFollowsAnInvalidatedSource)
{
    JSGlobalObject* realm = freshRealm();
    InlineWatchpointSet source(IsWatched);
    InlineWatchpointSet target(IsWatched);
    realm->chainWatchpointSets(source, target);
    EXPECT_EQ(target.state(), IsWatched);
    source.fireAll(vm(), "source fired");
    EXPECT_EQ(target.state(), IsInvalidated);

    InlineWatchpointSet dead(IsInvalidated);
    InlineWatchpointSet follower(IsWatched);
    realm->chainWatchpointSets(dead, follower);
    EXPECT_EQ(follower.state(), IsInvalidated);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({
        setCrashReasonObserverForTesting(printCrashReason);
        InlineWatchpointSet clearTarget(ClearWatchpoint);
        InlineWatchpointSet watchedSource(IsWatched);
        freshRealm()->chainWatchpointSets(watchedSource, clearTarget);
    },
        "crash reason 41");
}

TEST_F(RealmWatchpointTest, ThePropertyDescriptorSetWatchesTheDescriptorNamesOnObjectPrototype)
{
    const char* names[] = { "get", "set", "enumerable", "configurable", "writable" };
    for (const char* text : names) {
        SCOPED_TRACE(text);
        // Present before the first conversion: never armed.
        JSGlobalObject* early = freshRealm();
        ASSERT_TRUE(early->objectPrototype()->putDirect(vm(), name(text), jsNumber(1)));
        early->setUpPropertyDescriptorWatchpointSet();
        EXPECT_EQ(early->propertyDescriptorWatchpointSet().state(), IsInvalidated);

        // Added afterwards: the watchpoint invalidates it.
        JSGlobalObject* late = freshRealm();
        InlineWatchpointSet& set = late->propertyDescriptorWatchpointSet();
        EXPECT_EQ(set.state(), ClearWatchpoint);
        late->setUpPropertyDescriptorWatchpointSet();
        ASSERT_EQ(set.state(), IsWatched);
        ASSERT_TRUE(late->objectPrototype()->putDirect(vm(), name("unrelated"), jsNumber(1)));
        EXPECT_EQ(set.state(), IsWatched);
        ASSERT_TRUE(late->objectPrototype()->putDirect(vm(), name(text), jsNumber(1)));
        EXPECT_EQ(set.state(), IsInvalidated);
    }

    // A realm whose Object prototype chain is no longer sane gives up.
    JSGlobalObject* insane = freshRealm();
    ASSERT_TRUE(insane->objectPrototype()->putDirectIndex(insane, 3, jsNumber(1)));
    insane->setUpPropertyDescriptorWatchpointSet();
    EXPECT_EQ(insane->propertyDescriptorWatchpointSet().state(), IsInvalidated);
}

TEST_F(RealmWatchpointTest, SetPrototypeSetsFollowTheirOwnProperties)
{
    struct Case {
        const char* replaced;
        WatchpointState iterator, add, hasAndKeys;
    } cases[] = {
        { "has", IsWatched, IsWatched, IsInvalidated },
        { "keys", IsWatched, IsWatched, IsInvalidated },
        { "add", IsWatched, IsInvalidated, IsWatched },
        { "values", IsWatched, IsWatched, IsWatched },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.replaced);
        JSGlobalObject* realm = freshRealm();
        JSObject* setPrototype = plainObject(jsNull(), 8);
        for (const char* text : { "add", "has", "keys", "values" })
            ASSERT_TRUE(setPrototype->putDirect(vm(), name(text), JSValue(plainObject(jsNull()))));
        ASSERT_TRUE(setPrototype->putDirect(vm(), vm().propertyNames->symbolIterator, JSValue(plainObject(jsNull()))));
        realm->setUpSetPrototypeWatchpoints(setPrototype);
        assign(setPrototype, name(test.replaced), jsNumber(0));
        EXPECT_EQ(realm->setIteratorProtocolWatchpointSet().state(), test.iterator);
        EXPECT_EQ(realm->setAddWatchpointSet().state(), test.add);
        EXPECT_EQ(realm->setHasAndKeysWatchpointSet().state(), test.hasAndKeys);
    }
}

TEST_F(RealmWatchpointTest, TheRealmsSetPrototypeIsWatchedFromItsCreation)
{
    struct Case {
        const char* replaced;
        WatchpointState add, hasAndKeys;
    } cases[] = {
        { "has", IsWatched, IsInvalidated },
        { "add", IsInvalidated, IsWatched },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.replaced);
        JSGlobalObject* realm = freshRealm();
        JSObject* setPrototype = realm->setClass().prototype(realm);
        ASSERT_TRUE(setPrototype);
        EXPECT_EQ(realm->setHasAndKeysWatchpointSet().state(), IsWatched);
        EXPECT_EQ(realm->setAddWatchpointSet().state(), IsWatched);
        assign(setPrototype, name(test.replaced), jsNumber(0));
        EXPECT_EQ(realm->setAddWatchpointSet().state(), test.add);
        EXPECT_EQ(realm->setHasAndKeysWatchpointSet().state(), test.hasAndKeys);
    }
}

TEST_F(RealmWatchpointTest, ReferencedPropertySetsAreOnePerNameAndWatched)
{
    JSGlobalObject* realm = freshRealm();
    WatchpointSet& first = realm->ensureReferencedPropertyWatchpointSet(name("x"));
    EXPECT_EQ(first.state(), IsWatched);
    EXPECT_EQ(&realm->ensureReferencedPropertyWatchpointSet(name("x")), &first);
    EXPECT_NE(&realm->ensureReferencedPropertyWatchpointSet(name("y")), &first);
    EXPECT_NE(&freshRealm()->ensureReferencedPropertyWatchpointSet(name("x")), &first);
}

TEST_F(RealmWatchpointTest, GlobalFunctionDeclarationsFollowTheExistingProperty)
{
    namespace PA = PropertyAttribute;
    struct Case {
        const char* name;
        int attributes; // -1: absent
        bool allowed;
    } cases[] = {
        { "configurable", 0, true },
        { "configurableReadOnly", PA::ReadOnly, true },
        { "writableEnumerable", PA::DontDelete, true },
        { "readOnly", PA::DontDelete | PA::ReadOnly, false },
        { "hidden", PA::DontDelete | PA::DontEnum, false },
        { "absent", -1, true },
    };
    JSGlobalObject* realm = freshRealm();
    for (const Case& test : cases) {
        if (test.attributes >= 0) {
            ASSERT_TRUE(realm->putDirect(vm(), name(test.name), jsNumber(1), test.attributes));
        }
    }
    for (const Case& test : cases)
        EXPECT_EQ(realm->canDeclareGlobalFunction(name(test.name)), test.allowed) << test.name;

    JSObject::preventExtensions(realm, realm);
    EXPECT_FALSE(realm->canDeclareGlobalFunction(name("absent")));
    EXPECT_TRUE(realm->canDeclareGlobalFunction(name("configurable")));
}

TEST_F(RealmWatchpointTest, TheFirstStoreToAWatchedGlobalArmsItsSetAndTheSecondInvalidatesIt)
{
    JSGlobalObject* realm = freshRealm();
    realm->addGlobalVar(name("counter"));
    InlineWatchpointSet* set;
    {
        Locker locker { realm->symbolTable()->lock() };
        SymbolTableEntry* entry = realm->symbolTable()->get(locker, name("counter").impl());
        ASSERT_TRUE(entry);
        set = &entry->inflate();
    }
    ASSERT_EQ(set->state(), ClearWatchpoint);
    for (WatchpointState expected : { IsWatched, IsInvalidated }) {
        PutPropertySlot slot(JSValue(realm), true);
        ASSERT_TRUE(realm->methodTable()->put(realm, realm, name("counter"), jsNumber(1), slot));
        EXPECT_EQ(set->state(), expected);
    }
}

TEST_F(RealmWatchpointTest, TheLexicalBindingEpochWrapsAtTheThreshold)
{
    JSGlobalObject* realm = freshRealm();
    EXPECT_EQ(realm->globalLexicalBindingEpoch(), 1u);
    unsigned saved = Options::thresholdForGlobalLexicalBindingEpoch();
    Options::thresholdForGlobalLexicalBindingEpoch() = 3;
    realm->bumpGlobalLexicalBindingEpoch(vm());
    EXPECT_EQ(realm->globalLexicalBindingEpoch(), 2u);
    realm->bumpGlobalLexicalBindingEpoch(vm());
    EXPECT_EQ(realm->globalLexicalBindingEpoch(), 1u);
    Options::thresholdForGlobalLexicalBindingEpoch() = saved;
}

} // namespace
} // namespace ZVN
