#include "ktl/text/JSONString.h"

namespace KTL {

namespace {

constexpr char lowerHexDigits[] = "0123456789abcdef";

template<typename Output>
ALWAYS_INLINE Output* writeUnicodeEscape(Output* out, UChar unit)
{
    *out++ = '\\';
    *out++ = 'u';
    *out++ = lowerHexDigits[(unit >> 12) & 0xF];
    *out++ = lowerHexDigits[(unit >> 8) & 0xF];
    *out++ = lowerHexDigits[(unit >> 4) & 0xF];
    *out++ = lowerHexDigits[unit & 0xF];
    return out;
}

template<typename Output, typename Input>
Output* writeQuoted(Output* out, std::span<const Input> input)
{
    *out++ = '"';
    size_t length = input.size();
    for (size_t i = 0; i < length; ++i) {
        UChar unit = input[i];
        if (LIKELY(unit < 0x100)) {
            LChar entry = jsonEscapeTable[unit];
            if (LIKELY(!entry)) {
                *out++ = static_cast<Output>(unit);
                continue;
            }
            if (entry == 'u') {
                out = writeUnicodeEscape(out, unit);
                continue;
            }
            *out++ = '\\';
            *out++ = entry;
            continue;
        }
        if constexpr (sizeof(Input) == 2) {
            if (UNLIKELY(isSurrogate(unit))) {
                // A well-formed pair passes unchanged; a lone half is escaped.
                if (isLeadSurrogate(unit) && i + 1 < length && isTrailSurrogate(input[i + 1])) {
                    *out++ = unit;
                    *out++ = input[++i];
                    continue;
                }
                out = writeUnicodeEscape(out, unit);
                continue;
            }
            *out++ = unit;
        }
    }
    *out++ = '"';
    return out;
}

} // namespace

void StringBuilder::appendQuotedJSONString(const String& string)
{
    if (hasOverflowed())
        return;
    // The reservation for the worst case must fit signed 32-bit arithmetic.
    int32_t worstCase;
    if (__builtin_mul_overflow(static_cast<int32_t>(string.length()), static_cast<int32_t>(jsonQuotedLengthPerUnit), &worstCase)
        || __builtin_add_overflow(worstCase, 2, &worstCase)) {
        didOverflow();
        return;
    }
    unsigned reserved = static_cast<unsigned>(worstCase);
    unsigned required;
    if (__builtin_add_overflow(length(), reserved, &required))
        required = 0xffffffffu;

    unsigned written;
    if (is8Bit() && string.is8Bit()) {
        std::span<LChar> destination = extendBufferForAppending8(required);
        if (destination.empty())
            return;
        written = writeQuoted(destination.data(), string.span8()) - destination.data();
    } else {
        std::span<UChar> destination = extendBufferForAppending16(required);
        if (destination.empty())
            return;
        if (string.is8Bit())
            written = writeQuoted(destination.data(), string.span8()) - destination.data();
        else
            written = writeQuoted(destination.data(), string.span16()) - destination.data();
    }
    // Give back what the worst case reserved but the text did not need.
    unsigned unused = reserved - written;
    if (unused)
        shrink(length() - unused);
}

} // namespace KTL
