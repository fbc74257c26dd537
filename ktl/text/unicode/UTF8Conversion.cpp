#include "ktl/text/unicode/UTF8Conversion.h"

#include "ktl/core/Compiler.h"
#include "ktl/text/StringCommon.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace KTL::Unicode {

static constexpr uint64_t nonASCIIBitsOfUnits = 0xff80ff80ff80ff80ull;

ALWAYS_INLINE static size_t extraUTF8Bytes(UChar unit)
{
    return (unit >= 0x80) + (unit >= 0x800 && (unit & 0xF800) != 0xD800);
}

size_t utf8LengthFromUTF16(std::span<const UChar> input)
{
    const UChar* units = input.data();
    size_t count = input.size();
    size_t length = count;
    size_t i = 0;
#if defined(__SSE2__)
    // Eight units per step. Each lane counts its extra bytes (0, 1 or 2) as
    // negated compare masks; the lanes are summed into 32-bit counters before
    // they can overflow.
    const __m128i ascii = _mm_set1_epi16(0x7F);
    const __m128i twoBytes = _mm_set1_epi16(0x7FF);
    const __m128i surrogateMask = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogateBits = _mm_set1_epi16(static_cast<short>(0xD800));
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i allBits = _mm_cmpeq_epi16(zero, zero);
    while (i + 8 <= count) {
        __m128i lanes = zero;
        size_t blockEnd = std::min(count - (count - i) % 8, i + 8 * 16000);
        for (; i < blockEnd; i += 8) {
            __m128i unit = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
            // Unsigned "above" through saturating subtraction.
            __m128i atLeast80 = _mm_xor_si128(_mm_cmpeq_epi16(_mm_subs_epu16(unit, ascii), zero), allBits);
            __m128i atLeast800 = _mm_xor_si128(_mm_cmpeq_epi16(_mm_subs_epu16(unit, twoBytes), zero), allBits);
            __m128i surrogate = _mm_cmpeq_epi16(_mm_and_si128(unit, surrogateMask), surrogateBits);
            __m128i threeBytes = _mm_andnot_si128(surrogate, atLeast800);
            lanes = _mm_sub_epi16(_mm_sub_epi16(lanes, atLeast80), threeBytes);
        }
        __m128i sums = _mm_madd_epi16(lanes, ones);
        alignas(16) uint32_t words[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), sums);
        length += size_t(words[0]) + words[1] + words[2] + words[3];
    }
#endif
    for (; i < count; ++i)
        length += extraUTF8Bytes(units[i]);
    return length;
}

namespace {

ALWAYS_INLINE unsigned utf8SequenceLength(UChar32 codePoint)
{
    if (codePoint < 0x80)
        return 1;
    if (codePoint < 0x800)
        return 2;
    if (codePoint < 0x10000)
        return 3;
    return 4;
}

ALWAYS_INLINE char* writeUTF8(char* output, UChar32 codePoint)
{
    if (codePoint < 0x80) {
        *output++ = static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        *output++ = static_cast<char>(0xC0 | (codePoint >> 6));
        *output++ = static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        *output++ = static_cast<char>(0xE0 | (codePoint >> 12));
        *output++ = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        *output++ = static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        *output++ = static_cast<char>(0xF0 | (codePoint >> 18));
        *output++ = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        *output++ = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        *output++ = static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return output;
}

ALWAYS_INLINE UChar32 combineSurrogates(UChar lead, UChar trail)
{
    return 0x10000 + ((static_cast<UChar32>(lead) - 0xD800) << 10) + (static_cast<UChar32>(trail) - 0xDC00);
}

} // namespace

TranscodeResult convertUTF16ToUTF8WithErrors(std::span<const UChar> input, char* output)
{
    const UChar* units = input.data();
    size_t length = input.size();
    char* out = output;
    size_t i = 0;
    while (i < length) {
        // Runs of ASCII go eight, then four units at a time.
#if defined(__SSE2__)
        if (i + 8 <= length) {
            __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
            __m128i nonASCII = _mm_and_si128(word, _mm_set1_epi16(static_cast<short>(0xFF80)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(nonASCII, _mm_setzero_si128())) == 0xFFFF) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(word, word));
                out += 8;
                i += 8;
                continue;
            }
        }
#endif
        if (i + 4 <= length) {
            uint64_t word = loadUnaligned<uint64_t>(units + i);
            if (!(word & nonASCIIBitsOfUnits)) {
                out[0] = static_cast<char>(word);
                out[1] = static_cast<char>(word >> 16);
                out[2] = static_cast<char>(word >> 32);
                out[3] = static_cast<char>(word >> 48);
                out += 4;
                i += 4;
                continue;
            }
        }
        UChar unit = units[i];
        if (unit < 0x80) {
            *out++ = static_cast<char>(unit);
            ++i;
            continue;
        }
        if (!isSurrogate(unit)) {
            out = writeUTF8(out, unit);
            ++i;
            continue;
        }
        if (isLeadSurrogate(unit) && i + 1 < length && isTrailSurrogate(units[i + 1])) {
            out = writeUTF8(out, combineSurrogates(unit, units[i + 1]));
            i += 2;
            continue;
        }
        return { TranscodeError::Surrogate, i };
    }
    return { TranscodeError::None, static_cast<size_t>(out - output) };
}

