#include "ConditionTestSupport.h"
#include "runtime/function/GetterSetter.h"

namespace ZVN {
namespace {

class SpecialPropertyCacheTest : public ConditionTest { };

EncodedJSValue answersSeven(JSGlobalObject*, CallFrame*)
{
    return JSValue::encode(jsNumber(7));
}

// The transition set of a structure holds at least one watchpoint.
bool hasWatchpoints(Structure* structure)
{
    InlineWatchpointSet& set = structure->transitionWatchpointSet();
    unsigned count = 0;
    if (set.isFat())
        set.fat()->forEachWatchpoint([&](Watchpoint*) { ++count; });
    return count;
}

TEST_F(SpecialPropertyCacheTest, MissesCacheUndefinedUntilAnyPrototypeGainsTheKey)
{
    for (int changed = 0; changed < 2; ++changed) {
        JSObject* top = plainObject(jsNull());
        JSObject* middle = plainObject(top);
        JSObject* object = finalObject(middle);
        Structure* structure = object->structure();

        EXPECT_EQ(lookUp(object, CachedSpecialPropertyKey::ToJSON), jsUndefined());
        EXPECT_EQ(cachedWord(structure, CachedSpecialPropertyKey::ToJSON), JSValue::encode(jsUndefined()));
        EXPECT_EQ(cachedSpecialProperty(structure, CachedSpecialPropertyKey::ToJSON), jsUndefined());
        SpecialPropertyCacheEntry& entry = structure->rareData()->specialPropertyCache()->entry(CachedSpecialPropertyKey::ToJSON);
        ASSERT_NE(entry.conditionWatchpoints, nullptr);
        ASSERT_NE(entry.conditionWatchpoints->next(), nullptr);
        EXPECT_EQ(entry.conditionWatchpoints->condition().kind(), ObjectPropertyCondition::Absence);
        EXPECT_EQ(entry.equivalenceWatchpoint, nullptr);
        unsigned callsBefore = conditions.generatorCalls;
        EXPECT_EQ(lookUp(object, CachedSpecialPropertyKey::ToJSON), jsUndefined());
        EXPECT_EQ(conditions.generatorCalls, callsBefore) << "a cached answer needs no lookup";

        JSObject* prototype = changed ? top : middle;
        prototype->putDirect(vm(), vm().propertyNames->toJSON, jsNumber(1));
        EXPECT_EQ(cachedWord(structure, CachedSpecialPropertyKey::ToJSON), specialPropertyNotCached) << "prototype " << changed;
        EXPECT_EQ(entry.conditionWatchpoints, nullptr);
        EXPECT_EQ(lookUp(object, CachedSpecialPropertyKey::ToJSON), jsNumber(1));
    }
}

TEST_F(SpecialPropertyCacheTest, UnrelatedAdditionsMoveTheWatchpointsAndKeepTheValue)
{
    JSObject* prototype = plainObject(jsNull());
    JSObject* object = finalObject(prototype);
    Structure* structure = object->structure();
    lookUp(object, CachedSpecialPropertyKey::ToJSON);
    Structure* before = prototype->structure();
    EXPECT_TRUE(hasWatchpoints(before));

    prototype->putDirect(vm(), name("unrelated"), jsNumber(3));
    Structure* after = prototype->structure();
    ASSERT_NE(after, before);
    EXPECT_EQ(cachedWord(structure, CachedSpecialPropertyKey::ToJSON), JSValue::encode(jsUndefined()));
    EXPECT_TRUE(hasWatchpoints(after)) << "the Absence watchpoint moved to the new structure";

    // Still guarded where it moved to.
    prototype->putDirect(vm(), vm().propertyNames->toJSON, jsNumber(1));
    EXPECT_EQ(cachedWord(structure, CachedSpecialPropertyKey::ToJSON), specialPropertyNotCached);
}

TEST_F(SpecialPropertyCacheTest, PrototypeValuesAreGuardedByTheirValue)
{
    JSObject* prototype = plainObject(jsNull());
    JSObject* method = hostFunction(globalObject(), answersSeven);
    prototype->putDirect(vm(), vm().propertyNames->toString, method, PropertyAttribute::DontEnum);
    JSObject* object = finalObject(prototype);
    Structure* structure = object->structure();

    EXPECT_EQ(lookUp(object, CachedSpecialPropertyKey::ToString), JSValue(method));
    SpecialPropertyCacheEntry& entry = structure->rareData()->specialPropertyCache()->entry(CachedSpecialPropertyKey::ToString);
    ASSERT_NE(entry.equivalenceWatchpoint, nullptr);
    EXPECT_EQ(entry.equivalenceWatchpoint->key().kind(), ObjectPropertyCondition::Equivalence);
    EXPECT_EQ(entry.equivalenceWatchpoint->key().data, JSValue::encode(method));

    // An unrelated addition keeps the value; redefining the method clears it.
    prototype->putDirect(vm(), name("other"), jsNumber(1));
    EXPECT_EQ(cachedWord(structure, CachedSpecialPropertyKey::ToString), JSValue::encode(method));
    prototype->putDirect(vm(), vm().propertyNames->toString, jsNumber(2), 0);
    EXPECT_EQ(cachedWord(structure, CachedSpecialPropertyKey::ToString), specialPropertyNotCached);
    EXPECT_EQ(entry.equivalenceWatchpoint, nullptr);
}

TEST_F(SpecialPropertyCacheTest, OwnPropertiesAndGettersNeitherCacheNorGiveUp)
{
    JSObject* prototype = plainObject(jsNull());
    GetterSetter* pair = GetterSetter::create(vm(), globalObject(), hostFunction(globalObject(), answersSeven), nullptr);
    prototype->putDirectAccessor(globalObject(), vm().propertyNames->toString, pair, PropertyAttribute::Accessor);
    JSObject* object = finalObject(prototype);
    EXPECT_EQ(lookUp(object, CachedSpecialPropertyKey::ToString), jsNumber(7));
    EXPECT_EQ(cachedWord(object->structure(), CachedSpecialPropertyKey::ToString), specialPropertyNotCached);

    JSObject* own = finalObject(jsNull());
    own->putDirect(vm(), vm().propertyNames->valueOf, jsNumber(4));
    unsigned callsBefore = conditions.normalizeCalls;
    EXPECT_EQ(lookUp(own, CachedSpecialPropertyKey::ValueOf), jsNumber(4));
    EXPECT_EQ(lookUp(own, CachedSpecialPropertyKey::ValueOf), jsNumber(4));
    EXPECT_EQ(cachedWord(own->structure(), CachedSpecialPropertyKey::ValueOf), specialPropertyNotCached);
    EXPECT_EQ(conditions.normalizeCalls, callsBefore) << "own properties ask for no chain";
}

TEST_F(SpecialPropertyCacheTest, ProxyStructuresGiveUpForGood)
{
    for (JSType type : { ProxyObjectType, GlobalProxyType }) {
        Structure* structure = Structure::create(vm(), globalObject(), jsNull(), TypeInfo(type), JSObject::info(), NonArray, 6);
        PropertySlot slot(jsUndefined(), PropertySlot::InternalMethodType::Get);
        structure->cacheSpecialProperty(globalObject(), vm(), jsUndefined(), CachedSpecialPropertyKey::ToPrimitive, slot);
        EXPECT_EQ(cachedWord(structure, CachedSpecialPropertyKey::ToPrimitive), specialPropertyGivenUp);
        for (int i = 0; i < 3; ++i)
            structure->rareData()->clearCachedSpecialProperty(CachedSpecialPropertyKey::ToPrimitive);
        EXPECT_EQ(cachedWord(structure, CachedSpecialPropertyKey::ToPrimitive), specialPropertyGivenUp);
        EXPECT_EQ(cachedSpecialProperty(structure, CachedSpecialPropertyKey::ToPrimitive), JSValue());
        EXPECT_EQ(conditions.generatorCalls, 0u);
    }
}

// Answers that nothing can be cached or watched.
class DecliningConditions final : public ConditionComputations {
public:
    ConditionSet* conditionsForPropertyMiss(VM&, JSCell*, JSGlobalObject*, Structure*, StringImpl*) override { return ConditionSet::invalid(); }
    ConditionSet* conditionsForPrototypePropertyHit(VM&, JSCell*, JSGlobalObject*, Structure*, JSObject*, StringImpl*) override { return ConditionSet::invalid(); }
    std::optional<ChainCachingStatus> normalizeChainForCaching(JSGlobalObject*, JSCell*, Structure*, StringImpl*, JSObject*) override { return std::nullopt; }
    bool isStillValidForStructure(const ObjectPropertyCondition&, Structure*) override { return false; }
    bool isWatchable(const ObjectPropertyCondition&, Structure*) override { return false; }
    ObjectPropertyCondition attemptToMakeEquivalence(const ObjectPropertyCondition&) override { return {}; }
};

TEST_F(SpecialPropertyCacheTest, WhenConditionsCannotBeMadeEachStructureGivesUpOnce)
{
    DecliningConditions declining;
    setConditionComputationsForTesting(&declining);
    JSObject* prototype = plainObject(jsNull());
    prototype->putDirect(vm(), vm().propertyNames->valueOf, jsNumber(1));
    JSObject* object = finalObject(prototype);
    EXPECT_EQ(lookUp(object, CachedSpecialPropertyKey::ValueOf), jsNumber(1));
    EXPECT_EQ(lookUp(object, CachedSpecialPropertyKey::ToJSON), jsUndefined());
    EXPECT_EQ(cachedWord(object->structure(), CachedSpecialPropertyKey::ValueOf), specialPropertyGivenUp);
    EXPECT_EQ(cachedWord(object->structure(), CachedSpecialPropertyKey::ToJSON), specialPropertyGivenUp);

    // The give-up marker keeps the slow path from running again.
    setConditionComputationsForTesting(&conditions);
    EXPECT_EQ(lookUp(object, CachedSpecialPropertyKey::ValueOf), jsNumber(1));
    EXPECT_EQ(lookUp(object, CachedSpecialPropertyKey::ToJSON), jsUndefined());
    EXPECT_EQ(conditions.normalizeCalls + conditions.generatorCalls, 0u);
}

TEST_F(SpecialPropertyCacheTest, ClearingResetsTheConversionStateExceptForToJSON)
{
    JSObject* object = finalObject(plainObject(jsNull()));
    StructureRareData* rareData = object->structure()->ensureRareData(vm());
    EXPECT_EQ(rareData->objectConversionState(), StructureRareData::objectConversionUndecided);
    rareData->setObjectConversionState(StructureRareData::objectConversionYes);
    rareData->clearCachedSpecialProperty(CachedSpecialPropertyKey::ToJSON);
    EXPECT_EQ(rareData->objectConversionState(), StructureRareData::objectConversionYes);
    for (auto key : { CachedSpecialPropertyKey::ToStringTag, CachedSpecialPropertyKey::ToString, CachedSpecialPropertyKey::ValueOf, CachedSpecialPropertyKey::ToPrimitive }) {
        rareData->setObjectConversionState(StructureRareData::objectConversionNo);
        rareData->clearCachedSpecialProperty(key);
        EXPECT_EQ(rareData->objectConversionState(), StructureRareData::objectConversionUndecided);
    }
    rareData->setObjectConversionState(StructureRareData::objectConversionNo);
    rareData->giveUpOnSpecialPropertyCache(CachedSpecialPropertyKey::ToJSON);
    EXPECT_EQ(rareData->objectConversionState(), StructureRareData::objectConversionUndecided);
}

} // namespace
} // namespace ZVN

namespace ZVN {
namespace {

// The entry is made only after the checks that installing repeats, so a
// failing install is a broken invariant.
TEST(SpecialPropertyCacheDeathTest, InstallingAnUnwatchableConditionEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        std::unique_ptr<VM> vm = VM::create();
        JSGlobalObject* globalObject = JSGlobalObject::create(*vm);
        JSObject* object = JSObject::create(*vm, JSObject::createStructure(*vm, globalObject, jsNull(), 0));
        StructureRareData* rareData = object->structure()->ensureRareData(*vm);
        SpecialPropertyConditionWatchpoint watchpoint(rareData, ObjectPropertyCondition::make(object, nullptr, ObjectPropertyCondition::Presence, 0));
        watchpoint.install(*vm);
    },
        testing::KilledBySignal(SIGABRT), "");
}

} // namespace
} // namespace ZVN
