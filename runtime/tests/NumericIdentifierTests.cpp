#include "ktl/text/SymbolImpl.h"
#include "runtime/tests/RecordingVisitor.h"
#include "runtime/tests/StringTestSupport.h"
#include "runtime/vm/NumericStrings.h"
#include "runtime/vm/SmallStrings.h"

#include <cmath>
#include <limits>

namespace ZVN {
namespace {

class NumericIdentifierTest : public StringTest {
protected:
    static std::string text(const Identifier& identifier)
    {
        CString utf8 = String(identifier.impl()).utf8();
        return std::string(utf8.data(), utf8.length());
    }
    static NumericStringCache& caches() { return vm().numericStrings; }
};

TEST_F(NumericIdentifierTest, UnsignedKeysComeFromTheCachesAsAtoms)
{
    for (unsigned value : { 5u, 5000u, 4294967295u }) {
        Identifier first = Identifier::from(vm(), value);
        EXPECT_EQ(text(first), std::to_string(value));
        EXPECT_TRUE(first.impl()->isAtom());
        EXPECT_EQ(first, Identifier::fromString(vm(), std::to_string(value).c_str()));
        // The second request reuses the cached text: no new string body.
        const StringImpl* cached = value < NumericStringCache::smallIntCacheSize
            ? caches().smallIntCacheEntry(value).string.impl()
            : caches().unsignedCacheEntry(NumericStringCache::unsignedCacheIndex(value)).string.impl();
        ASSERT_NE(cached, nullptr);
        EXPECT_EQ(String(const_cast<StringImpl*>(cached)), String(first.impl()));
        EXPECT_EQ(Identifier::from(vm(), value), first);
        EXPECT_EQ(value < NumericStringCache::smallIntCacheSize
                ? caches().smallIntCacheEntry(value).string.impl()
                : caches().unsignedCacheEntry(NumericStringCache::unsignedCacheIndex(value)).string.impl(),
            cached);
    }
    EXPECT_EQ(NumericStringCache::unsignedCacheIndex(5000), KTL::hashUint64(5000) & 1023);
}

TEST_F(NumericIdentifierTest, SignedKeysUseTheSmallTableOnlyFrom0To1023)
{
    Identifier minusOne = Identifier::from(vm(), -1);
    EXPECT_EQ(text(minusOne), "-1");
    const auto& minusOneEntry = caches().intCacheEntry(NumericStringCache::intCacheIndex(-1));
    EXPECT_EQ(minusOneEntry.key, -1);
    EXPECT_EQ(minusOneEntry.string, String(minusOne.impl()));
    EXPECT_EQ(NumericStringCache::intCacheIndex(-1), KTL::hashUint64(0xffffffffu) & 1023);

    EXPECT_EQ(text(Identifier::from(vm(), 1023)), "1023");
    EXPECT_EQ(caches().smallIntCacheEntry(1023).string, String("1023"));

    Identifier big = Identifier::from(vm(), 1024);
    EXPECT_EQ(text(big), "1024");
    const auto& bigEntry = caches().intCacheEntry(NumericStringCache::intCacheIndex(1024));
    EXPECT_EQ(bigEntry.key, 1024);
    EXPECT_EQ(bigEntry.string, String("1024"));

    EXPECT_EQ(text(Identifier::from(vm(), std::numeric_limits<int>::min())), "-2147483648");
}

TEST_F(NumericIdentifierTest, DoubleKeys)
{
    EXPECT_EQ(text(Identifier::from(vm(), 0.5)), "0.5");
    ASSERT_NE(caches().doubleCache(), nullptr);
    EXPECT_EQ(NumericStringCache::doubleCacheIndex(0.5), (0x3fe00000u ^ 0u) & 4095);

    // +0 and -0 share one entry (index 0 and index 0x800 differ, so -0 finds
    // its own slot), and both give "0".
    Identifier zero = Identifier::from(vm(), 0.0);
    Identifier negativeZero = Identifier::from(vm(), -0.0);
    EXPECT_EQ(text(zero), "0");
    EXPECT_EQ(zero, negativeZero);

    // NaN never hits: its text is made again on every request.
    double nan = std::numeric_limits<double>::quiet_NaN();
    Identifier firstNaN = Identifier::from(vm(), nan);
    const auto& nanEntry = caches().doubleCache()[NumericStringCache::doubleCacheIndex(nan)];
    const StringImpl* firstBody = nanEntry.string.impl();
    Identifier secondNaN = Identifier::from(vm(), nan);
    EXPECT_EQ(text(secondNaN), "NaN");
    EXPECT_EQ(firstNaN, secondNaN);
    EXPECT_NE(nanEntry.string.impl(), firstBody);

    EXPECT_EQ(text(Identifier::from(vm(), 1e21)), "1e+21");
    EXPECT_EQ(text(Identifier::from(vm(), -std::numeric_limits<double>::infinity())), "-Infinity");
}

TEST_F(NumericIdentifierTest, IdentifiersFromSixteenBitCharacters)
{
    const UChar a = 'a';
    Identifier fromA = Identifier::fromCharacters(vm(), std::span<const UChar>(&a, 1));
    EXPECT_EQ(fromA.impl(), vm().smallStrings.singleCharacterString('a')->tryGetValueImpl());
    EXPECT_EQ(vm().smallStrings.singleCharacterStringImpl('a').get(), fromA.impl());

    Identifier empty = Identifier::fromCharacters(vm(), std::span<const UChar>());
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.impl()->length(), 0u);

