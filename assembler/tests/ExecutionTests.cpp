// Generated code run on this machine, in both the AVX and the SSE forms where
// floating point is involved.

#include "AssemblerTestSupport.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace ZVN {
namespace {

using namespace X86Registers;
using M = MacroAssembler;

// Runs body once with AVX forms (when the machine has AVX) and once with SSE forms.
template<typename Body>
void withBothForms(const Body& body)
{
    {
        ScopedCPUFeatureOverride sse(withSSEOnly);
        SCOPED_TRACE("SSE");
        body();
    }
    if (CPUFeatures::supportsAVX()) {
        ScopedCPUFeatureOverride avx(machineHasAVX2() ? withAVX : withAVXButNotAVX2);
        SCOPED_TRACE("AVX");
        body();
    }
}

constexpr int64_t conversionFailed = 1ll << 40;

TEST(Execution, BranchConvertDoubleToInt32)
{
    struct Case {
        double input;
        bool negativeZeroCheck;
        int64_t expected;
    } cases[] = {
        { 7.0, true, 7 },
        { -7.0, true, static_cast<uint32_t>(-7) },
        { 0.0, true, 0 },
        { -0.0, true, conversionFailed },
        { -0.0, false, 0 },
        { 2147483648.0, true, conversionFailed },
        { 2147483647.0, true, 2147483647 },
        { -2147483648.0, false, 0x80000000 },
        { 7.5, true, conversionFailed },
        { std::numeric_limits<double>::quiet_NaN(), true, conversionFailed },
        { std::numeric_limits<double>::infinity(), false, conversionFailed },
    };
    withBothForms([&] {
        for (bool check : { false, true }) {
            MacroAssembler masm;
            M::JumpList failures;
            masm.branchConvertDoubleToInt32(xmm0, rax, failures, xmm1, check);
            masm.ret();
            failures.link(&masm);
            masm.move(M::TrustedImm64(conversionFailed), rax);
            masm.ret();
            ExecutablePage page;
            auto convert = page.load<int64_t (*)(double)>(masm);
            for (auto& test : cases) {
                if (test.negativeZeroCheck && !check)
                    continue;
                if (!test.negativeZeroCheck && check && std::signbit(test.input) && !test.input)
                    continue;
                EXPECT_EQ(convert(test.input), test.expected) << test.input << " check " << check;
            }
        }
    });
}

TEST(Execution, LeadingZeroCountTails)
{
    MacroAssembler masm;
    masm.assembler().bsrq_rr(rdi, rax);
    masm.clz64AfterBsr(rax);
    masm.ret();
    MacroAssembler masm32;
    masm32.assembler().bsrl_rr(rdi, rax);
    masm32.clz32AfterBsr(rax);
    masm32.ret();
    ExecutablePage page64;
    ExecutablePage page32;
    auto clz64 = page64.load<uint64_t (*)(uint64_t)>(masm);
    auto clz32 = page32.load<uint64_t (*)(uint64_t)>(masm32);
    uint64_t inputs[] = { 0, 1, 2, 0xFF, 1ull << 31, 1ull << 32, 0x0123456789ABCDEF, 1ull << 63, ~0ull };
    for (uint64_t input : inputs) {
        EXPECT_EQ(clz64(input), static_cast<uint64_t>(std::countl_zero(input))) << input;
        EXPECT_EQ(clz32(input), static_cast<uint64_t>(std::countl_zero(static_cast<uint32_t>(input)))) << input;
    }
}

TEST(Execution, CompareAndSwap)
{
    // expected in rcx, new value in rdx, base rax: int64_t f(uint64_t* memory, expected, new)
    // returns the old value (rcx) and the status in the top bit.
    struct Case {
        const char* what;
        unsigned bits;
        RegisterID expected;
        RegisterID newValue;
        RegisterID base;
    } cases[] = {
        { "32-bit, expected in rcx, base rax", 32, rcx, rdx, rax },
        { "32-bit, expected in rax", 32, rax, rdx, rcx },
        { "64-bit, expected in rcx, base rdx", 64, rcx, r8, rdx },
        { "64-bit, expected in r9, base rsi", 64, r9, r10, rsi },
        { "8-bit, new value in sil", 8, rcx, rsi, rax },
        { "16-bit", 16, rbx, rdx, rax },
    };
    for (auto& test : cases) {
        for (bool branch : { false, true }) {
            MacroAssembler masm;
            masm.push(rbx);
            // Arguments: rdi = memory, rsi = expected, rdx = new value.
            masm.move(rdi, r11);
            masm.move(rsi, r8);
            masm.move(rdx, r10);
            masm.move(r11, test.base);
            masm.move(r8, test.expected);
            masm.move(r10, test.newValue);
            M::Address address(test.base, 8);
            M::Jump swapped;
            switch (test.bits) {
            case 8:
                branch ? (void)(swapped = masm.branchAtomicStrongCAS8(M::Success, test.expected, test.newValue, address)) : masm.atomicStrongCAS8(test.expected, test.newValue, address);
                break;
            case 16:
                branch ? (void)(swapped = masm.branchAtomicStrongCAS16(M::Success, test.expected, test.newValue, address)) : masm.atomicStrongCAS16(test.expected, test.newValue, address);
                break;
            case 32:
                branch ? (void)(swapped = masm.branchAtomicStrongCAS32(M::Success, test.expected, test.newValue, address)) : masm.atomicStrongCAS32(test.expected, test.newValue, address);
                break;
            default:
                branch ? (void)(swapped = masm.branchAtomicStrongCAS64(M::Success, test.expected, test.newValue, address)) : masm.atomicStrongCAS64(test.expected, test.newValue, address);
                break;
            }
            masm.move(test.expected, rax);
            if (branch) {
                masm.pop(rbx);
                masm.ret();
                swapped.link(&masm);
                masm.move(test.expected, rax);
                masm.or64(M::TrustedImm64(static_cast<int64_t>(1ull << 63)), rax);
            }
            masm.pop(rbx);
            masm.ret();
            ExecutablePage page;
            auto cas = page.load<uint64_t (*)(uint64_t*, uint64_t, uint64_t)>(masm);

            uint64_t mask = test.bits == 64 ? ~0ull : (1ull << test.bits) - 1;
            uint64_t memory[2] = { 0, 0x1111111111111111 & mask };
            uint64_t swappedBit = branch ? 1ull << 63 : 0;
            uint64_t result = cas(memory, 0x1111111111111111 & mask, 0x2222222222222222 & mask);
            EXPECT_EQ(result & ~swappedBit & mask, 0x1111111111111111 & mask) << test.what;
            EXPECT_EQ(result & swappedBit, swappedBit) << test.what;
            EXPECT_EQ(memory[1], 0x2222222222222222 & mask) << test.what;
            result = cas(memory, 0x3333333333333333 & mask, 0x4444444444444444 & mask);
            EXPECT_EQ(result & mask, 0x2222222222222222 & mask) << test.what;
            EXPECT_EQ(result & swappedBit, 0u) << test.what;
            EXPECT_EQ(memory[1], 0x2222222222222222 & mask) << test.what;
        }
    }
}

TEST(Execution, Move64ToDouble)
{
    uint64_t patterns[] = {
        0x7FF0000000000000,
        0x0000FFFF0000FFFF,
        0,
        ~0ull,
        0x8000000000000000,
        1,
        0x3FF8000000000000,
        0x400921FB54442D18,
        0xFFFFFFFF00000000,
        0x00000000FFFFFFFF,
        0x0FF000000FF00000,
        0x0000F0F00000F0F0,
    };
    withBothForms([&] {
        for (uint64_t pattern : patterns) {
            MacroAssembler masm;
            masm.move64ToDouble(M::TrustedImm64(static_cast<int64_t>(pattern)), xmm3);
            masm.moveDoubleTo64(xmm3, rax);
            masm.ret();
            ExecutablePage page;
            EXPECT_EQ(page.load<uint64_t (*)()>(masm)(), pattern) << std::hex << pattern;
        }
    });
}

TEST(Execution, CompareDouble)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    M::DoubleCondition conditions[] = {
        M::DoubleLessThanOrUnordered,
        M::DoubleGreaterThanOrEqualAndOrdered,
        M::DoubleEqualOrUnordered,
        M::DoubleNotEqualAndOrdered,
        M::DoubleLessThanOrEqualOrUnordered,
        M::DoubleGreaterThanAndOrdered,
        M::DoubleGreaterThanOrUnordered,
        M::DoubleLessThanOrEqualAndOrdered,
        M::DoubleGreaterThanOrEqualOrUnordered,
        M::DoubleLessThanAndOrdered,
        M::DoubleEqualAndOrdered,
        M::DoubleNotEqualOrUnordered,
    };
    auto expected = [](M::DoubleCondition cond, double a, double b) {
        bool unordered = std::isnan(a) || std::isnan(b);
        switch (cond) {
        case M::DoubleLessThanOrUnordered:
            return unordered || a < b;
        case M::DoubleGreaterThanOrEqualAndOrdered:
            return !unordered && a >= b;
        case M::DoubleEqualOrUnordered:
            return unordered || a == b;
        case M::DoubleNotEqualAndOrdered:
            return !unordered && a != b;
        case M::DoubleLessThanOrEqualOrUnordered:
            return unordered || a <= b;
        case M::DoubleGreaterThanAndOrdered:
            return !unordered && a > b;
        case M::DoubleGreaterThanOrUnordered:
            return unordered || a > b;
        case M::DoubleLessThanOrEqualAndOrdered:
            return !unordered && a <= b;
        case M::DoubleGreaterThanOrEqualOrUnordered:
            return unordered || a >= b;
        case M::DoubleLessThanAndOrdered:
            return !unordered && a < b;
        case M::DoubleEqualAndOrdered:
            return !unordered && a == b;
        case M::DoubleNotEqualOrUnordered:
            return unordered || a != b;
        }
        return false;
    };
    double values[] = { 1.0, 2.0, nan };
    withBothForms([&] {
        for (auto cond : conditions) {
            // compareDouble and branchDouble over two registers, and over one.
            MacroAssembler compare;
            compare.compareDouble(cond, xmm0, xmm1, rax);
            compare.ret();
            MacroAssembler compareSame;
            compareSame.compareDouble(cond, xmm0, xmm0, rax);
            compareSame.ret();
            MacroAssembler branch;
            M::Jump taken = branch.branchDouble(cond, xmm0, xmm1);
            branch.move(M::TrustedImm32(0), rax);
            branch.ret();
            taken.link(&branch);
            branch.move(M::TrustedImm32(1), rax);
            branch.ret();
            MacroAssembler select;
            select.moveDoubleConditionallyDouble(cond, xmm0, xmm1, xmm2, xmm3, xmm4);
            select.moveDoubleTo64(xmm4, rax);
            select.ret();
            MacroAssembler selectFloat;
            selectFloat.convertDoubleToFloat(xmm0, xmm0);
            selectFloat.convertDoubleToFloat(xmm1, xmm1);
            selectFloat.moveDoubleConditionallyFloat(cond, xmm0, xmm1, xmm2, xmm3, xmm3);
            selectFloat.moveDoubleTo64(xmm3, rax);
            selectFloat.ret();
            ExecutablePage pages[5];
            auto compareFunction = pages[0].load<uint64_t (*)(double, double)>(compare);
            auto compareSameFunction = pages[1].load<uint64_t (*)(double)>(compareSame);
            auto branchFunction = pages[2].load<uint64_t (*)(double, double)>(branch);
            auto selectFunction = pages[3].load<uint64_t (*)(double, double, double, double)>(select);
            auto selectFloatFunction = pages[4].load<uint64_t (*)(double, double, double, double)>(selectFloat);
            for (double a : values) {
                EXPECT_EQ(compareSameFunction(a), expected(cond, a, a)) << int(cond) << " " << a;
                for (double b : values) {
                    EXPECT_EQ(compareFunction(a, b), expected(cond, a, b)) << int(cond) << " " << a << " " << b;
                    EXPECT_EQ(branchFunction(a, b), expected(cond, a, b)) << int(cond) << " " << a << " " << b;
                    EXPECT_EQ(selectFunction(a, b, 10.0, 20.0), std::bit_cast<uint64_t>(expected(cond, a, b) ? 10.0 : 20.0)) << int(cond);
                    EXPECT_EQ(selectFloatFunction(a, b, 10.0, 20.0), std::bit_cast<uint64_t>(expected(cond, a, b) ? 10.0 : 20.0)) << int(cond);
                }
            }
        }
    });
}

