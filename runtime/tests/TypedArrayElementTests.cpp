#include "TypedArrayTestSupport.h"

#include "RecordingSlotVisitor.h"
#include "heap/Heap.h"
#include "heap/tests/DeadStack.h"
#include "runtime/options/Options.h"
#include "runtime/typedarray/Float16.h"
#include "runtime/vm/ApiLock.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

namespace ZVN {
namespace {

using TypedArrayElements = TypedArrayTest;

// What element 0 reads back as after a store.
struct Expected {
    enum Kind : uint8_t { Int32,
        Double,
        BigInt,
        Throws } kind;
    double number = 0;
    uint64_t magnitude = 0;
    bool negative = false;
    const char* message = nullptr;
};

Expected int32(int32_t value) { return { Expected::Int32, static_cast<double>(value) }; }
Expected number(double value) { return { Expected::Double, value }; }
Expected bigInt(uint64_t magnitude, bool negative = false) { return { Expected::BigInt, 0, magnitude, negative }; }
Expected throws(const char* message) { return { Expected::Throws, 0, 0, false, message }; }

constexpr const char* symbolMessage = "Cannot convert a symbol to a number";
constexpr const char* bigIntToNumberMessage = "Conversion from 'BigInt' to 'number' is not allowed.";
constexpr const char* toBigIntMessage = "Invalid argument type in ToBigInt operation";

TEST_F(TypedArrayElements, StoreAndReadBackEveryElementType)
{
    JSGlobalObject* g = globalObject();
    JSValue symbol = JSValue(Symbol::create(vm()));
    JSValue oneN = JSValue(JSBigInt::createFrom(g, 1));
    JSValue twoPow63N = JSValue(JSBigInt::createFromUnsigned(g, uint64_t(1) << 63));
    JSValue twoPow64Plus3N = JSValue(JSBigInt::createFromInt128(g, 3, 1));
    JSValue minusOneN = JSValue(JSBigInt::createFrom(g, -1));
    JSValue zeroN = JSValue(JSBigInt::createFrom(g, 0));
    double inf = std::numeric_limits<double>::infinity();
    double nan = std::numeric_limits<double>::quiet_NaN();

    struct Case {
        TypedArrayType type;
        const char* label;
        JSValue value;
        Expected expected;
    };
    const Case cases[] = {
        { TypeInt8, "128", jsNumber(128), int32(-128) },
        { TypeInt8, "255", jsNumber(255), int32(-1) },
        { TypeInt8, "-129", jsNumber(-129), int32(127) },
        { TypeInt8, "4294967301", jsNumber(4294967301.0), int32(5) },
        { TypeInt8, "1.9", jsNumber(1.9), int32(1) },
        { TypeInt8, "-1.9", jsNumber(-1.9), int32(-1) },
        { TypeInt8, "NaN", jsNumber(nan), int32(0) },
        { TypeInt8, "Infinity", jsNumber(inf), int32(0) },
        { TypeInt8, "-Infinity", jsNumber(-inf), int32(0) },
        { TypeInt8, "\"0x10\"", JSValue(string("0x10")), int32(16) },
        { TypeInt8, "true", jsBoolean(true), int32(1) },
        { TypeInt8, "undefined", jsUndefined(), int32(0) },
        { TypeInt8, "null", jsNull(), int32(0) },
        { TypeInt8, "a symbol", symbol, throws(symbolMessage) },
        { TypeInt8, "1n", oneN, throws(bigIntToNumberMessage) },
        { TypeUint8, "-1", jsNumber(-1), int32(255) },
        { TypeUint8, "256.7", jsNumber(256.7), int32(0) },
        { TypeUint8Clamped, "0.5", jsNumber(0.5), int32(0) },
        { TypeUint8Clamped, "1.5", jsNumber(1.5), int32(2) },
        { TypeUint8Clamped, "2.5", jsNumber(2.5), int32(2) },
        { TypeUint8Clamped, "3.5", jsNumber(3.5), int32(4) },
        { TypeUint8Clamped, "254.5", jsNumber(254.5), int32(254) },
        { TypeUint8Clamped, "255.5", jsNumber(255.5), int32(255) },
        { TypeUint8Clamped, "300", jsNumber(300), int32(255) },
        { TypeUint8Clamped, "-1", jsNumber(-1), int32(0) },
        { TypeUint8Clamped, "-0.5", jsNumber(-0.5), int32(0) },
        { TypeUint8Clamped, "NaN", jsNumber(nan), int32(0) },
        { TypeUint8Clamped, "Infinity", jsNumber(inf), int32(255) },
        { TypeUint8Clamped, "-Infinity", jsNumber(-inf), int32(0) },
        { TypeUint8Clamped, "undefined", jsUndefined(), int32(0) },
        { TypeUint8Clamped, "\"3.5\"", JSValue(string("3.5")), int32(4) },
        { TypeInt16, "32768", jsNumber(32768), int32(-32768) },
        { TypeInt16, "-70000.9", jsNumber(-70000.9), int32(-4464) },
        { TypeUint16, "-1", jsNumber(-1), int32(65535) },
        { TypeUint16, "65536", jsNumber(65536), int32(0) },
        { TypeInt32, "2147483648", jsNumber(2147483648.0), int32(-2147483647 - 1) },
        { TypeInt32, "2^64 + 2^12", jsNumber(18446744073709555712.0), int32(4096) },
        { TypeUint32, "-1", jsNumber(-1), number(4294967295.0) },
        { TypeUint32, "2147483647", jsNumber(2147483647), int32(2147483647) },
        { TypeUint32, "2147483648", jsNumber(2147483648.0), number(2147483648.0) },
        { TypeUint32, "a symbol", symbol, throws(symbolMessage) },
        { TypeFloat16, "65504", jsNumber(65504), number(65504) },
        { TypeFloat16, "65519", jsNumber(65519), number(65504) },
        { TypeFloat16, "65520", jsNumber(65520), number(inf) },
        { TypeFloat16, "2^-25", jsNumber(std::ldexp(1.0, -25)), number(0) },
        { TypeFloat16, "3 x 2^-25", jsNumber(std::ldexp(3.0, -25)), number(std::ldexp(1.0, -23)) },
        { TypeFloat16, "0.1", jsNumber(0.1), number(0.0999755859375) },
        { TypeFloat16, "1 (an int32)", jsNumber(1), number(1) },
        { TypeFloat16, "-0", jsDoubleNumber(-0.0), number(-0.0) },
        { TypeFloat16, "1n", oneN, throws(bigIntToNumberMessage) },
        { TypeFloat32, "16777217", jsNumber(16777217), number(16777216) },
        { TypeFloat32, "0.1", jsNumber(0.1), number(0.10000000149011612) },
        { TypeFloat32, "-0", jsDoubleNumber(-0.0), number(-0.0) },
        { TypeFloat32, "1e39", jsNumber(1e39), number(inf) },
        { TypeFloat64, "-0", jsDoubleNumber(-0.0), number(-0.0) },
        { TypeFloat64, "1 (an int32)", jsNumber(1), number(1) },
        { TypeFloat64, "0.1", jsNumber(0.1), number(0.1) },
        { TypeBigInt64, "2n ** 63n", twoPow63N, bigInt(uint64_t(1) << 63, true) },
        { TypeBigInt64, "2n ** 64n + 3n", twoPow64Plus3N, bigInt(3) },
        { TypeBigInt64, "-1n", minusOneN, bigInt(1, true) },
        { TypeBigInt64, "\"12\"", JSValue(string("12")), bigInt(12) },
        { TypeBigInt64, "true", jsBoolean(true), bigInt(1) },
        { TypeBigInt64, "0n", zeroN, bigInt(0) },
        { TypeBigInt64, "1", jsNumber(1), throws(toBigIntMessage) },
        { TypeBigInt64, "undefined", jsUndefined(), throws(toBigIntMessage) },
        { TypeBigInt64, "a symbol", symbol, throws(toBigIntMessage) },
        { TypeBigUint64, "-1n", minusOneN, bigInt(~uint64_t(0)) },
        { TypeBigUint64, "2n ** 63n", twoPow63N, bigInt(uint64_t(1) << 63) },
        { TypeBigUint64, "1.5", jsNumber(1.5), throws(toBigIntMessage) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " storing " << c.label);
        JSArrayBufferView* view = make(c.type, 2);
        ASSERT_TRUE(view);
        bool isBigIntType = c.type >= TypeBigInt64;
        // A value that is kept when the store throws.
        JSValue sentinel = isBigIntType ? JSValue(JSBigInt::createFrom(g, 7)) : jsNumber(7);
        EXPECT_TRUE(putIndex(view, 0, sentinel));
        EXPECT_TRUE(putIndex(view, 0, c.value));
        std::string message = takeExceptionMessage();
        JSValue read = getOwnIndex(view, 0);
        ASSERT_FALSE(read.isEmpty());
        switch (c.expected.kind) {
        case Expected::Throws:
            EXPECT_EQ(message, c.expected.message);
            if (isBigIntType) {
                EXPECT_TRUE(isBigIntValue(read, 7, false));
            } else {
                EXPECT_EQ(read.asNumber(), 7);
            }
            break;
        case Expected::Int32:
            EXPECT_EQ(message, "");
            ASSERT_TRUE(read.isInt32());
            EXPECT_EQ(read.asInt32(), static_cast<int32_t>(c.expected.number));
            break;
        case Expected::Double:
            EXPECT_EQ(message, "");
            ASSERT_TRUE(read.isDouble());
            EXPECT_EQ(std::bit_cast<uint64_t>(read.asDouble()), std::bit_cast<uint64_t>(c.expected.number));
            break;
        case Expected::BigInt:
            EXPECT_EQ(message, "");
            EXPECT_TRUE(isBigIntValue(read, c.expected.magnitude, c.expected.negative));
            if (!c.expected.magnitude) {
                EXPECT_EQ(read, zeroN) << "zero reads back as the shared zero BigInt";
            }
            break;
        }
    }
}

TEST_F(TypedArrayElements, FloatElementsWithAnyNaNReadAsTheCanonicalNaN)
{
    // Elements hold any bits when written through another view of the buffer.
    RefPtr<ArrayBuffer> buffer = ArrayBuffer::tryCreate(8, 1);
    auto* float64 = static_cast<JSFloat64Array*>(over(TypeFloat64, buffer, 0, 1));
    auto* float32 = static_cast<JSFloat32Array*>(over(TypeFloat32, buffer, 0, 2));
    auto* float16 = static_cast<JSFloat16Array*>(over(TypeFloat16, buffer, 0, 4));
    const uint64_t canonical = JSValue::CanonicalNaNBits;
    for (uint64_t bits : { 0x7ff0000000000001ull, 0xfff8000000000000ull, 0xfff4000012340000ull }) {
        memcpy(buffer->data(), &bits, 8);
        EXPECT_EQ(JSValue::encode(getOwnIndex(float64, 0)), JSValue::encode(jsDoubleNumber(std::bit_cast<double>(canonical))));
        EXPECT_EQ(JSValue::encode(float32->getIndexQuickly(1)), JSValue::encode(jsDoubleNumber(std::bit_cast<double>(canonical))));
        EXPECT_EQ(JSValue::encode(JSObject::readTypedArrayElement(float16, 3)), JSValue::encode(jsDoubleNumber(std::bit_cast<double>(canonical))));
    }
    uint32_t float32Bits = 0xffc01234u;
    memcpy(buffer->data(), &float32Bits, 4);
    EXPECT_EQ(JSValue::encode(getOwnIndex(float32, 0)), JSValue::encode(jsDoubleNumber(std::bit_cast<double>(canonical))));
}

// The binary16 value of a word, from its fields.
double referenceFloat16Value(uint16_t word)
{
    int exponent = (word >> 10) & 0x1f;
    int fraction = word & 0x3ff;
    double magnitude;
    if (exponent == 0)
        magnitude = std::ldexp(fraction, -24);
    else if (exponent == 31)
        magnitude = fraction ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    else
        magnitude = std::ldexp(1024 + fraction, exponent - 25);
    return (word & 0x8000) ? -magnitude : magnitude;
}

// Round to nearest, ties to even, by exact comparison with the midpoint of
// the two neighbouring binary16 values (each exact in binary64, as is the
// midpoint); 0x7c00 stands for 2^16 in the comparison, as IEEE rounding
// treats overflow.
uint16_t referenceDoubleToFloat16(double value)
{
    if (std::isnan(value))
        return 0x7e00;
    uint16_t sign = std::signbit(value) ? 0x8000 : 0;
    double magnitude = std::fabs(value);
    auto valueOf = [](uint16_t word) { return word == 0x7c00 ? 65536.0 : referenceFloat16Value(word); };
    if (magnitude >= 65536.0)
        return sign | 0x7c00;
    uint16_t low = 0;
    uint16_t high = 0x7c00;
    while (high - low > 1) {
        uint16_t middle = static_cast<uint16_t>((low + high) / 2);
        if (valueOf(middle) <= magnitude)
            low = middle;
        else
            high = middle;
    }
    if (valueOf(low) == magnitude)
        return sign | low;
    double midpoint = (valueOf(low) + valueOf(high)) / 2;
    if (magnitude < midpoint)
        return sign | low;
    if (magnitude > midpoint)
        return sign | high;
    return sign | ((low & 1) ? high : low);
}

TEST_F(TypedArrayElements, Float16WordsWidenExactlyAndRoundTrip)
{
    for (uint32_t i = 0; i <= 0xffff; ++i) {
        uint16_t word = static_cast<uint16_t>(i);
        float widened = float16ToFloat(word);
        double reference = referenceFloat16Value(word);
        JSValue value = float16ToJSValue(word);
        ASSERT_TRUE(value.isDouble()) << std::hex << i;
        if (isFloat16NaN(word)) {
            ASSERT_TRUE(std::isnan(widened)) << std::hex << i;
            ASSERT_EQ(std::bit_cast<uint64_t>(value.asDouble()), JSValue::CanonicalNaNBits) << std::hex << i;
            ASSERT_EQ(canonicalizeFloat16(word), 0x7e00) << std::hex << i;
            continue;
        }
        ASSERT_EQ(std::bit_cast<uint64_t>(static_cast<double>(widened)), std::bit_cast<uint64_t>(reference)) << std::hex << i;
        ASSERT_EQ(std::bit_cast<uint64_t>(value.asDouble()), std::bit_cast<uint64_t>(reference)) << std::hex << i;
        ASSERT_EQ(doubleToFloat16(widened), word) << std::hex << i;
        ASSERT_EQ(canonicalizeFloat16(word), word) << std::hex << i;
    }
}

TEST_F(TypedArrayElements, DoubleToFloat16RoundsOnceToNearestEven)
{
    struct Case {
        double value;
        uint16_t word;
    };
    const Case boundaries[] = {
        { 65504, 0x7bff },
        { 65519.99, 0x7bff },
        { 65520, 0x7c00 },
        { -65520, 0xfc00 },
        { 1e300, 0x7c00 },
        { 2049, 0x6800 },
        { 2051, 0x6802 },
        { std::ldexp(1.0, -24), 0x0001 },
        { std::ldexp(1.0, -25), 0x0000 },
        { std::ldexp(1.0, -25) * 1.0000001, 0x0001 },
        { std::ldexp(3.0, -25), 0x0002 },
        { std::ldexp(1.0, -14), 0x0400 },
        { std::ldexp(1.0, -14) - std::ldexp(1.0, -25), 0x0400 },
        { -0.0, 0x8000 },
        { 1e-300, 0x0000 },
        // Binary64 to binary32 to binary16 would round twice here.
        { 1.0 + std::ldexp(1.0, -11) + std::ldexp(1.0, -40), 0x3c01 },
        { std::numeric_limits<double>::quiet_NaN(), 0x7e00 },
        { -std::numeric_limits<double>::infinity(), 0xfc00 },
    };
    for (const Case& c : boundaries) {
        EXPECT_EQ(doubleToFloat16(c.value), c.word) << c.value;
        EXPECT_EQ(referenceDoubleToFloat16(c.value), c.word) << c.value;
    }

    // Random doubles around the binary16 range: every exponent from well
    // below the subnormals to above the overflow, random fractions and signs,
    // and exact midpoints.
    std::mt19937_64 random(0x5eed1234);
    for (int i = 0; i < 200000; ++i) {
        uint64_t bits = random();
        uint64_t exponent = 1023 - 30 + (bits >> 52) % 50;
        double value = std::bit_cast<double>((bits & 0x800fffffffffffffull) | (exponent << 52));
        ASSERT_EQ(doubleToFloat16(value), referenceDoubleToFloat16(value)) << std::hexfloat << value;
        uint16_t word = static_cast<uint16_t>(bits & 0x7bfe);
        double midpoint = (referenceFloat16Value(word) + referenceFloat16Value(word + 1)) / 2;
        ASSERT_EQ(doubleToFloat16(midpoint), referenceDoubleToFloat16(midpoint)) << std::hexfloat << midpoint;
    }
}

TEST_F(TypedArrayElements, CreateChoosesStorageByLengthAndReadsZero)
{
    struct Case {
        TypedArrayType type;
        size_t length;
        ViewMode mode;
    };
    const Case cases[] = {
        { TypeInt8, 0, FastMode },
        { TypeInt8, 1000, FastMode },
        { TypeInt8, 1001, OversizeMode },
        { TypeFloat64, 1000, FastMode },
        { TypeFloat64, 1001, OversizeMode },
        { TypeFloat16, 3, FastMode },
        { TypeBigUint64, 1001, OversizeMode },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " length " << c.length);
        JSArrayBufferView* view = make(c.type, c.length);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->mode(), c.mode);
        EXPECT_EQ(view->length(), c.length);
        EXPECT_EQ(view->byteOffset(), 0u);
        EXPECT_EQ(view->butterfly(), nullptr);
        EXPECT_EQ(view->structure(), globalObject()->structureForTypedArrayType(c.type));
        const uint8_t* bytes = static_cast<const uint8_t*>(view->vector());
        size_t byteLength = c.length * view->elementSize();
        EXPECT_TRUE(std::all_of(bytes, bytes + byteLength, [](uint8_t byte) { return !byte; }));
        if (c.length) {
            JSValue last = getOwnIndex(view, static_cast<uint32_t>(c.length - 1));
            EXPECT_TRUE(c.type >= TypeBigInt64 ? isBigIntValue(last, 0, false) : last.isNumber() && !last.asNumber());
        }
        EXPECT_TRUE(getOwnIndex(view, static_cast<uint32_t>(c.length)).isEmpty());
    }
}

