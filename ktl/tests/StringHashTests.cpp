#include "ktl/containers/HashFunctions.h"
#include "ktl/tests/StringTestSupport.h"
#include "ktl/text/StringHasher.h"
#include "ktl/text/StringImpl.h"
#include "ktl/text/StringView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using StringTestSupport::bytes;

std::vector<UChar> widened(const char* text)
{
    std::vector<UChar> units;
    for (const char* p = text; *p; ++p)
        units.push_back(static_cast<LChar>(*p));
    return units;
}

TEST(StringHash, KnownValues)
{
    struct Case {
        const char* text;
        unsigned hash;
    } cases[] = {
        { "", 0xeec5a2 },
        { "abc", 0xeaa3b2 },
        { "Symbol.hasInstance", 0x816be7 },
        { "Symbol.isConcatSpreadable", 0xbdd297 },
    };
    for (auto& c : cases) {
        EXPECT_EQ(StringHasher::computeHash8Bit(bytes(c.text)), c.hash) << c.text;
        auto units = widened(c.text);
        EXPECT_EQ(StringHasher::computeHash16Bit(std::span<const UChar>(units)), c.hash) << c.text;
    }
    const UChar nonLatin1[] = { 0x100 };
    EXPECT_EQ(StringHasher::computeHash16Bit(std::span<const UChar>(nonLatin1)), 0x1f9794u);
}

TEST(StringHash, SeedConstantIsTheMixOfTheFirstTwoSecrets)
{
    EXPECT_EQ(StringHasher::mix(StringHasher::secret0, StringHasher::secret1), StringHasher::seedMix);
}

TEST(StringHash, ConstantEvaluationMatchesRuntime)
{
    // Static bodies carry hashes computed at compile time.
    constexpr unsigned atCompileTime = StringHasher::computeHash8Bit("Symbol.hasInstance", 18);
    static_assert(atCompileTime == 0x816be7);
    static constexpr char longText[] = "a text of more than forty-eight bytes, so that the three lanes run twice over it!";
    constexpr unsigned longAtCompileTime = StringHasher::computeHash8Bit(longText, sizeof(longText) - 1);
    EXPECT_EQ(longAtCompileTime, StringHasher::computeHash8Bit(bytes(longText)));
}

TEST(StringHash, ZeroLowBitsBecomeTheReplacementValue)
{
    // The 64-bit hash of this text ends in 24 zero bits.
    auto text = bytes("kaaxqgul");
    EXPECT_EQ(StringHasher::hash64(text) & 0xffffff, 0u);
    EXPECT_EQ(StringHasher::computeHash8Bit(text), 0x800000u);
    String string(text);
    EXPECT_EQ(string.hash(), 0x800000u);
    EXPECT_EQ(string.impl()->hashAndFlags() >> 8, 0x800000u);
}

// Every length class of the algorithm (0, 1-3, 4-7, 8-16, 17-32, 33-48, more
// than 48 with and without a tail) gives the same hash for 8-bit text,
// Latin-1 16-bit text and the same text in a body.
TEST(StringHash, WidthsAgreeAtEveryLength)
{
    std::vector<LChar> bytes;
    for (unsigned length = 0; length <= 200; ++length) {
        std::span<const LChar> span(bytes.data(), bytes.size());
        std::vector<UChar> units(bytes.begin(), bytes.end());
        unsigned expected = StringHasher::computeHash8Bit(span);
        EXPECT_NE(expected, 0u);
        EXPECT_LE(expected, 0xffffffu);
        EXPECT_EQ(StringHasher::computeHash16Bit(std::span<const UChar>(units)), expected) << length;
        EXPECT_EQ(StringImpl::create(std::span<const UChar>(units)).impl()->hash(), expected) << length;
        bytes.push_back(static_cast<LChar>(0x20 + (length * 37) % 0xdf));
    }
}

TEST(StringHash, NonLatin1TextHashesItsLittleEndianBytes)
{
    for (unsigned length : { 1u, 2u, 3u, 8u, 9u, 25u, 40u, 100u }) {
        std::vector<UChar> units;
        for (unsigned i = 0; i < length; ++i)
            units.push_back(static_cast<UChar>(i == length / 2 ? 0x3042 : 'a' + i % 26));
        std::vector<LChar> bytes;
        for (UChar unit : units) {
            bytes.push_back(static_cast<LChar>(unit));
            bytes.push_back(static_cast<LChar>(unit >> 8));
        }
        EXPECT_EQ(StringHasher::computeHash16Bit(std::span<const UChar>(units)),
            StringHasher::computeHash8Bit(std::span<const LChar>(bytes)))
            << length;
    }
}

