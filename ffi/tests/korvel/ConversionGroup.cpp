// testConversions(): the two value conversions of the native function
// interface, pinned by exact inputs and outputs, without calling native code.
// Script values become argument slots (writeSlotFromJSValue), slots become
// script values (jsValueFromSlot), and the narrow integer types make the
// round trip.

#include "ffi/FFIContext.h"
#include "ffi/FFIType.h"
#include "ffi/FFIValueConversions.h"
#include "ffi/tests/korvel/KorvelDriver.h"
#include "ffi/tests/korvel/KorvelGroups.h"
#include "ffi/tests/korvel/KorvelReport.h"
#include "ktl/text/StringConcatenate.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/Structure.h"
#include "runtime/object/Symbol.h"
#include "runtime/typedarray/JSUint8Array.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/VM.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace ZVN::Korvel {

using T = FFI::Type;

static constexpr uint64_t poison = 0xaaaaaaaaaaaaaaaa;
static constexpr double infinity = std::numeric_limits<double>::infinity();
static constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// "héllo → 𝄞": h, U+00E9, l, l, o, space, U+2192, space, U+1D11E.
static const char utf8Sample[] = "h\xc3\xa9llo \xe2\x86\x92 \xf0\x9d\x84\x9e";
static_assert(sizeof(utf8Sample) == 16);
static const char s_helloLiteral[] = "hello";
// Its address goes into a pointer slot as a number.
static uint64_t s_staticBuffer[4];

// Concatenates two literals and the decimal digits of number into a new
// 8-bit string; the null string when the length overflows.
static String tryMakeString(ASCIILiteral first, ASCIILiteral second, int number)
{
    char digits[16];
    int length = snprintf(digits, sizeof(digits), "%d", number);
    return KTL::tryMakeString(first, second, std::span<const LChar>(reinterpret_cast<const LChar*>(digits), static_cast<size_t>(length)));
}

// Takes the pending exception out of the VM: its value, or the empty value.
static JSValue takeException()
{
    Exception* exception = s_vm->exception();
    if (!exception)
        return JSValue();
    JSValue thrown = exception->value();
    s_vm->clearPendingException();
    return thrown;
}

// One checked conversion of value into slot, inside a nesting reference of
// the context so that a cstring's bytes follow the context's rules. True
// when the write succeeded without an exception.
static bool tryWriteSlot(T type, JSValue value, uint64_t& slot, bool expectThrow)
{
    FFIContext& context = ensureFFIContext(s_globalObject);
    context.enter();
    slot = poison;
    bool ok = writeSlotFromJSValue(s_globalObject, context, type, value, slot, &context.scratch());
    bool result;
    if (s_vm->exception()) {
        JSValue thrown = takeException();
        if (!countCheck(expectThrow))
            printUnexpectedThrow(type);
        ErrorInstance* errorInstance = thrown.isCell() ? jsDynamicCast<ErrorInstance>(thrown.asCell()) : nullptr;
        CHECK(errorInstance);
        if (errorInstance)
            CHECK(errorInstance->errorType() == ErrorType::TypeError);
        CHECK(!ok);
        result = false;
    } else {
        if (!countCheck(!expectThrow))
            printMissingThrow(type);
        CHECK(ok);
        result = ok;
    }
    context.leave();
    return result;
}

// The conversion of a result slot, with the context made first. A pending
// exception is a failed check; the value is then undefined.
static JSValue slotToJS(T type, uint64_t slot)
{
    ensureFFIContext(s_globalObject);
    JSValue value = jsValueFromSlot(s_globalObject, type, slot);
    if (s_vm->exception()) {
        countCheck(false);
        printReadThrew(type);
        s_vm->clearPendingException();
        return jsUndefined();
    }
    return value;
}

// Both NaN, or equal with the same sign (so -0 and +0 differ).
static bool numbersAgree(double actual, double expected)
{
    if (std::isnan(actual) || std::isnan(expected))
        return std::isnan(actual) && std::isnan(expected);
    return actual == expected && std::signbit(actual) == std::signbit(expected);
}

static void expectNumber(T type, uint64_t slot, double expected)
{
    JSValue value = slotToJS(type, slot);
    if (!value.isNumber()) {
        countCheck(false);
        printNotANumber(type, slot);
        return;
    }
    if (!countCheck(numbersAgree(value.asNumber(), expected)))
        printWrongNumber(type, slot, value.asNumber(), expected);
}

