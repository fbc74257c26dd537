#include "heap/MarkedSpace.h"

#include "heap/HeapCrash.h"
#include "ktl/print/DataLog.h"
#include "runtime/options/Options.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>

namespace ZVN {

uint32_t sizeClassTable[MarkedSpace::numSizeClasses];

static constexpr size_t roundUpToSizeStep(size_t size)
{
    return (size + MarkedSpace::sizeStep - 1) & ~(MarkedSpace::sizeStep - 1);
}

Vector<size_t> MarkedSpace::computeSizeClasses()
{
    bool dump = Options::dumpSizeClasses();
    Vector<size_t> result;

    auto add = [&](size_t sizeClass) {
        sizeClass = roundUpToSizeStep(sizeClass);
        if (dump)
            dataLogF("Adding ZVN MarkedSpace size class: %llu\n", static_cast<unsigned long long>(sizeClass));
        if (result.isEmpty() && sizeClass != sizeStep)
            crashWithReason(55);
        result.append(sizeClass);
    };

    if (dump) {
        dataLogF("Block size: %llu\n", static_cast<unsigned long long>(blockSize));
        dataLogF("Header size: %llu\n", static_cast<unsigned long long>(blockHeaderSize));
    }

    for (size_t size = sizeStep; size < preciseCutoff; size += sizeStep)
        add(size);

    if (dump)
        dataLogF("    Marked block payload size: %llu\n", static_cast<unsigned long long>(blockPayload));

    double previousApproximate = 0;
    for (unsigned i = 0;; ++i) {
        double approximate = std::pow(Options::sizeClassProgression(), i) * preciseCutoff;
        if (dump)
            dataLogF("    Next size class as a double: %lf\n", approximate);
        // Far beyond any class: stands for every size too large to convert.
        uint64_t bytes = approximate < 0x1p63 ? static_cast<uint64_t>(approximate) : UINT64_MAX;
        if (dump)
            dataLogF("    Next size class as bytes: %llu\n", static_cast<unsigned long long>(bytes));
        if (!(approximate >= preciseCutoff) || bytes < preciseCutoff)
            crashWithReason(81);
        // A progression of 1 would repeat the same class for ever.
        if (i && approximate <= previousApproximate)
            break;
        previousApproximate = approximate;
        if (bytes > largeCutoff)
            break;

        size_t sizeClass = roundUpToSizeStep(bytes);
        if (dump)
            dataLogF("    Size class: %llu\n", static_cast<unsigned long long>(sizeClass));

        size_t cellsPerBlock = blockPayload / sizeClass;
        size_t possiblyBetterSizeClass = (blockPayload / cellsPerBlock) & ~(sizeStep - 1);
        if (dump)
            dataLogF("    Possibly better size class: %llu\n", static_cast<unsigned long long>(possiblyBetterSizeClass));

        size_t originalWastage = blockPayload - cellsPerBlock * sizeClass;
        size_t newWastage = (possiblyBetterSizeClass - sizeClass) * cellsPerBlock;
        if (dump)
            dataLogF("    Original wastage: %llu, new wastage: %llu\n", static_cast<unsigned long long>(originalWastage), static_cast<unsigned long long>(newWastage));

        size_t betterSizeClass = newWastage > originalWastage ? sizeClass : possiblyBetterSizeClass;
        if (dump)
            dataLogF("    Choosing size class: %llu\n", static_cast<unsigned long long>(betterSizeClass));

        if (betterSizeClass == result.last())
            continue;
        if (betterSizeClass > largeCutoff || betterSizeClass > Options::preciseAllocationCutoff())
            break;
        add(betterSizeClass);
    }

    // The progression never produces it, yet it is a common size.
    add(256);

    std::sort(result.begin(), result.end());
    result.shrink(std::unique(result.begin(), result.end()) - result.begin());
    result.shrinkToFit();

    if (dump) {
        dataLogF("ZVN Heap MarkedSpace size class dump: ");
        for (size_t i = 0; i < result.size(); ++i)
            dataLogF(i ? ", %llu" : "%llu", static_cast<unsigned long long>(result[i]));
        dataLogF("\n");
    }

    constexpr size_t firstClasses[] = { 16, 32, 48, 64, 80 };
    if (result.size() < std::size(firstClasses) || !std::equal(std::begin(firstClasses), std::end(firstClasses), result.begin()))
        crashWithReason(140);
    return result;
}

void MarkedSpace::buildSizeClassTable()
{
    static std::once_flag once;
    std::call_once(once, [] {
        size_t next = 0;
        for (size_t sizeClass : computeSizeClasses()) {
            if (sizeClass >= (uint64_t(1) << 32))
                crashWithReason(172);
            size_t index = sizeClassToIndex(sizeClass);
            RELEASE_ASSERT(index < numSizeClasses);
            for (; next <= index; ++next)
                sizeClassTable[next] = sizeClass;
        }
        for (; next < numSizeClasses; ++next)
            sizeClassTable[next] = indexToSizeClass(next);
    });
}

} // namespace ZVN
