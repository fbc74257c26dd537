// korvel's groups over the FFI's pure helpers: type names and traits,
// signatures, and the double-to-int64 conversion. Each check's source text is
// printed verbatim when it fails.

#include "ffi/FFICallLayout.h"
#include "ffi/FFISignature.h"
#include "ffi/FFISignatureRegistry.h"
#include "ffi/FFIType.h"
#include "ffi/FFIValueConversions.h"
#include "ffi/tests/korvel/KorvelGroups.h"
#include "ffi/tests/korvel/KorvelReport.h"
#include "ktl/containers/Vector.h"
#include "ktl/text/String.h"
#include "ktl/text/StringView.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace ZVN::Korvel {

using FFI::ArgClass;
using FFI::Type;
using KTL::StringView;

namespace {

struct TypeName {
    Type type;
    ASCIILiteral name;
};

// Every type code but the reserved one, with its canonical name.
constexpr TypeName s_canonicalNames[] = {
    { Type::Char, "char"_s },
    { Type::Int8, "i8"_s },
    { Type::Uint8, "u8"_s },
    { Type::Int16, "i16"_s },
    { Type::Uint16, "u16"_s },
    { Type::Int32, "i32"_s },
    { Type::Uint32, "u32"_s },
    { Type::Int64, "i64"_s },
    { Type::Uint64, "u64"_s },
    { Type::Double, "f64"_s },
    { Type::Float, "f32"_s },
    { Type::Bool, "bool"_s },
    { Type::Pointer, "ptr"_s },
    { Type::Void, "void"_s },
    { Type::CString, "cstring"_s },
    { Type::Int64Fast, "i64_fast"_s },
    { Type::Uint64Fast, "u64_fast"_s },
    { Type::Function, "function"_s },
    { Type::JSValue, "jsvalue"_s },
    { Type::Buffer, "buffer"_s },
    { Type::BufferLength, "buffer_length"_s },
};

// Every alias and the type it names.
constexpr TypeName s_aliases[] = {
    { Type::Int8, "int8_t"_s },
    { Type::Uint8, "uint8_t"_s },
    { Type::Int16, "int16_t"_s },
    { Type::Uint16, "uint16_t"_s },
    { Type::Int32, "int32_t"_s },
    { Type::Int32, "int"_s },
    { Type::Int32, "c_int"_s },
    { Type::Uint32, "uint32_t"_s },
    { Type::Uint32, "c_uint"_s },
    { Type::Int64, "int64_t"_s },
    { Type::Int64, "isize"_s },
    { Type::Uint64, "uint64_t"_s },
    { Type::Uint64, "usize"_s },
    { Type::Uint64, "size_t"_s },
    { Type::Double, "double"_s },
    { Type::Float, "float"_s },
    { Type::Pointer, "void*"_s },
    { Type::Pointer, "pointer"_s },
    { Type::Pointer, "char*"_s },
    { Type::Function, "callback"_s },
    { Type::Function, "fn"_s },
    { Type::JSValue, "napi_value"_s },
    { Type::BufferLength, "buffer_bytelength"_s },
};

ArgClass expectedArgClass(Type type)
{
    switch (type) {
    case Type::Double:
        return ArgClass::Double;
    case Type::Float:
        return ArgClass::Float;
    case Type::Void:
        return ArgClass::Void;
    default:
        return ArgClass::Integer;
    }
}

bool nameIs(Type type, const char* text)
{
    return !strcmp(FFI::name(type).characters(), text);
}

} // namespace

const Type s_usableArgumentTypes[20] = {
    Type::Char,
    Type::Int8,
    Type::Uint8,
    Type::Int16,
    Type::Uint16,
    Type::Int32,
    Type::Uint32,
    Type::Int64,
    Type::Uint64,
    Type::Double,
    Type::Float,
    Type::Bool,
    Type::Pointer,
    Type::CString,
    Type::Int64Fast,
    Type::Uint64Fast,
    Type::Function,
    Type::JSValue,
    Type::Buffer,
    Type::BufferLength,
};

