#include "FunctionTestSupport.h"

#include "runtime/function/InternalFunction.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/options/Options.h"

namespace ZVN {
namespace {

using TemporalClass = JSGlobalObject::TemporalClass;

class TemporalClasses : public FunctionTest {
protected:
    // A realm made with useTemporal set as asked.
    static JSGlobalObject* realmWithTemporal(bool useTemporal)
    {
        bool saved = Options::useTemporal();
        Options::useTemporal() = useTemporal;
        JSGlobalObject* realm = JSGlobalObject::create(vm());
        Options::useTemporal() = saved;
        return realm;
    }
};

TEST_F(TemporalClasses, WithoutTheOptionEverySlotReadsNull)
{
    JSGlobalObject* realm = realmWithTemporal(false);
    for (unsigned i = 0; i < JSGlobalObject::numberOfTemporalClasses; ++i) {
        LazyClassSlot& slot = realm->temporalClass(static_cast<TemporalClass>(i));
        EXPECT_EQ(slot.structureProperty().rawWord(), 0u) << i;
        EXPECT_EQ(slot.structure(realm), nullptr) << i;
        EXPECT_EQ(slot.constructor(realm), nullptr) << i;
    }
}

TEST_F(TemporalClasses, ForcingPlainDateCreatesOnlyThatClass)
{
    JSGlobalObject* realm = realmWithTemporal(true);
    LazyClassSlot& plainDate = realm->temporalClass(TemporalClass::PlainDate);
    Structure* structure = plainDate.structure(realm);
    ASSERT_TRUE(structure);
    for (unsigned i = 0; i < JSGlobalObject::numberOfTemporalClasses; ++i) {
        bool made = realm->temporalClass(static_cast<TemporalClass>(i)).structureProperty().isInitialized();
        EXPECT_EQ(made, static_cast<TemporalClass>(i) == TemporalClass::PlainDate) << i;
    }
    EXPECT_EQ(structure->typeInfoType(), ObjectType);
    EXPECT_EQ(std::string(structure->classInfoForCells()->className), "Object");
    JSObject* prototype = plainDate.prototype(realm);
    ASSERT_TRUE(prototype);
    EXPECT_EQ(std::string(prototype->classInfo()->className), "Temporal.PlainDate");
    EXPECT_EQ(prototype->structure()->typeInfoInlineFlags(), 0x20);
    EXPECT_EQ(prototypeOf(prototype), realm->objectPrototype());
}

TEST_F(TemporalClasses, ConstructorNamesLengthsAndBackLinks)
{
    struct Case {
        TemporalClass which;
        const char* name;
        int length;
    };
    const Case cases[] = {
        { TemporalClass::Duration, "Duration", 0 },
        { TemporalClass::Instant, "Instant", 1 },
        { TemporalClass::PlainDate, "PlainDate", 3 },
        { TemporalClass::PlainDateTime, "PlainDateTime", 3 },
        { TemporalClass::PlainMonthDay, "PlainMonthDay", 2 },
        { TemporalClass::PlainTime, "PlainTime", 0 },
        { TemporalClass::PlainYearMonth, "PlainYearMonth", 2 },
        { TemporalClass::ZonedDateTime, "ZonedDateTime", 2 },
    };
    JSGlobalObject* realm = realmWithTemporal(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LazyClassSlot& slot = realm->temporalClass(c.which);
        auto* constructor = jsDynamicCast<InternalFunction>(slot.constructor(realm));
        ASSERT_TRUE(constructor);
        EXPECT_EQ(constructor->structure()->typeInfoInlineFlags(), 0x26);
        EXPECT_EQ(prototypeOf(constructor), realm->functionPrototype());
        unsigned attributes;
        EXPECT_EQ(own(constructor, "length", attributes), jsNumber(c.length));
        EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
        EXPECT_EQ(stringValue(own(constructor, "name", attributes)), c.name);
        JSObject* prototype = slot.prototype(realm);
        EXPECT_EQ(std::string(prototype->classInfo()->className), std::string("Temporal.") + c.name);
        EXPECT_EQ(own(prototype, "constructor", attributes), JSValue(constructor));
        EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
        EXPECT_EQ(own(constructor, "prototype", attributes), JSValue(prototype));
    }
}

} // namespace
} // namespace ZVN