// Short texts are checked and narrowed in one pass: one unit above 0xff at any
// position of a text of up to 17 units must send it to the little-endian bytes.
TEST(StringHash, ShortTextWithOneWideUnitAnywhere)
{
    for (unsigned length = 1; length <= 17; ++length) {
        for (unsigned position = 0; position < length; ++position) {
            for (UChar wide : { UChar(0x100), UChar(0x3042), UChar(0xff00) }) {
                std::vector<UChar> units;
                for (unsigned i = 0; i < length; ++i)
                    units.push_back(i == position ? wide : static_cast<UChar>(0xc0 + i));
                std::vector<LChar> bytes;
                for (UChar unit : units) {
                    bytes.push_back(static_cast<LChar>(unit));
                    bytes.push_back(static_cast<LChar>(unit >> 8));
                }
                EXPECT_EQ(StringHasher::computeHash16Bit(std::span<const UChar>(units)),
                    StringHasher::computeHash8Bit(std::span<const LChar>(bytes)))
                    << length << " " << position;
            }
        }
    }
}

TEST(StringHash, HashUint64)
{
    // Not cut to 24 bits: the low 32 bits of the folded product.
    auto expected = [](uint64_t x) {
        unsigned __int128 product = static_cast<unsigned __int128>(x ^ StringHasher::secret0) * (x ^ StringHasher::secret1);
        return static_cast<unsigned>(static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64));
    };
    for (uint64_t x : { 0ull, 1ull, 0xdeadbeefull, ~0ull, 0x7fff12345678ull })
        EXPECT_EQ(hashUint64(x), expected(x));
}

TEST(StringHash, SlowCaseStoresTheHashAndKeepsFlags)
{
    String string(bytes("some text"));
    StringImpl* body = string.impl();
    uint32_t flagsBefore = body->hashAndFlags();
    EXPECT_EQ(body->existingHash(), 0u);
    unsigned hash = body->hash();
    EXPECT_EQ(hash, StringHasher::computeHash8Bit(bytes("some text")));
    EXPECT_EQ(body->hashAndFlags(), flagsBefore | (hash << 8));
    EXPECT_EQ(body->computeHash(), hash);
}

// Flags set by other threads while the hash is being stored are never lost.
// The two threads meet at each body and the flag setter waits a varying
// moment, so that its store sweeps across the hash store.
TEST(StringHash, ConcurrentFlagsSurviveTheHashStore)
{
    constexpr unsigned bodies = 20000;
    std::vector<String> strings;
    for (unsigned i = 0; i < bodies; ++i) {
        char text[32];
        snprintf(text, sizeof(text), "flag race %u", i);
        strings.push_back(String(bytes(text)));
    }
    std::atomic<unsigned> arrived[2] = { 0, 0 };
    // Each waits for the other: a short spin, then asleep until the other
    // arrives, so a loaded machine costs wake-ups rather than time slices.
    auto meet = [&](unsigned self, unsigned index) {
        arrived[self].store(index + 1, std::memory_order_release);
        arrived[self].notify_one();
        for (unsigned spins = 0;; ++spins) {
            unsigned other = arrived[1 - self].load(std::memory_order_acquire);
            if (other >= index + 1)
                break;
            if (spins > 1000)
                arrived[1 - self].wait(other, std::memory_order_acquire);
        }
    };
    std::thread hasher([&] {
        for (unsigned i = 0; i < bodies; ++i) {
            meet(0, i);
            strings[i].impl()->hash();
        }
    });
    std::thread flagger([&] {
        for (unsigned i = 0; i < bodies; ++i) {
            meet(1, i);
            for (unsigned delay = 0; delay < i % 64; ++delay)
                asm volatile("" ::
                                 : "memory");
            if (i & 1)
                strings[i].impl()->claimCostReport();
            else
                strings[i].impl()->setNoInPlaceAtom();
        }
    });
    hasher.join();
    flagger.join();
    unsigned lost = 0;
    for (unsigned i = 0; i < bodies; ++i) {
        StringImpl* body = strings[i].impl();
        lost += !((i & 1) ? body->isCostReported() : body->noInPlaceAtom());
        EXPECT_EQ(body->existingHash(), body->computeHash());
    }
    EXPECT_EQ(lost, 0u);
}

