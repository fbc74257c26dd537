// Callback objects: their properties and "close", their entry points called
// from native code, failures inside a callback, and the collector running
// inside one.

#include "FFIRealmTestSupport.h"
#include "StandardErrorCapture.h"

#include "ffi/FFIContext.h"
#include "ffi/FFISignature.h"
#include "ffi/JSFFICallback.h"
#include "ffi/JSFFIFunction.h"
#include "ffi/NativeFixtures.h"
#include "ffi/tests/korvel/KorvelGroups.h"
#include "interpreter/CallFrame.h"
#include "interpreter/Interpreter.h"
#include "ktl/print/StringPrinting.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/function/CallData.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSFinalObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/options/Options.h"
#include "runtime/vm/ThrowScope.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace ZVN {
namespace {

using FFI::Type;

static unsigned s_calls;

static EncodedJSValue timesThreePlusOne(JSGlobalObject*, CallFrame* callFrame)
{
    ++s_calls;
    return JSValue::encode(jsNumber(callFrame->argument(0).asNumber() * 3 + 1));
}

static EncodedJSValue throwsError(JSGlobalObject* globalObject, CallFrame*)
{
    ++s_calls;
    ThrowScope scope(globalObject->vm());
    return JSValue::encode(throwTypeError(globalObject, scope, "thrown by the callback"_s));
}

static EncodedJSValue returnsPlainObject(JSGlobalObject* globalObject, CallFrame*)
{
    return JSValue::encode(JSValue(constructEmptyObject(globalObject, globalObject->objectPrototype(), 1)));
}

static EncodedJSValue returnsHello(JSGlobalObject* globalObject, CallFrame*)
{
    return JSValue::encode(JSValue(JSString::create(globalObject->vm(), String::fromUTF8("h\xc3\xa9llo"))));
}

class JSFFICallbackTest : public FFIRealmTest {
protected:
    static JSFunction* hostFunction(NativeFunction function)
    {
        JSFunction* result = JSFunction::create(vm(), globalObject(), 1, "target"_s, function);
        vm().heap.protect(result);
        return result;
    }
    static RefPtr<FFI::Signature> signature(std::vector<Type> types, Type returnType)
    {
        return FFI::Signature::tryCreate(std::span<const Type>(types.data(), types.size()), returnType);
    }
    static JSFFICallback* make(std::vector<Type> types, Type returnType, NativeFunction function)
    {
        JSFFICallback* callback = JSFFICallback::create(vm(), globalObject(), nullptr, hostFunction(function), signature(types, returnType), false);
        EXPECT_TRUE(callback);
        return callback;
    }
    static JSValue property(JSObject* object, const char* name) { return object->get(globalObject(), Identifier::fromString(vm(), name)); }
    static JSValue callMethod(JSValue function, JSValue thisValue)
    {
        MarkedArgumentBuffer arguments;
        return Interpreter::executeCall(globalObject(), asObject(function), getCallData(function), thisValue, arguments);
    }
};

TEST_F(JSFFICallbackTest, PropertiesShowTheEntryPoint)
{
    JSFFICallback* callback = make({ Type::Int32 }, Type::Int32, timesThreePlusOne);
    ASSERT_TRUE(callback);
    EXPECT_TRUE(callback->callable()->inherits(JSFunction::info()));
    EXPECT_EQ(property(callback, "ptr"), jsNumber(static_cast<double>(reinterpret_cast<uintptr_t>(callback->nativeEntrypoint()))));
    EXPECT_EQ(property(callback, "threadsafe"), jsBoolean(false));
    for (const char* name : { "ptr", "threadsafe" }) {
        unsigned attributes = 0;
        EXPECT_NE(callback->getDirectOffsetAndAttributes(vm(), Identifier::fromString(vm(), name), attributes), invalidOffset);
        EXPECT_EQ(attributes & 14u, 14u) << name;
    }
    EXPECT_TRUE(property(callback, "close").isCell());
    EXPECT_EQ(ensureFFIContext(globalObject()).keptCellCount() > 0, true);
    s_calls = 0;
    EXPECT_EQ(ffi_call_cb_i32(reinterpret_cast<int32_t (*)(int32_t)>(callback->nativeEntrypoint()), 10), 31);
    EXPECT_EQ(s_calls, 1u);
}

TEST_F(JSFFICallbackTest, VerboseCreationLine)
{
    bool saved = Options::verboseFFI();
    Options::verboseFFI() = true;
    JSFFICallback* callback = nullptr;
    std::string text = standardErrorOf([&] { callback = make({ Type::Int32 }, Type::Int32, timesThreePlusOne); });
    Options::verboseFFI() = saved;
    ASSERT_TRUE(callback);
    char object[KTL::pointerTextBufferSize];
    char entry[KTL::pointerTextBufferSize];
    KTL::formatPointerDigits(object, callback);
    KTL::formatPointerDigits(entry, callback->nativeEntrypoint());
    EXPECT_NE(text.find(std::string("FFI: created JSFFICallback 0x") + object + " signature i32(i32) entrypoint 0x" + entry + "\n"), std::string::npos) << text;
}

TEST_F(JSFFICallbackTest, CloseIsIdempotentAndKeepsTheEntryPoint)
{
    JSFFICallback* callback = make({ Type::Int32 }, Type::Int32, timesThreePlusOne);
    ASSERT_TRUE(callback);
    vm().heap.protect(callback);
    unsigned kept = ensureFFIContext(globalObject()).keptCellCount();
    void* entry = callback->nativeEntrypoint();
    JSValue close = property(callback, "close");
    EXPECT_EQ(callMethod(close, JSValue(callback)), jsUndefined());
    EXPECT_EQ(ensureFFIContext(globalObject()).keptCellCount(), kept - 1);
    EXPECT_EQ(callMethod(close, JSValue(callback)), jsUndefined());
    EXPECT_EQ(ensureFFIContext(globalObject()).keptCellCount(), kept - 1);
    EXPECT_TRUE(property(callback, "ptr").isNull());
    EXPECT_EQ(callback->nativeEntrypoint(), entry);
    EXPECT_EQ(ffi_call_cb_i32(reinterpret_cast<int32_t (*)(int32_t)>(entry), 2), 7);
    // Passed as a function argument after closing, it still passes its entry point.
    RefPtr<FFI::Signature> callerSignature = signature({ Type::Function, Type::Int32 }, Type::Int32);
    JSFFIFunction* caller = JSFFIFunction::create(vm(), globalObject(), nullptr, std::move(callerSignature), reinterpret_cast<void*>(ffi_call_cb_i32), "caller"_s);
    MarkedArgumentBuffer arguments;
    arguments.append(JSValue(callback));
    arguments.append(jsNumber(4));
    EXPECT_EQ(takeError(), "(none)");
    EXPECT_EQ(Interpreter::executeCall(globalObject(), caller, getCallData(JSValue(caller)), jsUndefined(), arguments), jsNumber(13));
    EXPECT_EQ(takeError(), "(none)");
}

TEST_F(JSFFICallbackTest, Refusals)
{
    JSFFICallback* callback = make({}, Type::Void, timesThreePlusOne);
    ASSERT_TRUE(callback);
    JSValue close = property(callback, "close");
    JSObject* plain = constructEmptyObject(globalObject(), globalObject()->objectPrototype(), 1);
    JSObject* inheriting = constructEmptyObject(globalObject(), asObject(callback->getPrototypeDirect()), 1);
    for (JSValue receiver : { JSValue(plain), JSValue(inheriting), jsNumber(1), jsUndefined() }) {
        callMethod(close, receiver);
        EXPECT_EQ(takeError(), "TypeError: FFICallback.prototype.close called on an incompatible receiver");
    }
    EXPECT_FALSE(JSFFICallback::create(vm(), globalObject(), nullptr, hostFunction(timesThreePlusOne), signature({}, Type::Void), true));
    EXPECT_EQ(takeError(), "TypeError: vek:ffi: no threadsafe dispatch registered (FFIContext::setThreadsafeDispatch)");
}

TEST_F(JSFFICallbackTest, AThrowingCallbackReturnsZeroAndTheNativeCallThrows)
{
    for (bool withStub : { true, false }) {
        bool saved = Options::useFFIICStub();
        Options::useFFIICStub() = withStub;
        JSFFICallback* callback = make({ Type::Int32 }, Type::Int32, throwsError);
        // Calls the callback with 0, 1, 2 and sums what it returned.
        JSFFIFunction* reentrant = JSFFIFunction::create(vm(), globalObject(), nullptr, signature({ Type::Function, Type::Int32 }, Type::Int32),
            reinterpret_cast<void*>(ffi_call_cb_reentrant), "reentrant"_s);
        Options::useFFIICStub() = saved;
        ASSERT_TRUE(callback && reentrant);
        EXPECT_EQ(!!reentrant->icStub(), withStub);
        s_calls = 0;
        // Natively: 0 comes back and the exception waits on the VM.
        EXPECT_EQ(ffi_call_cb_i32(reinterpret_cast<int32_t (*)(int32_t)>(callback->nativeEntrypoint()), 5), 0);
        EXPECT_EQ(takeError(), "TypeError: thrown by the callback");
        MarkedArgumentBuffer arguments;
        arguments.append(JSValue(callback));
        arguments.append(jsNumber(3));
        Interpreter::executeCall(globalObject(), reentrant, getCallData(JSValue(reentrant)), jsUndefined(), arguments);
        // The script function ran once; the later callbacks of the same
        // native call returned 0 without running it.
        EXPECT_EQ(s_calls, 2u) << withStub;
        EXPECT_EQ(takeError(), "TypeError: thrown by the callback") << withStub;
        EXPECT_EQ(ensureFFIContext(globalObject()).nesting(), 0u);
    }
}

TEST_F(JSFFICallbackTest, ResultsOfEachType)
{
    JSFFICallback* hello = make({}, Type::CString, returnsHello);
    const char* text = ffi_call_cb_ret_cstring(reinterpret_cast<const char* (*)()>(hello->nativeEntrypoint()));
    ASSERT_TRUE(text);
    EXPECT_STREQ(text, "h\xc3\xa9llo");
    EXPECT_EQ(strlen(text), 6u);
    // Anything that is not a string converts as a pointer; an object without
    // one fails, which leaves null and the exception.
    JSFFICallback* notAString = make({}, Type::CString, returnsPlainObject);
    EXPECT_EQ(ffi_call_cb_ret_cstring(reinterpret_cast<const char* (*)()>(notAString->nativeEntrypoint())), nullptr);
    EXPECT_EQ(takeError().rfind("TypeError", 0), 0u);
    JSFFICallback* eight = make({ Type::Double, Type::Double, Type::Double, Type::Double, Type::Double, Type::Double, Type::Double, Type::Double }, Type::Double,
        timesThreePlusOne);
    auto entry = reinterpret_cast<double (*)(double, double, double, double, double, double, double, double)>(eight->nativeEntrypoint());
    EXPECT_EQ(ffi_call_cb_f64_x8(entry, 1.5, 0, 0, 0, 0, 0, 0, 0), 5.5);
}

static std::vector<std::string> s_receivedArguments;

// Records each argument as text: numbers with every digit, BigInts with an
// "n", booleans as words.
static EncodedJSValue recordsArguments(JSGlobalObject*, CallFrame* callFrame)
{
    s_receivedArguments.clear();
    for (unsigned i = 0; i < callFrame->argumentCount(); ++i) {
        JSValue value = callFrame->argument(i);
        if (value.isBoolean())
            s_receivedArguments.push_back(value.isTrue() ? "true" : "false");
        else if (value.isNumber()) {
            char text[40];
            snprintf(text, sizeof(text), "%.17g", value.asNumber());
            s_receivedArguments.push_back(text);
        } else if (value.isHeapBigInt())
            s_receivedArguments.push_back(std::to_string(JSBigInt::toBigInt64(static_cast<const JSBigInt*>(value.asCell()))) + "n");
        else
            s_receivedArguments.push_back("(other)");
    }
    return JSValue::encode(jsUndefined());
}

// Past the six integer and eight vector registers, every argument arrives in
// an 8-byte stack slot whose bytes beyond the type's width are unspecified.
// The caller here fills them with noise: the thunk must read each argument at
// its own width and extend it by its own signedness.
TEST_F(JSFFICallbackTest, StackArgumentsAreReadAtTheirWidthAndExtension)
{
    const struct {
        Type type;
        uint64_t slot;
        const char* expected;
    } stackArguments[] = {
        { Type::Float, 0xA5A5A5A53FC00000ull, "1.5" },
        { Type::Float, 0x5A5A5A5ABE800000ull, "-0.25" },
        { Type::Int8, 0xA5A5A5A5A5A5A580ull, "-128" },
        { Type::Int8, 0x5A5A5A5A5A5A5A7Full, "127" },
        { Type::Int16, 0xA5A5A5A5A5A58001ull, "-32767" },
        { Type::Int16, 0x5A5A5A5A5A5A7FFEull, "32766" },
        { Type::Uint16, 0xA5A5A5A5A5A5FFFFull, "65535" },
        { Type::Uint16, 0x5A5A5A5A5A5A8000ull, "32768" },
        { Type::Bool, 0xA5A5A5A5A5A5A500ull, "false" },
        { Type::Bool, 0x5A5A5A5A5A5A5A01ull, "true" },
        { Type::Int64, 0x8000000000000001ull, "-9223372036854775807n" },
        { Type::Int64, 0x00000001FFFFFFFFull, "8589934591n" },
    };
    constexpr unsigned stackCount = std::size(stackArguments);
    static_assert(stackCount == 12);

    std::vector<Type> types(6, Type::Int64);
    types.insert(types.end(), 8, Type::Float);
    for (const auto& argument : stackArguments)
        types.push_back(argument.type);
    JSFFICallback* callback = make(types, Type::Void, recordsArguments);
    ASSERT_TRUE(callback);

    // Each stack argument passed as a whole 64-bit word, so the noise
    // reaches the thunk exactly as written.
    using Entry = void (*)(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, float, float, float, float, float, float, float, float,
        uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
    auto entry = reinterpret_cast<Entry>(callback->nativeEntrypoint());
    const auto& a = stackArguments;
    s_receivedArguments.clear();
    entry(1, 2, 3, 4, 5, 6, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, a[0].slot, a[1].slot, a[2].slot, a[3].slot, a[4].slot, a[5].slot, a[6].slot,
        a[7].slot, a[8].slot, a[9].slot, a[10].slot, a[11].slot);
    EXPECT_EQ(vm().exception(), nullptr);
    ASSERT_EQ(s_receivedArguments.size(), 6u + 8u + stackCount);
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(s_receivedArguments[i], std::to_string(i + 1) + "n") << i;
    for (unsigned i = 6; i < 14; ++i)
        EXPECT_EQ(s_receivedArguments[i], "0.5") << i;
    for (unsigned i = 0; i < stackCount; ++i)
        EXPECT_EQ(s_receivedArguments[14 + i], stackArguments[i].expected) << "stack argument " << i;
}

TEST_F(JSFFICallbackTest, ReleasedThunkMemoryIsFilledWithBreakpoints)
{
    JSFFICallback* callback = make({ Type::Int32 }, Type::Int32, timesThreePlusOne);
    ASSERT_TRUE(callback);
    // A thunk of its own, as a dead callback would leave it; a second
    // holder keeps it from being filled.
    FFI::CallbackThunk thunk = FFI::generateCallbackThunk(vm(), callback);
    ASSERT_TRUE(thunk.entry && thunk.code);
    auto* bytes = static_cast<uint8_t*>(thunk.code->start());
    size_t size = thunk.code->sizeInBytes();
    uint8_t first = bytes[0];
    RefPtr<ExecutableMemoryHandle> secondHolder = thunk.code;
    FFI::releaseCallbackThunk(std::move(thunk.code));
    EXPECT_EQ(bytes[0], first);
    EXPECT_EQ(ffi_call_cb_i32(reinterpret_cast<int32_t (*)(int32_t)>(thunk.entry), 1), 4);
    // The last holder: every byte becomes int3 before the memory goes back.
    // A piece of the same page keeps the page readable afterwards.
    FFI::CallbackThunk keeper = FFI::generateCallbackThunk(vm(), callback);
    ASSERT_TRUE(keeper.code);
    uintptr_t page = reinterpret_cast<uintptr_t>(bytes) & ~uintptr_t(4095);
    if ((reinterpret_cast<uintptr_t>(keeper.code->start()) & ~uintptr_t(4095)) != page || (reinterpret_cast<uintptr_t>(bytes) + size - 1) / 4096 != page / 4096)
        GTEST_SKIP() << "the two thunks do not share a page";
    FFI::releaseCallbackThunk(std::move(secondHolder));
    for (size_t i = 0; i < size; ++i)
        ASSERT_EQ(bytes[i], 0xCC) << i;
}

TEST_F(JSFFICallbackTest, AFullCollectionInsideTheAllocatingCallback)
{
    JSFFICallback* callback = make({}, Type::JSValue, Korvel::canaryTargetAllocating);
    ASSERT_TRUE(callback);
    vm().heap.protect(callback);
    Korvel::s_collectInAllocatingCanaryTarget = true;
    Korvel::s_hostCanaryHits = 0;
    auto entry = reinterpret_cast<void (*)()>(callback->nativeEntrypoint());
    EXPECT_EQ(ffi_canary_call(entry), 0u);
    EXPECT_EQ(Korvel::s_hostCanaryHits, 1u);
    JSValue result = JSValue::decode(reinterpret_cast<EncodedJSValue (*)()>(entry)());
    Korvel::s_collectInAllocatingCanaryTarget = false;
    EXPECT_EQ(Korvel::s_hostCanaryHits, 2u);
    ASSERT_TRUE(result.isObject());
    EXPECT_EQ(property(asObject(result), "length"), jsNumber(199));
    vm().heap.unprotect(callback);
}

} // namespace
} // namespace ZVN
