#pragma once

// The one-byte codes of the native value types that cross the FFI, their
// names and the traits that signatures, call layouts, thunks and conversions
// consult. The numeric values are part of the interface: signatures store
// them, diagnostics print them and korvel compares them.

#include "ktl/text/ASCIILiteral.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace KTL {
class StringView;
}

namespace ZVN::FFI {

enum class Type : uint8_t {
    Char = 0,
    Int8 = 1,
    Uint8 = 2,
    Int16 = 3,
    Uint16 = 4,
    Int32 = 5,
    Uint32 = 6,
    Int64 = 7,
    Uint64 = 8,
    Double = 9,
    Float = 10,
    Bool = 11,
    Pointer = 12,
    Void = 13,
    CString = 14,
    Int64Fast = 15,
    Uint64Fast = 16,
    Function = 17,
    // Never valid: no name parses to it and no signature holds it.
    RESERVED_WasNapiEnv = 18,
    JSValue = 19,
    Buffer = 20,
    BufferLength = 21,
};

constexpr unsigned numberOfTypeCodes = 22;

// The register class a value travels in; also a layout's return class.
enum class ArgClass : uint8_t {
    Void = 0,
    Integer = 1,
    Float = 2,
    Double = 3,
};

// The canonical name; "invalid" for the reserved code and codes above 21.
ASCIILiteral name(Type);

// The code whose canonical name or alias equals the text exactly (letter case
// included); nothing for any other text.
std::optional<Type> parseType(KTL::StringView);

constexpr ArgClass argClass(Type type)
{
    switch (type) {
    case Type::Void:
        return ArgClass::Void;
    case Type::Double:
        return ArgClass::Double;
    case Type::Float:
        return ArgClass::Float;
    default:
        return ArgClass::Integer;
    }
}

constexpr bool isFloatingType(Type type)
{
    return type == Type::Double || type == Type::Float;
}

constexpr bool isValidReturnType(Type type)
{
    return type != Type::RESERVED_WasNapiEnv && type != Type::Buffer && type != Type::BufferLength
        && static_cast<uint8_t>(type) < numberOfTypeCodes;
}

constexpr bool isValidArgumentType(Type type)
{
    return type != Type::Void && type != Type::RESERVED_WasNapiEnv && static_cast<uint8_t>(type) < numberOfTypeCodes;
}

// Size and alignment of a stack argument under natural packing.
constexpr unsigned naturalSize(Type type)
{
    switch (type) {
    case Type::Char:
    case Type::Int8:
    case Type::Uint8:
    case Type::Bool:
        return 1;
    case Type::Int16:
    case Type::Uint16:
        return 2;
    case Type::Int32:
    case Type::Uint32:
    case Type::Float:
        return 4;
    case Type::Void:
        return 0;
    default:
        return static_cast<uint8_t>(type) < numberOfTypeCodes ? 8 : 0;
    }
}

} // namespace ZVN::FFI