TEST(StringEquality, BodiesAndSpans)
{
    String latin1(bytes("caf\xe9"));
    const UChar wide[] = { 'c', 'a', 'f', 0xe9 };
    String sixteen = StringImpl::create(std::span<const UChar>(wide));
    EXPECT_FALSE(sixteen.is8Bit());
    EXPECT_TRUE(equalStrings(latin1.impl(), sixteen.impl()));
    EXPECT_TRUE(latin1 == sixteen);
    EXPECT_TRUE(KTL::equalToLatin1(sixteen.impl(), bytes("caf\xe9")));
    EXPECT_TRUE(KTL::equalToUTF16(latin1.impl(), std::span<const UChar>(wide)));
    EXPECT_FALSE(KTL::equalToLatin1(latin1.impl(), bytes("cafe")));
    EXPECT_FALSE(KTL::equalToLatin1(latin1.impl(), bytes("caf")));

    // Nulls: equal only to nulls; an empty non-null span is not null.
    EXPECT_TRUE(KTL::equalToLatin1(nullptr, std::span<const LChar>()));
    EXPECT_FALSE(KTL::equalToLatin1(nullptr, std::span<const LChar>(reinterpret_cast<const LChar*>(""), size_t(0))));
    EXPECT_FALSE(KTL::equalToUTF16(latin1.impl(), std::span<const UChar>()));
    EXPECT_TRUE(KTL::equalToLatin1(emptyString().impl(), std::span<const LChar>(reinterpret_cast<const LChar*>(""), size_t(0))));
}

TEST(StringEquality, StoredHashesDecideOnlyWhenBothPresent)
{
    String a(bytes("same text here"));
    String b(bytes("same text here"));
    a.hash();
    EXPECT_EQ(b.existingHash(), 0u);
    EXPECT_TRUE(equalStrings(a.impl(), b.impl()));
    b.hash();
    EXPECT_TRUE(equalStrings(a.impl(), b.impl()));
    String c(bytes("same text HERE"));
    c.hash();
    EXPECT_FALSE(equalStrings(a.impl(), c.impl()));
}

TEST(StringEquality, WordComparisonsAtEveryLength)
{
    // A difference at each position of texts of lengths 1 to 40, in both widths.
    for (unsigned length = 1; length <= 40; ++length) {
        std::vector<LChar> base(length);
        for (unsigned i = 0; i < length; ++i)
            base[i] = static_cast<LChar>('a' + i % 26);
        String a8((std::span<const LChar>(base)));
        std::vector<UChar> base16(base.begin(), base.end());
        base16[0] = 0x3000;
        String a16((std::span<const UChar>(base16)));
        for (unsigned position = 0; position < length; ++position) {
            auto changed = base;
            changed[position] ^= 1;
            EXPECT_FALSE(equalStrings(a8.impl(), String(std::span<const LChar>(changed)).impl())) << length << " " << position;
            auto changed16 = base16;
            changed16[position] ^= 0x100;
            EXPECT_FALSE(equalStrings(a16.impl(), String(std::span<const UChar>(changed16)).impl())) << length << " " << position;
        }
        EXPECT_TRUE(equalStrings(a8.impl(), String(std::span<const LChar>(base)).impl()));
        EXPECT_TRUE(equalStrings(a16.impl(), String(std::span<const UChar>(base16)).impl()));
    }
}

TEST(StringEquality, Views)
{
    EXPECT_TRUE(equal(StringView("abc"_s), "abc"_s));
    EXPECT_FALSE(equal(StringView("abc"_s), "abd"_s));
    EXPECT_FALSE(equal(StringView("abc"_s), "ab"_s));
    EXPECT_TRUE(equal(StringView(), StringView("")));
    EXPECT_TRUE(equal(StringView(), ASCIILiteral()));
    const UChar units[] = { 'a', 'b', 'c' };
    EXPECT_TRUE(equal(StringView(std::span<const UChar>(units)), "abc"_s));
}

TEST(StringEquality, IgnoringASCIICase)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        { "", "", true },
        { "Hello", "hELLO", true },
        { "Hello", "hELLO!", false },
        { "@[`{", "@[`{", true },
        { "@", "`", false },
        { "[", "{", false },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "abcdefghijklmnopqrstuvwxyz0123456789", true },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "abcdefghijklmnopqrstuvwxyz0123456788", false },
        { "\xc0\xc0\xc0\xc0\xc0\xc0\xc0\xc0\xc0\xc0\xc0\xc0\xc0\xc0\xc0\xc0", "\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0", false },
        { "\xc0", "\xe0", false },
        { "\xdaZZZZZZZZZZZZZZZ", "\xdazzzzzzzzzzzzzzz", true },
        { "ZZZZZZZZZZZZZZZZ\xdb", "zzzzzzzzzzzzzzzz\xfb", false },
    };
    for (auto& c : cases) {
        String a(bytes(c.a));
        String b(bytes(c.b));
        EXPECT_EQ(equalIgnoringASCIICase(a.impl(), b.impl()), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(equalIgnoringASCIICase(StringView(a), StringView(b)), c.equal) << c.a;
        auto wideA = widened(c.a);
        String a16 = StringImpl::create(std::span<const UChar>(wideA));
        EXPECT_EQ(equalIgnoringASCIICase(StringView(a16), StringView(b)), c.equal) << c.a;
        EXPECT_EQ(equalIgnoringASCIICase(StringView(b), StringView(a16)), c.equal) << c.a;
    }
}

