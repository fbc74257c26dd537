#pragma once

// The arithmetic that decides how large a heap may grow: the smallest cycle
// budget of a heap type, the limits recomputed at the end of every
// collection, and the death rate and time slice that set the activity
// timers' delays. Sizes are double precision, truncated, and saturate.

#include <cstdint>

namespace ZVN {

enum class CollectionScope : uint8_t;

// The smallest allocation budget of a cycle for a heap of the given type
// (0, 1 or 2); any other type ends the process.
uint64_t cycleFloorBytes(uint8_t heapType, uint64_t ramSize);

// The memory size heaps size themselves by: forceRAMSize when set, else the
// machine's, read once per process.
uint64_t heapRAMSize();

// The eden budget of a heap while memory use is critical:
// (1 - criticalGCMemoryThreshold) x ramSize in double precision, truncated,
// shifted right by 2.
uint64_t criticalEdenBudgetFor(uint64_t ramSize);

struct HeapLimits {
    uint64_t heapSizeLimit;
    uint64_t edenBudget;
    bool nextCollectionMustBeFull;
};

// The limits after a collection of the given scope that leaves current
// bytes, from the limit and eden budget before it. An eden collection never
// lowers the limit and keeps the eden budget.
HeapLimits computeHeapLimits(CollectionScope, uint64_t current, uint64_t oldLimit, uint64_t oldEdenBudget, uint8_t heapType, uint64_t ramSize);

// a + b, or 2^64 - 1 when that overflows.
inline uint64_t saturatingAdd(uint64_t a, uint64_t b)
{
    uint64_t sum = a + b;
    return sum < a ? UINT64_MAX : sum;
}

// The fraction of the heap a collection freed: 1 when nothing was there
// before, 0 when it grew.
double collectionDeathRate(uint64_t before, uint64_t after);

// The share of processor time a timer may take for the bytes allocated:
// bytes in MiB times the per-MiB share, capped by the maximum share (the
// product when either is not a number).
double collectionTimeSlice(uint64_t bytes, double percentPerMB, double maxPercent);

} // namespace ZVN
