#include "FFIRealmTestSupport.h"

#include "ffi/FFIContext.h"
#include "ffi/FFISignature.h"
#include "ffi/JSFFIFunction.h"
#include "ffi/NativeFixtures.h"
#include "heap/PerClassSubspace.h"
#include "interpreter/CallFrame.h"
#include "interpreter/Interpreter.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/function/CallData.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/vm/Initialization.h"
#include "runtime/vm/ThrowScope.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <initializer_list>
#include <unistd.h>
#include <vector>

namespace ZVN {
namespace {

using FFI::Type;

static unsigned s_recordedCalls;
static int32_t recordingTarget(int32_t value)
{
    ++s_recordedCalls;
    return value;
}

class JSFFIFunctionTest : public FFIRealmTest {
protected:
    static JSFFIFunction* make(std::initializer_list<Type> arguments, Type returnType, void* target, const FFICallHooks* hooks = nullptr)
    {
        std::vector<Type> types(arguments);
        RefPtr<FFI::Signature> signature = FFI::Signature::tryCreate(std::span<const Type>(types.data(), types.size()), returnType);
        EXPECT_TRUE(signature);
        return JSFFIFunction::create(vm(), globalObject(), nullptr, std::move(signature), target, "native"_s, JSValue(), hooks);
    }

    static JSValue call(JSFFIFunction* function, std::initializer_list<JSValue> arguments)
    {
        MarkedArgumentBuffer list;
        for (JSValue argument : arguments)
            list.append(argument);
        CallData callData = getCallData(JSValue(function));
        EXPECT_EQ(callData.type, CallData::Type::Native);
        return Interpreter::executeCall(globalObject(), function, callData, jsUndefined(), list);
    }

