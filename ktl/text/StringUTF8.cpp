#include "ktl/text/StringUTF8.h"

#include "ktl/containers/Vector.h"
#include "ktl/text/String.h"
#include "ktl/text/StringCommon.h"
#include "ktl/text/unicode/UTF8Conversion.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace KTL {

// Latin-1 text of 2^30 characters or more would need 2^31 bytes or more.
static constexpr size_t maximumLatin1Length = size_t(1) << 30;
static constexpr size_t maximumUTF8Length = size_t(1) << 31;
// 3n reaches 2^31 from this many units on.
static constexpr size_t minimumUTF16LengthTooLongForFallback = 715827883;

static CString emptyCString()
{
    return CString(""_s);
}

namespace UTF8ConversionDetail {

// Size n, on the inline storage when it fits, else on a heap block of exactly
// n bytes. The old contents are not kept.
static char* prepare(WorkingBuffer& buffer, size_t size)
{
    buffer.shrink(0);
    buffer.reserveCapacity(size);
    buffer.grow(size);
    return buffer.data();
}

UTF8ConversionResult convertLatin1(std::span<const LChar> characters, WorkingBuffer& buffer)
{
    size_t length = characters.size();
    if (!length)
        return emptyCString();
    if (length >= maximumLatin1Length)
        return makeUnexpected(Utf8ConversionError::OutOfMemory);

    char* start = prepare(buffer, length * 2);
    char* out = start;
    const LChar* source = characters.data();
    size_t i = 0;
    while (i < length) {
        // ASCII runs are copied eight bytes at a time.
        if (i + 8 <= length) {
            uint64_t word = loadUnaligned<uint64_t>(source + i);
            if (!(word & 0x8080808080808080ull)) {
                memcpy(out, &word, 8);
                out += 8;
                i += 8;
                continue;
            }
        }
        LChar character = source[i++];
        if (character < 0x80)
            *out++ = static_cast<char>(character);
        else {
            *out++ = static_cast<char>(0xC0 | (character >> 6));
            *out++ = static_cast<char>(0x80 | (character & 0x3F));
        }
    }
    return CString(start, static_cast<size_t>(out - start));
}

UTF8ConversionResult convertUTF16(std::span<const UChar> units, Utf8ConversionMode mode, WorkingBuffer& buffer)
{
    size_t length = units.size();
    if (!length)
        return emptyCString();

    // Well-formed text converts in one pass into a buffer of its exact size.
    size_t utf8Length = Unicode::utf8LengthFromUTF16(units);
    if (utf8Length >= maximumUTF8Length)
        return makeUnexpected(Utf8ConversionError::OutOfMemory);
    char* start = prepare(buffer, utf8Length);
    Unicode::TranscodeResult result = Unicode::convertUTF16ToUTF8WithErrors(units, start);
    if (result.error == Unicode::TranscodeError::None)
        return CString(start, result.count);

    // The text holds an unpaired surrogate, which the measure undercounts.
    // Three bytes per unit always suffice: a unit alone gives at most three
    // and a pair gives four.
    if (length >= minimumUTF16LengthTooLongForFallback)
        return makeUnexpected(Utf8ConversionError::OutOfMemory);
    size_t size = length * 3;
    start = prepare(buffer, size);
    result = Unicode::convertUTF16ToUTF8WithErrors(units, start);
    if (result.error == Unicode::TranscodeError::None)
        return CString(start, result.count);

    std::span<char> target(start, size);
    if (mode == Utf8ConversionMode::Strict) {
        Unicode::ConversionResult<char> strict = Unicode::convertUTF16ToUTF8Strict(units, target);
        if (strict.code == Unicode::ConversionResultCode::Success)
            return CString(start, strict.count);
        return makeUnexpected(Utf8ConversionError::InvalidSource);
    }
    Unicode::ConversionResult<char> replaced = Unicode::convertUTF16ToUTF8Replacing(units, target);
    RELEASE_ASSERT(replaced.code == Unicode::ConversionResultCode::Success);
    return CString(start, replaced.count);
}

} // namespace UTF8ConversionDetail

