// testJSFFIFunctionEndToEnd(): native fixtures called through native function
// objects exactly as script calls them, through the engine's call path (and
// so through their inline-cache stubs when those are on): argument
// conversion, wrapping and truncation, missing and extra arguments,
// booleans, pointers back as null, numbers or big integers, NaN, denormal
// and negative-zero results, 64-bit results, signed characters and UTF-8
// strings; and that such a function cannot be constructed.

#include "ffi/FFIICStub.h"
#include "ffi/FFISignature.h"
#include "ffi/JSFFIFunction.h"
#include "ffi/NativeFixtures.h"
#include "ffi/tests/korvel/EndToEndSupport.h"
#include "ffi/tests/korvel/KorvelDriver.h"
#include "ffi/tests/korvel/KorvelGroups.h"
#include "ffi/tests/korvel/KorvelReport.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/function/Construct.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/typedarray/JSUint8Array.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <bit>
#include <cmath>
#include <limits>

namespace ZVN::Korvel {

using T = FFI::Type;

static const struct {
    double input;
    bool expected;
} s_echoBoolCases[] = { { 0, false }, { 1, true }, { 2, true }, { -1, true }, { 0.5, true }, { -0.0, false } };

static JSValue number(double value)
{
    return jsNumber(value);
}

static const JSBigInt* asBigInt(JSValue value)
{
    return static_cast<const JSBigInt*>(value.asCell());
}

void testJSFFIFunctionEndToEnd()
{
    VM& vm = *s_vm;
    uint64_t icStubsBefore = FFI::g_ffiCompileCounts.icStub.load();

    if (JSFFIFunction* addI32 = makeFFIFunction({ T::Int32, T::Int32 }, T::Int32, reinterpret_cast<void*>(ffi_add_i32), "ffi_add_i32")) {
        CHECK_EQ(addI32->signature().argumentCount(), 2u);
        CHECK(addI32->target() == reinterpret_cast<void*>(ffi_add_i32));
        MarkedArgumentBuffer arguments;
        arguments.append(jsNumber(40));
        arguments.append(jsNumber(2));
        CHECK(callFunction(addI32, arguments) == jsNumber(42));
        MarkedArgumentBuffer overflow;
        overflow.append(jsNumber(2147483647));
        overflow.append(jsNumber(1));
        CHECK(callFunction(addI32, overflow) == jsNumber(-2147483647 - 1));
        MarkedArgumentBuffer missing;
        missing.append(jsNumber(7));
        CHECK(callFunction(addI32, missing) == jsNumber(7));
        MarkedArgumentBuffer extra;
        extra.append(jsNumber(1));
        extra.append(jsNumber(2));
        extra.append(jsNumber(4));
        CHECK(callFunction(addI32, extra) == jsNumber(3));
        MarkedArgumentBuffer doubles;
        doubles.append(jsNumber(1.9));
        doubles.append(jsNumber(-2.9));
        CHECK(callFunction(addI32, doubles) == jsNumber(-1));
    }

    if (JSFFIFunction* echoBool = makeFFIFunction({ T::Bool }, T::Bool, reinterpret_cast<void*>(ffi_echo_bool), "ffi_echo_bool")) {
        for (auto& c : s_echoBoolCases) {
            MarkedArgumentBuffer arguments;
            arguments.append(number(c.input));
            CHECK(callFunction(echoBool, arguments) == jsBoolean(c.expected));
        }
        MarkedArgumentBuffer booleans;
        booleans.append(jsBoolean(true));
        CHECK(callFunction(echoBool, booleans) == jsBoolean(true));
        MarkedArgumentBuffer nanArguments;
        nanArguments.append(jsNumber(std::numeric_limits<double>::quiet_NaN()));
        CHECK(callFunction(echoBool, nanArguments) == jsBoolean(false));
    }

    if (JSFFIFunction* twoAsBool = makeFFIFunction({}, T::Bool, reinterpret_cast<void*>(ffi_ret_two_as_bool), "ffi_ret_two_as_bool")) {
        MarkedArgumentBuffer arguments;
        CHECK(callFunction(twoAsBool, arguments) == jsBoolean(true));
    }

    if (JSFFIFunction* nullPtr = makeFFIFunction({}, T::Pointer, reinterpret_cast<void*>(ffi_ret_null_ptr), "ffi_ret_null_ptr")) {
        MarkedArgumentBuffer arguments;
        CHECK(callFunction(nullPtr, arguments).isNull());
    }

    if (JSFFIFunction* echoPtr = makeFFIFunction({ T::Pointer }, T::Pointer, reinterpret_cast<void*>(ffi_echo_ptr), "ffi_echo_ptr")) {
        MarkedArgumentBuffer zero;
        zero.append(jsNumber(0));
        CHECK(callFunction(echoPtr, zero).isNull());
        MarkedArgumentBuffer nullArgument;
        nullArgument.append(jsNull());
        CHECK(callFunction(echoPtr, nullArgument).isNull());
        JSValue signExtended = callFunction(echoPtr, { jsNumber(-1) });
        CHECK(signExtended.isBigInt());
        if (signExtended.isBigInt())
            CHECK_EQ(JSBigInt::toBigUInt64(asBigInt(signExtended)), 0xFFFFFFFFFFFFFFFFull);
        Structure* structure = s_globalObject->structureForTypedArrayType(TypeUint8);
        if (JSUint8Array* uint8Array = structure ? JSUint8Array::create(s_globalObject, structure, 16) : nullptr) {
            JSValue address = callFunction(echoPtr, { JSValue(uint8Array) });
            CHECK(address.isNumber());
            if (address.isNumber())
                CHECK_EQ(address.asNumber(), static_cast<double>(reinterpret_cast<uintptr_t>(uint8Array->vector())));
        } else
            vm.clearPendingException();
    }

    struct NumberResult {
        T type;
        const void* fixture;
        const char* name;
    };
    static const NumberResult numberResults[] = {
        { T::Float, reinterpret_cast<void*>(ffi_ret_nan_f32), "ffi_ret_nan_f32" },
        { T::Double, reinterpret_cast<void*>(ffi_ret_impure_nan_f64), "ffi_ret_impure_nan_f64" },
        { T::Float, reinterpret_cast<void*>(ffi_ret_denormal_f32), "ffi_ret_denormal_f32" },
        { T::Double, reinterpret_cast<void*>(ffi_ret_neg_zero_f64), "ffi_ret_neg_zero_f64" },
    };
    for (unsigned i = 0; i < std::size(numberResults); ++i) {
        JSFFIFunction* function = makeFFIFunction({}, numberResults[i].type, numberResults[i].fixture, numberResults[i].name);
        if (!function)
            continue;
        JSValue result = callFunction(function, {});
        CHECK(result.isNumber());
        if (!result.isNumber())
            continue;
        if (i < 2)
            CHECK(std::isnan(result.asNumber()));
        else if (i == 2)
            CHECK_EQ(result.asNumber(), static_cast<double>(std::bit_cast<float>(0x00000001u)));
        else
            CHECK(std::signbit(result.asNumber()) && result.asNumber() == 0.0);
    }

    if (JSFFIFunction* function = makeFFIFunction({}, T::Int64, reinterpret_cast<void*>(ffi_ret_neg_one_i64), "ffi_ret_neg_one_i64")) {
        JSValue result = callFunction(function, {});
        CHECK(result.isBigInt());
        if (result.isBigInt())
            CHECK_EQ(JSBigInt::toBigInt64(asBigInt(result)), -1);
    }
    if (JSFFIFunction* function = makeFFIFunction({}, T::Uint64Fast, reinterpret_cast<void*>(ffi_ret_neg_one_u64), "ffi_ret_neg_one_u64(as u64_fast)")) {
        JSValue result = callFunction(function, {});
        CHECK(result.isBigInt());
        if (result.isBigInt())
            CHECK_EQ_SLOT(JSBigInt::toBigUInt64(asBigInt(result)), 0xffffffffffffffffull);
    }
    if (JSFFIFunction* function = makeFFIFunction({ T::Char }, T::Int64, reinterpret_cast<void*>(ffi_widen_char), "ffi_widen_char")) {
        JSValue result = callFunction(function, { jsNumber(255) });
        CHECK(result.isBigInt());
        if (result.isBigInt())
            CHECK_EQ(JSBigInt::toBigInt64(asBigInt(result)), -1);
    }

    if (JSFFIFunction* strlen = makeFFIFunction({ T::CString }, T::Uint64, reinterpret_cast<void*>(ffi_strlen), "ffi_strlen")) {
        JSValue result = callFunction(strlen, { JSValue(JSString::create(vm, String("hello"_s))) });
        CHECK(result.isBigInt());
        if (result.isBigInt())
            CHECK_EQ(JSBigInt::toBigUInt64(asBigInt(result)), 5u);
        JSValue utf8Result = callFunction(strlen, { JSValue(JSString::create(vm, String::fromUTF8("h\xc3\xa9llo"))) });
        CHECK(utf8Result.isBigInt());
        if (utf8Result.isBigInt())
            CHECK_EQ(JSBigInt::toBigUInt64(asBigInt(utf8Result)), 6u);
    }

    if (Options::useFFIICStub())
        CHECK(FFI::g_ffiCompileCounts.icStub.load() > icStubsBefore);

    if (JSFFIFunction* addI32 = makeFFIFunction({ T::Int32, T::Int32 }, T::Int32, reinterpret_cast<void*>(ffi_add_i32), "ffi_add_i32")) {
        ThrowScope scope(vm);
        MarkedArgumentBuffer arguments;
        arguments.append(jsNumber(1));
        arguments.append(jsNumber(2));
        construct(s_globalObject, JSValue(addI32), JSValue(addI32), arguments, "not a constructor"_s);
        CHECK(!!scope.exception());
        vm.clearPendingException();
    }
}

} // namespace ZVN::Korvel
