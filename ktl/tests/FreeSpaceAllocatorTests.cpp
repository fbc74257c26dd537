#include "ktl/core/ProcessConfig.h"
#include "ktl/random/WeakRandom.h"
#include "ktl/system/FreeSpaceAllocator.h"
#include "ktl/tests/ChildCheck.h"
#include "ktl/threading/Lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

using namespace KTL;

namespace {

constexpr uint64_t testPageSize = 0x1000;
// The allocator never touches the memory, so the tests hand it made-up
// address ranges.
constexpr uintptr_t base = 0x40000000;

struct LockHolder {
    Lock lockStorage;
};

struct PageEvent {
    bool commit;
    uintptr_t start;
    size_t pages;
    bool operator==(const PageEvent&) const = default;
};

// An owner that records what it is told and keeps its own picture of the
// committed pages, refusing commits of committed pages and decommits of
// uncommitted ones.
class TestAllocator final : private LockHolder, public FreeSpaceAllocator {
public:
    explicit TestAllocator(HandleTracker* tracker = nullptr, uint64_t granule = 32)
        : FreeSpaceAllocator(granule, testPageSize, lockStorage, tracker)
    {
    }

    RefPtr<ExecutableMemoryHandle> allocateLocked(size_t size)
    {
        lock().lock();
        RefPtr<ExecutableMemoryHandle> result = allocate(size);
        lock().unlock();
        return result;
    }

    std::vector<std::pair<uintptr_t, uintptr_t>> freeRanges() const
    {
        std::vector<std::pair<uintptr_t, uintptr_t>> result;
        forEachFreeRange([&](void* start, void* end) { result.emplace_back(reinterpret_cast<uintptr_t>(start), reinterpret_cast<uintptr_t>(end)); });
        std::sort(result.begin(), result.end());
        return result;
    }

    std::vector<PageEvent> events;
    std::set<uintptr_t> committedPages;
    bool badPageEvent { false };
    // Chunks provideMoreSpace hands out in turn, with the page count it reports.
    std::vector<std::pair<uintptr_t, size_t>> moreSpace;
    std::vector<size_t> requestedPageCounts;

private:
    void* provideMoreSpace(size_t& pageCount) override
    {
        requestedPageCounts.push_back(pageCount);
        if (moreSpace.empty())
            return nullptr;
        auto [start, pages] = moreSpace.front();
        moreSpace.erase(moreSpace.begin());
        pageCount = pages;
        return reinterpret_cast<void*>(start);
    }
    void commitPages(void* start, size_t pageCount) override
    {
        record(true, reinterpret_cast<uintptr_t>(start), pageCount);
    }
    void decommitPages(void* start, size_t pageCount) override
    {
        record(false, reinterpret_cast<uintptr_t>(start), pageCount);
    }
    void record(bool commit, uintptr_t start, size_t pages)
    {
        if (!lock().isHeld() || start % testPageSize || !pages)
            badPageEvent = true;
        events.push_back({ commit, start, pages });
        for (size_t i = 0; i < pages; ++i) {
            uintptr_t page = start + i * testPageSize;
            bool present = committedPages.count(page);
            if (present == commit)
                badPageEvent = true;
            if (commit)
                committedPages.insert(page);
            else
                committedPages.erase(page);
        }
    }
};

uintptr_t startOf(const RefPtr<ExecutableMemoryHandle>& handle) { return reinterpret_cast<uintptr_t>(handle->start()); }

} // namespace

