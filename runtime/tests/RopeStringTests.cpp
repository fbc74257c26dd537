#include "runtime/tests/StringTestSupport.h"

#include "heap/Heap.h"
#include "heap/PerClassSubspace.h"
#include "heap/tests/DeadStack.h"
#include "ktl/print/StringPrintStream.h"
#include "runtime/object/JSStringIterator.h"
#include "runtime/vm/ApiLock.h"

#include <cmath>

namespace ZVN {
namespace {

class RopeStringTest : public StringTest {
protected:
    // Two 8-bit halves; the first character is 'R' so that different fills
    // give different texts.
    static JSRopeString* ropeOfLength(unsigned length, char fill)
    {
        std::string first(length / 2, fill);
        std::string second(length - length / 2, fill);
        first[0] = 'R';
        return JSRopeString::create(vm(), string(first.c_str()), string(second.c_str()));
    }
};

TEST_F(RopeStringTest, StringCellHeaderCarriesTheAtomFlag)
{
    JSString* plain = string("not an atom text");
    JSString* atom = JSString::create(vm(), String(AtomStringImpl::add("an atom text", 12).get()));
    EXPECT_EQ(headerWord(plain), 0x01080200u);
    EXPECT_EQ(headerWord(atom), 0x01880200u);
    EXPECT_EQ(plain->inlineTypeFlags(), 0x08);
    EXPECT_EQ(atom->inlineTypeFlags(), 0x88);
    EXPECT_EQ(wordAt(plain, 8) & 1, 0u);
}

TEST_F(RopeStringTest, RopeLayoutAsGeneratedCodeReadsIt)
{
    JSString* left = string("abc");
    JSString* right = string16(u"d\u0101");
    JSRopeString* two = JSRopeString::create(vm(), left, right);
    EXPECT_EQ(headerWord(two), 0x01080200u);
    EXPECT_LT(wordAt(two, 24), 0x10000u);
    EXPECT_EQ(wordAt(two, 8), reinterpret_cast<uint64_t>(left) | 1); // an 8-bit and a 16-bit fiber: flag 4 clear
    EXPECT_EQ(static_cast<uint32_t>(wordAt(two, 16)), 5u);

    JSString* third = string("e");
    JSRopeString* three = JSRopeString::create(vm(), left, two, third);
    uint64_t fiber1Word = wordAt(three, 16);
    uint64_t fiber2Word = wordAt(three, 24);
    EXPECT_EQ((fiber1Word >> 32) | ((fiber2Word & 0xffff) << 32), reinterpret_cast<uint64_t>(two));
    EXPECT_EQ(fiber2Word >> 16, reinterpret_cast<uint64_t>(third));
    EXPECT_EQ(static_cast<uint32_t>(fiber1Word), 9u);
    EXPECT_EQ(three->fiber0(), left);
    EXPECT_EQ(three->fiber1(), two);
    EXPECT_EQ(three->fiber2(), third);

    JSRopeString* ropeOfRopes = JSRopeString::create(vm(), JSRopeString::create(vm(), left, left), JSRopeString::create(vm(), third, third));
    EXPECT_EQ(wordAt(ropeOfRopes, 8) & 7, 5u);
    EXPECT_TRUE(ropeOfRopes->is8Bit());
    EXPECT_EQ(ropeOfRopes->length(), 8u);
    EXPECT_EQ(characters(ropeOfRopes), u"abcabcee");
    EXPECT_TRUE(ropeOfRopes->isRope()); // reading characters does not resolve
}

TEST_F(RopeStringTest, FoldingPendingStringsMakesOneRope)
{
    RopeAccumulator accumulator { false, vm(), { string("a"), string("b"), string("c") }, 3 };
    accumulator.foldPendingStrings();
    EXPECT_EQ(accumulator.count, 1u);
    EXPECT_EQ(characters(accumulator.strings[0]), u"abc");
}

TEST_F(RopeStringTest, FoldingAnOverflowedAccumulatorCrashes)
{
    RopeAccumulator accumulator { true, vm(), { string("a"), string("b"), string("c") }, 3 };
    EXPECT_DEATH(accumulator.foldPendingStrings(), "");
}

TEST_F(RopeStringTest, SubstringsUseSharedCellsWherePossible)
{
    JSString* base = string("hello world");
    EXPECT_EQ(jsSubstring(vm(), nullptr, base, 11, 0), jsEmptyString(vm()));
    EXPECT_EQ(jsSubstring(vm(), nullptr, base, 0, 11), base);
    EXPECT_EQ(jsSubstring(vm(), nullptr, base, 4, 1), vm().smallStrings.singleCharacterString('o'));

    JSString* other = string("low tide");
    JSString* fromBase = jsSubstring(vm(), nullptr, base, 2, 2); // "ll"
    JSString* fromOther = jsSubstring(vm(), nullptr, other, 0, 2); // "lo"
    EXPECT_EQ(jsSubstring(vm(), nullptr, other, 0, 2), fromOther);
    EXPECT_EQ(jsSubstring(vm(), nullptr, base, 2, 2), fromBase);
    EXPECT_EQ(jsSubstring(vm(), nullptr, base, 3, 2), jsSubstring(vm(), nullptr, other, 0, 2)); // "lo" from two bases
    EXPECT_FALSE(fromOther->isRope());
    EXPECT_EQ(characters(fromOther), u"lo");

    JSString* accented = string16(u"caf\u00e9s");
    JSString* pair1 = jsSubstring(vm(), nullptr, accented, 3, 2);
    JSString* pair2 = jsSubstring(vm(), nullptr, accented, 3, 2);
    EXPECT_NE(pair1, pair2);
    EXPECT_TRUE(pair1->isSubstring());
    EXPECT_EQ(characters(pair1), u"\u00e9s");

    JSString* wide = string16(u"x\u0101y");
    JSString* one = jsSubstring(vm(), nullptr, wide, 1, 1);
    EXPECT_TRUE(one->isSubstring());
    EXPECT_EQ(wordAt(one, 8), 3u);
    EXPECT_EQ(one->length(), 1u);
    EXPECT_EQ(characters(one), u"\u0101");
}

TEST_F(RopeStringTest, SubstringsOfSubstringsPointAtTheResolvedBase)
{
    JSString* base = string("abcdefghij");
    auto* middle = static_cast<JSRopeString*>(jsSubstring(vm(), nullptr, base, 2, 6)); // "cdefgh"
    EXPECT_EQ(wordAt(middle, 8), 7u);
    EXPECT_EQ(middle->substringBase(), base);
    EXPECT_EQ(static_cast<uint32_t>(wordAt(middle, 24) >> 16), 2u);

    auto* inner = static_cast<JSRopeString*>(jsSubstring(vm(), nullptr, middle, 1, 4)); // "defg"
    EXPECT_EQ(inner->substringBase(), base);
    EXPECT_EQ(inner->substringOffset(), 3u);
    EXPECT_EQ(characters(inner), u"defg");

    JSString* whole = string("whole");
    JSString* tail = jsSubstring(vm(), nullptr, whole, 1, 4);
    EXPECT_EQ(jsSubstring(vm(), nullptr, tail, static_cast<unsigned>(-1), 5), whole); // back to the whole base
}

TEST_F(RopeStringTest, SubstringOfRopeStaysInsideOneFiber)
{
    JSString* left = string("abcdef");
    JSString* right = string("ghijkl");
    JSRopeString* rope = JSRopeString::create(vm(), left, right);
    EXPECT_EQ(tryJSSubstringOfRope(vm(), rope, 0, 12), rope);
    EXPECT_EQ(characters(tryJSSubstringOfRope(vm(), rope, 7, 3)), u"hij");
    EXPECT_EQ(tryJSSubstringOfRope(vm(), rope, 6, 6), right);
    EXPECT_EQ(tryJSSubstringOfRope(vm(), rope, 4, 4), nullptr); // spans the fiber boundary
    EXPECT_EQ(tryJSSubstringOfRope(vm(), rope, 3, 0), jsEmptyString(vm()));
    EXPECT_TRUE(rope->isRope());

    // Each level puts a one-character string in front of the previous one.
    JSString* nested = string("wxyz");
    for (unsigned level = 0; level < 9; ++level)
        nested = JSRopeString::create(vm(), string("-"), nested);
    // "xy" lies inside the innermost leaf, below nine rope levels.
    EXPECT_EQ(tryJSSubstringOfRope(vm(), nested, 10, 2), nullptr);
    JSString* eightLevels = static_cast<JSRopeString*>(nested)->fiber1();
    EXPECT_EQ(characters(tryJSSubstringOfRope(vm(), eightLevels, 9, 2)), u"xy");
}

TEST_F(RopeStringTest, ResolutionFlattensIntoOneBodyOfTheRightWidth)
{
    JSRopeString* narrow = JSRopeString::create(vm(), string("ab"), string("cd"), string("ef"));
    String value = narrow->value(globalObject());
    EXPECT_FALSE(narrow->isRope());
    EXPECT_TRUE(value.impl()->is8Bit());
    EXPECT_EQ(narrow->tryGetValueImpl(), value.impl());
    EXPECT_EQ(narrow->length(), 6u);
    EXPECT_TRUE(vm().heap.classSpace(ClassSpace::JSRopeString)->isBlockDestructible(narrow));

    JSRopeString* mixed = JSRopeString::create(vm(), string("ab"), string16(u"\u0101"), string("c"));
    EXPECT_FALSE(mixed->is8Bit());
    String wide = mixed->value(globalObject());
    EXPECT_FALSE(wide.impl()->is8Bit());
    EXPECT_EQ(characters(mixed), u"ab\u0101c");

    JSString* base = string("characters shared with a long substring");
    JSString* part = jsSubstring(vm(), nullptr, base, 11, 20);
    String partValue = part->value(globalObject());
    EXPECT_EQ(partValue.impl()->substringBase(), base->tryGetValueImpl());
}

constexpr uintptr_t hidingKey = 0x5a5a5a5a5a5a5a50;

// A rope whose parts exist nowhere else: their addresses leave only hidden,
// and the frame that held them is gone before the collection.
struct FreshRope {
    JSString* rope;
    uintptr_t hiddenParts[3];
};

enum class RopeShape { TwoFibers,
    ThreeFibers,
    Substring };

NEVER_INLINE static FreshRope freshRope(VM& vm, RopeShape shape)
{
    FreshRope made {};
    JSString* first = JSString::create(vm, String::fromUTF8("first part, "));
    JSString* second = JSString::create(vm, String::fromUTF8("second part, "));
    JSString* third = JSString::create(vm, String::fromUTF8("third part"));
    made.hiddenParts[0] = reinterpret_cast<uintptr_t>(first) ^ hidingKey;
    switch (shape) {
    case RopeShape::TwoFibers:
        made.rope = JSRopeString::create(vm, first, second);
        made.hiddenParts[1] = reinterpret_cast<uintptr_t>(second) ^ hidingKey;
        break;
    case RopeShape::ThreeFibers:
        made.rope = JSRopeString::create(vm, first, second, third);
        made.hiddenParts[1] = reinterpret_cast<uintptr_t>(second) ^ hidingKey;
        made.hiddenParts[2] = reinterpret_cast<uintptr_t>(third) ^ hidingKey;
        break;
    case RopeShape::Substring:
        made.rope = jsSubstring(vm, nullptr, first, 6, 4);
        break;
    }
    return made;
}

// Only the rope is held; a collection must keep every part it reads later.
TEST_F(RopeStringTest, ACollectionKeepsWhatALiveRopeReads)
{
    ApiLockHolder holder(vm());
    struct Case {
        RopeShape shape;
        unsigned parts;
        const char* text;
    };
    for (const Case& c : { Case { RopeShape::TwoFibers, 2, "first part, second part, " },
             Case { RopeShape::ThreeFibers, 3, "first part, second part, third part" },
             Case { RopeShape::Substring, 1, "part" } }) {
        FreshRope made = freshRope(vm(), c.shape);
        ASSERT_TRUE(made.rope->isRope());
        // Garbage around the parts, so that their blocks are swept.
        for (unsigned i = 0; i < 2000; ++i)
            string("garbage between the parts");
        clearDeadStack();
        vm().heap.collect(true, { CollectionScope::Full, nullptr, 0 });
        for (unsigned i = 0; i < c.parts; ++i)
            EXPECT_TRUE(vm().heap.isMarked(reinterpret_cast<const void*>(made.hiddenParts[i] ^ hidingKey))) << c.text << " part " << i;
        for (unsigned i = 0; i < 2000; ++i)
            string("garbage that may take a freed cell");
        EXPECT_EQ(made.rope->value(globalObject()), String::fromUTF8(c.text));
    }
}

TEST_F(RopeStringTest, DeeplyNestedRopesResolveWithoutRecursion)
{
    JSString* leftDeep = string("x");
    JSString* rightDeep = string("y");
    for (unsigned i = 0; i < 100000; ++i) {
        leftDeep = JSRopeString::create(vm(), leftDeep, jsSingleCharacterString(vm(), 'a' + i % 26));
        rightDeep = JSRopeString::create(vm(), jsSingleCharacterString(vm(), 'a' + i % 26), rightDeep);
    }
    String left = leftDeep->value(globalObject());
    String right = rightDeep->value(globalObject());
    ASSERT_EQ(left.impl()->length(), 100001u);
    ASSERT_EQ(right.impl()->length(), 100001u);
    EXPECT_EQ(left.impl()->at(0), 'x');
    EXPECT_EQ(left.impl()->at(100000), 'a' + 99999 % 26);
    EXPECT_EQ(right.impl()->at(0), 'a' + 99999 % 26);
    EXPECT_EQ(right.impl()->at(100000), 'y');
}

TEST_F(RopeStringTest, ShortRopesAreAtomizedWithoutAHeapBody)
{
    // A failing body allocation shows whether atomizing needed a body first.
    JSRopeString* atLimit = ropeOfLength(2048, 'k');
    stringLengthLimits().failNextBodyAllocation = true;
    auto [cell, atom] = atLimit->resolveRopeToAtomString(globalObject());
    EXPECT_EQ(cell, atLimit);
    ASSERT_TRUE(atom);
    EXPECT_EQ(atom->length(), 2048u);
    EXPECT_EQ(atLimit->tryGetValueImpl(), atom.get());
    EXPECT_EQ(atLimit->inlineTypeFlags(), 0x88);
    EXPECT_FALSE(vm().hasPendingException());

    JSRopeString* past = ropeOfLength(2049, 'k');
    stringLengthLimits().failNextBodyAllocation = true;
    auto [pastCell, pastAtom] = past->resolveRopeToAtomString(globalObject());
    EXPECT_EQ(pastCell, past);
    EXPECT_FALSE(pastAtom);
    EXPECT_TRUE(past->isRope());
    EXPECT_EQ(exceptionMessage(), "Out of memory");
    vm().clearPendingException();
    auto [againCell, againAtom] = past->resolveRopeToAtomString(globalObject());
    ASSERT_TRUE(againAtom);
    EXPECT_EQ(againAtom->length(), 2049u);
}

TEST_F(RopeStringTest, AtomizingLongRopesReportsOnlyMemoryTheCellHolds)
{
    // An atom of this text exists already: the new body is freed, so nothing
    // may be reported for it.
    std::string text(3000, 'q');
    text[0] = 'R';
    RefPtr<AtomStringImpl> existing = AtomStringImpl::add(text.c_str(), text.size());
    JSRopeString* rope = ropeOfLength(3000, 'q');
    uint64_t before = vm().heap.extraMemorySize();
    auto [cell, atom] = rope->resolveRopeToAtomString(globalObject());
    EXPECT_EQ(atom.get(), existing.get());
    EXPECT_EQ(vm().heap.extraMemorySize(), before);

    JSRopeString* fresh = ropeOfLength(3000, 'z');
    before = vm().heap.extraMemorySize();
    auto [freshCell, freshAtom] = fresh->resolveRopeToAtomString(globalObject());
    EXPECT_EQ(freshAtom.get(), fresh->tryGetValueImpl());
    EXPECT_EQ(vm().heap.extraMemorySize(), before + 3000);
}

TEST_F(RopeStringTest, ResolvingToAnExistingAtom)
{
    JSRopeString* shortUnknown = JSRopeString::create(vm(), string("never atomized "), string("text 1"));
    auto [cell, atom] = shortUnknown->resolveRopeToExistingAtomString(globalObject());
    EXPECT_EQ(cell, shortUnknown);
    EXPECT_FALSE(atom);
    EXPECT_TRUE(shortUnknown->isRope());

    RefPtr<AtomStringImpl> known = AtomStringImpl::add("known atom", 10);
    JSRopeString* shortKnown = JSRopeString::create(vm(), string("known "), string("atom"));
    auto [knownCell, knownAtom] = shortKnown->resolveRopeToExistingAtomString(globalObject());
    EXPECT_EQ(knownAtom.get(), known.get());
    EXPECT_EQ(shortKnown->tryGetValueImpl(), known.get());

    JSRopeString* longUnknown = ropeOfLength(2500, 'u');
    auto [longCell, longAtom] = longUnknown->resolveRopeToExistingAtomString(globalObject());
    EXPECT_FALSE(longAtom);
    EXPECT_FALSE(longUnknown->isRope());
    EXPECT_FALSE(longUnknown->tryGetValueImpl()->isAtom());
}

TEST_F(RopeStringTest, ResolvingALongRopeToAnExistingAtomWithoutMemoryThrows)
{
    JSRopeString* rope = ropeOfLength(2500, 'f');
    stringLengthLimits().failNextBodyAllocation = true;
    auto [cell, atom] = rope->resolveRopeToExistingAtomString(globalObject());
    EXPECT_FALSE(cell);
    EXPECT_FALSE(atom);
    EXPECT_TRUE(rope->isRope());
    EXPECT_EQ(exceptionMessage(), "Out of memory");
    vm().clearPendingException();
}

TEST_F(RopeStringTest, FailedResolutionLeavesTheRope)
{
    struct Case {
        const char* name;
        unsigned maxLength8Bit;
        unsigned maxLength16Bit;
        bool failAllocation;
        bool wide;
    };
    const Case cases[] = {
        { "allocation fails", StringImpl::maxLength8Bit, StringImpl::maxLength16Bit, true, false },
        { "8-bit limit", 5, StringImpl::maxLength16Bit, false, false },
        { "16-bit limit", StringImpl::maxLength8Bit, 5, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stringLengthLimits() = { c.maxLength8Bit, c.maxLength16Bit, c.failAllocation };
        JSRopeString* rope = JSRopeString::create(vm(), string("abc"), c.wide ? string16(u"\u0101bc") : string("def"));
        EXPECT_TRUE(rope->value(globalObject()).isNull());
        EXPECT_TRUE(rope->isRope());
        EXPECT_EQ(rope->length(), 6u);
        EXPECT_EQ(exceptionMessage(), "Out of memory");
        vm().clearPendingException();
        stringLengthLimits() = { c.maxLength8Bit, c.maxLength16Bit, c.failAllocation };
        EXPECT_TRUE(rope->resolveRopeNoGC().isNull());
        EXPECT_FALSE(vm().hasPendingException());
        stringLengthLimits() = StringLengthLimits();
    }
    // At the limit the body is made.
    stringLengthLimits().maxLength8Bit = 6;
    JSRopeString* rope = JSRopeString::create(vm(), string("abc"), string("def"));
    EXPECT_FALSE(rope->value(globalObject()).isNull());
}

TEST_F(RopeStringTest, EqualityIndexingAndNumbers)
{
    JSString* narrow = string("caf");
    JSString* wide = string16(u"caf");
    EXPECT_TRUE(JSString::equal(globalObject(), narrow, wide));
    JSRopeString* a = JSRopeString::create(vm(), string("ab"), string("c"));
    JSRopeString* b = JSRopeString::create(vm(), string("ab"), string("cd"));
    EXPECT_FALSE(JSString::equal(globalObject(), a, b));
    EXPECT_TRUE(a->isRope());
    EXPECT_TRUE(b->isRope());
    EXPECT_TRUE(JSString::equal(globalObject(), a, JSRopeString::create(vm(), string("a"), string("bc"))));
    EXPECT_FALSE(JSString::equal(globalObject(), a, string("abd")));

    JSString* base = string16(u"xy\u0101z");
    JSString* sub = jsSubstring(vm(), nullptr, base, 1, 3);
    EXPECT_EQ(sub->getIndex(globalObject(), 0), vm().smallStrings.singleCharacterString('y'));
    JSString* first = sub->getIndex(globalObject(), 1);
    JSString* second = sub->getIndex(globalObject(), 1);
    EXPECT_NE(first, second);
    EXPECT_EQ(characters(first), u"\u0101");
    EXPECT_TRUE(sub->isRope());

    struct NumberCase {
        const char* text;
        double expected;
    };
    const NumberCase numbers[] = {
        { "", 0 },
        { "  42  ", 42 },
        { "0x1F", 31 },
        { "0b101", 5 },
        { "0o17", 15 },
        { "-Infinity", -INFINITY },
        { "1e3", 1000 },
        { ".5", 0.5 },
        { "-0x1", NAN },
        { "12abc", NAN },
        { "infinity", NAN },
    };
    for (const NumberCase& n : numbers) {
        SCOPED_TRACE(n.text);
        double value = string(n.text)->toNumber(globalObject());
        if (std::isnan(n.expected))
            EXPECT_TRUE(std::isnan(value));
        else
            EXPECT_EQ(value, n.expected);
    }
    EXPECT_EQ(JSRopeString::create(vm(), string("1"), string("5"))->toNumber(globalObject()), 15);
}

TEST_F(RopeStringTest, StringClassRecord)
{
    Structure* structure = vm().stringStructure;
    EXPECT_EQ(structure->typeInfoType(), StringType);
    EXPECT_EQ(structure->typeInfoInlineFlags(), 0x08);
    EXPECT_EQ(structure->outOfLineTypeFlags(), 0x0700);

    auto dumped = [](const JSCell* cell) {
        StringPrintStream out;
        cell->methodTable()->dumpCell(cell, out);
        return std::string(out.toCString().data());
    };
    auto hex = [](const void* pointer) {
        char digits[KTL::pointerTextBufferSize];
        KTL::formatPointerDigits(digits, pointer);
        return std::string(digits);
    };
    JSRopeString* rope = JSRopeString::create(vm(), string("ab"), string("cde"));
    EXPECT_EQ(dumped(rope), "<" + hex(rope) + ", string, [5], [rope]>");
    JSString* base = string("a base string");
    JSString* sub = jsSubstring(vm(), nullptr, base, 2, 4);
    EXPECT_EQ(dumped(sub), "<" + hex(sub) + ", string, [4], [substring]>");
    EXPECT_EQ(dumped(base), "<" + hex(base) + ", string, [13], [8 " + hex(base->tryGetValueImpl()->rawData()) + "]>");
    JSString* wide = string16(u"\u0101");
    EXPECT_EQ(dumped(wide), "<" + hex(wide) + ", string, [1], [16 " + hex(wide->tryGetValueImpl()->rawData()) + "]>");

    // A resolved rope cell of 32 bytes holding a 100-character body alone,
    // then sharing it with a second cell.
    JSRopeString* hundred = JSRopeString::create(vm(), string(std::string(50, 'h').c_str()), string(std::string(50, 'i').c_str()));
    EXPECT_EQ(hundred->methodTable()->memoryFootprint(hundred), 32u);
    hundred->resolveRopeNoGC();
    EXPECT_EQ(hundred->methodTable()->memoryFootprint(hundred), 32u + 100);
    JSString* sharer = JSString::create(vm(), String(hundred->tryGetValueImpl()));
    EXPECT_EQ(hundred->methodTable()->memoryFootprint(hundred), 32u + 50);
    EXPECT_EQ(sharer->methodTable()->memoryFootprint(sharer), 16u + 50);

    // Destroying a cell drops its reference to the body.
    JSString::destroy(sharer);
    EXPECT_EQ(hundred->tryGetValueImpl()->refCount(), StringImpl::s_refCountIncrement);
    EXPECT_EQ(sharer->tryGetValueImpl(), nullptr);

    Structure* iteratorStructure = JSStringIterator::createStructure(vm(), globalObject(), globalObject()->objectPrototype());
    JSStringIterator* iterator = JSStringIterator::createWithInitialValues(vm(), iteratorStructure);
    EXPECT_EQ(wordAt(iterator, 16), 0xfffe000000000000ull);
    EXPECT_EQ(wordAt(iterator, 24), 0x02u);
    EXPECT_EQ(wordAt(iterator, 8), 0u);
}

} // namespace
} // namespace ZVN
