#include "ktl/text/unicode/Base64.h"

#include "ktl/core/Assertions.h"
#include "ktl/text/StringImpl.h"

#include <array>

namespace KTL {

namespace Unicode {

namespace {

constexpr char standardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char urlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Decoding classes beside the 6-bit values 0-63. Every class has a bit of 0xC0
// set, so one OR of four entries tells whether they are all values.
constexpr uint8_t whiteSpaceClass = 0x40;
constexpr uint8_t paddingClass = 0x41;
constexpr uint8_t invalidClass = 0xFF;

using DecodeTable = std::array<uint8_t, 256>;

constexpr DecodeTable makeDecodeTable(const char* alphabet)
{
    DecodeTable table {};
    for (auto& entry : table)
        entry = invalidClass;
    for (unsigned i = 0; i < 64; ++i)
        table[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
    // ASCII white space: tab, line feed, form feed, carriage return, space.
    for (uint8_t c : { 0x09, 0x0A, 0x0C, 0x0D, 0x20 })
        table[c] = whiteSpaceClass;
    table['='] = paddingClass;
    return table;
}

constexpr DecodeTable standardDecodeTable = makeDecodeTable(standardAlphabet);
constexpr DecodeTable urlDecodeTable = makeDecodeTable(urlAlphabet);

constexpr bool isURL(Base64Options options)
{
    return options == Base64Options::URL || options == Base64Options::URLWithPadding;
}

constexpr bool isPadded(Base64Options options)
{
    return options == Base64Options::Default || options == Base64Options::URLWithPadding;
}

template<typename CharacterType>
ALWAYS_INLINE uint8_t classify(const DecodeTable& table, CharacterType c)
{
    if constexpr (sizeof(CharacterType) > 1) {
        if (c > 0xFF)
            return invalidClass;
    }
    return table[static_cast<uint8_t>(c)];
}

// The decoding rules of the language's Uint8Array base64 methods, with the
// output's size as the largest number of bytes to produce.
template<typename CharacterType>
Base64DecodeOutcome decode(std::span<const CharacterType> input, uint8_t* output, size_t& outputLength, Base64Options options, Base64LastChunk lastChunk)
{
    const DecodeTable& table = isURL(options) ? urlDecodeTable : standardDecodeTable;
    const CharacterType* characters = input.data();
    const size_t length = input.size();
    const size_t maxLength = outputLength;
    size_t written = 0;
    // The end of the last decoded chunk.
    size_t read = 0;
    size_t index = 0;
    uint32_t chunk = 0;
    unsigned chunkLength = 0;

    auto finish = [&](Base64Result result, size_t position) {
        outputLength = written;
        return Base64DecodeOutcome { result, position };
    };
    auto skipWhiteSpace = [&] {
        while (index < length && classify(table, characters[index]) == whiteSpaceClass)
            ++index;
    };
    // A final chunk of 2 or 3 characters: 1 or 2 bytes. Room for them was
    // checked when its last character was taken.
    auto writePartialChunk = [&] {
        if (chunkLength == 2)
            output[written++] = static_cast<uint8_t>(chunk >> 4);
        else {
            output[written++] = static_cast<uint8_t>(chunk >> 10);
            output[written++] = static_cast<uint8_t>(chunk >> 2);
        }
    };
    auto partialChunkHasExtraBits = [&] {
        return chunkLength == 2 ? (chunk & 0xF) : (chunk & 0x3);
    };

    for (;;) {
        // Whole chunks of four alphabet characters, while three more bytes fit.
        if (!chunkLength) {
            while (index + 4 <= length && maxLength - written >= 3) {
                uint8_t a = classify(table, characters[index]);
                uint8_t b = classify(table, characters[index + 1]);
                uint8_t c = classify(table, characters[index + 2]);
                uint8_t d = classify(table, characters[index + 3]);
                if ((a | b | c | d) & 0xC0)
                    break;
                uint32_t triple = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | d;
                output[written] = static_cast<uint8_t>(triple >> 16);
                output[written + 1] = static_cast<uint8_t>(triple >> 8);
                output[written + 2] = static_cast<uint8_t>(triple);
                written += 3;
                index += 4;
                read = index;
                if (written == maxLength)
                    return finish(index == length ? Base64Result::Success : Base64Result::OutputFull, read);
            }
        }

        skipWhiteSpace();
        if (index == length) {
            if (!chunkLength)
                return finish(Base64Result::Success, length);
            if (lastChunk == Base64LastChunk::StopBeforePartial)
                return finish(Base64Result::Success, read);
            if (lastChunk == Base64LastChunk::Strict || chunkLength == 1)
                return finish(Base64Result::InputRemainder, length);
            writePartialChunk();
            return finish(Base64Result::Success, length);
        }

        size_t position = index++;
        uint8_t value = classify(table, characters[position]);
        if (value == paddingClass) {
            if (chunkLength < 2)
                return finish(Base64Result::InvalidCharacter, position);
            skipWhiteSpace();
            if (chunkLength == 2) {
                if (index == length) {
                    if (lastChunk == Base64LastChunk::StopBeforePartial)
                        return finish(Base64Result::Success, read);
                    return finish(Base64Result::InputRemainder, length);
                }
                if (classify(table, characters[index]) == paddingClass) {
                    ++index;
                    skipWhiteSpace();
                }
            }
            // Nothing but white space may follow the padding.
            if (index < length)
                return finish(Base64Result::InvalidCharacter, index);
            if (lastChunk == Base64LastChunk::Strict && partialChunkHasExtraBits())
                return finish(Base64Result::ExtraBits, position);
            writePartialChunk();
            return finish(Base64Result::Success, length);
        }
        if (value == invalidClass)
            return finish(Base64Result::InvalidCharacter, position);

        // A chunk of n + 1 characters makes n bytes: stop before taking a
        // character whose chunk could no longer fit.
        if (chunkLength && chunkLength > maxLength - written)
            return finish(Base64Result::OutputFull, read);
        chunk = (chunk << 6) | value;
        if (++chunkLength < 4)
            continue;
        output[written] = static_cast<uint8_t>(chunk >> 16);
        output[written + 1] = static_cast<uint8_t>(chunk >> 8);
        output[written + 2] = static_cast<uint8_t>(chunk);
        written += 3;
        chunk = 0;
        chunkLength = 0;
        read = index;
        if (written == maxLength)
            return finish(index == length ? Base64Result::Success : Base64Result::OutputFull, read);
    }
}

template<typename CharacterType>
size_t maximalBinaryLength(std::span<const CharacterType> input)
{
    size_t length = input.size();
    size_t padding = 0;
    if (length && input[length - 1] == '=') {
        ++padding;
        if (length > 1 && input[length - 2] == '=')
            ++padding;
    }
    size_t significant = length - padding;
    if (significant % 4 <= 1)
        return significant / 4 * 3;
    return significant / 4 * 3 + significant % 4 - 1;
}

} // namespace

size_t base64LengthFromBinary(size_t byteCount, Base64Options options)
{
    if (isPadded(options))
        return (byteCount + 2) / 3 * 4;
    size_t remainder = byteCount % 3;
    return byteCount / 3 * 4 + (remainder ? remainder + 1 : 0);
}

void binaryToBase64(std::span<const uint8_t> bytes, LChar* output, Base64Options options)
{
    const char* alphabet = isURL(options) ? urlAlphabet : standardAlphabet;
    const uint8_t* input = bytes.data();
    size_t count = bytes.size();
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        uint32_t triple = (uint32_t(input[i]) << 16) | (uint32_t(input[i + 1]) << 8) | input[i + 2];
        output[0] = alphabet[triple >> 18];
        output[1] = alphabet[(triple >> 12) & 0x3F];
        output[2] = alphabet[(triple >> 6) & 0x3F];
        output[3] = alphabet[triple & 0x3F];
        output += 4;
    }
    size_t remainder = count - i;
    if (!remainder)
        return;
    uint32_t triple = uint32_t(input[i]) << 16;
    if (remainder == 2)
        triple |= uint32_t(input[i + 1]) << 8;
    *output++ = alphabet[triple >> 18];
    *output++ = alphabet[(triple >> 12) & 0x3F];
    if (remainder == 2)
        *output++ = alphabet[(triple >> 6) & 0x3F];
    if (isPadded(options)) {
        *output++ = '=';
        if (remainder == 1)
            *output++ = '=';
    }
}

size_t maximalBinaryLengthFromBase64(std::span<const LChar> input)
{
    return maximalBinaryLength(input);
}

size_t maximalBinaryLengthFromBase64(std::span<const UChar> input)
{
    return maximalBinaryLength(input);
}

Base64DecodeOutcome base64ToBinary(std::span<const LChar> input, uint8_t* output, size_t& outputLength, Base64Options options, Base64LastChunk lastChunk)
{
    return decode(input, output, outputLength, options, lastChunk);
}

Base64DecodeOutcome base64ToBinary(std::span<const UChar> input, uint8_t* output, size_t& outputLength, Base64Options options, Base64LastChunk lastChunk)
{
    return decode(input, output, outputLength, options, lastChunk);
}

} // namespace Unicode

String encodeBase64String(std::span<const uint8_t> bytes, Base64EncodeOptions options)
{
    // Indexed by the option bits: URL alphabet (bit 0), no padding (bit 1).
    static constexpr Unicode::Base64Options codecOptions[] = {
        Unicode::Base64Options::Default,
        Unicode::Base64Options::URLWithPadding,
        Unicode::Base64Options::DefaultNoPadding,
        Unicode::Base64Options::URL,
    };
    // Any output longer than the input passes the limit too; checking the
    // input first also keeps the length arithmetic from overflowing.
    if (bytes.size() > StringImpl::maxLength8Bit)
        return String();
    Unicode::Base64Options codec = codecOptions[options.bits() & 3];
    size_t length = Unicode::base64LengthFromBinary(bytes.size(), codec);
    if (length > StringImpl::maxLength8Bit)
        return String();
    if (!length)
        return emptyString();
    std::span<LChar> characters;
    String result = StringImpl::tryCreateUninitialized(length, characters);
    if (result.isNull())
        return result;
    Unicode::binaryToBase64(bytes, characters.data(), codec);
    return result;
}

// The text after a full output, decoded into scratch space to find whether it
// holds an error, and where (relative to the rest), and whether it had more
// bytes to give.
template<typename CharacterType>
static Unicode::Base64DecodeOutcome checkTextAfterFullOutput(std::span<const CharacterType> rest, Unicode::Base64Options options, Unicode::Base64LastChunk lastChunk, bool& hadMoreBytes)
{
    uint8_t scratch[3 * 256];
    size_t offset = 0;
    hadMoreBytes = false;
    for (;;) {
        size_t written = sizeof(scratch);
        Unicode::Base64DecodeOutcome outcome = Unicode::base64ToBinary(rest.subspan(offset), scratch, written, options, lastChunk);
        hadMoreBytes |= written > 0;
        outcome.position += offset;
        if (outcome.result != Unicode::Base64Result::OutputFull)
            return outcome;
        // A full scratch output always ends past at least one chunk.
        offset = outcome.position;
    }
}

Base64DecodeResult decodeBase64Into(StringView input, std::span<uint8_t> output, Base64Alphabet alphabet, LastChunkHandling lastChunkHandling, bool skipWhenOutputEmpty)
{
    if (skipWhenOutputEmpty && output.empty())
        return { 0, 0, false };
    RELEASE_ASSERT(static_cast<uint8_t>(lastChunkHandling) <= static_cast<uint8_t>(LastChunkHandling::StopBeforePartial));
    RELEASE_ASSERT(static_cast<uint8_t>(alphabet) <= static_cast<uint8_t>(Base64Alphabet::Base64URL));
    auto options = static_cast<Unicode::Base64Options>(alphabet);
    auto lastChunk = static_cast<Unicode::Base64LastChunk>(lastChunkHandling);
    size_t written = output.size();
    Unicode::Base64DecodeOutcome outcome = input.is8Bit()
        ? Unicode::base64ToBinary(input.span8(), output.data(), written, options, lastChunk)
        : Unicode::base64ToBinary(input.span16(), output.data(), written, options, lastChunk);
    if (outcome.result == Unicode::Base64Result::OutputFull && !skipWhenOutputEmpty) {
        // The from-base64 constructor sizes the output for the whole text, so
        // a full output may only mean that the text has nothing left to give;
        // what follows must still be checked, or an invalid ending would pass
        // unnoticed.
        bool hadMoreBytes;
        Unicode::Base64DecodeOutcome rest = input.is8Bit()
            ? checkTextAfterFullOutput(input.span8().subspan(outcome.position), options, lastChunk, hadMoreBytes)
            : checkTextAfterFullOutput(input.span16().subspan(outcome.position), options, lastChunk, hadMoreBytes);
        if (rest.result != Unicode::Base64Result::Success || !hadMoreBytes) {
            outcome.result = rest.result;
            outcome.position += rest.position;
        }
    }
    bool failed = outcome.result != Unicode::Base64Result::Success && outcome.result != Unicode::Base64Result::OutputFull;
    return { written, outcome.position, failed };
}

} // namespace KTL
