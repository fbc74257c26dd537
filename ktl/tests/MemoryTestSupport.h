#pragma once

// Page-sized arithmetic over raw memory for the mapping and allocator tests.

#include "ktl/core/ProcessConfig.h"

#include <cstddef>

namespace MemoryTestSupport {

inline size_t page() { return KTL::pageSize(); }

inline char* bytes(void* pointer) { return static_cast<char*>(pointer); }

inline bool isAllZero(const void* start, size_t size)
{
    const char* cursor = static_cast<const char*>(start);
    for (size_t i = 0; i < size; ++i) {
        if (cursor[i])
            return false;
    }
    return true;
}

} // namespace MemoryTestSupport
