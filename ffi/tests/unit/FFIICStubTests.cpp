// The inline-cache stub of native function objects: when one is made, what it
// converts inline and what it leaves to the generic path, and that a function
// answers the same with and without its stub.

#include "FFIRealmTestSupport.h"
#include "StandardErrorCapture.h"

#include "ffi/FFIContext.h"
#include "ffi/FFIICStub.h"
#include "ffi/FFISignature.h"
#include "ffi/JSFFIFunction.h"
#include "ffi/NativeFixtures.h"
#include "interpreter/Interpreter.h"
#include "jit/JITCode.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/function/CallData.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/object/JSString.h"
#include "runtime/options/Options.h"
#include "runtime/typedarray/JSUint8Array.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace ZVN {
namespace {

using FFI::Type;

// Sets an option for one scope.
class OptionOverride {
public:
    OptionOverride(bool& option, bool value)
        : m_option(option)
        , m_saved(option)
    {
        m_option = value;
    }
    ~OptionOverride() { m_option = m_saved; }

private:
    bool& m_option;
    bool m_saved;
};

class FFIICStubTest : public FFIRealmTest {
protected:
    static JSFFIFunction* make(std::vector<Type> types, Type returnType, const void* target, bool withStub = true)
    {
        OptionOverride stub(Options::useFFIICStub(), withStub);
        RefPtr<FFI::Signature> signature = FFI::Signature::tryCreate(std::span<const Type>(types.data(), types.size()), returnType);
        EXPECT_TRUE(signature);
        JSFFIFunction* function = JSFFIFunction::create(vm(), globalObject(), nullptr, std::move(signature), const_cast<void*>(target), "native"_s);
        EXPECT_TRUE(function);
        EXPECT_EQ(!!function->icStub(), withStub);
        return function;
    }

    static JSValue call(JSFFIFunction* function, const std::vector<JSValue>& arguments)
    {
        MarkedArgumentBuffer list;
        for (JSValue argument : arguments)
            list.append(argument);
        return Interpreter::executeCall(globalObject(), function, getCallData(JSValue(function)), jsUndefined(), list);
    }

