#include "ktl/containers/Vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using KTL::Vector;

// An element that owns heap memory and counts what happens to it, so that a
// wrong move, a double destruction or a leak shows in the counters (and, in a
// debug build, as a fault on the freed value).
struct Tracked {
    static inline int live = 0;
    static inline int copies = 0;
    static inline int moves = 0;

    Tracked()
        : Tracked(0)
    {
    }
    Tracked(int v)
        : value(new int(v))
        , serial(static_cast<uint64_t>(v) * 3)
    {
        ++live;
    }
    Tracked(const Tracked& other)
        : value(other.value ? new int(*other.value) : nullptr)
        , serial(other.serial)
    {
        ++live;
        ++copies;
    }
    Tracked(Tracked&& other) noexcept
        : value(std::exchange(other.value, nullptr))
        , serial(std::exchange(other.serial, 0))
    {
        ++live;
        ++moves;
    }
    Tracked& operator=(const Tracked& other)
    {
        if (this != &other) {
            delete value;
            value = other.value ? new int(*other.value) : nullptr;
            serial = other.serial;
        }
        return *this;
    }
    Tracked& operator=(Tracked&& other) noexcept
    {
        if (this != &other) {
            delete value;
            value = std::exchange(other.value, nullptr);
            serial = std::exchange(other.serial, 0);
        }
        return *this;
    }
    ~Tracked()
    {
        delete value;
        value = nullptr;
        --live;
    }

    // -1 for a moved-from element; any damage to serial shows too.
    int get() const
    {
        if (!value)
            return -1;
        return serial == static_cast<uint64_t>(*value) * 3 ? *value : -2;
    }
    bool operator==(int other) const { return get() == other; }

    int* value;
    uint64_t serial;
};
static_assert(sizeof(Tracked) == 16);

struct Plain16 {
    uint64_t a;
    uint64_t b;
};

struct Plain24 {
    uint64_t words[3];
};

struct Plain28 {
    uint32_t words[7];
};
static_assert(sizeof(Plain28) == 28);

class VectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tracked::live = 0;
        Tracked::copies = 0;
        Tracked::moves = 0;
    }
    void TearDown() override { EXPECT_EQ(Tracked::live, 0) << "leaked or doubly destroyed elements"; }
};

using VectorDeathTest = VectorTest;

template<typename V>
uint32_t rawCapacityWord(const V& vector)
{
    uint32_t word;
    memcpy(&word, reinterpret_cast<const char*>(&vector) + V::offsetOfCapacityWord(), sizeof(word));
    return word;
}

template<typename V>
void appendCounting(V& vector, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        vector.append(static_cast<typename V::ValueType>(vector.size()));
}

TEST_F(VectorTest, LayoutIsBufferCapacitySizeThenInlineStorage)
{
    static_assert(sizeof(Vector<uint64_t>) == 16);
    static_assert(sizeof(Vector<uint8_t>) == 16);
    static_assert(sizeof(Vector<uint64_t, 20>) == 16 + 20 * 8);
    static_assert(sizeof(Vector<uint8_t, 3>) == 24);

    Vector<uint64_t, 20> vector;
    vector.append(7);
    vector.append(8);
    vector.setCapacityFlag(true);
    const char* base = reinterpret_cast<const char*>(&vector);
    uint64_t* buffer;
    memcpy(&buffer, base, sizeof(buffer));
    uint32_t size;
    memcpy(&size, base + 12, sizeof(size));
    EXPECT_EQ(buffer, vector.data());
    EXPECT_EQ(reinterpret_cast<const char*>(buffer), base + 16);
    EXPECT_EQ(rawCapacityWord(vector), 0x80000000u | 20);
    EXPECT_EQ(size, 2u);
}

TEST_F(VectorTest, MaxCapacityIsTwoGigabytesLessOneOverElementSize)
{
    static_assert(Vector<uint8_t>::maxCapacity == 2147483647);
    static_assert(Vector<uint16_t>::maxCapacity == 1073741823);
    static_assert(Vector<uint32_t>::maxCapacity == 536870911);
    static_assert(Vector<uint64_t>::maxCapacity == 268435455);
    static_assert(Vector<Plain16>::maxCapacity == 134217727);
    static_assert(Vector<Plain24>::maxCapacity == 89478485);
    static_assert(Vector<Plain28>::maxCapacity == 76695844);
}