TEST_F(TypedArrayElements, StorageAboveFourGibibytesIsOutOfMemory)
{
    Structure* structure = globalObject()->structureForTypedArrayType(TypeFloat64);
    EXPECT_EQ(JSFloat64Array::create(globalObject(), structure, (size_t(1) << 29) + 1), nullptr);
    EXPECT_EQ(takeExceptionMessage(), "Out of memory");
    EXPECT_EQ(JSFloat64Array::createUninitialized(globalObject(), structure, size_t(1) << 62), nullptr);
    EXPECT_EQ(takeExceptionMessage(), "Out of memory");
    EXPECT_EQ(JSFloat64Array::create(globalObject(), structure, ~size_t(0) / 4), nullptr);
    EXPECT_EQ(takeExceptionMessage(), "Out of memory");
}

TEST_F(TypedArrayElements, Uint8ArrayCreateGivesAZeroFilledViewOfTheRealm)
{
    Structure* structure = globalObject()->structureForTypedArrayType(TypeUint8);
    JSUint8Array* array = JSUint8Array::create(globalObject(), structure, 8);
    ASSERT_TRUE(array);
    EXPECT_EQ(array->mode(), FastMode);
    EXPECT_EQ(array->length(), 8u);
    EXPECT_EQ(array->classInfo(), JSUint8Array::info());
    EXPECT_EQ(JSValue(array->getPrototypeDirect()), JSValue(globalObject()->typedArrayClass(TypeUint8).prototype(globalObject())));
    for (uint8_t byte : array->span())
        EXPECT_EQ(byte, 0);
}

