// A heap left to collect by itself: allocation asks for collections when its
// budget runs out, the end of each collection decides what lives, and lazy
// and synchronous sweeping destroy the rest.

#include "heap/CellSweeper.h"
#include "heap/HandleSet.h"
#include "heap/MarkedBlockInlines.h"
#include "heap/tests/DeadStack.h"
#include "heap/tests/HeapTestSupport.h"
#include "heap/tests/MarkingTestSupport.h"
#include "ktl/threading/Thread.h"

#include <functional>

#include <string>
#include <vector>

namespace ZVN {
namespace {

constexpr uint64_t liveMagic = 0x4c495645c0ffee01ull;
constexpr uint64_t deadMagic = 0xdeadce11deadce11ull;

// A cell with an identity that its destroy operation checks and retires.
struct TrackedCell : GraphNode {
    TrackedCell(VM& vm, Structure* structure, uint64_t id)
        : GraphNode(vm, structure)
        , id(id)
    {
    }
    uint64_t magic { liveMagic };
    uint64_t id;
};

class DestroyCountingSweeper final : public CellSweeper {
public:
    DestroyCountingSweeper()
        : CellSweeper({ DestructionMode::NeedsDestruction, HeapCellKind::JSCell })
    {
    }
    void sweepBlock(MarkedBlock::Handle& handle, FreeList* freeList) final
    {
        handle.sweepCells(freeList, [&](HeapCell* cell) { destroyCell(reinterpret_cast<TrackedCell*>(cell)); });
    }
    // Large cells live in precise allocations, which destroy one at a time.
    void destroy(VM*, JSCell* cell) final { destroyCell(reinterpret_cast<TrackedCell*>(cell)); }
    void destroyCell(TrackedCell* cell)
    {
        if (cell->magic != liveMagic) {
            ++badDestroys;
            return;
        }
        cell->magic = deadMagic;
        if (cell->id < destroyed.size())
            ++destroyed[cell->id];
    }
    std::vector<uint8_t> destroyed;
    unsigned badDestroys { 0 };
};

class AutomaticCollectionTest : public MarkingTest {
protected:
    void SetUp() override
    {
        MarkingTest::SetUp();
        m_saved = { Options::useGC(), Options::logGC(), Options::slowPathAllocsBetweenGCs(), Options::scribbleFreeCells() };
    }
    void TearDown() override
    {
        Options::useGC() = m_saved.useGC;
        Options::logGC() = m_saved.logGC;
        Options::slowPathAllocsBetweenGCs() = m_saved.slowPathAllocs;
        Options::scribbleFreeCells() = m_saved.scribble;
        if (m_heap && heap().hasHeapAccess())
            heap().giveUpAccess();
        // Blocks go before their directories.
        m_heap.reset();
        m_trackedSpace.reset();
        MarkingTest::TearDown();
    }

    TrackedCell* tracked(uint64_t id)
    {
        void* memory = m_trackedSpace->allocate(sizeof(TrackedCell), AllocationFailureMode::Assert);
        return new (memory) TrackedCell(vm(), nodeStructure(), id);
    }

