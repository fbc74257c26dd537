// The per-class spaces of a heap and the client allocators that make them:
// the table's rows, creation on first use, and the destruction of exactly the
// dead cells of a class through its space's sweeper across collections.

#include "heap/BlockDirectory.h"
#include "heap/CellSweeper.h"
#include "heap/ClassSpaces.h"
#include "heap/HandleSet.h"
#include "heap/HeapClient.h"
#include "heap/PerClassSubspace.h"
#include "heap/PreciseAllocation.h"
#include "heap/tests/DeadStack.h"
#include "heap/tests/MarkingTestSupport.h"
#include "ktl/threading/Thread.h"
#include "runtime/global/JSGlobalLexicalEnvironment.h"

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace ZVN {
namespace {

constexpr uint64_t classSpaceLiveMagic = 0x4c495645c0ffee02ull;
constexpr uint64_t classSpaceDeadMagic = 0xdeadce11deadce12ull;

// What the destroy operations of the test classes saw, by cell id.
struct DestroyLog {
    std::vector<uint8_t> destroyed;
    unsigned badDestroys { 0 };
};
DestroyLog s_log;

// A cell whose own destroy function checks and retires its identity.
struct OwnDestroyedCell : GraphNode {
    OwnDestroyedCell(VM& vm, Structure* structure, uint64_t id)
        : GraphNode(vm, structure)
        , id(id)
    {
    }
    static void destroy(JSCell* cell)
    {
        auto* self = static_cast<OwnDestroyedCell*>(cell);
        if (self->magic != classSpaceLiveMagic) {
            ++s_log.badDestroys;
            return;
        }
        self->magic = classSpaceDeadMagic;
        if (self->id < s_log.destroyed.size())
            ++s_log.destroyed[self->id];
    }
    uint64_t magic { classSpaceLiveMagic };
    uint64_t id;
};

struct OtherClassCell : GraphNode {
    using GraphNode::GraphNode;
    static void destroy(JSCell*) { }
};

// The subspace a cell came from, lower-tier cells included.
Subspace* subspaceOf(const void* cell)
{
    if (PreciseAllocation::isPreciseCell(cell))
        return PreciseAllocation::fromCell(cell)->subspace();
    return MarkedBlock::blockFor(cell)->handle().directory()->subspace();
}

class ClassSpaceTest : public MarkingTest {
protected:
    void TearDown() override
    {
        // Clients give their blocks back before the heap tears down.
        m_clients.clear();
        if (m_heap && heap().hasHeapAccess())
            heap().giveUpAccess();
        MarkingTest::TearDown();
    }

    HeapClient& client()
    {
        if (m_clients.empty())
            m_clients.push_back(std::make_unique<HeapClient>(heap()));
        return *m_clients.front();
    }

    static BlockDirectory* lastDirectory(MarkedSpace& space)
    {
        BlockDirectory* last = nullptr;
        for (BlockDirectory* directory = space.firstDirectory(); directory; directory = directory->nextDirectory())
            last = directory;
        return last;
    }

    std::vector<std::unique_ptr<HeapClient>> m_clients;
};

TEST_F(ClassSpaceTest, TableRowsGiveNamesCellSizesBudgetsAndSweeps)
{
    struct Case {
        ClassSpace space;
        const char* name;
        size_t cellSize;
        uint8_t budget;
        ClassSpaceSweep sweep;
    };
    const Case cases[] = {
        { ClassSpace::JSFFIFunction, "JSFFIFunction", 80, 8, ClassSpaceSweep::Own },
        { ClassSpace::JSFFICallback, "JSFFICallback", 144, 8, ClassSpaceSweep::Own },
        { ClassSpace::JSSentinel, "JSSentinel", 16, 0, ClassSpaceSweep::Plain },
        { ClassSpace::TemporalDuration, "TemporalDuration", 112, 0, ClassSpaceSweep::Plain },
        { ClassSpace::TemporalInstant, "TemporalInstant", 32, 0, ClassSpaceSweep::Plain },
        { ClassSpace::TemporalZonedDateTime, "TemporalZonedDateTime", 64, 0, ClassSpaceSweep::Plain },
        { ClassSpace::JSGlobalObject, "JSGlobalObject", 4016, 8, ClassSpaceSweep::Own },
        { ClassSpace::JSModuleRecord, "JSModuleRecord", 384, 8, ClassSpaceSweep::Own },
        { ClassSpace::JSInjectedScriptHost, "Inspector::JSInjectedScriptHost", 32, 8, ClassSpaceSweep::Own },
        { ClassSpace::JSJavaScriptCallFrame, "Inspector::JSJavaScriptCallFrame", 32, 8, ClassSpaceSweep::Own },
        { ClassSpace::JSCallbackObject, "JSCallbackObject<JSNonFinalObject>", 32, 8, ClassSpaceSweep::Own },
        { ClassSpace::FunctionRareData, "FunctionRareData", 80, 8, ClassSpaceSweep::Destroy },
        { ClassSpace::ScopedArgumentsTable, "ScopedArgumentsTable", 48, 8, ClassSpaceSweep::Destroy },
        { ClassSpace::EvalExecutable, "EvalExecutable", 112, 8, ClassSpaceSweep::Destroy },
        { ClassSpace::ModuleProgramExecutable, "ModuleProgramExecutable", 192, 8, ClassSpaceSweep::Destroy },
        { ClassSpace::Exception, "Exception", 48, 8, ClassSpaceSweep::Destroy },
        { ClassSpace::JSGlobalLexicalEnvironment, "JSGlobalLexicalEnvironment", 64, 8, ClassSpaceSweep::Own },
        { ClassSpace::PropertyTable, "PropertyTable", 48, 8, ClassSpaceSweep::Destroy },
        { ClassSpace::StructureChain, "StructureChain", 16, 8, ClassSpaceSweep::Plain },
        { ClassSpace::StructureRareData, "StructureRareData", 96, 8, ClassSpaceSweep::Destroy },
        { ClassSpace::SymbolTable, "SymbolTable", 96, 8, ClassSpaceSweep::Destroy },
        { ClassSpace::Symbol, "Symbol", 32, 8, ClassSpaceSweep::Destroy },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClassSpaceRow& row = classSpaceRow(c.space);
        EXPECT_STREQ(row.name, c.name);
        EXPECT_EQ(classSpaceCellSize(c.space), c.cellSize);
        EXPECT_EQ(row.lowerTierBudget, c.budget);
        EXPECT_EQ(row.sweep, c.sweep);
    }

    // 110 rows and five unused slots in their places.
    EXPECT_EQ(numberOfLazyClassSpaces, 115u);
    const ClassSpace unusedAfter[] = { ClassSpace::JSFFICallback, ClassSpace::JSBoundFunction, ClassSpace::JSStringIterator };
    const size_t unusedCounts[] = { 2, 2, 1 };
    size_t named = 0;
    for (size_t index = numberOfEagerClassSpaces; index < numberOfClassSpaces; ++index)
        named += !!classSpaceRow(static_cast<ClassSpace>(index)).name;
    EXPECT_EQ(named, 110u);
    for (size_t i = 0; i < std::size(unusedAfter); ++i) {
        size_t first = classSpaceIndex(unusedAfter[i]) + 1;
        for (size_t j = 0; j < unusedCounts[i]; ++j)
            EXPECT_EQ(classSpaceRow(static_cast<ClassSpace>(first + j)).name, nullptr);
        EXPECT_NE(classSpaceRow(static_cast<ClassSpace>(first + unusedCounts[i])).name, nullptr);
    }
}

TEST_F(ClassSpaceTest, FirstCellMakesTheSpaceOnceAndEachClientItsAllocator)
{
    Heap& heap = this->heap();
    EXPECT_EQ(heap.classSpace(ClassSpace::JSFFIFunction), nullptr);
    HeapClient& first = client();
    EXPECT_EQ(first.allocatorFor(ClassSpace::JSFFIFunction), nullptr);

    void* cell = first.allocateCell<ClassSpace::JSFFIFunction, OtherClassCell>();
    ASSERT_NE(cell, nullptr);
    PerClassSubspace* subspace = heap.classSpace(ClassSpace::JSFFIFunction);
    ASSERT_NE(subspace, nullptr);
    EXPECT_STREQ(subspace->name(), "JSFFIFunction");
    EXPECT_EQ(subspace->cellSize(), 80u);
    // The first cell spent one of the eight lower-tier cells.
    EXPECT_EQ(subspace->lowerTierBudget(), 7u);
    EXPECT_EQ(lastDirectory(space()), &subspace->directory());
    EXPECT_EQ(subspaceOf(cell), subspace);
    auto* sweeper = dynamic_cast<PerClassCellSweeper*>(subspace->cellSweeper());
    ASSERT_NE(sweeper, nullptr);
    EXPECT_EQ(sweeper, &heap.cellSweeper(CellSweeperID::JSFFIFunction));
    EXPECT_EQ(sweeper->destroyFunction(), &OtherClassCell::destroy);
    EXPECT_TRUE(subspace->directory().needsDestruction());

    // Later cells take the same allocator; the space is not made again.
    LocalAllocator* allocator = first.allocatorFor(ClassSpace::JSFFIFunction);
    ASSERT_NE(allocator, nullptr);
    EXPECT_EQ(allocator->directory(), &subspace->directory());
    void* second = first.allocateCell<ClassSpace::JSFFIFunction, OtherClassCell>();
    EXPECT_NE(second, cell);
    EXPECT_EQ(first.allocatorFor(ClassSpace::JSFFIFunction), allocator);

    // Another client of the heap gets its own allocator in the same space.
    m_clients.push_back(std::make_unique<HeapClient>(heap));
    HeapClient& other = *m_clients.back();
    void* fromOther = other.allocateCell<ClassSpace::JSFFIFunction, OtherClassCell>();
    EXPECT_EQ(heap.classSpace(ClassSpace::JSFFIFunction), subspace);
    EXPECT_NE(other.allocatorFor(ClassSpace::JSFFIFunction), allocator);
    EXPECT_EQ(subspaceOf(fromOther), subspace);
    EXPECT_EQ(lastDirectory(space()), &subspace->directory());
}

TEST_F(ClassSpaceTest, SweepsFollowTheRow)
{
    Heap& heap = this->heap();
    HeapClient& client = this->client();
    // Eager spaces exist before any cell, each with the client's allocator.
    for (size_t index = 0; index < numberOfEagerClassSpaces; ++index) {
        auto space = static_cast<ClassSpace>(index);
        SCOPED_TRACE(classSpaceRow(space).name);
        ASSERT_NE(heap.classSpace(space), nullptr);
        EXPECT_NE(client.allocatorFor(space), nullptr);
    }

    client.allocateCell<ClassSpace::JSSentinel, JSCell>();
    PerClassSubspace* plain = heap.classSpace(ClassSpace::JSSentinel);
    EXPECT_EQ(plain->cellSweeper(), &heap.cellSweeper(CellSweeperID::Cell));
    EXPECT_FALSE(plain->directory().needsDestruction());
    EXPECT_EQ(plain->lowerTierBudget(), 0u);

    new (client.allocateCell<ClassSpace::ScopedArgumentsTable, OtherClassCell>()) OtherClassCell(vm(), nodeStructure());
    PerClassSubspace* destroy = heap.classSpace(ClassSpace::ScopedArgumentsTable);
    EXPECT_EQ(destroy->cellSweeper(), &heap.cellSweeper(CellSweeperID::DestructibleCell));
    EXPECT_TRUE(destroy->directory().needsDestruction());
    // Every such row shares the heap's one structure-class sweeper.
    new (client.allocateCell<ClassSpace::FunctionRareData, OtherClassCell>()) OtherClassCell(vm(), nodeStructure());
    EXPECT_EQ(heap.classSpace(ClassSpace::FunctionRareData)->cellSweeper(), destroy->cellSweeper());

    // The eager own row knows its class's destroy before any cell.
    auto* own = dynamic_cast<PerClassCellSweeper*>(heap.classSpace(ClassSpace::JSGlobalLexicalEnvironment)->cellSweeper());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own, &heap.cellSweeper(CellSweeperID::JSGlobalLexicalEnvironment));
    EXPECT_EQ(own->destroyFunction(), &JSGlobalLexicalEnvironment::destroy);
}

TEST_F(ClassSpaceTest, AnotherClassInAnOwnSpaceEndsTheProcess)
{
    auto twoClassesInOneSpace = [this] {
        HeapClient first(heap());
        first.allocateCell<ClassSpace::ErrorInstance, OtherClassCell>();
        HeapClient second(heap());
        second.allocateCell<ClassSpace::ErrorInstance, OwnDestroyedCell>();
    };
    EXPECT_DEATH(twoClassesInOneSpace(), "");
}

// The first cells of a row made in a fresh heap: lower-tier cells with
// indices counting down from the budget, outside every block and the space's
// capacity, then a cell from the directory's first block.
template<ClassSpace space, typename T>
void* makeRowCell(HeapClient& client, VM& vm, Structure* structure)
{
    void* cell = client.allocateCell<space, T>();
    // Rows that destroy their cells get cells with a structure.
    if constexpr (std::is_same_v<T, OtherClassCell>)
        new (cell) OtherClassCell(vm, structure);
    return cell;
}

template<ClassSpace space, typename T>
void checkFirstCellsOfAFreshRow(HeapClient& client, Heap& heap, VM& vm, Structure* structure, size_t cellSize, uint8_t budget)
{
    SCOPED_TRACE(classSpaceRow(space).name);
    MarkedSpace& markedSpace = heap.objectSpace();
    uint64_t capacityBefore = markedSpace.capacity();
    size_t preciseBefore = markedSpace.preciseAllocations().size();
    std::vector<void*> cells;
    for (unsigned i = 0; i < budget; ++i) {
        void* cell = makeRowCell<space, T>(client, vm, structure);
        ASSERT_TRUE(PreciseAllocation::isPreciseCell(cell)) << i;
        PreciseAllocation* allocation = PreciseAllocation::fromCell(cell);
        EXPECT_EQ(unsigned(allocation->slotIndex()), budget - 1u - i);
        EXPECT_EQ(allocation->cellSize(), cellSize);
        EXPECT_EQ(allocation->subspace(), heap.classSpace(space));
        EXPECT_EQ(unsigned(heap.classSpace(space)->lowerTierBudget()), budget - 1u - i);
        cells.push_back(cell);
    }
    // An eager space exists from the start, a lazy one from its first cell.
    if (budget || classSpaceRow(space).isEager) {
        PerClassSubspace* subspace = heap.classSpace(space);
        ASSERT_NE(subspace, nullptr);
        EXPECT_EQ(subspace->cellSize(), cellSize);
        EXPECT_EQ(subspace->directory().numberOfBlockEntries(), 0u);
        EXPECT_EQ(markedSpace.capacity(), capacityBefore);
        EXPECT_EQ(markedSpace.preciseAllocations().size(), preciseBefore + budget);
        size_t listed = 0;
        subspace->forEachPreciseAllocation([&](PreciseAllocation& allocation) {
            ASSERT_LT(listed, cells.size());
            EXPECT_EQ(allocation.cell(), cells[listed++]);
        });
        EXPECT_EQ(listed, cells.size());
    }

    // The budget is spent: the next cell comes from a new block.
    void* fromBlock = makeRowCell<space, T>(client, vm, structure);
    PerClassSubspace* subspace = heap.classSpace(space);
    ASSERT_NE(subspace, nullptr);
    EXPECT_EQ(subspace->cellSize(), cellSize);
    EXPECT_FALSE(PreciseAllocation::isPreciseCell(fromBlock));
    EXPECT_EQ(subspaceOf(fromBlock), subspace);
    EXPECT_EQ(subspace->directory().numberOfBlockEntries(), 1u);
    EXPECT_EQ(unsigned(subspace->lowerTierBudget()), 0u);
    EXPECT_EQ(markedSpace.capacity(), capacityBefore + MarkedBlock::blockSize);
}

TEST_F(ClassSpaceTest, ARowsFirstCellsAreLowerTierCellsCountingDownThenBlockCells)
{
    // Each row in a heap of its own, as a fresh process would make it.
    auto fresh = [this] {
        m_clients.clear();
        resetHeap();
        return &client();
    };
    checkFirstCellsOfAFreshRow<ClassSpace::JSFFIFunction, OtherClassCell>(*fresh(), heap(), vm(), nodeStructure(), 80, 8);
    checkFirstCellsOfAFreshRow<ClassSpace::JSSentinel, JSCell>(*fresh(), heap(), vm(), nodeStructure(), 16, 0);
    checkFirstCellsOfAFreshRow<ClassSpace::TemporalDuration, JSCell>(*fresh(), heap(), vm(), nodeStructure(), 112, 0);
    checkFirstCellsOfAFreshRow<ClassSpace::FunctionRareData, OtherClassCell>(*fresh(), heap(), vm(), nodeStructure(), 80, 8);
    checkFirstCellsOfAFreshRow<ClassSpace::JSArrayBuffer, JSCell>(*fresh(), heap(), vm(), nodeStructure(), 32, 8);
    // Eager rows spend their budgets the same way.
    checkFirstCellsOfAFreshRow<ClassSpace::PropertyTable, OtherClassCell>(*fresh(), heap(), vm(), nodeStructure(), 48, 8);
    checkFirstCellsOfAFreshRow<ClassSpace::SymbolTable, OtherClassCell>(*fresh(), heap(), vm(), nodeStructure(), 96, 8);
}

struct Batch {
    uint64_t firstId { 0 };
    uint64_t count { 0 };
};

// Makes count cells; every keepEvery-th one goes to a handle.
NEVER_INLINE static Batch makeCells(VM& vm, Heap& heap, HeapClient& client, Structure* structure, uint64_t& nextId, uint64_t count, unsigned keepEvery, std::vector<HandleSlot>& kept)
{
    Batch batch { nextId, count };
    for (uint64_t i = 0; i < count; ++i) {
        void* memory = client.allocateCell<ClassSpace::JSWeakMap, OwnDestroyedCell>();
        auto* cell = new (memory) OwnDestroyedCell(vm, structure, nextId++);
        if (!(i % keepEvery)) {
            HandleSlot slot = heap.handleSet().allocate();
            *slot = reinterpret_cast<uint64_t>(cell);
            kept.push_back(slot);
        }
    }
    return batch;
}

NEVER_INLINE static void collectAndSweep(Heap& heap)
{
    clearDeadStack();
    heap.collectImmediately();
    heap.sweepSynchronously();
}

TEST_F(ClassSpaceTest, DestroysEveryDeadCellOnceAndNoLiveOne)
{
    struct Case {
        const char* name;
        bool scribble;
    };
    const Case cases[] = {
        { "plain sweeps", false },
        { "scribbled free cells", true },
    };
    bool savedUseGC = Options::useGC();
    bool savedScribble = Options::scribbleFreeCells();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options::useGC() = true;
        Options::numberOfGCMarkers() = 1;
        Options::scribbleFreeCells() = c.scribble;
        Heap& heap = this->heap();
        HeapClient& client = this->client();
        heap.allowCollections();
        heap.threadGroup().addCurrentThread();
        heap.takeAccess();

        constexpr uint64_t perBatch = 4000;
        s_log = {};
        s_log.destroyed.assign(3 * perBatch, 0);
        uint64_t nextId = 0;
        std::vector<HandleSlot> kept;

        // First batch, a collection, then a second batch that reuses the
        // freed cells, and a second collection with both batches' keepers.
        makeCells(vm(), heap, client, nodeStructure(), nextId, perBatch, 10, kept);
        collectAndSweep(heap);
        size_t keptFirst = kept.size();
        makeCells(vm(), heap, client, nodeStructure(), nextId, perBatch, 7, kept);
        collectAndSweep(heap);

        std::vector<uint8_t> live(nextId, 0);
        for (HandleSlot slot : kept) {
            auto* cell = reinterpret_cast<OwnDestroyedCell*>(*slot);
            EXPECT_EQ(cell->magic, classSpaceLiveMagic);
            live[cell->id] = 1;
        }
        uint64_t liveDestroyed = 0;
        uint64_t deadKept = 0;
        for (uint64_t id = 0; id < nextId; ++id) {
            if (live[id])
                liveDestroyed += s_log.destroyed[id];
            else if (s_log.destroyed[id] != 1)
                ++deadKept;
        }
        EXPECT_EQ(liveDestroyed, 0u);
        EXPECT_EQ(s_log.badDestroys, 0u);
        // A stale copy of the last cells made in each batch may root them
        // conservatively.
        EXPECT_LE(deadKept, 4u);

        // Dropping the keepers of the first batch destroys them, and only them.
        for (size_t i = 0; i < keptFirst; ++i) {
            heap.handleSet().deallocate(kept[i]);
            kept[i] = nullptr;
        }
        collectAndSweep(heap);
        for (size_t i = keptFirst; i < kept.size(); ++i) {
            auto* cell = reinterpret_cast<OwnDestroyedCell*>(*kept[i]);
            EXPECT_EQ(cell->magic, classSpaceLiveMagic);
            EXPECT_EQ(s_log.destroyed[cell->id], 0u);
        }
        uint64_t firstBatchLeft = 0;
        for (uint64_t id = 0; id < perBatch; ++id)
            firstBatchLeft += s_log.destroyed[id] != 1;
        EXPECT_LE(firstBatchLeft, 2u);
        EXPECT_EQ(s_log.badDestroys, 0u);

        for (size_t i = keptFirst; i < kept.size(); ++i)
            heap.handleSet().deallocate(kept[i]);
        heap.giveUpAccess();
        m_clients.clear();
        resetHeap();
    }
    Options::useGC() = savedUseGC;
    Options::scribbleFreeCells() = savedScribble;
}