    const UChar wide[] = { 0x3b1, 'b' };
    Identifier fromWide = Identifier::fromCharacters(vm(), std::span<const UChar>(wide, 2));
    EXPECT_TRUE(fromWide.impl()->isAtom());
    EXPECT_EQ(fromWide, Identifier::fromCharacters(vm(), std::span<const UChar>(wide, 2)));
    const UChar omega = 0x3c9;
    EXPECT_EQ(Identifier::fromCharacters(vm(), std::span<const UChar>(&omega, 1)).impl()->length(), 1u);
}

TEST_F(NumericIdentifierTest, Dump)
{
    EXPECT_EQ(printed(Identifier()), "<null identifier>");
    EXPECT_EQ(printed(Identifier::fromString(vm(), String::fromUTF8("caf\xc3\xa9"))), "caf\xc3\xa9");
    Ref<SymbolStringImpl> privateName = SymbolStringImpl::createPrivate(*String("secret").impl());
    EXPECT_EQ(printed(Identifier::fromUid(privateName.get())), "PrivateSymbol.secret");
}

TEST_F(NumericIdentifierTest, SmallStringsOrderAndVisiting)
{
    VMSmallStrings& strings = vm().smallStrings;
    ASSERT_TRUE(strings.isInitialized());
    static const char* const words[] = { "default", "boolean", "false", "function", "number", "null", "object",
        "undefined", "string", "symbol", "bigint", "true", "[object ", "[object Null]", "[object Undefined]",
        "[object Object]", "[object Array]", "[object Function]", "[object Arguments]", "[object Date]",
        "[object RegExp]", "[object Error]", "[object Boolean]", "[object Number]", "[object String]", "bound ",
        "not-equal", "timed-out", "ok", "$", "fulfilled", "rejected" };
    static_assert(std::size(words) == VMSmallStrings::namedStringCount);
    for (unsigned index = 0; index < VMSmallStrings::namedStringCount; ++index) {
        JSString* word = strings.namedString(index);
        EXPECT_EQ(String(word->tryGetValueImpl()), String(words[index])) << index;
        EXPECT_TRUE(word->tryGetValueImpl()->isAtom()) << index;
    }
    EXPECT_EQ(strings.nullString(), strings.namedString(VMSmallStrings::Null));
    EXPECT_EQ(strings.hintString(2), strings.namedString(VMSmallStrings::StringWord));
    for (unsigned character : { 0u, 97u, 255u }) {
        StringImpl* body = strings.singleCharacterString(static_cast<uint8_t>(character))->tryGetValueImpl();
        ASSERT_EQ(body->length(), 1u);
        EXPECT_EQ(body->at(0), character);
        EXPECT_TRUE(body->isAtom());
    }

    strings.setNeedsToBeVisited();
    RecordingVisitor visitor;
    strings.visitStrongReferences(visitor);
    EXPECT_FALSE(strings.needsToBeVisited());
    ASSERT_EQ(visitor.cells.size(), 1u + 256u + 32u);
    EXPECT_EQ(visitor.cells[0], strings.emptyString());
    EXPECT_EQ(visitor.cells[1], strings.singleCharacterString(0));
    EXPECT_EQ(visitor.cells[256], strings.singleCharacterString(255));
    EXPECT_EQ(visitor.cells[257], strings.namedString(0));
    EXPECT_EQ(visitor.cells[288], strings.namedString(31));
}

TEST_F(NumericIdentifierTest, SingleCharacterBodiesBeforeInitialisation)
{
    VMSmallStrings uninitialized;
    RefPtr<StringImpl> body = uninitialized.singleCharacterStringImpl('z');
    EXPECT_TRUE(body->isAtom());
    EXPECT_EQ(body.get(), vm().smallStrings.singleCharacterString('z')->tryGetValueImpl());
}

} // namespace
} // namespace ZVN
