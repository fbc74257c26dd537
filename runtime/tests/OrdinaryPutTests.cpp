#include "ObjectModelTestSupport.h"

#include "interpreter/CallFrame.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/CustomGetterSetter.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/vm/CommonIdentifiers.h"

namespace ZVN {
namespace {

class OrdinaryPut : public ObjectModelTest {
protected:
    // The cell operation, as an assignment reaches it.
    static bool assign(JSObject* object, const char* key, JSValue value, bool strict, JSValue receiver = JSValue())
    {
        PutPropertySlot slot(receiver ? receiver : JSValue(object), strict);
        return JSCell::put(object, globalObject(), name(key), value, slot);
    }
};

TEST_F(OrdinaryPut, WritablePrototypePropertyGivesTheReceiverItsOwn)
{
    JSObject* prototype = plainObject(jsNull());
    ASSERT_TRUE(prototype->putDirect(vm(), name("shared"), jsNumber(1)));
    JSObject* object = plainObject(JSValue(prototype));

    EXPECT_TRUE(assign(object, "shared", jsNumber(2), true));
    EXPECT_EQ(object->getDirect(vm(), name("shared")), jsNumber(2));
    EXPECT_EQ(prototype->getDirect(vm(), name("shared")), jsNumber(1));

    // Then the own property is updated in place.
    Structure* structure = object->structure();
    EXPECT_TRUE(assign(object, "shared", jsNumber(3), true));
    EXPECT_EQ(object->getDirect(vm(), name("shared")), jsNumber(3));
    EXPECT_EQ(object->structure(), structure);
    EXPECT_EQ(exceptionMessage(), "");
}

TEST_F(OrdinaryPut, ReadOnlyRefusesAndThrowsOnlyWhenStrict)
{
    JSObject* prototype = plainObject(jsNull());
    ASSERT_TRUE(prototype->putDirect(vm(), name("fixed"), jsNumber(1), PropertyAttribute::ReadOnly));
    JSObject* object = plainObject(JSValue(prototype));
    ASSERT_TRUE(object->putDirect(vm(), name("own"), jsNumber(1), PropertyAttribute::ReadOnly));

    for (JSObject* target : { prototype, object }) {
        for (const char* key : { "fixed", "own" }) {
            if (target == prototype && std::string(key) == "own")
                continue;
            SCOPED_TRACE(key);
            EXPECT_FALSE(assign(target, key, jsNumber(9), false));
            EXPECT_EQ(exceptionMessage(), "");
            EXPECT_FALSE(assign(target, key, jsNumber(9), true));
            EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
            vm().clearPendingException();
        }
    }
    EXPECT_EQ(object->getDirectOffset(vm(), name("fixed")), invalidOffset);
    EXPECT_EQ(prototype->getDirect(vm(), name("fixed")), jsNumber(1));
    EXPECT_EQ(object->getDirect(vm(), name("own")), jsNumber(1));
}

TEST_F(OrdinaryPut, AnAccessorWithoutASetterRefusesAndThrowsOnlyWhenStrict)
{
    JSObject* prototype = plainObject(jsNull());
    GetterSetter* getterOnly = GetterSetter::create(vm(), globalObject(), plainObject(jsNull()), nullptr);
    ASSERT_TRUE(prototype->putDirectAccessor(globalObject(), name("reading"), getterOnly, PropertyAttribute::Accessor));
    JSObject* object = plainObject(JSValue(prototype));

    for (JSObject* target : { prototype, object }) {
        EXPECT_FALSE(assign(target, "reading", jsNumber(9), false));
        EXPECT_EQ(exceptionMessage(), "");
        EXPECT_FALSE(assign(target, "reading", jsNumber(9), true));
        EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
        vm().clearPendingException();
    }
    // Nothing shadows the accessor on the receiver.
    EXPECT_EQ(object->getDirectOffset(vm(), name("reading")), invalidOffset);
}

TEST_F(OrdinaryPut, NonExtensibleReceiverThrowsTheDefinitionMessageWhenStrict)
{
    JSObject* object = plainObject(jsNull());
    JSObject::preventExtensions(object, globalObject());
    EXPECT_FALSE(assign(object, "fresh", jsNumber(1), false));
    EXPECT_EQ(exceptionMessage(), "");
    EXPECT_FALSE(assign(object, "fresh", jsNumber(1), true));
    EXPECT_EQ(exceptionMessage(), "Attempting to define property on object that is not extensible.");
}

TEST_F(OrdinaryPut, OtherReceiverGetsTheProperty)
{
    JSObject* holder = plainObject(jsNull());
    JSObject* receiver = plainObject(jsNull());
    EXPECT_TRUE(assign(holder, "x", jsNumber(4), true, JSValue(receiver)));
    EXPECT_EQ(receiver->getDirect(vm(), name("x")), jsNumber(4));
    EXPECT_EQ(holder->getDirectOffset(vm(), name("x")), invalidOffset);

    // A primitive receiver cannot take a property.
    EXPECT_FALSE(assign(holder, "x", jsNumber(4), true, jsNumber(1)));
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
}

TEST_F(OrdinaryPut, ExhaustedStackThrowsRangeError)
{
    JSObject* object = plainObject(jsNull());
    void* savedLimit = vm().softStackLimit();
    int marker;
    // A limit above the current frame: every put is now "too deep".
    vm().setSoftStackLimit(reinterpret_cast<char*>(&marker) + 64 * 1024);
    EXPECT_FALSE(assign(object, "deep", jsNumber(1), false));
    vm().setSoftStackLimit(savedLimit);
    EXPECT_EQ(exceptionMessage(), "Maximum call stack size exceeded.");
    EXPECT_EQ(object->getDirectOffset(vm(), name("deep")), invalidOffset);
}

TEST_F(OrdinaryPut, IndexNamesGoToIndexedStorage)
{
    JSObject* object = plainObject(jsNull());
    EXPECT_TRUE(assign(object, "2", jsNumber(7), true));
    EXPECT_EQ(object->getDirectOffset(vm(), name("2")), invalidOffset);
    EXPECT_EQ(object->getDirectIndex(globalObject(), 2), jsNumber(7));
}

// What the host setters below saw.
struct SetterLog {
    JSValue thisValue;
    JSValue value;
    unsigned calls { 0 };
};
SetterLog setterLog;

EncodedJSValue loggingSetter(JSGlobalObject*, CallFrame* callFrame)
{
    setterLog.thisValue = callFrame->thisValue();
    setterLog.value = callFrame->argument(0);
    ++setterLog.calls;
    return JSValue::encode(jsUndefined());
}

// Assigns to the same name on its this value, which runs it again.
EncodedJSValue selfAssigningSetter(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    ++setterLog.calls;
    JSObject* thisObject = asObject(callFrame->thisValue());
    PutPropertySlot slot(callFrame->thisValue(), true);
    JSCell::put(thisObject, globalObject, Identifier::fromString(globalObject->vm(), "loop"), callFrame->argument(0), slot);
    return JSValue::encode(jsUndefined());
}

bool refusingCustomSetter(JSGlobalObject*, EncodedJSValue thisValue, EncodedJSValue value, PropertyName)
{
    setterLog.thisValue = JSValue::decode(thisValue);
    setterLog.value = JSValue::decode(value);
    ++setterLog.calls;
    return false;
}

bool acceptingCustomSetter(JSGlobalObject* globalObject, EncodedJSValue thisValue, EncodedJSValue value, PropertyName name)
{
    refusingCustomSetter(globalObject, thisValue, value, name);
    return true;
}

EncodedJSValue customGetterAnswering1(JSGlobalObject*, EncodedJSValue, PropertyName) { return JSValue::encode(jsNumber(1)); }

class OrdinaryPutThroughAccessors : public OrdinaryPut {
protected:
    void SetUp() override
    {
        OrdinaryPut::SetUp();
        setterLog = {};
    }
    static JSFunction* hostFunction(NativeFunction function, const char* functionName = "f")
    {
        return JSFunction::create(vm(), globalObject(), 1, String::fromUTF8(functionName), function);
    }
    static void putCustom(JSObject* object, const char* key, PutValueFunc setter, unsigned kind)
    {
        CustomGetterSetter* accessor = CustomGetterSetter::create(vm(), customGetterAnswering1, setter);
        ASSERT_TRUE(object->putDirectCustomAccessor(vm(), name(key), accessor, kind));
    }
};

TEST_F(OrdinaryPutThroughAccessors, APrototypeSetterRunsWithTheReceiverAsThis)
{
    JSObject* prototype = plainObject(jsNull());
    GetterSetter* pair = GetterSetter::create(vm(), globalObject(), nullptr, hostFunction(loggingSetter));
    ASSERT_TRUE(prototype->putDirectAccessor(globalObject(), name("size"), pair, PropertyAttribute::Accessor));
    JSObject* object = plainObject(JSValue(prototype));

    PutPropertySlot slot(JSValue(object), true);
    EXPECT_TRUE(JSCell::put(object, globalObject(), name("size"), jsNumber(5), slot));
    EXPECT_EQ(exceptionMessage(), "");
    EXPECT_EQ(setterLog.calls, 1u);
    EXPECT_EQ(setterLog.thisValue, JSValue(object));
    EXPECT_EQ(setterLog.value, jsNumber(5));
    EXPECT_EQ(slot.type(), PutPropertySlot::SetterProperty);
    EXPECT_EQ(slot.base(), prototype);
    EXPECT_EQ(object->getDirectOffset(vm(), name("size")), invalidOffset);
}

TEST_F(OrdinaryPutThroughAccessors, ASelfAssigningSetterEndsInAStackOverflow)
{
    JSObject* object = plainObject(jsNull());
    GetterSetter* pair = GetterSetter::create(vm(), globalObject(), nullptr, hostFunction(selfAssigningSetter));
    ASSERT_TRUE(object->putDirectAccessor(globalObject(), name("loop"), pair, PropertyAttribute::Accessor));

    assign(object, "loop", jsNumber(1), true);
    EXPECT_EQ(exceptionMessage(), "Maximum call stack size exceeded.");
    EXPECT_GT(setterLog.calls, 10u);
    vm().clearPendingException();
    // The stack unwound whole: the object is usable again.
    EXPECT_TRUE(assign(object, "other", jsNumber(2), true));
    EXPECT_EQ(object->getDirect(vm(), name("other")), jsNumber(2));
}

// A custom accessor's setter answers whether it stored; a refusal or a
// missing setter fails like a read-only property, throwing when strict.
TEST_F(OrdinaryPutThroughAccessors, CustomAccessorRefusalsAreReportedAsFailures)
{
    struct Case {
        const char* label;
        PutValueFunc setter;
        bool strict;
        bool result;
        const char* message;
    } cases[] = {
        { "accepting, sloppy", acceptingCustomSetter, false, true, "" },
        { "accepting, strict", acceptingCustomSetter, true, true, "" },
        { "refusing, sloppy", refusingCustomSetter, false, false, "" },
        { "refusing, strict", refusingCustomSetter, true, false, "Attempted to assign to readonly property." },
        { "no setter, sloppy", nullptr, false, false, "" },
        { "no setter, strict", nullptr, true, false, "Attempted to assign to readonly property." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        setterLog = {};
        JSObject* prototype = plainObject(jsNull());
        putCustom(prototype, "custom", c.setter, PropertyAttribute::CustomAccessor);
        JSObject* object = plainObject(JSValue(prototype));
        EXPECT_EQ(assign(object, "custom", jsNumber(4), c.strict), c.result);
        EXPECT_EQ(exceptionMessage(), c.message);
        vm().clearPendingException();
        EXPECT_EQ(setterLog.calls, c.setter ? 1u : 0u);
        if (c.setter) {
            // A custom accessor's setter gets the receiver, not the holder.
            EXPECT_EQ(setterLog.thisValue, JSValue(object));
            EXPECT_EQ(setterLog.value, jsNumber(4));
        }
        EXPECT_EQ(object->getDirectOffset(vm(), name("custom")), invalidOffset);
    }
}

TEST_F(OrdinaryPutThroughAccessors, CustomValuesBelongToTheirHolder)
{
    // On the holder itself a custom value's setter runs with the holder.
    JSObject* holder = plainObject(jsNull());
    putCustom(holder, "value", acceptingCustomSetter, PropertyAttribute::CustomValue);
    PutPropertySlot slot(JSValue(holder), true);
    EXPECT_TRUE(JSCell::put(holder, globalObject(), name("value"), jsNumber(6), slot));
    EXPECT_EQ(setterLog.calls, 1u);
    EXPECT_EQ(setterLog.thisValue, JSValue(holder));
    EXPECT_EQ(slot.type(), PutPropertySlot::CustomValue);

    // Without a setter the holder's property becomes plain data.
    JSObject* plain = plainObject(jsNull());
    putCustom(plain, "value", nullptr, PropertyAttribute::CustomValue | PropertyAttribute::DontEnum);
    EXPECT_TRUE(assign(plain, "value", jsNumber(7), true));
    unsigned attributes = 0;
    EXPECT_EQ(plain->getDirect(vm(), name("value"), attributes), jsNumber(7));
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);

    // For an object inheriting it, a custom value is as if absent.
    setterLog = {};
    JSObject* heir = plainObject(JSValue(holder));
    EXPECT_TRUE(assign(heir, "value", jsNumber(8), true));
    EXPECT_EQ(setterLog.calls, 0u);
    EXPECT_EQ(heir->getDirect(vm(), name("value")), jsNumber(8));
}

TEST_F(OrdinaryPutThroughAccessors, OrdinarySetWithAHolderDescriptor)
{
    JSObject* holder = plainObject(jsNull());
    JSObject* receiver = plainObject(jsNull());

    // A writable data descriptor defines on the receiver.
    EXPECT_TRUE(ordinarySetWithOwnDescriptor(globalObject(), holder, name("a"), jsNumber(1), JSValue(receiver), PropertyDescriptor(jsNumber(0), 0), true));
    EXPECT_EQ(receiver->getDirect(vm(), name("a")), jsNumber(1));
    EXPECT_EQ(holder->getDirectOffset(vm(), name("a")), invalidOffset);

    // A read-only one, or a primitive receiver, fails.
    EXPECT_FALSE(ordinarySetWithOwnDescriptor(globalObject(), holder, name("b"), jsNumber(1), JSValue(receiver),
        PropertyDescriptor(jsNumber(0), PropertyAttribute::ReadOnly), false));
    EXPECT_EQ(exceptionMessage(), "");
    EXPECT_FALSE(ordinarySetWithOwnDescriptor(globalObject(), holder, name("b"), jsNumber(1), jsNumber(3), PropertyDescriptor(jsNumber(0), 0), true));
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
    vm().clearPendingException();

    // The receiver's own read-only property refuses.
    ASSERT_TRUE(receiver->putDirect(vm(), name("c"), jsNumber(0), PropertyAttribute::ReadOnly));
    EXPECT_FALSE(ordinarySetWithOwnDescriptor(globalObject(), holder, name("c"), jsNumber(1), JSValue(receiver), PropertyDescriptor(jsNumber(0), 0), false));
    EXPECT_EQ(receiver->getDirect(vm(), name("c")), jsNumber(0));

    // An accessor descriptor calls its setter with the receiver.
    PropertyDescriptor accessor;
    accessor.setSetter(JSValue(hostFunction(loggingSetter)));
    EXPECT_TRUE(ordinarySetWithOwnDescriptor(globalObject(), holder, name("d"), jsNumber(9), JSValue(receiver), accessor, true));
    EXPECT_EQ(setterLog.calls, 1u);
    EXPECT_EQ(setterLog.thisValue, JSValue(receiver));

    // With no own descriptor the walk finds the prototype's property.
    JSObject* prototype = plainObject(jsNull());
    ASSERT_TRUE(prototype->putDirect(vm(), name("e"), jsNumber(0), PropertyAttribute::ReadOnly));
    JSObject* child = plainObject(JSValue(prototype));
    EXPECT_FALSE(ordinarySetWithHolder(globalObject(), child, name("e"), jsNumber(1), JSValue(child), false));
    EXPECT_TRUE(ordinarySetWithHolder(globalObject(), child, name("f"), jsNumber(1), JSValue(child), false));
    EXPECT_EQ(child->getDirect(vm(), name("f")), jsNumber(1));
}

TEST_F(OrdinaryPutThroughAccessors, SetterThatIgnoresPrototypeProperties)
{
    JSObject* home = plainObject(jsNull());
    EXPECT_FALSE(setterThatIgnoresPrototypeProperties(globalObject(), jsNumber(1), home, name("x"), jsNumber(1), true));
    EXPECT_EQ(exceptionMessage(), "SetterThatIgnoresPrototypeProperties expected |this| to be an object.");
    vm().clearPendingException();
    EXPECT_FALSE(setterThatIgnoresPrototypeProperties(globalObject(), JSValue(home), home, name("x"), jsNumber(1), true));
    EXPECT_EQ(exceptionMessage(), "SetterThatIgnoresPrototypeProperties was called on a home object.");
    vm().clearPendingException();

    // A read-only property on the prototype does not stop the definition.
    JSObject* prototype = plainObject(jsNull());
    ASSERT_TRUE(prototype->putDirect(vm(), name("x"), jsNumber(0), PropertyAttribute::ReadOnly));
    JSObject* object = plainObject(JSValue(prototype));
    EXPECT_TRUE(setterThatIgnoresPrototypeProperties(globalObject(), JSValue(object), home, name("x"), jsNumber(5), true));
    EXPECT_EQ(object->getDirect(vm(), name("x")), jsNumber(5));
    EXPECT_TRUE(setterThatIgnoresPrototypeProperties(globalObject(), JSValue(object), home, name("x"), jsNumber(6), true));
    EXPECT_EQ(object->getDirect(vm(), name("x")), jsNumber(6));
}

TEST_F(OrdinaryPutThroughAccessors, SpecialPutNamesByCellType)
{
    EXPECT_TRUE(mayHaveSpecialPutForName(vm(), ArrayType, vm().propertyNames->length));
    EXPECT_FALSE(mayHaveSpecialPutForName(vm(), DerivedArrayType, name("x")));
    EXPECT_TRUE(mayHaveSpecialPutForName(vm(), JSFunctionType, vm().propertyNames->prototype));
    EXPECT_FALSE(mayHaveSpecialPutForName(vm(), JSFunctionType, name("x")));
    EXPECT_TRUE(mayHaveSpecialPutForName(vm(), ObjectType, name("x")));
}

} // namespace
} // namespace ZVN
