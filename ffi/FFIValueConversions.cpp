#include "ffi/FFIValueConversions.h"

#include "ffi/FFIContext.h"
#include "ffi/JSFFICallback.h"
#include "ktl/core/Assertions.h"
#include "ktl/text/StringConcatenate.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/buffers/ArrayBuffer.h"
#include "runtime/buffers/JSArrayBuffer.h"
#include "runtime/buffers/JSArrayBufferView.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/JSType.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <bit>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <optional>

namespace ZVN {

using FFI::Type;

namespace FFI {

int64_t doubleToNarrowIntegerBits(double value)
{
    // The comparisons are false for NaN.
    if (value >= -9223372036854775808.0 && value < 9223372036854775808.0)
        return static_cast<int64_t>(value);
    uint64_t bits = std::bit_cast<uint64_t>(value);
    int exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1075;
    if (exponent < 0 || exponent >= 32)
        return 0;
    uint64_t result = (bits & ((1ull << 52) - 1)) << exponent;
    return static_cast<int64_t>(bits >> 63 ? 0 - result : result);
}

uint64_t doubleToInt64Bits(double value)
{
    uint64_t bits = std::bit_cast<uint64_t>(value);
    int exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    // |x| < 1, and magnitudes whose every bit lies above 2^64 (NaN and the
    // infinities among them).
    if (exponent < 0 || exponent > 115)
        return 0;
    uint64_t mantissa = bits & ((1ull << 52) - 1);
    uint64_t result;
    if (exponent > 52) {
        result = mantissa << (exponent - 52);
        if (exponent < 64)
            result += 1ull << exponent;
    } else
        result = (mantissa >> (52 - exponent)) + (1ull << exponent);
    return bits >> 63 ? 0 - result : result;
}

} // namespace FFI

static bool throwCannotConvertArgument(JSGlobalObject* globalObject, ThrowScope& scope, Type type)
{
    throwTypeError(globalObject, scope, makeString("vek:ffi cannot convert argument to '"_s, FFI::name(type), "'"_s));
    return false;
}

static bool throwTypeErrorAndFail(JSGlobalObject* globalObject, ThrowScope& scope, ASCIILiteral message)
{
    throwTypeError(globalObject, scope, message);
    return false;
}

static inline uint64_t bigIntLow64(JSValue value)
{
    return static_cast<uint64_t>(JSBigInt::toBigInt64(static_cast<const JSBigInt*>(value.asCell())));
}

static inline bool isView(const JSCell* cell)
{
    JSType type = cell->type();
    return type >= Int8ArrayType && type <= DataViewType;
}

// The number of steps 1.3 and 4.3: booleans, null and undefined directly,
// other cells (not strings, symbols or big integers) through ToNumber.
static inline double numberForConversion(JSGlobalObject* globalObject, JSValue value)
{
    if (value.isNumber())
        return value.asNumber();
    if (value.isTrue())
        return 1;
    if (value.isFalse() || value.isNull())
        return 0;
    if (value.isUndefined())
        return std::numeric_limits<double>::quiet_NaN();
    return value.toNumber(globalObject);
}

static ValueConversionFlawForTesting s_valueConversionFlaw = ValueConversionFlawForTesting::None;

void setValueConversionFlawForTesting(ValueConversionFlawForTesting flaw)
{
    s_valueConversionFlaw = flaw;
}

static inline uint64_t narrowIntegerSlot(Type type, int64_t integer)
{
    switch (type) {
    case Type::Char:
    case Type::Int8:
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(integer)));
    case Type::Uint8:
        return static_cast<uint8_t>(integer);
    case Type::Int16:
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(integer)));
    case Type::Uint16:
        return static_cast<uint16_t>(integer);
    case Type::Int32:
        if (UNLIKELY(s_valueConversionFlaw == ValueConversionFlawForTesting::Int32ZeroExtends))
            return static_cast<uint32_t>(integer);
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(integer)));
    case Type::Uint32:
        return static_cast<uint32_t>(integer);
    default:
        RELEASE_ASSERT_NOT_REACHED();
    }
}

// Whether every character is below 0x80: 128 bytes at a time, then 16,
// then one by one.
static bool isAllASCII(std::span<const LChar> characters)
{
    const LChar* data = characters.data();
    size_t size = characters.size();
    size_t i = 0;
    for (; i + 128 <= size; i += 128) {
        __m128i any = _mm_setzero_si128();
        for (size_t k = 0; k < 128; k += 16)
            any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + k)));
        if (_mm_movemask_epi8(any))
            return false;
    }
    for (; i + 16 <= size; i += 16) {
        if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i))))
            return false;
    }
    for (; i < size; ++i) {
        if (data[i] & 0x80)
            return false;
    }
    return true;
}