TEST(Execution, IntegerSequences)
{
    struct Case {
        const char* what;
        std::function<void(M&)> emit; // rdi, rsi in; rax out
        uint64_t (*reference)(uint64_t, uint64_t);
    } cases[] = {
        { "sub32(r, r, r)", [](M& m) { m.move(rdi, rcx); m.sub32(rcx, rcx, rcx); m.move(rcx, rax); }, [](uint64_t, uint64_t) -> uint64_t { return 0; } },
        { "sub32(left, right, right)", [](M& m) { m.move(rsi, rax); m.sub32(rdi, rax, rax); }, [](uint64_t a, uint64_t b) -> uint64_t { return static_cast<uint32_t>(a - b); } },
        { "sub32(left, right, other)", [](M& m) { m.sub32(rdi, rsi, rax); }, [](uint64_t a, uint64_t b) -> uint64_t { return static_cast<uint32_t>(a - b); } },
        { "add32(0, r, r) clears the upper half", [](M& m) { m.add32(M::TrustedImm32(0), rdi, rdi); m.move(rdi, rax); }, [](uint64_t a, uint64_t) -> uint64_t { return static_cast<uint32_t>(a); } },
        { "add32 lea", [](M& m) { m.add32(M::TrustedImm32(-5), rdi, rax); }, [](uint64_t a, uint64_t) -> uint64_t { return static_cast<uint32_t>(a - 5); } },
        { "sub64 INT32_MIN", [](M& m) { m.sub64(M::TrustedImm32(INT32_MIN), rdi, rax); }, [](uint64_t a, uint64_t) -> uint64_t { return a + 0x80000000ull; } },
        { "and64 negative", [](M& m) { m.and64(M::TrustedImm32(-16), rdi, rax); }, [](uint64_t a, uint64_t) -> uint64_t { return a & ~15ull; } },
        { "and64 large", [](M& m) { m.and64(M::TrustedImm64(0xFFFF00000000), rdi, rax); }, [](uint64_t a, uint64_t) -> uint64_t { return a & 0xFFFF00000000; } },
        { "or64 imm three operands", [](M& m) { m.or64(M::TrustedImm64(0x100000000), rdi, rax); }, [](uint64_t a, uint64_t) -> uint64_t { return a | 0x100000000; } },
        { "lshift32 by 33", [](M& m) { m.lshift32(rdi, M::TrustedImm32(33), rax); }, [](uint64_t a, uint64_t) -> uint64_t { return static_cast<uint32_t>(a << 1); } },
        { "rshift32 by 4", [](M& m) { m.rshift32(rdi, M::TrustedImm32(4), rax); }, [](uint64_t a, uint64_t) -> uint64_t { return static_cast<uint32_t>(static_cast<int32_t>(a) >> 4); } },
        { "moveConditionallyTest32", [](M& m) { m.move(M::TrustedImm32(7), rcx); m.moveConditionallyTest32(M::NonZero, rdi, rsi, rcx, rsi, rsi); m.move(rsi, rax); },
            [](uint64_t a, uint64_t b) -> uint64_t { return (static_cast<uint32_t>(a) & static_cast<uint32_t>(b)) ? 7 : b; } },
    };
    uint64_t inputs[] = { 0, 1, 0xFFFFFFFF, 0x123456789ABCDEF0, 0x8000000000000000, 42 };
    for (auto& test : cases) {
        MacroAssembler masm;
        test.emit(masm);
        masm.ret();
        ExecutablePage page;
        auto function = page.load<uint64_t (*)(uint64_t, uint64_t)>(masm);
        for (uint64_t a : inputs) {
            for (uint64_t b : inputs)
                EXPECT_EQ(function(a, b), test.reference(a, b)) << test.what << " " << a << " " << b;
        }
    }
}

