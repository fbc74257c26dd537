#pragma once

// The string hash shared by every string-keyed table, and the integer hash of
// pointer and integer keys. The string hash is stored in string bodies, laid
// out precomputed in static bodies and read by generated code, so it must stay
// bit for bit what it is: rapidhash with seed 0 and its default secrets, cut to
// 24 bits and never 0. 16-bit text whose units all fit in a byte hashes as the
// same Latin-1 text so that both widths find the same table entries.

#include "ktl/core/Compiler.h"
#include "ktl/text/CharacterTypes.h"
#include "ktl/text/StringCommon.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <span>
#include <type_traits>

namespace KTL {

class StringHasher {
public:
    static constexpr uint64_t secret0 = 0x2d358dccaa6c78a5ull;
    static constexpr uint64_t secret1 = 0x8bb84b93962eacc9ull;
    static constexpr uint64_t secret2 = 0x4b33a62ed433d4a3ull;
    // mix(secret0, secret1): the seeding step for seed 0.
    static constexpr uint64_t seedMix = 0xca813bf4c7abf0a9ull;
    static constexpr unsigned hashBits = 24;
    static constexpr unsigned hashMask = (1u << hashBits) - 1;
    static constexpr unsigned zeroHashReplacement = 0x800000;

    struct Product {
        uint64_t low;
        uint64_t high;
    };

    static constexpr Product multiply(uint64_t a, uint64_t b)
    {
        unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
        return { static_cast<uint64_t>(product), static_cast<uint64_t>(product >> 64) };
    }

    static constexpr uint64_t mix(uint64_t a, uint64_t b)
    {
        Product product = multiply(a, b);
        return product.low ^ product.high;
    }

    static constexpr unsigned computeHash8Bit(std::span<const LChar> characters)
    {
        return finish(hashBytes(ByteReader { characters.data() }, characters.size()));
    }

    // Plain char literals, as in static bodies.
    static constexpr unsigned computeHash8Bit(const char* characters, size_t length)
    {
        return finish(hashBytes(CharReader { characters }, length));
    }

    static constexpr unsigned computeHash16Bit(std::span<const UChar> characters)
    {
        size_t length = characters.size();
        if (!std::is_constant_evaluated() && length <= 16) {
            // A short text is checked and narrowed in one pass.
            uint64_t x;
            uint64_t y;
            if (LIKELY(readShortLatin1(characters.data(), length, x, y)))
                return finish(mixShort(x, y, length));
            return finish(hashBytes(UnitBytesReader { characters.data() }, length * 2));
        }
        if (charactersAreAllLatin1(characters.data(), length))
            return finish(hashBytes(NarrowingReader { characters.data() }, characters.size()));
        return finish(hashBytes(UnitBytesReader { characters.data() }, characters.size() * 2));
    }

    // The full 64-bit value behind the 24-bit hash of some bytes; the 24-bit
    // hash is its low bits, with 0 replaced.
    static constexpr uint64_t hash64(std::span<const LChar> bytes)
    {
        return hashBytes(ByteReader { bytes.data() }, bytes.size());
    }