static bool writeCStringSlot(JSGlobalObject* globalObject, FFIContext& context, JSString* string, uint64_t& slot, FFIScratch* scratch)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    String value = string->value(globalObject);
    RETURN_IF_EXCEPTION(scope, false);
    if (!scratch) {
        return throwTypeErrorAndFail(globalObject, scope,
            "vek:ffi: a JavaScript string is not valid here; return it from a 'cstring'-returning callback, or pass a pointer/TypedArray"_s);
    }
    StringImpl* impl = value.impl();
    std::span<const char> bytes;
    CString encoded;
    if (impl && impl->length()) {
        bool ascii = false;
        if (impl->is8Bit()) {
            std::span<const LChar> characters = impl->span8();
            ascii = isAllASCII(characters);
            if (ascii)
                bytes = { reinterpret_cast<const char*>(characters.data()), characters.size() };
        }
        if (!ascii) {
            encoded = context.cachedUTF8(*impl);
            if (encoded.isNull()) {
                throwOutOfMemoryError(globalObject, scope);
                return false;
            }
            bytes = { encoded.data(), encoded.length() };
        }
    }
    FFIScratch::Allocation allocation = scratch->allocate(bytes.size() + 1);
    if (!allocation.memory) {
        throwOutOfMemoryError(globalObject, scope);
        return false;
    }
    char* destination = static_cast<char*>(allocation.memory);
    if (!bytes.empty())
        memcpy(destination, bytes.data(), bytes.size());
    destination[bytes.size()] = 0;
    slot = reinterpret_cast<uintptr_t>(destination);
    return true;
}

static bool writePointerSlot(JSGlobalObject* globalObject, FFIContext& context, Type type, JSValue value, uint64_t& slot, FFIScratch* scratch)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    // At most twice: a "ptr" property restarts with a number or a big integer.
    while (true) {
        if (value.isUndefinedOrNull()) {
            if (type == Type::Function)
                return throwTypeErrorAndFail(globalObject, scope, "vek:ffi: expected a callback (a JSCallback or an FFI function) but got undefined/null"_s);
            slot = 0;
            return true;
        }
        if (value.isInt32()) {
            slot = static_cast<uint64_t>(static_cast<int64_t>(value.asInt32()));
            return true;
        }
        if (value.isDouble()) {
            slot = static_cast<uint64_t>(FFI::doubleToInt64(value.asDouble()));
            return true;
        }
        if (!value.isCell())
            return throwCannotConvertArgument(globalObject, scope, type);
        JSCell* cell = value.asCell();
        if (cell->isHeapBigInt()) {
            slot = bigIntLow64(value);
            return true;
        }
        if (isView(cell)) {
            slot = reinterpret_cast<uintptr_t>(static_cast<JSArrayBufferView*>(cell)->vector());
            return true;
        }
        if (cell->type() == ArrayBufferType) {
            ArrayBuffer* buffer = static_cast<JSArrayBuffer*>(cell)->impl();
            slot = reinterpret_cast<uintptr_t>(buffer ? buffer->data() : nullptr);
            return true;
        }
        // Also after it was closed: native code may still hold the address.
        if (cell->classInfo() == JSFFICallback::info()) {
            slot = reinterpret_cast<uintptr_t>(static_cast<JSFFICallback*>(cell)->nativeEntrypoint());
            return true;
        }
        if (cell->isString()) {
            if (type == Type::CString)
                return writeCStringSlot(globalObject, context, static_cast<JSString*>(cell), slot, scratch);
            return throwTypeErrorAndFail(globalObject, scope, "To convert a string to a pointer, encode it as a buffer"_s);
        }
        if (!cell->isObject())
            return throwCannotConvertArgument(globalObject, scope, type);
        JSValue pointer = static_cast<JSObject*>(cell)->get(globalObject, Identifier::fromString(vm, "ptr"));
        RETURN_IF_EXCEPTION(scope, false);
        if (!pointer.isNumber() && !(pointer.isCell() && pointer.asCell()->isHeapBigInt()))
            return throwCannotConvertArgument(globalObject, scope, type);
        value = pointer;
    }
}

static size_t viewByteLength(JSArrayBufferView* view)
{
    unsigned shift = std::countr_zero(view->elementSize());
    if (view->isLengthTracking() || view->isResizableOrGrowableShared()) {
        std::optional<size_t> byteLengthCache;
        return integerIndexedObjectLength(view, byteLengthCache).value_or(0) << shift;
    }
    return view->length() << shift;
}

