#include "ktl/containers/TinyPointerSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct alignas(8) Thing {
    uint64_t value;
};

Thing g_things[16];

const Thing* thing(int i) { return &g_things[i]; }

// A wrapper of one pointer, as registered structures are.
struct Wrapped {
    const Thing* pointer;
    friend bool operator==(Wrapped a, Wrapped b) { return a.pointer == b.pointer; }
};

Wrapped wrapped(int i) { return Wrapped { thing(i) }; }

using Set = TinyPointerSet<const Thing*>;
using ReservingSet = TinyPointerSet<Wrapped, TinyPointerSetMerge::Reserving>;

// The out-of-line list read straight from the word.
struct ListView {
    uint32_t length;
    uint32_t capacity;
    std::vector<uintptr_t> entries;
};

ListView listOf(const KTL::TinyPointerSetBase& set)
{
    EXPECT_TRUE(set.word() & 1);
    auto* header = reinterpret_cast<const uint32_t*>(set.word() & ~uintptr_t(3));
    auto* entries = reinterpret_cast<const uintptr_t*>(header + 2);
    return { header[0], header[1], std::vector<uintptr_t>(entries, entries + header[0]) };
}

std::vector<uintptr_t> addresses(std::initializer_list<int> indices)
{
    std::vector<uintptr_t> result;
    for (int i : indices)
        result.push_back(reinterpret_cast<uintptr_t>(thing(i)));
    return result;
}

template<typename S>
std::vector<uintptr_t> members(const S& set)
{
    std::vector<uintptr_t> result;
    for (auto element : set)
        result.push_back(std::bit_cast<uintptr_t>(element));
    return result;
}

template<typename S>
std::vector<uintptr_t> sortedMembers(const S& set)
{
    auto result = members(set);
    std::sort(result.begin(), result.end());
    return result;
}

template<typename S>
S setOf(std::initializer_list<int> indices)
{
    S set;
    for (int i : indices) {
        if constexpr (std::is_same_v<S, Set>)
            set.add(thing(i));
        else
            set.add(wrapped(i));
    }
    return set;
}

TEST(TinyPointerSetTest, SingleElementLivesInTheWordAndASecondMakesAListOfFour)
{
    Set set;
    EXPECT_EQ(set.word(), 0u);
    EXPECT_TRUE(set.isEmpty());
    EXPECT_EQ(set.size(), 0u);
    EXPECT_FALSE(set.contains(thing(0)));

    EXPECT_TRUE(set.add(thing(0)));
    EXPECT_EQ(set.word(), reinterpret_cast<uintptr_t>(thing(0)));
    EXPECT_FALSE(set.add(thing(0)));
    EXPECT_EQ(set.size(), 1u);
    EXPECT_EQ(set.onlyEntry(), thing(0));

    EXPECT_TRUE(set.add(thing(1)));
    ListView list = listOf(set);
    EXPECT_EQ(list.length, 2u);
    EXPECT_EQ(list.capacity, 4u);
    EXPECT_EQ(list.entries, addresses({ 0, 1 }));
    EXPECT_FALSE(set.add(thing(0)));
    EXPECT_FALSE(set.add(thing(1)));
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(set.onlyEntry(), nullptr);
}

