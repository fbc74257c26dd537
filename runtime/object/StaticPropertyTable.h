#pragma once

// The read-only table of a class's static properties. Only the header is
// built so far (what structure construction reads); the lookup and the
// reification of entries come with the classes that have such tables.

#include <cstdint>

namespace ZVN {

struct ClassInfo;

struct StaticPropertyTable {
    // Flag bits that tell new structures which kinds of entries exist.
    static constexpr uint8_t HasReadOnlyEntries = 0x02;
    static constexpr uint8_t HasNonEnumerableEntries = 0x04;
    static constexpr uint8_t HasNonDeletableEntries = 0x08;
    static constexpr uint8_t HasAccessorEntries = 0x70;

    int32_t numberOfValues;
    int32_t indexMask;
    uint8_t flags;
    const ClassInfo* classForThis;
    const void* values;
    const void* index;
};

} // namespace ZVN
