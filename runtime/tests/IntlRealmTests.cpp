#include "BuiltinClassTestSupport.h"
#include "FunctionTestSupport.h"

#include "runtime/function/InternalFunction.h"
#include "runtime/intl/IntlCollator.h"
#include "runtime/intl/IntlDateTimeFormat.h"
#include "runtime/intl/IntlServiceClasses.h"
#include "runtime/object/PropertyAttribute.h"

#include <set>
#include <unicode/ucol.h>
#include <vector>

namespace ZVN {
namespace {

class IntlRealm : public BuiltinClassTest { };

TEST_F(IntlRealm, DateTimeFormatAndNumberFormatClasses)
{
    struct Case {
        const char* name;
        LazyClassSlot& (JSGlobalObject::*slot)();
        const char* prototypeClass;
    };
    const Case cases[] = {
        { "DateTimeFormat", &JSGlobalObject::dateTimeFormatClass, "Intl.DateTimeFormat" },
        { "NumberFormat", &JSGlobalObject::numberFormatClass, "Intl.NumberFormat" },
    };
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LazyClassSlot& slot = (realm->*c.slot)();
        Structure* structure = slot.structure(realm);
        ASSERT_TRUE(structure);
        EXPECT_EQ(structure->typeInfoType(), ObjectType);
        EXPECT_EQ(std::string(structure->classInfoForCells()->className), "Object");
        JSObject* prototype = slot.prototype(realm);
        EXPECT_EQ(std::string(prototype->classInfo()->className), c.prototypeClass);
        EXPECT_EQ(prototypeOf(prototype), realm->objectPrototype());
        auto* constructor = jsDynamicCast<InternalFunction>(slot.constructor(realm));
        ASSERT_TRUE(constructor);
        EXPECT_EQ(constructor->structure()->typeInfoInlineFlags(), 0x26);
        unsigned attributes;
        EXPECT_EQ(own(constructor, "length", attributes), jsNumber(0));
        EXPECT_EQ(stringValue(own(constructor, "name", attributes)), c.name);
        EXPECT_EQ(own(prototype, "constructor", attributes), JSValue(constructor));
        EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
    }
}

TEST_F(IntlRealm, EveryInstanceStructureHangsUnderItsOwnPrototype)
{
    using Which = JSGlobalObject::IntlStructure;
    struct Case {
        Which which;
        const ClassInfo* instanceInfo;
        const char* prototypeClass;
        bool underIteratorPrototype;
    };
    const Case cases[] = {
        { Which::Collator, IntlCollator::info(), "Intl.Collator", false },
        { Which::DisplayNames, IntlDisplayNames::info(), "Intl.DisplayNames", false },
        { Which::DurationFormat, IntlDurationFormat::info(), "Intl.DurationFormat", false },
        { Which::ListFormat, IntlListFormat::info(), "Intl.ListFormat", false },
        { Which::Locale, IntlLocale::info(), "Intl.Locale", false },
        { Which::PluralRules, IntlPluralRules::info(), "Intl.PluralRules", false },
        { Which::RelativeTimeFormat, IntlRelativeTimeFormat::info(), "Intl.RelativeTimeFormat", false },
        { Which::SegmentIterator, IntlSegmentIterator::info(), "Segment String Iterator", true },
        { Which::Segmenter, IntlSegmenter::info(), "Intl.Segmenter", false },
        { Which::Segments, IntlSegments::info(), "%Segments%", false },
    };
    JSGlobalObject* realm = realmKeptForTheTest();
    std::set<JSObject*> prototypes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prototypeClass);
        Structure* structure = realm->intlStructure(c.which);
        ASSERT_TRUE(structure);
        // Made once.
        EXPECT_EQ(realm->intlStructure(c.which), structure);
        EXPECT_EQ(structure->typeInfoType(), ObjectType);
        EXPECT_EQ(structure->typeInfoInlineFlags(), 0);
        EXPECT_EQ(structure->classInfoForCells(), c.instanceInfo);
        EXPECT_EQ(std::string(structure->classInfoForCells()->className), "Object");
        EXPECT_EQ(structure->inlineCapacity(), 0u);
        EXPECT_EQ(structure->indexingModeIncludingHistory(), 0);
        EXPECT_EQ(structure->realm(), realm);

