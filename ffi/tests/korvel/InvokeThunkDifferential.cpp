// testInvokeThunkDifferential(): every native fixture called with generated
// arguments once through an invoke thunk and once directly from compiled C++,
// the thunk's result slot compared bit for bit with the slot form of the
// direct result, with guard words around the slots. Then the fixtures that
// call a callback, a void callback counted, and pointer stores, pointer loads
// and string lengths through thunks with known answers.

#include "ffi/FFIInvokeThunk.h"
#include "ffi/FFISignature.h"
#include "ffi/NativeFixtures.h"
#include "ffi/tests/korvel/KorvelGroups.h"
#include "ffi/tests/korvel/KorvelReport.h"
#include "ffi/tests/korvel/SlotValues.h"
#include "ktl/containers/Vector.h"
#include "ktl/text/String.h"

#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

namespace ZVN::Korvel {

using FFI::Type;

namespace {

constexpr uint64_t frontGuard = 0xfeedfacefeedface;
constexpr uint64_t backGuard = 0xbadc0ffeebadc0ff;
constexpr uint64_t resultPreset = 0xf00df00df00df00d;
// A case stops reporting after this many failed iterations.
constexpr uint32_t maximumReportedFailures = 6;

// Calls a native function with arguments from slots and answers its result
// widened to 64 bits by its own type.
using DirectCall = uint64_t (*)(const void* function, const uint64_t* arguments);

template<typename T>
T fromSlot(uint64_t slot)
{
    if constexpr (std::is_same_v<T, bool>)
        return slot != 0;
    else if constexpr (std::is_same_v<T, float>)
        return std::bit_cast<float>(static_cast<uint32_t>(slot));
    else if constexpr (std::is_same_v<T, double>)
        return std::bit_cast<double>(slot);
    else if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(static_cast<uintptr_t>(slot));
    else
        return static_cast<T>(slot);
}

template<typename T>
uint64_t widened(T value)
{
    if constexpr (std::is_same_v<T, float>)
        return std::bit_cast<uint32_t>(value);
    else if constexpr (std::is_same_v<T, double>)
        return std::bit_cast<uint64_t>(value);
    else if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<uintptr_t>(value);
    else if constexpr (std::is_signed_v<T>)
        return static_cast<uint64_t>(static_cast<int64_t>(value));
    else
        return static_cast<uint64_t>(value);
}

template<typename Result, typename... Arguments, size_t... indices>
uint64_t callWithSlots(Result (*function)(Arguments...), const uint64_t* arguments, std::index_sequence<indices...>)
{
    if constexpr (std::is_void_v<Result>) {
        function(fromSlot<Arguments>(arguments[indices])...);
        return 0;
    } else
        return widened(function(fromSlot<Arguments>(arguments[indices])...));
}

template<typename Result, typename... Arguments>
uint64_t callDirect(const void* function, const uint64_t* arguments)
{
    // A bool result is read as its whole byte, which is all a callee sets.
    using NativeResult = std::conditional_t<std::is_same_v<Result, bool>, uint8_t, Result>;
    auto native = reinterpret_cast<NativeResult (*)(Arguments...)>(const_cast<void*>(function));
    return callWithSlots(native, arguments, std::index_sequence_for<Arguments...>());
}

// One iteration's slots: the guarded block the thunk gets (front guard,
// arguments, result preset, back guard) and the copy of the arguments the
// direct call and the failure dump read.
struct IterationSlots {
    explicit IterationSlots(unsigned argumentCount)
        : block(argumentCount + 3)
        , copy(argumentCount + 1)
        , argumentCount(argumentCount)
    {
        block[0] = frontGuard;
        block[argumentCount + 1] = resultPreset;
        block[argumentCount + 2] = backGuard;
    }

    uint64_t* arguments() { return block.data() + 1; }
    uint64_t result() const { return block[argumentCount + 1]; }
    bool guardsIntact() const { return block[0] == frontGuard && block[argumentCount + 2] == backGuard; }
    void copyArguments() { memcpy(copy.data(), arguments(), argumentCount * sizeof(uint64_t)); }

