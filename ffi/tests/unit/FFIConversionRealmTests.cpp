// The conversions against a realm, beyond the value tables korvel's
// conversion group pins: objects with a "ptr" property, byte lengths,
// the refusal messages, string scanning at the scan's block boundaries,
// decoding of result strings, and the runtime operations of generated code.

#include "FFIRealmTestSupport.h"

#include "ffi/FFIContext.h"
#include "ffi/FFISignature.h"
#include "ffi/FFIValueConversions.h"
#include "ffi/JSFFIFunction.h"
#include "ffi/NativeFixtures.h"
#include "interpreter/CallFrame.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/typedarray/JSUint8Array.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

// Calls an operation as generated code does: with the frame pointer on a
// call frame, which the operation records as the VM's top call frame.
// Arguments: the frame, the operation, then up to five of its own.
asm(R"(
    .text
    .globl korvelTestCallWithFrame
    .hidden korvelTestCallWithFrame
    .type korvelTestCallWithFrame, @function
korvelTestCallWithFrame:
    pushq %rbp
    movq %rdi, %rbp
    movq %rsi, %rax
    movq %rdx, %rdi
    movq %rcx, %rsi
    movq %r8, %rdx
    movq %r9, %rcx
    movq 16(%rsp), %r8
    callq *%rax
    popq %rbp
    ret
)");

extern "C" void korvelTestCallWithFrame();

namespace ZVN {
namespace {

using FFI::Type;

class FFIConversionTest : public FFIRealmTest {
protected:
    FFIContext& context() { return ensureFFIContext(globalObject()); }

    // The slot, or the error the conversion threw.
    std::string write(Type type, JSValue value, uint64_t& slot)
    {
        FFIContext& ffi = context();
        bool ok = writeSlotFromJSValue(globalObject(), ffi, type, value, slot, &ffi.scratch());
        std::string error = takeError();
        EXPECT_EQ(ok, error == "(none)");
        return error;
    }