TEST_F(VectorTest, AppendGrowthSequence)
{
    Vector<uint64_t> vector;
    EXPECT_EQ(vector.capacity(), 0u);
    EXPECT_EQ(vector.data(), nullptr);

    // Size reached by an append -> capacity after it.
    const std::pair<size_t, size_t> steps[] = {
        { 1, 16 },
        { 16, 16 },
        { 17, 24 },
        { 24, 24 },
        { 25, 36 },
        { 37, 54 },
        { 55, 81 },
        { 82, 121 },
    };
    for (auto [size, expectedCapacity] : steps) {
        appendCounting(vector, size - vector.size());
        EXPECT_EQ(vector.capacity(), expectedCapacity) << "after " << size << " appends";
    }
    for (size_t i = 0; i < vector.size(); ++i)
        ASSERT_EQ(vector[i], i);
}

// Large buffers grown by the rule are allocated with room for the next growth,
// which then keeps the buffer: the capacities still follow the rule at every
// step, the contents and the flag bit survive, and an element of the vector
// appended to it at such a step is read where it is.
TEST_F(VectorTest, LargeGrowthFollowsTheRuleWhetherOrNotTheBufferMoves)
{
    Vector<uint32_t> vector;
    std::vector<uint32_t> mirror;
    vector.setCapacityFlag(true);
    size_t expectedCapacity = 0;
    size_t buffersKept = 0;
    size_t ownElementsAppended = 0;
    while (vector.size() < 200000) {
        const uint32_t* before = vector.data();
        if (vector.size() == vector.capacity() && vector.size() > 1000) {
            // Full: the next append grows.
            mirror.push_back(mirror[mirror.size() / 3]);
            vector.append(vector[vector.size() / 3]);
            ++ownElementsAppended;
        } else {
            mirror.push_back(static_cast<uint32_t>(mirror.size() * 7));
            vector.append(static_cast<uint32_t>(vector.size() * 7));
        }
        if (vector.capacity() != expectedCapacity) {
            size_t half = expectedCapacity / 2;
            size_t grown = std::max<size_t>(expectedCapacity + half + (half ? 0 : 1), 16);
            ASSERT_EQ(vector.capacity(), grown) << "at size " << vector.size();
            expectedCapacity = grown;
            buffersKept += vector.data() == before;
        }
    }
    EXPECT_GT(buffersKept, 3u);
    EXPECT_GT(ownElementsAppended, 3u);
    EXPECT_TRUE(vector.capacityFlag());
    ASSERT_TRUE(std::equal(vector.begin(), vector.end(), mirror.begin(), mirror.end()));

    // Ranges of its own, at every growth of a large vector.
    Vector<uint64_t> ranges;
    appendCounting(ranges, 1000);
    while (ranges.size() < 100000) {
        size_t size = ranges.size();
        ranges.append(ranges.data() + size - 700, 700);
        for (size_t i = 0; i < 700; ++i)
            ASSERT_EQ(ranges[size + i], ranges[size - 700 + i]);
    }

    // The buffer keeps working after such growth: shrunk to fit, released.
    vector.shrinkToFit();
    EXPECT_EQ(vector.capacity(), mirror.size());
    ASSERT_TRUE(std::equal(vector.begin(), vector.end(), mirror.begin(), mirror.end()));
    uint32_t* released = vector.releaseBuffer();
    EXPECT_EQ(released[mirror.size() - 1], mirror.back());
    freeMemory(released);
}

TEST_F(VectorTest, ExpandCapacityGrowthRule)
{
    struct Case {
        size_t startCapacity;
        size_t minimum;
        size_t expected;
    };
    // max(minimum, capacity + capacity / 2 (+1 when that half is 0)), at least 16.
    const Case cases[] = {
        { 0, 0, 16 },
        { 1, 0, 16 },
        { 3, 1, 16 },
        { 16, 0, 24 },
        { 16, 17, 24 },
        { 16, 100, 100 },
        { 20, 0, 30 },
        { 81, 82, 121 },
        { 5, 1000, 1000 },
    };
    for (const Case& c : cases) {
        Vector<uint32_t> vector;
        vector.reserveCapacity(c.startCapacity);
        ASSERT_EQ(vector.capacity(), c.startCapacity);
        vector.expandCapacity(c.minimum);
        EXPECT_EQ(vector.capacity(), c.expected) << "from " << c.startCapacity << " asking " << c.minimum;
    }
}

