#pragma once

// The collector's colour of a cell, in byte 7 of its header. Marking
// threads, the mutator's write barrier and the collector write it
// concurrently, always through these accessors.

#include "ktl/core/Compiler.h"

#include <atomic>
#include <cstdint>

namespace ZVN {

enum class CellState : uint8_t {
    // Marked and scanned, or old: a store into it takes the barrier.
    Black = 0,
    // New, or not marked yet: stores need no barrier.
    White = 1,
    // Marked and queued to be (re)scanned.
    Grey = 2,
};

constexpr size_t cellStateOffset = 7;

ALWAYS_INLINE std::atomic_ref<uint8_t> cellStateOf(const void* cell)
{
    return std::atomic_ref<uint8_t>(*(const_cast<uint8_t*>(static_cast<const uint8_t*>(cell)) + cellStateOffset));
}

ALWAYS_INLINE CellState loadCellState(const void* cell)
{
    return static_cast<CellState>(cellStateOf(cell).load(std::memory_order_relaxed));
}

ALWAYS_INLINE void storeCellState(const void* cell, CellState state)
{
    cellStateOf(cell).store(static_cast<uint8_t>(state), std::memory_order_relaxed);
}

} // namespace ZVN
