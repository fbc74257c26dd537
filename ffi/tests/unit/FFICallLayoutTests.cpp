#include "ffi/FFICallLayout.h"
#include "ffi/FFISignature.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using ZVN::FFI::ArgClass;
using ZVN::FFI::ArgLocation;
using ZVN::FFI::CallingConvention;
using ZVN::FFI::CallLayout;
using ZVN::FFI::CallSide;
using ZVN::FFI::Signature;
using ZVN::FFI::Type;
namespace FFI = ZVN::FFI;

// The layout in korvel's golden notation: "g0 f1 s32 #48 rd".
std::string notation(const CallLayout& layout)
{
    std::string text;
    for (const ArgLocation& location : layout.arguments) {
        switch (location.kind) {
        case ArgLocation::Kind::Gpr:
            text += "g" + std::to_string(location.regIndex);
            break;
        case ArgLocation::Kind::Fpr:
            text += "f" + std::to_string(location.regIndex);
            break;
        case ArgLocation::Kind::Stack:
            text += "s" + std::to_string(location.stackOffset);
            break;
        }
        text += " ";
    }
    text += "#" + std::to_string(layout.stackSize) + " r";
    text += "vifd"[static_cast<unsigned>(layout.returnClass)];
    return text;
}

std::vector<Type> repeated(unsigned count, Type type)
{
    return std::vector<Type>(count, type);
}

std::vector<Type> concatenated(std::vector<Type> first, const std::vector<Type>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Only the tail of a long layout is given; "" when nothing is expected.
struct LayoutCase {
    const char* label;
    std::vector<Type> arguments;
    Type returnType;
    const char* sysV64;
    const char* aapcs64Slots;
    const char* aapcs64Natural;
    const char* win64;
};

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && !text.compare(text.size() - tail.size(), tail.size(), tail);
}

TEST(FFICallLayout, LayoutsOfTheFourConventions)
{
    using enum Type;
    const LayoutCase cases[] = {
        { "void()", {}, Void, "#0 rv", "#0 rv", "#0 rv", "#32 rv" },
        { "i32(i32)", { Int32 }, Int32, "g0 #0 ri", "g0 #0 ri", "g0 #0 ri", "g0 #32 ri" },
        { "f64(i32,f64)", { Int32, Double }, Double, "g0 f0 #0 rd", "g0 f0 #0 rd", "g0 f0 #0 rd", "g0 f1 #32 rd" },
        { "f64(f64,i32)", { Double, Int32 }, Double, "f0 g0 #0 rd", "f0 g0 #0 rd", "f0 g0 #0 rd", "f0 g1 #32 rd" },
        { "f64(i32,f64,i64,f32,ptr)", { Int32, Double, Int64, Float, Pointer }, Double,
            "g0 f0 g1 f1 g2 #0 rd", "g0 f0 g1 f1 g2 #0 rd", "g0 f0 g1 f1 g2 #0 rd", "g0 f1 g2 f3 s32 #48 rd" },
        { "i64(i32x9)", repeated(9, Int32), Int64,
            "g0 g1 g2 g3 g4 g5 s0 s8 s16 #32 ri", "g0 g1 g2 g3 g4 g5 g6 g7 s0 #16 ri",
            "g0 g1 g2 g3 g4 g5 g6 g7 s0 #16 ri", "g0 g1 g2 g3 s32 s40 s48 s56 s64 #80 ri" },
        { "i64(i32x12)", repeated(12, Int32), Int64, "", "s0 s8 s16 s24 #32 ri", "s0 s4 s8 s12 #16 ri", "" },
        { "i64(u8x10)", repeated(10, Uint8), Int64, "", "", "s0 s1 #16 ri", "" },
        { "i64(i16x10)", repeated(10, Int16), Int64, "", "", "s0 s2 #16 ri", "" },
        { "i64(i64x8,i8x3)", concatenated(repeated(8, Int64), repeated(3, Int8)), Int64, "", "", "s0 s1 s2 #16 ri", "" },
        { "i64(i32x8,i8,i32,i8,i64)", concatenated(repeated(8, Int32), { Int8, Int32, Int8, Int64 }), Int64,
            "", "", "s0 s4 s8 s16 #32 ri", "" },
        { "f64(f64x9)", repeated(9, Double), Double,
            "f0 f1 f2 f3 f4 f5 f6 f7 s0 #16 rd", "", "", "f0 f1 f2 f3 s32 s40 s48 s56 s64 #80 rd" },
        { "f32(f64x8,f32x3)", concatenated(repeated(8, Double), repeated(3, Float)), Float,
            "", "s0 s8 s16 #32 rf", "s0 s4 s8 #16 rf", "s80 #96 rf" },
        // Integers that find no general register go to the stack while
        // floating registers are free, and the other way round.
        { "mix_4", { Int64, Int64, Int64, Int64, Int64, Int64, Double, Int64, Double }, Double,
            "g0 g1 g2 g3 g4 g5 f0 s0 f1 #16 rd", "g0 g1 g2 g3 g4 g5 f0 g6 f1 #0 rd", "", "" },
        { "f64(f64x8,i32)", concatenated(repeated(8, Double), { Int32 }), Double,
            "f0 f1 f2 f3 f4 f5 f6 f7 g0 #0 rd", "", "", "" },
        { "u64(32 x u64)", repeated(32, Uint64), Uint64, "s192 s200 #208 ri", "s176 s184 #192 ri", "s176 s184 #192 ri",
            "s240 s248 #256 ri" },
    };
    for (const LayoutCase& c : cases) {
        auto signature = Signature::tryCreate(c.arguments, c.returnType);
        ASSERT_TRUE(signature) << c.label;
        struct Variant {
            CallingConvention cc;
            bool packing;
            const char* expected;
        };
        const Variant variants[] = {
            { CallingConvention::SysV64, false, c.sysV64 },
            { CallingConvention::AAPCS64, false, c.aapcs64Slots },
            { CallingConvention::AAPCS64, true, c.aapcs64Natural },
            { CallingConvention::Win64, false, c.win64 },
        };
        for (const Variant& variant : variants) {
            CallLayout layout = FFI::computeCallLayout(variant.cc, variant.packing, *signature);
            EXPECT_EQ(layout.cc, variant.cc);
            EXPECT_EQ(layout.naturalPacking, variant.packing);
            EXPECT_EQ(layout.stackSize % 16, 0u);
            ASSERT_EQ(layout.arguments.size(), c.arguments.size());
            for (unsigned i = 0; i < c.arguments.size(); ++i)
                EXPECT_EQ(layout.arguments[i].type, c.arguments[i]);
            std::string got = notation(layout);
            EXPECT_TRUE(endsWith(got, variant.expected))
                << c.label << " cc " << static_cast<int>(variant.cc) << " packing " << variant.packing << ": got \"" << got
                << "\", expected it to end \"" << variant.expected << '"';
        }
    }
}

