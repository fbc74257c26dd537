#pragma once

// The heap space of each kind of array-buffer view: every element type and
// DataView has a space of its own, made with the first view of that kind.

#include "heap/ClassSpaces.h"
#include "runtime/typedarray/TypedArrayType.h"

namespace ZVN {

constexpr ClassSpace classSpaceForTypedArrayType(TypedArrayType type)
{
    switch (type) {
    case TypeInt8:
        return ClassSpace::JSInt8Array;
    case TypeUint8:
        return ClassSpace::JSUint8Array;
    case TypeUint8Clamped:
        return ClassSpace::JSUint8ClampedArray;
    case TypeInt16:
        return ClassSpace::JSInt16Array;
    case TypeUint16:
        return ClassSpace::JSUint16Array;
    case TypeInt32:
        return ClassSpace::JSInt32Array;
    case TypeUint32:
        return ClassSpace::JSUint32Array;
    case TypeFloat16:
        return ClassSpace::JSFloat16Array;
    case TypeFloat32:
        return ClassSpace::JSFloat32Array;
    case TypeFloat64:
        return ClassSpace::JSFloat64Array;
    case TypeBigInt64:
        return ClassSpace::JSBigInt64Array;
    case TypeBigUint64:
        return ClassSpace::JSBigUint64Array;
    case TypeDataView:
    case NotTypedArray:
        break;
    }
    return ClassSpace::JSDataView;
}

} // namespace ZVN