static void expectBigInt(T type, uint64_t slot, uint64_t expected)
{
    JSValue value = slotToJS(type, slot);
    if (!value.isCell() || !value.asCell()->isHeapBigInt()) {
        countCheck(false);
        printNotABigInt(type, slot);
        return;
    }
    auto* bigInt = static_cast<const JSBigInt*>(value.asCell());
    uint64_t bits = 0;
    if (!bigInt->isZero()) {
        bits = bigInt->digit(0);
        if (bigInt->sign())
            bits = 0 - bits;
    }
    if (!countCheck(bits == expected))
        printWrongBigInt(type, slot, bits, expected);
}

// A write check: the slot must hold expected once the write succeeded.
static void expectSlot(T type, JSValue value, uint64_t expected)
{
    uint64_t slot;
    if (!tryWriteSlot(type, value, slot, false))
        return;
    if (!countCheck(slot == expected))
        printWriteMismatch(type, slot, expected);
}

// A table input: a number under the int32-or-double rule, a number forced
// into the double encoding, one of the constants, or a BigInt.
struct Input {
    enum class Kind : uint8_t {
        Number,
        Double,
        Undefined,
        Null,
        True,
        False,
        BigInt,
    };
    Kind kind;
    double number { 0 };
    uint64_t magnitude { 0 };
    bool negative { false };

    JSValue value() const
    {
        switch (kind) {
        case Kind::Number:
            return jsNumber(number);
        case Kind::Double:
            return jsDoubleNumber(number);
        case Kind::Undefined:
            return jsUndefined();
        case Kind::Null:
            return jsNull();
        case Kind::True:
            return jsBoolean(true);
        case Kind::False:
            return jsBoolean(false);
        case Kind::BigInt:
            return JSValue(reinterpret_cast<JSCell*>(JSBigInt::createFromDigit(s_globalObject, magnitude, negative)));
        }
        return JSValue();
    }
};

static constexpr Input num(double value) { return { Input::Kind::Number, value }; }
static constexpr Input asDouble(double value) { return { Input::Kind::Double, value }; }
static constexpr Input big(uint64_t magnitude, bool negative = false) { return { Input::Kind::BigInt, 0, magnitude, negative }; }
static constexpr Input undefinedInput { Input::Kind::Undefined };
static constexpr Input nullInput { Input::Kind::Null };
static constexpr Input trueInput { Input::Kind::True };
static constexpr Input falseInput { Input::Kind::False };

struct WriteRow {
    T type;
    Input input;
    uint64_t expected;
};

static constexpr double twoTo53 = 9007199254740992.0;
static constexpr double twoTo63 = 9223372036854775808.0;
static constexpr double twoTo64 = 18446744073709551616.0;

// Integers and booleans.
static const WriteRow integerAndBooleanRows[] = {
    { T::Int32, num(2147483647), 0x7fffffff },
    { T::Int32, num(-2147483648.0), 0xffffffff80000000 },
    { T::Int32, num(0), 0x0 },
    { T::Int32, num(-1), 0xffffffffffffffff },
    { T::Int32, num(4294967301.0), 0x5 },
    { T::Int32, num(2147483648.0), 0xffffffff80000000 },
    { T::Int32, num(-2147483649.0), 0x7fffffff },
    { T::Int32, num(0.9), 0x0 },
    { T::Int32, num(-0.9), 0x0 },
    { T::Int32, num(-0.0), 0x0 },
    { T::Int32, num(nan), 0x0 },
    { T::Int32, num(infinity), 0x0 },
    { T::Int32, num(-infinity), 0x0 },
    { T::Int32, undefinedInput, 0x0 },
    { T::Int32, nullInput, 0x0 },
    { T::Int32, trueInput, 0x1 },
    { T::Int32, falseInput, 0x0 },
    { T::Uint32, num(-1), 0xffffffff },
    { T::Uint32, num(4294967295.0), 0xffffffff },
    { T::Uint32, num(4294967296.0), 0x0 },
    { T::Uint32, num(2147483648.0), 0x80000000 },
    { T::Uint32, num(-0.5), 0x0 },
    { T::Int8, num(511), 0xffffffffffffffff },
    { T::Int8, num(128), 0xffffffffffffff80 },
    { T::Int8, num(127), 0x7f },
    { T::Int8, num(-129), 0x7f },
    { T::Int8, num(-1), 0xffffffffffffffff },
    { T::Char, num(-1), 0xffffffffffffffff },
    { T::Char, num(255), 0xffffffffffffffff },
    { T::Char, num(200), 0xffffffffffffffc8 },
    { T::Uint8, num(-1), 0xff },
    { T::Uint8, num(256), 0x0 },
    { T::Uint8, num(511), 0xff },
    { T::Uint8, num(255.9), 0xff },
    { T::Int16, num(74565), 0x2345 },
    { T::Int16, num(32768), 0xffffffffffff8000 },
    { T::Int16, num(-32769), 0x7fff },
    { T::Uint16, num(-1), 0xffff },
    { T::Uint16, num(65536), 0x0 },
    { T::Uint16, num(70000), 0x1170 },
    { T::Bool, num(0), 0x0 },
    { T::Bool, num(2), 0x1 },
    { T::Bool, num(-1), 0x1 },
    { T::Bool, num(0.5), 0x1 },
    { T::Bool, num(-0.0), 0x0 },
    { T::Bool, num(nan), 0x0 },
    { T::Bool, num(infinity), 0x1 },
    { T::Bool, trueInput, 0x1 },
    { T::Bool, falseInput, 0x0 },
    { T::Bool, undefinedInput, 0x0 },
    { T::Bool, nullInput, 0x0 },
};

