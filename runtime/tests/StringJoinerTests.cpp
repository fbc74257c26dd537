#include "runtime/object/StringJoiner.h"
#include "runtime/tests/StringTestSupport.h"

#include <vector>

namespace ZVN {
namespace {

class StringJoinerTest : public StringTest {
protected:
    // Joins the cells (each recorded in turn) with the separator.
    static JSValue joinCells(const std::vector<JSString*>& cells, StringView separator)
    {
        StringJoiner joiner(separator);
        for (JSString* cell : cells)
            joiner.append(globalObject(), cell);
        return joiner.joinEntries(globalObject());
    }

    static StringView view(const char* text) { return StringView(std::span<const LChar>(reinterpret_cast<const LChar*>(text), strlen(text))); }
    static StringView view(std::u16string_view text) { return StringView(std::span<const UChar>(reinterpret_cast<const UChar*>(text.data()), text.size())); }
};

TEST_F(StringJoinerTest, JoinsRecordedStringsWithTheSeparator)
{
    JSString* a = string("a");
    JSString* b = string("b");
    JSString* c = string("c");
    JSString* x = string("x");
    JSString* empty = jsEmptyString(vm());
    struct Case {
        std::vector<JSString*> cells;
        const char* separator;
        std::u16string expected;
    };
    const Case cases[] = {
        { { a, b, c }, ",", u"a,b,c" },
        { { a, b, c }, "", u"abc" },
        { { a, b, c }, ", ", u"a, b, c" },
        { { x, x, x }, "-", u"x-x-x" },
        { { x, x, x }, "", u"xxx" },
        { { x, x, x }, "<>", u"x<>x<>x" },
        { { empty, empty, empty }, ",", u",," },
        { { a, x, x, b }, "+", u"a+x+x+b" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.separator);
        JSValue result = joinCells(testCase.cells, view(testCase.separator));
        ASSERT_TRUE(result.isCell());
        EXPECT_EQ(characters(result), testCase.expected);
        EXPECT_FALSE(asString(result)->isRope());
    }

    StringJoiner repeated(view("-"));
    for (int i = 0; i < 3; ++i)
        repeated.append(globalObject(), x);
    EXPECT_EQ(repeated.entries.size(), 1u);
    EXPECT_EQ(repeated.entries[0].extraCount, 2);

    EXPECT_EQ(joinCells({}, view(",")), JSValue(jsEmptyString(vm())));
    EXPECT_EQ(joinCells({ empty, empty, empty }, view("")), JSValue(jsEmptyString(vm())));
}

TEST_F(StringJoinerTest, WidthsAndSharedCells)
{
    JSString* a = string("a");
    JSString* wide = string16(u"\u0101");
    JSValue wideSeparator = joinCells({ a, a }, view(u"\u2014"));
    EXPECT_FALSE(asString(wideSeparator)->is8Bit());
    EXPECT_EQ(characters(wideSeparator), u"a\u2014a");
    JSValue mixed = joinCells({ a, wide, string("bc") }, view(","));
    EXPECT_FALSE(asString(mixed)->is8Bit());
    EXPECT_EQ(characters(mixed), u"a,\u0101,bc");

    EXPECT_EQ(joinCells({ a, jsEmptyString(vm()) }, view("")), JSValue(vm().smallStrings.singleCharacterString('a')));
    JSValue wideOne = joinCells({ wide, jsEmptyString(vm()) }, view(""));
    EXPECT_NE(wideOne, JSValue(wide));
    EXPECT_EQ(characters(wideOne), u"\u0101");

    // Ropes and substring ropes are recorded by their characters.
    JSValue ropes = joinCells({ JSRopeString::create(vm(), string("ab"), string("cd")), jsSubstring(vm(), nullptr, string("--xyz--"), 2, 3) }, view("|"));
    EXPECT_EQ(characters(ropes), u"abcd|xyz");
}

TEST_F(StringJoinerTest, LongRunsOfOneCellSplitIntoEntries)
{
    JSString* x = string("x");
    StringJoiner joiner(view(","));
    for (unsigned i = 0; i < 65537; ++i)
        joiner.append(globalObject(), x);
    ASSERT_EQ(joiner.entries.size(), 2u);
    EXPECT_EQ(joiner.entries[0].extraCount, 65535);
    EXPECT_EQ(joiner.entries[1].extraCount, 0);
    EXPECT_EQ(joiner.stringCount.value, 65537u);
    JSValue result = joiner.joinEntries(globalObject());

    std::u16string expected;
    for (unsigned i = 0; i < 65537; ++i)
        expected += i ? u",x" : u"x";
    EXPECT_EQ(characters(result), expected);
}

TEST_F(StringJoinerTest, LengthLimitsGiveOutOfMemory)
{
    JSString* five = string("aaaaa");
    JSString* four = string("aaaa");
    JSString* wideFour = string16(u"\u0101aaa");
    struct Case {
        const char* name;
        unsigned maxLength8Bit;
        unsigned maxLength16Bit;
        std::vector<JSString*> cells;
        bool fits;
    };
    const Case cases[] = {
        { "8-bit at the limit", 10, StringImpl::maxLength16Bit, { five, four }, true },
        { "8-bit one past", 9, StringImpl::maxLength16Bit, { five, four }, false },
        { "separators count", 10, StringImpl::maxLength16Bit, { four, four, four }, false },
        { "16-bit at its limit", StringImpl::maxLength8Bit, 10, { five, wideFour }, true },
        { "16-bit one past", StringImpl::maxLength8Bit, 9, { five, wideFour }, false },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        stringLengthLimits() = { testCase.maxLength8Bit, testCase.maxLength16Bit, false };
        JSValue result = joinCells(testCase.cells, view(","));
        if (testCase.fits) {
            ASSERT_TRUE(result.isCell());
            EXPECT_EQ(asString(result)->length(), 10u);
        } else {
            EXPECT_TRUE(result.isEmpty());
            EXPECT_EQ(exceptionMessage(), "Out of memory");
        }
        vm().clearPendingException();
    }
    stringLengthLimits() = StringLengthLimits();

    StringJoiner failed(view(","));
    failed.append(globalObject(), five);
    failed.appendFailed = true;
    EXPECT_TRUE(failed.joinEntries(globalObject()).isEmpty());
    EXPECT_EQ(exceptionMessage(), "Out of memory");
    vm().clearPendingException();

    StringJoiner overflowed(view(","));
    overflowed.append(globalObject(), five);
    overflowed.append(globalObject(), four);
    overflowed.accumulatedLength.add(UINT32_MAX);
    EXPECT_TRUE(overflowed.accumulatedLength.overflowed);
    EXPECT_TRUE(overflowed.joinEntries(globalObject()).isEmpty());
    EXPECT_EQ(exceptionMessage(), "Out of memory");
}

class DirectJoinTest : public StringJoinerTest {
protected:
    static JSValue joinInt32s(const std::vector<int32_t>& values, StringView separator)
    {
        DirectJoinState state(separator);
        std::vector<JSValue> elements;
        for (int32_t value : values) {
            elements.push_back(jsNumber(value));
            state.accumulatedLength.add(decimalLength(value));
        }
        return joinInt32Values(state, globalObject(), elements.data(), elements.size());
    }
};

TEST_F(DirectJoinTest, Int32Values)
{
    struct Case {
        std::vector<int32_t> values;
        const char* separator;
        std::u16string expected;
    };
    const Case cases[] = {
        { { 1, -2, 30 }, ",", u"1,-2,30" },
        { { 1, -2, 30 }, "", u"1-230" },
        { { 1, -2, 30 }, " | ", u"1 | -2 | 30" },
        { { 0 }, ",", u"0" },
        { { INT32_MIN }, ",", u"-2147483648" },
        { { INT32_MAX, 10, -10 }, ";", u"2147483647;10;-10" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.separator);
        EXPECT_EQ(characters(joinInt32s(testCase.values, view(testCase.separator))), testCase.expected);
    }
    EXPECT_EQ(joinInt32s({ 5 }, view(",")), JSValue(vm().smallStrings.singleCharacterString('5')));
    EXPECT_EQ(joinInt32s({}, view(",")), JSValue(jsEmptyString(vm())));
    JSValue wide = joinInt32s({ 7, 8 }, view(u"\u2014"));
    EXPECT_FALSE(asString(wide)->is8Bit());
    EXPECT_EQ(characters(wide), u"7\u20148");
    EXPECT_EQ(decimalLength(INT32_MIN), 11u);
    EXPECT_EQ(decimalLength(-9), 2u);
    EXPECT_EQ(decimalLength(1000000000), 10u);
}

TEST_F(DirectJoinTest, StringsAndInt32sWithoutResolvingRopes)
{
    JSRopeString* rope = JSRopeString::create(vm(), string("cd"), string("ef"));
    JSValue elements[] = { string("ab"), rope, jsNumber(3) };
    DirectJoinState state(view("+"));
    JSValue result = tryJoinStringsAndInt32s(state, globalObject(), elements, 3);
    EXPECT_EQ(characters(result), u"ab+cdef+3");
    EXPECT_TRUE(rope->isRope());

    JSValue wideElements[] = { string16(u"\u0101"), jsNumber(-4), string("z") };
    DirectJoinState wideState(view(","));
    JSValue wide = tryJoinStringsAndInt32s(wideState, globalObject(), wideElements, 3);
    EXPECT_FALSE(asString(wide)->is8Bit());
    EXPECT_EQ(characters(wide), u"\u0101,-4,z");

    JSString* single = string("only");
    JSValue singleElement[] = { single };
    DirectJoinState singleState(view(","));
    EXPECT_EQ(tryJoinStringsAndInt32s(singleState, globalObject(), singleElement, 1), JSValue(single));

    JSValue other[] = { jsNumber(1), jsNumber(2.5) };
    DirectJoinState otherState(view(","));
    EXPECT_TRUE(tryJoinStringsAndInt32s(otherState, globalObject(), other, 2).isEmpty());
    EXPECT_FALSE(vm().hasPendingException());

    JSValue empties[] = { jsEmptyString(vm()), jsEmptyString(vm()) };
    DirectJoinState emptyState(view(""));
    EXPECT_EQ(tryJoinStringsAndInt32s(emptyState, globalObject(), empties, 2), JSValue(jsEmptyString(vm())));
}

TEST_F(DirectJoinTest, LengthLimitsGiveOutOfMemory)
{
    stringLengthLimits().maxLength8Bit = 7;
    EXPECT_EQ(characters(joinInt32s({ 123, 456 }, view(","))), u"123,456");
    EXPECT_TRUE(joinInt32s({ 1234, 456 }, view(",")).isEmpty());
    EXPECT_EQ(exceptionMessage(), "Out of memory");
    vm().clearPendingException();

    stringLengthLimits() = StringLengthLimits();
    DirectJoinState overflowed(view(","));
    overflowed.accumulatedLength.add(UINT32_MAX);
    overflowed.accumulatedLength.add(1);
    JSValue elements[] = { jsNumber(1), jsNumber(2) };
    EXPECT_TRUE(joinInt32Values(overflowed, globalObject(), elements, 2).isEmpty());
    EXPECT_EQ(exceptionMessage(), "Out of memory");
}

// A termination request serviced at a join's exception check ends the join
// with the empty value and the termination pending, whatever was joined.
class JoinInterruptedByATrap : public DirectJoinTest {
protected:
    void TearDown() override
    {
        clearTerminationForNextTest();
        DirectJoinTest::TearDown();
    }
    static void expectTerminated(JSValue result)
    {
        EXPECT_TRUE(result.isEmpty());
        EXPECT_TRUE(vm().isTerminationException(vm().exception()));
        EXPECT_FALSE(vm().traps().needHandling(VMTraps::TerminationTrap));
        clearTerminationForNextTest();
    }
};

TEST_F(JoinInterruptedByATrap, RecordedEntries)
{
    for (const char* separator : { ",", "" }) {
        SCOPED_TRACE(separator);
        // Empty joins too: the check comes before the empty result.
        for (std::vector<JSString*> cells : { std::vector<JSString*> { string("ab"), string("cd") }, std::vector<JSString*> {} }) {
            vm().traps().requestTrap(VMTraps::TerminationTrap);
            expectTerminated(joinCells(cells, view(separator)));
        }
    }
    // Without a request the same join succeeds.
    EXPECT_EQ(characters(joinCells({ string("ab"), string("cd") }, view(","))), u"ab,cd");
}

TEST_F(JoinInterruptedByATrap, DirectJoins)
{
    vm().traps().requestTrap(VMTraps::TerminationTrap);
    expectTerminated(joinInt32s({ 1, 22, 333 }, view(",")));

    JSValue mixed[] = { string("ab"), jsNumber(7), string16(u"\u0101") };
    vm().traps().requestTrap(VMTraps::TerminationTrap);
    DirectJoinState state(view("-"));
    expectTerminated(tryJoinStringsAndInt32s(state, globalObject(), mixed, 3));

    // An empty result checks as well.
    JSValue empties[] = { jsEmptyString(vm()), jsEmptyString(vm()) };
    vm().traps().requestTrap(VMTraps::TerminationTrap);
    DirectJoinState emptyState(view(""));
    expectTerminated(joinStringAndInt32Values(emptyState, globalObject(), empties, 2));

    DirectJoinState again(view("-"));
    EXPECT_EQ(characters(tryJoinStringsAndInt32s(again, globalObject(), mixed, 3)), u"ab-7-\u0101");
}

} // namespace
} // namespace ZVN