TEST(FreeSpaceAllocator, SmallAllocationTakesAGranuleAndCommitsOnePage)
{
    TestAllocator allocator;
    allocator.addInitialSpace(reinterpret_cast<void*>(base), 16 * testPageSize);
    EXPECT_EQ(allocator.reservedBytes(), 16 * testPageSize);
    EXPECT_EQ(allocator.committedBytes(), 0u);
    EXPECT_TRUE(allocator.events.empty());

    RefPtr<ExecutableMemoryHandle> handle = allocator.allocateLocked(10);
    ASSERT_TRUE(handle);
    EXPECT_EQ(startOf(handle), base);
    EXPECT_EQ(handle->sizeInBytes(), 32u);
    EXPECT_EQ(handle->refCount(), 1u);
    EXPECT_EQ(handle->allocator(), &allocator);
    EXPECT_EQ(allocator.allocatedBytes(), 32u);
    EXPECT_EQ(allocator.committedBytes(), testPageSize);
    EXPECT_EQ(allocator.events, (std::vector<PageEvent> { { true, base, 1 } }));
    EXPECT_EQ(allocator.freeRanges(), (std::vector<std::pair<uintptr_t, uintptr_t>> { { base + 32, base + 16 * testPageSize } }));
    EXPECT_TRUE(allocator.isConsistent());

    handle = nullptr;
    EXPECT_EQ(allocator.allocatedBytes(), 0u);
    EXPECT_EQ(allocator.committedBytes(), 0u);
    EXPECT_EQ(allocator.events.back(), (PageEvent { false, base, 1 }));
    EXPECT_EQ(allocator.freeRanges(), (std::vector<std::pair<uintptr_t, uintptr_t>> { { base, base + 16 * testPageSize } }));
    EXPECT_TRUE(allocator.isConsistent());
    EXPECT_FALSE(allocator.badPageEvent);
}

TEST(FreeSpaceAllocator, CutsFromTheEndThatSpansFewerPages)
{
    struct Case {
        uintptr_t start, end, request, expected;
    } cases[] = {
        // Both ends touch one page: the tie goes to the start.
        { 0x10000, 0x10400, 0x100, 0x10000 },
        { 0x10f00, 0x12000, 0x100, 0x10f00 },
        // From the start 0x200 bytes would touch two pages, from the end one.
        { 0x10f00, 0x12000, 0x200, 0x11e00 },
        { 0x10f00, 0x13000, 0x1000, 0x12000 },
        // Exact fit.
        { 0x10f00, 0x11100, 0x200, 0x10f00 },
    };
    for (const Case& test : cases) {
        TestAllocator allocator;
        allocator.addInitialSpace(reinterpret_cast<void*>(test.start), test.end - test.start);
        RefPtr<ExecutableMemoryHandle> handle = allocator.allocateLocked(test.request);
        ASSERT_TRUE(handle);
        EXPECT_EQ(startOf(handle), test.expected) << std::hex << test.start << " " << test.request;
        std::vector<std::pair<uintptr_t, uintptr_t>> expectedFree;
        if (test.expected > test.start)
            expectedFree.emplace_back(test.start, test.expected);
        if (test.expected + test.request < test.end)
            expectedFree.emplace_back(test.expected + test.request, test.end);
        EXPECT_EQ(allocator.freeRanges(), expectedFree);
        EXPECT_TRUE(allocator.isConsistent());
    }
}

TEST(FreeSpaceAllocator, BestFitPrefersTheSmallestRangeThatFits)
{
    TestAllocator allocator;
    // Three separate ranges of 0x400, 0x100 and 0x200 bytes.
    allocator.addInitialSpace(reinterpret_cast<void*>(base), 0x400);
    allocator.addInitialSpace(reinterpret_cast<void*>(base + 0x1000), 0x100);
    allocator.addInitialSpace(reinterpret_cast<void*>(base + 0x2000), 0x200);
    EXPECT_EQ(allocator.freeRangeCount(), 3u);

    RefPtr<ExecutableMemoryHandle> a = allocator.allocateLocked(0xe0);
    EXPECT_EQ(startOf(a), base + 0x1000);
    RefPtr<ExecutableMemoryHandle> b = allocator.allocateLocked(0x100);
    EXPECT_EQ(startOf(b), base + 0x2000);
    RefPtr<ExecutableMemoryHandle> c = allocator.allocateLocked(0x300);
    EXPECT_EQ(startOf(c), base);
    EXPECT_FALSE(allocator.allocateLocked(0x200)); // nothing fits, no more space
    EXPECT_EQ(allocator.requestedPageCounts, std::vector<size_t> { 1 });
    EXPECT_TRUE(allocator.isConsistent());
}

