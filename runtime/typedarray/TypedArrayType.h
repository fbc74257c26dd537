#pragma once

// The element type of an array-buffer view. A view's cell type is
// Int8ArrayType - 1 plus its code; per-type realm data lives in arrays
// indexed by the code minus 1.

#include "runtime/object/JSType.h"

#include <cstdint>

namespace ZVN {

enum TypedArrayType : uint8_t {
    NotTypedArray = 0,
    TypeInt8,
    TypeUint8,
    TypeUint8Clamped,
    TypeInt16,
    TypeUint16,
    TypeInt32,
    TypeUint32,
    TypeFloat16,
    TypeFloat32,
    TypeFloat64,
    TypeBigInt64,
    TypeBigUint64,
    TypeDataView,
};

constexpr unsigned numberOfTypedArrayTypes = TypeBigUint64;
constexpr unsigned numberOfTypedArrayTypesIncludingDataView = TypeDataView;

constexpr JSType typeForTypedArrayType(TypedArrayType type)
{
    return static_cast<JSType>(Int8ArrayType - 1 + type);
}
static_assert(typeForTypedArrayType(TypeDataView) == DataViewType);

// Bytes per element ("BYTES_PER_ELEMENT"); 1 for DataView.
constexpr unsigned elementSize(TypedArrayType type)
{
    switch (type) {
    case TypeInt16:
    case TypeUint16:
    case TypeFloat16:
        return 2;
    case TypeInt32:
    case TypeUint32:
    case TypeFloat32:
        return 4;
    case TypeFloat64:
    case TypeBigInt64:
    case TypeBigUint64:
        return 8;
    default:
        return 1;
    }
}

} // namespace ZVN