// The append path of a full vector of 8-byte elements: the rule's capacity,
// the value at the old size, the flag bit of the capacity word kept.
TEST_F(VectorTest, EightByteAppendToAFullVector)
{
    const std::pair<size_t, size_t> cases[] = { { 0, 16 }, { 16, 24 }, { 100, 150 } };
    for (auto [capacity, expected] : cases) {
        Vector<uint64_t> vector;
        vector.setCapacityFlag(true);
        vector.reserveCapacity(capacity);
        appendCounting(vector, capacity);
        ASSERT_EQ(vector.size(), vector.capacity());
        vector.append(uint64_t(0xfeedface00000000ull) | capacity);
        EXPECT_EQ(vector.capacity(), expected) << "from " << capacity;
        EXPECT_EQ(vector.size(), capacity + 1);
        EXPECT_EQ(vector[capacity], uint64_t(0xfeedface00000000ull) | capacity);
        EXPECT_TRUE(vector.capacityFlag());
        for (size_t i = 0; i < capacity; ++i)
            ASSERT_EQ(vector[i], i);
    }
}

TEST_F(VectorTest, ReserveCapacityIsExact)
{
    Vector<uint16_t> vector;
    vector.reserveCapacity(5);
    EXPECT_EQ(vector.capacity(), 5u);
    const uint16_t* buffer = vector.data();
    vector.reserveCapacity(3);
    EXPECT_EQ(vector.capacity(), 5u);
    EXPECT_EQ(vector.data(), buffer);
    appendCounting(vector, 5);
    vector.reserveCapacity(7);
    EXPECT_EQ(vector.capacity(), 7u);
    for (uint16_t i = 0; i < 5; ++i)
        EXPECT_EQ(vector[i], i);
    // A full exact reservation grows by the rule on the next append.
    appendCounting(vector, 3);
    EXPECT_EQ(vector.capacity(), 16u);
}

TEST_F(VectorTest, InlineStorageTakesTheFirstAppends)
{
    Vector<uint64_t, 20> vector;
    EXPECT_TRUE(vector.usesInlineStorage());
    EXPECT_EQ(vector.capacity(), 20u);
    vector.append(1);
    EXPECT_TRUE(vector.usesInlineStorage());
    EXPECT_EQ(vector.capacity(), 20u);
    appendCounting(vector, 19);
    EXPECT_TRUE(vector.usesInlineStorage());
    vector.append(99);
    EXPECT_FALSE(vector.usesInlineStorage());
    EXPECT_EQ(vector.capacity(), 30u);
    EXPECT_EQ(vector[0], 1u);
    EXPECT_EQ(vector[20], 99u);

    // A reservation that fits leaves the inline storage alone.
    Vector<uint64_t, 20> other;
    other.reserveCapacity(10);
    EXPECT_TRUE(other.usesInlineStorage());
    EXPECT_EQ(other.capacity(), 20u);
}

TEST_F(VectorTest, SmallInlineStorageIsLeftForSixteenAndNeverRetaken)
{
    Vector<uint32_t, 4> vector;
    appendCounting(vector, 4);
    EXPECT_TRUE(vector.usesInlineStorage());
    vector.append(4);
    EXPECT_FALSE(vector.usesInlineStorage());
    EXPECT_EQ(vector.capacity(), 16u);
    appendCounting(vector, 12);
    EXPECT_EQ(vector.capacity(), 24u);
    EXPECT_FALSE(vector.usesInlineStorage());
    for (uint32_t i = 0; i < vector.size(); ++i)
        ASSERT_EQ(vector[i], i);

    // Only giving the buffer up returns to the inline storage.
    vector.shrink(3);
    vector.shrinkToFit();
    EXPECT_TRUE(vector.usesInlineStorage());
    EXPECT_EQ(vector.capacity(), 4u);
    EXPECT_EQ(vector[2], 2u);
}

