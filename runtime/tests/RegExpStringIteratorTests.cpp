#include "ObjectModelTestSupport.h"
#include "RecordingVisitor.h"

#include "runtime/iterator/IteratorOperations.h"
#include "runtime/iterator/JSRegExpStringIterator.h"

#include <span>

namespace ZVN {
namespace {

class RegExpStringIterator : public ObjectModelTest {
protected:
    using Field = JSRegExpStringIterator::Field;

    static JSValue resultProperty(JSObject* result, const char* property) { return result->get(globalObject(), name(property)); }
};

TEST_F(RegExpStringIterator, AFreshIteratorHoldsNullsAndZeroFlags)
{
    JSRegExpStringIterator* iterator = JSRegExpStringIterator::createFresh(vm(), globalObject()->regExpStringIteratorStructure());
    EXPECT_EQ(iterator->type(), JSRegExpStringIteratorType);
    EXPECT_STREQ(iterator->classInfo()->className, "RegExpStringIterator");
    EXPECT_TRUE(iterator->inherits(JSObject::info()));
    EXPECT_TRUE(iterator->internalField(Field::RegExp).isNull());
    EXPECT_TRUE(iterator->internalField(Field::String).isNull());
    EXPECT_EQ(iterator->internalField(Field::Flags), jsNumber(0));
    const JSValue* fields = reinterpret_cast<const JSValue*>(reinterpret_cast<const char*>(iterator) + 16);
    EXPECT_EQ(fields[2], jsNumber(0));
}

TEST_F(RegExpStringIterator, CreationSetsFlagsOnlyForTheBooleanTrue)
{
    JSObject* regExp = plainObject(jsNull());
    JSString* text = string("abc");
    struct Case {
        JSValue global;
        JSValue fullUnicode;
        int32_t flags;
    };
    const Case cases[] = {
        { jsBoolean(true), jsBoolean(true), 3 },
        { jsBoolean(true), jsBoolean(false), 1 },
        { jsBoolean(false), jsBoolean(true), 2 },
        { jsNumber(1), jsUndefined(), 0 },
        { jsUndefined(), text, 0 },
    };
    for (const Case& c : cases) {
        JSRegExpStringIterator* iterator = regExpStringIteratorCreate(globalObject(), regExp, text, c.global, c.fullUnicode);
        EXPECT_EQ(iterator->structure(), globalObject()->regExpStringIteratorStructure());
        EXPECT_EQ(iterator->internalField(Field::RegExp), JSValue(regExp));
        EXPECT_EQ(iterator->internalField(Field::String), JSValue(text));
        EXPECT_EQ(iterator->flags(), c.flags);
        EXPECT_EQ(iterator->global(), bool(c.flags & 1));
        EXPECT_EQ(iterator->fullUnicode(), bool(c.flags & 2));
        EXPECT_FALSE(iterator->done());
    }
}

TEST_F(RegExpStringIterator, ADoneIteratorAnswersWithoutMatching)
{
    JSRegExpStringIterator* iterator = regExpStringIteratorCreate(globalObject(), plainObject(jsNull()), string("ab"), jsBoolean(true), jsBoolean(false));
    iterator->setDone(vm());
    EXPECT_EQ(iterator->flags(), JSRegExpStringIterator::globalFlag | JSRegExpStringIterator::doneFlag);
    // No exec runs: the object has none and RegExpExec is not reached.
    for (int i = 0; i < 2; ++i) {
        JSObject* result = iterator->next(globalObject());
        ASSERT_TRUE(result);
        EXPECT_TRUE(resultProperty(result, "value").isUndefined());
        EXPECT_EQ(resultProperty(result, "done"), jsBoolean(true));
    }
}

TEST_F(RegExpStringIterator, IteratorResultsCarryValueAndDone)
{
    JSString* value = string("match");
    JSObject* result = createIteratorResultObject(globalObject(), value, false);
    EXPECT_EQ(resultProperty(result, "value"), JSValue(value));
    EXPECT_EQ(resultProperty(result, "done"), jsBoolean(false));
    EXPECT_EQ(result->structure(), createIteratorResultObject(globalObject(), jsNull(), true)->structure());
    EXPECT_EQ(result->getPrototypeDirect(), JSValue(globalObject()->objectPrototype()));
}

TEST_F(RegExpStringIterator, TracingVisitsTheObjectPartAndCellFields)
{
    JSObject* regExp = plainObject(jsNull());
    JSString* text = string("text");
    JSRegExpStringIterator* iterator = regExpStringIteratorCreate(globalObject(), regExp, text, jsBoolean(true), jsBoolean(true));
    RecordingVisitor visitor;
    JSRegExpStringIterator::visitChildren(iterator, visitor);
    EXPECT_EQ(visitor.cells, (std::vector<const JSCell*> { iterator->structure(), regExp, text }));
    EXPECT_TRUE(visitor.auxiliary.empty());
}

TEST_F(RegExpStringIterator, AdvancingStepsOverWholeSurrogatePairsInUnicodeMode)
{
    const UChar units[] = { 'a', 0xd83d, 0xde00, 0xd800, 'b' };
    JSString* wide = JSString::create(vm(), String(std::span<const UChar>(units)));
    JSString* narrow = string("ab");
    struct Case {
        JSString* string;
        uint64_t index;
        bool fullUnicode;
        uint64_t expected;
    };
    const Case cases[] = {
        { wide, 1, true, 3 }, // a pair
        { wide, 1, false, 2 }, // not in Unicode mode
        { wide, 2, true, 3 }, // a trail unit alone
        { wide, 3, true, 4 }, // a lead unit without its trail
        { wide, 4, true, 5 }, // the last unit
        { wide, 9, true, 10 }, // past the end
        { narrow, 0, true, 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(advanceStringIndex(globalObject(), c.string, c.index, c.fullUnicode), c.expected) << "index " << c.index;
}

} // namespace
} // namespace ZVN