// The 64-bit integer types: truncation, then the value modulo 2^64.
static const WriteRow int64Rows[] = {
    { T::Int64, num(1), 0x1 },
    { T::Int64, num(-1), 0xffffffffffffffff },
    { T::Int64, num(-2147483648.0), 0xffffffff80000000 },
    { T::Int64, num(4294967296.0), 0x100000000 },
    { T::Int64, num(1e18), 0xde0b6b3a7640000 },
    { T::Int64, num(-1.5), 0xffffffffffffffff },
    { T::Int64, asDouble(-1.0), 0xffffffffffffffff },
    { T::Int64, num(-4294967297.0), 0xfffffffeffffffff },
    { T::Int64, num(-twoTo53), 0xffe0000000000000 },
    { T::Int64, num(9223372036854774784.0), 0x7ffffffffffffc00 },
    { T::Int64, num(-twoTo63), 0x8000000000000000 },
    { T::Int64, num(twoTo63), 0x8000000000000000 },
    { T::Int64, num(1.5 * twoTo63), 0xc000000000000000 },
    { T::Int64, num(twoTo64), 0x0 },
    { T::Int64, num(18446744073709555712.0), 0x1000 },
    { T::Int64, num(-18446744073709555712.0), 0xfffffffffffff000 },
    { T::Int64, num(1e300), 0x0 },
    { T::Int64, num(nan), 0x0 },
    { T::Int64, num(infinity), 0x0 },
    { T::Int64, num(-infinity), 0x0 },
    { T::Int64, num(-0.0), 0x0 },
    { T::Int64, num(5e-324), 0x0 },
    { T::Int64, big(0x7fffffffffffffff), 0x7fffffffffffffff },
    { T::Int64, big(0x8000000000000000, true), 0x8000000000000000 },
    { T::Int64, big(1, true), 0xffffffffffffffff },
    { T::Int64, big(0xffffffffffffffff), 0xffffffffffffffff },
    { T::Uint64, num(-1), 0xffffffffffffffff },
    { T::Uint64, num(2.5), 0x2 },
    { T::Uint64, asDouble(-1.0), 0xffffffffffffffff },
    { T::Uint64, num(-1.5), 0xffffffffffffffff },
    { T::Uint64, num(-7.5), 0xfffffffffffffff9 },
    { T::Uint64, num(-4294967297.0), 0xfffffffeffffffff },
    { T::Uint64, big(4294967297, true), 0xfffffffeffffffff },
    { T::Uint64, num(twoTo63), 0x8000000000000000 },
    { T::Uint64, num(1.5 * twoTo63), 0xc000000000000000 },
    { T::Uint64, num(18446744073709549568.0), 0xfffffffffffff800 },
    { T::Uint64, num(twoTo64), 0x0 },
    { T::Uint64, num(18446744073709555712.0), 0x1000 },
    { T::Uint64, num(nan), 0x0 },
    { T::Uint64, num(infinity), 0x0 },
    { T::Uint64, num(-infinity), 0x0 },
    { T::Uint64, num(-0.5), 0x0 },
    { T::Uint64, big(0xdeadbeefcafebabe), 0xdeadbeefcafebabe },
    { T::Uint64, big(2, true), 0xfffffffffffffffe },
    { T::Int64Fast, num(-42), 0xffffffffffffffd6 },
    { T::Int64Fast, num(-1.5), 0xffffffffffffffff },
    { T::Int64Fast, num(twoTo63), 0x8000000000000000 },
    { T::Int64Fast, num(nan), 0x0 },
    { T::Int64Fast, big(1ull << 60), 0x1000000000000000 },
    { T::Uint64Fast, num(twoTo53), 0x20000000000000 },
    { T::Uint64Fast, num(-1.5), 0xffffffffffffffff },
    { T::Uint64Fast, num(1.5 * twoTo63), 0xc000000000000000 },
    { T::Uint64Fast, num(nan), 0x0 },
    { T::Uint64Fast, big(1ull << 63), 0x8000000000000000 },
};