    static JSValue bigInt(int64_t value) { return JSValue(JSBigInt::createFrom(globalObject(), value)); }
    static bool isBigInt(JSValue value) { return value.isCell() && value.asCell()->isHeapBigInt(); }
    static int64_t bigIntValue(JSValue value) { return JSBigInt::toBigInt64(static_cast<const JSBigInt*>(value.asCell())); }
};

TEST_F(FFIICStubTest, OneStubPerFunctionBecomesItsCallCode)
{
    uint64_t before = FFI::g_ffiCompileCounts.icStub.load();
    JSFFIFunction* add = make({ Type::Int32, Type::Int32 }, Type::Int32, reinterpret_cast<void*>(ffi_add_i32));
    EXPECT_EQ(FFI::g_ffiCompileCounts.icStub.load(), before + 1);
    JITCode* code = add->nativeExecutable()->callJITCode();
    EXPECT_EQ(code, add->icStub());
    EXPECT_TRUE(code->isGeneratedHostCode());
    EXPECT_EQ(code->addressForCall(true), code->entry());
    EXPECT_EQ(code->jitType(), JITType::Host);
    // A second function over the same signature gets a stub of its own.
    JSFFIFunction* again = make({ Type::Int32, Type::Int32 }, Type::Int32, reinterpret_cast<void*>(ffi_add_i32));
    EXPECT_EQ(FFI::g_ffiCompileCounts.icStub.load(), before + 2);
    EXPECT_NE(again->icStub()->entry(), code->entry());
}

TEST_F(FFIICStubTest, NoStubWhenRefusedAndTheFunctionStillWorks)
{
    struct Case {
        const char* what;
        bool forceICFailure;
        bool useFFIICStub;
        std::vector<Type> arguments;
    } cases[] = {
        { "forceICFailure", true, true, { Type::Int32, Type::Int32 } },
        { "useFFIICStub off", false, false, { Type::Int32, Type::Int32 } },
        { "BufferLength argument", false, true, { Type::Int32, Type::BufferLength } },
    };
    for (auto& test : cases) {
        OptionOverride failure(Options::forceICFailure(), test.forceICFailure);
        OptionOverride stub(Options::useFFIICStub(), test.useFFIICStub);
        uint64_t before = FFI::g_ffiCompileCounts.icStub.load();
        RefPtr<FFI::Signature> signature = FFI::Signature::tryCreate(std::span<const Type>(test.arguments), Type::Int32);
        ASSERT_TRUE(signature);
        EXPECT_FALSE(FFI::compileICStub(vm(), globalObject(), *signature, reinterpret_cast<void*>(ffi_add_i32))) << test.what;
        JSFFIFunction* function = JSFFIFunction::create(vm(), globalObject(), nullptr, std::move(signature), reinterpret_cast<void*>(ffi_add_i32), "add"_s);
        ASSERT_TRUE(function);
        EXPECT_FALSE(function->icStub()) << test.what;
        EXPECT_EQ(FFI::g_ffiCompileCounts.icStub.load(), before) << test.what;
        if (test.arguments[1] == Type::Int32) {
            EXPECT_EQ(call(function, { jsNumber(40), jsNumber(2) }), jsNumber(42)) << test.what;
        }
    }
}

TEST_F(FFIICStubTest, AnI32AdderInlineAndThroughTheSlowPath)
{
    JSFFIFunction* add = make({ Type::Int32, Type::Int32 }, Type::Int32, reinterpret_cast<void*>(ffi_add_i32));
    struct Case {
        std::vector<JSValue> arguments;
        int32_t expected;
    } cases[] = {
        { { jsNumber(40), jsNumber(2) }, 42 },
        { { jsNumber(2147483647), jsNumber(1) }, -2147483647 - 1 },
        { { jsNumber(-5), jsNumber(-7) }, -12 },
        // Too few arguments: the missing one converts as undefined.
        { { jsNumber(7) }, 7 },
        { {}, 0 },
        { { jsNumber(1), jsNumber(2), jsNumber(4) }, 3 },
        // Doubles go to the slow path, which truncates toward zero.
        { { jsDoubleNumber(1.9), jsDoubleNumber(-2.9) }, -1 },
        { { jsBoolean(true), jsNumber(1) }, 2 },
        { { jsNull(), jsNumber(3) }, 3 },
    };
    for (auto& test : cases) {
        JSValue result = call(add, test.arguments);
        EXPECT_FALSE(vm().exception());
        EXPECT_EQ(result, jsNumber(test.expected)) << test.expected;
    }
}

// The generic path brackets the native call with the realm's FFI nesting;
// the stub's fast path does not touch it. A target that records the nesting
// shows which path called it.
static JSGlobalObject* s_observedRealm;
static unsigned s_nestingSeen;
static int32_t addRecordingNesting(int32_t a, int32_t b)
{
    s_nestingSeen = ensureFFIContext(s_observedRealm).nesting();
    // Wraps as the native adder does: the table adds past INT32_MAX.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
static bool echoBoolRecordingNesting(bool value)
{
    s_nestingSeen = ensureFFIContext(s_observedRealm).nesting();
    return value;
}

TEST_F(FFIICStubTest, WhichArgumentsTakeTheSlowPath)
{
    s_observedRealm = globalObject();
    JSFFIFunction* add = make({ Type::Int32, Type::Int32 }, Type::Int32, reinterpret_cast<void*>(addRecordingNesting));
    JSFFIFunction* echoBool = make({ Type::Bool }, Type::Bool, reinterpret_cast<void*>(echoBoolRecordingNesting));
    struct Case {
        JSFFIFunction* function;
        std::vector<JSValue> arguments;
        JSValue expected;
        bool slow;
    } cases[] = {
        { add, { jsNumber(40), jsNumber(2) }, jsNumber(42), false },
        { add, { jsNumber(2147483647), jsNumber(1) }, jsNumber(-2147483647 - 1), false },
        { add, { jsNumber(7) }, jsNumber(7), true },
        { add, { jsNumber(1), jsNumber(2), jsNumber(4) }, jsNumber(3), false },
        { add, { jsDoubleNumber(1.9), jsDoubleNumber(-2.9) }, jsNumber(-1), true },
        { echoBool, { jsBoolean(true) }, jsBoolean(true), false },
        { echoBool, { jsNumber(2) }, jsBoolean(true), false },
        { echoBool, { jsDoubleNumber(0.5) }, jsBoolean(true), true },
        { echoBool, { jsDoubleNumber(-0.0) }, jsBoolean(false), true },
        { echoBool, { jsDoubleNumber(std::numeric_limits<double>::quiet_NaN()) }, jsBoolean(false), true },
    };
    for (auto& test : cases) {
        s_nestingSeen = ~0u;
        EXPECT_EQ(call(test.function, test.arguments), test.expected);
        EXPECT_EQ(s_nestingSeen, test.slow ? 1u : 0u) << JSValue::encode(test.expected);
    }
}

TEST_F(FFIICStubTest, ArgumentsOfEachKind)
{
    JSFFIFunction* echoBool = make({ Type::Bool }, Type::Bool, reinterpret_cast<void*>(ffi_echo_bool));
    struct BoolCase {
        JSValue argument;
        bool expected;
    } boolCases[] = {
        { jsBoolean(true), true },
        { jsBoolean(false), false },
        { jsNumber(0), false },
        { jsNumber(1), true },
        { jsNumber(2), true },
        { jsNumber(-1), true },
        { jsDoubleNumber(0.5), true },
        { jsDoubleNumber(-0.0), false },
        { jsDoubleNumber(std::numeric_limits<double>::quiet_NaN()), false },
    };
    for (auto& test : boolCases)
        EXPECT_EQ(call(echoBool, { test.argument }), jsBoolean(test.expected)) << JSValue::encode(test.argument);

    JSFFIFunction* echoPtr = make({ Type::Pointer }, Type::Pointer, reinterpret_cast<void*>(ffi_echo_ptr));
    JSUint8Array* array = JSUint8Array::create(globalObject(), globalObject()->structureForTypedArrayType(TypeUint8), 16);
    ASSERT_TRUE(array);
    EXPECT_EQ(call(echoPtr, { JSValue(array) }), jsNumber(static_cast<double>(reinterpret_cast<uintptr_t>(array->vector()))));
    EXPECT_TRUE(call(echoPtr, { jsNumber(0) }).isNull());
    EXPECT_TRUE(call(echoPtr, { jsNull() }).isNull());
    EXPECT_EQ(call(echoPtr, { jsDoubleNumber(4096.75) }), jsNumber(4096));
    JSValue allOnes = call(echoPtr, { jsNumber(-1) });
    ASSERT_TRUE(isBigInt(allOnes));
    EXPECT_EQ(bigIntValue(allOnes), -1);

    // Big integers of at most one digit are read inline, longer ones modulo
    // 2^64 by the slow path.
    JSFFIFunction* echoI64 = make({ Type::Int64 }, Type::Int64, reinterpret_cast<void*>(ffi_echo_i64));
    struct BigIntCase {
        JSValue argument;
        int64_t expected;
    } bigIntCases[] = {
        { bigInt(0), 0 },
        { bigInt(5), 5 },
        { bigInt(-5), -5 },
        { bigInt(std::numeric_limits<int64_t>::min()), std::numeric_limits<int64_t>::min() },
        { JSValue(JSBigInt::createFromInt128(globalObject(), 7, 1)), 7 },
        { JSValue(JSBigInt::createFromInt128(globalObject(), ~0ull - 2, ~0ull - 1)), -3 },
        { jsNumber(-9), -9 },
    };
    for (auto& test : bigIntCases) {
        JSValue result = call(echoI64, { test.argument });
        ASSERT_TRUE(isBigInt(result));
        EXPECT_EQ(bigIntValue(result), test.expected);
    }

    JSFFIFunction* addF32 = make({ Type::Float, Type::Float }, Type::Float, reinterpret_cast<void*>(ffi_add_f32));
    EXPECT_EQ(call(addF32, { jsDoubleNumber(0.1), jsNumber(1) }).asNumber(), static_cast<double>(0.1f + 1.0f));
    JSFFIFunction* addF64 = make({ Type::Double, Type::Double }, Type::Double, reinterpret_cast<void*>(ffi_add_f64));
    EXPECT_EQ(call(addF64, { jsDoubleNumber(0.1), jsNumber(2) }).asNumber(), 2.1);
    EXPECT_TRUE(std::isnan(call(addF64, { jsUndefined(), jsNumber(2) }).asNumber()));
}

TEST_F(FFIICStubTest, ResultsOfEachKind)
{
    JSValue negativeZero = call(make({}, Type::Double, reinterpret_cast<void*>(ffi_ret_neg_zero_f64)), {});
    ASSERT_TRUE(negativeZero.isDouble());
    EXPECT_TRUE(std::signbit(negativeZero.asDouble()) && negativeZero.asDouble() == 0.0);
    for (auto [type, target] : { std::pair { Type::Float, reinterpret_cast<void*>(ffi_ret_nan_f32) }, std::pair { Type::Double, reinterpret_cast<void*>(ffi_ret_impure_nan_f64) } }) {
        JSValue nan = call(make({}, type, target), {});
        ASSERT_TRUE(nan.isNumber());
        EXPECT_TRUE(std::isnan(nan.asNumber()));
    }
    EXPECT_EQ(call(make({}, Type::Uint32, reinterpret_cast<void*>(ffi_ret_neg_one_u32)), {}).asNumber(), 4294967295.0);
    EXPECT_EQ(call(make({}, Type::Int32, reinterpret_cast<void*>(ffi_ret_neg_one_i32)), {}), jsNumber(-1));
    EXPECT_EQ(call(make({}, Type::Uint16, reinterpret_cast<void*>(ffi_ret_neg_one_u16)), {}), jsNumber(65535));
    EXPECT_EQ(call(make({}, Type::Int8, reinterpret_cast<void*>(ffi_ret_neg_one_i8)), {}), jsNumber(-1));
    EXPECT_EQ(call(make({}, Type::Bool, reinterpret_cast<void*>(ffi_ret_two_as_bool)), {}), jsBoolean(true));
    EXPECT_EQ(call(make({}, Type::Void, reinterpret_cast<void*>(ffi_bench_noop)), {}), jsUndefined());
    JSValue minusOne = call(make({}, Type::Int64, reinterpret_cast<void*>(ffi_ret_neg_one_i64)), {});
    ASSERT_TRUE(isBigInt(minusOne));
    EXPECT_EQ(bigIntValue(minusOne), -1);
    JSValue object = JSValue(JSString::create(vm(), String("kept"_s)));
    EXPECT_EQ(call(make({ Type::JSValue }, Type::JSValue, reinterpret_cast<void*>(ffi_echo_jsvalue)), { object }), object);
}

// What a call left: the value, or the thrown error's text.
struct Outcome {
    bool threw;
    std::string error;
    JSValue value;
};

bool sameValue(JSValue a, JSValue b)
{
    if (a.isNumber() && b.isNumber())
        return std::bit_cast<uint64_t>(a.asNumber()) == std::bit_cast<uint64_t>(b.asNumber())
            || (std::isnan(a.asNumber()) && std::isnan(b.asNumber()));
    bool aBig = a.isCell() && a.asCell()->isHeapBigInt();
    bool bBig = b.isCell() && b.asCell()->isHeapBigInt();
    if (aBig || bBig) {
        return aBig && bBig
            && JSBigInt::toBigInt64(static_cast<const JSBigInt*>(a.asCell())) == JSBigInt::toBigInt64(static_cast<const JSBigInt*>(b.asCell()));
    }
    return a == b;
}

TEST_F(FFIICStubTest, SameResultsAndErrorsWithAndWithoutTheStub)
{
    struct Function {
        std::vector<Type> arguments;
        Type returnType;
        const void* target;
        // Reads through its argument: only strings and views are safe.
        bool readsMemory = false;
    } functions[] = {
        { { Type::Int32, Type::Int32 }, Type::Int32, reinterpret_cast<void*>(ffi_add_i32) },
        { { Type::Bool }, Type::Bool, reinterpret_cast<void*>(ffi_echo_bool) },
        { {}, Type::Bool, reinterpret_cast<void*>(ffi_ret_two_as_bool) },
        { {}, Type::Pointer, reinterpret_cast<void*>(ffi_ret_null_ptr) },
        { { Type::Pointer }, Type::Pointer, reinterpret_cast<void*>(ffi_echo_ptr) },
        { {}, Type::Float, reinterpret_cast<void*>(ffi_ret_nan_f32) },
        { {}, Type::Double, reinterpret_cast<void*>(ffi_ret_impure_nan_f64) },
        { {}, Type::Float, reinterpret_cast<void*>(ffi_ret_denormal_f32) },
        { {}, Type::Double, reinterpret_cast<void*>(ffi_ret_neg_zero_f64) },
        { {}, Type::Int64, reinterpret_cast<void*>(ffi_ret_neg_one_i64) },
        { {}, Type::Uint64Fast, reinterpret_cast<void*>(ffi_ret_neg_one_u64) },
        { { Type::Char }, Type::Int64, reinterpret_cast<void*>(ffi_widen_char) },
        { { Type::CString }, Type::Uint64, reinterpret_cast<void*>(ffi_strlen), true },
        // The other argument kinds the stub reads inline.
        { { Type::Uint8 }, Type::Uint8, reinterpret_cast<void*>(ffi_echo_u8) },
        { { Type::Int16 }, Type::Int16, reinterpret_cast<void*>(ffi_echo_i16) },
        { { Type::Uint32 }, Type::Uint32, reinterpret_cast<void*>(ffi_echo_u32) },
        { { Type::Uint64 }, Type::Uint64, reinterpret_cast<void*>(ffi_echo_u64) },
        { { Type::Float }, Type::Float, reinterpret_cast<void*>(ffi_echo_f32) },
        { { Type::Double }, Type::Double, reinterpret_cast<void*>(ffi_echo_f64) },
        { { Type::JSValue }, Type::JSValue, reinterpret_cast<void*>(ffi_echo_jsvalue) },
    };
    JSUint8Array* array = JSUint8Array::create(globalObject(), globalObject()->structureForTypedArrayType(TypeUint8), 16);
    ASSERT_TRUE(array);
    JSValue values[] = {
        jsNumber(0),
        jsNumber(1),
        jsNumber(-1),
        jsNumber(255),
        jsNumber(2147483647),
        jsNumber(-2147483647 - 1),
        jsDoubleNumber(0.0),
        jsDoubleNumber(-0.0),
        jsDoubleNumber(1.9),
        jsDoubleNumber(-2.9),
        jsDoubleNumber(4294967296.5),
        jsDoubleNumber(1e300),
        jsDoubleNumber(std::numeric_limits<double>::quiet_NaN()),
        jsDoubleNumber(-std::numeric_limits<double>::infinity()),
        jsBoolean(true),
        jsBoolean(false),
        jsNull(),
        jsUndefined(),
        JSValue(JSString::create(vm(), String("hello"_s))),
        JSValue(JSString::create(vm(), String::fromUTF8("h\xc3\xa9llo"))),
        bigInt(0),
        bigInt(1),
        bigInt(-1),
        JSValue(JSBigInt::createFromInt128(globalObject(), 3, 2)),
        JSValue(array),
    };
    for (auto& function : functions) {
        JSFFIFunction* withStub = make(function.arguments, function.returnType, function.target, true);
        JSFFIFunction* withoutStub = make(function.arguments, function.returnType, function.target, false);
        for (JSValue value : values) {
            if (function.readsMemory && !(value.isCell() && (value.asCell()->isString() || value.asCell()->type() == Uint8ArrayType)))
                continue;
            std::vector<JSValue> arguments(function.arguments.size(), value);
            // Two-argument functions also see the value beside an int32.
            for (unsigned variant = 0; variant < (arguments.size() == 2 ? 2u : 1u); ++variant) {
                if (variant)
                    arguments[1] = jsNumber(3);
                Outcome outcomes[2];
                for (unsigned i = 0; i < 2; ++i) {
                    JSValue result = call(i ? withoutStub : withStub, arguments);
                    outcomes[i].threw = !!vm().exception();
                    outcomes[i].error = takeError();
                    outcomes[i].value = result;
                }
                std::string what = withStub->signature().toString().utf8().data() + std::string(" with ") + std::to_string(JSValue::encode(value));
                EXPECT_EQ(outcomes[0].threw, outcomes[1].threw) << what;
                EXPECT_EQ(outcomes[0].error, outcomes[1].error) << what;
                if (!outcomes[0].threw && !outcomes[1].threw) {
                    EXPECT_TRUE(sameValue(outcomes[0].value, outcomes[1].value)) << what;
                }
            }
        }
    }
}

TEST_F(FFIICStubTest, VerboseLinesComeInOrder)
{
    OptionOverride verbose(Options::verboseFFI(), true);
    std::string text = standardErrorOf([] { make({ Type::Double }, Type::Double, reinterpret_cast<void*>(ffi_echo_f64)); });
    size_t stub = text.find("FFI: generated IC stub f64(f64) target 0x");
    size_t created = text.find("FFI: created JSFFIFunction 'native' f64(f64)");
    ASSERT_NE(stub, std::string::npos) << text;
    ASSERT_NE(created, std::string::npos) << text;
    EXPECT_LT(stub, created);
    EXPECT_NE(text.find(" code 0x", stub), std::string::npos);
    EXPECT_EQ(text.find("(nil)"), std::string::npos);
}

} // namespace
} // namespace ZVN
