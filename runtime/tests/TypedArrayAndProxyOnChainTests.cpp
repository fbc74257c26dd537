// Typed arrays and proxies on a prototype chain: an indexed Get stops at a
// typed array for indices past its current length, and an indexed store into
// a hole is taken over by a proxy or swallowed by a typed array past its end.

#include "TypedArrayTestSupport.h"

#include "interpreter/CallFrame.h"
#include "runtime/buffers/ArrayBuffer.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/proxy/ProxyObject.h"

#include <gtest/gtest.h>
#include <string>

namespace ZVN {
namespace {

struct SetTrapCall {
    JSValue key;
    JSValue value;
    JSValue receiver;
};
SetTrapCall g_setTrap;

// A "set" trap that records its call and answers true.
EncodedJSValue recordingSetTrap(JSGlobalObject*, CallFrame* callFrame)
{
    g_setTrap = { callFrame->argument(1), callFrame->argument(2), callFrame->argument(3) };
    return JSValue::encode(jsBoolean(true));
}

class TypedArrayAndProxyOnChain : public TypedArrayTest {
protected:
    // An object with the given elements as plain data properties.
    static JSObject* withIndices(std::initializer_list<uint32_t> indices)
    {
        JSObject* object = plainObject(JSValue(globalObject()->objectPrototype()));
        for (uint32_t index : indices)
            EXPECT_TRUE(putIndex(object, index, jsNumber(100 + index)));
        return object;
    }
    static JSValue getIndex(JSObject* object, uint32_t index) { return object->get(globalObject(), uint64_t { index }); }
};

TEST_F(TypedArrayAndProxyOnChain, AnIndexedGetStopsAtATypedArrayPastItsCurrentLength)
{
    JSObject* behind = withIndices({ 1, 3, 5 });
    RefPtr<ArrayBuffer> resizable = ArrayBuffer::tryCreate(4, 1, 16);
    ASSERT_TRUE(resizable);
    JSArrayBufferView* fixed = make(TypeInt8, 2);
    JSArrayBufferView* tracking = over(TypeInt8, resizable, 0, std::nullopt);
    JSArrayBufferView* fixedOverResizable = over(TypeInt8, resizable, 2, 2);
    for (JSArrayBufferView* view : { fixed, tracking, fixedOverResizable })
        view->setPrototypeDirect(vm(), JSValue(behind));

    // Own elements answer; past the end the prototype is never asked.
    EXPECT_EQ(getIndex(fixed, 1), jsNumber(0));
    EXPECT_EQ(getIndex(fixed, 3), jsUndefined());
    EXPECT_EQ(getIndex(tracking, 3), jsNumber(0));
    EXPECT_EQ(getIndex(tracking, 5), jsUndefined());
    // The same holds for an object whose prototype is the typed array.
    JSObject* inFront = plainObject(JSValue(fixed));
    EXPECT_EQ(getIndex(inFront, 1), jsNumber(0));
    EXPECT_EQ(getIndex(inFront, 5), jsUndefined());

    // After shrinking, a length-tracking view is shorter and a fixed-length
    // view past the new end is out of bounds (length 0): every index stops.
    ASSERT_TRUE(resizable->resize(vm(), 3).has_value());
    EXPECT_EQ(getIndex(tracking, 1), jsNumber(0));
    EXPECT_EQ(getIndex(tracking, 3), jsUndefined());
    EXPECT_EQ(fixedOverResizable->length(), 0u);
    EXPECT_EQ(getIndex(fixedOverResizable, 1), jsUndefined());
    EXPECT_EQ(getIndex(fixedOverResizable, 5), jsUndefined());
    EXPECT_EQ(vm().exception(), nullptr);
}

TEST_F(TypedArrayAndProxyOnChain, AHoleStoreIsSwallowedByATypedArrayPastItsEnd)
{
    RefPtr<ArrayBuffer> resizable = ArrayBuffer::tryCreate(4, 1, 16);
    ASSERT_TRUE(resizable);
    JSArrayBufferView* fixed = make(TypeInt8, 2);
    JSArrayBufferView* fixedOverResizable = over(TypeInt8, resizable, 2, 2);
    JSObject* receiver = plainObject(JSValue(fixed));

    // In bounds: the element is an ordinary writable property, so the
    // store is not taken over (it goes to the receiver).
    bool result = false;
    EXPECT_FALSE(JSObject::interceptIndexedPutOnHole(fixed, globalObject(), receiver, 1, jsNumber(9), true, result));
    // Past the end: taken over, succeeding, and nothing is stored.
    for (uint32_t index : { 2u, 7u, 4294967294u }) {
        SCOPED_TRACE(index);
        result = false;
        EXPECT_TRUE(JSObject::interceptIndexedPutOnHole(fixed, globalObject(), receiver, index, jsNumber(9), true, result));
        EXPECT_TRUE(result);
    }
    EXPECT_EQ(getOwnIndex(fixed, 1), jsNumber(0));

    // An out-of-bounds view swallows every index.
    EXPECT_FALSE(JSObject::interceptIndexedPutOnHole(fixedOverResizable, globalObject(), receiver, 0, jsNumber(9), true, result));
    ASSERT_TRUE(resizable->resize(vm(), 3).has_value());
    result = false;
    EXPECT_TRUE(JSObject::interceptIndexedPutOnHole(fixedOverResizable, globalObject(), receiver, 0, jsNumber(9), true, result));
    EXPECT_TRUE(result);

    // A typed array ends the walk either way: a read-only element further up
    // is not reached.
    JSObject* readOnlyBehind = plainObject(JSValue(globalObject()->objectPrototype()));
    PropertyDescriptor readOnly;
    readOnly.setValue(jsNumber(1));
    ASSERT_TRUE(readOnlyBehind->defineOwnIndexedProperty(globalObject(), 1, readOnly, true));
    fixed->setPrototypeDirect(vm(), JSValue(readOnlyBehind));
    EXPECT_FALSE(JSObject::interceptIndexedPutOnHole(fixed, globalObject(), receiver, 1, jsNumber(9), true, result));
    EXPECT_EQ(vm().exception(), nullptr);
}

TEST_F(TypedArrayAndProxyOnChain, AHoleStoreIsTakenOverByAProxyWithTheReceiver)
{
    JSObject* handler = plainObject(JSValue(globalObject()->objectPrototype()));
    handler->putDirect(vm(), name("set"), JSValue(JSFunction::create(vm(), globalObject(), 4, String("set"), recordingSetTrap)));
    JSObject* target = plainObject(JSValue(globalObject()->objectPrototype()));
    ProxyObject* proxy = ProxyObject::create(globalObject(), JSValue(target), JSValue(handler));
    ASSERT_TRUE(proxy);
    JSObject* receiver = plainObject(JSValue(proxy));

    g_setTrap = {};
    bool result = false;
    EXPECT_TRUE(JSObject::interceptIndexedPutOnHole(proxy, globalObject(), receiver, 3, jsNumber(8), true, result));
    EXPECT_TRUE(result);
    EXPECT_EQ(stringText(g_setTrap.key), "3");
    EXPECT_EQ(g_setTrap.value, jsNumber(8));
    EXPECT_EQ(g_setTrap.receiver, JSValue(receiver));
    // A proxy further up the chain is reached too.
    g_setTrap = {};
    EXPECT_TRUE(JSObject::interceptIndexedPutOnHole(plainObject(JSValue(proxy)), globalObject(), receiver, 4, jsNumber(9), true, result));
    EXPECT_EQ(stringText(g_setTrap.key), "4");
    EXPECT_EQ(vm().exception(), nullptr);
    g_setTrap = {};
}

} // namespace
} // namespace ZVN
