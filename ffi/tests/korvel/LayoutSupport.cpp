#include "ffi/tests/korvel/LayoutSupport.h"

#include "ffi/FFISignature.h"
#include "ffi/tests/korvel/KorvelGroups.h"
#include "ffi/tests/korvel/KorvelReport.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/SystemFacts.h"
#include "ktl/print/DataLog.h"
#include "ktl/print/StringPrinting.h"
#include "ktl/random/WeakRandom.h"
#include "ktl/text/CString.h"
#include "ktl/text/String.h"

#include <cstring>
#include <initializer_list>

namespace ZVN::Korvel {

using FFI::ArgClass;
using FFI::ArgLocation;
using FFI::CallingConvention;
using FFI::CallLayout;
using FFI::CallSide;
using FFI::Type;

const LayoutVariant s_layoutVariants[4] = {
    { CallingConvention::SysV64, 0, "SysV64" },
    { CallingConvention::AAPCS64, 0, "AAPCS64(8-byte slots)" },
    { CallingConvention::AAPCS64, 1, "AAPCS64(Tarrow natural packing)" },
    { CallingConvention::Win64, 0, "Win64" },
};

const char* conventionName(CallingConvention cc, unsigned variant)
{
    switch (cc) {
    case CallingConvention::SysV64:
        return "SysV64";
    case CallingConvention::AAPCS64:
        return variant ? "AAPCS64(Tarrow natural packing)" : "AAPCS64(8-byte slots)";
    case CallingConvention::Win64:
        return "Win64";
    }
    return "?";
}

const LayoutComputation s_ffiLayoutComputation = {
    [](CallingConvention cc, bool naturalPacking, const FFI::Signature& signature, CallSide side) {
        return FFI::computeCallLayout(cc, naturalPacking, signature, side);
    },
    [](CallingConvention cc, const FFI::Signature& signature, CallSide side) {
        return FFI::computeCallLayout(cc, signature, side);
    },
};

namespace {

struct CorpusRow {
    const char* label;
    std::initializer_list<Type> arguments;
    Type returnType;
    const char* goldens[4];
};

} // namespace

Vector<GoldenEntry> buildGoldenCorpus()
{
    using enum Type;
    // Label, argument types, return type, then the goldens for SysV64,
    // AAPCS64 with 8-byte slots, AAPCS64 with natural packing and Win64.
    static const CorpusRow rows[] = {
        { "void()", {}, Void,
            { "#0 rv", "#0 rv", "#0 rv", "#32 rv" } },
        { "i32(i32)", { Int32 }, Int32,
            { "g0 #0 ri", "g0 #0 ri", "g0 #0 ri", "g0 #32 ri" } },
        { "f64(f64)", { Double }, Double,
            { "f0 #0 rd", "f0 #0 rd", "f0 #0 rd", "f0 #32 rd" } },
        { "f32(f32)", { Float }, Float,
            { "f0 #0 rf", "f0 #0 rf", "f0 #0 rf", "f0 #32 rf" } },
        { "i64(i64)", { Int64 }, Int64,
            { "g0 #0 ri", "g0 #0 ri", "g0 #0 ri", "g0 #32 ri" } },
        { "ptr(ptr)", { Pointer }, Pointer,
            { "g0 #0 ri", "g0 #0 ri", "g0 #0 ri", "g0 #32 ri" } },
        { "bool(bool)", { Bool }, Bool,
            { "g0 #0 ri", "g0 #0 ri", "g0 #0 ri", "g0 #32 ri" } },
        { "char(char)", { Char }, Char,
            { "g0 #0 ri", "g0 #0 ri", "g0 #0 ri", "g0 #32 ri" } },
        { "i64(i32,i32)", { Int32, Int32 }, Int64,
            { "g0 g1 #0 ri", "g0 g1 #0 ri", "g0 g1 #0 ri", "g0 g1 #32 ri" } },
        { "f64(f64,f64)", { Double, Double }, Double,
            { "f0 f1 #0 rd", "f0 f1 #0 rd", "f0 f1 #0 rd", "f0 f1 #32 rd" } },
        { "f64(i32,f64)", { Int32, Double }, Double,
            { "g0 f0 #0 rd", "g0 f0 #0 rd", "g0 f0 #0 rd", "g0 f1 #32 rd" } },
        { "f64(f64,i32)", { Double, Int32 }, Double,
            { "f0 g0 #0 rd", "f0 g0 #0 rd", "f0 g0 #0 rd", "f0 g1 #32 rd" } },
        { "f64(i32,f64,i64,f32,ptr)", { Int32, Double, Int64, Float, Pointer }, Double,
            { "g0 f0 g1 f1 g2 #0 rd", "g0 f0 g1 f1 g2 #0 rd", "g0 f0 g1 f1 g2 #0 rd", "g0 f1 g2 f3 s32 #48 rd" } },
        { "i64(i32x6)", { Int32, Int32, Int32, Int32, Int32, Int32 }, Int64,
            { "g0 g1 g2 g3 g4 g5 #0 ri", "g0 g1 g2 g3 g4 g5 #0 ri", "g0 g1 g2 g3 g4 g5 #0 ri", "g0 g1 g2 g3 s32 s40 #48 ri" } },
        { "i64(i32x7)", { Int32, Int32, Int32, Int32, Int32, Int32, Int32 }, Int64,
            { "g0 g1 g2 g3 g4 g5 s0 #16 ri", "g0 g1 g2 g3 g4 g5 g6 #0 ri", "g0 g1 g2 g3 g4 g5 g6 #0 ri", "g0 g1 g2 g3 s32 s40 s48 #64 ri" } },
        { "i64(i32x8)", { Int32, Int32, Int32, Int32, Int32, Int32, Int32, Int32 }, Int64,
            { "g0 g1 g2 g3 g4 g5 s0 s8 #16 ri", "g0 g1 g2 g3 g4 g5 g6 g7 #0 ri", "g0 g1 g2 g3 g4 g5 g6 g7 #0 ri", "g0 g1 g2 g3 s32 s40 s48 s56 #64 ri" } },
        { "i64(i32x9)", { Int32, Int32, Int32, Int32, Int32, Int32, Int32, Int32, Int32 }, Int64,
            { "g0 g1 g2 g3 g4 g5 s0 s8 s16 #32 ri", "g0 g1 g2 g3 g4 g5 g6 g7 s0 #16 ri", "g0 g1 g2 g3 g4 g5 g6 g7 s0 #16 ri", "g0 g1 g2 g3 s32 s40 s48 s56 s64 #80 ri" } },
        { "i64(i32x12)", { Int32, Int32, Int32, Int32, Int32, Int32, Int32, Int32, Int32, Int32, Int32, Int32 }, Int64,
            { "g0 g1 g2 g3 g4 g5 s0 s8 s16 s24 s32 s40 #48 ri", "g0 g1 g2 g3 g4 g5 g6 g7 s0 s8 s16 s24 #32 ri", "g0 g1 g2 g3 g4 g5 g6 g7 s0 s4 s8 s12 #16 ri", "g0 g1 g2 g3 s32 s40 s48 s56 s64 s72 s80 s88 #96 ri" } },
        { "i64(i32x16)", { Int32, Int32, Int32, Int32, Int32, Int32, Int32, Int32, Int32, Int32, Int32, Int32, Int32, Int32, Int32, Int32 }, Int64,
            { "g0 g1 g2 g3 g4 g5 s0 s8 s16 s24 s32 s40 s48 s56 s64 s72 #80 ri", "g0 g1 g2 g3 g4 g5 g6 g7 s0 s8 s16 s24 s32 s40 s48 s56 #64 ri", "g0 g1 g2 g3 g4 g5 g6 g7 s0 s4 s8 s12 s16 s20 s24 s28 #32 ri", "g0 g1 g2 g3 s32 s40 s48 s56 s64 s72 s80 s88 s96 s104 s112 s120 #128 ri" } },
        { "f64(f64x8)", { Double, Double, Double, Double, Double, Double, Double, Double }, Double,
            { "f0 f1 f2 f3 f4 f5 f6 f7 #0 rd", "f0 f1 f2 f3 f4 f5 f6 f7 #0 rd", "f0 f1 f2 f3 f4 f5 f6 f7 #0 rd", "f0 f1 f2 f3 s32 s40 s48 s56 #64 rd" } },
        { "f64(f64x9)", { Double, Double, Double, Double, Double, Double, Double, Double, Double }, Double,
            { "f0 f1 f2 f3 f4 f5 f6 f7 s0 #16 rd", "f0 f1 f2 f3 f4 f5 f6 f7 s0 #16 rd", "f0 f1 f2 f3 f4 f5 f6 f7 s0 #16 rd", "f0 f1 f2 f3 s32 s40 s48 s56 s64 #80 rd" } },
        { "f64(f64x12)", { Double, Double, Double, Double, Double, Double, Double, Double, Double, Double, Double, Double }, Double,
            { "f0 f1 f2 f3 f4 f5 f6 f7 s0 s8 s16 s24 #32 rd", "f0 f1 f2 f3 f4 f5 f6 f7 s0 s8 s16 s24 #32 rd", "f0 f1 f2 f3 f4 f5 f6 f7 s0 s8 s16 s24 #32 rd", "f0 f1 f2 f3 s32 s40 s48 s56 s64 s72 s80 s88 #96 rd" } },
        { "i32(i32x4)", { Int32, Int32, Int32, Int32 }, Int32,
            { "g0 g1 g2 g3 #0 ri", "g0 g1 g2 g3 #0 ri", "g0 g1 g2 g3 #0 ri", "g0 g1 g2 g3 #32 ri" } },
        { "i32(i32x5)", { Int32, Int32, Int32, Int32, Int32 }, Int32,
            { "g0 g1 g2 g3 g4 #0 ri", "g0 g1 g2 g3 g4 #0 ri", "g0 g1 g2 g3 g4 #0 ri", "g0 g1 g2 g3 s32 #48 ri" } },
        { "f64(f64x4)", { Double, Double, Double, Double }, Double,
            { "f0 f1 f2 f3 #0 rd", "f0 f1 f2 f3 #0 rd", "f0 f1 f2 f3 #0 rd", "f0 f1 f2 f3 #32 rd" } },
        { "f64(f64x5)", { Double, Double, Double, Double, Double }, Double,
            { "f0 f1 f2 f3 f4 #0 rd", "f0 f1 f2 f3 f4 #0 rd", "f0 f1 f2 f3 f4 #0 rd", "f0 f1 f2 f3 s32 #48 rd" } },
        { "mix_1", { Int32, Double, Int64, Float, Pointer, Uint8, Double, Int16, Double, Int32 }, Double,
            { "g0 f0 g1 f1 g2 g3 f2 g4 f3 g5 #0 rd", "g0 f0 g1 f1 g2 g3 f2 g4 f3 g5 #0 rd", "g0 f0 g1 f1 g2 g3 f2 g4 f3 g5 #0 rd", "g0 f1 g2 f3 s32 s40 s48 s56 s64 s72 #80 rd" } },
        { "mix_2", { Float, Int32, Float, Int32, Float, Int32, Float, Int32, Float, Int32 }, Double,
            { "f0 g0 f1 g1 f2 g2 f3 g3 f4 g4 #0 rd", "f0 g0 f1 g1 f2 g2 f3 g3 f4 g4 #0 rd", "f0 g0 f1 g1 f2 g2 f3 g3 f4 g4 #0 rd", "f0 g1 f2 g3 s32 s40 s48 s56 s64 s72 #80 rd" } },
        { "mix_3", { Double, Double, Double, Double, Double, Double, Double, Double, Int32 }, Double,
            { "f0 f1 f2 f3 f4 f5 f6 f7 g0 #0 rd", "f0 f1 f2 f3 f4 f5 f6 f7 g0 #0 rd", "f0 f1 f2 f3 f4 f5 f6 f7 g0 #0 rd", "f0 f1 f2 f3 s32 s40 s48 s56 s64 #80 rd" } },
        { "mix_4", { Int64, Int64, Int64, Int64, Int64, Int64, Double, Int64, Double }, Double,
            { "g0 g1 g2 g3 g4 g5 f0 s0 f1 #16 rd", "g0 g1 g2 g3 g4 g5 f0 g6 f1 #0 rd", "g0 g1 g2 g3 g4 g5 f0 g6 f1 #0 rd", "g0 g1 g2 g3 s32 s40 s48 s56 s64 #80 rd" } },
        { "mix_5", { Uint8, Int8, Uint16, Int16, Uint32, Int32, Uint64, Int64 }, Double,
            { "g0 g1 g2 g3 g4 g5 s0 s8 #16 rd", "g0 g1 g2 g3 g4 g5 g6 g7 #0 rd", "g0 g1 g2 g3 g4 g5 g6 g7 #0 rd", "g0 g1 g2 g3 s32 s40 s48 s56 #64 rd" } },
        { "mix_6", { Bool, Bool, Int32, Bool, Double, Bool, Float, Bool, Bool, Bool, Bool, Bool, Bool }, Double,
            { "g0 g1 g2 g3 f0 g4 f1 g5 s0 s8 s16 s24 s32 #48 rd", "g0 g1 g2 g3 f0 g4 f1 g5 g6 g7 s0 s8 s16 #32 rd", "g0 g1 g2 g3 f0 g4 f1 g5 g6 g7 s0 s1 s2 #16 rd", "g0 g1 g2 g3 s32 s40 s48 s56 s64 s72 s80 s88 s96 #112 rd" } },
        { "mix_7", { Pointer, Char, Pointer, Char, Pointer, Char, Pointer, Char, Pointer, Char }, Double,
            { "g0 g1 g2 g3 g4 g5 s0 s8 s16 s24 #32 rd", "g0 g1 g2 g3 g4 g5 g6 g7 s0 s8 #16 rd", "g0 g1 g2 g3 g4 g5 g6 g7 s0 s8 #16 rd", "g0 g1 g2 g3 s32 s40 s48 s56 s64 s72 #80 rd" } },
        { "mix_8", { Float, Double, Float, Double, Float, Double, Float, Double, Float, Double, Float, Double }, Double,
            { "f0 f1 f2 f3 f4 f5 f6 f7 s0 s8 s16 s24 #32 rd", "f0 f1 f2 f3 f4 f5 f6 f7 s0 s8 s16 s24 #32 rd", "f0 f1 f2 f3 f4 f5 f6 f7 s0 s8 s16 s24 #32 rd", "f0 f1 f2 f3 s32 s40 s48 s56 s64 s72 s80 s88 #96 rd" } },
        { "i64(u8x10)", { Uint8, Uint8, Uint8, Uint8, Uint8, Uint8, Uint8, Uint8, Uint8, Uint8 }, Int64,
            { "g0 g1 g2 g3 g4 g5 s0 s8 s16 s24 #32 ri", "g0 g1 g2 g3 g4 g5 g6 g7 s0 s8 #16 ri", "g0 g1 g2 g3 g4 g5 g6 g7 s0 s1 #16 ri", "g0 g1 g2 g3 s32 s40 s48 s56 s64 s72 #80 ri" } },
        { "i64(i16x10)", { Int16, Int16, Int16, Int16, Int16, Int16, Int16, Int16, Int16, Int16 }, Int64,
            { "g0 g1 g2 g3 g4 g5 s0 s8 s16 s24 #32 ri", "g0 g1 g2 g3 g4 g5 g6 g7 s0 s8 #16 ri", "g0 g1 g2 g3 g4 g5 g6 g7 s0 s2 #16 ri", "g0 g1 g2 g3 s32 s40 s48 s56 s64 s72 #80 ri" } },
        { "i64(u8x12)", { Uint8, Uint8, Uint8, Uint8, Uint8, Uint8, Uint8, Uint8, Uint8, Uint8, Uint8, Uint8 }, Int64,
            { "g0 g1 g2 g3 g4 g5 s0 s8 s16 s24 s32 s40 #48 ri", "g0 g1 g2 g3 g4 g5 g6 g7 s0 s8 s16 s24 #32 ri", "g0 g1 g2 g3 g4 g5 g6 g7 s0 s1 s2 s3 #16 ri", "g0 g1 g2 g3 s32 s40 s48 s56 s64 s72 s80 s88 #96 ri" } },
        { "i64(i16x12)", { Int16, Int16, Int16, Int16, Int16, Int16, Int16, Int16, Int16, Int16, Int16, Int16 }, Int64,
            { "g0 g1 g2 g3 g4 g5 s0 s8 s16 s24 s32 s40 #48 ri", "g0 g1 g2 g3 g4 g5 g6 g7 s0 s8 s16 s24 #32 ri", "g0 g1 g2 g3 g4 g5 g6 g7 s0 s2 s4 s6 #16 ri", "g0 g1 g2 g3 s32 s40 s48 s56 s64 s72 s80 s88 #96 ri" } },
        { "f32(f32x10)", { Float, Float, Float, Float, Float, Float, Float, Float, Float, Float }, Float,
            { "f0 f1 f2 f3 f4 f5 f6 f7 s0 s8 #16 rf", "f0 f1 f2 f3 f4 f5 f6 f7 s0 s8 #16 rf", "f0 f1 f2 f3 f4 f5 f6 f7 s0 s4 #16 rf", "f0 f1 f2 f3 s32 s40 s48 s56 s64 s72 #80 rf" } },
        { "u64(cstring,u64,i64_fast,u64_fast,function,buffer,jsvalue)", { CString, Uint64, Int64Fast, Uint64Fast, Function, Buffer, JSValue }, Uint64,
            { "g0 g1 g2 g3 g4 g5 s0 #16 ri", "g0 g1 g2 g3 g4 g5 g6 #0 ri", "g0 g1 g2 g3 g4 g5 g6 #0 ri", "g0 g1 g2 g3 s32 s40 s48 #64 ri" } },
        { "i64(i64x8,i8,i8,i8)", { Int64, Int64, Int64, Int64, Int64, Int64, Int64, Int64, Int8, Int8, Int8 }, Int64,
            { "g0 g1 g2 g3 g4 g5 s0 s8 s16 s24 s32 #48 ri", "g0 g1 g2 g3 g4 g5 g6 g7 s0 s8 s16 #32 ri", "g0 g1 g2 g3 g4 g5 g6 g7 s0 s1 s2 #16 ri", "g0 g1 g2 g3 s32 s40 s48 s56 s64 s72 s80 #96 ri" } },
        { "f32(f64x8,f32,f32,f32)", { Double, Double, Double, Double, Double, Double, Double, Double, Float, Float, Float }, Float,
            { "f0 f1 f2 f3 f4 f5 f6 f7 s0 s8 s16 #32 rf", "f0 f1 f2 f3 f4 f5 f6 f7 s0 s8 s16 #32 rf", "f0 f1 f2 f3 f4 f5 f6 f7 s0 s4 s8 #16 rf", "f0 f1 f2 f3 s32 s40 s48 s56 s64 s72 s80 #96 rf" } },
        { "i64(i32x8,i8,i32,i8,i64)", { Int32, Int32, Int32, Int32, Int32, Int32, Int32, Int32, Int8, Int32, Int8, Int64 }, Int64,
            { "g0 g1 g2 g3 g4 g5 s0 s8 s16 s24 s32 s40 #48 ri", "g0 g1 g2 g3 g4 g5 g6 g7 s0 s8 s16 s24 #32 ri", "g0 g1 g2 g3 g4 g5 g6 g7 s0 s4 s8 s16 #32 ri", "g0 g1 g2 g3 s32 s40 s48 s56 s64 s72 s80 s88 #96 ri" } },
    };
    Vector<GoldenEntry> corpus;
    corpus.reserveInitialCapacity(std::size(rows));
    for (const CorpusRow& row : rows) {
        GoldenEntry entry { row.label, Vector<Type>(row.arguments), row.returnType, {} };
        for (unsigned i = 0; i < 4; ++i)
            entry.goldens[i] = row.goldens[i];
        corpus.uncheckedAppend(std::move(entry));
    }
    return corpus;
}

unsigned expectedReturnClass(Type type)
{
    switch (type) {
    case Type::Void:
        return 0;
    case Type::Float:
        return 2;
    case Type::Double:
        return 3;
    default:
        return 1;
    }
}

// The driver's own table, apart from the FFI's, so that a fault there cannot hide.
unsigned driverNaturalSize(Type type)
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
        return static_cast<unsigned>(type) <= 21 ? 8 : 0;
    }
}

