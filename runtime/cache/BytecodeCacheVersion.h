#pragma once

// The version stamped into every bytecode cache file: a reader refuses a file
// made by another version of the engine.

#include <cstdint>

namespace ZVN {

constexpr uint32_t bytecodeCacheVersion()
{
    return 0x42C2A1BC;
}

} // namespace ZVN
