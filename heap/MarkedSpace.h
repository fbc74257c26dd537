#pragma once

// The marked space: the part of a heap that owns its marked blocks, their
// versions and their directories, and the process-wide table of size classes
// that maps every cell size up to largeCutoff to the class that serves it.

#include "heap/MarkedBlock.h"
#include "heap/MarkedBlockSet.h"
#include "ktl/containers/HashSet.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/Compiler.h"
#include "ktl/threading/Lock.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ZVN {

class BlockDirectory;
class Heap;
class HeapCell;
class PreciseAllocation;
class Subspace;
enum class CollectionScope : uint8_t;

class MarkedSpace {
public:
    static constexpr size_t atomSize = MarkedBlock::atomSize;
    static constexpr size_t sizeStep = atomSize;
    static constexpr size_t blockSize = MarkedBlock::blockSize;
    static constexpr size_t blockHeaderSize = MarkedBlock::headerSize;
    static constexpr size_t blockPayload = blockSize - blockHeaderSize;
    // Sizes up to this one are always classes: every multiple of sizeStep.
    static constexpr size_t preciseCutoff = 80;
    // The largest cell served by blocks: half a block's payload, rounded down
    // to the size step. Larger cells are precise allocations.
    static constexpr size_t largeCutoff = (blockPayload / 2) & ~(sizeStep - 1);
    static constexpr size_t numSizeClasses = largeCutoff / sizeStep + 1;

    // The entry of sizeClassTable for a request of size bytes (1 to largeCutoff).
    static ALWAYS_INLINE constexpr size_t sizeClassToIndex(size_t size) { return (size + sizeStep - 1) / sizeStep; }
    static ALWAYS_INLINE constexpr size_t indexToSizeClass(size_t index) { return index * sizeStep; }

    // The size classes under the current options, ascending. Prints how they
    // were chosen when dumpSizeClasses holds.
    static Vector<size_t> computeSizeClasses();
    // Fills sizeClassTable once per process; later calls return at once. Run
    // by the heap's construction, before any allocation.
    static void buildSizeClassTable();

    explicit MarkedSpace(Heap*);
    ~MarkedSpace();
    MarkedSpace(const MarkedSpace&) = delete;
    MarkedSpace& operator=(const MarkedSpace&) = delete;

    Heap& heap() const { return *m_heap; }

    HeapVersion markingVersion() const { return m_markingVersion; }
    HeapVersion newlyAllocatedVersion() const { return m_newlyAllocatedVersion; }
    HeapVersion edenVersion() const { return m_edenVersion; }
    bool isMarking() const { return m_isMarking; }
    // Tests only: versions near the wrap.
    void setVersionsForTesting(HeapVersion marking, HeapVersion newlyAllocated)
    {
        m_markingVersion = marking;
        m_newlyAllocatedVersion = newlyAllocated;
    }
    // Marking in a full collection, when blocks not reached yet keep the
    // previous cycle's marks.
    bool isMarkingFullCollection() const;

    // The heap starts marking: a full collection moves the marking version
    // on and lets the precise cells marked in the last cycle count as newly
    // allocated until this cycle marks them; an eden one moves the eden
    // version on.
    void beginMarking();
    // The heap ends marking: the newly-allocated version moves on and every
    // directory recomputes its bits.
    void endMarking();
    // Clear every block's marks (newly-allocated bits) and null its version,
    // before the version wraps.
    void resetBlockMarks();
    void resetBlockNewlyAllocated();

    // Every subspace of the heap joins when made, in the order made, and
    // stays listed; the list is not read once teardown begins, when spaces
    // made outside the heap may already be gone.
    void addSubspace(Subspace* subspace) { m_subspaces.append(subspace); }
    const Vector<Subspace*>& subspaces() const { return m_subspaces; }

    // Directories join the list for the life of the space.
    void addBlockDirectory(BlockDirectory*);
    void addBlockDirectory(const AbstractLocker& directoryLocker, BlockDirectory*);
    BlockDirectory* firstDirectory() const { return m_firstDirectory; }
    Lock& directoryLock() { return m_directoryLock; }

    // Every local allocator gives its block back, keeping it as its last
    // active block; the blocks' newly-allocated bits then tell which of
    // their cells live. resumeAllocating gives each allocator its block back.
    void stopAllocating();
    void resumeAllocating();
    bool isAllocationStopped() const { return m_isAllocationStopped; }
    // After a collection: every local allocator starts again from its
    // directory's blocks, whose bits the collection recomputed.
    void prepareForAllocation();
    // Every directory's "Unswept" bits after marking.
    void snapshotUnswept(CollectionScope);

