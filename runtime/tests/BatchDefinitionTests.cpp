#include "StructureTestSupport.h"
#include "runtime/object/Watchpoint.h"

#include <string>
#include <vector>

namespace ZVN {

namespace {

class BatchDefinitionTest : public StructureTest {
protected:
    struct List {
        std::vector<PropertyName> keys;
        std::vector<JSValue> values;
    };
    static List list(std::initializer_list<std::string> names, int32_t firstValue = 1)
    {
        List result;
        for (const std::string& text : names) {
            result.keys.push_back(PropertyName(key(text)));
            result.values.push_back(jsNumber(firstValue++));
        }
        return result;
    }
    static void batch(JSObject* object, const List& list)
    {
        object->putDirectPropertiesBatch(vm(), list.keys.data(), list.values.data(), list.keys.size());
    }
    // The same definitions one property at a time.
    static void oneByOne(JSObject* object, const List& list)
    {
        for (size_t i = 0; i < list.keys.size(); ++i)
            object->putDirectPropertiesBatch(vm(), &list.keys[i], &list.values[i], 1);
    }
    static JSValue valueOf(JSObject* object, const std::string& text)
    {
        unsigned attributes = 0;
        PropertyOffset offset = object->structure()->get(vm(), key(text).impl(), attributes);
        return isValidOffset(offset) ? object->getDirect(offset) : JSValue();
    }
    static std::vector<std::string> names(unsigned count, const char* prefix)
    {
        std::vector<std::string> result;
        for (unsigned i = 0; i < count; ++i)
            result.push_back(prefix + std::to_string(i));
        return result;
    }
};

} // namespace

TEST_F(BatchDefinitionTest, BatchReachesTheStructureOfSingleDefinitions)
{
    Structure* empty = fresh();
    JSObject* batched = JSObject::create(vm(), empty);
    batch(batched, list({ "a", "b", "c" }));
    Structure* expected = add(add(add(empty, "a"), "b"), "c");
    EXPECT_EQ(batched->structure(), expected);
    EXPECT_EQ(valueOf(batched, "a"), jsNumber(1));
    EXPECT_EQ(valueOf(batched, "c"), jsNumber(3));

    // A second object built from the same list shares every structure.
    JSObject* second = JSObject::create(vm(), empty);
    batch(second, list({ "a", "b", "c" }, 10));
    EXPECT_EQ(second->structure(), expected);
    EXPECT_EQ(valueOf(second, "b"), jsNumber(11));
}

TEST_F(BatchDefinitionTest, OutOfLineStorageGrowsOnceAndKeepsOldValues)
{
    Structure* empty = fresh(2);
    JSObject* object = JSObject::create(vm(), empty);
    batch(object, list({ "x", "y", "z" }));
    EXPECT_EQ(object->structure()->outOfLineCapacity(), 4u);
    EXPECT_EQ(valueOf(object, "z"), jsNumber(3));

    std::vector<std::string> more = names(10, "m");
    List next;
    for (size_t i = 0; i < more.size(); ++i) {
        next.keys.push_back(PropertyName(key(more[i])));
        next.values.push_back(jsNumber(int32_t(100 + i)));
    }
    batch(object, next);
    EXPECT_EQ(object->structure()->outOfLineCapacity(), 16u);
    EXPECT_EQ(valueOf(object, "z"), jsNumber(3));
    EXPECT_EQ(valueOf(object, "m9"), jsNumber(109));
    EXPECT_FALSE(object->structureID().isNuked());
}

TEST_F(BatchDefinitionTest, ExistingKeysAreOverwrittenAndLaterKeysStillBatch)
{
    Structure* empty = fresh();
    JSObject* object = JSObject::create(vm(), empty);
    batch(object, list({ "a", "b" }));
    batch(object, list({ "b", "c", "a" }, 7));
    EXPECT_EQ(object->structure(), add(add(add(empty, "a"), "b"), "c"));
    EXPECT_EQ(valueOf(object, "a"), jsNumber(9));
    EXPECT_EQ(valueOf(object, "b"), jsNumber(7));
    EXPECT_EQ(valueOf(object, "c"), jsNumber(8));
}

TEST_F(BatchDefinitionTest, NearTheLimitEveryKeyGoesOneAtATime)
{
    // 126 properties and three keys exceed the 128 a batch may reach: the
    // same result as three single definitions.
    std::vector<std::string> existing = names(126, "p");
    Structure* root = fresh();
    auto build = [&] {
        JSObject* object = JSObject::create(vm(), root);
        List first;
        for (const std::string& text : existing) {
            first.keys.push_back(PropertyName(key(text)));
            first.values.push_back(jsNumber(1));
        }
        batch(object, first);
        return object;
    };
    JSObject* batched = build();
    JSObject* single = build();
    EXPECT_EQ(batched->structure(), single->structure());
    EXPECT_EQ(batched->structure()->numberOfSlotsForMaxOffset(), 126u);

    List last = list({ "q0", "q1", "q2" }, 50);
    batch(batched, last);
    oneByOne(single, last);
    EXPECT_EQ(batched->structure()->numberOfSlotsForMaxOffset(), 129u);
    EXPECT_EQ(batched->structure()->dictionaryKind(), single->structure()->dictionaryKind());
    if (batched->structure()->dictionaryKind() == DictionaryKind::None) {
        EXPECT_EQ(batched->structure(), single->structure());
    }
    for (const char* text : { "p0", "p125", "q0", "q2" })
        EXPECT_EQ(valueOf(batched, text), valueOf(single, text)) << text;
    EXPECT_EQ(valueOf(batched, "q2"), jsNumber(52));
}

TEST_F(BatchDefinitionTest, AWatchedTransitionSplitsTheList)
{
    Structure* empty = fresh();
    Structure* withA = add(empty, "a");
    // Code watches that nothing leaves `withA`.
    InlineWatchpointSet chained { IsWatched };
    ChainedSetWatchpoint watchpoint(withA, &chained);
    withA->transitionWatchpointSet().add(&watchpoint);

    JSObject* object = JSObject::create(vm(), empty);
    batch(object, list({ "a", "b", "c" }));
    // The walk stopped at `withA`; b and c, defined one at a time, fired it.
    EXPECT_TRUE(chained.hasBeenInvalidated());
    EXPECT_EQ(object->structure(), add(add(withA, "b"), "c"));
    EXPECT_EQ(valueOf(object, "a"), jsNumber(1));
    EXPECT_EQ(valueOf(object, "b"), jsNumber(2));
    EXPECT_EQ(valueOf(object, "c"), jsNumber(3));
}

TEST_F(BatchDefinitionTest, DictionariesGrowInPlaceOneAtATime)
{
    Structure* dictionary = Structure::toDictionaryTransition(vm(), fresh(), DictionaryKind::Dictionary);
    JSObject* object = JSObject::create(vm(), dictionary);
    batch(object, list({ "a", "b", "c", "d", "e", "f", "g" }));
    EXPECT_EQ(object->structure(), dictionary);
    EXPECT_EQ(valueOf(object, "g"), jsNumber(7));
    EXPECT_EQ(valueOf(object, "a"), jsNumber(1));
}

} // namespace ZVN