    void dumpArguments() const
    {
        printSlotsDumpStart();
        for (unsigned i = 0; i < argumentCount; ++i)
            printSlotWord(copy[i]);
        printSlotsDumpEnd();
    }

    Vector<uint64_t> block;
    Vector<uint64_t> copy;
    unsigned argumentCount;
};

// The interned signature of the types, checked.
RefPtr<FFI::Signature> checkedSignature(std::span<const Type> argumentTypes, Type returnType)
{
    RefPtr<FFI::Signature> signature = FFI::Signature::tryCreate(argumentTypes, returnType);
    CHECK(!!signature);
    return signature;
}

// A fresh thunk of the caller's own, checked.
CodeRef checkedThunk(const FFI::Signature& signature)
{
    CodeRef code = FFI::generateInvokeThunk(signature);
    CHECK(!!code);
    return code;
}

// Both of the above; the thunk is null when either is missing.
CodeRef checkedSignatureAndThunk(std::span<const Type> argumentTypes, Type returnType)
{
    RefPtr<FFI::Signature> signature = checkedSignature(argumentTypes, returnType);
    return signature ? checkedThunk(*signature) : CodeRef();
}

void runInvokeThunkDifferentialWithDirectCall(const char* name, const void* fixture, DirectCall direct,
    unsigned nativeArgumentCount, std::span<const Type> argumentTypes, Type returnType, unsigned iterations,
    WeakRandom& random)
{
    RefPtr<FFI::Signature> signature = checkedSignature(argumentTypes, returnType);
    if (!signature)
        return;
    CHECK_EQ(signature->argumentCount(), static_cast<unsigned>(nativeArgumentCount));
    if (signature->argumentCount() != nativeArgumentCount)
        return;
    CodeRef code = checkedThunk(*signature);
    if (!code)
        return;
    auto fresh = code.code().toFunction<FFI::InvokeThunk>();
    auto cached = reinterpret_cast<FFI::InvokeThunk>(signature->ensureInvokeThunk());
    CHECK(!!cached);
    if (!cached)
        cached = fresh;

    KTL::CString signatureText = signature->toString().utf8();
    // The signature was made from these types: one slot per type.
    unsigned argumentCount = argumentTypes.size();
    uint32_t failuresBefore = s_failureCount;
    for (unsigned i = 0; i < iterations; ++i) {
        IterationSlots slots(argumentCount);
        for (unsigned k = 0; k < argumentCount; ++k)
            slots.arguments()[k] = randomSlotValue(argumentTypes[k], random);
        slots.copyArguments();
        (i % 2 ? cached : fresh)(const_cast<void*>(fixture), slots.arguments());
        uint64_t expected = canonicalSlot(returnType, direct(fixture, slots.copy.data()));
        if (!countCheck(slots.result() == expected && slots.guardsIntact())) {
            printInvokeThunkDifferentialFailure(name, signatureText.data(), i, slots.result(), expected);
            slots.dumpArguments();
        }
        if (s_failureCount - failuresBefore >= maximumReportedFailures)
            break;
    }
}

template<typename Result, typename... Arguments>
void runInvokeThunkDifferential(const char* name, Result (*fixture)(Arguments...), std::initializer_list<Type> argumentTypes,
    Type returnType, unsigned iterations, WeakRandom& random)
{
    runInvokeThunkDifferentialWithDirectCall(name, reinterpret_cast<const void*>(fixture), callDirect<Result, Arguments...>,
        sizeof...(Arguments), std::span(argumentTypes.begin(), argumentTypes.size()), returnType, iterations, random);
}

// How a callback fixture turns its callback's result into its own.
enum class CallbackResult : uint8_t {
    Same,
    // 10 when the callback's bool is true, 20 otherwise.
    TenOrTwenty,
};

void runCallbackDifferentialWithDirectCall(const char* name, const void* fixture, const void* callback,
    DirectCall callCallback, std::span<const Type> argumentTypes, Type returnType, CallbackResult resultRule,
    unsigned iterations, WeakRandom& random)
{
    CodeRef code = checkedSignatureAndThunk(argumentTypes, returnType);
    if (!code)
        return;
    auto thunk = code.code().toFunction<FFI::InvokeThunk>();

    unsigned argumentCount = argumentTypes.size();
    for (unsigned i = 0; i < iterations; ++i) {
        IterationSlots slots(argumentCount);
        slots.arguments()[0] = reinterpret_cast<uintptr_t>(callback);
        for (unsigned k = 1; k < argumentCount; ++k)
            slots.arguments()[k] = randomSlotValue(argumentTypes[k], random);
        slots.copyArguments();
        thunk(const_cast<void*>(fixture), slots.arguments());
        uint64_t callbackResult = callCallback(callback, slots.copy.data() + 1);
        if (resultRule == CallbackResult::TenOrTwenty)
            callbackResult = static_cast<uint8_t>(callbackResult) ? 10 : 20;
        uint64_t expected = canonicalSlot(returnType, callbackResult);
        if (!countCheck(slots.result() == expected && slots.guardsIntact())) {
            printCallbackDifferentialFailure(name, i, slots.result(), expected);
            slots.dumpArguments();
        }
    }
}

// The fixture calls its first argument, callback, with the others.
template<typename FixtureResult, typename... FixtureArguments, typename CallbackType, typename... CallbackArguments>
void runCallbackDifferential(const char* name, FixtureResult (*fixture)(FixtureArguments...),
    CallbackType (*callback)(CallbackArguments...), std::initializer_list<Type> argumentTypes, Type returnType,
    unsigned iterations, WeakRandom& random, CallbackResult resultRule = CallbackResult::Same)
{
    runCallbackDifferentialWithDirectCall(name, reinterpret_cast<const void*>(fixture),
        reinterpret_cast<const void*>(callback), callDirect<CallbackType, CallbackArguments...>,
        std::span(argumentTypes.begin(), argumentTypes.size()), returnType, resultRule, iterations, random);
}

void runInvokeThunkDifferentials(WeakRandom& random)
{
    constexpr Type C = Type::Char, I8 = Type::Int8, U8 = Type::Uint8, I16 = Type::Int16, U16 = Type::Uint16,
                   I32 = Type::Int32, U32 = Type::Uint32, I64 = Type::Int64, U64 = Type::Uint64, F64 = Type::Double,
                   F32 = Type::Float, B = Type::Bool, P = Type::Pointer;

    runInvokeThunkDifferential("ffi_echo_char", ffi_echo_char, { C }, C, 40, random);
    runInvokeThunkDifferential("ffi_echo_char(as i8)", ffi_echo_char, { I8 }, I8, 20, random);
    runInvokeThunkDifferential("ffi_echo_i8", ffi_echo_i8, { I8 }, I8, 40, random);
    runInvokeThunkDifferential("ffi_echo_u8", ffi_echo_u8, { U8 }, U8, 40, random);
    runInvokeThunkDifferential("ffi_echo_i16", ffi_echo_i16, { I16 }, I16, 40, random);
    runInvokeThunkDifferential("ffi_echo_u16", ffi_echo_u16, { U16 }, U16, 40, random);
    runInvokeThunkDifferential("ffi_echo_i32", ffi_echo_i32, { I32 }, I32, 40, random);
    runInvokeThunkDifferential("ffi_echo_u32", ffi_echo_u32, { U32 }, U32, 40, random);
    runInvokeThunkDifferential("ffi_echo_i64", ffi_echo_i64, { I64 }, I64, 40, random);
    runInvokeThunkDifferential("ffi_echo_i64(as i64_fast)", ffi_echo_i64, { Type::Int64Fast }, Type::Int64Fast, 20, random);
    runInvokeThunkDifferential("ffi_echo_u64", ffi_echo_u64, { U64 }, U64, 40, random);
    runInvokeThunkDifferential("ffi_echo_u64(as u64_fast)", ffi_echo_u64, { Type::Uint64Fast }, Type::Uint64Fast, 20, random);
    runInvokeThunkDifferential("ffi_echo_u64(as buffer_length)", ffi_echo_u64, { Type::BufferLength }, U64, 20, random);
    runInvokeThunkDifferential("ffi_echo_f32", ffi_echo_f32, { F32 }, F32, 40, random);
    runInvokeThunkDifferential("ffi_echo_f64", ffi_echo_f64, { F64 }, F64, 40, random);
    runInvokeThunkDifferential("ffi_echo_bool", ffi_echo_bool, { B }, B, 20, random);
    runInvokeThunkDifferential("ffi_echo_ptr", ffi_echo_ptr, { P }, P, 40, random);
    runInvokeThunkDifferential("ffi_echo_ptr(as buffer)", ffi_echo_ptr, { Type::Buffer }, P, 20, random);
    runInvokeThunkDifferential("ffi_echo_ptr(as function)", ffi_echo_ptr, { Type::Function }, P, 20, random);
    runInvokeThunkDifferential("ffi_echo_cstring", ffi_echo_cstring, { Type::CString }, Type::CString, 30, random);
    runInvokeThunkDifferential("ffi_echo_jsvalue", ffi_echo_jsvalue, { Type::JSValue }, Type::JSValue, 40, random);
    runInvokeThunkDifferential("ffi_widen_char", ffi_widen_char, { C }, I64, 30, random);
    runInvokeThunkDifferential("ffi_widen_i8", ffi_widen_i8, { I8 }, I64, 30, random);
    runInvokeThunkDifferential("ffi_widen_u8", ffi_widen_u8, { U8 }, I64, 30, random);
    runInvokeThunkDifferential("ffi_widen_i16", ffi_widen_i16, { I16 }, I64, 30, random);
    runInvokeThunkDifferential("ffi_widen_u16", ffi_widen_u16, { U16 }, I64, 30, random);
    runInvokeThunkDifferential("ffi_ret_null_ptr", ffi_ret_null_ptr, {}, P, 4, random);
    runInvokeThunkDifferential("ffi_ret_two_as_bool", ffi_ret_two_as_bool, {}, B, 4, random);
    runInvokeThunkDifferential("ffi_ret_two_as_bool(as i8)", ffi_ret_two_as_bool, {}, I8, 4, random);
    runInvokeThunkDifferential("ffi_ret_neg_one_i8", ffi_ret_neg_one_i8, {}, I8, 4, random);
    runInvokeThunkDifferential("ffi_ret_neg_one_i16", ffi_ret_neg_one_i16, {}, I16, 4, random);
    runInvokeThunkDifferential("ffi_ret_neg_one_i32", ffi_ret_neg_one_i32, {}, I32, 4, random);
    runInvokeThunkDifferential("ffi_ret_neg_one_i64", ffi_ret_neg_one_i64, {}, I64, 4, random);
    runInvokeThunkDifferential("ffi_ret_neg_one_u8", ffi_ret_neg_one_u8, {}, U8, 4, random);
    runInvokeThunkDifferential("ffi_ret_neg_one_u16", ffi_ret_neg_one_u16, {}, U16, 4, random);
    runInvokeThunkDifferential("ffi_ret_neg_one_u32", ffi_ret_neg_one_u32, {}, U32, 4, random);
    runInvokeThunkDifferential("ffi_ret_neg_one_u64", ffi_ret_neg_one_u64, {}, U64, 4, random);
    runInvokeThunkDifferential("ffi_ret_nan_f32", ffi_ret_nan_f32, {}, F32, 4, random);
    runInvokeThunkDifferential("ffi_ret_impure_nan_f64", ffi_ret_impure_nan_f64, {}, F64, 4, random);
    runInvokeThunkDifferential("ffi_ret_neg_zero_f64", ffi_ret_neg_zero_f64, {}, F64, 4, random);
    runInvokeThunkDifferential("ffi_ret_denormal_f32", ffi_ret_denormal_f32, {}, F32, 4, random);
    runInvokeThunkDifferential("ffi_ret_inf_f64", ffi_ret_inf_f64, {}, F64, 4, random);
    runInvokeThunkDifferential("ffi_add_i32", ffi_add_i32, { I32, I32 }, I32, 60, random);
    runInvokeThunkDifferential("ffi_add_f64", ffi_add_f64, { F64, F64 }, F64, 60, random);
    runInvokeThunkDifferential("ffi_add_i64", ffi_add_i64, { I64, I64 }, I64, 60, random);
    runInvokeThunkDifferential("ffi_add_u64", ffi_add_u64, { U64, U64 }, U64, 60, random);
    runInvokeThunkDifferential("ffi_add_f32", ffi_add_f32, { F32, F32 }, F32, 60, random);
    runInvokeThunkDifferential("ffi_sum_i32_0", ffi_sum_i32_0, {}, I64, 4, random);
    runInvokeThunkDifferential("ffi_sum_i32_1", ffi_sum_i32_1, { I32 }, I64, 20, random);
    runInvokeThunkDifferential("ffi_sum_i32_2", ffi_sum_i32_2, { I32, I32 }, I64, 20, random);
    runInvokeThunkDifferential("ffi_sum_i32_4", ffi_sum_i32_4, { I32, I32, I32, I32 }, I64, 20, random);
    runInvokeThunkDifferential("ffi_sum_i32_6", ffi_sum_i32_6, { I32, I32, I32, I32, I32, I32 }, I64, 30, random);
    runInvokeThunkDifferential("ffi_sum_i32_7", ffi_sum_i32_7, { I32, I32, I32, I32, I32, I32, I32 }, I64, 30, random);
    runInvokeThunkDifferential("ffi_sum_i32_8", ffi_sum_i32_8, { I32, I32, I32, I32, I32, I32, I32, I32 }, I64, 30, random);
    runInvokeThunkDifferential("ffi_sum_i32_9", ffi_sum_i32_9, { I32, I32, I32, I32, I32, I32, I32, I32, I32 }, I64, 30,
        random);
    runInvokeThunkDifferential("ffi_sum_i32_12", ffi_sum_i32_12,
        { I32, I32, I32, I32, I32, I32, I32, I32, I32, I32, I32, I32 }, I64, 30, random);
    runInvokeThunkDifferential("ffi_sum_i32_16", ffi_sum_i32_16,
        { I32, I32, I32, I32, I32, I32, I32, I32, I32, I32, I32, I32, I32, I32, I32, I32 }, I64, 30, random);
    runInvokeThunkDifferential("ffi_sum_f64_1", ffi_sum_f64_1, { F64 }, F64, 20, random);
    runInvokeThunkDifferential("ffi_sum_f64_2", ffi_sum_f64_2, { F64, F64 }, F64, 20, random);
    runInvokeThunkDifferential("ffi_sum_f64_7", ffi_sum_f64_7, { F64, F64, F64, F64, F64, F64, F64 }, F64, 30, random);
    runInvokeThunkDifferential("ffi_sum_f64_8", ffi_sum_f64_8, { F64, F64, F64, F64, F64, F64, F64, F64 }, F64, 30, random);
    runInvokeThunkDifferential("ffi_sum_f64_9", ffi_sum_f64_9, { F64, F64, F64, F64, F64, F64, F64, F64, F64 }, F64, 30,
        random);
    runInvokeThunkDifferential("ffi_sum_f64_12", ffi_sum_f64_12,
        { F64, F64, F64, F64, F64, F64, F64, F64, F64, F64, F64, F64 }, F64, 30, random);
    runInvokeThunkDifferential("ffi_sum_u8_10", ffi_sum_u8_10, { U8, U8, U8, U8, U8, U8, U8, U8, U8, U8 }, I64, 30, random);
    runInvokeThunkDifferential("ffi_sum_u8_12", ffi_sum_u8_12, { U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8 }, I64, 30,
        random);
    runInvokeThunkDifferential("ffi_sum_i16_10", ffi_sum_i16_10, { I16, I16, I16, I16, I16, I16, I16, I16, I16, I16 }, I64,
        30, random);
    runInvokeThunkDifferential("ffi_sum_i16_12", ffi_sum_i16_12,
        { I16, I16, I16, I16, I16, I16, I16, I16, I16, I16, I16, I16 }, I64, 30, random);
    runInvokeThunkDifferential("ffi_mix_1", ffi_mix_1, { I32, F64, I64, F32, P, U8, F64, I16, F64, I32 }, F64, 60, random);
    runInvokeThunkDifferential("ffi_mix_2", ffi_mix_2, { F32, I32, F32, I32, F32, I32, F32, I32, F32, I32 }, F64, 60, random);
    runInvokeThunkDifferential("ffi_mix_3", ffi_mix_3, { F64, F64, F64, F64, F64, F64, F64, F64, I32 }, F64, 60, random);
    runInvokeThunkDifferential("ffi_mix_4", ffi_mix_4, { I64, I64, I64, I64, I64, I64, F64, I64, F64 }, F64, 60, random);
    runInvokeThunkDifferential("ffi_mix_5", ffi_mix_5, { U8, I8, U16, I16, U32, I32, U64, I64 }, F64, 60, random);
    runInvokeThunkDifferential("ffi_mix_6", ffi_mix_6, { B, B, I32, B, F64, B, F32, B, B, B, B, B, B }, F64, 60, random);
    runInvokeThunkDifferential("ffi_mix_7", ffi_mix_7, { P, C, P, C, P, C, P, C, P, C }, F64, 60, random);
    runInvokeThunkDifferential("ffi_mix_8", ffi_mix_8, { F32, F64, F32, F64, F32, F64, F32, F64, F32, F64, F32, F64 }, F64, 60,
        random);
    runInvokeThunkDifferential("ffi_ptr_identity", ffi_ptr_identity, { P }, P, 30, random);
    runInvokeThunkDifferential("ffi_high_ptr", ffi_high_ptr, {}, P, 4, random);
    runInvokeThunkDifferential("ffi_align_probe_0", ffi_align_probe_0, {}, F64, 8, random);
    runInvokeThunkDifferential("ffi_align_probe_9", ffi_align_probe_9, { I32, I32, I32, I32, I32, I32, I32, I32, I32 }, F64,
        12, random);
}

void runCallbackDifferentials(WeakRandom& random)
{
    constexpr Type Fn = Type::Function, I32 = Type::Int32, F64 = Type::Double, I64 = Type::Int64;

    runCallbackDifferential("ffi_call_cb_i32", ffi_call_cb_i32, staticCbI32, { Fn, I32 }, I32, 20, random);
    runCallbackDifferential("ffi_call_cb_f64_x8", ffi_call_cb_f64_x8, staticCbF64x8,
        { Fn, F64, F64, F64, F64, F64, F64, F64, F64 }, F64, 20, random);
    runCallbackDifferential("ffi_call_cb_mix", ffi_call_cb_mix, staticCbMix,
        { Fn, I32, F64, I64, Type::Float, Type::Pointer }, F64, 20, random);
    runCallbackDifferential("ffi_call_cb_i32_x9", ffi_call_cb_i32_x9, staticCbI32x9,
        { Fn, I32, I32, I32, I32, I32, I32, I32, I32, I32 }, I64, 20, random);
    runCallbackDifferential("ffi_call_cb_f64_x9", ffi_call_cb_f64_x9, staticCbF64x9,
        { Fn, F64, F64, F64, F64, F64, F64, F64, F64, F64 }, F64, 20, random);
    constexpr Type U8 = Type::Uint8;
    runCallbackDifferential("ffi_call_cb_u8_x10", ffi_call_cb_u8_x10, staticCbU8x10,
        { Fn, U8, U8, U8, U8, U8, U8, U8, U8, U8, U8 }, I64, 20, random);
    runCallbackDifferential("ffi_call_cb_ret_i8", ffi_call_cb_ret_i8, staticCbRetI8, { Fn }, I64, 3, random);
    runCallbackDifferential("ffi_call_cb_ret_u8", ffi_call_cb_ret_u8, staticCbRetU8, { Fn }, I64, 3, random);
    runCallbackDifferential("ffi_call_cb_ret_i64", ffi_call_cb_ret_i64, staticCbRetI64, { Fn }, I64, 3, random);
    runCallbackDifferential("ffi_call_cb_ret_u64", ffi_call_cb_ret_u64, staticCbRetU64, { Fn }, Type::Uint64, 3, random);
    runCallbackDifferential("ffi_call_cb_ret_bool", ffi_call_cb_ret_bool, staticCbRetBool, { Fn }, I32, 3, random,
        CallbackResult::TenOrTwenty);
    runCallbackDifferential("ffi_call_cb_ret_f32", ffi_call_cb_ret_f32, staticCbRetF32, { Fn }, Type::Float, 3, random);
    runCallbackDifferential("ffi_call_cb_ret_f64", ffi_call_cb_ret_f64, staticCbRetF64, { Fn }, F64, 3, random);
    runCallbackDifferential("ffi_call_cb_ret_ptr", ffi_call_cb_ret_ptr, staticCbRetPtr, { Fn }, Type::Pointer, 3, random);
}

void checkVoidCallbackCount()
{
    const Type arguments[] = { Type::Function };
    CodeRef code = checkedSignatureAndThunk(arguments, Type::Void);
    if (!code)
        return;
    auto thunk = code.code().toFunction<FFI::InvokeThunk>();
    s_staticCbVoidCount = 0;
    uint64_t slots[] = { reinterpret_cast<uintptr_t>(staticCbVoid), 0 };
    thunk(reinterpret_cast<void*>(ffi_call_cb_void), slots);
    thunk(reinterpret_cast<void*>(ffi_call_cb_void), slots);
    ffi_call_cb_void(staticCbVoid);
    CHECK_EQ(s_staticCbVoidCount, 3u);
}

void checkPointersAndStringsThroughThunks()
{
    const Type writeArguments[] = { Type::Pointer, Type::Uint32 };
    const Type readArguments[] = { Type::Pointer };
    const Type strlenArguments[] = { Type::CString };
    RefPtr<FFI::Signature> writeSignature = FFI::Signature::tryCreate(writeArguments, Type::Void);
    RefPtr<FFI::Signature> readSignature = FFI::Signature::tryCreate(readArguments, Type::Uint32);
    RefPtr<FFI::Signature> strlenSignature = FFI::Signature::tryCreate(strlenArguments, Type::Uint64);
    CHECK(!!writeSignature);
    CHECK(!!readSignature);
    CHECK(!!strlenSignature);
    if (!writeSignature || !readSignature || !strlenSignature)
        return;

    CodeRef writeCode = FFI::generateInvokeThunk(*writeSignature);
    CodeRef readCode = FFI::generateInvokeThunk(*readSignature);
    CodeRef strlenCode = FFI::generateInvokeThunk(*strlenSignature);
    CHECK(!!writeCode);
    CHECK(!!readCode);
    CHECK(!!strlenCode);
    if (!writeCode || !readCode || !strlenCode)
        return;
    auto write = writeCode.code().toFunction<FFI::InvokeThunk>();
    auto read = readCode.code().toFunction<FFI::InvokeThunk>();
    auto length = strlenCode.code().toFunction<FFI::InvokeThunk>();

    const uint32_t patterns[] = { 0x0, 0xdeadbeef, 0xffffffff, 0x1, 0x80000000, 0x12345678 };
    for (unsigned i = 0; i < 8; ++i) {
        for (uint32_t pattern : patterns) {
            words[i] = ~pattern;
            uint64_t writeSlots[] = { reinterpret_cast<uintptr_t>(&words[i]), pattern, 0xdead };
            write(reinterpret_cast<void*>(ffi_ptr_write_u32), writeSlots);
            CHECK_EQ(words[i], pattern);
            uint64_t readSlots[] = { reinterpret_cast<uintptr_t>(&words[i]), resultPreset };
            read(reinterpret_cast<void*>(ffi_ptr_read_u32), readSlots);
            CHECK_EQ_SLOT(readSlots[1], static_cast<uint64_t>(pattern));
        }
    }

    static const char* const strings[] = {
        "",
        "a",
        "hello, world",
        "0123456789012345678901234567890123456789012345678901234567890123456789",
    };
    for (const char* string : strings) {
        uint64_t strlenSlots[] = { reinterpret_cast<uintptr_t>(string), resultPreset };
        length(reinterpret_cast<void*>(ffi_strlen), strlenSlots);
        CHECK_EQ(strlenSlots[1], static_cast<uint64_t>(strlen(string)));
    }
}

} // namespace

void testInvokeThunkDifferential()
{
    WeakRandom random(0xf00dfeed);
    runInvokeThunkDifferentials(random);
    runCallbackDifferentials(random);
    checkVoidCallbackCount();
    checkPointersAndStringsThroughThunks();
}

} // namespace ZVN::Korvel
