#include "ktl/containers/Vector.h"
#include "ktl/core/RefPtr.h"
#include "ktl/tests/StringTestSupport.h"
#include "ktl/text/AtomString.h"
#include "ktl/text/String.h"
#include "ktl/text/StringView.h"
#include "ktl/threading/Thread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using StringTestSupport::bytes;
using StringTestSupport::string16;
using StringTestSupport::string8;

using Kind = StringImpl::BufferKind;

std::u16string u16Units(StringView view)
{
    std::u16string result;
    for (unsigned i = 0; i < view.length(); ++i)
        result.push_back(view[i]);
    return result;
}

std::u16string u16Units(const String& string)
{
    return u16Units(StringView(string));
}

bool hasInlineCharacters(const String& string)
{
    return string.impl()->rawData() == reinterpret_cast<const char*>(string.impl()) + StringImpl::headerSize;
}

// A 24-byte `Internal` body over static characters of either width, as atom
// and literal bodies are made.
class BodyOverStaticCharacters final : public StringImpl {
public:
    template<typename CharacterType>
    static String create(std::span<const CharacterType> characters)
    {
        void* block = mallocOrCrash(outOfLineBodySize);
        uint32_t flags = sizeof(CharacterType) == 1 ? s_flagIs8Bit : 0;
        return String::adopt(new (block) BodyOverStaticCharacters(static_cast<unsigned>(characters.size()), characters.data(), flags));
    }

private:
    BodyOverStaticCharacters(unsigned length, const void* characters, uint32_t flags)
        : StringImpl(length, characters, flags)
    {
    }
};

struct CountingOperationsReleaser final : KTL::ExternalStringReleaser {
    void release(uint64_t, const void*, uint32_t) override { ++releases; }
    static inline unsigned releases { 0 };
};

// Substrings.

TEST(StringSubstringSharingImpl, EightBitShortResultsAreCopiedLongOnesShare)
{
    String base = string8("abcdefghijklmnopqrst");
    ASSERT_EQ(base.length(), 20u);

    EXPECT_EQ(base.substringSharingImpl(25, 3).impl(), StringImpl::empty());
    EXPECT_EQ(base.substringSharingImpl(20, 0).impl(), StringImpl::empty());
    EXPECT_EQ(base.substringSharingImpl(4, 0).impl(), StringImpl::empty());
    EXPECT_EQ(base.substringSharingImpl(0, 100).impl(), base.impl());
    EXPECT_EQ(base.substringSharingImpl(0).impl(), base.impl());
    EXPECT_EQ(base.impl()->refCount(), 2u);

    String twelve = base.substringSharingImpl(5, 12);
    EXPECT_EQ(twelve.impl()->bufferKind(), Kind::Internal);
    EXPECT_TRUE(hasInlineCharacters(twelve));
    EXPECT_TRUE(twelve == "fghijklmnopq"_s);
    EXPECT_EQ(base.impl()->refCount(), 2u);

    String thirteen = base.substringSharingImpl(5, 13);
    StringImpl* body = thirteen.impl();
    EXPECT_EQ(body->bufferKind(), Kind::Substring);
    EXPECT_EQ(body->refCount(), 2u);
    EXPECT_EQ(body->length(), 13u);
    EXPECT_EQ(body->characters8(), base.impl()->characters8() + 5);
    EXPECT_EQ(body->hashAndFlags(), 6u);
    EXPECT_EQ(body->substringBase(), base.impl());
    EXPECT_EQ(base.impl()->refCount(), 4u);
    EXPECT_TRUE(thirteen == "fghijklmnopqr"_s);

    // Clamped: the whole substring is itself.
    EXPECT_EQ(thirteen.substringSharingImpl(0, 1000).impl(), body);
    // A substring of a substring shares the first base.
    String shorter = base.substringSharingImpl(2, 17).substringSharingImpl(1, 14);
    EXPECT_EQ(shorter.impl()->bufferKind(), Kind::Substring);
    EXPECT_EQ(shorter.impl()->substringBase(), base.impl());
    EXPECT_EQ(shorter.impl()->characters8(), base.impl()->characters8() + 3);
    EXPECT_TRUE(shorter == "defghijklmnopq"_s);

    thirteen = String();
    shorter = String();
    EXPECT_EQ(base.impl()->refCount(), 2u);
}