TEST_F(VectorTest, ExpandCapacityRebasesOnlyPointersToLiveElements)
{
    struct Case {
        const char* name;
        ptrdiff_t offset;
        bool rebased;
    };
    const Case cases[] = {
        { "first", 0, true },
        { "inside", 6, true },
        { "last", 9, true },
        { "one past the end", 10, false },
    };
    for (const Case& c : cases) {
        Vector<uint64_t> vector;
        vector.reserveCapacity(10);
        appendCounting(vector, 10);
        uint64_t* oldBuffer = vector.data();
        uint64_t* pointer = oldBuffer + c.offset;
        uint64_t* result = vector.expandCapacity(11, pointer);
        ASSERT_NE(vector.data(), oldBuffer) << c.name;
        if (c.rebased) {
            EXPECT_EQ(result, vector.data() + c.offset) << c.name;
            EXPECT_EQ(*result, static_cast<uint64_t>(c.offset)) << c.name;
        } else
            EXPECT_EQ(result, pointer) << c.name;
    }

    Vector<uint64_t> vector;
    appendCounting(vector, 16);
    uint64_t unrelated = 5;
    EXPECT_EQ(vector.expandCapacity(17, &unrelated), &unrelated);
    EXPECT_EQ(vector.expandCapacity(100, static_cast<uint64_t*>(nullptr)), nullptr);
    const uint64_t* constant = &vector[15];
    const uint64_t* rebased = vector.expandCapacity(200, constant);
    EXPECT_EQ(rebased, &vector[15]);

    // No buffer yet: nothing is live, so nothing is rebased.
    Vector<uint64_t> empty;
    EXPECT_EQ(empty.expandCapacity(1, &unrelated), &unrelated);
}

TEST_F(VectorTest, AppendingOwnElementToFullVectorReadsTheLiveValue)
{
    // 16-byte plain elements, full at capacity 16.
    Vector<Plain16> plain;
    for (uint64_t i = 0; i < 16; ++i)
        plain.append(Plain16 { i, ~i });
    ASSERT_EQ(plain.capacity(), plain.size());
    plain.append(plain[3]);
    EXPECT_EQ(plain.capacity(), 24u);
    EXPECT_EQ(plain.last().a, 3u);
    EXPECT_EQ(plain.last().b, ~uint64_t(3));

    // 16-byte owning elements: the old slot is emptied by the move, so a copy
    // taken from the caller's reference after the move would read nothing.
    {
        Vector<Tracked> owning;
        for (int i = 0; i < 16; ++i)
            owning.append(Tracked(i + 100));
        ASSERT_EQ(owning.capacity(), owning.size());
        owning.append(owning[3]);
        EXPECT_EQ(owning.last(), 103);
        EXPECT_EQ(owning[3], 103);

        // The same for a move out of one of its own elements, and for the
        // inline-to-heap transition.
        owning.shrinkToFit();
        ASSERT_EQ(owning.capacity(), owning.size());
        owning.append(std::move(owning[5]));
        EXPECT_EQ(owning.last(), 105);
        EXPECT_EQ(owning[5], -1);
    }
    {
        Vector<Tracked, 2> small;
        small.append(Tracked(1));
        small.append(Tracked(2));
        small.append(small[0]);
        EXPECT_FALSE(small.usesInlineStorage());
        EXPECT_EQ(small[2], 1);
    }
    {
        Vector<std::string> strings;
        for (int i = 0; i < 16; ++i)
            strings.append(std::string(40, static_cast<char>('a' + i)));
        strings.append(strings[2]);
        EXPECT_EQ(strings.last(), std::string(40, 'c'));
        // A value of another type that refers into the vector.
        strings.shrinkToFit();
        strings.append(strings[4].c_str());
        EXPECT_EQ(strings.last(), std::string(40, 'e'));
    }
}

