#include "heap/MarkStack.h"
#include "heap/tests/HeapTestSupport.h"
#include "ktl/print/StringPrintStream.h"
#include "ktl/text/CString.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace ZVN {
namespace {

constexpr size_t capacity = MarkStack::segmentCapacity;

const JSCell* fakeCell(size_t index) { return reinterpret_cast<const JSCell*>((index + 1) * 16); }

void push(MarkStack& stack, size_t count, size_t first = 0)
{
    for (size_t i = 0; i < count; ++i)
        stack.append(fakeCell(first + i));
}

// Pops everything, in pop order.
std::vector<const JSCell*> popAll(MarkStack& stack)
{
    std::vector<const JSCell*> cells;
    while (stack.refill()) {
        while (stack.canRemoveLast())
            cells.push_back(stack.removeLast());
    }
    return cells;
}

std::vector<const JSCell*> sorted(std::vector<const JSCell*> cells)
{
    std::sort(cells.begin(), cells.end());
    return cells;
}

TEST(MarkStack, SegmentsHold510CellsAndTheNextPushStartsASegment)
{
    MarkStack stack;
    EXPECT_TRUE(stack.isEmpty());
    EXPECT_EQ(stack.segmentCount(), 1u);
    push(stack, capacity);
    EXPECT_EQ(stack.segmentCount(), 1u);
    EXPECT_EQ(stack.top(), capacity);
    stack.append(fakeCell(capacity));
    EXPECT_EQ(stack.segmentCount(), 2u);
    EXPECT_EQ(stack.top(), 1u);
    EXPECT_EQ(stack.size(), capacity + 1);

    // Popping the head's last cell leaves the head in place until the next
    // refill frees it and brings up the full segment below.
    EXPECT_EQ(stack.removeLast(), fakeCell(capacity));
    EXPECT_FALSE(stack.canRemoveLast());
    EXPECT_FALSE(stack.isEmpty());
    EXPECT_EQ(stack.segmentCount(), 2u);
    EXPECT_TRUE(stack.refill());
    EXPECT_EQ(stack.segmentCount(), 1u);
    EXPECT_EQ(stack.top(), capacity);

    std::vector<const JSCell*> cells = popAll(stack);
    ASSERT_EQ(cells.size(), capacity);
    EXPECT_EQ(cells.front(), fakeCell(capacity - 1));
    EXPECT_EQ(cells.back(), fakeCell(0));
    EXPECT_TRUE(stack.isEmpty());
    EXPECT_FALSE(stack.refill());
}

TEST(MarkStack, DonatingFromOneSegmentGivesHalfTheCellsOneByOne)
{
    struct Case {
        size_t top;
        size_t moved;
    };
    for (Case testCase : { Case { 5, 2 }, Case { 1, 0 }, Case { 0, 0 }, Case { 2, 1 }, Case { capacity, capacity / 2 } }) {
        MarkStack stack;
        MarkStack other;
        push(stack, testCase.top);
        stack.donateSome(other);
        EXPECT_EQ(other.size(), testCase.moved) << "top " << testCase.top;
        EXPECT_EQ(stack.size(), testCase.top - testCase.moved) << "top " << testCase.top;
    }
}

TEST(MarkStack, DonatingFromSeveralSegmentsMovesWholeSegments)
{
    MarkStack stack;
    MarkStack other;
    push(stack, 4 * capacity + 7);
    ASSERT_EQ(stack.segmentCount(), 5u);
    push(other, 3, 100000);
    stack.donateSome(other);
    EXPECT_EQ(stack.segmentCount(), 3u);
    EXPECT_EQ(stack.top(), 7u);
    EXPECT_EQ(stack.size(), 2 * capacity + 7);
    EXPECT_EQ(other.segmentCount(), 3u);
    // The other stack's partial head stays its head.
    EXPECT_EQ(other.top(), 3u);
    EXPECT_EQ(other.size(), 2 * capacity + 3);

    std::vector<const JSCell*> all = popAll(stack);
    std::vector<const JSCell*> given = popAll(other);
    all.insert(all.end(), given.begin(), given.end());
    std::vector<const JSCell*> expected;
    for (size_t i = 0; i < 4 * capacity + 7; ++i)
        expected.push_back(fakeCell(i));
    for (size_t i = 0; i < 3; ++i)
        expected.push_back(fakeCell(100000 + i));
    EXPECT_EQ(sorted(all), sorted(expected));
}

TEST(MarkStack, StealingTakesAShareOfOneSegmentOrAWholeFullSegment)
{
    struct Case {
        size_t otherCells;
        size_t idleThreads;
        size_t taken;
    };
    for (Case testCase : { Case { 7, 3, 3 }, Case { 0, 3, 0 }, Case { 7, 1, 7 }, Case { 7, 0, 7 }, Case { 6, 4, 2 } }) {
        MarkStack stack;
        MarkStack other;
        push(other, testCase.otherCells);
        stack.stealSome(other, testCase.idleThreads);
        EXPECT_EQ(stack.size(), testCase.taken) << testCase.otherCells << " cells, " << testCase.idleThreads << " idle";
        EXPECT_EQ(other.size(), testCase.otherCells - testCase.taken);
    }

    MarkStack stack;
    MarkStack other;
    push(other, 2 * capacity + 5);
    stack.stealSome(other, 8);
    EXPECT_EQ(stack.size(), capacity);
    EXPECT_EQ(stack.segmentCount(), 2u);
    EXPECT_EQ(stack.top(), 0u);
    EXPECT_EQ(other.size(), capacity + 5);
    EXPECT_EQ(popAll(stack).size(), capacity);
}

TEST(MarkStack, TransferAllMovesEveryCell)
{
    for (size_t sourceCells : { size_t(0), size_t(3), capacity, 3 * capacity + 11 }) {
        for (size_t targetCells : { size_t(0), size_t(7), 2 * capacity + 1 }) {
            MarkStack stack;
            MarkStack other;
            push(stack, sourceCells);
            push(other, targetCells, 100000);
            stack.transferAll(other);
            EXPECT_TRUE(stack.isEmpty());
            EXPECT_EQ(stack.segmentCount(), 1u);
            EXPECT_EQ(other.size(), sourceCells + targetCells);
            std::vector<const JSCell*> expected;
            for (size_t i = 0; i < sourceCells; ++i)
                expected.push_back(fakeCell(i));
            for (size_t i = 0; i < targetCells; ++i)
                expected.push_back(fakeCell(100000 + i));
            EXPECT_EQ(sorted(popAll(other)), sorted(expected)) << sourceCells << " into " << targetCells;
        }
    }
}

TEST(MarkStack, TransferUpToStopsAtTheLimit)
{
    MarkStack stack;
    MarkStack other;
    push(stack, capacity + 20);
    EXPECT_EQ(stack.transferUpTo(other, 0), 0u);
    EXPECT_EQ(other.size(), 0u);
    EXPECT_EQ(stack.transferUpTo(other, 30), 30u);
    EXPECT_EQ(other.size(), 30u);
    EXPECT_EQ(stack.size(), capacity - 10);
    EXPECT_EQ(stack.transferUpTo(other, 10000), capacity - 10);
    EXPECT_TRUE(stack.isEmpty());
    EXPECT_EQ(other.size(), capacity + 20);
}

TEST(MarkStack, ClearKeepsOneEmptySegment)
{
    MarkStack stack;
    push(stack, 3 * capacity + 2);
    stack.clear();
    EXPECT_TRUE(stack.isEmpty());
    EXPECT_EQ(stack.segmentCount(), 1u);
    push(stack, 2);
    EXPECT_EQ(popAll(stack).size(), 2u);
}

TEST(MarkStack, PrintsNullEntries)
{
    MarkStack stack;
    StringPrintStream out;
    stack.printCells(out);
    EXPECT_STREQ(out.toCString().data(), "");
    stack.append(nullptr);
    stack.append(nullptr);
    stack.printCells(out);
    EXPECT_STREQ(out.toCString().data(), "(null), (null)");
}

TEST(MarkStackDeathTest, TransferringIntoItselfEndsTheProcess)
{
    MarkStack stack;
    push(stack, 3);
    EXPECT_CRASH_REASON(stack.transferAll(stack), 40);
}

} // namespace
} // namespace ZVN