TEST(StringSubstringSharingImpl, NullAndEmptyStrings)
{
    EXPECT_TRUE(String().substringSharingImpl(0, 5).isNull());
    EXPECT_TRUE(String().substringSharingImpl(3, 0).isNull());
    EXPECT_EQ(emptyString().substringSharingImpl(0, 5).impl(), StringImpl::empty());
    EXPECT_EQ(emptyString().substringSharingImpl(7, 5).impl(), StringImpl::empty());
}

TEST(StringSubstringSharingImpl, SixteenBitResultsAreNarrowedCopiedOrShared)
{
    // Units 0-9 below 0x100, then a run with units of 0x100 and above.
    std::u16string text = u"abcd\u00e9fghij\u0100klm\u0101opqrs";
    ASSERT_EQ(text.size(), 20u);
    String base = string16(text);

    String narrowed = base.substringSharingImpl(0, 10);
    EXPECT_TRUE(narrowed.is8Bit());
    EXPECT_EQ(u16Units(narrowed), text.substr(0, 10));

    String copied = base.substringSharingImpl(10, 6);
    EXPECT_FALSE(copied.is8Bit());
    EXPECT_EQ(copied.impl()->bufferKind(), Kind::Internal);
    EXPECT_TRUE(hasInlineCharacters(copied));
    EXPECT_EQ(u16Units(copied), text.substr(10, 6));

    String shared = base.substringSharingImpl(10, 7);
    EXPECT_EQ(shared.impl()->bufferKind(), Kind::Substring);
    EXPECT_EQ(shared.impl()->hashAndFlags(), 2u);
    EXPECT_EQ(shared.impl()->characters16(), base.impl()->characters16() + 10);
    EXPECT_EQ(u16Units(shared), text.substr(10, 7));

    // Latin-1 units are narrowed up to 12 of them; 13 share.
    std::u16string wide(20, u'\u00e9');
    String latin = string16(wide);
    EXPECT_TRUE(latin.substringSharingImpl(1, 12).is8Bit());
    EXPECT_EQ(u16Units(latin.substringSharingImpl(1, 12)), wide.substr(0, 12));
    String thirteen = latin.substringSharingImpl(1, 13);
    EXPECT_FALSE(thirteen.is8Bit());
    EXPECT_EQ(thirteen.impl()->bufferKind(), Kind::Substring);
}

// Copies for other threads.

TEST(StringIsolatedCopy, LiteralCharactersArePointedAtOthersCopied)
{
    String literal = StringImpl::createFromLiteral("a literal of some length"_s);
    String copy = literal.isolatedCopy();
    EXPECT_NE(copy.impl(), literal.impl());
    EXPECT_EQ(copy.impl()->characters8(), literal.impl()->characters8());
    EXPECT_EQ(copy.impl()->bufferKind(), Kind::Internal);
    EXPECT_EQ(copy.impl()->hashAndFlags(), 4u);
    EXPECT_EQ(copy.impl()->refCount(), 2u);
    EXPECT_EQ(literal.impl()->refCount(), 2u);

    static const UChar wideUnits[] = { 0x3b1, 0x3b2, 0x3b3 };
    String wideLiteral = BodyOverStaticCharacters::create(std::span<const UChar>(wideUnits, 3));
    String wideCopy = wideLiteral.isolatedCopy();
    EXPECT_NE(wideCopy.impl(), wideLiteral.impl());
    EXPECT_EQ(wideCopy.impl()->characters16(), wideUnits);
    EXPECT_EQ(wideCopy.impl()->hashAndFlags(), 0u);

    static StaticStringImpl immortal("immortal text");
    String immortalString(immortal.impl());
    String immortalCopy = immortalString.isolatedCopy();
    EXPECT_NE(immortalCopy.impl(), &immortal.impl());
    EXPECT_EQ(immortalCopy.impl()->characters8(), immortal.impl().characters8());
    EXPECT_EQ(immortalCopy.impl()->refCount(), 2u);

    // Zero-length bodies over outside characters give the shared empty string.
    String zeroLength = StringImpl::createWithoutCopying(bytes(""));
    EXPECT_EQ(zeroLength.isolatedCopy().impl(), StringImpl::empty());
    String empty = emptyString();
    EXPECT_EQ(empty.isolatedCopy().impl(), StringImpl::empty());
    String null;
    EXPECT_TRUE(null.isolatedCopy().isNull());

    struct Case {
        const char* name;
        String string;
    };
    LChar* owned = static_cast<LChar*>(mallocOrCrash(5));
    memcpy(owned, "owned", 5);
    static const LChar externalText[] = "external";
    Case cases[] = {
        { "8-bit inline", string8("inline text") },
        { "16-bit inline", string16(u"wide \u0100 text") },
        { "substring", string8("a substring of a longer text").substringSharingImpl(2, 20) },
        { "owned", StringImpl::adoptOwned(std::span<LChar>(owned, 5)) },
        { "external", StringImpl::createExternal(std::span<const LChar>(externalText, 8), new CountingOperationsReleaser, 1) },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        String copy = test.string.isolatedCopy();
        EXPECT_NE(copy.impl(), test.string.impl());
        EXPECT_NE(copy.impl()->rawData(), test.string.impl()->rawData());
        EXPECT_TRUE(hasInlineCharacters(copy));
        EXPECT_EQ(copy.is8Bit(), test.string.is8Bit());
        EXPECT_EQ(u16Units(copy), u16Units(test.string));
        EXPECT_EQ(test.string.impl()->refCount(), 2u);
    }
}