TEST_F(VectorTest, AppendingOwnRangeToFullVector)
{
    Vector<Tracked> vector;
    for (int i = 0; i < 16; ++i)
        vector.append(Tracked(i));
    vector.append(vector.data() + 2, 5);
    ASSERT_EQ(vector.size(), 21u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(vector[16 + i], 2 + i);

    vector.insert(1, vector.data() + 10, 3);
    ASSERT_EQ(vector.size(), 24u);
    EXPECT_EQ(vector[0], 0);
    EXPECT_EQ(vector[1], 10);
    EXPECT_EQ(vector[3], 12);
    EXPECT_EQ(vector[4], 1);

    // Plain elements grow bytewise, from inline storage or from the heap; a
    // range that ends the vector is read whole.
    Vector<int, 4> plain;
    for (int i = 0; i < 4; ++i)
        plain.append(i);
    plain.append(plain.data() + 1, 3);
    EXPECT_FALSE(plain.usesInlineStorage());
    plain.shrinkToFit();
    plain.append(plain.data() + 5, 2);
    const int expected[] = { 0, 1, 2, 3, 1, 2, 3, 2, 3 };
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), std::begin(expected), std::end(expected)));
}

TEST_F(VectorTest, FillMakesExactlyTheRequestedCopies)
{
    Vector<uint8_t> bytes;
    bytes.fill(0xAB, 100);
    EXPECT_EQ(bytes.capacity(), 100u);
    EXPECT_EQ(bytes.size(), 100u);
    for (uint8_t byte : bytes)
        ASSERT_EQ(byte, 0xAB);

    Vector<uint8_t> ten;
    ten.fill(1, 10);
    const uint8_t* buffer = ten.data();
    ten.fill(2, 3);
    EXPECT_EQ(ten.size(), 3u);
    EXPECT_EQ(ten.capacity(), 10u);
    EXPECT_EQ(ten.data(), buffer);
    EXPECT_EQ(ten[2], 2);
    ten.fill(3, 8); // fits: same buffer, old elements overwritten
    EXPECT_EQ(ten.data(), buffer);
    EXPECT_EQ(ten, (Vector<uint8_t>(8, 3)));
    ten.fill(4, 11); // beyond the capacity: exactly 11
    EXPECT_EQ(ten.capacity(), 11u);
    EXPECT_EQ(ten, (Vector<uint8_t>(11, 4)));

    Vector<uint8_t, 5> inlineBytes;
    inlineBytes.fill(7, 5);
    EXPECT_TRUE(inlineBytes.usesInlineStorage());
    inlineBytes.fill(8, 6);
    EXPECT_FALSE(inlineBytes.usesInlineStorage());
    EXPECT_EQ(inlineBytes.capacity(), 6u);
    EXPECT_EQ(inlineBytes[5], 8);

    // The value may be one of the elements being dropped.
    Vector<Tracked> owning;
    for (int i = 0; i < 4; ++i)
        owning.append(Tracked(i + 1));
    owning.fill(owning[3], 2);
    EXPECT_EQ(owning.size(), 2u);
    EXPECT_EQ(owning[0], 4);
    EXPECT_EQ(owning[1], 4);
    owning.fill(owning[1], 50);
    EXPECT_EQ(owning.capacity(), 50u);
    for (const Tracked& element : owning)
        ASSERT_EQ(element, 4);
    EXPECT_EQ(Tracked::live, 50);
}