TEST_F(TypedArrayElements, MarkingKeepsOwnStorageAndReportsOutOfHeapBytes)
{
    JSArrayBufferView* small = make(TypeInt32, 10);
    JSArrayBufferView* large = make(TypeInt32, 2000);
    RecordingSlotVisitor visitor;
    operations(small).markChildrenAbstract(small, visitor);
    EXPECT_NE(std::find(visitor.auxiliary.begin(), visitor.auxiliary.end(), small->vector()), visitor.auxiliary.end());
    RecordingSlotVisitor largeVisitor;
    operations(large).markChildrenAbstract(large, largeVisitor);
    EXPECT_EQ(largeVisitor.extraMemory, 8000u);
    EXPECT_TRUE(largeVisitor.auxiliary.empty() || std::find(largeVisitor.auxiliary.begin(), largeVisitor.auxiliary.end(), large->vector()) == largeVisitor.auxiliary.end());

    size_t objectOnly = JSObject::memoryFootprint(small);
    EXPECT_EQ(operations(small).memoryFootprint(small), objectOnly + 40);
    EXPECT_EQ(operations(large).memoryFootprint(large), JSObject::memoryFootprint(large) + 8000);
    // Once over an ArrayBuffer the buffer reports the bytes.
    ASSERT_TRUE(small->materializeBuffer());
    EXPECT_EQ(operations(small).memoryFootprint(small), JSObject::memoryFootprint(small));
}