static uint32_t goldenNumber(const char* digits, size_t length)
{
    auto value = KTL::parseUnsignedInteger(digits, length, 10, KTL::TrailingCharacters::Disallowed, KTL::SurroundingWhiteSpace::Disallowed);
    RELEASE_ASSERT(value.has_value());
    return *value;
}

ParsedGolden parseGolden(const char* golden)
{
    ParsedGolden parsed;
    const char* cursor = golden;
    while (*cursor) {
        const char* end = strchr(cursor, ' ');
        if (!end)
            end = cursor + strlen(cursor);
        size_t length = static_cast<size_t>(end - cursor);
        RELEASE_ASSERT(length);
        switch (cursor[0]) {
        case 'g':
            parsed.arguments.append(ModelLocation { 0, goldenNumber(cursor + 1, length - 1), 0 });
            break;
        case 'f':
            parsed.arguments.append(ModelLocation { 1, goldenNumber(cursor + 1, length - 1), 0 });
            break;
        case 's':
            parsed.arguments.append(ModelLocation { 2, 0, goldenNumber(cursor + 1, length - 1) });
            break;
        case '#':
            parsed.stackSize = goldenNumber(cursor + 1, length - 1);
            break;
        case 'r': {
            RELEASE_ASSERT(length == 2);
            const char* classLetter = strchr("vifd", cursor[1]);
            RELEASE_ASSERT(cursor[1] && classLetter);
            parsed.returnClass = static_cast<unsigned>(classLetter - "vifd");
            break;
        }
        default:
            RELEASE_ASSERT_NOT_REACHED();
        }
        cursor = *end ? end + 1 : end;
    }
    return parsed;
}