TEST(StringIsolatedCopy, MovedSoleOwnerOfItsCharactersIsHandedOver)
{
    LChar* owned = static_cast<LChar*>(mallocOrCrash(5));
    memcpy(owned, "owned", 5);
    String cases[] = {
        string8("inline text"),
        string16(u"wide \u0100"),
        StringImpl::createFromLiteral("literal"_s),
        StringImpl::adoptOwned(std::span<LChar>(owned, 5)),
    };
    for (auto& string : cases) {
        StringImpl* body = string.impl();
        String result = std::move(string).isolatedCopy();
        EXPECT_EQ(result.impl(), body);
        EXPECT_TRUE(string.isNull());
        EXPECT_EQ(body->refCount(), 2u);
    }

    // Zero-length bodies are moved as they are.
    String zeroLength = StringImpl::createWithoutCopying(bytes(""));
    StringImpl* zeroLengthBody = zeroLength.impl();
    EXPECT_EQ(std::move(zeroLength).isolatedCopy().impl(), zeroLengthBody);
    String empty = emptyString();
    EXPECT_EQ(std::move(empty).isolatedCopy().impl(), StringImpl::empty());
    EXPECT_TRUE(String().isolatedCopy().isNull());
}

TEST(StringIsolatedCopy, MovedSharedAtomOrBorrowingBodyIsCopiedAndSourceKeepsIt)
{
    String shared = string8("held twice");
    String other = shared;
    StringImpl* sharedBody = shared.impl();
    String sharedCopy = std::move(shared).isolatedCopy();
    EXPECT_NE(sharedCopy.impl(), sharedBody);
    EXPECT_EQ(shared.impl(), sharedBody);
    EXPECT_EQ(sharedBody->refCount(), 4u);

    AtomString atom(bytes("an atom held once"));
    String atomString = atom.string();
    atom = AtomString();
    ASSERT_TRUE(atomString.impl()->isAtom());
    ASSERT_EQ(atomString.impl()->refCount(), 2u);
    StringImpl* atomBody = atomString.impl();
    String atomCopy = std::move(atomString).isolatedCopy();
    EXPECT_NE(atomCopy.impl(), atomBody);
    EXPECT_FALSE(atomCopy.impl()->isAtom());
    EXPECT_EQ(atomString.impl(), atomBody);

    // A sole-owned substring still shares its base: it is copied, and the
    // copy holds no reference to the base.
    String base = string8("the base of a shared substring");
    String substring = base.substringSharingImpl(1, 20);
    ASSERT_EQ(substring.impl()->refCount(), 2u);
    StringImpl* substringBody = substring.impl();
    String substringCopy = std::move(substring).isolatedCopy();
    EXPECT_NE(substringCopy.impl(), substringBody);
    EXPECT_EQ(substringCopy.impl()->bufferKind(), Kind::Internal);
    EXPECT_TRUE(hasInlineCharacters(substringCopy));
    EXPECT_EQ(substring.impl(), substringBody);
    substring = String();
    EXPECT_EQ(base.impl()->refCount(), 2u);
    EXPECT_TRUE(substringCopy == "he base of a shared "_s);

    // External characters belong to their outside owner: copied too.
    static const LChar externalText[] = "external text";
    CountingOperationsReleaser::releases = 0;
    String external = StringImpl::createExternal(std::span<const LChar>(externalText, 13), new CountingOperationsReleaser, 1);
    StringImpl* externalBody = external.impl();
    String externalCopy = std::move(external).isolatedCopy();
    EXPECT_NE(externalCopy.impl(), externalBody);
    EXPECT_EQ(external.impl(), externalBody);
    external = String();
    EXPECT_EQ(CountingOperationsReleaser::releases, 1u);
    EXPECT_TRUE(externalCopy == "external text"_s);
}

