#include "runtime/tests/StringTestSupport.h"
#include "runtime/vm/NumericStrings.h"
#include "runtime/vm/SmallStrings.h"

#include <limits>

namespace ZVN {
namespace {

class NumericStringCacheTest : public StringTest {
protected:
    static NumericStringCache& cache() { return vm().numericStrings; }
    static JSString* toString(JSValue number) { return number.toString(globalObject()); }
    static std::string text(JSString* cell)
    {
        CString utf8 = cell->value(globalObject()).utf8();
        return std::string(utf8.data(), utf8.length());
    }
};

TEST_F(NumericStringCacheTest, IntegersReuseTheirCells)
{
    EXPECT_EQ(toString(jsNumber(5)), vm().smallStrings.singleCharacterString('5'));
    EXPECT_EQ(cache().stringCellForInt32(vm(), 0), vm().smallStrings.singleCharacterString('0'));

    JSString* big = toString(jsNumber(1023));
    EXPECT_EQ(text(big), "1023");
    EXPECT_EQ(toString(jsNumber(1023)), big);
    JSString* beyond = toString(jsNumber(1024));
    EXPECT_EQ(text(beyond), "1024");
    EXPECT_EQ(toString(jsNumber(1024)), beyond);

    // Negative values take the hashed table, never the small-integer one.
    JSString* minusOne = toString(jsNumber(-1));
    EXPECT_EQ(text(minusOne), "-1");
    const auto& entry = cache().intCacheEntry(NumericStringCache::intCacheIndex(-1));
    EXPECT_EQ(entry.key, -1);
    EXPECT_EQ(entry.cell, minusOne);
    EXPECT_EQ(NumericStringCache::intCacheIndex(-1), KTL::hashUint64(0xffffffffull) & 1023);
    EXPECT_EQ(text(toString(jsNumber(INT32_MIN))), "-2147483648");
}

TEST_F(NumericStringCacheTest, ACollectionDropsCellsButKeepsTextsAndDigits)
{
    JSString* seven = toString(jsNumber(7));
    JSString* big = toString(jsNumber(1023));
    JSString* hashed = toString(jsNumber(-40000));
    JSString* fraction = toString(jsNumber(2.25));
    const StringImpl* bigText = cache().smallIntCacheEntry(1023).string.impl();
    const StringImpl* fractionText = cache().doubleCache()[NumericStringCache::doubleCacheIndex(2.25)].string.impl();

    cache().clearStringCells();

    EXPECT_EQ(toString(jsNumber(7)), seven);
    EXPECT_EQ(cache().smallIntCacheEntry(9).cell, vm().smallStrings.singleCharacterString('9'));
    JSString* bigAgain = toString(jsNumber(1023));
    EXPECT_NE(bigAgain, big);
    EXPECT_EQ(text(bigAgain), "1023");
    // Made from the kept text, not formatted again.
    EXPECT_EQ(cache().smallIntCacheEntry(1023).string.impl(), bigText);
    EXPECT_EQ(bigAgain->tryGetValueImpl(), bigText);
    JSString* hashedAgain = toString(jsNumber(-40000));
    EXPECT_NE(hashedAgain, hashed);
    EXPECT_EQ(text(hashedAgain), "-40000");
    JSString* fractionAgain = toString(jsNumber(2.25));
    EXPECT_NE(fractionAgain, fraction);
    EXPECT_EQ(cache().doubleCache()[NumericStringCache::doubleCacheIndex(2.25)].string.impl(), fractionText);
}

TEST_F(NumericStringCacheTest, DoublesShareADirectMappedTable)
{
    // 1.5 and 0.5 have the same index: the later one replaces the entry.
    ASSERT_EQ(NumericStringCache::doubleCacheIndex(1.5), NumericStringCache::doubleCacheIndex(0.5));
    JSString* oneAndAHalf = toString(jsNumber(1.5));
    EXPECT_EQ(toString(jsNumber(1.5)), oneAndAHalf);
    EXPECT_EQ(text(toString(jsNumber(0.5))), "0.5");
    JSString* again = toString(jsNumber(1.5));
    EXPECT_NE(again, oneAndAHalf);
    EXPECT_EQ(text(again), "1.5");

    double nan = std::numeric_limits<double>::quiet_NaN();
    JSString* firstNaN = toString(jsNumber(nan));
    EXPECT_EQ(text(firstNaN), "NaN");
    EXPECT_NE(toString(jsNumber(nan)), firstNaN);

    JSString* zero = cache().stringCellForDouble(vm(), 0.0);
    EXPECT_EQ(text(zero), "0");
    EXPECT_EQ(cache().stringCellForDouble(vm(), -0.0), zero);

    // A new table replaces the old one, empty.
    cache().initializeDoubleCache();
    const auto* table = cache().doubleCache();
    ASSERT_TRUE(table);
    for (unsigned i = 0; i < NumericStringCache::doubleCacheSize; ++i)
        ASSERT_TRUE(table[i].string.isNull() && !table[i].cell);
    EXPECT_EQ(text(cache().stringCellForDouble(vm(), 1.5)), "1.5");
}

} // namespace
} // namespace ZVN
