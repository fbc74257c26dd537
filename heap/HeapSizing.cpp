#include "heap/HeapSizing.h"

#include "heap/Heap.h"
#include "heap/HeapCrash.h"
#include "ktl/core/SystemFacts.h"
#include "runtime/options/Options.h"

#include <cmath>

namespace ZVN {

uint64_t heapRAMSize()
{
    static const uint64_t size = Options::forceRAMSize() ? static_cast<uint64_t>(Options::forceRAMSize()) : ramSize();
    return size;
}

// Doubles above 2^64 truncate to the largest size rather than wrapping.
static uint64_t truncateToSize(double value)
{
    if (!(value > 0))
        return 0;
    if (value >= 18446744073709551616.0)
        return UINT64_MAX;
    return static_cast<uint64_t>(value);
}

uint64_t criticalEdenBudgetFor(uint64_t ramSize)
{
    return truncateToSize((1.0 - Options::criticalGCMemoryThreshold()) * static_cast<double>(ramSize)) >> 2;
}

uint64_t cycleFloorBytes(uint8_t heapType, uint64_t ramSize)
{
    switch (heapType) {
    case 0:
        return Options::smallHeapSize();
    case 1:
        return Options::mediumHeapSize();
    case 2:
        return truncateToSize(std::min(static_cast<double>(ramSize) * Options::smallHeapRAMFraction(), static_cast<double>(Options::largeHeapSize())));
    default:
        crashWithReason(168);
    }
}

static double proportionalHeapSize(uint64_t current, uint64_t ramSize)
{
    double size = static_cast<double>(current);
    double ram = static_cast<double>(ramSize);
    if (!Options::useJIT() || Options::forceMiniVMMode())
        return size * Options::miniVMHeapGrowthFactor();
    if (ram < static_cast<double>(Options::heapGrowthFunctionThresholdInMB()) * 1048576.0) {
        if (size < Options::smallHeapRAMFraction() * ram)
            return size * Options::smallHeapGrowthFactor();
        if (size < Options::mediumHeapRAMFraction() * ram)
            return size * Options::mediumHeapGrowthFactor();
        return size * Options::largeHeapGrowthFactor();
    }
    double share = static_cast<double>(std::min(ramSize, current)) / ram;
    return size * (1 + Options::heapGrowthMaxIncrease() * std::exp(-share * Options::heapGrowthSteepnessFactor()));
}

HeapLimits computeHeapLimits(CollectionScope scope, uint64_t current, uint64_t oldLimit, uint64_t oldEdenBudget, uint8_t heapType, uint64_t ramSize)
{
    if (scope == CollectionScope::Full) {
        uint64_t minimum = cycleFloorBytes(heapType, ramSize);
        uint64_t limit = std::max(truncateToSize(proportionalHeapSize(current, ramSize)), minimum);
        return { limit, limit - current, false };
    }
    uint64_t remaining = current > oldLimit ? 0 : oldLimit - current;
    bool mustBeFull = Options::minEdenToOldGenerationRatio() > static_cast<double>(remaining) / static_cast<double>(oldLimit);
    return { std::max(oldLimit, saturatingAdd(current, oldEdenBudget)), oldEdenBudget, mustBeFull };
}

double collectionDeathRate(uint64_t before, uint64_t after)
{
    if (!before)
        return 1.0;
    if (before < after)
        return 0;
    return static_cast<double>(before - after) / static_cast<double>(before);
}

double collectionTimeSlice(uint64_t bytes, double percentPerMB, double maxPercent)
{
    double share = static_cast<double>(bytes) * (1.0 / 1048576.0) * percentPerMB;
    if (std::isnan(share) || std::isnan(maxPercent))
        return share;
    return std::min(share, maxPercent);
}

} // namespace ZVN
