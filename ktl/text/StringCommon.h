#pragma once

// Character-run helpers shared by string bodies, views and builders: equality
// by unit value across widths, width tests and copies.

#include "ktl/core/Compiler.h"
#include "ktl/text/CharacterTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace KTL {

template<typename Word, typename T>
ALWAYS_INLINE Word loadUnaligned(const T* pointer)
{
    Word word;
    memcpy(&word, pointer, sizeof(word));
    return word;
}

// Same-width equality: the first unit, then whole words chosen by the byte
// count (2, 4 or 8 bytes, the last one overlapping the end), longer runs in
// 8-byte steps.
ALWAYS_INLINE bool equalBytes(const uint8_t* a, const uint8_t* b, size_t byteCount)
{
    if (byteCount >= 8) {
        size_t i = 0;
        for (; i + 8 <= byteCount; i += 8) {
            if (loadUnaligned<uint64_t>(a + i) != loadUnaligned<uint64_t>(b + i))
                return false;
        }
        if (i == byteCount)
            return true;
        return loadUnaligned<uint64_t>(a + byteCount - 8) == loadUnaligned<uint64_t>(b + byteCount - 8);
    }
    if (byteCount >= 4) {
        return loadUnaligned<uint32_t>(a) == loadUnaligned<uint32_t>(b)
            && loadUnaligned<uint32_t>(a + byteCount - 4) == loadUnaligned<uint32_t>(b + byteCount - 4);
    }
    if (byteCount >= 2) {
        return loadUnaligned<uint16_t>(a) == loadUnaligned<uint16_t>(b)
            && loadUnaligned<uint16_t>(a + byteCount - 2) == loadUnaligned<uint16_t>(b + byteCount - 2);
    }
    return !byteCount || *a == *b;
}

ALWAYS_INLINE bool equal(const LChar* a, const LChar* b, size_t length)
{
    if (!length)
        return true;
    if (*a != *b)
        return false;
    return equalBytes(a, b, length);
}

ALWAYS_INLINE bool equal(const UChar* a, const UChar* b, size_t length)
{
    if (!length)
        return true;
    if (*a != *b)
        return false;
    return equalBytes(reinterpret_cast<const uint8_t*>(a), reinterpret_cast<const uint8_t*>(b), length * 2);
}

ALWAYS_INLINE bool equal(const LChar* a, const UChar* b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

ALWAYS_INLINE bool equal(const UChar* a, const LChar* b, size_t length)
{
    return equal(b, a, length);
}

// 8 units per step, then one by one (unit by unit in constant evaluation,
// where static bodies hash their text).
constexpr bool charactersAreAllLatin1(const UChar* units, size_t length)
{
    size_t i = 0;
    if (!std::is_constant_evaluated()) {
        for (; i + 8 <= length; i += 8) {
            uint64_t a = loadUnaligned<uint64_t>(units + i);
            uint64_t b = loadUnaligned<uint64_t>(units + i + 4);
            if ((a | b) & 0xff00ff00ff00ff00ull)
                return false;
        }
    }
    for (; i < length; ++i) {
        if (units[i] > 0xff)
            return false;
    }
    return true;
}

// An empty view may have no characters at all: memcpy must not see its null
// pointer, even for no bytes.
ALWAYS_INLINE void copyCharacters(LChar* destination, const LChar* source, size_t length)
{
    if (length)
        memcpy(destination, source, length);
}

ALWAYS_INLINE void copyCharacters(UChar* destination, const UChar* source, size_t length)
{
    if (length)
        memcpy(destination, source, length * sizeof(UChar));
}

// Widening: each byte becomes a 16-bit unit of the same value.
ALWAYS_INLINE void copyCharacters(UChar* destination, const LChar* source, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        destination[i] = source[i];
}

// Narrowing: each unit becomes its low byte; callers know every unit fits.
ALWAYS_INLINE void copyCharacters(LChar* destination, const UChar* source, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        destination[i] = static_cast<LChar>(source[i]);
}

} // namespace KTL