TEST_F(VectorTest, CapacityFlagSurvivesEveryOperation)
{
    struct Operation {
        const char* name;
        void (*run)(Vector<uint32_t>&);
    };
    const Operation operations[] = {
        { "append growth", [](Vector<uint32_t>& v) { appendCounting(v, 40); } },
        { "expandCapacity", [](Vector<uint32_t>& v) { v.expandCapacity(100); } },
        { "reserveCapacity", [](Vector<uint32_t>& v) { v.reserveCapacity(1000); } },
        { "tryReserveCapacity", [](Vector<uint32_t>& v) { EXPECT_TRUE(v.tryReserveCapacity(1000)); } },
        { "refused tryReserveCapacity", [](Vector<uint32_t>& v) { EXPECT_FALSE(v.tryReserveCapacity(Vector<uint32_t>::maxCapacity + 1)); } },
        { "append of a span", [](Vector<uint32_t>& v) { uint32_t run[40] = { }; v.append(std::span<const uint32_t>(run)); } },
        { "fill beyond capacity", [](Vector<uint32_t>& v) { v.fill(9, 500); } },
        { "fill shrinking", [](Vector<uint32_t>& v) { v.fill(9, 1); } },
        { "grow", [](Vector<uint32_t>& v) { v.grow(77); } },
        { "resize", [](Vector<uint32_t>& v) { v.resize(300); } },
        { "shrinkToFit", [](Vector<uint32_t>& v) { v.shrinkToFit(); } },
        { "clear", [](Vector<uint32_t>& v) { v.clear(); } },
        { "move assignment", [](Vector<uint32_t>& v) { v = Vector<uint32_t>(33, 1); } },
        { "copy assignment", [](Vector<uint32_t>& v) { Vector<uint32_t> other(70, 2); v = other; } },
        { "releaseBuffer", [](Vector<uint32_t>& v) { freeMemory(v.releaseBuffer()); } },
        { "swap", [](Vector<uint32_t>& v) { Vector<uint32_t> other(50, 3); v.swap(other); } },
    };
    for (const Operation& operation : operations) {
        Vector<uint32_t> vector;
        vector.setCapacityFlag(true);
        appendCounting(vector, 20);
        operation.run(vector);
        EXPECT_TRUE(vector.capacityFlag()) << operation.name;
        EXPECT_EQ(rawCapacityWord(vector), 0x80000000u | vector.capacity()) << operation.name;
        EXPECT_LE(vector.size(), vector.capacity()) << operation.name;
        // The flag is not mistaken for capacity: appending still works.
        appendCounting(vector, 3);
        EXPECT_EQ(vector.last(), vector.size() - 1) << operation.name;
    }

    // Clearing the flag leaves the capacity alone, and a fresh vector has none.
    Vector<uint32_t> vector;
    appendCounting(vector, 17);
    vector.setCapacityFlag(true);
    vector.setCapacityFlag(false);
    EXPECT_EQ(rawCapacityWord(vector), 24u);
    Vector<uint32_t> moved(std::move(vector));
    EXPECT_FALSE(moved.capacityFlag());
}

TEST_F(VectorTest, GrowLeavesPlainDataAndKeepsContents)
{
    Vector<char16_t, 32> units;
    units.append(u'a');
    units.grow(32);
    EXPECT_TRUE(units.usesInlineStorage());
    units.grow(40);
    EXPECT_EQ(units.size(), 40u);
    EXPECT_EQ(units.capacity(), 48u); // max(40, 32 + 16)
    EXPECT_EQ(units[0], u'a');
    units.grow(40);
    EXPECT_EQ(units.size(), 40u);

    Vector<uint8_t> bytes;
    bytes.grow(3);
    EXPECT_EQ(bytes.capacity(), 16u);
}

