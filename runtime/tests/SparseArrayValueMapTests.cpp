#include "IndexedStorageTestSupport.h"

#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/TransitionKind.h"

namespace ZVN {
namespace {

using SparseMaps = IndexedStorageTest;

TEST_F(SparseMaps, AddFindRemoveAndIndexOrder)
{
    JSObject* owner = finalObject();
    SparseArrayValueMap* map = SparseArrayValueMap::create(vm());
    EXPECT_EQ(map->flags(), 0u);
    for (uint32_t index : { 4294967294u, 7u, 0u, 1000u }) {
        auto result = map->add(owner, index);
        EXPECT_TRUE(result.isNewEntry);
        EXPECT_EQ(result.entry->value, jsUndefined());
        EXPECT_EQ(result.entry->attributes, 0u);
        result.entry->forceSet(vm(), map, jsNumber(static_cast<int32_t>(index & 0xffff)), 0);
    }
    auto again = map->add(owner, 7);
    EXPECT_FALSE(again.isNewEntry);
    EXPECT_EQ(again.entry->value, jsNumber(7));
    EXPECT_EQ(map->size(), 4u);

    Vector<SparseMapEntry> entries = map->entriesInIndexOrder();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].index, 0u);
    EXPECT_EQ(entries[1].index, 7u);
    EXPECT_EQ(entries[2].index, 1000u);
    EXPECT_EQ(entries[3].index, 4294967294u);

    map->remove(map->find(7));
    map->remove(12345u);
    EXPECT_EQ(map->find(7), nullptr);
    EXPECT_EQ(map->size(), 3u);
    EXPECT_FALSE(map->cellLock().isLocked());
}

TEST_F(SparseMaps, FlagsAndAttributes)
{
    JSObject* owner = finalObject();
    SparseArrayValueMap* map = SparseArrayValueMap::create(vm());
    map->setSparseMode();
    map->setLengthIsReadOnly();
    EXPECT_TRUE(map->sparseMode() && map->lengthIsReadOnly());
    EXPECT_FALSE(map->hasAccessorEntries());
    map->add(owner, 1).entry->setAttributes(map, PropertyAttribute::Accessor);
    EXPECT_TRUE(map->hasAccessorEntries());
    EXPECT_EQ(map->flags(), 7u);
}

TEST_F(SparseMaps, PutsAndDefinitionsRefuse)
{
    JSObject* owner = finalObject();
    SparseArrayValueMap* map = SparseArrayValueMap::create(vm());
    EXPECT_TRUE(map->putDirect(globalObject(), owner, 1, jsNumber(1), PropertyAttribute::ReadOnly, 0));
    EXPECT_FALSE(map->putEntry(globalObject(), owner, 1, jsNumber(2), false));
    EXPECT_EQ(exceptionMessage(), "");
    EXPECT_FALSE(map->putEntry(globalObject(), owner, 1, jsNumber(2), true));
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
    vm().clearPendingException();
    EXPECT_FALSE(map->putDirect(globalObject(), owner, 1, jsNumber(2), 0, 2));
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
    vm().clearPendingException();
    EXPECT_EQ(map->find(1)->value, jsNumber(1));

    EXPECT_TRUE(map->putEntry(globalObject(), owner, 2, jsNumber(3), true));
    EXPECT_EQ(map->find(2)->value, jsNumber(3));

    owner->setStructure(vm(), Structure::nonPropertyTransition(vm(), owner->structure(), TransitionKind::PreventExtensions));
    EXPECT_FALSE(map->putEntry(globalObject(), owner, 5, jsNumber(5), false));
    EXPECT_EQ(map->find(5), nullptr);
    EXPECT_FALSE(map->putDirect(globalObject(), owner, 5, jsNumber(5), 0, 2));
    EXPECT_EQ(exceptionMessage(), "Attempting to define property on object that is not extensible.");
    vm().clearPendingException();
    EXPECT_EQ(map->find(5), nullptr);
    EXPECT_TRUE(map->putDirect(globalObject(), owner, 5, jsNumber(5), 0, 0));
    EXPECT_TRUE(map->putEntry(globalObject(), owner, 2, jsNumber(4), true));
}

} // namespace
} // namespace ZVN
