#pragma once

// The block sweep, as a template over how dead cells are destroyed: the plain
// sweep instantiates it without destructors, and the cell sweepers of cells
// that need destruction with their destroy function, so that every form
// builds exactly the same free list and directory bits.

#include "heap/BlockDirectory.h"
#include "heap/Heap.h"
#include "heap/HeapCrash.h"
#include "heap/MarkedBlock.h"
#include "heap/MarkedSpace.h"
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

template<MarkedBlock::Handle::DestructionModeOfSweep destructionMode, typename DestroyFunc>
void MarkedBlock::Handle::specializedSweep(FreeList* freeList, bool blockLockIsHeld, const DestroyFunc& destroy)
{
    MarkedBlock& block = this->block();
    Header& header = block.header();
    BlockDirectory& directory = *m_directory;
    MarkedSpace& space = directory.space();

    bool scribble = Options::scribbleFreeCells();
    bool hasNewlyAllocated = newlyAllocatedIsValid(header.m_newlyAllocatedVersion, space.newlyAllocatedVersion());
    bool marksValid = marksAreValid(header.m_markingVersion, space.markingVersion(), space.isMarkingFullCollection());
    bool isEmpty;
    {
        Locker locker { directory.bitvectorLock() };
        isEmpty = directory.bit(BlockBit::Empty, m_index);
    }

    // The cells that stay: a copy, since the sweep may give newlyAllocated up.
    BlockBitmap live;
    bool wholePayloadIsFree = false;
    if (!isEmpty && hasNewlyAllocated && marksValid) {
        for (unsigned i = 0; i < BlockBitmap::numWords; ++i)
            live.word(i) = header.m_marks.word(i) | header.m_newlyAllocated.word(i);
    } else if (!isEmpty && hasNewlyAllocated)
        live = header.m_newlyAllocated;
    else if (!isEmpty && marksValid)
        live = header.m_marks;
    else {
        wholePayloadIsFree = true;
        // Only a block flagged empty can get here with valid marks.
        if (marksValid && !header.m_marks.isEmpty())
            reportMarksNotEmptyAndCrash(block);
        live.clearAll();
    }

    unsigned startAtom = m_startAtom;
    unsigned atomsPerCell = m_atomsPerCell;
    bool anyLive = !live.isEmpty();

    if constexpr (destructionMode == DestructionModeOfSweep::RunDestructors) {
        for (unsigned atom = startAtom; atom < atomsPerBlock; atom += atomsPerCell) {
            if (live.get(atom))
                continue;
            char* cell = block.atomAt(atom);
            // Zapped cells were destroyed already.
            if (!*reinterpret_cast<uint32_t*>(cell))
                continue;
            destroy(reinterpret_cast<HeapCell*>(cell));
            zap(cell, zapReasonDestructed);
        }
    }

    if (!freeList) {
        {
            Locker locker { directory.bitvectorLock() };
            directory.setBit(BlockBit::Unswept, m_index, false);
            if constexpr (destructionMode == DestructionModeOfSweep::RunDestructors)
                directory.setBit(BlockBit::Destructible, m_index, false);
            if (!anyLive)
                directory.setBit(BlockBit::Empty, m_index, true);
        }
        if (blockLockIsHeld)
            block.lock().unlock();
        return;
    }

    RELEASE_ASSERT((atomsPerBlock - startAtom) * atomSize <= MarkedSpace::blockPayload);
    uint64_t secret = space.heap().heapRandom().getUint64();
    if (hasNewlyAllocated)
        header.m_newlyAllocatedVersion = nullVersion;
    {
        Locker locker { directory.bitvectorLock() };
        directory.setBit(BlockBit::Unswept, m_index, false);
        directory.setBit(BlockBit::Destructible, m_index, false);
        directory.setBit(BlockBit::Empty, m_index, false);
        m_isFreeListed = true;
    }
    if (blockLockIsHeld)
        block.lock().unlock();

    char* head = nullptr;
    char* previous = nullptr;
    uint32_t previousLength = 0;
    uint32_t totalBytes = 0;
    auto addInterval = [&](unsigned firstAtom, unsigned endAtom) {
        char* start = block.atomAt(firstAtom);
        uint32_t length = (endAtom - firstAtom) * atomSize;
        if (scribble) {
            for (uint32_t offset = 0; offset < length; offset += sizeof(uint64_t))
                *reinterpret_cast<uint64_t*>(start + offset) = scribbleWord;
        }
        if (previous)
            FreeList::linkOf(previous) = FreeList::encodeLink(previousLength, static_cast<int32_t>(start - previous), secret);
        else
            head = start;
        previous = start;
        previousLength = length;
        totalBytes += length;
    };

    if (wholePayloadIsFree)
        addInterval(startAtom, atomsPerBlock);
    else {
        unsigned next = startAtom;
        for (unsigned wordIndex = startAtom / 64; wordIndex < BlockBitmap::numWords; ++wordIndex) {
            uint64_t word = live.word(wordIndex);
            while (word) {
                unsigned atom = wordIndex * 64 + std::countr_zero(word);
                word &= word - 1;
                if (atom < next)
                    continue;
                if (atom != next)
                    addInterval(next, atom);
                next = atom + atomsPerCell;
            }
        }
        if (next < atomsPerBlock)
            addInterval(next, atomsPerBlock);
    }

    if (!previous) {
        freeList->clear();
        return;
    }
    FreeList::linkOf(previous) = FreeList::encodeLink(previousLength, 1, secret);
    freeList->initialize(head, secret, totalBytes);
}

} // namespace ZVN