static const WriteRow floatingPointRows[] = {
    { T::Double, num(1.5), 0x3ff8000000000000 },
    { T::Double, num(-0.0), 0x8000000000000000 },
    { T::Double, num(infinity), 0x7ff0000000000000 },
    { T::Double, num(-infinity), 0xfff0000000000000 },
    { T::Double, num(2147483647), 0x41dfffffffc00000 },
    { T::Double, num(5e-324), 0x1 },
};

static const WriteRow singlePrecisionRows[] = {
    { T::Float, num(1.5), 0x3fc00000 },
    { T::Float, num(1.1), 0x3f8ccccd },
    { T::Float, num(-0.0), 0x80000000 },
    { T::Float, num(1e40), 0x7f800000 },
    { T::Float, num(1e-46), 0x0 },
};

static const WriteRow pointerRows[] = {
    { T::Pointer, num(0), 0x0 },
    { T::Pointer, nullInput, 0x0 },
    { T::Pointer, undefinedInput, 0x0 },
    { T::Pointer, num(4096), 0x1000 },
    { T::Pointer, num(-1), 0xffffffffffffffff },
    { T::Pointer, num(1099511627776.0), 0x10000000000 },
};

static const WriteRow smallPointerRows[] = {
    { T::CString, num(0), 0x0 },
    { T::Function, num(0), 0x0 },
    { T::Function, num(65536), 0x10000 },
};

static void runWriteRows(std::span<const WriteRow> rows)
{
    for (const WriteRow& row : rows)
        expectSlot(row.type, row.input.value(), row.expected);
}

static JSObject* newPlainObject()
{
    return JSObject::create(*s_vm, s_globalObject->plainObjectStructure());
}

static JSValue newHelloString()
{
    // A body over the static literal, not a copy.
    return JSValue(jsString(*s_vm, String("hello"_s)));
}

static void checkFloatingPointWrites()
{
    runWriteRows(floatingPointRows);
    uint64_t slot;
    if (tryWriteSlot(T::Double, jsNumber(nan), slot, false))
        CHECK(std::isnan(std::bit_cast<double>(slot)));
    if (tryWriteSlot(T::Double, jsUndefined(), slot, false))
        CHECK(std::isnan(std::bit_cast<double>(slot)));
    runWriteRows(singlePrecisionRows);
    if (tryWriteSlot(T::Float, jsNumber(nan), slot, false)) {
        CHECK_EQ_SLOT(slot >> 32, 0);
        CHECK(std::isnan(std::bit_cast<float>(static_cast<uint32_t>(slot))));
    }
}

static void checkPointerWrites()
{
    runWriteRows(pointerRows);
    uint64_t staticAddress = reinterpret_cast<uintptr_t>(s_staticBuffer);
    expectSlot(T::Pointer, jsNumber(static_cast<double>(staticAddress)), staticAddress);

    Structure* structure = s_globalObject->structureForTypedArrayType(TypeUint8);
    JSUint8Array* array = structure ? JSUint8Array::create(s_globalObject, structure, 32) : nullptr;
    if (!array)
        s_vm->clearPendingException();
    else {
        void* uint8ArrayVector = array->vector();
        CHECK(uint8ArrayVector);
        for (T type : { T::Pointer, T::CString, T::Buffer, T::Function })
            expectSlot(type, JSValue(array), reinterpret_cast<uintptr_t>(uint8ArrayVector));
    }
    runWriteRows(smallPointerRows);
}

