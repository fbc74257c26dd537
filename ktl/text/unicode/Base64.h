#pragma once

// Base64 in the standard and the URL-safe alphabet.
//
// The codec (namespace KTL::Unicode) encodes bytes with or without padding
// and decodes by the rules of the language's Uint8Array base64 methods: ASCII
// white space is skipped, the last chunk is handled loosely, strictly or left
// for later, and decoding stops before the output would overflow. On top of
// it, encodeBase64String and decodeBase64Into serve those methods: sizes,
// limits and which outcomes count as failure.

#include "ktl/text/CharacterTypes.h"
#include "ktl/text/StringView.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace KTL {

namespace Unicode {

// Alphabet and padding. For decoding only the alphabet counts (0 or 1).
enum class Base64Options : uint8_t {
    Default = 0, // standard alphabet, padded
    URL = 1, // URL-safe alphabet, unpadded
    DefaultNoPadding = 2,
    URLWithPadding = 3,
};

enum class Base64LastChunk : uint8_t {
    // A final chunk of 2 or 3 characters decodes without padding, its unused
    // bits ignored.
    Loose = 0,
    // A final chunk must be padded and its unused bits zero.
    Strict = 1,
    // A final partial chunk is left unread, without error.
    StopBeforePartial = 2,
};

enum class Base64Result : uint8_t {
    Success = 0,
    // A character outside the alphabet and white space, or misplaced '='.
    InvalidCharacter = 7,
    // Input that ends inside a chunk that cannot be decoded.
    InputRemainder = 8,
    // Strict decoding of a final chunk whose unused bits are not zero.
    ExtraBits = 9,
    // Decoding stopped because the next chunk would not fit the output.
    OutputFull = 10,
};

// Characters for `byteCount` bytes (no overflow check: callers bound it).
size_t base64LengthFromBinary(size_t byteCount, Base64Options);
// Writes exactly base64LengthFromBinary(bytes.size(), options) characters.
void binaryToBase64(std::span<const uint8_t> bytes, LChar* output, Base64Options);

// An upper bound of the bytes the characters decode to.
size_t maximalBinaryLengthFromBase64(std::span<const LChar>);
size_t maximalBinaryLengthFromBase64(std::span<const UChar>);

struct Base64DecodeOutcome {
    Base64Result result;
    // Success and OutputFull: the characters consumed, up to the end of the
    // last decoded chunk (and of its trailing white space when the input
    // ended). Errors: the position where the input was found invalid.
    size_t position;
};

// Decodes into `output`, at most `outputLength` bytes; `outputLength` is
// updated to the bytes written. Only whole chunks are written: on an error the
// output holds the chunks decoded before it.
Base64DecodeOutcome base64ToBinary(std::span<const LChar>, uint8_t* output, size_t& outputLength, Base64Options, Base64LastChunk);
Base64DecodeOutcome base64ToBinary(std::span<const UChar>, uint8_t* output, size_t& outputLength, Base64Options, Base64LastChunk);

} // namespace Unicode

enum class Base64EncodeOption : uint8_t {
    UseURLAlphabet = 1 << 0,
    OmitPadding = 1 << 1,
};

// A set of Base64EncodeOption bits.
class Base64EncodeOptions {
public:
    constexpr Base64EncodeOptions() = default;
    constexpr Base64EncodeOptions(Base64EncodeOption option)
        : m_bits(static_cast<uint8_t>(option))
    {
    }
    constexpr bool contains(Base64EncodeOption option) const { return m_bits & static_cast<uint8_t>(option); }
    constexpr uint8_t bits() const { return m_bits; }
    friend constexpr Base64EncodeOptions operator|(Base64EncodeOptions a, Base64EncodeOptions b)
    {
        Base64EncodeOptions result;
        result.m_bits = a.m_bits | b.m_bits;
        return result;
    }

private:
    uint8_t m_bits { 0 };
};

constexpr Base64EncodeOptions operator|(Base64EncodeOption a, Base64EncodeOption b)
{
    return Base64EncodeOptions(a) | Base64EncodeOptions(b);
}

enum class Base64Alphabet : uint8_t {
    Base64 = 0,
    Base64URL = 1,
};

enum class LastChunkHandling : uint8_t {
    Loose = 0,
    Strict = 1,
    StopBeforePartial = 2,
};

struct Base64DecodeResult {
    uint64_t written;
    // The input position where decoding stopped.
    uint64_t read;
    bool failed;
};

// The bytes as 8-bit base64 text: the shared empty string for no bytes, null
// when the text would be 2^31 characters or more or its memory cannot be had.
String encodeBase64String(std::span<const uint8_t>, Base64EncodeOptions = {});

// Decodes the view into `output`. A full output is no failure: decoding stops
// and `read` tells how far it got. With `skipWhenOutputEmpty` (decoding into
// an existing array), an empty output answers zeros without looking at the
// input, and the text after a full output is left unread. Without it (making a
// new array sized for the whole text), the text after a full output is still
// checked: an error there fails, and text that gives no more bytes is read to
// its end. Option values out of range end the process.
Base64DecodeResult decodeBase64Into(StringView, std::span<uint8_t> output, Base64Alphabet, LastChunkHandling, bool skipWhenOutputEmpty);

} // namespace KTL
