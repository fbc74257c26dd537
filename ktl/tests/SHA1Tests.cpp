#include "ktl/crypto/SHA1.h"

#include "ktl/text/String.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string hexOf(SHA1& sha1)
{
    CString hex = sha1.hexDigest();
    return std::string(hex.data(), hex.length());
}

std::string hexOfBytes(const std::string& bytes)
{
    SHA1 sha1;
    sha1.addBytes(std::span<const char>(bytes.data(), bytes.size()));
    return hexOf(sha1);
}

std::string hexOfText(StringView text)
{
    SHA1 sha1;
    sha1.addUTF8Bytes(text);
    return hexOf(sha1);
}

} // namespace

TEST(SHA1Test, StandardVectors)
{
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        { "", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709" },
        { "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D" },
        // 448 bits: exactly 56 bytes, so the length needs an extra block.
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1" },
        { "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu", "A49B2446A02C645BF419F995B67091253A04A259" },
        { "The quick brown fox jumps over the lazy dog", "2FD4E1C67A2D28FCED849EE1BB76E7391B93EB12" },
        // One whole block of message, then the padding block.
        { std::string(64, 'a'), "0098BA824B5C16427BD7A1122A5A442A25EC644D" },
        { std::string(55, 'a'), "C1C8BBDC22796E28C0E15163D20899B65621D65A" },
    };
    for (auto& testCase : cases)
        EXPECT_EQ(hexOfBytes(testCase.message), testCase.digest) << testCase.message.size();
}

TEST(SHA1Test, MillionAsInPieces)
{
    SHA1 sha1;
    std::string chunk(1000, 'a');
    for (unsigned i = 0; i < 1000; ++i)
        sha1.addBytes(std::span<const char>(chunk.data(), chunk.size()));
    EXPECT_EQ(hexOf(sha1), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
}

TEST(SHA1Test, PiecesAndReuse)
{
    SHA1 sha1;
    sha1.addBytes(std::span<const char>("a", 1));
    sha1.addBytes(std::span<const char>("b", 1));
    sha1.addBytes(std::span<const char>("c", 1));
    SHA1::Digest pieces;
    sha1.finalize(pieces);

    SHA1 whole;
    whole.addBytes(std::span<const char>("abc", 3));
    SHA1::Digest oneCall;
    whole.finalize(oneCall);
    EXPECT_EQ(pieces, oneCall);
    EXPECT_EQ(pieces[0], 0xA9);
    EXPECT_EQ(pieces[19], 0x9D);

    // After finalize the same object starts from scratch: the digest of the
    // empty message, then that of a 119-byte message that crosses blocks
    // unevenly.
    EXPECT_EQ(hexOf(sha1), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    std::string message(119, 'x');
    for (size_t i = 0; i < message.size(); i += 7)
        sha1.addBytes(std::span<const char>(message.data() + i, std::min<size_t>(7, message.size() - i)));
    EXPECT_EQ(hexOf(sha1), hexOfBytes(message));
    EXPECT_EQ(hexOf(sha1), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST(SHA1Test, UTF8Text)
{
    const UChar wideABC[] = { 'a', 'b', 'c' };
    EXPECT_EQ(hexOfText(StringView(std::span<const UChar>(wideABC))), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(hexOfText("abc"_s), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(hexOfText(StringView()), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");

    // "café" as Latin-1 and as UTF-16 hash as its UTF-8 bytes.
    const LChar latin1[] = { 'c', 'a', 'f', 0xE9 };
    const UChar wide[] = { 'c', 'a', 'f', 0xE9 };
    std::string expected = hexOfBytes("caf\xC3\xA9");
    EXPECT_EQ(hexOfText(StringView(std::span<const LChar>(latin1))), expected);
    EXPECT_EQ(hexOfText(StringView(std::span<const UChar>(wide))), expected);

    const UChar euro[] = { 0x20AC, '!' };
    EXPECT_EQ(hexOfText(StringView(std::span<const UChar>(euro))), hexOfBytes("\xE2\x82\xAC!"));
}
