#pragma once

#include "ktl/core/Compiler.h"

#include <cstdint>

namespace ZVN {

// The version of a block's mark bits or newly-allocated bits. 0 is the null
// version of fresh blocks, 2 the first version of a space; after 0xffffffff
// comes 2 again, so 0 and 1 never recur.
using HeapVersion = uint32_t;
constexpr HeapVersion nullVersion = 0;
constexpr HeapVersion initialVersion = 2;

ALWAYS_INLINE constexpr HeapVersion nextVersion(HeapVersion version)
{
    ++version;
    if (version == nullVersion)
        version = initialVersion;
    return version;
}

} // namespace ZVN
