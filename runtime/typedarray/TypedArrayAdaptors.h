#pragma once

// The twelve element types: native type, numbering, class name and the two
// conversions between a script value and an element. The number types
// convert int32 and double values inline; everything else reaches a number
// through the value's conversion first (see JSTypedArrayOf::valueToNative).

#include "runtime/object/JSValue.h"
#include "runtime/typedarray/Float16.h"
#include "runtime/typedarray/TypedArrayType.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace ZVN {

class JSBigInt;
class JSGlobalObject;

enum class TypedArrayContentType : uint8_t {
    Number,
    BigInt,
};

// ECMAScript ToInt32 of a double: truncation modulo 2^32, 0 for NaN and the
// infinities.
ALWAYS_INLINE int32_t toInt32ForElement(double value)
{
    if (LIKELY(value > -2147483649.0 && value < 2147483648.0))
        return static_cast<int32_t>(value);
    return static_cast<int32_t>(toUInt32Double(value));
}

// The integer types keep the low bits of ToInt32, so a signed and an
// unsigned type of one width store the same bits.
template<typename NativeType, TypedArrayType typeValue>
struct IntegerAdaptor {
    using Type = NativeType;
    static constexpr TypedArrayType type = typeValue;
    static constexpr TypedArrayContentType contentType = TypedArrayContentType::Number;

    static Type fromInt32(int32_t value) { return static_cast<Type>(value); }
    static Type fromDouble(double value) { return static_cast<Type>(toInt32ForElement(value)); }
    static JSValue toJSValue(Type value)
    {
        if constexpr (std::is_same_v<Type, uint32_t>)
            return jsNumber(value);
        else
            return jsNumber(static_cast<int32_t>(value));
    }
};

using Int8Adaptor = IntegerAdaptor<int8_t, TypeInt8>;
using Uint8Adaptor = IntegerAdaptor<uint8_t, TypeUint8>;
using Int16Adaptor = IntegerAdaptor<int16_t, TypeInt16>;
using Uint16Adaptor = IntegerAdaptor<uint16_t, TypeUint16>;
using Int32Adaptor = IntegerAdaptor<int32_t, TypeInt32>;
using Uint32Adaptor = IntegerAdaptor<uint32_t, TypeUint32>;

struct Uint8ClampedAdaptor {
    using Type = uint8_t;
    static constexpr TypedArrayType type = TypeUint8Clamped;
    static constexpr TypedArrayContentType contentType = TypedArrayContentType::Number;

    static Type fromInt32(int32_t value) { return value < 0 ? 0 : value > 255 ? 255
                                                                              : static_cast<Type>(value); }
    static Type fromDouble(double value)
    {
        // NaN fails the first test.
        if (!(value > 0))
            return 0;
        if (value > 255)
            return 255;
        // The default rounding mode rounds ties to even (2.5 gives 2).
        return static_cast<Type>(std::lrint(value));
    }
    static JSValue toJSValue(Type value) { return jsNumber(static_cast<int32_t>(value)); }
};

// Elements are binary16 words; the conversion rounds the double once.
struct Float16Adaptor {
    using Type = uint16_t;
    static constexpr TypedArrayType type = TypeFloat16;
    static constexpr TypedArrayContentType contentType = TypedArrayContentType::Number;

    static Type fromInt32(int32_t value) { return doubleToFloat16(static_cast<double>(value)); }
    static Type fromDouble(double value) { return doubleToFloat16(value); }
    static JSValue toJSValue(Type value) { return float16ToJSValue(value); }
};

struct Float32Adaptor {
    using Type = float;
    static constexpr TypedArrayType type = TypeFloat32;
    static constexpr TypedArrayContentType contentType = TypedArrayContentType::Number;

    static Type fromInt32(int32_t value) { return static_cast<float>(value); }
    static Type fromDouble(double value) { return static_cast<float>(value); }
    static JSValue toJSValue(Type value) { return jsDoubleNumber(purifyNaN(static_cast<double>(value))); }
};

struct Float64Adaptor {
    using Type = double;
    static constexpr TypedArrayType type = TypeFloat64;
    static constexpr TypedArrayContentType contentType = TypedArrayContentType::Number;

    static Type fromInt32(int32_t value) { return static_cast<double>(value); }
    static Type fromDouble(double value) { return value; }
    static JSValue toJSValue(Type value) { return jsDoubleNumber(purifyNaN(value)); }
};

// The BigInt types store the BigInt modulo 2^64 and read back through a new
// BigInt (the shared zero for 0); see JSTypedArrayOf.cpp.
template<typename NativeType, TypedArrayType typeValue>
struct BigIntAdaptor {
    using Type = NativeType;
    static constexpr TypedArrayType type = typeValue;
    static constexpr TypedArrayContentType contentType = TypedArrayContentType::BigInt;
};

using BigInt64Adaptor = BigIntAdaptor<int64_t, TypeBigInt64>;
using BigUint64Adaptor = BigIntAdaptor<uint64_t, TypeBigUint64>;

} // namespace ZVN