static bool sameLocations(const CallLayout& a, const CallLayout& b)
{
    if (a.arguments.size() != b.arguments.size() || a.stackSize != b.stackSize)
        return false;
    for (size_t i = 0; i < a.arguments.size(); ++i) {
        const ArgLocation& x = a.arguments[i];
        const ArgLocation& y = b.arguments[i];
        if (x.kind != y.kind || x.regIndex != y.regIndex || x.stackOffset != y.stackOffset)
            return false;
    }
    return true;
}

static bool layoutMatchesGolden(const GoldenEntry& entry, CallingConvention cc, unsigned variant, const ParsedGolden& golden,
    const CallLayout& layout, const CallLayout* defaultLayout)
{
    bool consistent = layout.cc == cc && layout.naturalPacking == (variant != 0);
    if (defaultLayout)
        consistent = consistent && !defaultLayout->naturalPacking && sameLocations(layout, *defaultLayout);
    if (layout.stackSize % 16 || !consistent)
        return false;
    if (layout.arguments.size() != golden.arguments.size() || layout.arguments.size() != entry.arguments.size()
        || layout.stackSize != golden.stackSize)
        return false;
    unsigned returnClass = static_cast<unsigned>(layout.returnClass);
    if (returnClass != golden.returnClass || returnClass != expectedReturnClass(entry.returnType))
        return false;
    for (size_t i = 0; i < layout.arguments.size(); ++i) {
        const ArgLocation& location = layout.arguments[i];
        const ModelLocation& expected = golden.arguments[i];
        if (location.type != entry.arguments[i] || static_cast<unsigned>(location.kind) != expected.kind)
            return false;
        if (location.kind == ArgLocation::Kind::Stack) {
            if (location.stackOffset < 0 || static_cast<uint32_t>(location.stackOffset) != expected.stackOffset)
                return false;
            if (static_cast<uint64_t>(location.stackOffset) + driverNaturalSize(location.type) > layout.stackSize)
                return false;
        } else if (location.regIndex != expected.regIndex)
            return false;
    }
    return true;
}

