#include "ktl/tests/StringTestSupport.h"
#include "ktl/text/StringImpl.h"
#include "ktl/text/StringView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

using StringTestSupport::bytes;

// Counts the destruction of `External` bodies and what they hand back.
struct CountingReleaser final : KTL::ExternalStringReleaser {
    static inline std::atomic<unsigned> releases { 0 };
    static inline std::atomic<unsigned> deletions { 0 };
    static inline uint64_t lastContext { 0 };
    static inline const void* lastCharacters { nullptr };
    static inline uint32_t lastByteCount { 0 };

    ~CountingReleaser() override { ++deletions; }
    void release(uint64_t context, const void* characters, uint32_t byteCount) override
    {
        lastContext = context;
        lastCharacters = characters;
        lastByteCount = byteCount;
        ++releases;
    }
    static void reset()
    {
        releases = 0;
        deletions = 0;
        lastContext = 0;
        lastCharacters = nullptr;
        lastByteCount = 0;
    }
};

TEST(StringImpl, FieldLayout)
{
    String string(bytes("layout"));
    auto* bytes = reinterpret_cast<const uint8_t*>(string.impl());
    uint32_t refCount;
    uint32_t length;
    const void* data;
    uint32_t hashAndFlags;
    memcpy(&refCount, bytes + 0, 4);
    memcpy(&length, bytes + 4, 4);
    memcpy(&data, bytes + 8, 8);
    memcpy(&hashAndFlags, bytes + 16, 4);
    EXPECT_EQ(refCount, 2u);
    EXPECT_EQ(length, 6u);
    // Inline characters start right after the 20-byte header.
    EXPECT_EQ(data, bytes + 20);
    EXPECT_EQ(hashAndFlags, StringImpl::s_flagIs8Bit);
    EXPECT_EQ(memcmp(data, "layout", 6), 0);

    const UChar units[] = { 0x3042, 'x' };
    String wide((std::span<const UChar>(units)));
    EXPECT_EQ(wide.impl()->hashAndFlags(), 0u);
    EXPECT_EQ(wide.impl()->rawData(), reinterpret_cast<const uint8_t*>(wide.impl()) + 20);
}

TEST(StringImpl, SharedEmptyString)
{
    StringImpl* empty = StringImpl::empty();
    EXPECT_TRUE(empty->isStatic());
    EXPECT_EQ(empty->length(), 0u);
    EXPECT_EQ(empty->hashAndFlags(), (0xeec5a2u << 8) | StringImpl::s_flagIs8Bit | StringImpl::s_flagCostReported | StringImpl::s_flagIsAtom);
    EXPECT_EQ(empty->bufferKind(), StringImpl::BufferKind::Internal);
    EXPECT_NE(empty->characters8(), nullptr);

    uint32_t before = empty->refCount();
    EXPECT_EQ(before & 1, 1u);
    {
        const UChar noUnits[] = { 0 };
        std::span<LChar> out8;
        std::span<UChar> out16;
        String results[] = {
            StringImpl::create(std::span<const LChar>()),
            StringImpl::create(std::span<const UChar>(noUnits, size_t(0))),
            StringImpl::createUninitialized(0, out8),
            StringImpl::createUninitialized(0, out16),
            StringImpl::createFromLiteral(""_s),
            StringImpl::createLatin1IfPossible(std::span<const UChar>()),
            StringImpl::createNarrowing(std::span<const UChar>()),
            StringImpl::createImmortal(std::span<const LChar>()),
            String::fromUTF8("", 0),
            emptyString(),
        };
        for (auto& result : results) {
            EXPECT_EQ(result.impl(), empty);
            EXPECT_FALSE(result.isNull());
            EXPECT_TRUE(result.isEmpty());
        }
        EXPECT_TRUE(out8.empty());
        EXPECT_TRUE(out16.empty());
        // The immortal count may have wrapped (null symbols release the empty
        // body without taking a reference on it), so compare modulo 2^32.
        EXPECT_EQ(empty->refCount(), static_cast<uint32_t>(before + 2 * std::size(results)));
    }
    EXPECT_EQ(empty->refCount(), before);
}