    struct Saved {
        bool useGC;
        GCLogLevel logGC;
        unsigned slowPathAllocs;
        bool scribble;
    } m_saved {};
    DestroyCountingSweeper m_sweeper;
    std::unique_ptr<CompleteSubspace> m_trackedSpace;
};

struct Churn {
    uint64_t created { 0 };
    std::vector<uint64_t> liveIds;
};

// Allocates bytes worth of short-lived cells; every hundredth one replaces a
// cell held by a handle, and a few hundred more stay in a local array.
NEVER_INLINE static void churn(Heap& heap, const std::function<TrackedCell*(uint64_t)>& make, uint64_t bytes, Churn& result, std::vector<HandleSlot>& handles)
{
    constexpr unsigned localCount = 100;
    TrackedCell* volatile locals[localCount];
    for (unsigned i = 0; i < localCount; ++i)
        locals[i] = make(result.created++);
    for (HandleSlot& slot : handles) {
        slot = heap.handleSet().allocate();
        *slot = reinterpret_cast<uint64_t>(make(result.created++));
    }
    uint64_t count = bytes / sizeof(TrackedCell);
    for (uint64_t i = 0; i < count; ++i) {
        TrackedCell* cell = make(result.created++);
        if (!(i % 100))
            *handles[(i / 100) % handles.size()] = reinterpret_cast<uint64_t>(cell);
    }
    // The survivors must be intact.
    for (unsigned i = 0; i < localCount; ++i) {
        EXPECT_EQ(locals[i]->magic, liveMagic);
        result.liveIds.push_back(locals[i]->id);
    }
    for (HandleSlot slot : handles) {
        auto* cell = reinterpret_cast<TrackedCell*>(*slot);
        EXPECT_EQ(cell->magic, liveMagic);
        result.liveIds.push_back(cell->id);
    }
    for (unsigned i = 0; i < localCount; ++i)
        heap.protect(locals[i]);
}

TEST_F(AutomaticCollectionTest, AllocationCollectsAndSweepingDestroysOnlyTheDead)
{
    struct Case {
        const char* name;
        unsigned slowPathAllocs;
        bool scribble;
    };
    const Case cases[] = {
        { "default options", 0, false },
        { "a collection every third slow path", 3, false },
        { "scribbled free cells", 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options::useGC() = true;
        Options::numberOfGCMarkers() = 1;
        Options::slowPathAllocsBetweenGCs() = c.slowPathAllocs;
        Options::scribbleFreeCells() = c.scribble;
        Options::logGC() = GCLogLevel::Basic;

        Heap& heap = this->heap();
        m_trackedSpace = std::make_unique<CompleteSubspace>("tracked cells", heap, &m_sweeper, heap.defaultBlockAllocator(), CellAttributes { DestructionMode::NeedsDestruction, HeapCellKind::JSCell });
        heap.allowCollections();
        heap.threadGroup().addCurrentThread();
        heap.takeAccess();

        uint64_t floor = heap.heapSizeLimit();
        uint64_t bytes = 10 * floor;
        m_sweeper.destroyed.assign(bytes / sizeof(TrackedCell) + 1000, 0);
        m_sweeper.badDestroys = 0;
        uint64_t collectionsBefore = heap.collector().collectionCount();

        Churn result;
        std::vector<HandleSlot> handles(200);
        ::testing::internal::CaptureStderr();
        churn(
            heap, [&](uint64_t id) { return tracked(id); }, bytes, result, handles);
        clearDeadStack();
        heap.collectImmediately();
        std::string log = ::testing::internal::GetCapturedStderr();
        Options::logGC() = GCLogLevel::None;

        EXPECT_GE(heap.collector().collectionCount() - collectionsBefore, 5u);
        EXPECT_NE(log.find("GC END!"), std::string::npos);
        EXPECT_EQ(m_sweeper.badDestroys, 0u);
        // The space stays within a few budgets of the live cells.
        EXPECT_LT(space().capacity(), 4 * floor);

        std::vector<uint8_t> live(result.created, 0);
        for (uint64_t id : result.liveIds)
            live[id] = 1;
        uint64_t liveDestroyed = 0;
        uint64_t deadKept = 0;
        for (uint64_t id = 0; id < result.created; ++id) {
            if (live[id])
                liveDestroyed += m_sweeper.destroyed[id];
            else if (m_sweeper.destroyed[id] != 1)
                ++deadKept;
        }
        EXPECT_EQ(liveDestroyed, 0u);
        // The conservative scan may still find a stale copy of the last
        // cells made in a register or a dead frame.
        EXPECT_LE(deadKept, 2u);

        for (HandleSlot slot : handles)
            heap.handleSet().deallocate(slot);
        heap.protectedCells().clear();
        heap.giveUpAccess();
        resetHeap();
        m_trackedSpace.reset();
    }
}

// Cells too large for any block size class: each gets a precise allocation.
constexpr size_t largeCellSize = 9000;

// Makes count large cells and drops them all, from a frame of its own so the
// caller's frame keeps no pointer to them.
NEVER_INLINE static void dropLargeCells(const std::function<TrackedCell*(uint64_t)>& make, uint64_t firstId, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        make(firstId + i);
}

TEST_F(AutomaticCollectionTest, AFullCollectionDestroysAndReleasesDeadLargeCellsAndKeepsLiveOnes)
{
    Options::useGC() = true;
    Options::numberOfGCMarkers() = 1;
    Heap& heap = this->heap();
    m_trackedSpace = std::make_unique<CompleteSubspace>("tracked cells", heap, &m_sweeper, heap.defaultBlockAllocator(), CellAttributes { DestructionMode::NeedsDestruction, HeapCellKind::JSCell });
    heap.allowCollections();
    heap.threadGroup().addCurrentThread();
    heap.takeAccess();

    constexpr unsigned liveCount = 10;
    constexpr unsigned deadCount = 40;
    m_sweeper.destroyed.assign(liveCount + deadCount, 0);
    m_sweeper.badDestroys = 0;
    auto makeLarge = [&](uint64_t id) {
        void* memory = m_trackedSpace->allocate(largeCellSize, AllocationFailureMode::Assert);
        return new (memory) TrackedCell(vm(), nodeStructure(), id);
    };
    std::vector<HandleSlot> handles;
    for (unsigned id = 0; id < liveCount; ++id) {
        handles.push_back(heap.handleSet().allocate());
        *handles.back() = reinterpret_cast<uint64_t>(makeLarge(id));
    }
    dropLargeCells(makeLarge, liveCount, deadCount);
    uint64_t capacityBefore = space().capacity();
    clearDeadStack();
    heap.collectImmediately();

    // Two full collections: the second must not resurrect what the first
    // already found dead, nor lose what it kept.
    heap.collectImmediately();
    EXPECT_EQ(m_sweeper.badDestroys, 0u);
    unsigned deadKept = 0;
    for (unsigned id = 0; id < liveCount + deadCount; ++id) {
        SCOPED_TRACE(id);
        if (id < liveCount) {
            EXPECT_EQ(m_sweeper.destroyed[id], 0u);
            auto* cell = reinterpret_cast<TrackedCell*>(*handles[id]);
            EXPECT_EQ(cell->magic, liveMagic);
            EXPECT_EQ(cell->id, id);
        } else if (!m_sweeper.destroyed[id])
            ++deadKept;
    }
    // A stale copy of the last pointer made may linger in a register.
    EXPECT_LE(deadKept, 2u);
    // The dead cells' memory went back, not just their contents.
    EXPECT_LE(space().preciseAllocations().size(), liveCount + deadKept);
    EXPECT_LE(space().capacity() + (deadCount - deadKept) * largeCellSize, capacityBefore);

    for (HandleSlot slot : handles)
        heap.handleSet().deallocate(slot);
    heap.giveUpAccess();
    resetHeap();
    m_trackedSpace.reset();
}

} // namespace
} // namespace ZVN
