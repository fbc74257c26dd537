#include "heap/MarkedSpace.h"

#include "heap/tests/HeapTestSupport.h"
#include "ktl/tests/ChildCheck.h"

#include <cstdlib>
#include <vector>

namespace ZVN {
namespace {

std::vector<size_t> classes()
{
    Vector<size_t> list = MarkedSpace::computeSizeClasses();
    return std::vector<size_t>(list.begin(), list.end());
}

class SizeClassTest : public testing::Test {
protected:
    void SetUp() override
    {
        initializeOptionsForTesting();
    }
};

const std::vector<size_t> defaultClasses {
    16, 32, 48, 64, 80, 112, 160, 224, 256, 320, 432, 608, 880, 1232, 1776, 2672, 4016, 5360, 8032
};

TEST_F(SizeClassTest, DefaultClasses)
{
    EXPECT_EQ(classes(), defaultClasses);
}

TEST_F(SizeClassTest, TableMapsEveryRequestToTheSmallestClassThatHoldsIt)
{
    MarkedSpace::buildSizeClassTable();
    struct Range {
        size_t first;
        size_t last;
        uint32_t sizeClass;
    };
    // 4545 to 5360 bytes: the tie of the progression picked 5360, not 4544.
    for (Range range : { Range { 1, 16, 16 }, Range { 81, 112, 112 }, Range { 225, 256, 256 }, Range { 257, 320, 320 },
             Range { 4017, 5360, 5360 }, Range { 5361, 8032, 8032 } }) {
        for (size_t size = range.first; size <= range.last; ++size)
            ASSERT_EQ(sizeClassFor(size), range.sizeClass) << size;
    }
    // Every request lands in the smallest class at or above it.
    for (size_t size = 1; size <= MarkedSpace::largeCutoff; ++size) {
        uint32_t sizeClass = sizeClassFor(size);
        ASSERT_GE(sizeClass, size);
        auto it = std::lower_bound(defaultClasses.begin(), defaultClasses.end(), size);
        ASSERT_EQ(sizeClass, *it) << size;
    }
}

TEST_F(SizeClassTest, ProgressionsCloseToOneRepeatNoClass)
{
    for (double progression : { 1.0, 1.000001, 1.01, 1.05 }) {
        SCOPED_TRACE(progression);
        Options::sizeClassProgression() = progression;
        std::vector<size_t> list = classes();
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
        EXPECT_EQ(std::vector<size_t>(list.begin(), list.begin() + 5), std::vector<size_t>({ 16, 32, 48, 64, 80 }));
        for (size_t sizeClass : list)
            EXPECT_EQ(sizeClass % 16, 0u);
    }
}

TEST_F(SizeClassTest, CutoffEndsTheProgressionEarly)
{
    Options::preciseAllocationCutoff() = 4000;
    EXPECT_EQ(classes(), std::vector<size_t>({ 16, 32, 48, 64, 80, 112, 160, 224, 256, 320, 432, 608, 880, 1232, 1776, 2672 }));
}

TEST(SizeClassDeathTest, RequestsAboveTheLastClassMapToTheirOwnSize)
{
    // The child needs a process that never reserved or set up what it
    // checks, whatever ran before in this one: it re-runs the program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        initializeOptionsForTesting();
        Options::preciseAllocationCutoff() = 4000;
        MarkedSpace::buildSizeClassTable();
        CHILD_CHECK(sizeClassFor(2672) == 2672);
        CHILD_CHECK(sizeClassFor(2673) == 2688);
        CHILD_CHECK(sizeClassFor(4000) == 4000);
        CHILD_CHECK(sizeClassFor(8032) == 8032);
        _exit(0);
    },
        ::testing::ExitedWithCode(0), "");
}

TEST(SizeClassDeathTest, DumpStartsWithTheBlockGeometry)
{
    EXPECT_EXIT({
        setenv("ZVN_dumpSizeClasses", "true", 1);
        initializeOptionsForTesting();
        MarkedSpace::computeSizeClasses();
        _exit(0);
    },
        ::testing::ExitedWithCode(0), "^Block size: 16384\nHeader size: 304\nAdding ZVN MarkedSpace size class: 16\n"
                                      ".*    Original wastage: 2448, new wastage: 2448\n    Choosing size class: 5360\n"
                                      ".*ZVN Heap MarkedSpace size class dump: 16, 32, 48, 64, 80, 112, 160, 224, 256, 320, 432, 608, 880, 1232, 1776, 2672, 4016, 5360, 8032\n$");
}

TEST(SizeClassDeathTest, BrokenProgressionsEndTheProcess)
{
    EXPECT_CRASH_REASON({
        initializeOptionsForTesting();
        Options::sizeClassProgression() = 0.5;
        MarkedSpace::computeSizeClasses();
    },
        81);
    EXPECT_CRASH_REASON({
        initializeOptionsForTesting();
        Options::preciseAllocationCutoff() = 70;
        MarkedSpace::computeSizeClasses();
    },
        140);
}

TEST(HeapVersionTest, NextVersionSkipsTheNullVersions)
{
    struct Case {
        HeapVersion version;
        HeapVersion next;
    };
    for (Case c : { Case { 1, 2 }, Case { 2, 3 }, Case { 0xfffffffe, 0xffffffff }, Case { 0xffffffff, 2 } })
        EXPECT_EQ(nextVersion(c.version), c.next) << c.version;
}

} // namespace
} // namespace ZVN