TEST(StringImpl, NullStringDiffersFromEmpty)
{
    String null;
    String empty = emptyString();
    EXPECT_TRUE(null.isNull());
    EXPECT_TRUE(null.isEmpty());
    EXPECT_FALSE(empty.isNull());
    EXPECT_FALSE(null == empty);
    EXPECT_TRUE(null == String());
    EXPECT_TRUE(StringImpl::createFromLiteral(ASCIILiteral()).isNull());
    EXPECT_TRUE(String(ASCIILiteral()).isNull());
    EXPECT_TRUE(String::fromUTF8(static_cast<const char*>(nullptr), 0).isNull());
    EXPECT_TRUE(String::fromUTF8(static_cast<const char*>(nullptr)).isNull());
    EXPECT_EQ(null.length(), 0u);
    EXPECT_TRUE(null.is8Bit());
    EXPECT_TRUE(null == ASCIILiteral());
    EXPECT_FALSE(null == ""_s);
    EXPECT_TRUE(empty == ""_s);
}

TEST(StringImpl, CopyAndNarrowingCreation)
{
    String text = StringImpl::create(bytes("hello"));
    EXPECT_TRUE(text.is8Bit());
    EXPECT_EQ(text.length(), 5u);
    EXPECT_TRUE(text == "hello"_s);

    const UChar latin1[] = { 0x41, 0xFF };
    const UChar beyond[] = { 0x41, 0x100 };
    String narrowed = StringImpl::createLatin1IfPossible(std::span<const UChar>(latin1));
    EXPECT_TRUE(narrowed.is8Bit());
    EXPECT_EQ(narrowed[1], 0xFF);
    String wide = StringImpl::createLatin1IfPossible(std::span<const UChar>(beyond));
    EXPECT_FALSE(wide.is8Bit());
    EXPECT_EQ(wide[1], 0x100);
    // Copies never narrow on their own.
    EXPECT_FALSE(StringImpl::create(std::span<const UChar>(latin1)).is8Bit());
    // The 8-units-at-a-time test finds a wide unit in any position.
    for (unsigned position = 0; position < 20; ++position) {
        UChar units[20];
        for (auto& unit : units)
            unit = 'a';
        units[position] = 0x1FF;
        EXPECT_FALSE(StringImpl::createLatin1IfPossible(std::span<const UChar>(units)).is8Bit()) << position;
    }
    String fromNarrowing = StringImpl::createNarrowing(std::span<const UChar>(latin1));
    EXPECT_TRUE(fromNarrowing == narrowed);

    std::span<UChar> out;
    String uninitialized = StringImpl::createUninitialized(3, out);
    ASSERT_EQ(out.size(), 3u);
    out[0] = 'a';
    out[1] = 0x3042;
    out[2] = 'c';
    EXPECT_FALSE(uninitialized.is8Bit());
    EXPECT_EQ(uninitialized[1], 0x3042);
}

TEST(StringImpl, LiteralsAreNotCopied)
{
    static const char literal[] = "shared characters";
    String string = StringImpl::createFromLiteral(ASCIILiteral(literal));
    EXPECT_EQ(string.impl()->characters8(), reinterpret_cast<const LChar*>(literal));
    EXPECT_EQ(string.length(), sizeof(literal) - 1);
    EXPECT_EQ(string.impl()->bufferKind(), StringImpl::BufferKind::Internal);
    EXPECT_TRUE(string.is8Bit());

    // A fresh zero-length body, not the shared empty string.
    String zero = StringImpl::createWithoutCopying(std::span<const LChar>(reinterpret_cast<const LChar*>(literal), size_t(0)));
    EXPECT_NE(zero.impl(), StringImpl::empty());
    EXPECT_EQ(zero.length(), 0u);
    EXPECT_TRUE(zero == emptyString());
}

TEST(StringImpl, StaticBodies)
{
    static constinit StaticStringImpl builtIn("Symbol.hasInstance");
    StringImpl& body = builtIn;
    EXPECT_EQ(body.refCount(), 1u);
    EXPECT_EQ(body.existingHash(), 0x816be7u);
    EXPECT_EQ(body.hashAndFlags() & 0xff, StringImpl::s_flagIs8Bit | StringImpl::s_flagCostReported);
    EXPECT_EQ(body.length(), 18u);
    {
        String a(body);
        String b = a;
        EXPECT_EQ(body.refCount(), 5u);
    }
    EXPECT_EQ(body.refCount(), 1u);
    EXPECT_TRUE(String(body) == "Symbol.hasInstance"_s);
}