NEVER_INLINE static void makeLowerTierCells(VM& vm, Heap& heap, HeapClient& client, Structure* structure, uint64_t count, uint64_t keptId, std::vector<HandleSlot>& kept, std::vector<void*>& cells)
{
    for (uint64_t id = 0; id < count; ++id) {
        void* memory = client.allocateCell<ClassSpace::JSWeakMap, OwnDestroyedCell>();
        cells.push_back(memory);
        auto* cell = new (memory) OwnDestroyedCell(vm, structure, id);
        if (id == keptId) {
            HandleSlot slot = heap.handleSet().allocate();
            *slot = reinterpret_cast<uint64_t>(cell);
            kept.push_back(slot);
        }
    }
}

// Dead lower-tier cells are destroyed like block cells, and the freed ones
// serve the row again (before any block) without new memory or budget.
TEST_F(ClassSpaceTest, DeadLowerTierCellsAreDestroyedAndHandedOutAgain)
{
    bool savedUseGC = Options::useGC();
    Options::useGC() = true;
    Options::numberOfGCMarkers() = 1;
    Heap& heap = this->heap();
    HeapClient& client = this->client();
    heap.allowCollections();
    heap.threadGroup().addCurrentThread();
    heap.takeAccess();

    s_log = {};
    s_log.destroyed.assign(16, 0);
    std::vector<HandleSlot> kept;
    std::vector<void*> cells;
    constexpr uint64_t keptId = 5;
    makeLowerTierCells(vm(), heap, client, nodeStructure(), 8, keptId, kept, cells);
    PerClassSubspace* subspace = heap.classSpace(ClassSpace::JSWeakMap);
    ASSERT_NE(subspace, nullptr);
    for (void* cell : cells)
        ASSERT_TRUE(PreciseAllocation::isPreciseCell(cell));
    uint64_t capacity = space().capacity();
    collectAndSweep(heap);

    EXPECT_EQ(s_log.destroyed[keptId], 0u);
    EXPECT_EQ(reinterpret_cast<OwnDestroyedCell*>(*kept[0])->magic, classSpaceLiveMagic);
    unsigned destroyed = 0;
    for (uint64_t id = 0; id < 8; ++id) {
        if (id != keptId) {
            EXPECT_LE(s_log.destroyed[id], 1u) << id;
            destroyed += s_log.destroyed[id];
        }
    }
    EXPECT_EQ(s_log.badDestroys, 0u);
    // A stale stack copy may keep the last cell made.
    EXPECT_GE(destroyed, 6u);
    EXPECT_EQ(subspace->freeSlotAllocations().size(), destroyed);

    // The freed cells come back, first freed first, with their indices; no
    // block, no budget and no capacity is spent on them.
    std::vector<PreciseAllocation*> freed(subspace->freeSlotAllocations().begin(), subspace->freeSlotAllocations().end());
    for (PreciseAllocation* expected : freed) {
        void* again = client.allocateCell<ClassSpace::JSWeakMap, OwnDestroyedCell>();
        EXPECT_EQ(again, expected->cell());
        new (again) OwnDestroyedCell(vm(), nodeStructure(), 8);
    }
    EXPECT_TRUE(subspace->freeSlotAllocations().isEmpty());
    EXPECT_EQ(subspace->directory().numberOfBlockEntries(), 0u);
    EXPECT_EQ(unsigned(subspace->lowerTierBudget()), 0u);
    EXPECT_EQ(space().capacity(), capacity);
    void* fromBlock = client.allocateCell<ClassSpace::JSWeakMap, OwnDestroyedCell>();
    EXPECT_FALSE(PreciseAllocation::isPreciseCell(fromBlock));
    new (fromBlock) OwnDestroyedCell(vm(), nodeStructure(), 9);

    for (HandleSlot slot : kept)
        heap.handleSet().deallocate(slot);
    heap.giveUpAccess();
    m_clients.clear();
    resetHeap();
    Options::useGC() = savedUseGC;
}