bool writeSlotFromJSValue(JSGlobalObject* globalObject, FFIContext& context, Type type, JSValue value, uint64_t& slot, FFIScratch* scratch)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    switch (type) {
    case Type::Char:
    case Type::Int8:
    case Type::Uint8:
    case Type::Int16:
    case Type::Uint16:
    case Type::Int32:
    case Type::Uint32: {
        int64_t integer;
        if (value.isInt32())
            integer = value.asInt32();
        else if (value.isCell() && value.asCell()->isHeapBigInt())
            integer = static_cast<int64_t>(bigIntLow64(value));
        else if (value.isCell() && (value.asCell()->isString() || value.asCell()->isSymbol()))
            return throwCannotConvertArgument(globalObject, scope, type);
        else {
            double number = numberForConversion(globalObject, value);
            RETURN_IF_EXCEPTION(scope, false);
            integer = FFI::doubleToNarrowIntegerBits(number);
        }
        slot = narrowIntegerSlot(type, integer);
        return true;
    }
    case Type::Bool:
        slot = value.toBoolean(globalObject);
        return true;
    case Type::Int64:
    case Type::Uint64:
    case Type::Int64Fast:
    case Type::Uint64Fast:
        if (value.isInt32()) {
            slot = static_cast<uint64_t>(static_cast<int64_t>(value.asInt32()));
            return true;
        }
        if (value.isDouble()) {
            slot = FFI::doubleToInt64Bits(value.asDouble());
            return true;
        }
        if (value.isCell() && value.asCell()->isHeapBigInt()) {
            slot = bigIntLow64(value);
            return true;
        }
        return throwCannotConvertArgument(globalObject, scope, type);
    case Type::Double:
    case Type::Float: {
        double number;
        if (value.isCell() && value.asCell()->isHeapBigInt())
            number = JSBigInt::toNumber(static_cast<const JSBigInt*>(value.asCell())).asNumber();
        else if (value.isCell() && (value.asCell()->isString() || value.asCell()->isSymbol()))
            return throwCannotConvertArgument(globalObject, scope, type);
        else {
            number = numberForConversion(globalObject, value);
            RETURN_IF_EXCEPTION(scope, false);
        }
        if (type == Type::Double)
            slot = std::bit_cast<uint64_t>(number);
        else
            slot = std::bit_cast<uint32_t>(static_cast<float>(number));
        return true;
    }
    case Type::Pointer:
    case Type::CString:
    case Type::Function:
        return writePointerSlot(globalObject, context, type, value, slot, scratch);
    case Type::Buffer:
        if (value.isCell() && isView(value.asCell())) {
            slot = reinterpret_cast<uintptr_t>(static_cast<JSArrayBufferView*>(value.asCell())->vector());
            return true;
        }
        return throwTypeErrorAndFail(globalObject, scope, "vek:ffi 'buffer' argument must be a TypedArray or DataView"_s);
    case Type::BufferLength:
        if (value.isCell() && isView(value.asCell())) {
            slot = viewByteLength(static_cast<JSArrayBufferView*>(value.asCell()));
            return true;
        }
        return throwTypeErrorAndFail(globalObject, scope, "vek:ffi 'buffer_length' argument must be a TypedArray or DataView"_s);
    case Type::JSValue:
        slot = JSValue::encode(value);
        return true;
    case Type::Void:
        return true;
    case Type::RESERVED_WasNapiEnv:
        break;
    }
    // Never in a valid signature.
    RELEASE_ASSERT_NOT_REACHED();
}

static inline JSValue bigIntOrEmpty(JSBigInt* bigInt)
{
    return bigInt ? JSValue(reinterpret_cast<JSCell*>(bigInt)) : JSValue();
}

static inline JSValue signedBigInt(JSGlobalObject* globalObject, uint64_t slot)
{
    return bigIntOrEmpty(JSBigInt::createFrom(globalObject, static_cast<int64_t>(slot)));
}

static inline JSValue unsignedBigInt(JSGlobalObject* globalObject, uint64_t slot)
{
    return bigIntOrEmpty(JSBigInt::createFromUnsigned(globalObject, slot));
}

static constexpr uint64_t maxSafeInteger = (1ull << 53) - 1;

