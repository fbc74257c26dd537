#include "ktl/containers/HashTable.h"

namespace KTL {

NEVER_INLINE void crashOnHashTableSizeOverflow()
{
    crash();
}

NEVER_INLINE void crashOnInvalidHashTableKey()
{
    crashWithInfo(__LINE__, "ktl/HashTable", "validateKey");
}

unsigned HashTableSizePolicy::bestSizeForKeyCount(unsigned keyCount)
{
    uint64_t n = keyCount;
    uint64_t candidate = 1;
    while (candidate < n)
        candidate <<= 1;

    auto doubleCandidate = [&] {
        if (UNLIKELY(candidate >= maximumDoublableSize))
            crashOnHashTableSizeOverflow();
        candidate <<= 1;
    };

    // The keys would already pass the load limit at this size.
    if (candidate <= maximumLoadBreakpoint ? n * 4 >= candidate * 3 : n * 2 >= candidate)
        doubleCandidate();
    // Leave room to grow: 29/48 of the buckets (5/12 above the breakpoint).
    // A power of two times 29/48 or 5/12 is never an integer, so these exact
    // comparisons agree with the comparisons against the rounded fractions.
    if (candidate <= maximumLoadBreakpoint ? n * 48 >= candidate * 29 : n * 12 >= candidate * 5)
        doubleCandidate();

    if (candidate < minimumTableSize)
        candidate = minimumTableSize;
    return static_cast<unsigned>(candidate);
}

} // namespace KTL