static void checkRefusals()
{
    uint64_t slot;
    tryWriteSlot(T::Pointer, newHelloString(), slot, true);
    tryWriteSlot(T::Buffer, newHelloString(), slot, true);
    tryWriteSlot(T::Function, newHelloString(), slot, true);
    tryWriteSlot(T::Pointer, JSValue(Symbol::create(*s_vm)), slot, true);
    tryWriteSlot(T::Int32, JSValue(Symbol::create(*s_vm)), slot, true);
    tryWriteSlot(T::Double, JSValue(Symbol::create(*s_vm)), slot, true);
    tryWriteSlot(T::Pointer, JSValue(newPlainObject()), slot, true);
    tryWriteSlot(T::Buffer, jsNumber(5), slot, true);
    tryWriteSlot(T::Buffer, jsNull(), slot, true);
    tryWriteSlot(T::Buffer, JSValue(newPlainObject()), slot, true);
}

static void checkStringWrites()
{
    uint64_t slot;
    if (tryWriteSlot(T::CString, newHelloString(), slot, false)) {
        CHECK(slot);
        if (slot)
            CHECK(!strcmp(reinterpret_cast<const char*>(slot), "hello"));
    }
    if (tryWriteSlot(T::CString, JSValue(jsEmptyString(*s_vm)), slot, false)) {
        CHECK(slot);
        if (slot)
            CHECK_EQ(strlen(reinterpret_cast<const char*>(slot)), 0u);
    }
    JSValue sample = JSValue(jsString(*s_vm, String::fromUTF8(utf8Sample)));
    if (tryWriteSlot(T::CString, sample, slot, false)) {
        CHECK(slot);
        if (slot)
            CHECK(!strcmp(reinterpret_cast<const char*>(slot), utf8Sample));
    }
    JSValue joined = JSValue(jsString(*s_vm, tryMakeString("ro"_s, "pe "_s, 12345)));
    if (tryWriteSlot(T::CString, joined, slot, false)) {
        CHECK(slot);
        if (slot)
            CHECK(!strcmp(reinterpret_cast<const char*>(slot), "rope 12345"));
    }
}

static void checkJSValueConversions()
{
    expectSlot(T::JSValue, jsNumber(3.5), 0x400e000000000000);
    expectSlot(T::JSValue, jsBoolean(true), 0x7);
    expectSlot(T::JSValue, jsUndefined(), 0xa);
    expectSlot(T::JSValue, jsNull(), 0x2);
    JSObject* object = newPlainObject();
    expectSlot(T::JSValue, JSValue(object), JSValue::encode(JSValue(object)));
    JSValue napi = JSValue(jsString(*s_vm, String("napi"_s)));
    expectSlot(T::JSValue, napi, JSValue::encode(napi));
    JSValue backObject = slotToJS(T::JSValue, JSValue::encode(JSValue(object)));
    CHECK(backObject == JSValue(object));
    JSValue backNumber = slotToJS(T::JSValue, 0xfffe0000fffffff9);
    CHECK(backNumber == jsNumber(-7));
}

struct NumberReadRow {
    T type;
    uint64_t slot;
    double expected;
};

static const NumberReadRow smallIntegerReads[] = {
    { T::Int8, 0xff, -1 },
    { T::Int8, 0xffffffffffffff80, -128 },
    { T::Int8, 0x7f, 127 },
    { T::Char, 0xffffffffffffffff, -1 },
    { T::Uint8, 0xff, 255 },
    { T::Uint8, 0x0, 0 },
    { T::Int16, 0xffff, -1 },
    { T::Int16, 0x8000, -32768 },
    { T::Uint16, 0xffff, 65535 },
    { T::Int32, 0xffffffff80000000, -2147483648.0 },
    { T::Int32, 0x7fffffff, 2147483647 },
    { T::Uint32, 0xffffffff, 4294967295.0 },
    { T::Uint32, 0x80000000, 2147483648.0 },
    { T::Uint32, 0x7fffffff, 2147483647 },
};

static const NumberReadRow floatingPointReads[] = {
    { T::Double, 0x8000000000000000, -0.0 },
    { T::Double, 0x3ff8000000000000, 1.5 },
    { T::Double, 0x7ff0000000000000, infinity },
    { T::Double, 0x1, 5e-324 },
    { T::Double, 0x7ff8000000000001, nan },
    { T::Double, 0x7ff0000000000001, nan },
    { T::Double, 0xfff123456789abcd, nan },
    { T::Float, 0x7fc00001, nan },
    { T::Float, 0x1, 1.401298464324817e-45 },
    { T::Float, 0xbfc00000, -1.5 },
    { T::Float, 0x80000000, -0.0 },
};

