#include "ObjectModelTestSupport.h"
#include "runtime/object/StructureChain.h"
#include "runtime/object/StructureRareData.h"
#include "runtime/object/Watchpoint.h"

#include <functional>

namespace ZVN {
namespace {

class EnumeratorChainWatchpointTest : public ObjectModelTest {
protected:
    // object -> middle -> top -> null, each with a structure of its own.
    struct Chain {
        JSObject* top;
        JSObject* middle;
        JSObject* object;
    };
    static Chain makeChain()
    {
        JSObject* top = plainObject(jsNull());
        JSObject* middle = plainObject(top);
        return { top, middle, plainObject(middle) };
    }

    // A rare data that caches a stand-in enumerator cell, unguarded for now.
    static StructureRareData* rareDataWithEnumerator(JSObject* object)
    {
        StructureRareData* rareData = object->structure()->ensureRareData(vm());
        rareData->setCachedPropertyNameEnumeratorAndFlag(enumeratorWord() | StructureRareData::enumeratorNeedsRevalidationFlag);
        return rareData;
    }
    static uint64_t enumeratorWord()
    {
        static JSString* enumerator = string("enumerator");
        return reinterpret_cast<uintptr_t>(enumerator);
    }

    static unsigned watchpointCount(Structure* structure)
    {
        InlineWatchpointSet& set = structure->transitionWatchpointSet();
        unsigned count = 0;
        if (set.isFat())
            set.fat()->forEachWatchpoint([&](Watchpoint*) { ++count; });
        return count;
    }
};

TEST_F(EnumeratorChainWatchpointTest, ATransitionOfEitherPrototypeForgetsTheEnumerator)
{
    for (bool changeTop : { false, true }) {
        Chain chain = makeChain();
        StructureRareData* rareData = rareDataWithEnumerator(chain.object);
        Structure* middleBefore = chain.middle->structure();
        Structure* topBefore = chain.top->structure();

        ASSERT_TRUE(rareData->installEnumeratorChainWatchpoints(vm(), chain.object->structure(), StructureChain::create(vm(), chain.middle)));
        EXPECT_EQ(rareData->enumeratorChainWatchpointCount(), 2u);
        EXPECT_EQ(watchpointCount(middleBefore), 1u);
        EXPECT_EQ(watchpointCount(topBefore), 1u);

        // The object's own transitions are not the chain's business.
        chain.object->putDirect(vm(), name("own"), jsNumber(1));
        EXPECT_NE(rareData->cachedPropertyNameEnumeratorAndFlag(), 0u);

        JSObject* changed = changeTop ? chain.top : chain.middle;
        changed->putDirect(vm(), name("added"), jsNumber(2));
        EXPECT_EQ(rareData->cachedPropertyNameEnumeratorAndFlag(), 0u) << "changed top: " << changeTop;
        EXPECT_EQ(rareData->enumeratorChainWatchpointCount(), 0u);
        // The untouched prototype's watchpoint left its set with the group.
        EXPECT_EQ(watchpointCount(middleBefore) + watchpointCount(topBefore), 0u);
    }
}

TEST_F(EnumeratorChainWatchpointTest, StructuresThatMayHaveChangedUnseenGetNoWatchpoints)
{
    struct Case {
        const char* what;
        std::function<void(const Chain&)> spoil;
    };
    const Case cases[] = {
        { "a prototype that has been a dictionary",
            [](const Chain& chain) {
                chain.middle->setStructure(vm(), Structure::toDictionaryTransition(vm(), chain.middle->structure(), DictionaryKind::Dictionary));
            } },
        { "a prototype structure that transitioned while watched",
            [](const Chain& chain) { chain.top->structure()->setFlag(StructureFlag::TransitionedWhileWatched, true); } },
        { "a prototype structure whose transition set is invalidated",
            [](const Chain& chain) { chain.top->structure()->transitionWatchpointSet().invalidateWithoutFiring(); } },
        { "a prototype keeping its own prototype inline",
            [](const Chain& chain) { chain.top->structure()->setPolyProto(); } },
        { "objects keeping their prototype inline",
            [](const Chain& chain) { chain.object->structure()->setPolyProto(); } },
    };
    for (const Case& testCase : cases) {
        Chain chain = makeChain();
        StructureRareData* rareData = rareDataWithEnumerator(chain.object);
        testCase.spoil(chain);
        StructureChain* prototypes = StructureChain::create(vm(), chain.middle);

        EXPECT_FALSE(rareData->installEnumeratorChainWatchpoints(vm(), chain.object->structure(), prototypes)) << testCase.what;
        EXPECT_EQ(rareData->enumeratorChainWatchpointCount(), 0u) << testCase.what;
        EXPECT_EQ(watchpointCount(chain.middle->structure()) + watchpointCount(chain.top->structure()), 0u) << testCase.what;
        EXPECT_EQ(rareData->cachedPropertyNameEnumeratorAndFlag(), enumeratorWord() | StructureRareData::enumeratorNeedsRevalidationFlag) << testCase.what;
    }
}

TEST_F(EnumeratorChainWatchpointTest, ReinstallingReplacesTheEarlierWatchpoints)
{
    Chain chain = makeChain();
    JSObject* other = plainObject(jsNull());
    StructureRareData* rareData = rareDataWithEnumerator(chain.object);
    Structure* middleBefore = chain.middle->structure();
    Structure* topBefore = chain.top->structure();

    ASSERT_TRUE(rareData->installEnumeratorChainWatchpoints(vm(), chain.object->structure(), StructureChain::create(vm(), chain.middle)));
    ASSERT_TRUE(rareData->installEnumeratorChainWatchpoints(vm(), chain.object->structure(), StructureChain::create(vm(), other)));
    EXPECT_EQ(rareData->enumeratorChainWatchpointCount(), 1u);
    EXPECT_EQ(watchpointCount(middleBefore) + watchpointCount(topBefore), 0u) << "the first group left its sets";

    chain.middle->putDirect(vm(), name("added"), jsNumber(1));
    chain.top->putDirect(vm(), name("added"), jsNumber(1));
    EXPECT_NE(rareData->cachedPropertyNameEnumeratorAndFlag(), 0u) << "old watchpoints fire nothing";
    EXPECT_EQ(rareData->enumeratorChainWatchpointCount(), 1u);

    other->putDirect(vm(), name("added"), jsNumber(1));
    EXPECT_EQ(rareData->cachedPropertyNameEnumeratorAndFlag(), 0u);
    EXPECT_EQ(rareData->enumeratorChainWatchpointCount(), 0u);
}

TEST_F(EnumeratorChainWatchpointTest, TheStructureCachesItsEnumeratorGuardedWhenItCan)
{
    // The cache only stores and guards the cell: a stand-in cell does.
    auto* enumerator = reinterpret_cast<JSPropertyNameEnumerator*>(enumeratorWord());

    Chain chain = makeChain();
    Structure* structure = chain.object->structure();
    structure->setCachedPropertyNameEnumerator(vm(), enumerator, StructureChain::create(vm(), chain.middle));
    StructureRareData* rareData = structure->rareData();
    ASSERT_NE(rareData, nullptr);
    EXPECT_EQ(rareData->cachedPropertyNameEnumeratorAndFlag(), enumeratorWord());
    EXPECT_EQ(rareData->enumeratorChainWatchpointCount(), 2u);
    chain.top->putDirect(vm(), name("added"), jsNumber(1));
    EXPECT_EQ(rareData->cachedPropertyNameEnumeratorAndFlag(), 0u);

    // An unwatchable chain or none: cached, to be revalidated; the earlier
    // watchpoints are gone.
    Chain spoiled = makeChain();
    Structure* spoiledStructure = spoiled.object->structure();
    spoiledStructure->setCachedPropertyNameEnumerator(vm(), enumerator, StructureChain::create(vm(), spoiled.middle));
    Structure* middleBefore = spoiled.middle->structure();
    ASSERT_EQ(watchpointCount(middleBefore), 1u);
    spoiled.top->structure()->setFlag(StructureFlag::TransitionedWhileWatched, true);
    spoiledStructure->setCachedPropertyNameEnumerator(vm(), enumerator, StructureChain::create(vm(), spoiled.middle));
    EXPECT_EQ(spoiledStructure->rareData()->cachedPropertyNameEnumeratorAndFlag(), enumeratorWord() | StructureRareData::enumeratorNeedsRevalidationFlag);
    EXPECT_EQ(spoiledStructure->rareData()->enumeratorChainWatchpointCount(), 0u);
    EXPECT_EQ(watchpointCount(middleBefore), 0u);
    spoiledStructure->setCachedPropertyNameEnumerator(vm(), enumerator, nullptr);
    EXPECT_EQ(spoiledStructure->rareData()->cachedPropertyNameEnumeratorAndFlag(), enumeratorWord() | StructureRareData::enumeratorNeedsRevalidationFlag);

    // A null enumerator forgets the cached one.
    spoiledStructure->setCachedPropertyNameEnumerator(vm(), nullptr, nullptr);
    EXPECT_EQ(spoiledStructure->rareData()->cachedPropertyNameEnumeratorAndFlag(), 0u);
}

TEST_F(EnumeratorChainWatchpointTest, AnEmptyChainInstallsAnEmptyGroup)
{
    JSObject* object = plainObject(jsNull());
    StructureRareData* rareData = rareDataWithEnumerator(object);
    EXPECT_TRUE(rareData->installEnumeratorChainWatchpoints(vm(), object->structure(), StructureChain::create(vm(), nullptr)));
    EXPECT_EQ(rareData->enumeratorChainWatchpointCount(), 0u);
}

TEST_F(EnumeratorChainWatchpointTest, DestroyingTheRareDataUnlinksItsWatchpoints)
{
    Chain chain = makeChain();
    StructureRareData* rareData = rareDataWithEnumerator(chain.object);
    Structure* middleBefore = chain.middle->structure();
    ASSERT_TRUE(rareData->installEnumeratorChainWatchpoints(vm(), chain.object->structure(), StructureChain::create(vm(), chain.middle)));
    ASSERT_EQ(watchpointCount(middleBefore), 1u);

    StructureRareData::destroy(rareData);
    EXPECT_EQ(watchpointCount(middleBefore) + watchpointCount(chain.top->structure()), 0u);
    EXPECT_EQ(rareData->enumeratorChainWatchpointCount(), 0u);
    // Nothing is left to fire into the destroyed rare data.
    chain.middle->putDirect(vm(), name("added"), jsNumber(1));
    EXPECT_EQ(watchpointCount(chain.middle->structure()), 0u);
}

} // namespace
} // namespace ZVN
