#include "ObjectModelTestSupport.h"
#include "runtime/function/ScopedArgumentsTable.h"
#include "runtime/object/Watchpoint.h"

namespace ZVN {
namespace {

using ScopedArgumentsTables = ObjectModelTest;

TEST_F(ScopedArgumentsTables, CreationFieldsAndCloning)
{
    ScopedArgumentsTable* table = ScopedArgumentsTable::tryCreate(vm(), 3);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->length(), 3u);
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(table) + ScopedArgumentsTable::offsetOfLength()), 3u);
    EXPECT_FALSE(table->isLocked());
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(table->get(i), ScopedArgumentsTable::invalidOffset) << i;
        EXPECT_EQ(table->getWatchpointSet(i), nullptr) << i;
    }
    WatchpointSet* set = WatchpointSet::create(ClearWatchpoint);
    table->set(0, 7);
    table->set(2, 9);
    table->trySetWatchpointSet(2, set);
    table->trySetWatchpointSet(5, set); // beyond the length: ignored
    table->lock();
    EXPECT_EQ(*(reinterpret_cast<uint8_t*>(table) + ScopedArgumentsTable::offsetOfLocked()), 1u);

    ScopedArgumentsTable* clone = table->tryClone(vm());
    ASSERT_NE(clone, nullptr);
    EXPECT_FALSE(clone->isLocked());
    EXPECT_EQ(clone->length(), 3u);
    EXPECT_EQ(clone->get(0), 7u);
    EXPECT_EQ(clone->get(1), ScopedArgumentsTable::invalidOffset);
    EXPECT_EQ(clone->getWatchpointSet(2), set);
    set->deref();
}

TEST_F(ScopedArgumentsTables, SetLengthGrowsInPlaceUnlessLocked)
{
    ScopedArgumentsTable* table = ScopedArgumentsTable::tryCreate(vm(), 2);
    ASSERT_NE(table, nullptr);
    table->set(1, 4);
    EXPECT_EQ(table->trySetLength(vm(), 40), table);
    EXPECT_EQ(table->length(), 40u);
    EXPECT_EQ(table->get(1), 4u);
    EXPECT_EQ(table->get(39), ScopedArgumentsTable::invalidOffset);

    table->lock();
    ScopedArgumentsTable* shorter = table->trySetLength(vm(), 1);
    ASSERT_NE(shorter, nullptr);
    EXPECT_NE(shorter, table);
    EXPECT_EQ(shorter->length(), 1u);
    EXPECT_EQ(table->length(), 40u);
    ScopedArgumentsTable* longer = table->trySetLength(vm(), 50);
    ASSERT_NE(longer, nullptr);
    EXPECT_EQ(longer->get(1), 4u);
    EXPECT_EQ(longer->get(45), ScopedArgumentsTable::invalidOffset);
    EXPECT_EQ(longer->getWatchpointSet(45), nullptr);
}

TEST_F(ScopedArgumentsTables, SizesBeyondTheVectorLimitAreRefused)
{
    EXPECT_EQ(ScopedArgumentsTable::tryCreate(vm(), 1u << 29), nullptr);
    ScopedArgumentsTable* table = ScopedArgumentsTable::tryCreate(vm(), 1);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->trySetLength(vm(), 1u << 30), nullptr);
    EXPECT_EQ(table->length(), 1u);
}

} // namespace
} // namespace ZVN
