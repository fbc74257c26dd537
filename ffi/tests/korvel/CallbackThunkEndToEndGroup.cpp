// testCallbackThunkEndToEnd(): script functions wrapped in callback objects
// and called from native fixtures through their entry points, as a native
// library calls them: arguments in registers and on the stack, every result
// type, re-entrant calls, and that closing keeps the entry point and the
// callable.

#include "ffi/JSFFICallback.h"
#include "ffi/NativeFixtures.h"
#include "ffi/tests/korvel/EndToEndSupport.h"
#include "ffi/tests/korvel/KorvelDriver.h"
#include "ffi/tests/korvel/KorvelGroups.h"
#include "ffi/tests/korvel/KorvelReport.h"
#include "interpreter/CallFrame.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/vm/VM.h"

#include <cmath>
#include <limits>

namespace ZVN::Korvel {

using T = FFI::Type;

// A number argument's value; true counts 1, anything else 0.
static double numberOf(JSValue value)
{
    if (value.isNumber())
        return value.asNumber();
    return value.isTrue() ? 1 : 0;
}

static EncodedJSValue timesThreePlusOne(JSGlobalObject*, CallFrame* callFrame)
{
    JSValue x = callFrame->argument(0);
    return JSValue::encode(jsNumber((x.isNumber() ? x.asNumber() : 0) * 3 + 1));
}

static EncodedJSValue weighted(JSGlobalObject*, CallFrame* callFrame)
{
    double sum = 0;
    for (unsigned k = 0; k < callFrame->argumentCount(); ++k)
        sum += (k + 1) * numberOf(callFrame->argument(k));
    return JSValue::encode(jsNumber(sum));
}

static EncodedJSValue returnsTwo(JSGlobalObject*, CallFrame*)
{
    return JSValue::encode(jsNumber(2));
}

static EncodedJSValue returnsNaN(JSGlobalObject*, CallFrame*)
{
    return JSValue::encode(jsNumber(std::numeric_limits<double>::quiet_NaN()));
}

static EncodedJSValue returnsMinusOne(JSGlobalObject*, CallFrame*)
{
    return JSValue::encode(jsNumber(-1));
}

template<typename Function>
static Function entryOf(JSFFICallback* callback)
{
    return reinterpret_cast<Function>(callback->nativeEntrypoint());
}

void testCallbackThunkEndToEnd()
{
    VM& vm = *s_vm;
    JSGlobalObject* g = s_globalObject;
    JSFunction* timesThreePlusOneFunction = JSFunction::create(vm, g, 1, "timesThreePlusOne"_s, timesThreePlusOne);
    JSFunction* weightedFunction = JSFunction::create(vm, g, 0, "weighted"_s, weighted);
    JSFunction* returnsTwoFunction = JSFunction::create(vm, g, 0, "returnsTwo"_s, returnsTwo);
    JSFunction* returnsNaNFunction = JSFunction::create(vm, g, 0, "returnsNaN"_s, returnsNaN);
    JSFunction* returnsMinusOneFunction = JSFunction::create(vm, g, 0, "returnsMinusOne"_s, returnsMinusOne);
    for (JSFunction* function : { timesThreePlusOneFunction, weightedFunction, returnsTwoFunction, returnsNaNFunction, returnsMinusOneFunction })
        vm.heap.protect(function);

    if (JSFFICallback* callback = makeFFICallback({ T::Int32 }, T::Int32, timesThreePlusOneFunction)) {
        auto function = entryOf<int32_t (*)(int32_t)>(callback);
        CHECK_EQ(ffi_call_cb_i32(function, 7), 22);
        CHECK_EQ(ffi_call_cb_i32(function, -1), -2);
        CHECK_EQ(ffi_call_cb_i32(function, 0), 1);
        CHECK_EQ(ffi_call_cb_i32(function, 2147483647), static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(2147483647.0 * 3.0 + 1.0))));
        CHECK_EQ(ffi_call_cb_reentrant(function, 100), [] { int32_t sum = 0; for (int32_t i = 0; i < 100; ++i) sum += i * 3 + 1; return sum; }());
    }

    if (JSFFICallback* callback = makeFFICallback({ T::Int32, T::Int32, T::Int32, T::Int32, T::Int32, T::Int32, T::Int32, T::Int32, T::Int32 }, T::Int64, weightedFunction)) {
        auto function = entryOf<int64_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>(callback);
        int64_t expected = 19327352787;
        CHECK_EQ(ffi_call_cb_i32_x9(function, 1, -2, 3, -4, 5, -6, 7, -8, 2147483647), expected);
    }

    if (JSFFICallback* callback = makeFFICallback({ T::Double, T::Double, T::Double, T::Double, T::Double, T::Double, T::Double, T::Double, T::Double }, T::Double, weightedFunction)) {
        auto function = entryOf<double (*)(double, double, double, double, double, double, double, double, double)>(callback);
        double expected = 90000000215.5;
        CHECK_EQ(ffi_call_cb_f64_x9(function, 0.5, -0.25, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 1e10), expected);
    }

    if (JSFFICallback* callback = makeFFICallback({ T::Uint8, T::Uint8, T::Uint8, T::Uint8, T::Uint8, T::Uint8, T::Uint8, T::Uint8, T::Uint8, T::Uint8 }, T::Int64, weightedFunction)) {
        auto function = entryOf<int64_t (*)(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t)>(callback);
        int64_t expected = 6938;
        CHECK_EQ(ffi_call_cb_u8_x10(function, 255, 0, 128, 1, 200, 17, 254, 3, 99, 250), expected);
    }

    if (JSFFICallback* callback = makeFFICallback({ T::Int32, T::Double, T::Int64Fast, T::Float, T::Pointer }, T::Double, weightedFunction)) {
        auto function = entryOf<double (*)(int32_t, double, int64_t, float, void*)>(callback);
        void* pointer = reinterpret_cast<void*>(static_cast<uintptr_t>(0x2000));
        double expected = -5.0 + 2 * 2.5 + 3 * 4503599627370496.0 + 4 * 1.25 + 5 * 8192.0;
        CHECK_EQ(ffi_call_cb_mix(function, -5, 2.5, 4503599627370496ll, 1.25f, pointer), expected);
    }

    if (JSFFICallback* callback = makeFFICallback({}, T::Bool, returnsTwoFunction)) {
        auto function = entryOf<bool (*)()>(callback);
        CHECK_EQ(ffi_call_cb_ret_bool(function), 10);
    }

    if (JSFFICallback* callback = makeFFICallback({}, T::Uint8, returnsMinusOneFunction)) {
        auto function = entryOf<uint8_t (*)()>(callback);
        CHECK_EQ(ffi_call_cb_ret_u8(function), 255);
    }
    if (JSFFICallback* callback = makeFFICallback({}, T::Int8, returnsMinusOneFunction)) {
        auto function = entryOf<int8_t (*)()>(callback);
        CHECK_EQ(ffi_call_cb_ret_i8(function), -1);
    }
    if (JSFFICallback* callback = makeFFICallback({}, T::Int64, returnsMinusOneFunction)) {
        auto function = entryOf<int64_t (*)()>(callback);
        CHECK_EQ(ffi_call_cb_ret_i64(function), -1);
    }
    if (JSFFICallback* callback = makeFFICallback({}, T::Uint64, returnsMinusOneFunction)) {
        auto function = entryOf<uint64_t (*)()>(callback);
        CHECK_EQ_SLOT(ffi_call_cb_ret_u64(function), 0xffffffffffffffffull);
    }

    if (JSFFICallback* callback = makeFFICallback({}, T::Float, returnsNaNFunction)) {
        auto function = entryOf<float (*)()>(callback);
        CHECK(std::isnan(ffi_call_cb_ret_f32(function)));
    }
    if (JSFFICallback* callback = makeFFICallback({}, T::Double, returnsNaNFunction)) {
        auto function = entryOf<double (*)()>(callback);
        CHECK(std::isnan(ffi_call_cb_ret_f64(function)));
    }

    if (JSFFICallback* callback = makeFFICallback({}, T::Pointer, returnsMinusOneFunction)) {
        auto function = entryOf<void* (*)()>(callback);
        CHECK_EQ(reinterpret_cast<uintptr_t>(ffi_call_cb_ret_ptr(function)), static_cast<uintptr_t>(0xffffffffffffffffull));
    }

    if (JSFFICallback* callback = makeFFICallback({ T::Int32 }, T::Int32, timesThreePlusOneFunction)) {
        void* before = callback->nativeEntrypoint();
        callback->close();
        callback->close();
        CHECK(callback->nativeEntrypoint() == before);
        CHECK(callback->callable() == timesThreePlusOneFunction);
    }
}

} // namespace ZVN::Korvel
