#include "ffi/FFIType.h"
#include "ktl/text/StringView.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using ZVN::FFI::ArgClass;
using ZVN::FFI::Type;
namespace FFI = ZVN::FFI;

std::optional<Type> parse8(const std::string& text)
{
    return FFI::parseType(KTL::StringView(std::span<const LChar>(reinterpret_cast<const LChar*>(text.data()), text.size())));
}

std::optional<Type> parse16(const std::string& text)
{
    std::vector<UChar> wide(text.begin(), text.end());
    return FFI::parseType(KTL::StringView(std::span<const UChar>(wide.data(), wide.size())));
}

struct NamedType {
    const char* text;
    Type type;
};

// Every canonical name and every alias.
constexpr NamedType acceptedNames[] = {
    { "char", Type::Char },
    { "i8", Type::Int8 },
    { "u8", Type::Uint8 },
    { "i16", Type::Int16 },
    { "u16", Type::Uint16 },
    { "i32", Type::Int32 },
    { "u32", Type::Uint32 },
    { "i64", Type::Int64 },
    { "u64", Type::Uint64 },
    { "f64", Type::Double },
    { "f32", Type::Float },
    { "bool", Type::Bool },
    { "ptr", Type::Pointer },
    { "void", Type::Void },
    { "cstring", Type::CString },
    { "i64_fast", Type::Int64Fast },
    { "u64_fast", Type::Uint64Fast },
    { "function", Type::Function },
    { "jsvalue", Type::JSValue },
    { "buffer", Type::Buffer },
    { "buffer_length", Type::BufferLength },
    { "int8_t", Type::Int8 },
    { "uint8_t", Type::Uint8 },
    { "int16_t", Type::Int16 },
    { "uint16_t", Type::Uint16 },
    { "int32_t", Type::Int32 },
    { "int", Type::Int32 },
    { "c_int", Type::Int32 },
    { "uint32_t", Type::Uint32 },
    { "c_uint", Type::Uint32 },
    { "int64_t", Type::Int64 },
    { "isize", Type::Int64 },
    { "uint64_t", Type::Uint64 },
    { "usize", Type::Uint64 },
    { "size_t", Type::Uint64 },
    { "double", Type::Double },
    { "float", Type::Float },
    { "void*", Type::Pointer },
    { "pointer", Type::Pointer },
    { "char*", Type::Pointer },
    { "callback", Type::Function },
    { "fn", Type::Function },
    { "napi_value", Type::JSValue },
    { "buffer_bytelength", Type::BufferLength },
};

TEST(FFIType, ParsesEveryCanonicalNameAndAliasInBothWidths)
{
    for (const auto& accepted : acceptedNames) {
        EXPECT_EQ(parse8(accepted.text), accepted.type) << accepted.text;
        EXPECT_EQ(parse16(accepted.text), accepted.type) << accepted.text;
    }
}

TEST(FFIType, RejectsTextsThatAreNotExactlyANameLetterCaseIncluded)
{
    for (const char* text : { "", "I32", "int128", "i32x", " i32", "i32 ", "Void", "napi_env", "buffer_len", "f", "invalid" }) {
        EXPECT_FALSE(parse8(text).has_value()) << '"' << text << '"';
        EXPECT_FALSE(parse16(text).has_value()) << '"' << text << '"';
    }
    // A 16-bit character whose low byte spells a name's letter is no match.
    std::vector<UChar> wide { 0x169, '3', '2' };
    EXPECT_FALSE(FFI::parseType(KTL::StringView(std::span<const UChar>(wide.data(), wide.size()))).has_value());
}

TEST(FFIType, NamesRoundTripAndInvalidCodesAreNamedInvalid)
{
    for (unsigned code = 0; code < FFI::numberOfTypeCodes; ++code) {
        auto type = static_cast<Type>(code);
        std::string text = FFI::name(type).characters();
        EXPECT_EQ(text.size(), FFI::name(type).length());
        if (type == Type::RESERVED_WasNapiEnv) {
            EXPECT_EQ(text, "invalid");
            continue;
        }
        EXPECT_EQ(parse8(text), type) << text;
    }
    EXPECT_STREQ(FFI::name(static_cast<Type>(22)).characters(), "invalid");
    EXPECT_STREQ(FFI::name(static_cast<Type>(255)).characters(), "invalid");
    EXPECT_FALSE(parse8("invalid").has_value());
}

TEST(FFIType, TraitsPerCode)
{
    struct Row {
        Type type;
        ArgClass argClass;
        bool validReturn;
        bool validArgument;
        unsigned naturalSize;
    };
    const Row rows[] = {
        { Type::Char, ArgClass::Integer, true, true, 1 },
        { Type::Int8, ArgClass::Integer, true, true, 1 },
        { Type::Uint8, ArgClass::Integer, true, true, 1 },
        { Type::Int16, ArgClass::Integer, true, true, 2 },
        { Type::Uint16, ArgClass::Integer, true, true, 2 },
        { Type::Int32, ArgClass::Integer, true, true, 4 },
        { Type::Uint32, ArgClass::Integer, true, true, 4 },
        { Type::Int64, ArgClass::Integer, true, true, 8 },
        { Type::Uint64, ArgClass::Integer, true, true, 8 },
        { Type::Double, ArgClass::Double, true, true, 8 },
        { Type::Float, ArgClass::Float, true, true, 4 },
        { Type::Bool, ArgClass::Integer, true, true, 1 },
        { Type::Pointer, ArgClass::Integer, true, true, 8 },
        { Type::Void, ArgClass::Void, true, false, 0 },
        { Type::CString, ArgClass::Integer, true, true, 8 },
        { Type::Int64Fast, ArgClass::Integer, true, true, 8 },
        { Type::Uint64Fast, ArgClass::Integer, true, true, 8 },
        { Type::Function, ArgClass::Integer, true, true, 8 },
        { Type::RESERVED_WasNapiEnv, ArgClass::Integer, false, false, 8 },
        { Type::JSValue, ArgClass::Integer, true, true, 8 },
        { Type::Buffer, ArgClass::Integer, false, true, 8 },
        { Type::BufferLength, ArgClass::Integer, false, true, 8 },
    };
    ASSERT_EQ(std::size(rows), FFI::numberOfTypeCodes);
    for (unsigned code = 0; code < FFI::numberOfTypeCodes; ++code) {
        const Row& row = rows[code];
        ASSERT_EQ(static_cast<unsigned>(row.type), code);
        EXPECT_EQ(FFI::argClass(row.type), row.argClass) << code;
        EXPECT_EQ(FFI::isValidReturnType(row.type), row.validReturn) << code;
        EXPECT_EQ(FFI::isValidArgumentType(row.type), row.validArgument) << code;
        EXPECT_EQ(FFI::naturalSize(row.type), row.naturalSize) << code;
    }
    EXPECT_FALSE(FFI::isValidReturnType(static_cast<Type>(22)));
    EXPECT_FALSE(FFI::isValidArgumentType(static_cast<Type>(22)));
}

} // namespace