TEST_F(VectorTest, OwningElementsMoveOneByOneAndAreReleased)
{
    {
        Vector<Tracked> vector;
        for (int i = 0; i < 16; ++i)
            vector.append(Tracked(i));
        Tracked::moves = 0;
        Tracked::copies = 0;
        vector.append(Tracked(16)); // grows 16 -> 24
        EXPECT_EQ(Tracked::moves, 16 + 1);
        EXPECT_EQ(Tracked::copies, 0);
        EXPECT_EQ(Tracked::live, 17);
        for (int i = 0; i < 17; ++i)
            ASSERT_EQ(vector[i], i);

        // Moving a heap vector moves the buffer, not the elements.
        Tracked::moves = 0;
        Vector<Tracked> stolen(std::move(vector));
        EXPECT_EQ(Tracked::moves, 0);
        EXPECT_TRUE(vector.isEmpty());
        EXPECT_EQ(vector.capacity(), 0u);
        EXPECT_EQ(stolen.size(), 17u);

        Vector<Tracked> copy(stolen);
        EXPECT_EQ(Tracked::copies, 17);
        EXPECT_EQ(copy.capacity(), 17u);
        EXPECT_EQ(Tracked::live, 34);
        copy = stolen; // same size: assigned in place
        copy.clear();
        EXPECT_EQ(copy.capacity(), 0u);
        EXPECT_EQ(Tracked::live, 17);

        EXPECT_EQ(stolen.takeLast(), 16);
        stolen.removeLast();
        EXPECT_EQ(stolen.size(), 15u);
        EXPECT_EQ(Tracked::live, 15);
        stolen.resize(20);
        EXPECT_EQ(stolen[19], 0);
        stolen.shrink(5);
        stolen.shrinkToFit();
        EXPECT_EQ(stolen.capacity(), 5u);
        EXPECT_EQ(stolen[4], 4);
    }
    {
        // Elements on inline storage move one by one with the vector.
        Vector<Tracked, 4> vector;
        vector.append(Tracked(1));
        vector.append(Tracked(2));
        Tracked::moves = 0;
        Vector<Tracked, 4> moved(std::move(vector));
        EXPECT_EQ(Tracked::moves, 2);
        EXPECT_TRUE(moved.usesInlineStorage());
        EXPECT_TRUE(vector.isEmpty());
        EXPECT_EQ(moved[1], 2);

        Vector<Tracked, 4> other;
        for (int i = 0; i < 9; ++i)
            other.append(Tracked(i + 10));
        moved.swap(other);
        EXPECT_EQ(moved.size(), 9u);
        EXPECT_EQ(moved[8], 18);
        EXPECT_EQ(other.size(), 2u);
        EXPECT_TRUE(other.usesInlineStorage());
        EXPECT_EQ(other[0], 1);
    }
    {
        Vector<std::unique_ptr<int>> owners;
        for (int i = 0; i < 40; ++i)
            owners.append(std::make_unique<int>(i));
        owners.insert(0, std::make_unique<int>(-1));
        owners.remove(10, 5);
        ASSERT_EQ(owners.size(), 36u);
        EXPECT_EQ(*owners[0], -1);
        EXPECT_EQ(*owners[9], 8);
        EXPECT_EQ(*owners[10], 14);

        Vector<Vector<std::unique_ptr<int>>> nested;
        for (int i = 0; i < 20; ++i) {
            Vector<std::unique_ptr<int>> inner;
            inner.append(std::make_unique<int>(i));
            nested.append(std::move(inner));
        }
        EXPECT_EQ(*nested[19][0], 19);
        EXPECT_EQ(*nested[0][0], 0);
    }
}

// A type that holds a vector of itself, as syntax trees and JSON values do.
struct Node {
    Tracked value;
    Vector<Node> children;
};

TEST_F(VectorTest, AssigningFromAVectorInsideOwnElement)
{
    Node root { Tracked(0), {} };
    root.children.append(Node { Tracked(1), {} });
    root.children.append(Node { Tracked(2), {} });
    root.children[0].children.append(Node { Tracked(3), {} });
    root.children[0].children.append(Node { Tracked(4), {} });

    // The source is destroyed with the target's old elements unless it is
    // taken first.
    root.children = std::move(root.children[0].children);
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].value, 3);
    EXPECT_EQ(root.children[1].value, 4);

    root.children[1].children.append(Node { Tracked(5), {} });
    root.children = root.children[1].children;
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].value, 5);
    EXPECT_EQ(Tracked::live, 2);
}

TEST_F(VectorTest, InsertRemoveAndSearch)
{
    Vector<Tracked> vector;
    for (int i = 0; i < 6; ++i)
        vector.append(Tracked(i));
    vector.insert(0, Tracked(10));
    vector.insert(7, Tracked(11));
    vector.insert(3, vector[0]);
    // 10 0 1 10 2 3 4 5 11
    const int expected[] = { 10, 0, 1, 10, 2, 3, 4, 5, 11 };
    ASSERT_EQ(vector.size(), std::size(expected));
    for (size_t i = 0; i < vector.size(); ++i)
        EXPECT_EQ(vector[i], expected[i]) << i;

    EXPECT_EQ(vector.find(10), 0u);
    EXPECT_EQ(vector.reverseFind(10), 3u);
    EXPECT_EQ(vector.find(42), notFound);
    EXPECT_TRUE(vector.contains(11));
    EXPECT_EQ(vector.removeAll(10), 2u);
    EXPECT_TRUE(vector.removeFirst(3));
    EXPECT_FALSE(vector.removeFirst(3));
    EXPECT_TRUE(vector.removeFirstMatching([](const Tracked& t) { return t.get() > 4; }));
    // 0 1 2 4 11
    EXPECT_EQ(vector.size(), 5u);
    EXPECT_EQ(vector[3], 4);
    EXPECT_EQ(vector[4], 11);
    EXPECT_EQ(vector.takeFirst(), 0);
    EXPECT_EQ(Tracked::live, 4);
}

