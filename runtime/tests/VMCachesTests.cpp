#include "heap/tests/DeadStack.h"
#include "ktl/core/ProcessConfig.h"
#include "runtime/date/DateCache.h"
#include "runtime/function/ArgList.h"
#include "runtime/object/JSString.h"
#include "runtime/options/Options.h"
#include "runtime/regexp/RegExpBytecodePool.h"
#include "runtime/regexp/RegExpCache.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMCaches.h"

#include "runtime/tests/VMTestSupport.h"
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <vector>

namespace ZVN {
namespace {

// A collecting VM for the suite, kept to the end of the process.
class VMCachesTest : public SharedCollectingVMTest<VMCachesTest> {
protected:
    void collect() { vm().heap.collect(true, { CollectionScope::Full, nullptr, 0 }); }
};

TEST_F(VMCachesTest, ConstructionLeavesEveryCacheEmpty)
{
    ASSERT_TRUE(vm().emptyList);
    EXPECT_EQ(vm().emptyList->size(), 0u);
    EXPECT_TRUE(vm().emptyList->at(0).isUndefined());
    EXPECT_GE(vm().regExpMatchWords.capacity(), 256u);
    EXPECT_EQ(vm().regExpMatchWords.size(), 0u);
    for (unsigned i = 0; i < StringKeyedCache::entryCount; ++i)
        EXPECT_TRUE(vm().m_stringKeyedCache.entry(i).isEmpty()) << i;
    for (const CachedCallEntry& entry : vm().m_cachedCallEntries->entries) {
        EXPECT_EQ(entry.state, CachedCallEntry::initialState);
        EXPECT_FALSE(entry.isLinked());
        EXPECT_FALSE(entry.cells[0] || entry.cells[1]);
    }
    EXPECT_EQ(vm().m_valueCaches->keepsEntries, 0);
    EXPECT_EQ(vm().m_baselineCodeSizeStats->sampleCount, 0);
    EXPECT_EQ(vm().m_baselineCodeSizeStats->sum, 0);
    EXPECT_EQ(vm().m_baselineCodeSizeStats->sumOfSquares, 0);
    EXPECT_TRUE(vm().heap.isWeakMapRegistered(&vm().symbolMap));
    EXPECT_TRUE(vm().heap.isWeakMapRegistered(&vm().stringSplitWeakMap));
    EXPECT_TRUE(vm().heap.isWeakMapRegistered(&vm().wasmWeakMap));
    for (unsigned i = 0; i < DateCache::conversionCount; ++i)
        EXPECT_TRUE(std::isnan(vm().m_dateCache.conversion(i).key)) << i;
    EXPECT_EQ(vm().m_dateCellsHaveCachedFields, 0);
    ASSERT_TRUE(vm().m_regExpCache);
    EXPECT_FALSE(vm().regExpPoolIfMade());
}

TEST(StringKeyedCache, LookupsAndInsertions)
{
    auto cells = reinterpret_cast<JSCell*>(0x1000);
    StringKeyedCache cache;
    uintptr_t key = 0x7f0000001230;
    EXPECT_FALSE(cache.find(key, 0));
    StringKeyedCacheEntry& added = cache.add(key, 3, cells, nullptr);
    EXPECT_EQ(cache.find(key, 3), &added);
    EXPECT_EQ(added.cells[0], cells);
    struct Case {
        const char* name;
        uintptr_t key;
        uintptr_t extraKey;
        bool found;
    };
    for (const Case& c : std::initializer_list<Case> {
             { "same key and word", key, 3, true },
             { "other extra word", key, 4, false },
             { "other key", key + 16, 3, false },
             { "the empty marker", StringKeyedCacheEntry::emptyKey, 0, false },
         })
        EXPECT_EQ(static_cast<bool>(cache.find(c.key, c.extraKey)), c.found) << c.name;

    // A key landing on the same slot replaces the entry.
    uintptr_t rival = key + 16;
    while (StringKeyedCache::indexFor(rival, 3) != StringKeyedCache::indexFor(key, 3))
        rival += 16;
    cache.add(rival, 3, nullptr, cells);
    EXPECT_FALSE(cache.find(key, 3));
    ASSERT_TRUE(cache.find(rival, 3));
    EXPECT_EQ(cache.find(rival, 3)->cells[1], cells);

    cache.clear();
    EXPECT_FALSE(cache.find(rival, 3));
    for (unsigned i = 0; i < StringKeyedCache::entryCount; ++i)
        EXPECT_TRUE(cache.entry(i).isEmpty());
}

TEST(CachedCallEntries, UnlinkingJoinsTheNeighbours)
{
    CachedCallEntries entries;
    CachedCallEntry& first = entries.entries[0];
    CachedCallEntry& middle = entries.entries[1];
    CachedCallEntry& last = entries.entries[2];
    first.next = &middle;
    middle.previous = &first;
    middle.next = &last;
    last.previous = &middle;
    middle.unlinkAndClear();
    EXPECT_EQ(first.next, &last);
    EXPECT_EQ(last.previous, &first);
    EXPECT_FALSE(middle.isLinked());
    EXPECT_EQ(middle.state, 0u);
    entries.clearAll();
    EXPECT_FALSE(first.isLinked() || last.isLinked());
}

TEST(CachedCallEntries, AnEntryWithADeadCellIsCleared)
{
    auto live = reinterpret_cast<JSCell*>(0x1000);
    auto dead = reinterpret_cast<JSCell*>(0x2000);
    struct Case {
        const char* name;
        JSCell* first;
        JSCell* second;
        bool cleared;
    };
    for (const Case& c : std::initializer_list<Case> {
             { "both live", live, live, false },
             { "second dead", live, dead, true },
             { "first dead", dead, live, true },
             { "dead and empty", dead, nullptr, true },
             { "empty", nullptr, nullptr, false },
         }) {
        CachedCallEntries entries;
        CachedCallEntry& entry = entries.entries[3];
        entry.stateWords[0] = 7;
        entry.cells[0] = c.first;
        entry.cells[1] = c.second;
        unsigned cleared = entries.clearDead([&](JSCell* cell) { return cell == live; });
        EXPECT_EQ(cleared, c.cleared ? 1u : 0u) << c.name;
        EXPECT_EQ(entry.stateWords[0], c.cleared ? 0u : 7u) << c.name;
        EXPECT_EQ(entry.cells[0] == nullptr && entry.cells[1] == nullptr, c.cleared || (!c.first && !c.second)) << c.name;
    }
}

TEST(ValueCaches, ClearingTheTransientPartKeepsTheStructureIDs)
{
    auto caches = std::make_unique<ValueCaches>();
    caches->ids0[0] = { 16, 0 };
    caches->ids1[127] = { 0, 32 };
    caches->ids3[63] = { 48, 64 };
    caches->transient[2559] = 9;
    caches->firstRun[255] = { 5, 6, 7 };
    caches->secondRun[0] = { 1, 2, 3 };
    std::multiset<uint32_t> seen;
    caches->forEachStructureID([&](uint32_t id) { seen.insert(id); });
    EXPECT_EQ(seen, (std::multiset<uint32_t> { 16, 32, 48, 64 }));
    caches->clearTransient();
    EXPECT_EQ(caches->transient[2559], 0);
    EXPECT_EQ(caches->firstRun[255].tag, 0);
    EXPECT_EQ(caches->firstRun[255].second, 0u);
    EXPECT_EQ(caches->secondRun[0].first, 0u);
    EXPECT_EQ(caches->ids3[63].second, 64u);
}

TEST(BaselineCodeSizeStats, MeanAndVarianceOfTheSamples)
{
    BaselineCodeSizeStats stats;
    EXPECT_EQ(stats.mean(), 0);
    EXPECT_EQ(stats.variance(), 0);
    for (double sample : { 2.0, 4.0, 6.0 })
        stats.addSample(sample);
    EXPECT_EQ(stats.sampleCount, 3);
    EXPECT_DOUBLE_EQ(stats.mean(), 4.0);
    EXPECT_DOUBLE_EQ(stats.variance(), 8.0 / 3.0);
}

TEST(DateCache, ConversionsUntilTheNextReset)
{
    DateCache cache;
    EXPECT_TRUE(std::isnan(cache.lookup(0)));
    cache.store(1000.5, 42);
    cache.store(-3.0, 7);
    EXPECT_EQ(cache.lookup(1000.5), 42);
    EXPECT_EQ(cache.lookup(-3.0), 7);
    EXPECT_TRUE(std::isnan(cache.lookup(1001)));
    // NaN is the empty key: it is never stored and never found.
    cache.store(std::nan(""), 1);
    EXPECT_TRUE(std::isnan(cache.lookup(std::nan(""))));
    cache.reset(5);
    EXPECT_EQ(cache.timeZoneEpoch(), 5u);
    EXPECT_TRUE(std::isnan(cache.lookup(1000.5)));
}

TEST(RegExpBytecodePool, AllocationsBumpThroughSegmentsAndReservations)
{
    RegExpBytecodePool pool;
    EXPECT_EQ(pool.segmentCount(), 0u);
    pool.shrink();
    auto* first = static_cast<uint8_t*>(pool.allocate(3));
    auto* second = static_cast<uint8_t*>(pool.allocate(8));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 8, 0u);
    EXPECT_EQ(second, first + 8);
    memset(first, 0xab, 16);
    // Filling one reservation's segments, then one more, takes a second
    // reservation.
    constexpr size_t chunk = 32 * 1024;
    size_t segmentsPerReservation = RegExpBytecodePool::reservationSize / RegExpBytecodePool::segmentSize;
    while (pool.reservationCount() < 2)
        memset(pool.allocate(chunk), 1, chunk);
    EXPECT_GE(pool.segmentCount(), segmentsPerReservation);
    unsigned segmentsOfTheFirst = 0;
    for (const auto* segment = pool.head(); segment && (segment == pool.head() || !segment->reservationSize); segment = segment->next)
        ++segmentsOfTheFirst;
    // A request beyond what the newest reservation has left gets one of its
    // own.
    size_t large = RegExpBytecodePool::reservationSize;
    memset(pool.allocate(large), 2, large);
    EXPECT_EQ(pool.reservationCount(), 3u);