        ASSERT_TRUE(structure->storedPrototype().isObject());
        JSObject* prototype = asObject(structure->storedPrototype());
        EXPECT_TRUE(prototypes.insert(prototype).second);
        EXPECT_EQ(std::string(prototype->classInfo()->className), c.prototypeClass);
        EXPECT_EQ(prototype->structure()->typeInfoType(), ObjectType);
        EXPECT_EQ(prototype->structure()->typeInfoInlineFlags(), 0x20);
        EXPECT_EQ(prototypeOf(prototype), c.underIteratorPrototype ? realm->iteratorPrototype() : realm->objectPrototype());
    }
    EXPECT_NE(realm->iteratorPrototype(), realm->objectPrototype());
}

TEST_F(IntlRealm, TheSegmentsPrototypeIteratesOnlyOnceTheSegmenterExists)
{
    JSGlobalObject* realm = realmKeptForTheTest();
    JSObject* prototype = asObject(realm->intlStructure(JSGlobalObject::IntlStructure::Segments)->storedPrototype());
    unsigned attributes = 0;
    JSValue iterator = prototype->getDirect(vm(), vm().propertyNames->symbolIterator, attributes);
    ASSERT_TRUE(iterator.isObject());
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
    EXPECT_EQ(stringValue(readOwn(asObject(iterator), "name")), "[Symbol.iterator]");
    EXPECT_EQ(readOwn(asObject(iterator), "length"), jsNumber(0));
    // The segments object comes with the Intl services; until then calling
    // the iterator throws.
    EXPECT_TRUE(callHostFunction(realm, asObject(iterator), jsUndefined(), {}, false).isEmpty());
    EXPECT_EQ(exceptionMessage(), "Intl.Segmenter is not implemented yet");
    vm().clearPendingException();
}

TEST_F(IntlRealm, FixedShapeStructuresListTheirNamesInOrder)
{
    using Which = JSGlobalObject::IntlStructure;
    struct Case {
        Which which;
        std::vector<const char*> names;
    };
    const Case cases[] = {
        { Which::SegmentIndexInput, { "segment", "index", "input" } },
        { Which::SegmentIndexInputWordLike, { "segment", "index", "input", "isWordLike" } },
        { Which::TypeValue, { "type", "value" } },
        { Which::TypeValueSource, { "type", "value", "source" } },
        { Which::TypeValueUnit, { "type", "value", "unit" } },
        { Which::TypeValueUnitSource, { "type", "value", "unit", "source" } },
    };
    JSGlobalObject* realm = realmKeptForTheTest();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.back());
        Structure* structure = realm->intlStructure(c.which);
        ASSERT_TRUE(structure);
        EXPECT_EQ(realm->intlStructure(c.which), structure);
        EXPECT_EQ(structure->typeInfoType(), FinalObjectType);
        EXPECT_EQ(structure->storedPrototype(), JSValue(realm->objectPrototype()));
        EXPECT_EQ(structure->inlineCapacity(), c.names.size());
        // An object of the shape shows its properties in the listed order,
        // each writable, enumerable and configurable.
        JSObject* object = JSObject::create(vm(), structure);
        for (unsigned i = 0; i < c.names.size(); ++i) {
            SCOPED_TRACE(c.names[i]);
            unsigned attributes = 99;
            EXPECT_EQ(structure->get(vm(), name(c.names[i]).impl(), attributes), static_cast<PropertyOffset>(i));
            EXPECT_EQ(attributes, 0u);
            object->putDirectOffset(vm(), i, jsNumber(i));
        }
        std::vector<std::string> expected(c.names.begin(), c.names.end());
        EXPECT_EQ(ownNames(object, DontEnumPropertiesMode::Exclude), expected);
    }
}

