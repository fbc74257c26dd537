#include "ObjectModelTestSupport.h"

#include "runtime/function/GetterSetter.h"
#include "runtime/object/PropertyAttribute.h"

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

} // namespace
} // namespace ZVN
