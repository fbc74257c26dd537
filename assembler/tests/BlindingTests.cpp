#include "AssemblerTestSupport.h"

#include <bit>
#include <cstring>
#include <gtest/gtest.h>

namespace ZVN {
namespace {

using namespace X86Registers;
using M = MacroAssembler;

TEST(Blinding, SafeConstantsAreNeverBlindedAndDrawNothing)
{
    int32_t safe32[] = { 0, 1, 255, -1, -5, -256, 0xFFFF, 0x00FFFFFF };
    int64_t safe64[] = { 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF, -1, -256, 255, 0 };
    MacroAssembler masm;
    for (int i = 0; i < 200; ++i) {
        for (int32_t value : safe32)
            EXPECT_FALSE(masm.shouldBlind(M::Imm32(value))) << value;
        for (int64_t value : safe64)
            EXPECT_FALSE(masm.shouldBlind(M::Imm64(value))) << value;
    }
    // The generator is seeded only when an eligible constant comes.
    EXPECT_FALSE(masm.randomIsSeededForTesting());
    masm.shouldBlind(M::Imm32(0x12345678));
    EXPECT_TRUE(masm.randomIsSeededForTesting());
}

TEST(Blinding, AboutOneEligibleConstantIn64)
{
    constexpr int trials = 64000;
    struct Case {
        const char* what;
        std::function<bool(MacroAssembler&)> decide;
        bool eligible;
    } cases[] = {
        { "Imm32 0x12345678", [](M& m) { return m.shouldBlind(M::Imm32(0x12345678)); }, true },
        { "Imm32 0x00123456 is below the threshold", [](M& m) { return m.shouldBlind(M::Imm32(0x00123456)); }, false },
        { "Imm64 raw bits of 1e10", [](M& m) { return m.shouldBlind(M::Imm64(static_cast<int64_t>(std::bit_cast<uint64_t>(1e10)))); }, true },
        { "Imm64 int32 in the value encoding follows the 32-bit rule", [](M& m) { return m.shouldBlind(M::Imm64(static_cast<int64_t>(0xFFFE000012345678))); }, true },
        { "Imm64 int32 in the value encoding, small", [](M& m) { return m.shouldBlind(M::Imm64(static_cast<int64_t>(0xFFFE000000001000))); }, false },
        { "Imm64 boxed 1.5 needs no blinding", [](M& m) { return m.shouldBlind(M::Imm64(static_cast<int64_t>(std::bit_cast<uint64_t>(1.5) + (1ull << 49)))); }, false },
        { "Imm64 raw bits of 2.25", [](M& m) { return m.shouldBlind(M::Imm64(static_cast<int64_t>(std::bit_cast<uint64_t>(2.25)))); }, false },
        { "a double above 255 always needs blinding", [](M& m) { return m.shouldBlindDouble(300.0); }, false },
        { "a fraction that 8 does not make whole", [](M& m) { return m.shouldBlindDouble(0.1); }, true },
    };
    for (auto& test : cases) {
        MacroAssembler masm;
        int blinded = 0;
        for (int i = 0; i < trials; ++i)
            blinded += test.decide(masm);
        if (!test.eligible) {
            EXPECT_TRUE(blinded == 0 || blinded == trials) << test.what << ": " << blinded;
            continue;
        }
        // Expected 1000; the bounds are more than six standard deviations away.
        EXPECT_GT(blinded, 800) << test.what;
        EXPECT_LT(blinded, 1200) << test.what;
    }
    // A value whose bits read as a tiny double is blinded only when that
    // double's own random step and then the value's both say so.
    MacroAssembler pointers;
    int blindedPointers = 0;
    for (int i = 0; i < trials; ++i)
        blindedPointers += pointers.shouldBlind(M::Imm64(0x00007F1234567890));
    EXPECT_LT(blindedPointers, 100);

    MacroAssembler masm;
    EXPECT_TRUE(masm.shouldBlindDouble(300.0));
    EXPECT_TRUE(masm.shouldBlindDouble(-256.0));
    EXPECT_FALSE(masm.shouldBlindDouble(255.0));
    EXPECT_FALSE(masm.shouldBlindDouble(0.125));
    EXPECT_FALSE(masm.randomIsSeededForTesting());
}

TEST(Blinding, BlindedMoveBytesHoldTheKeyNotTheValue)
{
    // Find a seed that blinds, replaying the generator to know the key.
    for (uint32_t seed = 1; seed < 100000; ++seed) {
        KTL::WeakRandom replay(seed);
        if (replay.getUint32() & 63)
            continue;
        uint32_t key = replay.getUint32();
        MacroAssembler masm;
        masm.setRandomSeedForTesting(seed);
        masm.move(M::Imm32(0x12345678), rcx);
        uint8_t expected[11] = { 0xB9 };
        uint32_t blinded = 0x12345678 ^ key;
        memcpy(expected + 1, &blinded, 4);
        expected[5] = 0x81;
        expected[6] = 0xF1;
        memcpy(expected + 7, &key, 4);
        ASSERT_EQ(masm.codeSize(), 11u);
        EXPECT_EQ(memcmp(masm.codeBytes(), expected, 11), 0);
        return;
    }
    FAIL() << "no seed blinds";
}

TEST(Blinding, BlindedOperationsComputeTheIntendedValues)
{
    int32_t values32[] = { 0x12345678, static_cast<int32_t>(0xDEADBEEF), 0x7FFFFFFF, 0x1000000, 0x40000000, 0x12345679, 0x1234567A };
    int64_t values64[] = { 0x123456789ABCDEF0, static_cast<int64_t>(0xFFFE000012345678), 0x7FF8000000000001, 0x00007F0000001234, 0x4202A05F20000000 };
    int blindedMoves = 0, blindedCompares = 0, blindedSubtractions = 0, blindedMoves64 = 0, paddedCompares = 0;
    ExecutablePage pages[4];
    for (uint32_t round = 1; round < 2000; ++round) {
        // Spread seeds: the generator's first outputs for small seeds are alike.
        uint32_t seed = round * 0x9E3779B9u;
        for (int32_t value : values32) {
            MacroAssembler move;
            move.setRandomSeedForTesting(seed);
            move.move(M::Imm32(value), rax);
            blindedMoves += move.codeSize() > 5;
            move.ret();

            MacroAssembler subtract;
            subtract.setRandomSeedForTesting(seed);
            subtract.move(rdi, rax);
            subtract.sub32(M::Imm32(value), rax);
            blindedSubtractions += subtract.codeSize() > 3 + 6;
            subtract.ret();

            // Returns 1 when rdi < value (signed), else 0; with and without r11.
            MacroAssembler compares[2];
            for (bool scratch : { true, false }) {
                MacroAssembler& compare = compares[scratch];
                compare.setRandomSeedForTesting(seed);
                compare.setAllowScratchRegister(scratch);
                M::Jump less = compare.branch32(M::LessThan, rdi, M::Imm32(value));
                if (scratch)
                    blindedCompares += compare.codeSize() > 12;
                else
                    paddedCompares += compare.codeSize() > 12;
                compare.setAllowScratchRegister(true);
                compare.move(M::TrustedImm32(0), rax);
                compare.ret();
                less.link(&compare);
                compare.move(M::TrustedImm32(1), rax);
                compare.ret();
            }

            EXPECT_EQ(pages[0].load<uint64_t (*)()>(move)(), static_cast<uint32_t>(value)) << seed;
            int64_t wideValue = value;
            for (int64_t wideInput : { int64_t(0), wideValue, wideValue - 1, wideValue + 1, -wideValue }) {
                int32_t input = static_cast<int32_t>(wideInput);
                EXPECT_EQ(pages[1].load<uint64_t (*)(uint64_t)>(subtract)(static_cast<uint32_t>(input)), static_cast<uint32_t>(input) - static_cast<uint32_t>(value)) << seed;
                for (int i = 0; i < 2; ++i)
                    EXPECT_EQ(pages[2 + i].load<uint64_t (*)(uint64_t)>(compares[i])(static_cast<uint32_t>(input)), input < value ? 1u : 0u) << seed;
            }
        }
        for (int64_t value : values64) {
            MacroAssembler move;
            move.setRandomSeedForTesting(seed);
            move.move(M::Imm64(value), rax);
            blindedMoves64 += move.assembler().buffer().data()[move.codeSize() - 3] == 0xC1 || move.assembler().buffer().data()[move.codeSize() - 2] == 0xD1;
            move.ret();
            EXPECT_EQ(pages[0].load<int64_t (*)()>(move)(), value) << seed;
        }
    }
    // Each path ran at least a few times.
    EXPECT_GT(blindedMoves, 50);
    EXPECT_GT(blindedSubtractions, 50);
    EXPECT_GT(blindedCompares, 50);
    EXPECT_GT(paddedCompares, 20);
    EXPECT_GT(blindedMoves64, 10);
}

} // namespace
} // namespace ZVN