TEST_F(VectorTest, ConstructionAndComparison)
{
    Vector<int> list { 1, 2, 3 };
    EXPECT_EQ(list.capacity(), 3u);
    EXPECT_EQ(list, (Vector<int>::from(1, 2, 3)));
    EXPECT_FALSE(list == (Vector<int> { 1, 2 }));
    Vector<int, 8> inlineCopy(list);
    EXPECT_TRUE(inlineCopy.usesInlineStorage());
    EXPECT_EQ(list, inlineCopy);
    EXPECT_EQ(Vector<int>(4), (Vector<int> { 0, 0, 0, 0 }));

    std::span<const int> span = list;
    EXPECT_EQ(span.size(), 3u);
    Vector<int> fromSpan(span);
    fromSpan.append(span);
    EXPECT_EQ(fromSpan, (Vector<int> { 1, 2, 3, 1, 2, 3 }));
    Vector<int> appended;
    appended.appendVector(list);
    appended.appendVector(Vector<int, 8>(inlineCopy));
    EXPECT_EQ(appended.size(), 6u);

    Vector<std::string> strings;
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(strings.constructAndAppend(3, static_cast<char>('a' + i)), std::string(3, static_cast<char>('a' + i)));
    EXPECT_EQ(strings[16], "qqq");

    int* released = fromSpan.releaseBuffer();
    EXPECT_EQ(released[5], 3);
    EXPECT_TRUE(fromSpan.isEmpty());
    freeMemory(released);
    int* inlineReleased = inlineCopy.releaseBuffer();
    EXPECT_EQ(inlineReleased[2], 3);
    EXPECT_TRUE(inlineCopy.usesInlineStorage());
    freeMemory(inlineReleased);
}

TEST_F(VectorDeathTest, CapacityAboveTheLimitAbortsSilently)
{
    EXPECT_EXIT(
        {
            Vector<uint64_t> vector;
            vector.reserveCapacity(268435456);
        },
        ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(
        {
            Vector<uint64_t> vector;
            vector.expandCapacity(268435456);
        },
        ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(
        {
            Vector<Plain28> vector;
            vector.reserveCapacity(76695845);
        },
        ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(
        {
            Vector<Plain28> vector;
            vector.fill(Plain28 {}, 76695845);
        },
        ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(
        {
            Vector<uint8_t> vector(4, 1);
            vector.append(vector.data(), SIZE_MAX);
        },
        ::testing::KilledBySignal(SIGABRT), "^$");
}

TEST_F(VectorDeathTest, BadIndexAndShrinkingGrowCrash)
{
    EXPECT_EXIT(
        {
            Vector<int> vector(2, 1);
            (void)vector[2];
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(
        {
            Vector<int> vector;
            vector.removeLast();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(
        {
            Vector<int> vector(2, 1);
            vector.insert(3, 0);
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(
        {
            Vector<uint8_t> vector(10, 0);
            vector.grow(9);
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

} // namespace

namespace {

TEST(VectorTryReserve, RefusesOverTheLimitAndLeavesTheVectorAlone)
{
    KTL::Vector<uint64_t> vector;
    vector.append(7);
    size_t before = vector.capacity();
    EXPECT_FALSE(vector.tryReserveCapacity(KTL::Vector<uint64_t>::maxCapacity + 1));
    EXPECT_EQ(vector.capacity(), before);
    EXPECT_EQ(vector.size(), 1u);
    EXPECT_EQ(vector[0], 7u);
    // Exact reservation, as reserveCapacity makes it.
    EXPECT_TRUE(vector.tryReserveCapacity(100));
    EXPECT_EQ(vector.capacity(), 100u);
    EXPECT_EQ(vector[0], 7u);
    EXPECT_TRUE(vector.tryReserveCapacity(50));
    EXPECT_EQ(vector.capacity(), 100u);
}

} // namespace