    static JSValue property(JSFFIFunction* function, const char* name)
    {
        return function->get(globalObject(), Identifier::fromString(vm(), name));
    }
};

TEST_F(JSFFIFunctionTest, AnI32AdderWrapsAndTakesZeroForAMissingArgument)
{
    JSFFIFunction* add = make({ Type::Int32, Type::Int32 }, Type::Int32, reinterpret_cast<void*>(ffi_add_i32));
    ASSERT_TRUE(add);
    EXPECT_EQ(add->target(), reinterpret_cast<void*>(ffi_add_i32));
    EXPECT_EQ(add->signature().argumentCount(), 2u);
    EXPECT_EQ(call(add, { jsNumber(2147483647), jsNumber(1) }), jsNumber(-2147483647 - 1));
    EXPECT_EQ(call(add, { jsNumber(5) }), jsNumber(5));
    EXPECT_EQ(call(add, { jsNumber(2), jsNumber(3), jsNumber(100) }), jsNumber(5));
    EXPECT_EQ(call(add, { jsNumber(-1.5), jsNumber(0.9) }), jsNumber(-1));
    EXPECT_EQ(ensureFFIContext(globalObject()).nesting(), 0u);
}

// The class's space is swept by the heap's JSFFIFunction sweeper, bound to
// the class's destroy by the first function made.
TEST_F(JSFFIFunctionTest, FunctionsLiveInTheSpaceOfTheHeapsFFIFunctionSweeper)
{
    ASSERT_TRUE(make({ Type::Int32, Type::Int32 }, Type::Int32, reinterpret_cast<void*>(ffi_add_i32)));
    PerClassSubspace* space = vm().heap.classSpace(ClassSpace::JSFFIFunction);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->cellSweeper(), &vm().heap.cellSweeper(CellSweeperID::JSFFIFunction));
    EXPECT_EQ(vm().heap.cellSweepers().perClass(CellSweeperID::JSFFIFunction).destroyFunction(), &JSFFIFunction::destroy);
}

TEST_F(JSFFIFunctionTest, ResultsConvertByTheReturnType)
{
    JSFFIFunction* minusOne = make({}, Type::Int64, reinterpret_cast<void*>(ffi_ret_neg_one_i64));
    JSValue result = call(minusOne, {});
    ASSERT_TRUE(result.isCell() && result.asCell()->isHeapBigInt());
    EXPECT_EQ(JSBigInt::toBigInt64(static_cast<const JSBigInt*>(result.asCell())), -1);
    JSFFIFunction* echo = make({ Type::Pointer }, Type::Pointer, reinterpret_cast<void*>(ffi_echo_ptr));
    EXPECT_TRUE(call(echo, { jsNumber(0) }).isNull());
    EXPECT_EQ(call(echo, { jsNumber(4096) }), jsNumber(4096));
}

TEST_F(JSFFIFunctionTest, CStringArgumentsAreUTF8AndTheirScratchIsReleasedAfterTheCall)
{
    JSFFIFunction* length = make({ Type::CString }, Type::Uint64, reinterpret_cast<void*>(ffi_strlen));
    JSValue result = call(length, { JSValue(JSString::create(vm(), String::fromUTF8("h\xc3\xa9llo"))) });
    ASSERT_TRUE(result.isCell() && result.asCell()->isHeapBigInt());
    EXPECT_EQ(JSBigInt::toBigUInt64(static_cast<const JSBigInt*>(result.asCell())), 6u);
    FFIContext& context = ensureFFIContext(globalObject());
    EXPECT_EQ(context.nesting(), 0u);
    EXPECT_EQ(context.scratch().offset(), 0u);
}

TEST_F(JSFFIFunctionTest, ABadArgumentStopsTheCallBeforeTheNativeFunction)
{
    s_recordedCalls = 0;
    JSFFIFunction* function = make({ Type::Int32, Type::Buffer }, Type::Int32, reinterpret_cast<void*>(recordingTarget));
    JSValue result = call(function, { jsNumber(1), jsNumber(2) });
    // No value: the generic host function answers the empty value, the
    // inline-cache stub unwinds to the entry, which answers undefined.
    EXPECT_TRUE(result.isEmpty() || (function->icStub() && result.isUndefined()));
    EXPECT_EQ(takeError(), "TypeError: vek:ffi 'buffer' argument must be a TypedArray or DataView");
    EXPECT_EQ(s_recordedCalls, 0u);
    EXPECT_EQ(ensureFFIContext(globalObject()).nesting(), 0u);
}

TEST_F(JSFFIFunctionTest, PtrAndNativeAreReadOnlyViewsOfTheTarget)
{
    JSFFIFunction* high = make({}, Type::Void, reinterpret_cast<void*>(0x7fffdeadbee0));
    EXPECT_EQ(property(high, "ptr"), jsNumber(140736929316576.0));
    EXPECT_EQ(property(high, "native"), JSValue(high));
    unsigned attributes = 0;
    EXPECT_NE(high->getDirectOffsetAndAttributes(vm(), Identifier::fromString(vm(), "ptr"), attributes), invalidOffset);
    constexpr unsigned fixed = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete;
    EXPECT_EQ(attributes & fixed, fixed);

    JSFFIFunction* null = make({}, Type::Void, nullptr);
    EXPECT_TRUE(property(null, "ptr").isNull());
    JSFFIFunction* beyond = make({}, Type::Void, reinterpret_cast<void*>(1ull << 53));
    JSValue big = property(beyond, "ptr");
    ASSERT_TRUE(big.isCell() && big.asCell()->isHeapBigInt());
}

TEST_F(JSFFIFunctionTest, ConstructingThrowsTheNotAConstructorTypeError)
{
    JSFFIFunction* function = make({}, Type::Void, reinterpret_cast<void*>(ffi_ret_neg_one_i64));
    NativeFunction construct = function->nativeExecutable()->constructor();
    uint64_t registers[CallFrame::firstArgumentSlot] {};
    CallFrame* frame = CallFrame::fromRegisters(registers);
    registers[CallFrame::calleeSlot] = JSValue::encode(JSValue(function));
    registers[CallFrame::argumentCountIncludingThisSlot] = 1;
    construct(globalObject(), frame);
    std::string error = takeError();
    EXPECT_EQ(error.rfind("TypeError: ", 0), 0u) << error;
    EXPECT_NE(error.find("is not a constructor"), std::string::npos) << error;
}

static uint64_t s_hookEvents;
static uint64_t throwingBefore(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    throwTypeError(globalObject, scope, "before failed"_s);
    s_hookEvents |= 1;
    return 42;
}
static void recordingAfter(JSGlobalObject*, CallFrame*, uint64_t cookie)
{
    s_hookEvents |= cookie == 42 ? 2 : 4;
}

TEST_F(JSFFIFunctionTest, ABeforeHookThatThrowsSkipsTheCallButNotTheAfterHook)
{
    static const FFICallHooks hooks { throwingBefore, recordingAfter };
    s_recordedCalls = 0;
    s_hookEvents = 0;
    JSFFIFunction* function = make({ Type::Int32 }, Type::Int32, reinterpret_cast<void*>(recordingTarget), &hooks);
    ASSERT_TRUE(function);
    EXPECT_FALSE(function->icStub());
    EXPECT_TRUE(call(function, { jsNumber(7) }).isEmpty());
    EXPECT_EQ(takeError(), "TypeError: before failed");
    EXPECT_EQ(s_recordedCalls, 0u);
    EXPECT_EQ(s_hookEvents, 3u);

    static const FFICallHooks afterOnly { nullptr, recordingAfter };
    s_hookEvents = 0;
    JSFFIFunction* plain = make({ Type::Int32 }, Type::Int32, reinterpret_cast<void*>(recordingTarget), &afterOnly);
    EXPECT_EQ(call(plain, { jsNumber(7) }), jsNumber(7));
    EXPECT_EQ(s_recordedCalls, 1u);
    EXPECT_EQ(s_hookEvents, 4u);
}

TEST(JSFFIFunctionWithoutJIT, CreationThrowsThatTheFFIRequiresTheJIT)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        setenv("ZorvaneUseJIT", "0", 1);
        VM& vm = *VM::create().release();
        ApiLockHolder locker(vm);
        JSGlobalObject* globalObject = JSGlobalObject::create(vm);
        RefPtr<FFI::Signature> signature = FFI::Signature::tryCreate(std::span<const Type>(), Type::Void);
        JSFFIFunction* function = JSFFIFunction::create(vm, globalObject, nullptr, std::move(signature), nullptr, "f"_s);
        auto* error = vm.exception() ? jsDynamicCast<ErrorInstance>(vm.exception()->value().asCell()) : nullptr;
        bool expected = !function && error && error->errorType() == ErrorType::TypeError && error->message() == String::fromUTF8("vek:ffi requires the JIT");
        _exit(expected ? 0 : 1);
    },
        testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace ZVN