// A substring whose base is this thread's atom, moved out as an isolated copy
// and dropped on another thread: the base must not go with it, since the last
// release of an atom away from its thread ends the process.
TEST(StringIsolatedCopyDeathTest, MovedSubstringOfAnAtomIsSafeToDropOnAnotherThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        String substring;
        {
            AtomString atom(bytes("an atom that only a substring keeps"));
            substring = atom.string().substringSharingImpl(3, 20);
        }
        String forWorker = std::move(substring).isolatedCopy();
        RefPtr<Thread> worker = Thread::create("isolated", [&] {
            forWorker = String();
        });
        worker->waitForCompletion();
        substring = String();
        _exit(0);
    },
        testing::ExitedWithCode(0), "");
}

// Strings from bytes, code points and numbers.

TEST(StringFromBytes, UTF8WithLatin1Fallback)
{
    String accented = String::fromUTF8WithLatin1Fallback("\xC3\xA9", 2);
    EXPECT_FALSE(accented.is8Bit());
    EXPECT_EQ(u16Units(accented), u"\u00e9");

    String fallback = String::fromUTF8WithLatin1Fallback("\xE9", 1);
    EXPECT_TRUE(fallback.is8Bit());
    EXPECT_EQ(u16Units(fallback), u"\u00e9");

    String mixed = String::fromUTF8WithLatin1Fallback("caf\xC3\xA9 \xFF", 7);
    EXPECT_TRUE(mixed.is8Bit());
    EXPECT_EQ(u16Units(mixed), u"caf\u00c3\u00a9 \u00ff");

    EXPECT_TRUE(String::fromUTF8WithLatin1Fallback("ascii", 5).is8Bit());
    EXPECT_TRUE(String::fromUTF8WithLatin1Fallback(nullptr, 0).isNull());
    EXPECT_EQ(String::fromUTF8WithLatin1Fallback("", 0).impl(), StringImpl::empty());
}

TEST(StringFromBytes, UTF8ReplacingInvalidSequences)
{
    struct Case {
        std::string bytes;
        std::u16string units;
    };
    const Case cases[] = {
        { "a\xFF"
          "b",
            u"a\ufffdb" },
        { "\xE2\x82"
          "a",
            u"\ufffda" },
        { "\xC3\xA9", u"\u00e9" },
        { "\xF0\x9F\x98\x80", u"\U0001F600" },
        { "\xED\xA0\x80", u"\ufffd\ufffd\ufffd" },
        { "\xC0\xAF", u"\ufffd\ufffd" },
        { "x\xF4\x90\x80\x80", u"x\ufffd\ufffd\ufffd\ufffd" },
        { "\xE2\x82\xAC\xE2", u"\u20ac\ufffd" },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.bytes);
        String result = String::fromUTF8ReplacingInvalidSequences(test.bytes.data(), test.bytes.size());
        EXPECT_FALSE(result.is8Bit());
        EXPECT_EQ(u16Units(result), test.units);
    }

    String ascii = String::fromUTF8ReplacingInvalidSequences("plain", 5);
    EXPECT_TRUE(ascii.is8Bit());
    EXPECT_TRUE(ascii == "plain"_s);
    EXPECT_TRUE(String::fromUTF8ReplacingInvalidSequences(nullptr, 0).isNull());
    EXPECT_EQ(String::fromUTF8ReplacingInvalidSequences("", 0).impl(), StringImpl::empty());
}

