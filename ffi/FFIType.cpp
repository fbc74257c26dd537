#include "ffi/FFIType.h"

#include "ktl/text/StringView.h"

namespace ZVN::FFI {

static constexpr ASCIILiteral s_canonicalNames[numberOfTypeCodes] = {
    "char"_s,
    "i8"_s,
    "u8"_s,
    "i16"_s,
    "u16"_s,
    "i32"_s,
    "u32"_s,
    "i64"_s,
    "u64"_s,
    "f64"_s,
    "f32"_s,
    "bool"_s,
    "ptr"_s,
    "void"_s,
    "cstring"_s,
    "i64_fast"_s,
    "u64_fast"_s,
    "function"_s,
    "invalid"_s,
    "jsvalue"_s,
    "buffer"_s,
    "buffer_length"_s,
};

ASCIILiteral name(Type type)
{
    auto code = static_cast<uint8_t>(type);
    if (code >= numberOfTypeCodes)
        return "invalid"_s;
    return s_canonicalNames[code];
}

namespace {

struct AcceptedName {
    ASCIILiteral text;
    Type type;
};

// Tried in this order; the first equal text wins.
constexpr AcceptedName s_acceptedNames[] = {
    { "char"_s, Type::Char },
    { "i8"_s, Type::Int8 },
    { "u8"_s, Type::Uint8 },
    { "i16"_s, Type::Int16 },
    { "u16"_s, Type::Uint16 },
    { "i32"_s, Type::Int32 },
    { "u32"_s, Type::Uint32 },
    { "i64"_s, Type::Int64 },
    { "u64"_s, Type::Uint64 },
    { "f64"_s, Type::Double },
    { "f32"_s, Type::Float },
    { "bool"_s, Type::Bool },
    { "ptr"_s, Type::Pointer },
    { "void"_s, Type::Void },
    { "cstring"_s, Type::CString },
    { "i64_fast"_s, Type::Int64Fast },
    { "u64_fast"_s, Type::Uint64Fast },
    { "function"_s, Type::Function },
    { "jsvalue"_s, Type::JSValue },
    { "napi_value"_s, Type::JSValue },
    { "buffer"_s, Type::Buffer },
    { "buffer_length"_s, Type::BufferLength },
    { "buffer_bytelength"_s, Type::BufferLength },
    { "int8_t"_s, Type::Int8 },
    { "uint8_t"_s, Type::Uint8 },
    { "int16_t"_s, Type::Int16 },
    { "uint16_t"_s, Type::Uint16 },
    { "int32_t"_s, Type::Int32 },
    { "int"_s, Type::Int32 },
    { "c_int"_s, Type::Int32 },
    { "uint32_t"_s, Type::Uint32 },
    { "c_uint"_s, Type::Uint32 },
    { "int64_t"_s, Type::Int64 },
    { "isize"_s, Type::Int64 },
    { "uint64_t"_s, Type::Uint64 },
    { "usize"_s, Type::Uint64 },
    { "size_t"_s, Type::Uint64 },
    { "double"_s, Type::Double },
    { "float"_s, Type::Float },
    { "void*"_s, Type::Pointer },
    { "pointer"_s, Type::Pointer },
    { "char*"_s, Type::Pointer },
    { "callback"_s, Type::Function },
    { "fn"_s, Type::Function },
};

template<typename CharacterType>
bool equalsName(const CharacterType* characters, unsigned length, ASCIILiteral name)
{
    if (length != name.length())
        return false;
    for (unsigned i = 0; i < length; ++i) {
        if (characters[i] != static_cast<unsigned char>(name[i]))
            return false;
    }
    return true;
}

} // namespace

std::optional<Type> parseType(KTL::StringView text)
{
    unsigned length = text.length();
    if (!length)
        return std::nullopt;
    for (const auto& accepted : s_acceptedNames) {
        bool equal = text.is8Bit() ? equalsName(text.characters8(), length, accepted.text)
                                   : equalsName(text.characters16(), length, accepted.text);
        if (equal)
            return accepted.type;
    }
    return std::nullopt;
}

} // namespace ZVN::FFI