TEST(FreeSpaceAllocator, AdjacentReleasesCoalesceInEitherOrder)
{
    const std::vector<std::pair<uintptr_t, uintptr_t>> whole { { base, base + 4 * testPageSize } };
    const int orders[][3] = { { 0, 1, 2 }, { 2, 1, 0 }, { 1, 0, 2 }, { 0, 2, 1 }, { 1, 2, 0 }, { 2, 0, 1 } };
    for (const auto& order : orders) {
        TestAllocator allocator;
        allocator.addInitialSpace(reinterpret_cast<void*>(base), 4 * testPageSize);
        RefPtr<ExecutableMemoryHandle> handles[3];
        for (auto& handle : handles)
            handle = allocator.allocateLocked(0x40);
        EXPECT_EQ(startOf(handles[0]), base);
        EXPECT_EQ(startOf(handles[1]), base + 0x40);
        EXPECT_EQ(startOf(handles[2]), base + 0x80);
        for (int index : order) {
            handles[index] = nullptr;
            EXPECT_TRUE(allocator.isConsistent());
        }
        EXPECT_EQ(allocator.freeRanges(), whole);
        EXPECT_EQ(allocator.allocatedBytes(), 0u);
        EXPECT_EQ(allocator.committedBytes(), 0u);
    }

    // Releasing two neighbours leaves one record covering both, apart from
    // the free space beyond a live third.
    TestAllocator allocator;
    allocator.addInitialSpace(reinterpret_cast<void*>(base), 4 * testPageSize);
    RefPtr<ExecutableMemoryHandle> a = allocator.allocateLocked(0x40);
    RefPtr<ExecutableMemoryHandle> b = allocator.allocateLocked(0x40);
    RefPtr<ExecutableMemoryHandle> c = allocator.allocateLocked(0x40);
    b = nullptr;
    a = nullptr;
    EXPECT_EQ(allocator.freeRanges(), (std::vector<std::pair<uintptr_t, uintptr_t>> { { base, base + 0x80 }, { base + 0xc0, base + 4 * testPageSize } }));
}

TEST(FreeSpaceAllocator, PageCommitsFollowUseCounts)
{
    TestAllocator allocator;
    allocator.addInitialSpace(reinterpret_cast<void*>(base), 4 * testPageSize);
    RefPtr<ExecutableMemoryHandle> first = allocator.allocateLocked(32);
    RefPtr<ExecutableMemoryHandle> second = allocator.allocateLocked(32);
    EXPECT_EQ(allocator.events, (std::vector<PageEvent> { { true, base, 1 } }));
    first = nullptr;
    EXPECT_EQ(allocator.events.size(), 1u);
    EXPECT_EQ(allocator.committedBytes(), testPageSize);
    second = nullptr;
    EXPECT_EQ(allocator.events, (std::vector<PageEvent> { { true, base, 1 }, { false, base, 1 } }));

    // Runs: a three-page allocation commits in one call; a small one shares
    // its last page; releasing the large one decommits only the first two.
    allocator.events.clear();
    RefPtr<ExecutableMemoryHandle> large = allocator.allocateLocked(0x2100);
    EXPECT_EQ(startOf(large), base);
    RefPtr<ExecutableMemoryHandle> small = allocator.allocateLocked(0x100);
    EXPECT_EQ(startOf(small), base + 0x2100);
    EXPECT_EQ(allocator.events, (std::vector<PageEvent> { { true, base, 3 } }));
    large = nullptr;
    EXPECT_EQ(allocator.events.back(), (PageEvent { false, base, 2 }));
    EXPECT_EQ(allocator.committedBytes(), testPageSize);

    // A new allocation over a page in use commits only the new pages after it.
    RefPtr<ExecutableMemoryHandle> spanning = allocator.allocateLocked(0x1e00);
    EXPECT_EQ(startOf(spanning), base + 0x2200);
    EXPECT_EQ(allocator.events.back(), (PageEvent { true, base + 0x3000, 1 }));
    small = nullptr;
    EXPECT_EQ(allocator.committedBytes(), 2 * testPageSize);
    spanning = nullptr;
    EXPECT_EQ(allocator.committedBytes(), 0u);
    EXPECT_TRUE(allocator.committedPages.empty());
    EXPECT_FALSE(allocator.badPageEvent);
    EXPECT_TRUE(allocator.isConsistent());
}