// Tearing the heap down destroys the cells still alive, once each; after the
// heap's shutdown destroyed them, the teardown does not destroy them again.
TEST_F(ClassSpaceTest, TeardownOrShutdownDestroysTheLastCellsOnce)
{
    for (bool shutDownFirst : { false, true }) {
        SCOPED_TRACE(shutDownFirst ? "shutdown, then teardown" : "teardown");
        s_log = {};
        s_log.destroyed.assign(100, 0);
        HeapClient& client = this->client();
        for (uint64_t id = 0; id < 100; ++id) {
            void* memory = client.allocateCell<ClassSpace::JSWeakMap, OwnDestroyedCell>();
            new (memory) OwnDestroyedCell(vm(), nodeStructure(), id);
        }
        m_clients.clear();
        if (shutDownFirst) {
            heap().shutdown();
            for (uint64_t id = 0; id < 100; ++id)
                EXPECT_EQ(s_log.destroyed[id], 1u) << id;
        }
        resetHeap();
        for (uint64_t id = 0; id < 100; ++id)
            EXPECT_EQ(s_log.destroyed[id], 1u) << id;
        EXPECT_EQ(s_log.badDestroys, 0u);
    }
}

// An object of the shared destructible space: it keeps its ClassInfo in its
// third word, where that space's sweeper reads it.
struct SelfDescribedCell : JSCell {
    DECLARE_INFO;
    SelfDescribedCell(VM& vm, Structure* structure, uint64_t id)
        : JSCell(vm, structure)
        , id(id)
    {
    }
    static void destroy(JSCell* cell)
    {
        auto* self = static_cast<SelfDescribedCell*>(cell);
        if (self->magic != classSpaceLiveMagic || self->classInfo != info()) {
            ++s_log.badDestroys;
            return;
        }
        self->magic = classSpaceDeadMagic;
        if (self->id < s_log.destroyed.size())
            ++s_log.destroyed[self->id];
    }
    uint64_t id;
    // The third word.
    const ClassInfo* classInfo { info() };
    uint64_t magic { classSpaceLiveMagic };
};
const ClassInfo SelfDescribedCell::s_info = ZVN_CLASS_INFO("SelfDescribedCell", nullptr, nullptr, noCellTypeRange(), SelfDescribedCell);

