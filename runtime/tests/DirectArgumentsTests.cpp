#include "ArgumentsTestSupport.h"
#include "RecordingSlotVisitor.h"

#include "runtime/function/DirectArguments.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/Structure.h"

#include <algorithm>

namespace ZVN {
namespace {

class DirectArgumentsTest : public ArgumentsTest {
protected:
    // A sloppy function with `parameters` declared parameters, called with
    // `values`.
    DirectArguments* call(uint32_t parameters, std::vector<JSValue> values)
    {
        return DirectArguments::createFromFrameCopy(globalObject(), frame(parameters, values), structure());
    }

    static Structure* structure()
    {
        return DirectArguments::createStructure(vm(), globalObject(), JSValue(globalObject()->objectPrototype()));
    }
};

TEST_F(DirectArgumentsTest, LayoutAndStructureAreWhatGeneratedCodeReads)
{
    EXPECT_EQ(DirectArguments::offsetOfModifiedArgumentsDescriptor(), 16);
    EXPECT_EQ(DirectArguments::offsetOfCallee(), 24);
    EXPECT_EQ(DirectArguments::offsetOfLength(), 32);
    EXPECT_EQ(DirectArguments::offsetOfMinCapacity(), 36);
    EXPECT_EQ(DirectArguments::offsetOfMappedArguments(), 40);
    EXPECT_EQ(DirectArguments::offsetOfStorage(), 48);
    EXPECT_EQ(DirectArguments::allocationSize(0), 48u);
    EXPECT_EQ(DirectArguments::allocationSize(1), 64u);
    EXPECT_EQ(DirectArguments::allocationSize(3), 80u);
    EXPECT_STREQ(DirectArguments::info()->className, "Arguments");

    JSObject* prototype = plainObject(jsNull());
    Structure* made = DirectArguments::createStructure(vm(), globalObject(), JSValue(prototype));
    EXPECT_EQ(made->typeInfoType(), DirectArgumentsType);
    EXPECT_EQ(made->typeInfoInlineFlags(), 0x08);
    EXPECT_EQ(made->outOfLineTypeFlags(), 0x0502);
    EXPECT_EQ(made->inlineCapacity(), 0u);
    EXPECT_EQ(made->indexingModeIncludingHistory(), NonArray);
    EXPECT_EQ(made->storedPrototype(), JSValue(prototype));
    EXPECT_TRUE(prototype->structure()->hasFlag(StructureFlag::MayBePrototype));

    DirectArguments* arguments = call(2, { jsNumber(1), jsNumber(2), jsNumber(3) });
    EXPECT_EQ(arguments->callee(), m_callee);
    EXPECT_EQ(arguments->internalLength(), 3u);
    EXPECT_EQ(arguments->minCapacity(), 3u);
    EXPECT_EQ(arguments->mappedArguments(), nullptr);
    EXPECT_EQ(arguments->modifiedArgumentsDescriptor(), nullptr);
}

TEST_F(DirectArgumentsTest, MappedIndicesShareTheParameterSlots)
{
    DirectArguments* arguments = call(2, { jsNumber(1), jsNumber(2), jsNumber(3) });
    EXPECT_EQ(getNamed(arguments, "length"), jsNumber(3));
    EXPECT_EQ(get(arguments, 2), jsNumber(3));
    // A write to the parameter a is a write to slot 0.
    arguments->storage()[0] = jsNumber(7);
    EXPECT_EQ(get(arguments, 0), jsNumber(7));
    EXPECT_TRUE(putIndex(arguments, 1, jsNumber(8)));
    EXPECT_EQ(arguments->storage()[1], jsNumber(8));
    EXPECT_TRUE(put(arguments, index(2), jsNumber(9)));
    EXPECT_EQ(arguments->storage()[2], jsNumber(9));
    EXPECT_EQ(getNamed(arguments, "callee"), JSValue(m_callee));
    EXPECT_EQ(arguments->get(globalObject(), vm().propertyNames->symbolIterator), JSValue(globalObject()->arrayProtoValuesFunction()));
    EXPECT_FALSE(arguments->isOverridden()) << "reads and index writes leave the specials virtual";
    EXPECT_EQ(arguments->modifiedArgumentsDescriptor(), nullptr);
    EXPECT_TRUE(arguments->allowsFastIteration());

    JSValue copied[3];
    arguments->copyRangeToArgumentList(globalObject(), copied, 1, 2);
    EXPECT_EQ(copied[0], jsNumber(8));
    EXPECT_EQ(copied[1], jsNumber(9));
}

TEST_F(DirectArgumentsTest, TouchingASpecialNameOverridesAllThree)
{
    struct Case {
        const char* label;
        bool (*touch)(DirectArguments*);
    };
    const Case cases[] = {
        { "put callee", [](DirectArguments* arguments) { return put(arguments, vm().propertyNames->callee, jsNumber(5)); } },
        { "delete length", [](DirectArguments* arguments) { return remove(arguments, vm().propertyNames->length); } },
        { "define iterator", [](DirectArguments* arguments) {
             PropertyDescriptor descriptor;
             descriptor.setValue(jsNumber(4));
             return define(arguments, vm().propertyNames->symbolIterator, descriptor);
         } },
    };
    for (const Case& c : cases) {
        DirectArguments* arguments = call(2, { jsNumber(1), jsNumber(2), jsNumber(3) });
        EXPECT_TRUE(c.touch(arguments)) << c.label;
        EXPECT_EQ(vm().exception(), nullptr) << c.label;
        EXPECT_TRUE(arguments->isOverridden()) << c.label;
        EXPECT_FALSE(arguments->allowsFastIteration()) << c.label;
        // Every index stays mapped; the specials are own properties now.
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_TRUE(arguments->isMappedIndex(i)) << c.label;
        unsigned attributes = 0;
        if (strcmp(c.label, "delete length")) {
            EXPECT_EQ(arguments->getDirect(vm(), vm().propertyNames->length, attributes), jsNumber(3)) << c.label;
            EXPECT_EQ(attributes, PropertyAttribute::DontEnum) << c.label;
            EXPECT_EQ(arguments->length(globalObject()), 3u) << c.label;
        } else {
            EXPECT_TRUE(arguments->getDirect(vm(), vm().propertyNames->length, attributes).isEmpty());
            EXPECT_EQ(arguments->length(globalObject()), 0u) << "Get length of a deleted length is undefined";
        }
    }

    // Once overridden, the length follows the own property.
    DirectArguments* arguments = call(0, { jsNumber(1) });
    EXPECT_TRUE(put(arguments, vm().propertyNames->length, jsNumber(40)));
    EXPECT_EQ(arguments->length(globalObject()), 40u);
    EXPECT_EQ(arguments->internalLength(), 1u);
    JSValue copied[3];
    arguments->copyRangeToArgumentList(globalObject(), copied, 0, 3);
    EXPECT_EQ(copied[0], jsNumber(1));
    EXPECT_TRUE(copied[2].isUndefined()) << "past the length is an ordinary get";
}

TEST_F(DirectArgumentsTest, DeletingAnIndexUnmapsItForGood)
{
    DirectArguments* arguments = call(2, { jsNumber(1), jsNumber(2), jsNumber(3) });
    EXPECT_TRUE(remove(arguments, index(0)));
    EXPECT_FALSE(arguments->isMappedIndex(0));
    EXPECT_TRUE(arguments->isMappedIndex(1));
    EXPECT_TRUE(arguments->hasModifiedDescriptor(0));
    EXPECT_FALSE(arguments->hasModifiedDescriptor(1));
    EXPECT_TRUE(arguments->isOverridden()) << "unmapping overrides";
    EXPECT_TRUE(get(arguments, 0).isUndefined());
    EXPECT_FALSE(arguments->hasPropertyAtIndex(globalObject(), 0));
    // The parameter changes; index 0 no longer shows it.
    arguments->storage()[0] = jsNumber(11);
    EXPECT_TRUE(get(arguments, 0).isUndefined());
    // A new value at index 0 is an ordinary property, not tied to a.
    EXPECT_TRUE(put(arguments, index(0), jsNumber(5)));
    EXPECT_EQ(get(arguments, 0), jsNumber(5));
    EXPECT_EQ(arguments->storage()[0], jsNumber(11));
    // Deleting again deletes the ordinary property.
    EXPECT_TRUE(remove(arguments, index(0)));
    EXPECT_FALSE(arguments->hasPropertyAtIndex(globalObject(), 0));
    // Deleting past the length is the ordinary delete of nothing.
    EXPECT_TRUE(remove(arguments, index(7)));
}

TEST_F(DirectArgumentsTest, DefiningAnIndexUnmapsOnlyAccessorsAndReadOnlyValues)
{
    DirectArguments* arguments = call(3, { jsNumber(1), jsNumber(2), jsNumber(3) });

    PropertyDescriptor accessor;
    accessor.setGetter(JSValue(JSFunction::create(vm(), globalObject(), 0, String("g"_s), returnsSeven)));
    EXPECT_TRUE(define(arguments, index(0), accessor));
    EXPECT_FALSE(arguments->isMappedIndex(0));
    EXPECT_EQ(get(arguments, 0), jsNumber(7));
    arguments->storage()[0] = jsNumber(100);
    EXPECT_EQ(get(arguments, 0), jsNumber(7));

    // Writable false without a value freezes the parameter's current value.
    arguments->storage()[1] = jsNumber(22);
    PropertyDescriptor readOnly;
    readOnly.setWritable(false);
    EXPECT_TRUE(define(arguments, index(1), readOnly));
    EXPECT_FALSE(arguments->isMappedIndex(1));
    arguments->storage()[1] = jsNumber(23);
    EXPECT_EQ(get(arguments, 1), jsNumber(22));
    EXPECT_FALSE(putIndex(arguments, 1, jsNumber(24)));
    EXPECT_EQ(get(arguments, 1), jsNumber(22));

    // Only enumerable false: still mapped, reads follow the parameter, the
    // descriptor reports the definition's attributes.
    PropertyDescriptor hidden;
    hidden.setEnumerable(false);
    EXPECT_TRUE(define(arguments, index(2), hidden));
    EXPECT_TRUE(arguments->isMappedIndex(2));
    EXPECT_TRUE(arguments->hasModifiedDescriptor(2));
    arguments->storage()[2] = jsNumber(33);
    EXPECT_EQ(get(arguments, 2), jsNumber(33));
    PropertySlot slot(JSValue(arguments), PropertySlot::InternalMethodType::GetOwnProperty);
    ASSERT_TRUE(arguments->methodTable()->getOwnProperty(arguments, globalObject(), index(2), slot));
    EXPECT_EQ(slot.attributes(), PropertyAttribute::DontEnum);
    EXPECT_EQ(slot.getValue(globalObject(), index(2)), jsNumber(33));
    // A value in a later definition reaches the parameter while mapped.
    PropertyDescriptor value;
    value.setValue(jsNumber(44));
    EXPECT_TRUE(define(arguments, index(2), value));
    EXPECT_EQ(arguments->storage()[2], jsNumber(44));
    EXPECT_TRUE(arguments->isMappedIndex(2));
}

TEST_F(DirectArgumentsTest, OwnKeysListMappedIndicesThenSpecialsThenNames)
{
    DirectArguments* arguments = call(2, { jsNumber(1), jsNumber(2), jsNumber(3) });
    using Names = std::vector<std::string>;
    EXPECT_EQ(keys(arguments, PropertyNameMode::Strings, DontEnumPropertiesMode::Include), (Names { "0", "1", "2", "length", "callee" }));
    EXPECT_EQ(keys(arguments, PropertyNameMode::StringsAndSymbols, DontEnumPropertiesMode::Include), (Names { "0", "1", "2", "length", "callee", "@symbol" }));
    EXPECT_EQ(keys(arguments, PropertyNameMode::StringsAndSymbols, DontEnumPropertiesMode::Exclude), (Names { "0", "1", "2" }));

    // A defined-but-mapped index is listed once; other own indices and
    // names follow.
    PropertyDescriptor hidden;
    hidden.setEnumerable(false);
    EXPECT_TRUE(define(arguments, index(1), hidden));
    EXPECT_TRUE(put(arguments, index(5), jsNumber(6)));
    EXPECT_TRUE(put(arguments, name("x"), jsNumber(1)));
    EXPECT_EQ(keys(arguments, PropertyNameMode::Strings, DontEnumPropertiesMode::Include), (Names { "0", "1", "2", "5", "length", "callee", "x" }));
}

TEST_F(DirectArgumentsTest, NamesThatAreNotIndicesAreOrdinaryProperties)
{
    DirectArguments* arguments = call(2, { jsNumber(1), jsNumber(2), jsNumber(3) });
    for (const char* key : { "01", "-0", "4294967295", "4294967296", "1.0" }) {
        EXPECT_TRUE(put(arguments, name(key), jsNumber(50))) << key;
        EXPECT_EQ(getNamed(arguments, key), jsNumber(50)) << key;
    }
    EXPECT_EQ(arguments->storage()[0], jsNumber(1));
    EXPECT_EQ(arguments->storage()[1], jsNumber(2));
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(arguments->isMappedIndex(i));
    EXPECT_EQ(arguments->modifiedArgumentsDescriptor(), nullptr);
}

TEST_F(DirectArgumentsTest, MissingArgumentsHaveSlotsButNoIndices)
{
    DirectArguments* arguments = call(3, { jsNumber(1) });
    EXPECT_EQ(arguments->internalLength(), 1u);
    EXPECT_EQ(arguments->minCapacity(), 3u);
    EXPECT_EQ(arguments->storageCapacity(), 3u);
    EXPECT_TRUE(arguments->storage()[2].isUndefined());
    // The slot holds the parameter, the index does not see it.
    arguments->storage()[2] = jsNumber(42);
    EXPECT_FALSE(arguments->isMappedIndex(2));
    EXPECT_TRUE(get(arguments, 2).isUndefined());
    EXPECT_FALSE(arguments->hasPropertyAtIndex(globalObject(), 2));
    EXPECT_TRUE(putIndex(arguments, 2, jsNumber(9)));
    EXPECT_EQ(arguments->storage()[2], jsNumber(42));
    EXPECT_EQ(get(arguments, 2), jsNumber(9));
}

TEST_F(DirectArgumentsTest, SpreadingCopiesTheArgumentSlots)
{
    JSString* text = string("s");
    DirectArguments* arguments = call(3, { jsNumber(1), JSValue(text) });
    JSCellButterfly* cell = JSCellButterfly::createFromDirectArguments(globalObject(), arguments);
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->publicLength(), 2u);
    EXPECT_EQ(cell->get(0), jsNumber(1));
    EXPECT_EQ(cell->get(1), JSValue(text));
    // A write through a mapped index is what the copy sees.
    EXPECT_TRUE(putIndex(arguments, 0, jsNumber(5)));
    EXPECT_EQ(JSCellButterfly::createFromDirectArguments(globalObject(), arguments)->get(0), jsNumber(5));
    EXPECT_EQ(JSCellButterfly::createFromDirectArguments(globalObject(), call(1, {}))->publicLength(), 0u);
}

TEST_F(DirectArgumentsTest, MarkingReachesStorageCalleeAndFlagArrays)
{
    JSObject* held = plainObject(jsNull());
    JSObject* extra = plainObject(jsNull());
    DirectArguments* arguments = call(3, { JSValue(held) });
    arguments->storage()[2] = JSValue(extra);

    RecordingSlotVisitor before;
    DirectArguments::markChildrenAbstract(arguments, before);
    EXPECT_TRUE(before.visited(held));
    EXPECT_TRUE(before.visited(extra)) << "slots past the length hold parameters";
    EXPECT_TRUE(before.visited(m_callee));
    EXPECT_TRUE(before.auxiliary.empty());
    size_t plain = DirectArguments::memoryFootprint(arguments);

    EXPECT_TRUE(remove(arguments, index(0)));
    RecordingSlotVisitor after;
    DirectArguments::markChildrenAbstract(arguments, after);
    EXPECT_NE(std::find(after.auxiliary.begin(), after.auxiliary.end(), arguments->mappedArguments()), after.auxiliary.end());
    EXPECT_NE(std::find(after.auxiliary.begin(), after.auxiliary.end(), arguments->modifiedArgumentsDescriptor()), after.auxiliary.end());
    EXPECT_GT(DirectArguments::memoryFootprint(arguments), plain);
}

} // namespace
} // namespace ZVN