    JSObject* objectWithPointer(JSValue pointer)
    {
        JSObject* object = JSObject::create(vm(), globalObject()->plainObjectStructure());
        object->putDirect(vm(), Identifier::fromString(vm(), "ptr"), pointer);
        return object;
    }
};

TEST_F(FFIConversionTest, PointerArgumentsFromObjectsGoThroughTheirPtrProperty)
{
    uint64_t slot = 0;
    EXPECT_EQ(write(Type::Pointer, JSValue(objectWithPointer(jsNumber(4096))), slot), "(none)");
    EXPECT_EQ(slot, 0x1000u);
    JSBigInt* big = JSBigInt::createFromUnsigned(globalObject(), 0xfedcba9876543210);
    EXPECT_EQ(write(Type::Function, JSValue(objectWithPointer(JSValue(reinterpret_cast<JSCell*>(big)))), slot), "(none)");
    EXPECT_EQ(slot, 0xfedcba9876543210u);
    EXPECT_EQ(write(Type::CString, JSValue(objectWithPointer(JSValue(JSString::create(vm(), String::fromUTF8("x"))))), slot),
        "TypeError: vek:ffi cannot convert argument to 'cstring'");
    EXPECT_EQ(write(Type::Pointer, JSValue(objectWithPointer(jsBoolean(true))), slot), "TypeError: vek:ffi cannot convert argument to 'ptr'");

    // A native function object passes its target.
    RefPtr<FFI::Signature> signature = FFI::Signature::tryCreate(std::span<const Type>(), Type::Void);
    JSFFIFunction* function = JSFFIFunction::create(vm(), globalObject(), nullptr, std::move(signature), reinterpret_cast<void*>(0x7fffdeadbee0), "f"_s);
    ASSERT_TRUE(function);
    EXPECT_EQ(write(Type::Pointer, JSValue(function), slot), "(none)");
    EXPECT_EQ(slot, 0x7fffdeadbee0u);
}

TEST_F(FFIConversionTest, RefusalsCarryTheirMessages)
{
    uint64_t slot;
    EXPECT_EQ(write(Type::Int64, jsBoolean(true), slot), "TypeError: vek:ffi cannot convert argument to 'i64'");
    EXPECT_EQ(write(Type::Function, jsUndefined(), slot), "TypeError: vek:ffi: expected a callback (a JSCallback or an FFI function) but got undefined/null");
    EXPECT_EQ(write(Type::Pointer, jsBoolean(false), slot), "TypeError: vek:ffi cannot convert argument to 'ptr'");
    EXPECT_EQ(write(Type::Buffer, jsNumber(5), slot), "TypeError: vek:ffi 'buffer' argument must be a TypedArray or DataView");
    EXPECT_EQ(write(Type::BufferLength, jsNull(), slot), "TypeError: vek:ffi 'buffer_length' argument must be a TypedArray or DataView");
    EXPECT_EQ(write(Type::Pointer, JSValue(JSString::create(vm(), String::fromUTF8("hello"))), slot),
        "TypeError: To convert a string to a pointer, encode it as a buffer");

    // A callback's string result has no scratch area to live in.
    bool ok = writeSlotFromJSValue(globalObject(), context(), Type::CString, JSValue(JSString::create(vm(), String::fromUTF8("hi"))), slot, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(takeError(),
        "TypeError: vek:ffi: a JavaScript string is not valid here; return it from a 'cstring'-returning callback, or pass a pointer/TypedArray");
}

TEST_F(FFIConversionTest, BufferLengthIsTheViewsByteLength)
{
    JSUint8Array* array = JSUint8Array::create(globalObject(), globalObject()->structureForTypedArrayType(TypeUint8), 32);
    ASSERT_TRUE(array);
    for (size_t i = 0; i < 32; ++i)
        EXPECT_EQ(array->typedVector()[i], 0) << i;
    uint64_t slot;
    EXPECT_EQ(write(Type::BufferLength, JSValue(array), slot), "(none)");
    EXPECT_EQ(slot, 32u);
    // A byte count comes back as a big integer.
    JSValue length = jsValueFromSlot(globalObject(), Type::BufferLength, 32);
    ASSERT_TRUE(length.isCell() && length.asCell()->isHeapBigInt());
    EXPECT_EQ(JSBigInt::toBigUInt64(static_cast<const JSBigInt*>(length.asCell())), 32u);
}

// Strings whose one non-ASCII character sits in the 128-byte blocks, the
// 16-byte blocks or the tail of the scan, or nowhere.
TEST_F(FFIConversionTest, CStringArgumentsAreUTF8WhereverTheScanMeetsANonASCIICharacter)
{
    FFIContext& ffi = context();
    ffi.enter();
    for (size_t length : { 0u, 1u, 15u, 16u, 17u, 127u, 128u, 129u, 143u, 144u, 300u }) {
        for (size_t position = 0; position <= length; position += length > 20 ? 7 : 1) {
            // position == length: all ASCII.
            std::string latin1(length, 'a');
            std::string expected(length, 'a');
            if (position < length) {
                latin1[position] = static_cast<char>(0xe9);
                expected.replace(position, 1, "\xc3\xa9");
            }
            JSString* string = JSString::create(vm(), StringImpl::create(latin1.data(), latin1.size()));
            uint64_t slot = 0;
            ASSERT_TRUE(writeSlotFromJSValue(globalObject(), ffi, Type::CString, JSValue(string), slot, &ffi.scratch()));
            ASSERT_NE(slot, 0u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot)), expected) << length << " " << position;
        }
    }
    ffi.leave();
}

TEST_F(FFIConversionTest, CStringResultsDecodeUTF8OrFallBackToLatin1AndShareSmallStrings)
{
    JSValue utf8 = jsValueFromSlot(globalObject(), Type::CString, reinterpret_cast<uintptr_t>("h\xc3\xa9"));
    ASSERT_TRUE(utf8.isString());
    EXPECT_EQ(asString(utf8)->value(globalObject()), String::fromUTF8("h\xc3\xa9"));
    EXPECT_EQ(asString(utf8)->length(), 2u);
    JSValue latin1 = jsValueFromSlot(globalObject(), Type::CString, reinterpret_cast<uintptr_t>("a\xff"));
    ASSERT_TRUE(latin1.isString());
    EXPECT_EQ(asString(latin1)->length(), 2u);
    EXPECT_EQ(jsValueFromSlot(globalObject(), Type::CString, reinterpret_cast<uintptr_t>("")), JSValue(vm().smallStrings.emptyString()));
    EXPECT_EQ(jsValueFromSlot(globalObject(), Type::CString, reinterpret_cast<uintptr_t>("x")), JSValue(vm().smallStrings.singleCharacterString('x')));
}

TEST_F(FFIConversionTest, PointerResultsBecomeBigIntsFrom2To53)
{
    EXPECT_EQ(jsValueFromSlot(globalObject(), Type::Pointer, (1ull << 53) - 1), jsNumber(9007199254740991.0));
    JSValue big = jsValueFromSlot(globalObject(), Type::Buffer, 1ull << 53);
    ASSERT_TRUE(big.isCell() && big.asCell()->isHeapBigInt());
    EXPECT_EQ(JSBigInt::toBigUInt64(static_cast<const JSBigInt*>(big.asCell())), 1ull << 53);
    JSValue all = jsValueFromSlot(globalObject(), Type::Function, ~0ull);
    ASSERT_TRUE(all.isCell() && all.asCell()->isHeapBigInt());
    EXPECT_FALSE(static_cast<const JSBigInt*>(all.asCell())->sign());
}

TEST_F(FFIConversionTest, RuntimeOperationsRecordTheFrameNestAndReportTheException)
{
    // A frame whose callee is a function of the realm.
    RefPtr<FFI::Signature> signature = FFI::Signature::tryCreate(std::span<const Type>(), Type::Void);
    JSFFIFunction* callee = JSFFIFunction::create(vm(), globalObject(), nullptr, std::move(signature), nullptr, "callee"_s);
    ASSERT_TRUE(callee);
    uint64_t registers[CallFrame::firstArgumentSlot] {};
    registers[CallFrame::calleeSlot] = JSValue::encode(JSValue(callee));
    registers[CallFrame::argumentCountIncludingThisSlot] = 1;
    void* frame = registers;
    auto caller = reinterpret_cast<void*>(korvelTestCallWithFrame);
    auto enter = reinterpret_cast<EncodedJSValue (*)(void*, void*, JSGlobalObject*)>(caller);
    auto writeSlot = reinterpret_cast<EncodedJSValue (*)(void*, void*, JSGlobalObject*, FFIContext*, uint32_t, EncodedJSValue, uint64_t*)>(caller);
    auto slotToJS = reinterpret_cast<FFIValueAndException (*)(void*, void*, JSGlobalObject*, uint32_t, uint64_t, uint32_t)>(caller);
    auto leave = enter;

    FFIContext& ffi = context();
    unsigned before = ffi.nesting();
    vm().topCallFrame = nullptr;
    EXPECT_EQ(enter(frame, reinterpret_cast<void*>(operationFFIEnter), globalObject()), JSValue::encode(JSValue()));
    EXPECT_EQ(vm().topCallFrame, reinterpret_cast<CallFrame*>(frame));
    EXPECT_EQ(ffi.nesting(), before + 1);
    uint64_t slot = 0;
    EXPECT_EQ(writeSlot(frame, reinterpret_cast<void*>(operationFFIWriteSlot), globalObject(), &ffi, static_cast<uint32_t>(Type::Int32),
                  JSValue::encode(jsNumber(-2)), &slot),
        JSValue::encode(JSValue()));
    EXPECT_EQ(slot, 0xfffffffffffffffeu);
    EncodedJSValue thrown = writeSlot(frame, reinterpret_cast<void*>(operationFFIWriteSlot), globalObject(), &ffi, static_cast<uint32_t>(Type::Buffer),
        JSValue::encode(jsNumber(1)), &slot);
    ASSERT_TRUE(vm().exception());
    EXPECT_EQ(thrown, JSValue::encode(JSValue(reinterpret_cast<JSCell*>(vm().exception()))));
    vm().clearPendingException();
    FFIValueAndException result = slotToJS(frame, reinterpret_cast<void*>(operationFFISlotToJS), globalObject(), static_cast<uint32_t>(Type::Uint32), 0xffffffff, 1);
    EXPECT_EQ(result.value, JSValue::encode(jsNumber(4294967295.0)));
    EXPECT_EQ(result.exception, JSValue::encode(JSValue()));
    EXPECT_EQ(ffi.nesting(), before);
    enter(frame, reinterpret_cast<void*>(operationFFIEnter), globalObject());
    EXPECT_EQ(leave(frame, reinterpret_cast<void*>(operationFFILeave), globalObject()), JSValue::encode(JSValue()));
    EXPECT_EQ(ffi.nesting(), before);
    vm().topCallFrame = nullptr;
}

} // namespace
} // namespace ZVN
