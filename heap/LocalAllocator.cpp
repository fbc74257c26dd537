#include "heap/LocalAllocator.h"

#include "heap/BlockDirectory.h"
#include "heap/BlockMemoryAllocator.h"
#include "heap/GCDeferralContext.h"
#include "heap/Heap.h"
#include "heap/HeapCrash.h"
#include "heap/PerClassSubspace.h"
#include "heap/Subspace.h"
#include "ktl/print/DataLog.h"
#include "runtime/options/Options.h"

namespace ZVN {

LocalAllocator::LocalAllocator(BlockDirectory* directory)
    : m_directory(directory)
    , m_freeList(directory->cellSize())
{
    // Generated code allocates from these fields.
    static_assert(offsetof(LocalAllocator, m_link) == 0);
    static_assert(offsetof(LocalAllocator, m_freeList) == offsetOfFreeList());
    static_assert(offsetOfCellSize() == 60);
    directory->addLocalAllocator(this);
}

LocalAllocator::~LocalAllocator()
{
    if (m_link.isOnList()) {
        Locker locker { m_directory->localAllocatorsLock() };
        m_link.remove();
    }
    bool ok = true;
    auto check = [&](bool holds, const char* message) {
        if (holds)
            return;
        dataLog("FATAL: ", RawPointer(this), message);
        ok = false;
    };
    check(m_freeList.allocationWillFail(), "->~LocalAllocator has non-empty free-list.\n");
    check(!m_currentBlock, "->~LocalAllocator has non-null current block.\n");
    check(!m_lastActiveBlock, "->~LocalAllocator has non-null last active block.\n");
    if (!ok)
        crashWithReason(91);
}

void LocalAllocator::reset()
{
    m_freeList.clear();
    m_currentBlock = nullptr;
    m_lastActiveBlock = nullptr;
    m_allocationCursor = 0;
}

void LocalAllocator::stopAllocatingForGood()
{
    if (m_currentBlock)
        m_currentBlock->stopAllocating(m_freeList, true);
    reset();
}

// Counts slow-path entries across the process for slowPathAllocsBetweenGCs.
static uint32_t s_slowPathAllocationCount;

HeapCell* LocalAllocator::allocateSlowCase(Heap& heap, size_t cellSize, GCDeferralContext* deferralContext, AllocationFailureMode failureMode)
{
    if (unsigned period = Options::slowPathAllocsBetweenGCs()) {
        if (!s_slowPathAllocationCount && !heap.deferralDepth()) {
            if (deferralContext)
                deferralContext->didDeferWork = true;
            else
                heap.collectImmediately();
        }
        uint32_t next = s_slowPathAllocationCount + 1;
        s_slowPathAllocationCount = next < period ? next : 0;
    }

    heap.countAllocatedBytes(m_freeList.originalSize());
    if (m_currentBlock)
        m_currentBlock->freeListUsedUp();
    m_freeList.clear();
    m_currentBlock = nullptr;

    if (heap.mutatorState() != MutatorState::Running)
        crashWithReason(37);
    heap.setMutatorState(MutatorState::Allocating);

    heap.collectOrDeferWhenDue(deferralContext);

    HeapCell* result = nullptr;
    // Code run by the collection may have allocated through this allocator
    // and even used up the list it took: that list is finished here rather
    // than by entering the slow path a second time.
    if (m_currentBlock) {
        result = m_freeList.allocate([] { return static_cast<HeapCell*>(nullptr); });
        if (!result) {
            heap.countAllocatedBytes(m_freeList.originalSize());
            m_currentBlock->freeListUsedUp();
            m_freeList.clear();
            m_currentBlock = nullptr;
        }
    }

    while (!result) {
        MarkedBlock::Handle* handle = m_directory->takeBlockForAllocation(*this);
        if (!handle)
            break;
        result = allocateFromBlock(handle, cellSize);
    }

    if (!result && Options::stealEmptyBlocksFromOtherAllocators()) {
        BlockMemoryAllocator& memory = m_directory->subspace()->blockMemoryAllocator();
        if (MarkedBlock::Handle* handle = memory.takeEmptyBlockFromAnyDirectory()) {
            if (&handle->blockMemoryAllocator() != &memory)
                crashWithReason(227);
            handle->sweep(nullptr);
            if (handle->weakSet().hasWeakBlocks())
                crashWithReason(233);
            if (BlockDirectory* owner = handle->directory())
                owner->removeBlock(handle, false);
            m_directory->addBlock(handle);
            result = mustAllocateFromBlock(handle, cellSize);
        }
    }

    // A per-class subspace spends its lower-tier cells before its first
    // block (and reuses the freed ones before any new block).
    if (!result) {
        if (auto* perClass = dynamic_cast<PerClassSubspace*>(m_directory->subspace()))
            result = perClass->tryAllocateLowerTierCell();
    }

    if (!result) {
        MarkedBlock::Handle* handle = m_directory->tryCreateBlock(heap);
        if (!handle) {
            if (failureMode == AllocationFailureMode::Assert) {
                crashBecauseMemoryIsExhausted("heap/LocalAllocator", 175,
                    "void *ZVN::LocalAllocator::allocateSlowCase(ZVN::Heap &, size_t, GCDeferralContext *, AllocationFailureMode)");
            }
        } else {
            m_directory->addBlock(handle);
            result = mustAllocateFromBlock(handle, cellSize);
        }
    }

    if (heap.mutatorState() != MutatorState::Allocating)
        crashWithReason(43);
    heap.setMutatorState(MutatorState::Running);
    return result;
}

HeapCell* LocalAllocator::allocateFromBlock(MarkedBlock::Handle* handle, size_t cellSize)
{
    handle->sweep(&m_freeList);
    if (m_freeList.allocationWillFail()) {
        if (!handle->isFreeListed())
            crashWithReason(122);
        handle->clearFreeListed();
        Locker locker { m_directory->bitvectorLock() };
        m_directory->finishUsingBlock(locker, handle);
        return nullptr;
    }
    m_currentBlock = handle;
    ASSERT(m_freeList.cellSize() == cellSize);
    (void)cellSize;
    HeapCell* result = m_freeList.allocate([]() -> HeapCell* { RELEASE_ASSERT_NOT_REACHED(); });
    m_directory->setBit(BlockBit::Eden, handle->index(), true);
    return result;
}

HeapCell* LocalAllocator::mustAllocateFromBlock(MarkedBlock::Handle* handle, size_t cellSize)
{
    HeapCell* result = allocateFromBlock(handle, cellSize);
    if (!result)
        crashWithReason(248);
    return result;
}

} // namespace ZVN
