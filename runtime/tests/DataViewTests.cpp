// DataView objects and DataView.prototype: creation over plain and resizable
// buffers, the accessors, and the get and set methods in both byte orders.

#include "NativeCallSupport.h"

#include "runtime/bigint/JSBigInt.h"
#include "runtime/buffers/ArrayBuffer.h"
#include "runtime/buffers/JSArrayBuffer.h"
#include "runtime/buffers/JSArrayBufferView.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/object/Symbol.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/typedarray/JSTypedArrayClasses.h"

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ZVN {
namespace {

class DataViews : public NativeCallTest {
protected:
    static JSObject* prototype() { return globalObject()->typedArrayClass(TypeDataView).prototype(globalObject()); }

    static JSArrayBufferView* viewOver(RefPtr<ArrayBuffer> buffer, size_t offset, std::optional<size_t> length)
    {
        Structure* structure = buffer->hasMaximumByteLength() ? globalObject()->resizableOrGrowableSharedStructureForTypedArrayType(TypeDataView)
                                                              : globalObject()->structureForTypedArrayType(TypeDataView);
        return JSDataView::create(globalObject(), structure, std::move(buffer), offset, length);
    }

    // Calls DataView.prototype's method on the receiver.
    static JSValue call(JSValue receiver, const char* method, std::initializer_list<JSValue> arguments)
    {
        JSValue function = readOwn(prototype(), method);
        EXPECT_TRUE(function.isObject()) << method;
        return callFunction(asObject(function), receiver, arguments);
    }

    // The message of the pending exception, cleared; "" when none.
    static std::string takeMessage()
    {
        if (!vm().exception())
            return "";
        std::string message = exceptionMessage();
        vm().clearPendingException();
        return message;
    }

    static std::vector<uint8_t> bytes(const RefPtr<ArrayBuffer>& buffer, size_t count)
    {
        const uint8_t* data = static_cast<const uint8_t*>(buffer->data());
        return std::vector<uint8_t>(data, data + count);
    }
};

TEST_F(DataViews, ThePrototypeHasItsTableTheTagAndTheByteLengthGetter)
{
    JSObject* object = prototype();
    EXPECT_EQ(object->structure()->typeInfoInlineFlags(), UsesStaticPropertyTable);
    EXPECT_EQ(prototypeOf(object), globalObject()->objectPrototype());
    const ExpectedFunction methods[] = {
        { "getInt8", 1, DataViewGetInt8 },
        { "getUint8", 1, DataViewGetUint8 },
        { "getInt16", 1, DataViewGetInt16 },
        { "getUint16", 1, DataViewGetUint16 },
        { "getInt32", 1, DataViewGetInt32 },
        { "getUint32", 1, DataViewGetUint32 },
        { "getFloat16", 1, DataViewGetFloat16 },
        { "getFloat32", 1, DataViewGetFloat32 },
        { "getFloat64", 1, DataViewGetFloat64 },
        { "getBigInt64", 1, DataViewGetBigInt64 },
        { "getBigUint64", 1, DataViewGetBigUint64 },
        { "setInt8", 2, DataViewSetInt8 },
        { "setUint8", 2, DataViewSetUint8 },
        { "setInt16", 2, DataViewSetInt16 },
        { "setUint16", 2, DataViewSetUint16 },
        { "setInt32", 2, DataViewSetInt32 },
        { "setUint32", 2, DataViewSetUint32 },
        { "setFloat16", 2, DataViewSetFloat16 },
        { "setFloat32", 2, DataViewSetFloat32 },
        { "setFloat64", 2, DataViewSetFloat64 },
        { "setBigInt64", 2, DataViewSetBigInt64 },
        { "setBigUint64", 2, DataViewSetBigUint64 },
    };
    expectFunctions(object, methods);

    unsigned attributes = 0;
    EXPECT_EQ(stringValue(readOwn(object, vm().propertyNames->symbolToStringTag, &attributes)), "DataView");
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
    JSValue byteLength = object->getDirect(vm(), name("byteLength"), attributes);
    ASSERT_TRUE(byteLength.isCell() && byteLength.asCell()->type() == GetterSetterType);
    EXPECT_EQ(attributes, PropertyAttribute::Accessor | PropertyAttribute::DontEnum);
    auto* getter = jsDynamicCast<JSFunction>(static_cast<GetterSetter*>(byteLength.asCell())->getter());
    ASSERT_TRUE(getter);
    EXPECT_EQ(stringValue(readOwn(getter, "name")), "get byteLength");
    EXPECT_EQ(getter->nativeExecutable()->intrinsic(), static_cast<uint32_t>(DataViewByteLengthIntrinsic));
    EXPECT_TRUE(readOwn(object, "BYTES_PER_ELEMENT").isEmpty());

    // The prototype itself is no DataView.
    for (const char* accessor : { "byteLength", "byteOffset", "buffer" }) {
        EXPECT_TRUE(object->get(globalObject(), name(accessor)).isEmpty());
        EXPECT_EQ(takeMessage(), std::string("DataView.prototype.") + accessor + " expects |this| to be a DataView object");
    }
}

TEST_F(DataViews, CreationChecksTheRangeAndTheBuffer)
{
    RefPtr<ArrayBuffer> buffer = ArrayBuffer::tryCreate(8, 1);
    JSArrayBufferView* empty = viewOver(buffer, 8, 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->mode(), DataViewFixedMode);
    EXPECT_EQ(empty->get(globalObject(), name("byteLength")), jsNumber(0));
    EXPECT_EQ(empty->get(globalObject(), name("byteOffset")), jsNumber(8));
    EXPECT_EQ(empty->type(), DataViewType);

    EXPECT_FALSE(viewOver(buffer, 9, 0));
    EXPECT_EQ(takeMessage(), "Length out of range of buffer");
    EXPECT_FALSE(viewOver(buffer, 4, 5));
    EXPECT_EQ(takeMessage(), "Length out of range of buffer");

    JSArrayBufferView* view = viewOver(buffer, 2, 4);
    ASSERT_TRUE(view);
    JSValue wrapper = view->get(globalObject(), name("buffer"));
    ASSERT_TRUE(wrapper.isObject());
    EXPECT_EQ(static_cast<JSArrayBuffer*>(wrapper.asCell())->impl(), buffer.get());
    EXPECT_EQ(view->get(globalObject(), name("buffer")), wrapper);

    // Detached: the measuring accessors throw, buffer still answers, and no
    // new view can be made.
    buffer->detach(vm());
    EXPECT_TRUE(view->get(globalObject(), name("byteLength")).isEmpty());
    EXPECT_EQ(takeMessage(), "Underlying ArrayBuffer has been detached from the view or out-of-bounds");
    EXPECT_TRUE(view->get(globalObject(), name("byteOffset")).isEmpty());
    EXPECT_EQ(takeMessage(), "Underlying ArrayBuffer has been detached from the view or out-of-bounds");
    EXPECT_EQ(view->get(globalObject(), name("buffer")), wrapper);
    EXPECT_TRUE(call(JSValue(view), "getInt8", { jsNumber(0) }).isEmpty());
    EXPECT_EQ(takeMessage(), "Underlying ArrayBuffer has been detached from the view or out-of-bounds");
    EXPECT_FALSE(viewOver(buffer, 0, 0));
    EXPECT_EQ(takeMessage(), "Underlying ArrayBuffer has been detached from the view or out-of-bounds");
}

TEST_F(DataViews, ViewsOverAResizableBufferFollowItsLength)
{
    RefPtr<ArrayBuffer> buffer = ArrayBuffer::tryCreate(16, 1, 64);
    ASSERT_TRUE(buffer);
    JSArrayBufferView* tracking = viewOver(buffer, 8, std::nullopt);
    JSArrayBufferView* fixed = viewOver(buffer, 4, 8);
    ASSERT_TRUE(tracking && fixed);
    EXPECT_EQ(tracking->mode(), DataViewResizableTrackingMode);
    EXPECT_EQ(fixed->mode(), DataViewResizableMode);
    EXPECT_EQ(tracking->get(globalObject(), name("byteLength")), jsNumber(8));

    ASSERT_TRUE(buffer->resize(vm(), 11));
    EXPECT_EQ(tracking->get(globalObject(), name("byteLength")), jsNumber(3));
    EXPECT_TRUE(fixed->get(globalObject(), name("byteLength")).isEmpty());
    EXPECT_EQ(takeMessage(), "Underlying ArrayBuffer has been detached from the view or out-of-bounds");
    ASSERT_TRUE(buffer->resize(vm(), 12));
    EXPECT_EQ(fixed->get(globalObject(), name("byteLength")), jsNumber(8));

    ASSERT_TRUE(buffer->resize(vm(), 4));
    for (const char* accessor : { "byteLength", "byteOffset" }) {
        EXPECT_TRUE(tracking->get(globalObject(), name(accessor)).isEmpty());
        EXPECT_EQ(takeMessage(), "Underlying ArrayBuffer has been detached from the view or out-of-bounds");
    }
    // Out of bounds is the TypeError, not the RangeError.
    EXPECT_TRUE(call(JSValue(tracking), "getInt8", { jsNumber(0) }).isEmpty());
    EXPECT_EQ(takeMessage(), "Underlying ArrayBuffer has been detached from the view or out-of-bounds");
    ASSERT_TRUE(buffer->resize(vm(), 32));
    EXPECT_EQ(tracking->get(globalObject(), name("byteLength")), jsNumber(24));
    EXPECT_EQ(tracking->get(globalObject(), name("byteOffset")), jsNumber(8));
}

TEST_F(DataViews, SettersStoreTheBytesInTheRequestedOrder)
{
    struct Case {
        const char* label;
        const char* method;
        JSValue value;
        bool littleEndian;
        std::vector<uint8_t> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { "setUint16 big-endian", "setUint16", jsNumber(0x1234), false, { 0x12, 0x34 } },
        { "setUint16 little-endian", "setUint16", jsNumber(0x1234), true, { 0x34, 0x12 } },
        { "setUint8 wraps", "setUint8", jsNumber(256), false, { 0x00 } },
        { "setInt8 -1", "setInt8", jsNumber(-1), false, { 0xff } },
        { "setInt32", "setInt32", jsNumber(-2), false, { 0xff, 0xff, 0xff, 0xfe } },
        { "setUint32 of 2^32 + 5", "setUint32", jsNumber(4294967301.0), true, { 5, 0, 0, 0 } },
        { "setFloat16 65519", "setFloat16", jsNumber(65519), false, { 0x7b, 0xff } },
        { "setFloat16 65520", "setFloat16", jsNumber(65520), false, { 0x7c, 0x00 } },
        { "setFloat16 -0", "setFloat16", jsDoubleNumber(-0.0), false, { 0x80, 0x00 } },
        { "setFloat16 NaN", "setFloat16", jsDoubleNumber(nan), false, { 0x7e, 0x00 } },
        { "setFloat16 2^-25", "setFloat16", jsDoubleNumber(std::ldexp(1.0, -25)), false, { 0x00, 0x00 } },
        { "setFloat16 3 * 2^-25", "setFloat16", jsDoubleNumber(3 * std::ldexp(1.0, -25)), false, { 0x00, 0x02 } },
        { "setFloat32 NaN", "setFloat32", jsDoubleNumber(nan), false, { 0x7f, 0xc0, 0x00, 0x00 } },
        { "setFloat32 1.5 little-endian", "setFloat32", jsNumber(1.5), true, { 0x00, 0x00, 0xc0, 0x3f } },
        { "setFloat64 1", "setFloat64", jsNumber(1), false, { 0x3f, 0xf0, 0, 0, 0, 0, 0, 0 } },
        { "setBigInt64 -1", "setBigInt64", JSValue(JSBigInt::createFrom(globalObject(), -1)), false, { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff } },
        { "setBigUint64 258 little-endian", "setBigUint64", JSValue(JSBigInt::createFrom(globalObject(), 258)), true, { 2, 1, 0, 0, 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RefPtr<ArrayBuffer> buffer = ArrayBuffer::tryCreate(10, 1);
        JSArrayBufferView* view = viewOver(buffer, 1, 9);
        ASSERT_TRUE(view);
        JSValue result = call(JSValue(view), c.method, { jsNumber(0), c.value, jsBoolean(c.littleEndian) });
        EXPECT_EQ(takeMessage(), "");
        EXPECT_TRUE(result.isUndefined());
        // At the view's offset, and not a byte more.
        std::vector<uint8_t> expected { 0 };
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.push_back(0);
        EXPECT_EQ(bytes(buffer, c.expected.size() + 2), expected);
    }
}

TEST_F(DataViews, GettersReadTheBytesInTheRequestedOrder)
{
    RefPtr<ArrayBuffer> buffer = ArrayBuffer::tryCreate(9, 1);
    uint8_t* data = static_cast<uint8_t*>(buffer->data());
    const uint8_t content[] = { 0x00, 0xff, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff };
    memcpy(data, content, sizeof(content));
    JSArrayBufferView* view = viewOver(buffer, 1, 8);
    ASSERT_TRUE(view);

    struct Case {
        const char* label;
        const char* method;
        size_t offset;
        bool littleEndian;
        JSValue expected;
    };
    const Case cases[] = {
        { "getUint8", "getUint8", 0, false, jsNumber(255) },
        { "getInt8", "getInt8", 0, false, jsNumber(-1) },
        { "getUint32 of FF FF FF FF", "getUint32", 0, false, jsNumber(4294967295.0) },
        { "getUint32 of 7F FF FF FF", "getUint32", 4, false, jsNumber(2147483647) },
        { "getInt32 little-endian", "getInt32", 4, true, jsNumber(-129) },
        { "getInt16", "getInt16", 3, false, jsNumber(-129) },
        { "getUint16 little-endian", "getUint16", 3, true, jsNumber(0x7fff) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        JSValue result = call(JSValue(view), c.method, { jsNumber(static_cast<double>(c.offset)), jsBoolean(c.littleEndian) });
        EXPECT_EQ(takeMessage(), "");
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(result.isInt32(), c.expected.isInt32());
    }
    // No argument reads offset 0; a fraction is truncated.
    EXPECT_EQ(call(JSValue(view), "getUint8", {}), jsNumber(255));
    EXPECT_EQ(call(JSValue(view), "getInt8", { jsNumber(-0.5) }), jsNumber(-1));

    // A signalling NaN reads as the canonical NaN, which stores as the quiet
    // pattern.
    const uint8_t signalling[] = { 0x7f, 0x80, 0x00, 0x01 };
    memcpy(data + 1, signalling, 4);
    JSValue nanValue = call(JSValue(view), "getFloat32", { jsNumber(0) });
    ASSERT_TRUE(nanValue.isNumber());
    EXPECT_TRUE(std::isnan(nanValue.asNumber()));
    EXPECT_EQ(std::bit_cast<uint64_t>(nanValue.asNumber()), std::bit_cast<uint64_t>(std::numeric_limits<double>::quiet_NaN()));
    call(JSValue(view), "setFloat32", { jsNumber(0), nanValue });
    EXPECT_EQ(bytes(buffer, 5), (std::vector<uint8_t> { 0x00, 0x7f, 0xc0, 0x00, 0x00 }));

    // BigInts: -1 read back unsigned is 2^64 - 1; 0 is the shared zero.
    call(JSValue(view), "setBigInt64", { jsNumber(0), JSValue(JSBigInt::createFrom(globalObject(), -1)) });
    JSValue unsignedValue = call(JSValue(view), "getBigUint64", { jsNumber(0) });
    ASSERT_TRUE(unsignedValue.isHeapBigInt());
    EXPECT_FALSE(static_cast<JSBigInt*>(unsignedValue.asCell())->sign());
    EXPECT_EQ(JSBigInt::toBigUInt64(static_cast<JSBigInt*>(unsignedValue.asCell())), std::numeric_limits<uint64_t>::max());
    JSValue signedValue = call(JSValue(view), "getBigInt64", { jsNumber(0) });
    ASSERT_TRUE(signedValue.isHeapBigInt());
    EXPECT_EQ(JSBigInt::toBigInt64(static_cast<JSBigInt*>(signedValue.asCell())), -1);
}

TEST_F(DataViews, ErrorsComeInTheirOrder)
{
    RefPtr<ArrayBuffer> buffer = ArrayBuffer::tryCreate(1, 1);
    JSArrayBufferView* view = viewOver(buffer, 0, 1);
    ASSERT_TRUE(view);
    EXPECT_EQ(call(JSValue(view), "getInt8", { jsNumber(0) }), jsNumber(0));

    struct Case {
        const char* label;
        JSValue receiver;
        const char* method;
        std::vector<JSValue> arguments;
        const char* message;
    };
    const Case cases[] = {
        { "two bytes of one", JSValue(view), "getInt16", { jsNumber(0) }, "Out of bounds access" },
        { "past the end", JSValue(view), "setInt8", { jsNumber(1), jsNumber(1) }, "Out of bounds access" },
        { "negative offset", JSValue(view), "getInt8", { jsNumber(-1) }, "byteOffset cannot be negative" },
        { "huge offset", JSValue(view), "getInt8", { jsNumber(9007199254740992.0) }, "byteOffset larger than (2 ** 53) - 1" },
        { "not a DataView", JSValue(plainObject(jsNull())), "getInt8", { jsNumber(-1) }, "Receiver of DataView method must be a DataView" },
        { "a primitive", jsNumber(1), "setInt8", { jsNumber(0), jsNumber(0) }, "Receiver of DataView method must be a DataView" },
        { "a number for a BigInt", JSValue(view), "setBigInt64", { jsNumber(0), jsNumber(1) }, "Invalid argument type in ToBigInt operation" },
        { "a symbol for a number", JSValue(view), "setInt8", { jsNumber(0), JSValue(Symbol::create(vm())) }, "Cannot convert a symbol to a number" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        JSValue function = readOwn(prototype(), c.method);
        ASSERT_TRUE(function.isObject());
        auto* native = jsDynamicCast<JSFunction>(function.asCell());
        ASSERT_TRUE(native);
        JSValue result;
        switch (c.arguments.size()) {
        case 1:
            result = callNative(native->nativeExecutable()->function(), native, c.receiver, { c.arguments[0] });
            break;
        default:
            result = callNative(native->nativeExecutable()->function(), native, c.receiver, { c.arguments[0], c.arguments[1] });
            break;
        }
        EXPECT_TRUE(result.isEmpty());
        EXPECT_EQ(takeMessage(), c.message);
    }
    EXPECT_EQ(bytes(buffer, 1), (std::vector<uint8_t> { 0 })) << "nothing written";
}

// new DataView(buffer, byteOffset, byteLength): the checks in their order,
// the computed length, and the mode by the kind of buffer.
TEST_F(DataViews, TheConstructorChecksItsArgumentsAndPicksTheMode)
{
    JSGlobalObject* realm = globalObject();
    auto* constructor = jsDynamicCast<InternalFunction>(realm->typedArrayClass(TypeDataView).constructor(realm));
    ASSERT_TRUE(constructor);
    auto construct = [&](std::initializer_list<JSValue> arguments) { return callNative(constructor->constructEntry(), constructor, JSValue(constructor), arguments); };
    auto wrap = [&](RefPtr<ArrayBuffer> buffer) {
        return JSValue(JSArrayBuffer::create(vm(), realm->arrayBufferStructure(buffer->isShared() ? BufferSharing::Shared : BufferSharing::Private), std::move(buffer)));
    };
    JSValue four = wrap(ArrayBuffer::tryCreate(4, 1));

    struct Failure {
        const char* label;
        std::vector<JSValue> arguments;
        const char* message;
    };
    const Failure failures[] = {
        { "no argument", {}, "DataView constructor requires at least one argument." },
        { "a plain object", { JSValue(plainObject(jsNull())) }, "Expected ArrayBuffer for the first argument." },
        { "offset past the end", { four, jsNumber(5) }, "byteOffset exceeds source ArrayBuffer byteLength" },
        { "length past the end", { four, jsNumber(2), jsNumber(3) }, "Length out of range of buffer" },
        { "negative offset", { four, jsNumber(-1) }, "byteOffset cannot be negative" },
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.label);
        JSValue result;
        if (f.arguments.empty())
            result = construct({});
        else if (f.arguments.size() == 1)
            result = construct({ f.arguments[0] });
        else if (f.arguments.size() == 2)
            result = construct({ f.arguments[0], f.arguments[1] });
        else
            result = construct({ f.arguments[0], f.arguments[1], f.arguments[2] });
        EXPECT_TRUE(result.isEmpty());
        EXPECT_EQ(takeMessage(), f.message);
    }
    EXPECT_TRUE(callNative(constructor->callEntry(), constructor, jsUndefined(), { four }).isEmpty());
    EXPECT_EQ(takeMessage(), "calling DataView constructor without new is invalid");

    struct Case {
        const char* label;
        RefPtr<ArrayBuffer> buffer;
        JSValue offset;
        JSValue length;
        ViewMode mode;
        int byteLength;
    };
    const Case cases[] = {
        { "end of a plain buffer", ArrayBuffer::tryCreate(4, 1), jsNumber(4), jsUndefined(), DataViewFixedMode, 0 },
        { "rest of a plain buffer", ArrayBuffer::tryCreate(4, 1), jsNumber(1), jsUndefined(), DataViewFixedMode, 3 },
        { "resizable, tracking", ArrayBuffer::tryCreate(4, 1, 8), jsNumber(1), jsUndefined(), DataViewResizableTrackingMode, 3 },
        { "resizable, fixed", ArrayBuffer::tryCreate(4, 1, 8), jsNumber(1), jsNumber(2), DataViewResizableMode, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        JSValue result = construct({ wrap(c.buffer), c.offset, c.length });
        ASSERT_TRUE(result.isObject()) << takeMessage();
        auto* view = static_cast<JSArrayBufferView*>(result.asCell());
        EXPECT_EQ(view->type(), DataViewType);
        EXPECT_EQ(view->mode(), c.mode);
        EXPECT_EQ(prototypeOf(view), prototype());
        EXPECT_EQ(view->get(realm, name("byteLength")), jsNumber(c.byteLength));
    }
}

} // namespace
} // namespace ZVN
