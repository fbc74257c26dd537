#pragma once

// How a typed array reads a property name: an array index (0 .. 2^32 - 2),
// a large integer index (a canonical numeric name of an integer from
// 2^32 - 1 up to below 2^64), another canonical numeric name ("-0", "1.5",
// "NaN", "Infinity": never a property of a typed array), or an ordinary
// name. A name is canonical numeric when the shortest text of its number is
// the name itself.

#include "runtime/object/Identifier.h"

#include <cstdint>

namespace ZVN {

enum class TypedArrayNameKind : uint8_t {
    Ordinary,
    ArrayIndex,
    LargeIndex,
    InvalidNumeric,
};

struct TypedArrayName {
    TypedArrayNameKind kind;
    // The index of the two index kinds.
    uint64_t index;
};

// For a name that is no array index: a large index, an invalid numeric name
// or an ordinary one. Allocates nothing.
TypedArrayName canonicalNumericIndexString(PropertyName);

// parseIndex, then canonicalNumericIndexString.
inline TypedArrayName classifyTypedArrayName(PropertyName name)
{
    if (std::optional<uint32_t> index = parseIndex(name))
        return { TypedArrayNameKind::ArrayIndex, *index };
    return canonicalNumericIndexString(name);
}

} // namespace ZVN