TEST(StringFromBytes, LongInputsAroundTheStackBuffer)
{
    // 1024 bytes fit the frame's buffer; 1025 and more take the heap.
    for (size_t length : { size_t(1023), size_t(1024), size_t(1025), size_t(5000) }) {
        SCOPED_TRACE(length);
        std::string bytes(length, 'a');
        bytes[0] = '\xFF';
        bytes[length - 2] = '\xC3';
        bytes[length - 1] = '\xA9';
        std::u16string expected(length - 1, u'a');
        expected[0] = 0xFFFD;
        expected[length - 2] = 0xE9;
        String replaced = String::fromUTF8ReplacingInvalidSequences(bytes.data(), bytes.size());
        EXPECT_EQ(u16Units(replaced), expected);

        String fallback = String::fromUTF8WithLatin1Fallback(bytes.data(), bytes.size());
        EXPECT_TRUE(fallback.is8Bit());
        EXPECT_EQ(fallback.length(), length);
    }
}

TEST(StringFromBytesDeathTest, LengthsOf2To31AndMoreCrash)
{
    static const LChar fake[1] = { 'a' };
    std::span<const LChar> huge(fake, size_t(1) << 31);
    EXPECT_EXIT(String::fromUTF8ReplacingInvalidSequences(huge), testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(String::fromUTF8WithLatin1Fallback(huge), testing::KilledBySignal(SIGABRT), "");
    // A null pointer is the null String whatever the count.
    EXPECT_TRUE(String::fromUTF8ReplacingInvalidSequences(std::span<const LChar>(static_cast<const LChar*>(nullptr), size_t(1) << 31)).isNull());
}

TEST(StringFromCodePoint, UnitsAndLimits)
{
    struct Case {
        char32_t codePoint;
        std::u16string units;
    };
    const Case cases[] = {
        { 0x41, u"A" },
        { 0xE9, u"\u00e9" },
        { 0xFFFF, u"\uffff" },
        { 0xD800, std::u16string(1, char16_t(0xD800)) },
        { 0x10000, u"\U00010000" },
        { 0x1F600, u"\U0001F600" },
        { 0x10FFFF, u"\U0010FFFF" },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(test.codePoint));
        String string = String::fromCodePoint(test.codePoint);
        EXPECT_FALSE(string.is8Bit());
        EXPECT_EQ(u16Units(string), test.units);
    }
    EXPECT_TRUE(String::fromCodePoint(0x110000).isNull());
    EXPECT_TRUE(String::fromCodePoint(0xFFFFFFFF).isNull());
}

TEST(StringFromBytes, NulTerminatedBytesAreLatin1Copies)
{
    static const char text[] = "caf\xE9";
    String string(text);
    EXPECT_TRUE(string.is8Bit());
    EXPECT_NE(string.impl()->rawData(), static_cast<const void*>(text));
    EXPECT_EQ(u16Units(string), u"caf\u00e9");
    EXPECT_TRUE(String(static_cast<const char*>(nullptr)).isNull());
    EXPECT_EQ(String(static_cast<const char*>("")).impl(), StringImpl::empty());
}

TEST(StringNumber, DecimalAndShortestTexts)
{
    struct IntegerCase {
        int32_t value;
        ASCIILiteral text;
    };
    const IntegerCase signedCases[] = {
        { std::numeric_limits<int32_t>::min(), "-2147483648"_s },
        { std::numeric_limits<int32_t>::max(), "2147483647"_s },
        { -1, "-1"_s },
        { 0, "0"_s },
        { 10, "10"_s },
        { -905, "-905"_s },
    };
    for (auto& test : signedCases) {
        String text = String::number(test.value);
        EXPECT_TRUE(text.is8Bit());
        EXPECT_TRUE(text == test.text) << test.value;
    }
    EXPECT_TRUE(String::number(0u) == "0"_s);
    EXPECT_TRUE(String::number(4294967295u) == "4294967295"_s);
    EXPECT_TRUE(String::number(1000000u) == "1000000"_s);

    struct DoubleCase {
        double value;
        ASCIILiteral text;
    };
    const DoubleCase doubleCases[] = {
        { 0.1, "0.1"_s },
        { -0.0, "0"_s },
        { 123.456, "123.456"_s },
        { 1e21, "1e+21"_s },
        { 1e-7, "1e-7"_s },
        { -5e-324, "-5e-324"_s },
        { std::numeric_limits<double>::infinity(), "Infinity"_s },
        { std::nan(""), "NaN"_s },
    };
    for (auto& test : doubleCases) {
        String text = String::number(test.value);
        EXPECT_TRUE(text.is8Bit());
        EXPECT_TRUE(text == test.text) << test.text.characters();
    }
}