TEST(Execution, DoubleArithmetic)
{
    withBothForms([] {
        struct Case {
            XMMRegisterID a, b, dest;
        } cases[] = { { xmm0, xmm1, xmm0 }, { xmm0, xmm1, xmm1 }, { xmm0, xmm1, xmm2 }, { xmm0, xmm9, xmm9 }, { xmm9, xmm1, xmm1 } };
        for (auto& test : cases) {
            MacroAssembler sub;
            MacroAssembler add;
            MacroAssembler mul;
            for (auto* masm : { &sub, &add, &mul }) {
                masm->moveDouble(xmm0, test.a);
                masm->moveDouble(xmm1, test.b);
                if (test.a == xmm9 || test.b == xmm9) {
                    // The other operand arrives in its register too.
                    masm->moveDouble(test.a == xmm9 ? xmm1 : xmm0, test.a == xmm9 ? test.b : test.a);
                }
            }
            sub.subDouble(test.a, test.b, test.dest);
            add.addDouble(test.a, test.b, test.dest);
            mul.mulDouble(test.a, test.b, test.dest);
            for (auto* masm : { &sub, &add, &mul }) {
                masm->moveDouble(test.dest, xmm0);
                masm->ret();
            }
            ExecutablePage pages[3];
            EXPECT_EQ(pages[0].load<double (*)(double, double)>(sub)(10.0, 3.0), 7.0);
            EXPECT_EQ(pages[1].load<double (*)(double, double)>(add)(10.0, 3.0), 13.0);
            EXPECT_EQ(pages[2].load<double (*)(double, double)>(mul)(10.0, 3.0), 30.0);
        }
    });
}

TEST(Execution, Truncation)
{
    if (!CPUFeatures::supportsSSE4_1())
        GTEST_SKIP() << "rounding needs SSE4.1";
    withBothForms([] {
        MacroAssembler fromMemory;
        fromMemory.truncDouble(M::Address(rdi, 8), xmm0);
        fromMemory.ret();
        MacroAssembler fromRegister;
        fromRegister.convertDoubleToFloat(xmm0, xmm1);
        fromRegister.truncFloat(xmm1, xmm2);
        fromRegister.convertFloatToDouble(xmm2, xmm0);
        fromRegister.ret();
        ExecutablePage pages[2];
        double memory[2] = { 0, -2.75 };
        EXPECT_EQ(pages[0].load<double (*)(double*)>(fromMemory)(memory), -2.0);
        EXPECT_EQ(pages[1].load<double (*)(double)>(fromRegister)(3.5), 3.0);
    });
}

} // namespace
} // namespace ZVN