TEST(StringImpl, ImmortalBodiesAreNeverFreed)
{
    String immortal = StringImpl::createImmortal(bytes("immortal"));
    StringImpl* body = immortal.impl();
    EXPECT_TRUE(body->isStatic());
    EXPECT_EQ(body->refCount() & 1, 1u);
    EXPECT_EQ(body->existingHash(), StringHasher::computeHash8Bit(bytes("immortal")));
    // Drop every reference and more: the count stays odd and never frees.
    immortal = String();
    for (int i = 0; i < 10; ++i) {
        String again(body);
        String copy = again;
    }
    EXPECT_TRUE(String(body) == "immortal"_s);

    const UChar latin1[] = { 'x', 0xE9 };
    String narrowed = StringImpl::createImmortal(std::span<const UChar>(latin1));
    EXPECT_TRUE(narrowed.is8Bit());
    EXPECT_TRUE(narrowed.impl()->isStatic());
    EXPECT_NE(narrowed.impl()->existingHash(), 0u);
}

TEST(StringImpl, CopyMoveAndSelfAssignment)
{
    String a(bytes("value"));
    StringImpl* body = a.impl();
    String b = a;
    EXPECT_EQ(body->refCount(), 4u);
    String c = std::move(b);
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(body->refCount(), 4u);
    a = a;
    EXPECT_EQ(body->refCount(), 4u);
    c = std::move(c);
    EXPECT_EQ(c.impl(), body);
    c = String(bytes("other"));
    EXPECT_EQ(body->refCount(), 2u);
    EXPECT_TRUE(body->hasOneRef());
}

TEST(StringImpl, SubstringsKeepTheirBaseAlive)
{
    CountingReleaser::reset();
    static const char characters[] = "0123456789abcdef";
    String base = StringImpl::createExternal(bytes(characters), new CountingReleaser, 77);
    String substring = StringImpl::createSubstringSharingImpl(*base.impl(), 4, 6);
    EXPECT_EQ(substring.impl()->bufferKind(), StringImpl::BufferKind::Substring);
    EXPECT_EQ(substring.impl()->substringBase(), base.impl());
    EXPECT_TRUE(substring == "456789"_s);
    EXPECT_EQ(substring.impl()->costInBytes(), 16u);

    // A substring of a substring points at the base itself.
    String inner = StringImpl::createSubstringSharingImpl(*substring.impl(), 1, 2);
    EXPECT_EQ(inner.impl()->substringBase(), base.impl());
    EXPECT_TRUE(inner == "56"_s);

    base = String();
    substring = String();
    EXPECT_EQ(CountingReleaser::releases, 0u);
    EXPECT_TRUE(inner == "56"_s);
    inner = String();
    EXPECT_EQ(CountingReleaser::releases, 1u);
    EXPECT_EQ(CountingReleaser::deletions, 1u);
    EXPECT_EQ(CountingReleaser::lastContext, 77u);
    EXPECT_EQ(CountingReleaser::lastCharacters, characters);
    EXPECT_EQ(CountingReleaser::lastByteCount, 16u + 24u);
}

TEST(StringImpl, ExternalAndOwnedDestruction)
{
    CountingReleaser::reset();
    const UChar units[] = { 0x3042, 0x3044 };
    {
        String wide = StringImpl::createExternal(std::span<const UChar>(units), new CountingReleaser, 5);
        EXPECT_FALSE(wide.is8Bit());
        EXPECT_EQ(wide.impl()->bufferKind(), StringImpl::BufferKind::External);
    }
    EXPECT_EQ(CountingReleaser::releases, 1u);
    EXPECT_EQ(CountingReleaser::lastByteCount, 4u + 24u);
    EXPECT_EQ(CountingReleaser::deletions, 1u);

    // The no-release context skips the release call but still deletes.
    {
        String silent = StringImpl::createExternal(bytes("x"), new CountingReleaser, KTL::ExternalStringReleaser::noReleaseContext);
    }
    EXPECT_EQ(CountingReleaser::releases, 1u);
    EXPECT_EQ(CountingReleaser::deletions, 2u);
    {
        String unowned = StringImpl::createExternal(bytes("x"), nullptr, KTL::ExternalStringReleaser::noReleaseContext);
    }

    auto* block = static_cast<LChar*>(mallocOrCrash(3));
    memcpy(block, "own", 3);
    String owned = StringImpl::adoptOwned(std::span<LChar>(block, 3));
    EXPECT_EQ(owned.impl()->bufferKind(), StringImpl::BufferKind::Owned);
    EXPECT_TRUE(owned == "own"_s);
}