TEST(FreeSpaceAllocator, ZeroSizeChangesNothing)
{
    TestAllocator allocator;
    allocator.addInitialSpace(reinterpret_cast<void*>(base), testPageSize);
    EXPECT_FALSE(allocator.allocateLocked(0));
    EXPECT_EQ(allocator.allocatedBytes(), 0u);
    EXPECT_EQ(allocator.committedBytes(), 0u);
    EXPECT_TRUE(allocator.events.empty());
    EXPECT_TRUE(allocator.requestedPageCounts.empty());
    EXPECT_EQ(allocator.freeRangeCount(), 1u);
}

TEST(FreeSpaceAllocator, MoreSpaceFromTheOwner)
{
    TestAllocator allocator;
    // Nothing at all: the owner is asked for whole pages and refuses.
    EXPECT_FALSE(allocator.allocateLocked(0x1001));
    EXPECT_EQ(allocator.requestedPageCounts, std::vector<size_t> { 2 });
    EXPECT_EQ(allocator.reservedBytes(), 0u);

    // The owner gives more pages than asked for; the excess becomes free space.
    allocator.moreSpace.push_back({ base, 4 });
    RefPtr<ExecutableMemoryHandle> handle = allocator.allocateLocked(0x1001);
    ASSERT_TRUE(handle);
    EXPECT_EQ(startOf(handle), base);
    EXPECT_EQ(handle->sizeInBytes(), 0x1020u);
    EXPECT_EQ(allocator.reservedBytes(), 4 * testPageSize);
    EXPECT_EQ(allocator.freeRanges(), (std::vector<std::pair<uintptr_t, uintptr_t>> { { base + 0x1020, base + 4 * testPageSize } }));
    EXPECT_EQ(allocator.events, (std::vector<PageEvent> { { true, base, 2 } }));

    // Exactly the pages asked for leaves no free range behind.
    allocator.moreSpace.push_back({ base + 0x100000, 3 });
    RefPtr<ExecutableMemoryHandle> page = allocator.allocateLocked(3 * testPageSize);
    EXPECT_EQ(startOf(page), base + 0x100000);
    EXPECT_EQ(allocator.freeRangeCount(), 1u);
    EXPECT_TRUE(allocator.isConsistent());
}

TEST(FreeSpaceAllocator, TrackerIndexesLiveHandlesByAddress)
{
    HandleTracker tracker;
    TestAllocator allocator(&tracker);
    allocator.addInitialSpace(reinterpret_cast<void*>(base), 64 * testPageSize);
    std::vector<RefPtr<ExecutableMemoryHandle>> handles;
    WeakRandom random(7);
    for (unsigned i = 0; i < 200; ++i)
        handles.push_back(allocator.allocateLocked(1 + random.getUint32(600)));
    for (unsigned i = 0; i < handles.size(); i += 3)
        handles[i] = nullptr;

    std::vector<uintptr_t> tracked;
    tracker.forEach([&](ExecutableMemoryHandle* handle) { tracked.push_back(reinterpret_cast<uintptr_t>(handle->start())); });
    std::vector<uintptr_t> live;
    for (auto& handle : handles) {
        if (handle)
            live.push_back(startOf(handle));
    }
    std::sort(live.begin(), live.end());
    EXPECT_EQ(tracked, live);

    handles.clear();
    EXPECT_TRUE(tracker.isEmpty());
    EXPECT_EQ(allocator.freeRangeCount(), 1u);
}