void printGoldenMismatch(const char* label, const char* name, const char* golden, const CallLayout& layout)
{
    PrintStream& log = dataLogStream();
    PrintStream& out = log.begin();
    out.printf("    FAIL: layout of %s for %s -- expected \"%s\"\n", label, name, golden);
    log.end();
    dataLog("        got:");
    for (const ArgLocation& location : layout.arguments) {
        switch (location.kind) {
        case ArgLocation::Kind::Gpr:
            dataLogF(" g%u", static_cast<unsigned>(location.regIndex));
            break;
        case ArgLocation::Kind::Fpr:
            dataLogF(" f%u", static_cast<unsigned>(location.regIndex));
            break;
        default:
            dataLogF(" s%u", static_cast<unsigned>(location.stackOffset));
            break;
        }
    }
    dataLogF(" #%u returnClass=%u cc=%u\n", layout.stackSize, static_cast<unsigned>(layout.returnClass), static_cast<unsigned>(layout.cc));
}

void checkGolden(const GoldenEntry& entry, CallingConvention cc, unsigned variant, const char* golden, const LayoutComputation& computation)
{
    ParsedGolden parsed = parseGolden(golden);

    RefPtr<FFI::Signature> signature = FFI::Signature::tryCreate(entry.arguments.span(), entry.returnType);
    CHECK(!!signature);
    if (!signature)
        return;

    CallLayout layout = computation.withVariant(cc, variant, *signature, CallSide::Calling);
    bool matches;
    if (!variant) {
        CallLayout defaultLayout = computation.withoutVariant(cc, *signature, CallSide::Calling);
        matches = layoutMatchesGolden(entry, cc, variant, parsed, layout, &defaultLayout);
    } else
        matches = layoutMatchesGolden(entry, cc, variant, parsed, layout, nullptr);
    if (!countCheck(matches))
        printGoldenMismatch(entry.label, conventionName(cc, variant), golden, layout);

    // The receiving side sees the same places, stack arguments 16 bytes
    // further on, past the return address and the saved frame pointer.
    CallLayout incoming = computation.withVariant(cc, variant, *signature, CallSide::Receiving);
    CHECK_EQ(incoming.arguments.size(), layout.arguments.size());
    size_t count = std::min(incoming.arguments.size(), layout.arguments.size());
    for (size_t i = 0; i < count; ++i) {
        CHECK(incoming.arguments[i].kind == layout.arguments[i].kind);
        if (layout.arguments[i].kind != ArgLocation::Kind::Stack)
            CHECK_EQ(unsigned(incoming.arguments[i].regIndex), unsigned(layout.arguments[i].regIndex));
        else {
            CHECK_EQ(unsigned(incoming.arguments[i].stackOffset), unsigned(layout.arguments[i].stackOffset));
            CHECK_EQ(FFI::incomingStackOffset(incoming, i), layout.arguments[i].stackOffset + 16u);
        }
    }
}