TEST(FFICallLayout, PackingOnlyAppliesToAAPCS64AndSidesAgree)
{
    using enum Type;
    auto signature = Signature::tryCreate(concatenated(repeated(10, Uint8), { Float }), Float);
    ASSERT_TRUE(signature);
    for (auto cc : { CallingConvention::SysV64, CallingConvention::Win64 }) {
        CallLayout packed = FFI::computeCallLayout(cc, true, *signature);
        CallLayout plain = FFI::computeCallLayout(cc, *signature);
        EXPECT_FALSE(packed.naturalPacking);
        EXPECT_EQ(notation(packed), notation(plain));
    }
    for (bool packing : { false, true }) {
        CallLayout calling = FFI::computeCallLayout(CallingConvention::AAPCS64, packing, *signature, CallSide::Calling);
        CallLayout receiving = FFI::computeCallLayout(CallingConvention::AAPCS64, packing, *signature, CallSide::Receiving);
        EXPECT_EQ(notation(calling), notation(receiving));
    }
    EXPECT_EQ(FFI::computeCallLayout(CallingConvention::AAPCS64, *signature).naturalPacking, false);
}

TEST(FFICallLayout, IncomingStackOffsetIsPastReturnAddressAndFramePointer)
{
    auto signature = Signature::tryCreate(std::vector<Type>(9, Type::Int32), Type::Int64);
    ASSERT_TRUE(signature);
    CallLayout layout = FFI::computeCallLayout(CallingConvention::Win64, *signature);
    for (unsigned i = 4; i < 9; ++i)
        EXPECT_EQ(FFI::incomingStackOffset(layout, i), static_cast<uint32_t>(layout.arguments[i].stackOffset) + 16);
    EXPECT_EQ(FFI::incomingStackOffset(layout, 4), 48u);
}

TEST(FFICallLayoutDeathTest, BadRequestsEndTheProcess)
{
    auto signature = Signature::tryCreate(std::vector<Type>(9, Type::Int32), Type::Int64);
    ASSERT_TRUE(signature);
    CallLayout layout = FFI::computeCallLayout(CallingConvention::SysV64, *signature);
    // A register argument has no stack offset.
    EXPECT_EXIT(FFI::incomingStackOffset(layout, 0), testing::KilledBySignal(SIGABRT), "");
    // Past the last argument.
    EXPECT_EXIT(FFI::incomingStackOffset(layout, 9), testing::KilledBySignal(SIGABRT), "");
    // No such convention.
    EXPECT_EXIT(FFI::computeCallLayout(static_cast<CallingConvention>(3), *signature), testing::KilledBySignal(SIGABRT), "");
}

} // namespace
