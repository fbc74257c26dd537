#include "runtime/function/GetterSetter.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/tests/ObjectModelTestSupport.h"
#include "runtime/tests/RecordingVisitor.h"

namespace ZVN {
namespace {

class GetterSetterTest : public ObjectModelTest { };

TEST_F(GetterSetterTest, PairsHoldTheirFunctionsAndMarkThem)
{
    JSObject* getter = plainObject(jsNull());
    JSObject* setter = plainObject(jsNull());
    GetterSetter* pair = GetterSetter::create(vm(), globalObject(), getter, setter);
    EXPECT_EQ(pair->type(), GetterSetterType);
    EXPECT_FALSE(pair->isObject());
    EXPECT_EQ(pair->getter(), getter);
    EXPECT_EQ(pair->setter(), setter);

    RecordingVisitor visitor;
    GetterSetter::visitChildren(pair, visitor);
    ASSERT_EQ(visitor.cells.size(), 3u);
    EXPECT_EQ(visitor.cells[1], getter);
    EXPECT_EQ(visitor.cells[2], setter);
}

TEST_F(GetterSetterTest, AssigningWithoutASetter)
{
    GetterSetter* getterOnly = GetterSetter::create(vm(), globalObject(), plainObject(jsNull()), nullptr);
    JSObject* base = plainObject(jsNull());

    // Sloppy assignments are ignored.
    EXPECT_FALSE(getterOnly->callSetter(globalObject(), base, jsNumber(1), false));
    EXPECT_FALSE(vm().hasPendingException());

    EXPECT_FALSE(getterOnly->callSetter(globalObject(), base, jsNumber(1), true));
    ASSERT_TRUE(vm().hasPendingException());
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
}

TEST_F(GetterSetterTest, PendingExceptionIsReturnedWithoutCallingTheGetter)
{
    // The getter is not callable: reaching a call would end the process.
    GetterSetter* pair = GetterSetter::create(vm(), globalObject(), plainObject(jsNull()), nullptr);
    JSString* thrown = string("boom");
    vm().throwException(globalObject(), JSValue(thrown));
    EXPECT_EQ(pair->callGetter(globalObject(), plainObject(jsNull())), JSValue(thrown));
    EXPECT_TRUE(vm().hasPendingException());
}

using GetterSetterDeathTest = GetterSetterTest;

TEST_F(GetterSetterDeathTest, ObjectOperationsEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GetterSetter* pair = GetterSetter::create(vm(), globalObject(), nullptr, nullptr);
    EXPECT_DEATH(
        {
            PutPropertySlot slot { JSValue(pair) };
            pair->methodTable()->put(pair, globalObject(), name("x"), jsNumber(1), slot);
        },
        "");
    EXPECT_DEATH(pair->methodTable()->putIndex(pair, globalObject(), 0, jsNumber(1), false), "");
    EXPECT_DEATH(
        {
            DeletePropertySlot slot;
            pair->methodTable()->deleteProperty(pair, globalObject(), name("x"), slot);
        },
        "");
    EXPECT_DEATH(GetterSetter::create(vm(), globalObject(), plainObject(jsNull()), nullptr)->callGetter(globalObject(), jsUndefined()), "");
}

} // namespace
} // namespace ZVN
