#include "ktl/print/StringPrinting.h"

#include "ktl/print/DataLog.h"
#include "ktl/print/StringPrintStream.h"
#include "ktl/text/StringConcatenate.h"

namespace KTL {

// The UTF-8 form of String and StringView text is exact, so only running
// out of room can make it fail there; other callers may pass any error.
void printConvertedUTF8(PrintStream& out, const char* typeName, UTF8ConversionResult&& conversion)
{
    UTF8ConversionResult result(std::move(conversion));
    if (result.has_value()) {
        printCharacters(out, result->data(), result->length());
        return;
    }
    out.printf("%s", result.error() == Utf8ConversionError::OutOfMemory ? "(Out of memory while converting " : "(failed to convert ");
    out.printf("%s", typeName);
    out.printf("%s", " to utf8)");
}

namespace {

// The text of the longest well-formed UTF-8 prefix of the bytes: 8-bit when
// it is ASCII, else 16-bit with code points above U+FFFF as surrogate pairs.
String stringFromValidUTF8Prefix(std::span<const LChar> bytes)
{
    UChar units[longStringPrefixLength];
    size_t unitCount = 0;
    size_t validLength = 0;
    bool isAllASCII = true;
    size_t index = 0;
    while (index < bytes.size()) {
        uint32_t codePoint = decodeUTF8CodePoint(bytes.data(), bytes.size(), index);
        if (codePoint == invalidCodePoint)
            break;
        validLength = index;
        isAllASCII &= codePoint < 0x80;
        // A code point of n bytes gives at most n / 2 + 1 units, never more
        // than one unit per byte.
        if (codePoint > 0xFFFF) {
            units[unitCount++] = static_cast<UChar>(0xD7C0 + (codePoint >> 10));
            units[unitCount++] = static_cast<UChar>(0xDC00 | (codePoint & 0x3FF));
        } else
            units[unitCount++] = static_cast<UChar>(codePoint);
    }
    if (isAllASCII)
        return String(bytes.first(validLength));
    return String(std::span<const UChar>(units, unitCount));
}

// prefix "...[" omitted " characters not shown]", printed as a String.
void printShortened(PrintStream& out, const String& prefix, size_t omitted)
{
    LChar digits[20];
    size_t position = sizeof(digits);
    do {
        digits[--position] = static_cast<LChar>('0' + omitted % 10);
        omitted /= 10;
    } while (omitted);
    std::span<const LChar> count(digits + position, sizeof(digits) - position);
    String shortened = makeString(prefix, "...["_s, count, " characters not shown]"_s);
    out.print(shortened);
}

} // namespace

void printCharacters(PrintStream& out, const char* bytes, size_t length)
{
    if (length > longStringPrintLimit && out.truncatesLongStrings()) {
        auto prefix = std::span<const LChar>(reinterpret_cast<const LChar*>(bytes), longStringPrefixLength);
        printShortened(out, stringFromValidUTF8Prefix(prefix), length - longStringPrefixLength);
        return;
    }
    out.printf("%s", bytes);
}

void printInternal(PrintStream& out, const String& string)
{
    if (string.is8Bit())
        printConvertedUTF8(out, "String", tryGetUTF8FromLatin1(string.span8()));
    else
        printConvertedUTF8(out, "String", tryGetUTF8FromUTF16(string.span16(), Utf8ConversionMode::Default));
}

void printInternal(PrintStream& out, const CString& string)
{
    const char* bytes = string.isNull() ? "" : string.data();
    size_t length = string.length();
    if (length > longStringPrintLimit && out.truncatesLongStrings()) {
        String prefix(std::span<const LChar>(reinterpret_cast<const LChar*>(bytes), longStringPrefixLength));
        printShortened(out, prefix, length - longStringPrefixLength);
        return;
    }
    out.printf("%s", bytes);
}

void dataLog(const String& string)
{
    dataLogStream().print(string);
}

CString toCString(const char* message, ASCIILiteral literal)
{
    StringPrintStream stream;
    stream.print(message, StringView(literal));
    return CString(std::span<const char>(stream.data(), stream.length()));
}

} // namespace KTL