namespace {

ALWAYS_INLINE unsigned sequenceLength(char*, uint32_t codePoint) { return utf8SequenceLength(codePoint); }
ALWAYS_INLINE unsigned sequenceLength(UChar*, uint32_t codePoint) { return codePoint > 0xFFFF ? 2 : 1; }
ALWAYS_INLINE char* writeCodePoint(char* output, uint32_t codePoint) { return writeUTF8(output, codePoint); }
ALWAYS_INLINE UChar* writeCodePoint(UChar* output, uint32_t codePoint)
{
    if (codePoint <= 0xFFFF)
        *output++ = static_cast<UChar>(codePoint);
    else {
        *output++ = static_cast<UChar>(0xD7C0 + (codePoint >> 10));
        *output++ = static_cast<UChar>(0xDC00 | (codePoint & 0x3FF));
    }
    return output;
}

// Converts one code point at a time into the target's encoding.
// nextCodePoint(index) reads the code point at index, moves index past it and
// gives invalidCodePoint where the source is ill-formed and the conversion
// stops. The conversion also stops where the next code point does not fit.
template<typename Target, typename NextCodePoint>
ALWAYS_INLINE ConversionResult<Target> convertByCodePoint(size_t length, std::span<Target> target, const NextCodePoint& nextCodePoint)
{
    Target* start = target.data();
    Target* out = start;
    size_t room = target.size();
    bool isAllASCII = true;
    auto result = [&](ConversionResultCode code) {
        return ConversionResult<Target> { code, out, static_cast<uint64_t>(out - start), isAllASCII };
    };
    size_t i = 0;
    while (i < length) {
        uint32_t codePoint = nextCodePoint(i);
        if (codePoint == invalidCodePoint)
            return result(ConversionResultCode::SourceInvalid);
        unsigned size = sequenceLength(out, codePoint);
        if (room < size)
            return result(ConversionResultCode::TargetExhausted);
        out = writeCodePoint(out, codePoint);
        room -= size;
        isAllASCII &= codePoint < 0x80;
    }
    return result(ConversionResultCode::Success);
}

template<bool replacing>
ConversionResult<char> convertUTF16ToUTF8Scalar(std::span<const UChar> source, std::span<char> target)
{
    const UChar* units = source.data();
    size_t length = source.size();
    return convertByCodePoint(length, target, [&](size_t& i) -> uint32_t {
        UChar unit = units[i++];
        if (!isSurrogate(unit))
            return unit;
        if (isLeadSurrogate(unit) && i < length && isTrailSurrogate(units[i]))
            return combineSurrogates(unit, units[i++]);
        return replacing ? 0xFFFD : invalidCodePoint;
    });
}

} // namespace

ConversionResult<char> convertUTF16ToUTF8Strict(std::span<const UChar> source, std::span<char> target)
{
    if (target.size() >= utf8LengthFromUTF16(source)) {
        TranscodeResult result = convertUTF16ToUTF8WithErrors(source, target.data());
        if (result.error == TranscodeError::None)
            return { ConversionResultCode::Success, target.data() + result.count, result.count, result.count == source.size() };
    }
    return convertUTF16ToUTF8Scalar<false>(source, target);
}

ConversionResult<char> convertUTF16ToUTF8Replacing(std::span<const UChar> source, std::span<char> target)
{
    return convertUTF16ToUTF8Scalar<true>(source, target);
}

namespace {

ALWAYS_INLINE uint32_t decodeMultiByteSequence(const LChar* bytes, size_t length, size_t& index, LChar lead)
{
    // The lead has been consumed. Well-formed sequences only: the first
    // following byte's range excludes overlong forms (E0, F0), surrogates
    // (ED) and code points above U+10FFFF (F4).
    if (index == length)
        return invalidCodePoint;
    unsigned trailCount;
    uint32_t codePoint;
    LChar lower = 0x80;
    LChar upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailCount = 1;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailCount = 2;
        codePoint = lead & 0x0F;
        if (lead == 0xE0)
            lower = 0xA0;
        else if (lead == 0xED)
            upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailCount = 3;
        codePoint = lead & 0x07;
        if (lead == 0xF0)
            lower = 0x90;
        else if (lead == 0xF4)
            upper = 0x8F;
    } else
        return invalidCodePoint;
    for (unsigned k = 0; k < trailCount; ++k) {
        if (index == length)
            return invalidCodePoint;
        LChar trail = bytes[index];
        if (trail < lower || trail > upper)
            return invalidCodePoint;
        ++index;
        codePoint = (codePoint << 6) | (trail & 0x3F);
        lower = 0x80;
        upper = 0xBF;
    }
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF)
        return invalidCodePoint;
    return codePoint;
}

} // namespace

uint32_t decodeUTF8CodePoint(const LChar* bytes, size_t length, size_t& index)
{
    LChar lead = bytes[index++];
    if (lead < 0x80)
        return lead;
    return decodeMultiByteSequence(bytes, length, index, lead);
}

ConversionResult<UChar> convertUTF8ToUTF16Replacing(std::span<const LChar> source, std::span<UChar> target)
{
    const LChar* bytes = source.data();
    size_t length = source.size();
    return convertByCodePoint(length, target, [&](size_t& i) -> uint32_t {
        LChar lead = bytes[i++];
        if (lead < 0x80)
            return lead;
        uint32_t codePoint = decodeMultiByteSequence(bytes, length, i, lead);
        return codePoint == invalidCodePoint ? 0xFFFD : codePoint;
    });
}

} // namespace KTL::Unicode