// Two threads release the last two references at once: exactly one destroys.
TEST(StringImpl, ConcurrentReleaseDestroysOnce)
{
    CountingReleaser::reset();
    constexpr unsigned rounds = 2000;
    for (unsigned round = 0; round < rounds; ++round) {
        String first = StringImpl::createExternal(bytes("shared"), new CountingReleaser, round);
        String second = first;
        std::atomic<bool> go { false };
        std::thread other([&] {
            while (!go.load()) { }
            second = String();
        });
        go = true;
        first = String();
        other.join();
    }
    EXPECT_EQ(CountingReleaser::releases, rounds);
    EXPECT_EQ(CountingReleaser::deletions, rounds);
}

TEST(StringImpl, CostIsClaimedOnceAtTheBase)
{
    String base(bytes("a base text of some length"));
    String substring = StringImpl::createSubstringSharingImpl(*base.impl(), 2, 10);
    EXPECT_FALSE(base.impl()->isCostReported());
    EXPECT_EQ(substring.impl()->claimCostReport(), base.impl());
    EXPECT_TRUE(base.impl()->isCostReported());
    EXPECT_FALSE(substring.impl()->isCostReported());
    EXPECT_EQ(substring.impl()->claimCostReport(), nullptr);
    EXPECT_EQ(base.impl()->claimCostReport(), nullptr);
    // Static bodies are born reported.
    EXPECT_EQ(StringImpl::empty()->claimCostReport(), nullptr);
}

TEST(StringImpl, FromUTF8)
{
    String ascii = String::fromUTF8("hello");
    EXPECT_TRUE(ascii.is8Bit());
    EXPECT_TRUE(ascii == "hello"_s);

    String accent = String::fromUTF8("\xC3\xA9");
    ASSERT_FALSE(accent.isNull());
    EXPECT_FALSE(accent.is8Bit());
    EXPECT_EQ(accent.length(), 1u);
    EXPECT_EQ(accent[0], 0xE9);

    String astral = String::fromUTF8("a\xF0\x9F\x98\x80");
    ASSERT_EQ(astral.length(), 3u);
    EXPECT_EQ(astral[1], 0xD83D);
    EXPECT_EQ(astral[2], 0xDE00);

    for (const char* invalid : { "\xFF", "\xC3", "a\x80", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80" })
        EXPECT_TRUE(String::fromUTF8(invalid).isNull()) << invalid;
}

TEST(StringImpl, FromUTF8LongInputUsesAHeapBuffer)
{
    // Around the 1024-unit stack buffer, valid and invalid.
    for (size_t length : { 1023u, 1024u, 1025u, 5000u }) {
        std::string text(length - 2, 'x');
        text += "\xC3\xA9";
        String result = String::fromUTF8(text.data(), text.size());
        ASSERT_FALSE(result.isNull()) << length;
        EXPECT_EQ(result.length(), length - 1);
        EXPECT_EQ(result[length - 2], 0xE9);
        text.back() = '\xFF';
        EXPECT_TRUE(String::fromUTF8(text.data(), text.size()).isNull()) << length;
    }
}

using StringImplDeathTest = ::testing::Test;

TEST_F(StringImplDeathTest, LengthLimitsEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The characters are never read: the length check comes first.
    auto* fake = reinterpret_cast<const LChar*>(uintptr_t(0x1000));
    auto* fake16 = reinterpret_cast<const UChar*>(uintptr_t(0x1000));
    EXPECT_EXIT(StringImpl::create(std::span<const LChar>(fake, size_t(1) << 31)), ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(StringImpl::create(std::span<const UChar>(fake16, size_t(0x7ffffff4))), ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(StringImpl::createWithoutCopying(std::span<const LChar>(fake, size_t(1) << 31)), ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(String::fromUTF8(reinterpret_cast<const char*>(fake), size_t(1) << 31), ::testing::KilledBySignal(SIGABRT), "");
    std::span<LChar> out;
    EXPECT_TRUE(StringImpl::tryCreateUninitialized(size_t(1) << 31, out).isNull());
    std::span<UChar> out16;
    EXPECT_TRUE(StringImpl::tryCreateUninitialized(0x7ffffff4, out16).isNull());
}

TEST_F(StringImplDeathTest, DyingAtomLeavesItsTable)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        KTL::setAtomStringRemover([](StringImpl& body) {
            fprintf(stderr, "atom removed: %u\n", body.length());
            _exit(3);
        });
        String atom(std::span<const LChar>(reinterpret_cast<const LChar*>("atom"), 4));
        atom.impl()->setIsAtom();
    },
        ::testing::ExitedWithCode(3), "atom removed: 4");
}

} // namespace
