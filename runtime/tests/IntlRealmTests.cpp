#include "FunctionTestSupport.h"

#include "runtime/function/InternalFunction.h"
#include "runtime/intl/IntlCollator.h"
#include "runtime/intl/IntlDateTimeFormat.h"
#include "runtime/object/PropertyAttribute.h"

#include <unicode/ucol.h>

namespace ZVN {
namespace {

class IntlRealm : public FunctionTest { };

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