    static constexpr unsigned finish(uint64_t hash64)
    {
        unsigned result = static_cast<unsigned>(hash64) & hashMask;
        return result ? result : zeroHashReplacement;
    }

private:
    template<typename Reader>
    static constexpr uint64_t hashBytes(const Reader& reader, size_t length)
    {
        const uint64_t n = length;
        uint64_t seed = n ^ seedMix;
        uint64_t x = 0;
        uint64_t y = 0;
        if (LIKELY(length <= 16)) {
            if (length >= 4) {
                size_t delta = length >= 8 ? 4 : 0;
                x = (static_cast<uint64_t>(reader.read32(0)) << 32) | reader.read32(length - 4);
                y = (static_cast<uint64_t>(reader.read32(delta)) << 32) | reader.read32(length - 4 - delta);
            } else if (length) {
                x = (static_cast<uint64_t>(reader.read8(0)) << 56)
                    | (static_cast<uint64_t>(reader.read8(length / 2)) << 32)
                    | reader.read8(length - 1);
            }
        } else {
            size_t remaining = length;
            size_t position = 0;
            if (length > 48) {
                uint64_t lane0 = seed;
                uint64_t lane1 = seed;
                uint64_t lane2 = seed;
                do {
                    lane0 = mix(reader.read64(position) ^ secret0, reader.read64(position + 8) ^ lane0);
                    lane1 = mix(reader.read64(position + 16) ^ secret1, reader.read64(position + 24) ^ lane1);
                    lane2 = mix(reader.read64(position + 32) ^ secret2, reader.read64(position + 40) ^ lane2);
                    position += 48;
                    remaining -= 48;
                } while (remaining >= 48);
                seed = lane0 ^ lane1 ^ lane2;
            }
            if (remaining > 16) {
                seed = mix(reader.read64(position) ^ secret2, reader.read64(position + 8) ^ seed ^ secret1);
                if (remaining > 32)
                    seed = mix(reader.read64(position + 16) ^ secret2, reader.read64(position + 24) ^ seed);
            }
            x = reader.read64(position + remaining - 16);
            y = reader.read64(position + remaining - 8);
        }
        return mixLast(x, y, seed, n);
    }

    static constexpr uint64_t mixLast(uint64_t x, uint64_t y, uint64_t seed, uint64_t n)
    {
        Product product = multiply(x ^ secret1, y ^ seed);
        return mix(product.low ^ secret0 ^ n, product.high ^ secret1);
    }

    // hashBytes of at most 16 bytes, given the two words it reads from them.
    static constexpr uint64_t mixShort(uint64_t x, uint64_t y, uint64_t n)
    {
        return mixLast(x, y, n ^ seedMix, n);
    }

