#pragma once

// Where a named property lives: -1 nowhere; 0-63 an inline slot of the cell,
// at byte 16 + 8 x offset; 64 and up an out-of-line slot of the butterfly, at
// 16 + 8 x (offset - 64) bytes below the butterfly pointer.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace ZVN {

using PropertyOffset = int32_t;

constexpr PropertyOffset invalidOffset = -1;
constexpr PropertyOffset firstOutOfLineOffset = 64;
constexpr unsigned maxInlineCapacity = 64;
constexpr unsigned initialOutOfLineCapacity = 4;

inline constexpr bool isValidOffset(PropertyOffset offset) { return offset != invalidOffset; }
inline constexpr bool isInlineOffset(PropertyOffset offset) { return offset >= 0 && offset < firstOutOfLineOffset; }
inline constexpr bool isOutOfLineOffset(PropertyOffset offset) { return offset >= firstOutOfLineOffset; }

// Byte offset of an inline slot from the start of the cell.
inline constexpr ptrdiff_t inlineSlotByteOffset(PropertyOffset offset) { return 16 + 8 * static_cast<ptrdiff_t>(offset); }
// Byte offset of an out-of-line slot from the butterfly pointer (negative).
inline constexpr ptrdiff_t outOfLineSlotByteOffset(PropertyOffset offset)
{
    return -16 - 8 * static_cast<ptrdiff_t>(offset - firstOutOfLineOffset);
}

// The offset of the n-th property (from 0) of a structure with this inline capacity.
inline constexpr PropertyOffset offsetForPropertyNumber(unsigned number, unsigned inlineCapacity)
{
    if (number < inlineCapacity)
        return static_cast<PropertyOffset>(number);
    return static_cast<PropertyOffset>(number - inlineCapacity) + firstOutOfLineOffset;
}

inline constexpr unsigned numberOfSlotsForMaxOffset(PropertyOffset maxOffset, unsigned inlineCapacity)
{
    if (maxOffset == invalidOffset)
        return 0;
    if (maxOffset < static_cast<PropertyOffset>(inlineCapacity))
        return static_cast<unsigned>(maxOffset) + 1;
    PropertyOffset outOfLine = maxOffset - (firstOutOfLineOffset - 1);
    return inlineCapacity + static_cast<unsigned>(outOfLine > 0 ? outOfLine : 0);
}

inline constexpr unsigned numberOfOutOfLineSlotsForMaxOffset(PropertyOffset maxOffset)
{
    if (maxOffset < firstOutOfLineOffset)
        return 0;
    return static_cast<unsigned>(maxOffset - (firstOutOfLineOffset - 1));
}

inline constexpr unsigned numberOfInlineSlotsForMaxOffset(PropertyOffset maxOffset, unsigned inlineCapacity)
{
    if (maxOffset == invalidOffset)
        return 0;
    unsigned slots = static_cast<unsigned>(maxOffset) + 1;
    return slots < inlineCapacity ? slots : inlineCapacity;
}

inline constexpr unsigned outOfLineCapacityForSize(unsigned outOfLineSize)
{
    if (!outOfLineSize)
        return 0;
    if (outOfLineSize <= initialOutOfLineCapacity)
        return initialOutOfLineCapacity;
    return std::bit_ceil(outOfLineSize);
}

} // namespace ZVN