JSValue jsValueFromSlot(JSGlobalObject* globalObject, Type type, uint64_t slot)
{
    switch (type) {
    case Type::Char:
    case Type::Int8:
        return jsNumber(static_cast<int32_t>(static_cast<int8_t>(slot)));
    case Type::Uint8:
        return jsNumber(static_cast<int32_t>(static_cast<uint8_t>(slot)));
    case Type::Int16:
        return jsNumber(static_cast<int32_t>(static_cast<int16_t>(slot)));
    case Type::Uint16:
        return jsNumber(static_cast<int32_t>(static_cast<uint16_t>(slot)));
    case Type::Int32:
        return jsNumber(static_cast<int32_t>(slot));
    case Type::Uint32:
        return jsNumber(static_cast<uint32_t>(slot));
    case Type::Int64:
        return signedBigInt(globalObject, slot);
    case Type::Uint64:
    case Type::BufferLength:
        return unsignedBigInt(globalObject, slot);
    case Type::Int64Fast: {
        int64_t value = static_cast<int64_t>(slot);
        if (value >= -static_cast<int64_t>(maxSafeInteger) && value <= static_cast<int64_t>(maxSafeInteger))
            return jsNumber(static_cast<double>(value));
        return signedBigInt(globalObject, slot);
    }
    case Type::Uint64Fast:
        // 2^53 - 1 itself is a big integer here.
        if (slot < maxSafeInteger)
            return jsNumber(static_cast<double>(slot));
        return unsignedBigInt(globalObject, slot);
    case Type::Double: {
        double value = std::bit_cast<double>(slot);
        if (value != value)
            value = std::numeric_limits<double>::quiet_NaN();
        return jsNumber(value);
    }
    case Type::Float: {
        float single = std::bit_cast<float>(static_cast<uint32_t>(slot));
        double value = single != single ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(single);
        return jsNumber(value);
    }
    case Type::Bool:
        return jsBoolean(slot);
    case Type::Pointer:
    case Type::Function:
    case Type::Buffer:
        if (!slot)
            return jsNull();
        if (slot < (1ull << 53))
            return jsNumber(static_cast<double>(slot));
        return unsignedBigInt(globalObject, slot);
    case Type::CString: {
        if (!slot)
            return jsNull();
        const char* bytes = reinterpret_cast<const char*>(static_cast<uintptr_t>(slot));
        return jsString(globalObject->vm(), String::fromUTF8WithLatin1Fallback(bytes, strlen(bytes)));
    }
    case Type::JSValue:
        return JSValue::decode(static_cast<EncodedJSValue>(slot));
    case Type::Void:
        return jsUndefined();
    case Type::RESERVED_WasNapiEnv:
        break;
    }
    RELEASE_ASSERT_NOT_REACHED();
}

// The frame of the generated code that called the operation: the operations
// keep frame pointers, so it is the saved frame pointer of this one.
#define FFI_OPERATION_RECORD_CALLER_FRAME(vm) \
    (vm).topCallFrame = *static_cast<CallFrame**>(__builtin_frame_address(0))

static inline EncodedJSValue encodedException(VM& vm)
{
    return JSValue::encode(vm.exception() ? JSValue(reinterpret_cast<JSCell*>(vm.exception())) : JSValue());
}

extern "C" {

NEVER_INLINE EncodedJSValue operationFFIEnter(JSGlobalObject* globalObject)
{
    VM& vm = globalObject->vm();
    FFI_OPERATION_RECORD_CALLER_FRAME(vm);
    ensureFFIContext(globalObject).enter();
    return encodedException(vm);
}

NEVER_INLINE EncodedJSValue operationFFIWriteSlot(JSGlobalObject* globalObject, FFIContext* context, uint32_t type, EncodedJSValue value, uint64_t* slot)
{
    VM& vm = globalObject->vm();
    FFI_OPERATION_RECORD_CALLER_FRAME(vm);
    writeSlotFromJSValue(globalObject, *context, static_cast<Type>(type), JSValue::decode(value), *slot, &context->scratch());
    return encodedException(vm);
}

NEVER_INLINE FFIValueAndException operationFFISlotToJS(JSGlobalObject* globalObject, uint32_t type, uint64_t slot, uint32_t leave)
{
    VM& vm = globalObject->vm();
    FFI_OPERATION_RECORD_CALLER_FRAME(vm);
    FFIContext& context = ensureFFIContext(globalObject);
    JSValue result = jsValueFromSlot(globalObject, static_cast<Type>(type), slot);
    if (leave)
        context.leave();
    return { JSValue::encode(result), encodedException(vm) };
}

NEVER_INLINE EncodedJSValue operationFFILeave(JSGlobalObject* globalObject)
{
    VM& vm = globalObject->vm();
    FFI_OPERATION_RECORD_CALLER_FRAME(vm);
    ensureFFIContext(globalObject).leave();
    return encodedException(vm);
}

} // extern "C"

} // namespace ZVN