// Same-width texts of 16 bytes or more fold a word at a time: a difference
// or a case change at every position, in both widths, must be seen exactly
// as the unit-by-unit rule sees it.
TEST(StringEquality, IgnoringASCIICaseWordAtATime)
{
    auto foldsEqual = [](UChar a, UChar b) { return KTL::toASCIILower(a) == KTL::toASCIILower(b); };
    // Pairs around the edges of 'A'-'Z' and of the lanes' top bits.
    const UChar pairs[][2] = {
        { 'A', 'a' },
        { 'Z', 'z' },
        { '@', '`' },
        { '[', '{' },
        { 'a', 'A' },
        { 'm', 'n' },
        { 0xC0, 0xE0 },
        { 0xC1, 0xE1 },
        { 0xDA, 0xFA },
        { 0x80, 0xA0 },
        { 0x141, 0x161 },
        { 0x8041, 0x8061 },
        { 0x7F41, 0x7F61 },
        { 0x0041, 0x0161 },
        { 0xFF5A, 0xFF7A },
    };
    for (unsigned length : { 1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 33u }) {
        for (auto& pair : pairs) {
            bool is8Bit = pair[0] < 0x100 && pair[1] < 0x100;
            for (unsigned position = 0; position < length; ++position) {
                std::vector<UChar> a(length);
                for (unsigned i = 0; i < length; ++i)
                    a[i] = static_cast<UChar>("qRsTuVwXyZ"[i % 10]);
                std::vector<UChar> b = a;
                for (unsigned i = 0; i < length; ++i)
                    b[i] = static_cast<UChar>(KTL::toASCIILower(b[i]) ^ ((i & 1) ? 0x20 : 0));
                a[position] = pair[0];
                b[position] = pair[1];
                bool expected = foldsEqual(pair[0], pair[1]);
                String a16 = StringImpl::create(std::span<const UChar>(a));
                String b16 = StringImpl::create(std::span<const UChar>(b));
                EXPECT_EQ(equalIgnoringASCIICase(StringView(a16), StringView(b16)), expected) << length << " " << position << " " << unsigned(pair[0]);
                if (is8Bit) {
                    String a8 = StringImpl::createNarrowing(std::span<const UChar>(a));
                    String b8 = StringImpl::createNarrowing(std::span<const UChar>(b));
                    EXPECT_EQ(equalIgnoringASCIICase(a8.impl(), b8.impl()), expected) << length << " " << position << " " << unsigned(pair[0]);
                }
            }
        }
    }
}

TEST(StringComparison, CodePointCompare)
{
    const UChar a16[] = { 'a' };
    const UChar high[] = { 0x3042 };
    struct Case {
        StringView a;
        StringView b;
        int expected;
    } cases[] = {
        { "ab"_s, "abc"_s, -1 },
        { "abc"_s, "ab"_s, 1 },
        { "abc"_s, "abc"_s, 0 },
        { ""_s, ""_s, 0 },
        { "b"_s, std::span<const UChar>(a16), 1 },
        { std::span<const UChar>(a16), "b"_s, -1 },
        { std::span<const UChar>(high), "\xff"_s, 1 },
        { "abcdefgh"_s, "abcdefgi"_s, -1 },
        { "abcd\x80xyz"_s, "abcd\x7fxyz"_s, 1 },
        { "zzzz"_s, "aaaab"_s, 1 },
    };
    for (auto& c : cases)
        EXPECT_EQ(codePointCompare(c.a, c.b), c.expected);
}

TEST(StringComparison, StartsAndEndsWith)
{
    StringView text("prefix-body-suffix"_s);
    EXPECT_TRUE(text.startsWith("prefix"_s));
    EXPECT_TRUE(text.startsWith(""_s));
    EXPECT_TRUE(text.startsWith(StringView()));
    EXPECT_FALSE(text.startsWith("prefiz"_s));
    EXPECT_TRUE(text.endsWith("suffix"_s));
    EXPECT_FALSE(text.endsWith("suffi"_s));
    EXPECT_FALSE("ab"_s == StringView());
    EXPECT_FALSE(StringView("ab"_s).startsWith("abc"_s));
    EXPECT_FALSE(StringView("ab"_s).endsWith("xab"_s));
    const UChar units[] = { 's', 'u', 'f', 'f', 'i', 'x' };
    EXPECT_TRUE(text.endsWith(std::span<const UChar>(units)));
}

} // namespace