TEST(TypedArrayCollection, StorageSurvivesAFullCollectionWhileTheArrayLives)
{
    bool savedUseGC = Options::useGC();
    Options::useGC() = true;
    {
        std::unique_ptr<VM> vm = VM::create();
        ApiLockHolder holder(*vm);
        JSGlobalObject* realm = JSGlobalObject::create(*vm);
        Structure* structure = realm->structureForTypedArrayType(TypeUint8);
        JSUint8Array* small = JSUint8Array::create(realm, structure, 8);
        JSUint8Array* large = JSUint8Array::create(realm, structure, 5000);
        ASSERT_TRUE(small && large);
        for (size_t i = 0; i < 8; ++i)
            small->typedVector()[i] = static_cast<uint8_t>(i + 1);
        large->typedVector()[4999] = 0x77;
        uint8_t* smallVector = small->typedVector();
        vm->heap.collect(true, { CollectionScope::Full, nullptr, 0 });
        // What the FFI's buffer and pointer conversions read.
        EXPECT_EQ(small->typedVector(), smallVector);
        EXPECT_EQ(small->length(), 8u);
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ(small->typedVector()[i], i + 1);
        EXPECT_EQ(large->typedVector()[4999], 0x77);
        // The fresh allocations after the collection do not reuse the storage.
        JSUint8Array* other = JSUint8Array::create(realm, structure, 8);
        EXPECT_NE(other->typedVector(), smallVector);
        EXPECT_EQ(small->typedVector()[7], 8);
    }
    Options::useGC() = savedUseGC;
}