void testTypeTraits()
{
    // The codes are part of the interface: signatures store them and
    // diagnostics print them.
    CHECK(sizeof(Type) == 1);
    CHECK(static_cast<unsigned>(Type::Char) == 0);
    CHECK(static_cast<unsigned>(Type::Int8) == 1);
    CHECK(static_cast<unsigned>(Type::Uint8) == 2);
    CHECK(static_cast<unsigned>(Type::Int16) == 3);
    CHECK(static_cast<unsigned>(Type::Uint16) == 4);
    CHECK(static_cast<unsigned>(Type::Int32) == 5);
    CHECK(static_cast<unsigned>(Type::Uint32) == 6);
    CHECK(static_cast<unsigned>(Type::Int64) == 7);
    CHECK(static_cast<unsigned>(Type::Uint64) == 8);
    CHECK(static_cast<unsigned>(Type::Double) == 9);
    CHECK(static_cast<unsigned>(Type::Float) == 10);
    CHECK(static_cast<unsigned>(Type::Bool) == 11);
    CHECK(static_cast<unsigned>(Type::Pointer) == 12);
    CHECK(static_cast<unsigned>(Type::Void) == 13);
    CHECK(static_cast<unsigned>(Type::CString) == 14);
    CHECK(static_cast<unsigned>(Type::Int64Fast) == 15);
    CHECK(static_cast<unsigned>(Type::Uint64Fast) == 16);
    CHECK(static_cast<unsigned>(Type::Function) == 17);
    CHECK(static_cast<unsigned>(Type::RESERVED_WasNapiEnv) == 18);
    CHECK(static_cast<unsigned>(Type::JSValue) == 19);
    CHECK(static_cast<unsigned>(Type::Buffer) == 20);
    CHECK(static_cast<unsigned>(Type::BufferLength) == 21);

    for (const TypeName& entry : s_canonicalNames) {
        CHECK(!strcmp(FFI::name(entry.type).characters(), entry.name.characters()));
        std::optional<Type> parsed = FFI::parseType(StringView(entry.name));
        CHECK(parsed.has_value());
        if (parsed.has_value())
            CHECK(*parsed == entry.type);
    }
    for (const TypeName& entry : s_aliases) {
        std::optional<Type> parsed = FFI::parseType(StringView(entry.name));
        CHECK(parsed.has_value());
        if (parsed.has_value())
            CHECK(*parsed == entry.type);
    }
    CHECK(!FFI::parseType(StringView("int128"_s)).has_value());
    CHECK(!FFI::parseType(StringView(""_s)).has_value());
    CHECK(!FFI::parseType(StringView("I32"_s)).has_value());

    for (unsigned code = 0; code < FFI::numberOfTypeCodes; ++code) {
        auto type = static_cast<Type>(code);
        ArgClass expected = expectedArgClass(type);
        CHECK(FFI::argClass(type) == expected);
        CHECK(FFI::isValidArgumentType(type) == (type != Type::Void && type != Type::RESERVED_WasNapiEnv));
        CHECK_EQ(FFI::isValidReturnType(type), type != Type::RESERVED_WasNapiEnv && type != Type::Buffer && type != Type::BufferLength);
    }

    // The argument classes are printed as layouts' return classes.
    CHECK(sizeof(ArgClass) == 1);
    CHECK(static_cast<unsigned>(ArgClass::Void) == 0);
    CHECK(static_cast<unsigned>(ArgClass::Integer) == 1);
    CHECK(static_cast<unsigned>(ArgClass::Float) == 2);
    CHECK(static_cast<unsigned>(ArgClass::Double) == 3);
    CHECK(FFI::numberOfTypeCodes == 22);
    // Natural sizes, the stack placement of natural packing.
    CHECK(FFI::naturalSize(Type::Char) == 1);
    CHECK(FFI::naturalSize(Type::Int8) == 1);
    CHECK(FFI::naturalSize(Type::Uint8) == 1);
    CHECK(FFI::naturalSize(Type::Int16) == 2);
    CHECK(FFI::naturalSize(Type::Uint16) == 2);
    CHECK(FFI::naturalSize(Type::Int32) == 4);
    CHECK(FFI::naturalSize(Type::Uint32) == 4);
    CHECK(FFI::naturalSize(Type::Int64) == 8);
    CHECK(FFI::naturalSize(Type::Uint64) == 8);
    CHECK(FFI::naturalSize(Type::Double) == 8);
    CHECK(FFI::naturalSize(Type::Float) == 4);
    CHECK(FFI::naturalSize(Type::Bool) == 1);
    CHECK(FFI::naturalSize(Type::Pointer) == 8);
    CHECK(FFI::naturalSize(Type::Void) == 0);
    CHECK(FFI::naturalSize(Type::CString) == 8);
    CHECK(FFI::naturalSize(Type::Int64Fast) == 8);
    CHECK(FFI::naturalSize(Type::Uint64Fast) == 8);
    CHECK(FFI::naturalSize(Type::Function) == 8);
    CHECK(FFI::naturalSize(Type::RESERVED_WasNapiEnv) == 8);
    CHECK(FFI::naturalSize(Type::JSValue) == 8);
    CHECK(FFI::naturalSize(Type::Buffer) == 8);
    CHECK(FFI::naturalSize(Type::BufferLength) == 8);
    // The reserved code and codes past the table have no name of their own.
    CHECK(FFI::name(Type::BufferLength).length() == 13);
    CHECK(nameIs(Type::RESERVED_WasNapiEnv, "invalid"));
    CHECK(nameIs(static_cast<Type>(22), "invalid"));
    CHECK(!FFI::parseType(StringView("invalid"_s)).has_value());
    CHECK(!FFI::parseType(StringView("i32x"_s)).has_value());
    const UChar wideI32[] = { 'i', '3', '2' };
    CHECK(FFI::parseType(StringView(std::span<const UChar>(wideI32))) == Type::Int32);
}