TEST(TinyPointerSetTest, FullListDoublesKeepingInsertionOrder)
{
    Set set;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(set.add(thing(i)));
    uintptr_t fullWord = set.word();
    EXPECT_EQ(listOf(set).capacity, 4u);
    // An element already there never grows the list.
    EXPECT_FALSE(set.add(thing(3)));
    EXPECT_EQ(set.word(), fullWord);

    EXPECT_TRUE(set.add(thing(4)));
    ListView list = listOf(set);
    EXPECT_EQ(list.capacity, 8u);
    EXPECT_EQ(list.entries, addresses({ 0, 1, 2, 3, 4 }));
    for (int i = 5; i < 9; ++i)
        EXPECT_TRUE(set.addOutOfLine(thing(i)));
    EXPECT_EQ(listOf(set).capacity, 16u);
    EXPECT_EQ(members(set), addresses({ 0, 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_EQ(set.at(8), thing(8));
    EXPECT_EQ(set.last(), thing(8));
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(set.contains(thing(i)));
    EXPECT_FALSE(set.contains(thing(9)));
    EXPECT_FALSE(set.contains(nullptr));
}

TEST(TinyPointerSetTest, CopyIsSizedToTheLengthAndOwnsItsList)
{
    Set source = setOf<Set>({ 0, 1, 2, 3, 4 });
    source.remove(thing(4));
    source.remove(thing(3));
    ASSERT_EQ(listOf(source).capacity, 8u);
    ASSERT_EQ(listOf(source).length, 3u);

    Set copy(source);
    EXPECT_NE(copy.word(), source.word());
    EXPECT_EQ(listOf(copy).capacity, 3u);
    EXPECT_EQ(members(copy), addresses({ 0, 1, 2 }));
    EXPECT_TRUE(copy.add(thing(5)));
    EXPECT_EQ(listOf(copy).capacity, 6u);
    EXPECT_EQ(members(copy), addresses({ 0, 1, 2, 5 }));
    EXPECT_EQ(members(source), addresses({ 0, 1, 2 }));

    // Assignment over a set that holds a list, and a set copying its own list.
    Set target = setOf<Set>({ 7, 8, 9 });
    target = source;
    EXPECT_EQ(members(target), addresses({ 0, 1, 2 }));
    target.copyOutOfLineList(target);
    EXPECT_EQ(listOf(target).capacity, 3u);
    EXPECT_EQ(members(target), addresses({ 0, 1, 2 }));

    Set single(thing(3));
    target = single;
    EXPECT_EQ(target.word(), reinterpret_cast<uintptr_t>(thing(3)));
    Set& alias = target;
    target = alias;
    EXPECT_EQ(target.word(), reinterpret_cast<uintptr_t>(thing(3)));

    Set moved(std::move(copy));
    EXPECT_EQ(copy.word(), 0u);
    EXPECT_EQ(members(moved), addresses({ 0, 1, 2, 5 }));
    moved = std::move(target);
    EXPECT_EQ(moved.word(), reinterpret_cast<uintptr_t>(thing(3)));
    EXPECT_TRUE(target.isEmpty());
}

TEST(TinyPointerSetTest, FlagSurvivesEveryChangeOfForm)
{
    constexpr uintptr_t flag = 2;
    Set set;
    set.setReservedFlag(true);
    EXPECT_EQ(set.word(), flag);
    EXPECT_TRUE(set.isEmpty());

    set.add(thing(0));
    EXPECT_EQ(set.word(), reinterpret_cast<uintptr_t>(thing(0)) | flag);
    set.add(thing(1));
    EXPECT_EQ(set.word() & 3, 3u);
    for (int i = 2; i < 5; ++i)
        set.add(thing(i));
    EXPECT_EQ(set.word() & 3, 3u);
    EXPECT_EQ(listOf(set).capacity, 8u);

    // List back to single, then to empty.
    set.filter(Set(thing(2)));
    EXPECT_EQ(set.word(), reinterpret_cast<uintptr_t>(thing(2)) | flag);
    set.remove(thing(2));
    EXPECT_EQ(set.word(), flag);

    // A removal or filter that empties a list frees it and leaves the flag.
    set = setOf<Set>({ 0, 1 });
    EXPECT_TRUE(set.reservedFlag());
    set.remove(thing(0));
    EXPECT_EQ(set.word() & 3, 3u);
    set.remove(thing(1));
    EXPECT_EQ(set.word(), flag);
    set = setOf<Set>({ 0, 1, 2 });
    set.genericFilter([](const Thing*) { return false; });
    EXPECT_EQ(set.word(), flag);
    set = setOf<Set>({ 0, 1, 2 });
    set.filter(setOf<Set>({ 5, 6 }));
    EXPECT_EQ(set.word(), flag);
    set = setOf<Set>({ 0, 1, 2 });
    set.exclude(set);
    EXPECT_EQ(set.word(), flag);

    // Copies and moves keep the destination's flag, not the source's.
    Set unflagged = setOf<Set>({ 3, 4 });
    set = unflagged;
    EXPECT_EQ(set.word() & 3, 3u);
    set = Set(thing(5));
    EXPECT_EQ(set.word(), reinterpret_cast<uintptr_t>(thing(5)) | flag);
    Set copy(set);
    EXPECT_FALSE(copy.reservedFlag());
    EXPECT_EQ(copy.word(), reinterpret_cast<uintptr_t>(thing(5)));
    set.clear();
    EXPECT_EQ(set.word(), flag);
    set.setReservedFlag(false);
    EXPECT_EQ(set.word(), 0u);
}

TEST(TinyPointerSetTest, ReservedValueIsCopiedAsOneWord)
{
    Set top;
    top.add(thing(0));
    top.add(thing(1));
    top.setReservedValue();
    EXPECT_TRUE(top.isReservedValue());
    EXPECT_EQ(top.word(), 4u);

    Set flagged(thing(2));
    flagged.setReservedFlag(true);
    flagged = top;
    EXPECT_EQ(flagged.word(), 4u);
    flagged.clear();
    EXPECT_EQ(flagged.word(), 0u);
}

TEST(TinyPointerSetTest, EntryByEntryMergeAddsInListOrder)
{
    Set set;
    EXPECT_FALSE(set.merge(Set()));
    EXPECT_TRUE(set.merge(Set(thing(0))));
    EXPECT_EQ(set.word(), reinterpret_cast<uintptr_t>(thing(0)));
    EXPECT_FALSE(set.merge(Set(thing(0))));

    Set other = setOf<Set>({ 1, 2, 0, 3 });
    EXPECT_TRUE(set.merge(other));
    ListView list = listOf(set);
    EXPECT_EQ(list.entries, addresses({ 0, 1, 2, 3 }));
    // Each entry added in turn: 4 fills the first list exactly.
    EXPECT_EQ(list.capacity, 4u);
    EXPECT_FALSE(set.merge(other));
    EXPECT_FALSE(set.merge(set));
    EXPECT_TRUE(set.merge(setOf<Set>({ 3, 4 })));
    EXPECT_EQ(listOf(set).capacity, 8u);
    EXPECT_EQ(members(set), addresses({ 0, 1, 2, 3, 4 }));
}

TEST(TinyPointerSetTest, ReservingMergeSizesOneListForBoth)
{
    struct Case {
        std::initializer_list<int> target;
        std::initializer_list<int> other;
        bool added;
        uint32_t capacity;
        std::initializer_list<int> result;
    };
    const Case cases[] = {
        { {}, { 1, 2 }, true, 2, { 1, 2 } },
        { { 0 }, { 1, 2, 3, 4 }, true, 5, { 0, 1, 2, 3, 4 } },
        { { 1 }, { 1, 2, 3 }, true, 4, { 1, 2, 3 } },
        // A target list grows entry by entry.
        { { 0, 1, 2, 3 }, { 4, 5 }, true, 8, { 0, 1, 2, 3, 4, 5 } },
        { { 0, 1, 2 }, { 2, 1 }, false, 4, { 0, 1, 2 } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "target size " << test.target.size() << ", other size " << test.other.size());
        ReservingSet set = setOf<ReservingSet>(test.target);
        set.setReservedFlag(true);
        ReservingSet other = setOf<ReservingSet>(test.other);
        EXPECT_EQ(set.merge(other), test.added);
        ListView list = listOf(set);
        EXPECT_EQ(list.capacity, test.capacity);
        EXPECT_EQ(list.entries, addresses(test.result));
        EXPECT_TRUE(set.reservedFlag());
    }

    // A list left with one entry hands that entry to add.
    ReservingSet shortList = setOf<ReservingSet>({ 5, 6 });
    shortList.remove(wrapped(5));
    ReservingSet single(wrapped(1));
    EXPECT_TRUE(single.merge(shortList));
    EXPECT_EQ(listOf(single).capacity, 4u);
    EXPECT_EQ(listOf(single).entries, addresses({ 1, 6 }));
    ReservingSet empty;
    EXPECT_TRUE(empty.merge(shortList));
    EXPECT_EQ(empty.word(), reinterpret_cast<uintptr_t>(thing(6)));
    EXPECT_FALSE(empty.merge(ReservingSet()));
    EXPECT_TRUE(empty.contains(wrapped(6)));
}

TEST(TinyPointerSetTest, FilterExcludeAndRemovalMoveTheLastEntryIntoTheHole)
{
    Set set = setOf<Set>({ 0, 1, 2, 3 });
    EXPECT_TRUE(set.filter(setOf<Set>({ 3, 0, 7 })));
    EXPECT_EQ(members(set), addresses({ 0, 3 }));
    EXPECT_FALSE(set.filter(setOf<Set>({ 3, 0 })));

    set = setOf<Set>({ 0, 1, 2, 3 });
    EXPECT_TRUE(set.remove(thing(1)));
    EXPECT_EQ(members(set), addresses({ 0, 3, 2 }));
    EXPECT_FALSE(set.remove(thing(1)));
    EXPECT_TRUE(set.exclude(setOf<Set>({ 0, 9 })));
    EXPECT_EQ(members(set), addresses({ 2, 3 }));
    EXPECT_FALSE(set.exclude(Set(thing(9))));

    set = setOf<Set>({ 0, 1, 2, 3, 4, 5 });
    EXPECT_TRUE(set.genericFilter([](const Thing* element) { return (element - g_things) % 2; }));
    EXPECT_EQ(members(set), addresses({ 5, 1, 3 }));

    // Single-element forms.
    struct Case {
        std::initializer_list<int> target;
        std::initializer_list<int> other;
        std::initializer_list<int> filtered;
        std::initializer_list<int> excluded;
    };
    const Case cases[] = {
        { {}, { 1 }, {}, {} },
        { { 1 }, {}, {}, { 1 } },
        { { 1 }, { 1 }, { 1 }, {} },
        { { 1 }, { 2 }, {}, { 1 } },
        { { 1 }, { 2, 1 }, { 1 }, {} },
        { { 1 }, { 2, 3 }, {}, { 1 } },
        { { 1, 2 }, { 2 }, { 2 }, { 1 } },
        { { 1, 2 }, { 3 }, {}, { 1, 2 } },
        { { 1, 2 }, {}, {}, { 1, 2 } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "target size " << test.target.size() << ", other size " << test.other.size());
        Set other = setOf<Set>(test.other);
        Set filtered = setOf<Set>(test.target);
        EXPECT_EQ(filtered.filter(other), test.filtered.size() != test.target.size());
        EXPECT_EQ(sortedMembers(filtered), addresses(test.filtered));
        Set excluded = setOf<Set>(test.target);
        EXPECT_EQ(excluded.exclude(other), test.excluded.size() != test.target.size());
        EXPECT_EQ(sortedMembers(excluded), addresses(test.excluded));
        EXPECT_EQ(setOf<Set>(test.target).overlaps(other), test.filtered.size() != 0);
    }
}

TEST(TinyPointerSetTest, ComparisonsIgnoreOrderAndFlags)
{
    Set a = setOf<Set>({ 0, 1, 2 });
    Set b = setOf<Set>({ 2, 0, 1 });
    b.setReservedFlag(true);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a.isSubsetOf(b));
    EXPECT_TRUE(a.isSupersetOf(b));
    EXPECT_FALSE(a == setOf<Set>({ 0, 1 }));
    EXPECT_FALSE(setOf<Set>({ 0, 1 }) == a);
    EXPECT_TRUE(setOf<Set>({ 0, 1 }).isSubsetOf(a));
    EXPECT_FALSE(a.isSubsetOf(setOf<Set>({ 0, 1, 3 })));
    EXPECT_TRUE(Set().isSubsetOf(Set()));
    EXPECT_TRUE(Set() == Set());
    EXPECT_FALSE(Set() == Set(thing(0)));

    // A one-entry list equals the single form of the same element.
    Set shortList = setOf<Set>({ 0, 1 });
    shortList.remove(thing(1));
    shortList.setReservedFlag(true);
    EXPECT_TRUE(shortList == Set(thing(0)));
    EXPECT_TRUE(Set(thing(0)) == shortList);
    EXPECT_EQ(shortList.onlyEntry(), thing(0));

    EXPECT_TRUE(a.overlaps(setOf<Set>({ 5, 2 })));
    EXPECT_FALSE(a.overlaps(setOf<Set>({ 5, 6 })));
    EXPECT_TRUE(Set(thing(3)).overlaps(Set(thing(3))));
    EXPECT_FALSE(Set().overlaps(Set()));
}

TEST(TinyPointerSetTest, ForEachVisitsInListOrder)
{
    std::vector<const Thing*> seen;
    Set().forEach([&](const Thing* element) { seen.push_back(element); });
    EXPECT_TRUE(seen.empty());
    Set(thing(4)).forEach([&](const Thing* element) { seen.push_back(element); });
    setOf<Set>({ 3, 1, 2 }).forEach([&](const Thing* element) { seen.push_back(element); });
    EXPECT_EQ(seen, (std::vector<const Thing*> { thing(4), thing(3), thing(1), thing(2) }));
    EXPECT_EQ(members(Set()), std::vector<uintptr_t>());
}

} // namespace