NEVER_INLINE static void makeSelfDescribedCells(VM& vm, Heap& heap, Structure* structure, uint64_t count, std::vector<HandleSlot>& kept)
{
    for (uint64_t id = 0; id < count; ++id) {
        void* memory = heap.destructibleObjectSpace.allocate(sizeof(SelfDescribedCell), AllocationFailureMode::Assert);
        auto* cell = new (memory) SelfDescribedCell(vm, structure, id);
        ASSERT_EQ(reinterpret_cast<const ClassInfo* const*>(cell)[2], SelfDescribedCell::info());
        if (!(id % 5)) {
            HandleSlot slot = heap.handleSet().allocate();
            *slot = reinterpret_cast<uint64_t>(cell);
            kept.push_back(slot);
        }
    }
}

TEST_F(ClassSpaceTest, TheSharedDestructibleSpaceDestroysThroughTheCellsClassInfoAndScribbles)
{
    bool savedUseGC = Options::useGC();
    bool savedScribble = Options::scribbleFreeCells();
    Options::useGC() = true;
    Options::numberOfGCMarkers() = 1;
    Options::scribbleFreeCells() = true;
    Heap& heap = this->heap();
    heap.allowCollections();
    heap.threadGroup().addCurrentThread();
    heap.takeAccess();
    static Structure* structure = Structure::create(vm(), nullptr, jsNull(), TypeInfo(CellType), SelfDescribedCell::info());

    constexpr uint64_t count = 2000;
    s_log = {};
    s_log.destroyed.assign(count, 0);
    std::vector<HandleSlot> kept;
    makeSelfDescribedCells(vm(), heap, structure, count, kept);
    collectAndSweep(heap);

    uint64_t deadKept = 0;
    for (uint64_t id = 0; id < count; ++id) {
        if (!(id % 5))
            EXPECT_EQ(s_log.destroyed[id], 0u) << id;
        else
            deadKept += s_log.destroyed[id] != 1;
    }
    EXPECT_LE(deadKept, 2u);
    EXPECT_EQ(s_log.badDestroys, 0u);
    for (HandleSlot slot : kept)
        EXPECT_EQ(reinterpret_cast<SelfDescribedCell*>(*slot)->magic, classSpaceLiveMagic);

    // The freed cells are handed out again scribbled over, but for the word
    // that links the free list's runs.
    LocalAllocator* allocator = heap.destructibleObjectSpace.allocatorForSize(sizeof(SelfDescribedCell));
    auto* reused = reinterpret_cast<uint64_t*>(allocator->allocate(heap, allocator->cellSize(), nullptr, AllocationFailureMode::Assert));
    size_t scribbled = 0;
    for (size_t word = 0; word < allocator->cellSize() / sizeof(uint64_t); ++word)
        scribbled += reused[word] == MarkedBlock::scribbleWord;
    EXPECT_GE(scribbled, allocator->cellSize() / sizeof(uint64_t) - 1);
    new (reused) SelfDescribedCell(vm(), structure, count);

    for (HandleSlot slot : kept)
        heap.handleSet().deallocate(slot);
    heap.giveUpAccess();
    resetHeap();
    Options::useGC() = savedUseGC;
    Options::scribbleFreeCells() = savedScribble;
}

} // namespace
} // namespace ZVN
