#include "heap/SlotVisitor.h"

#include "heap/CellState.h"
#include "heap/Heap.h"
#include "heap/HeapCollector.h"
#include "heap/HeapCrash.h"
#include "heap/HeapGraphListener.h"
#include "heap/MarkingConstraintSolver.h"
#include "heap/SlotVisitorInlines.h"
#include "heap/Subspace.h"
#include "ktl/print/DataLog.h"
#include "ktl/threading/Locker.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"

#include <cinttypes>

namespace ZVN {

static_assert(JSCell::offsetOfCellState() == cellStateOffset);

SlotVisitor::SlotVisitor(HeapCollector& collector, String&& codeName)
    : m_collector(collector)
    , m_codeName(std::move(codeName))
    , m_opaqueRoots(collector.opaqueRoots())
{
}

SlotVisitor::~SlotVisitor() = default;

void SlotVisitor::clearMarkStacks()
{
    m_collectorMarkStack.clear();
    m_mutatorMarkStack.clear();
}

void SlotVisitor::addOpaqueRoot(const void* root)
{
    m_opaqueRoots.add(root);
}

bool SlotVisitor::containsOpaqueRoot(const void* root) const
{
    return m_opaqueRoots.contains(root);
}

// The heap a cell's bytes count for: the one of the subspace that holds it.
static ALWAYS_INLINE Heap& heapOfBlockCell(MarkedBlock& block) { return block.subspace()->heap(); }
static ALWAYS_INLINE Heap& heapOfPreciseCell(PreciseAllocation& allocation) { return allocation.subspace()->heap(); }
static ALWAYS_INLINE Heap& heapOfCell(const void* cell)
{
    if (PreciseAllocation::isPreciseCell(cell))
        return heapOfPreciseCell(*PreciseAllocation::fromCell(cell));
    return heapOfBlockCell(*MarkedBlock::blockFor(cell));
}

// What marking learns of a cell's container when its mark was new.
struct NewlyMarkedCell {
    Heap* heap;
    size_t cellSize;
    // Null for a precise cell.
    MarkedBlock* block;
    CellAttributes attributes;
};

// The one atomic step of marking: a compare-and-swap on a precise cell's mark
// byte, or an atomic bit set in a block's mark bits after bringing the
// block's marks up to the visitor's version. False when the cell was marked.
static ALWAYS_INLINE bool testAndSetMark(const void* cell, HeapVersion markingVersion, NewlyMarkedCell& result)
{
    if (PreciseAllocation::isPreciseCell(cell)) {
        PreciseAllocation& allocation = *PreciseAllocation::fromCell(cell);
        if (allocation.isMarked() || allocation.testAndSetMarked())
            return false;
        result = { &heapOfPreciseCell(allocation), allocation.cellSize(), nullptr, allocation.attributes() };
        return true;
    }
    MarkedBlock* block = MarkedBlock::blockFor(cell);
    block->aboutToMark(markingVersion);
    if (block->marks().concurrentTestAndSet(MarkedBlock::atomNumber(cell)))
        return false;
    MarkedBlock::Handle& handle = block->handle();
    result = { &heapOfBlockCell(*block), handle.cellSize(), block, handle.attributes() };
    return true;
}

ALWAYS_INLINE void SlotVisitor::noteMarkedCell(Heap& heap, size_t cellSize)
{
    addToVisitCount(1);
    if (&heap != m_bytesTarget) {
        flushVisitedBytes();
        m_bytesTarget = &heap;
    }
    m_pendingBytesVisited += cellSize;
}

void SlotVisitor::flushVisitedBytes()
{
    if (!m_pendingBytesVisited)
        return;
    m_bytesTarget->visitedBytes().fetch_add(m_pendingBytesVisited, std::memory_order_relaxed);
    m_totalBytesVisited += m_pendingBytesVisited;
    m_pendingBytesVisited = 0;
}

// Stops the process when the option asks for a report of cells whose header
// word was cleared by a destructor.
static ALWAYS_INLINE void checkForZappedCell(const JSCell* cell)
{
    if (UNLIKELY(Options::dumpZappedCellCrashData()) && !*reinterpret_cast<const uint32_t*>(cell))
        crashForZappedCell(cell);
}

template<SlotVisitor::MarkMode mode>
void SlotVisitor::markAndPush(JSCell* cell)
{
    NewlyMarkedCell marked;
    if (!testAndSetMark(cell, m_markingVersion, marked))
        return;

    if constexpr (mode == MarkMode::Conservative) {
        switch (marked.attributes.cellKind) {
        case HeapCellKind::Auxiliary:
            noteMarkedAuxiliaryCell(marked.block, *marked.heap, marked.cellSize);
            return;
        case HeapCellKind::JSCell:
        case HeapCellKind::JSCellWithIndexingHeader:
            break;
        default:
            return;
        }
        StructureID id = cell->structureID();
        if (!id)
            reportBadCellAndCrash(cell, "GC scan found corrupt object: structureID is zero!\n");
        if (id.isNuked())
            reportBadCellAndCrash(cell, "GC scan found object in bad state: structureID is nuked!\n");
    }

    storeCellState(cell, CellState::Grey);
    if constexpr (mode == MarkMode::Push)
        checkForZappedCell(cell);
    if (marked.block)
        marked.block->noteMarked();
    noteMarkedCell(*marked.heap, marked.cellSize);
    m_collectorMarkStack.append(cell);
}

void SlotVisitor::appendSlow(JSCell* cell)
{
    if (UNLIKELY(m_isAnalyzingHeap)) {
        if (HeapGraphListener* listener = m_collector.heaps().first()->heapGraphListener())
            listener->noteEdge(m_currentCell, cell, m_rootReason);
    }
    markAndPush<MarkMode::Push>(cell);
}

void SlotVisitor::appendUnreportedSlow(JSCell* cell)
{
    markAndPush<MarkMode::Push>(cell);
}

void SlotVisitor::appendConservativePointer(const void* cell)
{
    markAndPush<MarkMode::Conservative>(static_cast<JSCell*>(const_cast<void*>(cell)));
}

void SlotVisitor::appendConservativeRoots(const void* const* roots, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        appendConservativePointer(roots[i]);
}

void SlotVisitor::appendIfUnmarked(JSCell* cell)
{
    append(cell);
}

void SlotVisitor::appendUnreportedIfUnmarked(JSCell* cell)
{
    appendHidden(cell);
}

bool SlotVisitor::isMarked(const PreciseAllocation& allocation) const
{
    return allocation.isMarked();
}

bool SlotVisitor::isMarked(const MarkedBlock& block, const void* cell) const
{
    return block.isMarked(m_markingVersion, cell);
}

bool SlotVisitor::isMarked(const void* cell) const
{
    return isMarkedInline(cell);
}

void SlotVisitor::markAuxiliaryCell(const void* cell)
{
    NewlyMarkedCell marked;
    if (testAndSetMark(cell, m_markingVersion, marked))
        noteMarkedAuxiliaryCell(marked.block, *marked.heap, marked.cellSize);
}

// Counted like any cell and in the increment's bytes; never grey.
void SlotVisitor::noteMarkedAuxiliaryCell(MarkedBlock* block, Heap& heap, size_t cellSize)
{
    if (block)
        block->noteMarked();
    noteMarkedCell(heap, cellSize);
    m_incrementBytes += cellSize;
}

// Adds to a counter that sticks at all ones instead of wrapping.
static void addSaturating(std::atomic<uint64_t>& counter, uint64_t amount)
{
    uint64_t old = counter.load(std::memory_order_relaxed);
    for (;;) {
        uint64_t sum = old + amount;
        if (sum < old)
            sum = UINT64_MAX;
        if (counter.compare_exchange_weak(old, sum, std::memory_order_relaxed))
            return;
    }
}

void SlotVisitor::flushExtraMemory()
{
    uint64_t amount = m_extraMemorySaturated ? UINT64_MAX : m_pendingExtraMemory;
    if (amount)
        addSaturating(m_extraMemoryTarget->visitedExtraMemory(), amount);
    m_extraMemorySaturated = false;
    m_pendingExtraMemory = 0;
}

void SlotVisitor::countExtraMemory(size_t bytes)
{
    if (!m_isFirstVisit)
        return;
    m_incrementBytes += bytes;
    Heap& heap = heapOfCell(m_currentCell);
    if (&heap == m_extraMemoryTarget) {
        uint64_t sum = m_pendingExtraMemory + bytes;
        if (sum < m_pendingExtraMemory)
            m_extraMemorySaturated = true;
        else
            m_pendingExtraMemory = sum;
        return;
    }
    if (m_extraMemoryTarget)
        flushExtraMemory();
    m_extraMemoryTarget = &heap;
    m_pendingExtraMemory = bytes;
}

void SlotVisitor::countExternalMemory(size_t bytes)
{
    if (!m_isFirstVisit)
        return;
    heapOfCell(m_currentCell).visitedExternalMemory().fetch_add(bytes, std::memory_order_relaxed);
}

void SlotVisitor::queueConstraintTask(RefPtr<SharedMarkingTask> task)
{
    if (!m_currentSolver)
        crashWithReason(825);
    if (!m_currentConstraint)
        crashWithReason(826);
    if (!task)
        crashWithReason(827);
    m_currentSolver->addParallelTask(task.releaseNonNull(), *m_currentConstraint);
}

void SlotVisitor::dump(PrintStream& out) const
{
    PrintStream& stream = out.begin();
    stream.print("Collector: [");
    m_collectorMarkStack.printCells(stream);
    stream.print("], Mutator: [");
    m_mutatorMarkStack.printCells(stream);
    stream.print("]");
    out.end();
}

void SlotVisitor::noteVisitRace(const VisitRaceKey& race)
{
    if (Options::verboseVisitRace())
        dataLog("GC visit race: ", RawPointer(race.cell), "(", race.label, ")\n");
    Locker locker { m_collector.raceMarkStackLock() };
    storeCellState(race.cell, CellState::Grey);
    m_collector.raceMarkStack().append(race.cell);
}

// Black first, then a full fence, so that a mutator store after it either
// is seen by the scan or finds the cell black and takes the barrier.
void SlotVisitor::visitChildren(JSCell* cell)
{
    m_currentCell = cell;
    storeCellState(cell, CellState::Black);
    std::atomic_thread_fence(std::memory_order_seq_cst);

    StructureID id = cell->structureIDConcurrently();
    if (UNLIKELY(!id) && Options::dumpZappedCellCrashData())
        crashForZappedCell(cell);
    id.decodeNonNull()->classInfoForCells()->methodTable.markChildren(cell, *this);

    if (UNLIKELY(m_isAnalyzingHeap) && m_isFirstVisit) {
        if (HeapGraphListener* listener = m_collector.heaps().first()->heapGraphListener())
            listener->noteNode(cell);
    }
    m_currentCell = nullptr;
}

void SlotVisitor::visitChildrenNow(JSCell* cell)
{
    m_isFirstVisit = false;
    visitChildren(cell);
}

static const char* collectionScopeName(std::optional<CollectionScope> scope)
{
    if (!scope)
        return "<nullopt>";
    return *scope == CollectionScope::Eden ? "Eden" : "Full";
}

static const char* boolName(bool value) { return value ? "true" : "false"; }

void SlotVisitor::reportBadCellAndCrash(const void* cell, const char* message)
{
    const JSCell* jsCell = static_cast<const JSCell*>(cell);
    PrintStream& out = KTL::dataLogStream().begin();
    StructureID id = jsCell->structureID();
    const uint64_t* words = static_cast<const uint64_t*>(cell);
    Heap* heap = &heapOfCell(cell);
    MarkedBlock* block = PreciseAllocation::isPreciseCell(cell) ? nullptr : MarkedBlock::blockFor(cell);
    MarkedSpace& space = heap->objectSpace();

    out.print(message);
    out.print("GC type: ", collectionScopeName(heap->collectionScope()), "\n");
    out.print("Object at: ", RawPointer(cell), "\n");
    out.printf("Structure ID: %u (", id.bits());
    out.print(RawPointer(id.decode()), ")\n");
    out.printf("Object contents: 0x%016" PRIx64 " 0x%016" PRIx64 "\n", words[0], words[1]);
    if (!block) {
        PreciseAllocation& allocation = *PreciseAllocation::fromCell(cell);
        out.print("Is marked: ", boolName(allocation.isMarked()), "\n");
        out.print("Is newly allocated: ", boolName(allocation.isNewlyAllocated()), "\n");
    } else {
        MarkedBlock::Header& header = block->header();
        unsigned atom = MarkedBlock::atomNumber(cell);
        bool markedRaw = header.m_marks.concurrentGet(atom);
        bool newlyAllocatedRaw = header.m_newlyAllocated.get(atom);
        out.print("Is marked: ", boolName(block->markingVersion() == space.markingVersion() && markedRaw), "\n");
        out.print("Is newly allocated: ", boolName(block->newlyAllocatedVersion() == space.newlyAllocatedVersion() && newlyAllocatedRaw), "\n");
        out.print("Block: ", RawPointer(block), "\n");
        block->handle().dumpState(out);
        out.print("\n");
        out.print("Is marked raw: ", boolName(markedRaw), "\n");
        out.printf("Marking version: %u\n", block->markingVersion());
        out.printf("Heap marking version: %u\n", space.markingVersion());
        out.print("Is newly allocated raw: ", boolName(newlyAllocatedRaw), "\n");
        out.printf("Newly allocated version: %u\n", block->newlyAllocatedVersion());
        out.printf("Heap newly allocated version: %u\n", space.newlyAllocatedVersion());
    }
    KTL::dataLogStream().end();
    crashWithReason(1272);
}

} // namespace ZVN
