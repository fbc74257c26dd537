#pragma once

// The free cells of one swept block, as a chain of free intervals in
// ascending address order. The chain lives in the free memory: the second
// 64-bit word of every interval is its link,
//     ((length in bytes) << 32 | (signed 32-bit offset to the next interval)) ^ secret,
// with offset 1 in the last interval. The secret is drawn afresh for every
// sweep, so a stray write cannot forge a usable link.
//
// Generated code reads the record at fixed offsets; its layout is fixed.

#include "ktl/core/Compiler.h"

#include <cstddef>
#include <cstdint>

namespace KTL {
class PrintStream;
}

namespace ZVN {

using KTL::PrintStream;

class HeapCell;

class FreeList {
public:
    // The word that holds an interval's link: its second 64-bit word.
    static constexpr size_t linkOffset = 8;
    static constexpr uintptr_t noNextInterval = 1;

    static ALWAYS_INLINE uint64_t encodeLink(uint32_t length, int32_t offsetToNext, uint64_t secret)
    {
        return ((static_cast<uint64_t>(length) << 32) | static_cast<uint32_t>(offsetToNext)) ^ secret;
    }
    static ALWAYS_INLINE uint64_t& linkOf(char* interval) { return *reinterpret_cast<uint64_t*>(interval + linkOffset); }

    FreeList() = default;
    explicit FreeList(uint32_t cellSize)
        : m_cellSize(cellSize)
    {
    }

    // The empty list: no interval, next 1, secret 0, no bytes.
    void clear();
    // Takes the chain whose first interval is head; every link is written.
    void initialize(char* head, uint64_t secret, uint32_t bytes);

    bool allocationWillFail() const { return m_intervalStart >= m_intervalEnd && isSentinel(m_nextInterval); }
    bool allocationWillSucceed() const { return !allocationWillFail(); }

    // The next free cell, or what slowPath returns when the list is used up.
    template<typename SlowPathFunc>
    ALWAYS_INLINE HeapCell* allocate(const SlowPathFunc& slowPath)
    {
        char* cell = m_intervalStart;
        if (LIKELY(cell < m_intervalEnd)) {
            m_intervalStart = cell + m_cellSize;
            return reinterpret_cast<HeapCell*>(cell);
        }
        if (UNLIKELY(isSentinel(m_nextInterval)))
            return slowPath();
        takeInterval(m_nextInterval);
        cell = m_intervalStart;
        m_intervalStart = cell + m_cellSize;
        return reinterpret_cast<HeapCell*>(cell);
    }

    // Calls func on every cell still free: the rest of the current interval,
    // then every cell of the following intervals.
    template<typename Func>
    void forEach(const Func& func) const
    {
        for (char* cell = m_intervalStart; cell < m_intervalEnd; cell += m_cellSize)
            func(reinterpret_cast<HeapCell*>(cell));
        for (char* interval = m_nextInterval; !isSentinel(interval);) {
            uint64_t link = linkOf(interval) ^ m_secret;
            char* end = interval + (link >> 32);
            char* next = interval + static_cast<int32_t>(link);
            for (char* cell = interval; cell < end; cell += m_cellSize)
                func(reinterpret_cast<HeapCell*>(cell));
            interval = next;
        }
    }

    char* intervalStart() const { return m_intervalStart; }
    char* intervalEnd() const { return m_intervalEnd; }
    char* nextInterval() const { return m_nextInterval; }
    uint64_t secret() const { return m_secret; }
    uint32_t originalSize() const { return m_originalSize; }
    uint32_t cellSize() const { return m_cellSize; }
    void setCellSize(uint32_t cellSize) { m_cellSize = cellSize; }

    void dump(PrintStream&) const;

    static constexpr ptrdiff_t offsetOfIntervalStart() { return 0; }
    static constexpr ptrdiff_t offsetOfIntervalEnd() { return 8; }
    static constexpr ptrdiff_t offsetOfNextInterval() { return 16; }
    static constexpr ptrdiff_t offsetOfSecret() { return 24; }
    static constexpr ptrdiff_t offsetOfOriginalSize() { return 32; }
    static constexpr ptrdiff_t offsetOfCellSize() { return 36; }

private:
    // An odd next interval ends the chain: interval starts are 16-byte aligned.
    static ALWAYS_INLINE bool isSentinel(const char* interval) { return reinterpret_cast<uintptr_t>(interval) & 1; }

    ALWAYS_INLINE void takeInterval(char* interval)
    {
        uint64_t link = linkOf(interval) ^ m_secret;
        m_intervalStart = interval;
        m_intervalEnd = interval + (link >> 32);
        m_nextInterval = interval + static_cast<int32_t>(link);
    }

    char* m_intervalStart { nullptr };
    char* m_intervalEnd { nullptr };
    char* m_nextInterval { reinterpret_cast<char*>(noNextInterval) };
    uint64_t m_secret { 0 };
    uint32_t m_originalSize { 0 };
    uint32_t m_cellSize { 0 };
};

} // namespace ZVN