void testSignatures()
{
    Vector<Type> intAndDouble { Type::Int32, Type::Double };
    RefPtr<FFI::Signature> a = FFI::Signature::tryCreate(intAndDouble.span(), Type::Double);
    RefPtr<FFI::Signature> b = FFI::Signature::tryCreate(intAndDouble.span(), Type::Double);
    CHECK(!!a);
    CHECK(!!b);
    if (!a || !b)
        return;

    CHECK(a.get() == b.get());
    CHECK(*a == *b);
    CHECK_EQ(a->hash(), b->hash());
    {
        Ref<FFI::Signature> viaRegistry = FFI::SignatureRegistry::singleton().intern(intAndDouble.span(), Type::Double);
        CHECK(viaRegistry.ptr() == a.get());
    }

    CHECK(a->toString() == "f64(i32,f64)"_s);
    CHECK_EQ(a->argumentCount(), 2u);
    CHECK_EQ(a->slotCount(), 3u);
    CHECK_EQ(a->slotBufferBytes(), 24u);
    CHECK(a->argumentType(0) == Type::Int32);
    CHECK(a->argumentType(1) == Type::Double);
    CHECK(a->returnType() == Type::Double);

    RefPtr<FFI::Signature> c = FFI::Signature::tryCreate(intAndDouble.span(), Type::Float);
    CHECK(!!c);
    if (c) {
        CHECK(c.get() != a.get());
        CHECK(!(*c == *a));
        CHECK(c->toString() == "f32(i32,f64)"_s);
    }

    Vector<Type> doubleAndInt { Type::Double, Type::Int32 };
    RefPtr<FFI::Signature> d = FFI::Signature::tryCreate(doubleAndInt.span(), Type::Double);
    CHECK(!!d);
    if (d) {
        CHECK(d.get() != a.get());
        CHECK(d->toString() == "f64(f64,i32)"_s);
    }

    Vector<Type> intAndJSValue { Type::Int32, Type::JSValue };
    RefPtr<FFI::Signature> jsvalueSignature = FFI::Signature::tryCreate(intAndJSValue.span(), Type::JSValue);
    CHECK(!!jsvalueSignature);
    if (jsvalueSignature) {
        CHECK_EQ(jsvalueSignature->argumentCount(), 2u);
        CHECK_EQ(jsvalueSignature->slotCount(), 3u);
        CHECK(jsvalueSignature->toString() == "jsvalue(i32,jsvalue)"_s);
    }

    RefPtr<FFI::Signature> empty = FFI::Signature::tryCreate({}, Type::Void);
    CHECK(!!empty);
    if (empty) {
        CHECK_EQ(empty->argumentCount(), 0u);
        CHECK_EQ(empty->slotCount(), 1u);
        CHECK(empty->toString() == "void()"_s);
    }

    {
        Vector<Type> thirtyTwo(32, Type::Int32);
        Vector<Type> thirtyThree(33, Type::Int32);
        Vector<Type> voidArg { Type::Int32, Type::Void };
        Vector<Type> reservedArg { Type::RESERVED_WasNapiEnv };
        Vector<Type> bufferLengthArg { Type::Pointer, Type::BufferLength };
        Vector<Type> oneInt { Type::Int32 };
        CHECK(!!FFI::Signature::tryCreate(thirtyTwo.span(), Type::Int64));
        CHECK(!FFI::Signature::tryCreate(thirtyThree.span(), Type::Int64));
        CHECK(!FFI::Signature::tryCreate(voidArg.span(), Type::Int32));
        CHECK(!FFI::Signature::tryCreate(reservedArg.span(), Type::Int32));
        CHECK(!!FFI::Signature::tryCreate(bufferLengthArg.span(), Type::Uint64));
        CHECK(!!FFI::Signature::tryCreate(oneInt.span(), Type::JSValue));
        CHECK(!!FFI::Signature::tryCreate(oneInt.span(), Type::Void));
        // Buffers are arguments only, and the argument limit is 32.
        CHECK(!FFI::Signature::tryCreate(oneInt.span(), Type::Buffer));
        CHECK(!FFI::Signature::tryCreate(oneInt.span(), Type::BufferLength));
        CHECK(FFI::Signature::maximumArgumentCount == 32);
    }

    RefPtr<FFI::Signature> every = FFI::Signature::tryCreate(s_usableArgumentTypes, Type::Char);
    CHECK(!!every);
    if (every) {
        CHECK_EQ(every->argumentCount(), 20u);
        CHECK(every->toString() == "char(char,i8,u8,i16,u16,i32,u32,i64,u64,f64,f32,bool,ptr,cstring,i64_fast,u64_fast,function,jsvalue,buffer,buffer_length)"_s);
    }
}