UTF8ConversionResult tryGetUTF8FromLatin1(std::span<const LChar> characters)
{
    UTF8ConversionDetail::WorkingBuffer buffer;
    return UTF8ConversionDetail::convertLatin1(characters, buffer);
}

UTF8ConversionResult tryGetUTF8FromUTF16(std::span<const UChar> units, Utf8ConversionMode mode)
{
    UTF8ConversionDetail::WorkingBuffer buffer;
    return UTF8ConversionDetail::convertUTF16(units, mode, buffer);
}

CString utf8(const String& string, Utf8ConversionMode mode)
{
    if (string.isNull())
        return CString(std::span<const char>("", size_t(0)));
    UTF8ConversionResult result = string.is8Bit() ? tryGetUTF8FromLatin1(string.span8()) : tryGetUTF8FromUTF16(string.span16(), mode);
    if (UNLIKELY(!result))
        crashWithInfo(__LINE__, __FILE__, nullptr);
    return std::move(result).value();
}

// NUL and 0x20-0x7F are kept; every other unit becomes '?'.
template<typename CharacterType>
ALWAYS_INLINE static char lossyASCII(CharacterType unit)
{
    return (!unit || (unit >= 0x20 && unit <= 0x7F)) ? static_cast<char>(unit) : '?';
}

CString toLossyASCII(std::span<const LChar> characters)
{
    std::span<char> bytes;
    CString result = CString::newUninitialized(characters.size(), bytes);
    const LChar* source = characters.data();
    char* out = bytes.data();
    size_t length = characters.size();
    size_t i = 0;
#if defined(__SSE2__)
    // 32 bytes per step. Taken as signed bytes, 0x80-0xFF are negative, so
    // "greater than 0x1F" is exactly 0x20-0x7F.
    const __m128i zero = _mm_setzero_si128();
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    const __m128i questionMark = _mm_set1_epi8('?');
    auto convert = [&](__m128i bytes) {
        __m128i keep = _mm_or_si128(_mm_cmpeq_epi8(bytes, zero), _mm_cmpgt_epi8(bytes, lastControl));
        return _mm_or_si128(_mm_and_si128(keep, bytes), _mm_andnot_si128(keep, questionMark));
    };
    for (; i + 32 <= length; i += 32) {
        __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), convert(low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), convert(high));
    }
#endif
    for (; i < length; ++i)
        out[i] = lossyASCII(source[i]);
    return result;
}

CString toLossyASCII(std::span<const UChar> units)
{
    std::span<char> bytes;
    CString result = CString::newUninitialized(units.size(), bytes);
    const UChar* source = units.data();
    char* out = bytes.data();
    size_t length = units.size();
    size_t i = 0;
#if defined(__SSE2__)
    // 16 units per step. Taken as signed 16-bit values, units of 0x8000 and
    // above are negative and fail the "greater than 0x1F" test.
    const __m128i zero = _mm_setzero_si128();
    const __m128i lastControl = _mm_set1_epi16(0x1F);
    const __m128i firstNonASCII = _mm_set1_epi16(0x80);
    const __m128i questionMark = _mm_set1_epi16('?');
    auto convert = [&](__m128i units) {
        __m128i printable = _mm_and_si128(_mm_cmpgt_epi16(units, lastControl), _mm_cmplt_epi16(units, firstNonASCII));
        __m128i keep = _mm_or_si128(_mm_cmpeq_epi16(units, zero), printable);
        return _mm_or_si128(_mm_and_si128(keep, units), _mm_andnot_si128(keep, questionMark));
    };
    for (; i + 16 <= length; i += 16) {
        __m128i low = convert(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i)));
        __m128i high = convert(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 8)));
        // Every unit is now below 0x80, so the saturating pack is exact.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
    }
#endif
    for (; i < length; ++i)
        out[i] = lossyASCII(source[i]);
    return result;
}

CString toLossyASCII(const String& string)
{
    if (string.is8Bit())
        return toLossyASCII(string.span8());
    return toLossyASCII(string.span16());
}

} // namespace KTL