unsigned s_finalizedViews;

// Views made in a frame of their own, so that the caller's stack holds none
// of them once it returns.
NEVER_INLINE void makeFinalizedViews(JSGlobalObject* realm, Structure* structure, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        JSUint8Array* view = JSUint8Array::create(realm, structure, 5000);
        ASSERT_TRUE(view);
        realm->vm().heap.addFinalizer(view, [](JSCell*) { ++s_finalizedViews; });
    }
}

NEVER_INLINE RefPtr<ArrayBuffer> adoptStorageOfDyingView(JSGlobalObject* realm, Structure* structure)
{
    JSUint8Array* view = JSUint8Array::create(realm, structure, 5000);
    view->typedVector()[4999] = 0x5a;
    return view->buffer();
}

// A large view's storage is its own until a buffer adopts it: the finalizer
// that frees it runs once the view dies, each finalizer exactly once by the
// VM's end, and an adopted storage stays with its buffer.
TEST(TypedArrayCollection, FinalizersRunOnceTheViewDiesAndAdoptedStorageStays)
{
    bool savedUseGC = Options::useGC();
    Options::useGC() = true;
    constexpr unsigned count = 16;
    s_finalizedViews = 0;
    RefPtr<ArrayBuffer> adopted;
    {
        std::unique_ptr<VM> vm = VM::create();
        ApiLockHolder holder(*vm);
        JSGlobalObject* realm = JSGlobalObject::create(*vm);
        vm->heap.protect(realm);
        Structure* structure = realm->structureForTypedArrayType(TypeUint8);
        makeFinalizedViews(realm, structure, count);
        adopted = adoptStorageOfDyingView(realm, structure);
        ASSERT_TRUE(adopted);
        EXPECT_EQ(s_finalizedViews, 0u);
        clearDeadStack();
        vm->heap.collect(true, { CollectionScope::Full, nullptr, 0 });
        // Allocating sweeps the blocks and with them their weak handles.
        vm->heap.sweepSynchronously();
        // Stale copies on the stack may keep a few alive.
        EXPECT_GE(s_finalizedViews, count * 3 / 4);
        EXPECT_EQ(static_cast<uint8_t*>(adopted->data())[4999], 0x5a);
    }
    EXPECT_EQ(s_finalizedViews, count);
    EXPECT_EQ(static_cast<uint8_t*>(adopted->data())[4999], 0x5a);
    adopted = nullptr;
    Options::useGC() = savedUseGC;
}

} // namespace
} // namespace ZVN
