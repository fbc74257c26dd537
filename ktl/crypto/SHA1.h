#pragma once

// The SHA-1 message digest over bytes fed in pieces. Used as a content
// fingerprint; `finalize` hands out the digest and readies the object for
// the next message.

#include "ktl/text/CString.h"
#include "ktl/text/StringView.h"

#include <array>
#include <cstdint>
#include <span>

namespace KTL {

class SHA1 {
public:
    // The five chaining words in big-endian byte order.
    using Digest = std::array<uint8_t, 20>;

    SHA1();

    void addBytes(std::span<const uint8_t>);
    void addBytes(std::span<const char> bytes) { addBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())); }
    // The UTF-8 encoding of the text.
    void addUTF8Bytes(StringView);

    // Pads, writes the digest, and starts over.
    void finalize(Digest&);
    // The digest of `finalize` as 40 upper-case hexadecimal characters.
    CString hexDigest();

private:
    void reset();
    void processBlock();

    uint8_t m_buffer[64];
    uint64_t m_cursor;
    uint64_t m_totalBytes;
    uint32_t m_hash[5];
};

} // namespace KTL

using KTL::SHA1;