static void runNumberReads(std::span<const NumberReadRow> rows)
{
    for (const NumberReadRow& row : rows)
        expectNumber(row.type, row.slot, row.expected);
}

static void checkReads()
{
    runNumberReads(smallIntegerReads);
    CHECK(slotToJS(T::Bool, 1) == jsBoolean(true));
    CHECK(slotToJS(T::Bool, 0) == jsBoolean(false));
    CHECK(slotToJS(T::Void, 0xdeadbeef) == jsUndefined());

    expectBigInt(T::Int64, 0x2a, 0x2a);
    expectBigInt(T::Int64, 0x8000000000000000, 0x8000000000000000);
    expectBigInt(T::Int64, 0xffffffffffffffff, 0xffffffffffffffff);
    expectBigInt(T::Uint64, 0xffffffffffffffff, 0xffffffffffffffff);
    expectBigInt(T::Uint64, 0x0, 0x0);

    // The 53-bit boundaries: i64_fast keeps -(2^53 - 1) to 2^53 - 1 as
    // numbers, u64_fast only 0 to 2^53 - 2.
    expectNumber(T::Int64Fast, 0x1fffffffffffff, 9007199254740991.0);
    expectBigInt(T::Int64Fast, 0x20000000000000, 0x20000000000000);
    expectNumber(T::Int64Fast, 0xffe0000000000001, -9007199254740991.0);
    expectBigInt(T::Int64Fast, 0xffe0000000000000, 0xffe0000000000000);
    expectNumber(T::Int64Fast, 0xffffffffffffffff, -1);
    expectNumber(T::Uint64Fast, 0x1ffffffffffffe, 9007199254740990.0);
    expectBigInt(T::Uint64Fast, 0x1fffffffffffff, 0x1fffffffffffff);
    expectBigInt(T::Uint64Fast, 0xffffffffffffffff, 0xffffffffffffffff);

    runNumberReads(floatingPointReads);

    CHECK(slotToJS(T::Pointer, 0).isNull());
    CHECK(slotToJS(T::CString, 0).isNull());
    CHECK(slotToJS(T::Function, 0).isNull());
    CHECK(slotToJS(T::Buffer, 0).isNull());
    expectNumber(T::Pointer, 0x7fffdeadbee0, 140736929316576.0);
    JSValue decoded = slotToJS(T::CString, reinterpret_cast<uintptr_t>(s_helloLiteral));
    CHECK(decoded.isString());
    if (decoded.isString())
        CHECK(asString(decoded)->value(s_globalObject) == String::fromUTF8("hello"));
    expectNumber(T::Function, 0x1, 1);
    expectNumber(T::Buffer, 0x10000, 65536);
}

// Each value through every narrow integer type whose range holds it.
static void checkRoundTrips()
{
    static constexpr double values[] = { 0, 1, -1, 127, -128, 255, 32767, -32768, 65535, 2147483647, -2147483648.0, 4294967295.0 };
    struct Range {
        T type;
        double lowest;
        double highest;
    };
    static constexpr Range ranges[] = {
        { T::Int8, -128, 127 },
        { T::Char, -128, 127 },
        { T::Uint8, 0, 255 },
        { T::Int16, -32768, 32767 },
        { T::Uint16, 0, 65535 },
        { T::Int32, -2147483648.0, 2147483647 },
        { T::Uint32, 0, 4294967295.0 },
    };
    for (double value : values) {
        for (const Range& range : ranges) {
            if (value < range.lowest || value > range.highest)
                continue;
            uint64_t slot;
            if (tryWriteSlot(range.type, jsNumber(value), slot, false))
                expectNumber(range.type, slot, value);
        }
    }
}

void testConversions()
{
    // The group's strings stay valid until its end.
    FFIContext& context = ensureFFIContext(s_globalObject);
    context.enter();
    runWriteRows(integerAndBooleanRows);
    runWriteRows(int64Rows);
    checkFloatingPointWrites();
    checkPointerWrites();
    checkRefusals();
    checkStringWrites();
    checkJSValueConversions();
    checkReads();
    checkRoundTrips();
    context.leave();
}

} // namespace ZVN::Korvel
