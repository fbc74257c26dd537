#include "heap/CellSweeper.h"

#include "heap/HeapCrash.h"
#include "heap/MarkedBlockInlines.h"
#include "heap/StructureHeap.h"
#include "ktl/print/DataLog.h"
#include "ktl/text/StringImpl.h"

namespace ZVN {

static CellClassLayout s_cellClassLayout;

void setCellClassLayout(const CellClassLayout& layout)
{
    s_cellClassLayout = layout;
}

const CellClassLayout& cellClassLayout()
{
    return s_cellClassLayout;
}

CellDestroyFunction destroyFunctionOf(const void* classInfo)
{
    ptrdiff_t offset = s_cellClassLayout.destroyInClassInfo;
    RELEASE_ASSERT(offset >= 0);
    return *reinterpret_cast<const CellDestroyFunction*>(reinterpret_cast<const char*>(classInfo) + offset);
}

namespace {

ALWAYS_INLINE JSCell* asCell(HeapCell* cell)
{
    return reinterpret_cast<JSCell*>(cell);
}

// The class of the cell's structure: the structure ID (the cell's first
// 32-bit word) decoded, then the structure's ClassInfo.
ALWAYS_INLINE void destroyThroughStructure(JSCell* cell)
{
    ptrdiff_t offset = s_cellClassLayout.classInfoInStructure;
    RELEASE_ASSERT(offset >= 0);
    uint32_t structureID = *reinterpret_cast<const uint32_t*>(cell);
    auto* structure = reinterpret_cast<const char*>(structureAddressFromID(structureID));
    destroyFunctionOf (*reinterpret_cast<const void* const*>(structure + offset))(cell);
}

ALWAYS_INLINE uint64_t& valueWordOf(JSCell* cell)
{
    return reinterpret_cast<uint64_t*>(cell)[1];
}

template<bool leavesTaggedFibers>
ALWAYS_INLINE void releaseStringBody(JSCell* cell)
{
    uint64_t& valueWord = valueWordOf(cell);
    uint64_t value = valueWord;
    if (leavesTaggedFibers && (value & 1))
        return;
    valueWord = 0;
    if (value)
        reinterpret_cast<KTL::StringImpl*>(value)->deref();
}

ALWAYS_INLINE void destroyThroughOwnClassInfo(JSCell* cell)
{
    destroyFunctionOf(reinterpret_cast<const void* const*>(cell)[2])(cell);
}

} // namespace

CellSweeper::~CellSweeper() = default;

void CellSweeper::sweepBlock(MarkedBlock::Handle& handle, FreeList* freeList)
{
    handle.sweepCells(freeList, [](HeapCell* cell) { destroyThroughStructure(asCell(cell)); });
}

void CellSweeper::destroy(VM*, JSCell* cell)
{
    destroyThroughStructure(cell);
}

void PerClassCellSweeper::destroyBeforeBound(JSCell* cell)
{
    dataLog("A per-class cell sweeper was asked to destroy the cell ", RawPointer(cell), " before its class bound its destroy function.\n");
    crashWithReason(1360);
}

void PerClassCellSweeper::bindDestroyFunction(CellDestroyFunction function)
{
    RELEASE_ASSERT(function && function != destroyBeforeBound);
    if (!isBound())
        m_destroyFunction = function;
    RELEASE_ASSERT(m_destroyFunction == function);
}

void PerClassCellSweeper::sweepBlock(MarkedBlock::Handle& handle, FreeList* freeList)
{
    handle.sweepCells(freeList, [this](HeapCell* cell) { m_destroyFunction(asCell(cell)); });
}

void PerClassCellSweeper::destroy(VM*, JSCell* cell)
{
    m_destroyFunction(cell);
}

void StringCellSweeper::sweepBlock(MarkedBlock::Handle& handle, FreeList* freeList)
{
    handle.sweepCells(freeList, [](HeapCell* cell) { releaseStringBody<false>(asCell(cell)); });
}

void StringCellSweeper::destroy(VM*, JSCell* cell)
{
    releaseStringBody<false>(cell);
}

void RopeStringCellSweeper::sweepBlock(MarkedBlock::Handle& handle, FreeList* freeList)
{
    handle.sweepCells(freeList, [](HeapCell* cell) { releaseStringBody<true>(asCell(cell)); });
}

void RopeStringCellSweeper::destroy(VM*, JSCell* cell)
{
    releaseStringBody<true>(cell);
}

void DestructibleObjectCellSweeper::sweepBlock(MarkedBlock::Handle& handle, FreeList* freeList)
{
    handle.sweepCells(freeList, [](HeapCell* cell) { destroyThroughOwnClassInfo(asCell(cell)); });
}

void DestructibleObjectCellSweeper::destroy(VM*, JSCell* cell)
{
    destroyThroughOwnClassInfo(cell);
}

} // namespace ZVN