void testDoubleToInt64()
{
    // In range the conversion truncates toward zero.
    CHECK_EQ(FFI::doubleToInt64(0.0), 0);
    CHECK_EQ(FFI::doubleToInt64(-0.0), 0);
    CHECK_EQ(FFI::doubleToInt64(0.999), 0);
    CHECK_EQ(FFI::doubleToInt64(-0.999), 0);
    CHECK_EQ(FFI::doubleToInt64(1.5), 1);
    CHECK_EQ(FFI::doubleToInt64(-1.5), -1);
    CHECK_EQ(FFI::doubleToInt64(4294967296.5), 4294967296ll);
    CHECK_EQ(FFI::doubleToInt64(-4294967296.5), -4294967296ll);
    CHECK_EQ(FFI::doubleToInt64(9007199254740993.0), 9007199254740992ll);
    CHECK_EQ(FFI::doubleToInt64(1e18), 1000000000000000000ll);
    CHECK_EQ(FFI::doubleToInt64(9223372036854774784.0), 9223372036854774784ll);
    CHECK_EQ(FFI::doubleToInt64(-9223372036854775808.0), std::numeric_limits<int64_t>::min());

    // Everything else gives the processor's "indefinite" value.
    const int64_t indefinite = std::numeric_limits<int64_t>::min();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double twoTo63 = 9223372036854775808.0;
    const double twoTo64 = 18446744073709551616.0;
    CHECK_EQ(FFI::doubleToInt64(nan), indefinite);
    CHECK_EQ(FFI::doubleToInt64(inf), indefinite);
    CHECK_EQ(FFI::doubleToInt64(-inf), indefinite);
    CHECK_EQ(FFI::doubleToInt64(twoTo63), indefinite);
    CHECK_EQ(FFI::doubleToInt64(twoTo64), indefinite);
    CHECK_EQ(FFI::doubleToInt64(-twoTo64), indefinite);
}

} // namespace ZVN::Korvel
