#include "ktl/crypto/SHA1.h"

#include "ktl/text/String.h"

#include <cstring>

namespace KTL {

namespace {

inline uint32_t rotateLeft(uint32_t value, unsigned count)
{
    return (value << count) | (value >> (32 - count));
}

template<typename CharType>
bool allASCII(std::span<const CharType> characters)
{
    CharType bits = 0;
    for (CharType character : characters)
        bits |= character;
    return !(bits & ~static_cast<CharType>(0x7f));
}

} // namespace

SHA1::SHA1()
{
    reset();
}

void SHA1::reset()
{
    m_cursor = 0;
    m_totalBytes = 0;
    m_hash[0] = 0x67452301;
    m_hash[1] = 0xEFCDAB89;
    m_hash[2] = 0x98BADCFE;
    m_hash[3] = 0x10325476;
    m_hash[4] = 0xC3D2E1F0;
    memset(m_buffer, 0, sizeof(m_buffer));
}

void SHA1::addBytes(std::span<const uint8_t> bytes)
{
    for (uint8_t byte : bytes) {
        m_buffer[m_cursor++] = byte;
        ++m_totalBytes;
        if (m_cursor == 64) {
            processBlock();
            m_cursor = 0;
        }
    }
}

void SHA1::addUTF8Bytes(StringView text)
{
    if (text.is8Bit()) {
        if (allASCII(text.span8())) {
            addBytes(std::span<const uint8_t>(text.characters8(), text.length()));
            return;
        }
    } else if (allASCII(text.span16())) {
        String narrow = String::narrowFrom16Bit(text.span16());
        StringView narrowView(narrow);
        addBytes(std::span<const uint8_t>(narrowView.characters8(), narrowView.length()));
        return;
    }
    CString utf8 = text.utf8();
    addBytes(utf8.span());
}

void SHA1::finalize(Digest& digest)
{
    uint64_t bitLength = m_totalBytes * 8;
    m_buffer[m_cursor++] = 0x80;
    if (m_cursor > 56) {
        memset(m_buffer + m_cursor, 0, 64 - m_cursor);
        processBlock();
        m_cursor = 0;
    }
    memset(m_buffer + m_cursor, 0, 56 - m_cursor);
    for (unsigned i = 0; i < 8; ++i)
        m_buffer[56 + i] = static_cast<uint8_t>(bitLength >> (56 - 8 * i));
    processBlock();

    for (unsigned i = 0; i < 5; ++i) {
        digest[4 * i] = static_cast<uint8_t>(m_hash[i] >> 24);
        digest[4 * i + 1] = static_cast<uint8_t>(m_hash[i] >> 16);
        digest[4 * i + 2] = static_cast<uint8_t>(m_hash[i] >> 8);
        digest[4 * i + 3] = static_cast<uint8_t>(m_hash[i]);
    }
    reset();
}

CString SHA1::hexDigest()
{
    Digest digest;
    finalize(digest);
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::span<char> characters;
    CString result = CString::newUninitialized(digest.size() * 2, characters);
    for (size_t i = 0; i < digest.size(); ++i) {
        characters[2 * i] = hexDigits[digest[i] >> 4];
        characters[2 * i + 1] = hexDigits[digest[i] & 0xf];
    }
    return result;
}

void SHA1::processBlock()
{
    uint32_t words[80];
    for (unsigned i = 0; i < 16; ++i) {
        words[i] = static_cast<uint32_t>(m_buffer[4 * i]) << 24
            | static_cast<uint32_t>(m_buffer[4 * i + 1]) << 16
            | static_cast<uint32_t>(m_buffer[4 * i + 2]) << 8
            | static_cast<uint32_t>(m_buffer[4 * i + 3]);
    }
    for (unsigned i = 16; i < 80; ++i)
        words[i] = rotateLeft(words[i - 3] ^ words[i - 8] ^ words[i - 14] ^ words[i - 16], 1);

    uint32_t a = m_hash[0];
    uint32_t b = m_hash[1];
    uint32_t c = m_hash[2];
    uint32_t d = m_hash[3];
    uint32_t e = m_hash[4];
    for (unsigned i = 0; i < 80; ++i) {
        uint32_t f;
        uint32_t k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t temp = rotateLeft(a, 5) + f + e + k + words[i];
        e = d;
        d = c;
        c = rotateLeft(b, 30);
        b = a;
        a = temp;
    }
    m_hash[0] += a;
    m_hash[1] += b;
    m_hash[2] += c;
    m_hash[3] += d;
    m_hash[4] += e;
}

} // namespace KTL