// Splitting.

struct SplitCase {
    const char* name;
    String text;
    UChar separator;
    std::vector<std::u16string> pieces;
    std::vector<std::u16string> allPieces;
};

std::vector<std::u16string> unitsOfPieces(const Vector<String>& pieces)
{
    std::vector<std::u16string> result;
    for (auto& piece : pieces)
        result.push_back(u16Units(piece));
    return result;
}

TEST(StringSplit, PiecesWithAndWithoutEmptyEntries)
{
    std::string longText(200, 'x');
    longText[100] = ',';
    longText[150] = ',';
    std::u16string longWide(100, u'\u0101');
    longWide[9] = ',';
    longWide[50] = ',';
    longWide[99] = ',';
    const SplitCase cases[] = {
        { "leading, doubled and trailing separators", string8(",a,,b,"), ',', { u"a", u"b" }, { u"", u"a", u"", u"b", u"" } },
        { "null", String(), ',', {}, { u"" } },
        { "empty", emptyString(), ',', {}, { u"" } },
        { "no separator", string8("abc"), ',', { u"abc" }, { u"abc" } },
        { "only a separator", string8(","), ',', {}, { u"", u"" } },
        { "separator above 0xFF in 8-bit text", string8("a,b"), UChar(0x12C), { u"a,b" }, { u"a,b" } },
        { "Latin-1 separator", string8("a\xE9"
                                       "b"),
            UChar(0xE9), { u"a", u"b" }, { u"a", u"b" } },
        { "beyond the first 64 bytes", string8(longText.c_str()), ',', { std::u16string(100, 'x'), std::u16string(49, 'x'), std::u16string(49, 'x') },
            { std::u16string(100, 'x'), std::u16string(49, 'x'), std::u16string(49, 'x') } },
        { "16-bit text", string16(longWide), ',', { longWide.substr(0, 9), longWide.substr(10, 40), longWide.substr(51, 48) },
            { longWide.substr(0, 9), longWide.substr(10, 40), longWide.substr(51, 48), u"" } },
        { "16-bit separator", string16(u"\u0100a\u0100\u0100b"), UChar(0x100), { u"a", u"b" }, { u"", u"a", u"", u"b" } },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(unitsOfPieces(test.text.split(test.separator)), test.pieces);
        EXPECT_EQ(unitsOfPieces(test.text.splitAllowingEmptyEntries(test.separator)), test.allPieces);
    }
}

TEST(StringSplit, PiecesAreFreshBodiesOfThePieceWidth)
{
    String text = string8("a piece longer than twelve characters;;and another one of them");
    Vector<String> pieces = text.splitAllowingEmptyEntries(';');
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_TRUE(hasInlineCharacters(pieces[0]));
    EXPECT_TRUE(hasInlineCharacters(pieces[2]));
    EXPECT_EQ(pieces[1].impl(), StringImpl::empty());
    EXPECT_EQ(text.impl()->refCount(), 2u);

    // Pieces of 16-bit text stay 16-bit, even when they would fit in 8 bits.
    Vector<String> wide = string16(u"ab;\u0100").split(';');
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_FALSE(wide[0].is8Bit());
    EXPECT_EQ(u16Units(wide[0]), u"ab");
}

TEST(StringSplit, CallbacksSeeViewsIntoTheText)
{
    String text = string8("one two  three");
    std::vector<std::pair<const void*, unsigned>> seen;
    text.splitWithCallback(' ', [&](StringView piece) {
        seen.emplace_back(piece.rawCharacters(), piece.length());
    });
    const LChar* characters = text.impl()->characters8();
    std::vector<std::pair<const void*, unsigned>> expected = { { characters, 3 }, { characters + 4, 3 }, { characters + 9, 5 } };
    EXPECT_EQ(seen, expected);

    // A callback object may be passed as itself.
    struct Counter final : SplitCallback {
        void operator()(StringView piece) override
        {
            ++calls;
            empties += piece.isEmpty();
        }
        unsigned calls { 0 };
        unsigned empties { 0 };
    } counter;
    text.splitAllowingEmptyEntriesWithCallback(' ', counter);
    EXPECT_EQ(counter.calls, 4u);
    EXPECT_EQ(counter.empties, 1u);

    // No call for the null or the empty string without empty entries; one
    // empty piece with them.
    unsigned calls = 0;
    auto count = [&](StringView piece) {
        ++calls;
        EXPECT_TRUE(piece.isEmpty());
    };
    String().splitWithCallback(',', count);
    emptyString().splitWithCallback(',', count);
    EXPECT_EQ(calls, 0u);
    String().splitAllowingEmptyEntriesWithCallback(',', count);
    emptyString().splitAllowingEmptyEntriesWithCallback(',', count);
    EXPECT_EQ(calls, 2u);
}