// Random allocations and releases against a model of the live ranges and the
// pages they touch.
TEST(FreeSpaceAllocator, RandomWorkKeepsTheIndexAndPagesRight)
{
    constexpr size_t regionPages = 256;
    TestAllocator allocator;
    allocator.addInitialSpace(reinterpret_cast<void*>(base), regionPages * testPageSize);
    std::vector<RefPtr<ExecutableMemoryHandle>> live;
    WeakRandom random(12345);
    uint64_t modelAllocated = 0;
    for (unsigned step = 0; step < 4000; ++step) {
        bool doAllocate = live.empty() || random.getUint32(100) < 55;
        if (doAllocate) {
            size_t size = random.getUint32(8) ? 1 + random.getUint32(300) : 1 + random.getUint32(3 * testPageSize);
            RefPtr<ExecutableMemoryHandle> handle = allocator.allocateLocked(size);
            if (!handle)
                continue;
            ASSERT_EQ(handle->sizeInBytes() % 32, 0u);
            ASSERT_GE(handle->sizeInBytes(), size);
            ASSERT_LT(handle->sizeInBytes(), size + 32);
            ASSERT_GE(startOf(handle), base);
            ASSERT_LE(startOf(handle) + handle->sizeInBytes(), base + regionPages * testPageSize);
            modelAllocated += handle->sizeInBytes();
            live.push_back(std::move(handle));
        } else {
            size_t index = random.getUint32(static_cast<uint32_t>(live.size()));
            modelAllocated -= live[index]->sizeInBytes();
            std::swap(live[index], live.back());
            live.pop_back();
        }
        if (step % 50)
            continue;
        ASSERT_TRUE(allocator.isConsistent()) << step;
        ASSERT_EQ(allocator.allocatedBytes(), modelAllocated);
        // Live ranges never overlap, and the committed pages are exactly the
        // ones they touch.
        std::map<uintptr_t, uintptr_t> ranges;
        std::set<uintptr_t> touched;
        for (auto& handle : live) {
            uintptr_t start = startOf(handle);
            ranges[start] = start + handle->sizeInBytes();
            for (uintptr_t page = start / testPageSize; page <= (start + handle->sizeInBytes() - 1) / testPageSize; ++page)
                touched.insert(page * testPageSize);
        }
        uintptr_t previousEnd = 0;
        for (auto& [start, end] : ranges) {
            ASSERT_GE(start, previousEnd);
            previousEnd = end;
        }
        ASSERT_EQ(allocator.committedPages, touched);
        ASSERT_EQ(allocator.committedBytes(), touched.size() * testPageSize);
    }
    live.clear();
    EXPECT_FALSE(allocator.badPageEvent);
    EXPECT_TRUE(allocator.committedPages.empty());
    EXPECT_EQ(allocator.freeRangeCount(), 1u);
    EXPECT_TRUE(allocator.isConsistent());
}

TEST(FreeSpaceAllocator, HandlesSharedAcrossThreadsReleaseUnderTheLock)
{
    TestAllocator allocator;
    allocator.addInitialSpace(reinterpret_cast<void*>(base), 64 * testPageSize);
    std::vector<RefPtr<ExecutableMemoryHandle>> handles;
    for (unsigned i = 0; i < 64; ++i)
        handles.push_back(allocator.allocateLocked(100));
    std::vector<RefPtr<ExecutableMemoryHandle>> copies = handles;
    std::thread other([&] { copies.clear(); });
    handles.clear();
    other.join();
    EXPECT_EQ(allocator.allocatedBytes(), 0u);
    EXPECT_EQ(allocator.freeRangeCount(), 1u);
    EXPECT_TRUE(allocator.isConsistent());
    EXPECT_FALSE(allocator.badPageEvent);
}

// A request whose rounding up could overflow ends the process; the largest
// one below that limit is an ordinary request that cannot be met.
TEST(FreeSpaceAllocatorDeathTest, OversizedRequestAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (uint64_t granule : { 32, 256 }) {
        SCOPED_TRACE(granule);
        // In a child too, so that a wrong limit fails this test alone.
        EXPECT_EXIT({
            TestAllocator allocator(nullptr, granule);
            allocator.addInitialSpace(reinterpret_cast<void*>(base), testPageSize);
            CHILD_CHECK(!allocator.allocateLocked(UINT64_MAX - granule - 1));
            CHILD_CHECK(!allocator.allocatedBytes());
            CHILD_CHECK(allocator.isConsistent());
            _exit(0);
        },
            ::testing::ExitedWithCode(0), "");
        for (uint64_t size : { UINT64_MAX - granule, UINT64_MAX }) {
            EXPECT_EXIT({
                TestAllocator dying(nullptr, granule);
                dying.addInitialSpace(reinterpret_cast<void*>(base), testPageSize);
                dying.allocateLocked(size);
            },
                ::testing::KilledBySignal(SIGABRT), "");
        }
    }
}

TEST(FreeSpaceAllocatorDeathTest, InitialSpaceAfterTheConfigurationFroze)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        KTL::initialize();
        KTL::freezeProcessConfig();
        TestAllocator allocator;
        fprintf(stderr, "frozen\n");
        allocator.addInitialSpace(reinterpret_cast<void*>(base), testPageSize);
    },
        ::testing::KilledBySignal(SIGABRT), "^frozen\n$");
}