TEST_F(IntlRealm, AThrowingDefaultFormatterLeavesItsSlotLazyAndTheErrorPending)
{
    struct Case {
        const char* label;
        JSCell* (*read)(JSGlobalObject*);
        const LazyCellProperty& (*property)(JSGlobalObject*);
        const char* message;
    };
    const Case cases[] = {
        { "collator", [](JSGlobalObject* g) -> JSCell* { return g->defaultCollator(); }, [](JSGlobalObject* g) -> const LazyCellProperty& { return g->defaultCollatorProperty(); }, "Intl.Collator is not implemented yet" },
        { "date and time", [](JSGlobalObject* g) -> JSCell* { return g->defaultDateTimeFormat(); }, [](JSGlobalObject* g) -> const LazyCellProperty& { return g->defaultDateTimeFormatProperty(0); }, "Intl.DateTimeFormat is not implemented yet" },
        { "date", [](JSGlobalObject* g) -> JSCell* { return g->defaultDateFormat(); }, [](JSGlobalObject* g) -> const LazyCellProperty& { return g->defaultDateTimeFormatProperty(1); }, "Intl.DateTimeFormat is not implemented yet" },
        { "time", [](JSGlobalObject* g) -> JSCell* { return g->defaultTimeFormat(); }, [](JSGlobalObject* g) -> const LazyCellProperty& { return g->defaultDateTimeFormatProperty(2); }, "Intl.DateTimeFormat is not implemented yet" },
        { "number", [](JSGlobalObject* g) -> JSCell* { return g->defaultNumberFormat(); }, [](JSGlobalObject* g) -> const LazyCellProperty& { return g->defaultNumberFormatProperty(); }, "Intl.NumberFormat is not implemented yet" },
    };
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        uintptr_t lazyWord = c.property(realm).rawWord();
        // Twice: the second read tries the initialisation again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(c.read(realm), nullptr);
            EXPECT_EQ(exceptionMessage(), c.message);
            vm().clearPendingException();
            EXPECT_EQ(c.property(realm).rawWord(), lazyWord);
            EXPECT_FALSE(c.property(realm).isInitializing());
        }
    }
    // The structures they read were made and kept; the flag stays clear.
    EXPECT_TRUE(realm->collatorStructure());
    EXPECT_TRUE(realm->dateTimeFormatClass().structureProperty().isInitialized());
    EXPECT_FALSE(realm->canDoASCIIUCADUCETLocaleCompare());
}

TEST_F(IntlRealm, ASCIIFastPathNeedsRootAttributesAndNoTailoring)
{
    struct Case {
        const char* locale;
        UColAttribute attribute;
        UColAttributeValue value;
        bool expected;
    };
    const Case cases[] = {
        { "", UCOL_STRENGTH, UCOL_DEFAULT, true },
        { "en", UCOL_STRENGTH, UCOL_DEFAULT, true },
        { "da", UCOL_STRENGTH, UCOL_DEFAULT, false },
        { "en", UCOL_NUMERIC_COLLATION, UCOL_ON, false },
        { "en", UCOL_CASE_FIRST, UCOL_UPPER_FIRST, false },
        { "en", UCOL_STRENGTH, UCOL_PRIMARY, false },
        { "en", UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.attribute));
        UErrorCode status = U_ZERO_ERROR;
        UCollator* collator = ucol_open(c.locale, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        if (c.value != UCOL_DEFAULT)
            ucol_setAttribute(collator, c.attribute, c.value, &status);
        EXPECT_EQ(IntlCollator::canUseASCIIUCADUCETComparison(collator), c.expected);
        ucol_close(collator);
    }
}

} // namespace
} // namespace ZVN
