#include "heap/ConcurrentSegmentedVector.h"

#include <gtest/gtest.h>

namespace ZVN {
namespace {

TEST(ConcurrentSegmentedVectorTest, SegmentsAndTablesGrowAndOldTablesStay)
{
    ConcurrentSegmentedVector vector;
    vector.grow(1);
    vector.setSize(1);
    EXPECT_EQ(vector.segmentCount(), 1u);
    ASSERT_NE(vector.table(), nullptr);
    EXPECT_EQ(vector.table()->capacity, 1u);
    const ConcurrentSegmentedVector::SegmentTable* first = vector.table();
    uint64_t* element = &vector.at(0);
    *element = 42;

    // Covered already: nothing new.
    vector.grow(8);
    EXPECT_EQ(vector.segmentCount(), 1u);
    EXPECT_EQ(vector.retiredTableCount(), 1u);

    vector.grow(9);
    vector.setSize(9);
    EXPECT_EQ(vector.segmentCount(), 2u);
    EXPECT_EQ(vector.table()->capacity, 2u);
    EXPECT_EQ(vector.retiredTableCount(), 2u);
    // The first table is still readable and the element did not move.
    EXPECT_EQ(first->segments[0], vector.table()->segments[0]);
    EXPECT_EQ(&vector.at(0), element);
    EXPECT_EQ(vector.at(0), 42u);
    EXPECT_EQ(vector.at(8), 0u);

    vector.grow(100);
    vector.setSize(100);
    EXPECT_EQ(vector.segmentCount(), 13u);
    EXPECT_GE(vector.table()->capacity, 13u);
    for (uint64_t i = 9; i < 100; ++i)
        EXPECT_EQ(vector.at(i), 0u);
    EXPECT_EQ(&vector.at(0), element);
}

} // namespace
} // namespace ZVN
