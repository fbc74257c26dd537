#pragma once

// The block sweep: one routine, a template over the destroy rule and over
// which of its conditions are fixed at compile time. The plain sweep and each
// cell sweeper instantiate it, and the specialised forms are instances of the
// same code, so every form builds exactly the same free list, directory bits
// and destroy calls.

#include "heap/BlockDirectory.h"
#include "heap/Heap.h"
#include "heap/HeapCrash.h"
#include "heap/MarkedBlock.h"
#include "heap/MarkedSpace.h"
#include "ktl/core/ProcessConfig.h"
#include "ktl/print/DataLog.h"
#include "runtime/options/Options.h"

namespace ZVN {

[[noreturn]] void reportMarksNotEmptyAndCrash(MarkedBlock&);

inline bool MarkedBlock::Handle::isLive(HeapVersion markingVersion, HeapVersion newlyAllocatedVersion, bool isMarkingFullCollection, const void* cell) const
{
    if (m_directory->bit(BlockBit::Allocated, m_index))
        return true;
    const Header& header = m_block->header();
    unsigned atom = atomNumber(cell);
    if (newlyAllocatedIsValid(header.m_newlyAllocatedVersion, newlyAllocatedVersion) && header.m_newlyAllocated.get(atom))
        return true;
    return marksAreValid(header.m_markingVersion, markingVersion, isMarkingFullCollection) && header.m_marks.get(atom);
}

template<SweepCondition condition>
ALWAYS_INLINE bool resolveSweepCondition(bool atRunTime)
{
    if constexpr (condition == SweepCondition::Yes)
        return true;
    else if constexpr (condition == SweepCondition::No)
        return false;
    else
        return atRunTime;
}

inline SweepConditions MarkedBlock::Handle::sweepConditions(FreeList* freeList, bool destruction) const
{
    const Header& header = m_block->header();
    MarkedSpace& space = m_directory->space();
    SweepConditions conditions;
    conditions.destruction = destruction;
    {
        Locker locker { m_directory->bitvectorLock() };
        conditions.flaggedEmpty = m_directory->bit(BlockBit::Empty, m_index);
    }
    conditions.toFreeList = freeList;
    conditions.marksCurrent = marksAreValid(header.m_markingVersion, space.markingVersion(), space.isMarkingFullCollection());
    conditions.newlyAllocatedCurrent = newlyAllocatedIsValid(header.m_newlyAllocatedVersion, space.newlyAllocatedVersion());
    conditions.scribble = Options::scribbleFreeCells();
    conditions.decommittedPages = m_pagesDecommittedAtSweep;
    return conditions;
}

template<SweepShape shape, typename DestroyFunc>
void MarkedBlock::Handle::sweepCellsAs(const SweepConditions& conditions, FreeList* freeList, const DestroyFunc& destroy)
{
    const bool destruction = resolveSweepCondition<shape.destruction>(conditions.destruction);
    const bool flaggedEmpty = resolveSweepCondition<shape.flaggedEmpty>(conditions.flaggedEmpty);
    const bool toFreeList = resolveSweepCondition<shape.toFreeList>(conditions.toFreeList);
    const bool marksCurrent = resolveSweepCondition<shape.marksCurrent>(conditions.marksCurrent);
    const bool newlyAllocatedCurrent = resolveSweepCondition<shape.newlyAllocatedCurrent>(conditions.newlyAllocatedCurrent);
    const bool scribble = resolveSweepCondition<shape.scribble>(conditions.scribble);
    const bool decommittedPages = resolveSweepCondition<shape.decommittedPages>(conditions.decommittedPages);

    // Neither destroying nor building a list would leave nothing to do.
    if (!destruction && !toFreeList)
        crashWithReason(252);
    if (toFreeList)
        RELEASE_ASSERT(freeList);
    unsigned startAtom = m_startAtom;
    unsigned atomsPerCell = m_atomsPerCell;
    RELEASE_ASSERT(startAtom >= headerAtoms && startAtom <= atomsPerBlock);

    MarkedBlock& block = *m_block;
    Header& header = block.header();
    BlockDirectory& directory = *m_directory;
    MarkedSpace& space = directory.space();
    uint64_t secret = space.heap().heapRandom().getUint64();
    bool isMarking = space.isMarking();
    unsigned pageShift = 0;
    if (decommittedPages)
        pageShift = std::countr_zero(KTL::pageSize());

    // The live cells, copied while the block lock (during marking) still
    // keeps marking threads out.
    BlockBitmap live;
    bool liveBitsSweep = false;
    if (flaggedEmpty) {
        if (marksCurrent && !header.m_marks.concurrentIsEmpty())
            reportMarksNotEmptyAndCrash(block);
    } else if (marksCurrent || newlyAllocatedCurrent) {
        liveBitsSweep = true;
        // Marking threads set mark bits without the block lock.
        if (marksCurrent && newlyAllocatedCurrent) {
            for (unsigned i = 0; i < BlockBitmap::numWords; ++i)
                live.word(i) = header.m_marks.concurrentWord(i) | header.m_newlyAllocated.word(i);
        } else if (marksCurrent) {
            for (unsigned i = 0; i < BlockBitmap::numWords; ++i)
                live.word(i) = header.m_marks.concurrentWord(i);
        } else
            live = header.m_newlyAllocated;
    }
    if (toFreeList && newlyAllocatedCurrent)
        header.m_newlyAllocatedVersion = nullVersion;

    bool wasUnswept;
    {
        Locker locker { directory.bitvectorLock() };
        wasUnswept = directory.bit(BlockBit::Unswept, m_index);
        directory.setBit(BlockBit::Unswept, m_index, false);
        // Cells that may need destruction keep waiting for it while some
        // of them live.
        if (!liveBitsSweep || m_attributes.destruction != DestructionMode::MayNeedDestruction)
            directory.setBit(BlockBit::Destructible, m_index, false);
        directory.setBit(BlockBit::Empty, m_index, false);
        if (toFreeList)
            m_isFreeListed = true;
        else if (!liveBitsSweep)
            directory.setBit(BlockBit::Empty, m_index, true);
    }
    if (isMarking)
        block.lock().unlock();

    // Only an "Unswept" block has dead cells that still own something.
    bool destroying = destruction && wasUnswept;
    auto destroyCells = [&](unsigned firstAtom, unsigned endAtom) {
        for (unsigned atom = firstAtom; atom < endAtom; atom += atomsPerCell) {
            char* cell = block.atomAt(atom);
            if (decommittedPages && cellIsOnDecommittedPage(cell, pageShift))
                continue;
            // A zapped cell was destroyed already.
            if (!*reinterpret_cast<const uint32_t*>(cell))
                continue;
            destroy(reinterpret_cast<HeapCell*>(cell));
            zap(cell, zapReasonDestructed);
        }
    };
    auto scribbleOver = [](char* start, uint32_t length) {
        for (uint32_t offset = 0; offset < length; offset += sizeof(uint64_t))
            *reinterpret_cast<uint64_t*>(start + offset) = scribbleWord;
    };

    if (!liveBitsSweep) {
        if (destroying)
            destroyCells(startAtom, atomsPerBlock);
        if (!toFreeList)
            return;
        uint32_t length = (atomsPerBlock - startAtom) * atomSize;
        // A block without cells has no run to link.
        if (!length) {
            freeList->clear();
            return;
        }
        char* start = block.atomAt(startAtom);
        if (scribble)
            scribbleOver(start, length);
        FreeList::linkOf(start) = FreeList::encodeLink(length, static_cast<int32_t>(FreeList::noNextInterval), secret);
        freeList->initialize(start, secret, length);
        return;
    }

    char* head = nullptr;
    char* previous = nullptr;
    uint32_t previousLength = 0;
    uint32_t totalBytes = 0;
    auto deadRun = [&](unsigned firstAtom, unsigned endAtom) {
        if (destroying)
            destroyCells(firstAtom, endAtom);
        if (!toFreeList)
            return;
        char* start = block.atomAt(firstAtom);
        uint32_t length = (endAtom - firstAtom) * atomSize;
        if (scribble)
            scribbleOver(start, length);
        if (previous)
            FreeList::linkOf(previous) = FreeList::encodeLink(previousLength, static_cast<int32_t>(start - previous), secret);
        else
            head = start;
        previous = start;
        previousLength = length;
        totalBytes += length;
    };

    unsigned next = startAtom;
    for (unsigned wordIndex = startAtom / 64; wordIndex < BlockBitmap::numWords; ++wordIndex) {
        uint64_t word = live.word(wordIndex);
        while (word) {
            unsigned atom = wordIndex * 64 + std::countr_zero(word);
            word &= word - 1;
            // Bits inside a live cell or in the header count for nothing.
            if (atom < next)
                continue;
            if (atom != next)
                deadRun(next, atom);
            next = atom + atomsPerCell;
        }
    }
    if (next < atomsPerBlock)
        deadRun(next, atomsPerBlock);

    if (!toFreeList)
        return;
    if (!previous) {
        freeList->clear();
        return;
    }
    FreeList::linkOf(previous) = FreeList::encodeLink(previousLength, static_cast<int32_t>(FreeList::noNextInterval), secret);
    freeList->initialize(head, secret, totalBytes);
}

constexpr SweepCondition fixedSweepCondition(bool value)
{
    return value ? SweepCondition::Yes : SweepCondition::No;
}

template<bool flaggedEmpty, bool toFreeList, bool marksCurrent, typename DestroyFunc>
void MarkedBlock::Handle::sweepCellsSpecialized(FreeList* freeList, const DestroyFunc& destroy)
{
    constexpr SweepShape shape {
        SweepCondition::Yes,
        fixedSweepCondition(flaggedEmpty),
        fixedSweepCondition(toFreeList),
        fixedSweepCondition(marksCurrent),
        SweepCondition::No,
        SweepCondition::No,
        SweepCondition::No,
    };
    // Every condition is fixed: nothing is read from these.
    SweepConditions unused {};
    sweepCellsAs<shape>(unused, freeList, destroy);
}

constexpr SweepShape generalSweepShape {
    SweepCondition::AtRunTime,
    SweepCondition::AtRunTime,
    SweepCondition::AtRunTime,
    SweepCondition::AtRunTime,
    SweepCondition::AtRunTime,
    SweepCondition::AtRunTime,
    SweepCondition::AtRunTime,
};

template<typename DestroyFunc>
void MarkedBlock::Handle::sweepCellsGeneral(FreeList* freeList, const DestroyFunc& destroy)
{
    sweepCellsAs<generalSweepShape>(sweepConditions(freeList, m_attributes.needsDestruction()), freeList, destroy);
}

template<typename DestroyFunc>
void MarkedBlock::Handle::sweepCells(FreeList* freeList, const DestroyFunc& destroy)
{
    SweepConditions conditions = sweepConditions(freeList, m_attributes.needsDestruction());
    if (conditions.scribble || conditions.decommittedPages || !conditions.destruction || conditions.newlyAllocatedCurrent) {
        sweepCellsAs<generalSweepShape>(conditions, freeList, destroy);
        return;
    }
    switch (conditions.flaggedEmpty << 2 | conditions.toFreeList << 1 | conditions.marksCurrent) {
    case 0b000:
        return sweepCellsSpecialized<false, false, false>(freeList, destroy);
    case 0b001:
        return sweepCellsSpecialized<false, false, true>(freeList, destroy);
    case 0b010:
        return sweepCellsSpecialized<false, true, false>(freeList, destroy);
    case 0b011:
        return sweepCellsSpecialized<false, true, true>(freeList, destroy);
    case 0b100:
        return sweepCellsSpecialized<true, false, false>(freeList, destroy);
    case 0b101:
        return sweepCellsSpecialized<true, false, true>(freeList, destroy);
    case 0b110:
        return sweepCellsSpecialized<true, true, false>(freeList, destroy);
    default:
        return sweepCellsSpecialized<true, true, true>(freeList, destroy);
    }
}

} // namespace ZVN