static uint32_t roundUp(uint32_t value, uint32_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

ModelLayout referenceModelLayout(std::span<const Type> arguments, CallingConvention cc, unsigned variant)
{
    ModelLayout model;
    size_t count = arguments.size();
    if (cc == CallingConvention::Win64) {
        for (size_t i = 0; i < count; ++i) {
            bool floating = arguments[i] == Type::Double || arguments[i] == Type::Float;
            if (i < 4)
                model.arguments.append(ModelLocation { floating ? 1u : 0u, static_cast<uint32_t>(i), 0 });
            else
                model.arguments.append(ModelLocation { 2, 0, static_cast<uint32_t>(32 + 8 * (i - 4)) });
        }
        model.stackSize = count <= 4 ? 32 : roundUp(static_cast<uint32_t>(8 * count), 16);
        return model;
    }

    uint32_t generalRegisters = cc == CallingConvention::SysV64 ? 6 : 8;
    uint32_t gp = 0;
    uint32_t fp = 0;
    uint32_t stack = 0;
    bool naturalPacking = cc == CallingConvention::AAPCS64 && variant == 1;
    for (Type type : arguments) {
        bool floating = type == Type::Double || type == Type::Float;
        if (floating && fp < 8) {
            model.arguments.append(ModelLocation { 1, fp++, 0 });
            continue;
        }
        if (!floating && gp < generalRegisters) {
            model.arguments.append(ModelLocation { 0, gp++, 0 });
            continue;
        }
        uint32_t size = naturalPacking ? driverNaturalSize(type) : 8;
        uint32_t offset = roundUp(stack, size);
        model.arguments.append(ModelLocation { 2, 0, offset });
        stack = offset + size;
    }
    model.stackSize = roundUp(stack, 16);
    return model;
}

bool layoutAgreesWithModel(const CallLayout& layout, const ModelLayout& model, const FFI::Signature& signature, CallingConvention cc, unsigned variant)
{
    if (layout.arguments.size() != model.arguments.size())
        return false;
    if (layout.stackSize != model.stackSize || layout.stackSize % 16)
        return false;
    if (static_cast<unsigned>(layout.returnClass) != expectedReturnClass(signature.returnType()))
        return false;
    if (layout.cc != cc || layout.naturalPacking != (variant != 0))
        return false;
    for (size_t i = 0; i < model.arguments.size(); ++i) {
        const ArgLocation& location = layout.arguments[i];
        const ModelLocation& expected = model.arguments[i];
        if (static_cast<unsigned>(location.kind) != expected.kind || location.type != signature.argumentType(i))
            return false;
        if (expected.kind == 2) {
            if (static_cast<uint32_t>(location.stackOffset) != expected.stackOffset)
                return false;
        } else if (location.regIndex != expected.regIndex)
            return false;
    }
    return true;
}

void countModelComparison(bool agrees, const FFI::Signature& signature, const char* label, unsigned& printedMismatches)
{
    if (countCheck(agrees) || printedMismatches >= maximumPrintedModelMismatches)
        return;
    ++printedMismatches;
    KTL::CString text = signature.toString().utf8();
    PrintStream& log = dataLogStream();
    PrintStream& out = log.begin();
    out.printf("    FAIL: layout mismatch vs reference model for %s under %s\n", text.data(), label);
    log.end();
}

static void checkLayoutFacts(const LayoutComputation& computation);

void runCallLayoutGoldens(const LayoutComputation& computation)
{
    Vector<GoldenEntry> corpus = buildGoldenCorpus();
    CHECK(corpus.size() >= 40);
    // SysV64, Win64, AAPCS64(8-byte slots), AAPCS64(Tarrow natural packing).
    static constexpr unsigned order[] = { 0, 3, 1, 2 };
    for (const GoldenEntry& entry : corpus) {
        for (unsigned index : order) {
            const LayoutVariant& variant = s_layoutVariants[index];
            checkGolden(entry, variant.cc, variant.variant, entry.goldens[index], computation);
        }
    }
    checkLayoutFacts(computation);
}

void runCallLayoutAgainstReferenceModel(const LayoutComputation& computation)
{
    static constexpr Type returnTypes[8] = { Type::Void, Type::Int32, Type::Uint32, Type::Int64, Type::Double, Type::Float, Type::Bool, Type::Pointer };
    WeakRandom random(0x5EEDCA11);
    unsigned printedMismatches = 0;
    for (unsigned iteration = 0; iteration < 400; ++iteration) {
        // Drawn in this order: count, argument types, return type.
        unsigned argumentCount = random.getUint32(33);
        Vector<Type, 32> arguments;
        for (unsigned i = 0; i < argumentCount; ++i)
            arguments.append(s_usableArgumentTypes[random.getUint32(20)]);
        Type returnType = returnTypes[random.getUint32(8)];

        RefPtr<FFI::Signature> signature = FFI::Signature::tryCreate(arguments.span(), returnType);
        CHECK(!!signature);
        if (!signature)
            continue;
        for (const LayoutVariant& variant : s_layoutVariants) {
            CallLayout layout = computation.withVariant(variant.cc, variant.variant, *signature, CallSide::Calling);
            ModelLayout model = referenceModelLayout(arguments.span(), variant.cc, variant.variant);
            countModelComparison(layoutAgreesWithModel(layout, model, *signature, variant.cc, variant.variant), *signature, variant.label, printedMismatches);
        }
    }
}

// Fixed facts of the layouts that the corpus does not spell out: the
// enumerations' numbers, the labels, and the largest signatures.
static void checkLayoutFacts(const LayoutComputation& computation)
{
    CHECK(sizeof(CallingConvention) == 1);
    CHECK(static_cast<unsigned>(CallingConvention::SysV64) == 0);
    CHECK(static_cast<unsigned>(CallingConvention::AAPCS64) == 1);
    CHECK(static_cast<unsigned>(CallingConvention::Win64) == 2);
    CHECK(sizeof(ArgLocation::Kind) == 1);
    CHECK(static_cast<unsigned>(ArgLocation::Kind::Gpr) == 0);
    CHECK(static_cast<unsigned>(ArgLocation::Kind::Fpr) == 1);
    CHECK(static_cast<unsigned>(ArgLocation::Kind::Stack) == 2);
    CHECK(CallLayout {}.arguments.capacity() == 8);
    CHECK(!strcmp(conventionName(CallingConvention::SysV64, 0), "SysV64"));
    CHECK(!strcmp(conventionName(CallingConvention::AAPCS64, 0), "AAPCS64(8-byte slots)"));
    CHECK(!strcmp(conventionName(CallingConvention::AAPCS64, 1), "AAPCS64(Tarrow natural packing)"));
    CHECK(!strcmp(conventionName(CallingConvention::Win64, 0), "Win64"));
    CHECK(!strcmp(conventionName(static_cast<CallingConvention>(3), 0), "?"));

    Vector<Type> wide(32, Type::Uint64);
    RefPtr<FFI::Signature> widest = FFI::Signature::tryCreate(wide.span(), Type::Uint64);
    if (!widest)
        return;
    CallLayout sysV = computation.withVariant(CallingConvention::SysV64, false, *widest, CallSide::Calling);
    CallLayout slots = computation.withVariant(CallingConvention::AAPCS64, false, *widest, CallSide::Calling);
    CallLayout natural = computation.withVariant(CallingConvention::AAPCS64, true, *widest, CallSide::Calling);
    CallLayout win = computation.withVariant(CallingConvention::Win64, false, *widest, CallSide::Calling);
    CHECK(sysV.arguments.size() == 32 && sysV.stackSize == 208 && sysV.arguments[31].stackOffset == 200);
    CHECK(slots.arguments.size() == 32 && slots.stackSize == 192 && slots.arguments[31].stackOffset == 184);
    CHECK(natural.arguments.size() == 32 && natural.stackSize == 192 && natural.arguments[31].stackOffset == 184);
    CHECK(win.arguments.size() == 32 && win.stackSize == 256 && win.arguments[31].stackOffset == 248);
    CHECK(sysV.returnClass == ArgClass::Integer && win.returnClass == ArgClass::Integer);
    CHECK(sysV.arguments.size() == 32 && FFI::incomingStackOffset(sysV, 31) == 216);
    CHECK(natural.naturalPacking && !slots.naturalPacking);
    CHECK(sysV.arguments.size() == 32 && sysV.arguments[5].kind == ArgLocation::Kind::Gpr && sysV.arguments[6].stackOffset == 0);
    CHECK(slots.arguments.size() == 32 && slots.arguments[7].regIndex == 7 && slots.arguments[8].kind == ArgLocation::Kind::Stack);

    Vector<Type> floats(32, Type::Float);
    RefPtr<FFI::Signature> manyFloats = FFI::Signature::tryCreate(floats.span(), Type::Void);
    Vector<Type> mixed(16, Type::Double);
    mixed.appendVector(Vector<Type>(16, Type::Int8));
    RefPtr<FFI::Signature> manyMixed = FFI::Signature::tryCreate(mixed.span(), Type::Float);
    if (!manyFloats || !manyMixed)
        return;
    CallLayout packedFloats = computation.withVariant(CallingConvention::AAPCS64, true, *manyFloats, CallSide::Calling);
    CallLayout slottedFloats = computation.withVariant(CallingConvention::AAPCS64, false, *manyFloats, CallSide::Calling);
    CHECK(packedFloats.arguments.size() == 32 && packedFloats.arguments[31].stackOffset == 92);
    CHECK(packedFloats.stackSize == 96 && packedFloats.returnClass == ArgClass::Void);
    CHECK(slottedFloats.arguments.size() == 32 && slottedFloats.arguments[31].stackOffset == 184);
    CHECK(slottedFloats.stackSize == 192);
    CallLayout packedMixed = computation.withVariant(CallingConvention::AAPCS64, true, *manyMixed, CallSide::Calling);
    CHECK(packedMixed.arguments.size() == 32 && packedMixed.arguments[8].stackOffset == 0 && packedMixed.arguments[15].stackOffset == 56);
    CHECK(packedMixed.arguments.size() == 32 && packedMixed.arguments[24].stackOffset == 64 && packedMixed.arguments[31].stackOffset == 71);
    CHECK(packedMixed.stackSize == 80);
    CHECK(packedMixed.returnClass == ArgClass::Float);
    CallLayout sysVMixed = computation.withVariant(CallingConvention::SysV64, false, *manyMixed, CallSide::Calling);
    CHECK(sysVMixed.arguments.size() == 32 && sysVMixed.arguments[16].kind == ArgLocation::Kind::Gpr && sysVMixed.arguments[22].stackOffset == 64);
    CHECK(sysVMixed.stackSize == 144);
    CallLayout winMixed = computation.withVariant(CallingConvention::Win64, false, *manyMixed, CallSide::Calling);
    CHECK(winMixed.arguments.size() == 32 && winMixed.arguments[2].kind == ArgLocation::Kind::Fpr && winMixed.arguments[2].regIndex == 2);
    CHECK(winMixed.arguments.size() == 32 && winMixed.stackSize == 256 && FFI::incomingStackOffset(winMixed, 4) == 48);

    // Packing is a request that only AAPCS64 honours.
    CallLayout sysVPacked = computation.withVariant(CallingConvention::SysV64, true, *manyMixed, CallSide::Calling);
    CallLayout winPacked = computation.withVariant(CallingConvention::Win64, true, *manyMixed, CallSide::Calling);
    CHECK(!sysVPacked.naturalPacking && sysVPacked.stackSize == sysVMixed.stackSize);
    CHECK(!winPacked.naturalPacking && winPacked.stackSize == winMixed.stackSize);

    RefPtr<FFI::Signature> none = FFI::Signature::tryCreate({}, Type::Void);
    if (!none)
        return;
    CHECK(computation.withoutVariant(CallingConvention::Win64, *none, CallSide::Calling).stackSize == 32);
    CHECK(computation.withoutVariant(CallingConvention::SysV64, *none, CallSide::Calling).stackSize == 0);
    CHECK(computation.withoutVariant(CallingConvention::AAPCS64, *none, CallSide::Calling).stackSize == 0);
    CHECK(computation.withVariant(CallingConvention::AAPCS64, true, *none, CallSide::Receiving).arguments.isEmpty());
}

void testCallLayoutGoldens()
{
    runCallLayoutGoldens(s_ffiLayoutComputation);
}

void testCallLayoutAgainstReferenceModel()
{
    runCallLayoutAgainstReferenceModel(s_ffiLayoutComputation);
}

} // namespace ZVN::Korvel
