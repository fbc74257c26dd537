#pragma once

// The 8-bit indexing mode of an object, kept in its structure and copied into
// bits 0-5 of the cell header's indexing byte (bits 6 and 7 of that byte are
// the cell lock's).

#include <cstdint>

namespace ZVN {

using IndexingType = uint8_t;

constexpr IndexingType IsArray = 0x01;
constexpr IndexingType IndexingShapeMask = 0x0e;
constexpr IndexingType NoIndexingShape = 0x00;
constexpr IndexingType UndecidedShape = 0x02;
constexpr IndexingType Int32Shape = 0x04;
constexpr IndexingType DoubleShape = 0x06;
constexpr IndexingType ContiguousShape = 0x08;
constexpr IndexingType ArrayStorageShape = 0x0a;
constexpr IndexingType SlowPutArrayStorageShape = 0x0c;
constexpr IndexingType CopyOnWrite = 0x10;
constexpr IndexingType MayHaveIndexedAccessors = 0x20;
constexpr IndexingType AllIndexingBits = 0x3f;

constexpr IndexingType NonArray = NoIndexingShape;
constexpr IndexingType NonArrayWithSlowPutArrayStorage = SlowPutArrayStorageShape;
constexpr IndexingType ArrayWithSlowPutArrayStorage = IsArray | SlowPutArrayStorageShape;

// The array bit and the shape: what indexed access switches on.
inline constexpr IndexingType lowFourBits(IndexingType mode)
{
    return mode & (IsArray | IndexingShapeMask);
}

inline constexpr bool hasAnyArrayStorage(IndexingType mode)
{
    return (mode & IndexingShapeMask) >= ArrayStorageShape;
}

} // namespace ZVN