    // For at most 16 units that all fit in a byte, the two words hashBytes
    // would read from the narrowed bytes; false when some unit does not fit.
    static ALWAYS_INLINE bool readShortLatin1(const UChar* units, size_t length, uint64_t& x, uint64_t& y)
    {
        constexpr uint64_t highBytes = 0xff00ff00ff00ff00ull;
        auto load = [units](size_t i) {
            uint64_t word;
            memcpy(&word, units + i, sizeof(word));
            return word;
        };
        if (length >= 8) {
            // Units 0-7 and the last eight: every unit is in one of them, and
            // every 32-bit read of 8 to 16 bytes lies within one of them.
            __m128i front = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
            __m128i back = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + length - 8));
            __m128i highBytesOfBoth = _mm_srli_epi16(_mm_or_si128(front, back), 8);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(highBytesOfBoth, _mm_setzero_si128())) != 0xffff)
                return false;
            __m128i narrowed = _mm_packus_epi16(front, back);
            uint64_t first = static_cast<uint64_t>(_mm_cvtsi128_si64(narrowed));
            uint64_t last = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(narrowed, narrowed)));
            x = (first << 32) | (last >> 32);
            y = (first & 0xffffffff00000000ull) | (last & 0xffffffffull);
            return true;
        }
        if (length >= 4) {
            uint64_t a = load(0);
            uint64_t d = load(length - 4);
            if ((a | d) & highBytes)
                return false;
            x = (NarrowingReader::pack4(a) << 32) | NarrowingReader::pack4(d);
            y = x;
            return true;
        }
        y = 0;
        if (!length) {
            x = 0;
            return true;
        }
        UChar first = units[0];
        UChar middle = units[length / 2];
        UChar last = units[length - 1];
        if ((first | middle | last) > 0xff)
            return false;
        x = (static_cast<uint64_t>(first) << 56) | (static_cast<uint64_t>(middle) << 32) | last;
        return true;
    }

    template<typename Word, typename Byte>
    static constexpr Word assembleLittleEndian(const Byte* bytes)
    {
        Word word = 0;
        for (size_t i = 0; i < sizeof(Word); ++i)
            word |= static_cast<Word>(static_cast<uint8_t>(bytes[i])) << (8 * i);
        return word;
    }

    template<typename Byte>
    struct BytesReaderBase {
        const Byte* bytes;
        constexpr uint8_t read8(size_t i) const { return static_cast<uint8_t>(bytes[i]); }
        constexpr uint32_t read32(size_t i) const
        {
            if (std::is_constant_evaluated())
                return assembleLittleEndian<uint32_t>(bytes + i);
            uint32_t word;
            memcpy(&word, bytes + i, sizeof(word));
            return word;
        }
        constexpr uint64_t read64(size_t i) const
        {
            if (std::is_constant_evaluated())
                return assembleLittleEndian<uint64_t>(bytes + i);
            uint64_t word;
            memcpy(&word, bytes + i, sizeof(word));
            return word;
        }
    };
    using ByteReader = BytesReaderBase<LChar>;
    using CharReader = BytesReaderBase<char>;

    // 16-bit units known to fit in a byte, read as the narrowed bytes.
    struct NarrowingReader {
        const UChar* units;
        constexpr uint8_t read8(size_t i) const { return static_cast<uint8_t>(units[i]); }
        constexpr uint32_t read32(size_t i) const
        {
            if (std::is_constant_evaluated())
                return assembleLittleEndian<uint32_t>(units + i);
            uint64_t word;
            memcpy(&word, units + i, sizeof(word));
            return static_cast<uint32_t>(pack4(word));
        }
        constexpr uint64_t read64(size_t i) const
        {
            if (std::is_constant_evaluated())
                return assembleLittleEndian<uint64_t>(units + i);
            uint64_t low;
            uint64_t high;
            memcpy(&low, units + i, sizeof(low));
            memcpy(&high, units + i + 4, sizeof(high));
            return pack4(low) | (pack4(high) << 32);
        }
        // Four 16-bit units whose high bytes are zero, packed into four bytes.
        static ALWAYS_INLINE uint64_t pack4(uint64_t w)
        {
            w = (w | (w >> 8)) & 0x0000ffff0000ffffull;
            return (w | (w >> 16)) & 0xffffffffull;
        }
    };

    // The little-endian bytes of 16-bit units.
    struct UnitBytesReader {
        const UChar* units;
        constexpr uint8_t byteAt(size_t i) const { return static_cast<uint8_t>(units[i / 2] >> (8 * (i & 1))); }
        constexpr uint8_t read8(size_t i) const { return byteAt(i); }
        constexpr uint32_t read32(size_t i) const
        {
            if (std::is_constant_evaluated()) {
                uint32_t word = 0;
                for (size_t k = 0; k < 4; ++k)
                    word |= static_cast<uint32_t>(byteAt(i + k)) << (8 * k);
                return word;
            }
            uint32_t word;
            memcpy(&word, reinterpret_cast<const char*>(units) + i, sizeof(word));
            return word;
        }
        constexpr uint64_t read64(size_t i) const
        {
            if (std::is_constant_evaluated()) {
                uint64_t word = 0;
                for (size_t k = 0; k < 8; ++k)
                    word |= static_cast<uint64_t>(byteAt(i + k)) << (8 * k);
                return word;
            }
            uint64_t word;
            memcpy(&word, reinterpret_cast<const char*>(units) + i, sizeof(word));
            return word;
        }
    };
};

// The hash of integer and pointer keys: the 128-bit product of the key mixed
// with two secrets, folded to 32 bits. Not cut to 24 bits; may be 0.
constexpr unsigned hashUint64(uint64_t key)
{
    return static_cast<unsigned>(StringHasher::mix(key ^ StringHasher::secret0, key ^ StringHasher::secret1));
}

} // namespace KTL

using KTL::StringHasher;
using KTL::hashUint64;