    // Bytes of the cells marked in the current cycle: blocks whose marks are
    // stale count nothing.
    uint64_t markedBytes();

    // The heap's precise allocations, in the order of their indexInSpace.
    const Vector<PreciseAllocation*>& preciseAllocations() const { return m_preciseAllocations; }
    uint32_t nurseryOffset() const { return m_nurseryOffset; }
    uint32_t collectionOffset() const { return m_collectionOffset; }
    uint32_t sweepOffset() const { return m_sweepOffset; }
    // A new allocation joins the vector (and the set of precise cells when
    // there is one) and the capacity; a lower-tier cell of a per-class
    // subspace, whose memory that subspace keeps for good, leaves the
    // capacity as it is.
    void registerPreciseAllocation(PreciseAllocation*, bool countsTowardCapacity = true);
    // The allocation at index moved (its cell was oldCell) and grew by
    // growth bytes.
    void didMovePreciseAllocation(uint32_t index, HeapCell* oldCell, PreciseAllocation*, size_t growth);
    // Keeps a set of all precise cells from now on.
    void enablePreciseAllocationSet();
    const HashSet<HeapCell*>* preciseAllocationSet() const { return m_preciseAllocationSet.get(); }
    // The precise allocations this collection marks (from collectionOffset
    // on) sorted by address and renumbered, for the conservative scan.
    void prepareForConservativeScan();
    PreciseAllocation* const* preciseAllocationsForScanBegin() const { return m_preciseAllocations.data() + scanIndex(m_scanBegin); }
    PreciseAllocation* const* preciseAllocationsForScanEnd() const { return m_preciseAllocations.data() + scanIndex(m_scanEnd); }
    // The collection decides what the next precise sweep covers: the
    // allocations made since the previous collection after an eden one,
    // all of them otherwise; every allocation made so far is then swept.
    void prepareForPreciseAllocationSweep(CollectionScope);
    // Destroys the dead cells of the precise allocations from sweepOffset on
    // and drops the empty allocations, keeping the order of the others.
    // Ends the process while allocations made since the sweep was prepared
    // are pending.
    void sweepPreciseAllocations();

    MarkedBlockSet& blocks() { return m_blocks; }
    uint64_t capacity() const { return m_capacity; }
    // A block made for one of the space's directories.
    void didCreateBlock(MarkedBlock::Handle*);
    // Takes the block out of its directory and gives its memory back.
    void freeBlock(MarkedBlock::Handle*);

    // Heap teardown, in this order.
    void finalizeBeforeTeardown();
    void freeAllMemory();

private:
    size_t scanIndex(size_t index) const { return index < m_preciseAllocations.size() ? index : m_preciseAllocations.size(); }
    template<typename Func>
    void forEachDirectory(const Func&);
    template<typename Func>
    void forEachLiveBlock(const Func&);

    Heap* m_heap;
    uint64_t m_capacity { 0 };
    HeapVersion m_markingVersion { initialVersion };
    HeapVersion m_newlyAllocatedVersion { initialVersion };
    HeapVersion m_edenVersion { initialVersion };
    bool m_isMarking { false };
    bool m_isAllocationStopped { false };
    Vector<PreciseAllocation*> m_preciseAllocations;
    uint32_t m_nurseryOffset { 0 };
    uint32_t m_collectionOffset { 0 };
    uint32_t m_sweepOffset { 0 };
    std::unique_ptr<HashSet<HeapCell*>> m_preciseAllocationSet;
    uint32_t m_scanBegin { 0 };
    uint32_t m_scanEnd { 0 };
    Vector<Subspace*> m_subspaces;
    // The subspaces that have dead reserved-slot allocations waiting for reuse.
    Vector<Subspace*> m_subspacesWithFreeSlotAllocations;
    MarkedBlockSet m_blocks;
    Lock m_directoryLock;
    BlockDirectory* m_firstDirectory { nullptr };
    BlockDirectory* m_lastDirectory { nullptr };
};

static_assert(MarkedSpace::blockPayload == 16080);
static_assert(MarkedSpace::largeCutoff == 8032);
static_assert(MarkedSpace::numSizeClasses == 503);

// Entry i is the size class that serves requests of up to 16 x i bytes; read
// only once buildSizeClassTable has run.
extern uint32_t sizeClassTable[MarkedSpace::numSizeClasses];

// The size class that serves a request of size bytes (1 to largeCutoff).
ALWAYS_INLINE uint32_t sizeClassFor(size_t size)
{
    return sizeClassTable[MarkedSpace::sizeClassToIndex(size)];
}

} // namespace ZVN
