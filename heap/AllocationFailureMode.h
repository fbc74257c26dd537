#pragma once

#include <cstdint>

namespace ZVN {

// What an allocation does when no memory can be found: end the process with
// the memory-exhaustion report, or return null to a caller that copes.
enum class AllocationFailureMode : uint8_t {
    Assert,
    ReturnNull,
};

} // namespace ZVN