// Width changes and copies out.

TEST(StringWidth, ConvertTo16BitReplacesOnlyEightBitBodies)
{
    String text = string8("caf\xE9");
    String kept = text;
    text.convertTo16Bit();
    EXPECT_FALSE(text.is8Bit());
    EXPECT_EQ(u16Units(text), u"caf\u00e9");
    EXPECT_EQ(kept.impl()->refCount(), 2u);

    StringImpl* wideBody = text.impl();
    text.convertTo16Bit();
    EXPECT_EQ(text.impl(), wideBody);

    String null;
    null.convertTo16Bit();
    EXPECT_TRUE(null.isNull());
    String empty = emptyString();
    empty.convertTo16Bit();
    EXPECT_EQ(empty.impl(), StringImpl::empty());
}

TEST(StringWidth, NarrowFrom16Bit)
{
    const UChar units[] = { 'A', 0xFF, 0, 0x80 };
    String narrowed = String::narrowFrom16Bit(std::span<const UChar>(units, 4));
    EXPECT_TRUE(narrowed.is8Bit());
    EXPECT_EQ(u16Units(narrowed), std::u16string(units, 4));
    EXPECT_EQ(String::narrowFrom16Bit(std::span<const UChar>()).impl(), StringImpl::empty());
}

TEST(StringWidth, TryCopyToVector16)
{
    std::optional<Vector<UChar>> fromNull = String().tryCopyToVector16();
    ASSERT_TRUE(fromNull.has_value());
    EXPECT_TRUE(fromNull->isEmpty());

    std::optional<Vector<UChar>> fromEmpty = emptyString().tryCopyToVector16();
    ASSERT_TRUE(fromEmpty.has_value());
    EXPECT_EQ(fromEmpty->size(), 0u);
    EXPECT_EQ(fromEmpty->capacity(), 1u);

    for (const String& text : { string8("caf\xE9"), string16(u"\u0100bc\u00e9") }) {
        std::optional<Vector<UChar>> units = text.tryCopyToVector16();
        ASSERT_TRUE(units.has_value());
        EXPECT_EQ(std::u16string(units->data(), units->size()), u16Units(text));
        EXPECT_EQ(units->capacity(), 5u);
        // The room for a terminator is there: appending it does not move the buffer.
        const UChar* buffer = units->data();
        units->append(UChar(0));
        EXPECT_EQ(units->data(), buffer);
        units->append(UChar('!'));
        EXPECT_EQ(units->size(), 6u);
        EXPECT_EQ((*units)[5], u'!');
    }

    // A capacity of 2^30 units or more gives nothing (the characters are
    // never read: the body only claims that length).
    static const LChar fake[1] = { 'a' };
    String huge = StringImpl::createWithoutCopying(std::span<const LChar>(fake, (size_t(1) << 30) - 1));
    EXPECT_FALSE(huge.tryCopyToVector16().has_value());
    String justBelow = StringImpl::createWithoutCopying(std::span<const LChar>(fake, 1));
    EXPECT_TRUE(justBelow.tryCopyToVector16().has_value());
}

TEST(StringRefPtr, AssigningABodyTakesItsReferenceBeforeReleasingTheOld)
{
    String first = string8("first body");
    String second = string8("second body");
    RefPtr<StringImpl> pointer = first.impl();
    EXPECT_EQ(first.impl()->refCount(), 4u);
    pointer = second.impl();
    EXPECT_EQ(first.impl()->refCount(), 2u);
    EXPECT_EQ(second.impl()->refCount(), 4u);

    // Reassigning the body it holds as the only reference keeps it alive.
    StringImpl* sole = string8("held only by the pointer").leakImpl();
    RefPtr<StringImpl> only = adoptRef(sole);
    only = sole;
    EXPECT_EQ(only->refCount(), 2u);
    EXPECT_TRUE(String(only.get()) == "held only by the pointer"_s);
}

} // namespace