    pool.shrink();
    EXPECT_EQ(pool.reservationCount(), 1u);
    EXPECT_EQ(pool.segmentCount(), segmentsOfTheFirst);
    for (const auto* segment = pool.head(); segment; segment = segment->next)
        EXPECT_EQ(segment->cursor, segment->start);
    // Allocation starts over at the head and walks the rewound segments.
    EXPECT_EQ(pool.allocate(8), first);
    for (unsigned i = 0; i < segmentsOfTheFirst * 2; ++i)
        memset(pool.allocate(chunk), 3, chunk);
    EXPECT_EQ(pool.reservationCount(), 2u);
}

TEST_F(VMCachesTest, ShrinkingThePoolDiscardsCompiledPatternsFirst)
{
    uint64_t discards = vm().m_regExpCache->discardCount();
    vm().shrinkRegExpPool();
    EXPECT_EQ(vm().m_regExpCache->discardCount(), discards + 1);
    EXPECT_FALSE(vm().regExpPoolIfMade());
    RegExpBytecodePool& pool = vm().regExpPool();
    EXPECT_EQ(&pool, &vm().regExpPool());
    void* start = pool.allocate(100);
    pool.allocate(RegExpBytecodePool::reservationSize);
    vm().shrinkRegExpPool();
    EXPECT_EQ(pool.reservationCount(), 1u);
    EXPECT_EQ(pool.allocate(8), start);

    // Discarding compiled code outside script shrinks the pool at once.
    pool.allocate(RegExpBytecodePool::reservationSize);
    discards = vm().m_regExpCache->discardCount();
    ASSERT_FALSE(vm().entryScope());
    vm().discardCompiledCodeWhenIdle();
    EXPECT_EQ(vm().m_regExpCache->discardCount(), discards + 1);
    EXPECT_EQ(pool.reservationCount(), 1u);
    EXPECT_EQ(pool.allocate(8), start);
}

NEVER_INLINE static void fillCachedCallsWithUnreachableStrings(VM& vm, JSString* kept)
{
    CachedCallEntries& entries = *vm.m_cachedCallEntries;
    for (unsigned i = 1; i < CachedCallEntries::entryCount; ++i) {
        entries.entries[i].state = 1;
        entries.entries[i].cells[0] = kept;
        entries.entries[i].cells[1] = JSString::create(vm, String::number(1000 + i));
    }
}

NEVER_INLINE static JSString* unreachableString(VM& vm) { return JSString::create(vm, String::number(77777)); }

TEST_F(VMCachesTest, ACollectionClearsCachedCallsWithADeadCellAndKeepsTheStringKeyedCells)
{
    JSString* kept = JSString::create(vm(), String::number(31));
    vm().heap.protect(kept);
    CachedCallEntry& livingEntry = vm().m_cachedCallEntries->entries[0];
    livingEntry.state = 1;
    livingEntry.cells[0] = kept;
    fillCachedCallsWithUnreachableStrings(vm(), kept);
    // The string-keyed cache's cells are roots.
    JSString* cachedOnly = unreachableString(vm());
    vm().m_stringKeyedCache.add(1, 0, cachedOnly, nullptr);
    vm().m_valueCaches->transient[0] = 1;
    clearDeadStack();
    collect();

    EXPECT_EQ(livingEntry.state, 1u);
    EXPECT_EQ(livingEntry.cells[0], kept);
    unsigned cleared = 0;
    for (unsigned i = 1; i < CachedCallEntries::entryCount; ++i)
        cleared += !vm().m_cachedCallEntries->entries[i].cells[0];
    // A stale copy on the stack may keep the odd string alive.
    EXPECT_GE(cleared, 5u);
    ASSERT_TRUE(vm().m_stringKeyedCache.find(1, 0));
    EXPECT_TRUE(vm().heap.isMarked(vm().m_stringKeyedCache.find(1, 0)->cells[0]));
    EXPECT_EQ(vm().m_valueCaches->transient[0], 0);

    // Kept entries survive; clearing the calls then drops every one.
    vm().m_valueCaches->keepsEntries = 1;
    vm().m_valueCaches->transient[0] = 1;
    collect();
    EXPECT_EQ(vm().m_valueCaches->transient[0], 1);
    vm().m_valueCaches->keepsEntries = 0;
    vm().clearCachedCallEntries();
    EXPECT_FALSE(livingEntry.cells[0]);
    vm().m_stringKeyedCache.clear();
    vm().heap.unprotect(kept);
}

// Fills entries of distinct slots of the string-keyed cache with fresh
// strings nothing else references, the last one paired with kept; answers
// the keys.
NEVER_INLINE static std::vector<uintptr_t> cacheUnreachableStrings(VM& vm, JSString* kept, unsigned count)
{
    std::vector<uintptr_t> keys;
    std::set<unsigned> slots;
    for (uintptr_t key = 16; keys.size() < count; key += 16) {
        if (!slots.insert(StringKeyedCache::indexFor(key, 0)).second)
            continue;
        keys.push_back(key);
        JSString* second = keys.size() == count ? kept : nullptr;
        vm.m_stringKeyedCache.add(key, 0, JSString::create(vm, String::number(static_cast<unsigned>(60000 + key))), second);
    }
    return keys;
}

TEST_F(VMCachesTest, ACollectionThatSkipsTheStringKeyedCacheLetsItsCellsDieAndDropsTheirEntries)
{
    JSString* kept = JSString::create(vm(), String::number(32));
    vm().heap.protect(kept);
    constexpr unsigned count = 8;
    for (bool skip : { false, true }) {
        std::vector<uintptr_t> keys = cacheUnreachableStrings(vm(), kept, count);
        vm().heap.setSkipsStringKeyedCacheMarking(skip);
        clearDeadStack();
        collect();
        vm().heap.setSkipsStringKeyedCacheMarking(false);

        unsigned found = 0;
        for (uintptr_t key : keys) {
            StringKeyedCacheEntry* entry = vm().m_stringKeyedCache.find(key, 0);
            if (!entry)
                continue;
            ++found;
            // What an entry still holds survived: nothing dangles.
            for (JSCell* cell : entry->cells)
                EXPECT_TRUE(!cell || vm().heap.isMarked(cell)) << skip;
        }
        if (skip) {
            // A stale copy on the stack may keep the odd string alive.
            EXPECT_LE(found, 2u);
        } else
            EXPECT_EQ(found, count);
        // The next collection marks the cache again.
        collect();
        vm().m_stringKeyedCache.clear();
    }
    vm().heap.unprotect(kept);
}

} // namespace
} // namespace ZVN
