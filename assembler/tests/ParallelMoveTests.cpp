#include "AssemblerTestSupport.h"

#include "assembler/CCallHelpers.h"

#include <gtest/gtest.h>
#include <random>

namespace ZVN {
namespace {

using namespace X86Registers;
using GPRMove = ParallelMove<RegisterID>;
using FPRMove = ParallelMove<XMMRegisterID>;

template<typename Move>
std::string movesBytes(std::initializer_list<Move> list)
{
    CCallHelpers jit;
    KTL::Vector<Move, 4> moves;
    for (auto& move : list)
        moves.append(move);
    jit.emitParallelMoves(std::move(moves));
    EXPECT_TRUE(jit.allowScratchRegister());
    return hexBytes(jit);
}

TEST(ParallelMoves, Sequences)
{
    ScopedCPUFeatureOverride sse(withSSEOnly);
    EXPECT_EQ(movesBytes<GPRMove>({}), "");
    // rdx ← rsi, then rsi ← rdi.
    EXPECT_EQ(movesBytes<GPRMove>({ { rdi, rsi }, { rsi, rdx } }), "48 89 F2 48 89 FE");
    // r11 ← rax, rax ← rcx, rcx ← r11.
    EXPECT_EQ(movesBytes<GPRMove>({ { rax, rcx }, { rcx, rax } }), "49 89 C3 48 89 C8 4C 89 D9");
    // A three-register cycle: one move into r11, four in all.
    EXPECT_EQ(movesBytes<GPRMove>({ { rax, rcx }, { rcx, rdx }, { rdx, rax } }), "49 89 C3 48 89 D0 48 89 CA 4C 89 D9");
    // A cycle with a tail: the tail reads rcx before the cycle closes.
    EXPECT_EQ(movesBytes<GPRMove>({ { rax, rcx }, { rcx, rax }, { rcx, rdx } }), "49 89 C3 48 89 C8 48 89 CA 4C 89 D9");
    // XMM cycles go through xmm15 with movaps.
    EXPECT_EQ(movesBytes<FPRMove>({ { xmm0, xmm1 }, { xmm1, xmm0 } }), "44 0F 28 F8 0F 28 C1 41 0F 28 CF");
}

// Random move sets over eight registers, executed: each register ends with the
// value its move's source had before any move.
template<typename Register, typename LoadStore>
void checkRandomMoves(const Register (&registers)[8], const LoadStore& emitLoadsAndStores)
{
    std::mt19937 random(1234);
    for (int round = 0; round < 300; ++round) {
        unsigned count = random() % 9;
        unsigned destinations[8] = { 0, 1, 2, 3, 4, 5, 6, 7 };
        std::shuffle(std::begin(destinations), std::end(destinations), random);
        KTL::Vector<ParallelMove<Register>, 8> moves;
        uint64_t expected[8];
        for (unsigned i = 0; i < 8; ++i)
            expected[i] = 1000 + i;
        for (unsigned i = 0; i < count; ++i) {
            unsigned source = random() % 8;
            if (source == destinations[i])
                continue;
            moves.append({ registers[source], registers[destinations[i]] });
            expected[destinations[i]] = 1000 + source;
        }
        CCallHelpers jit;
        emitLoadsAndStores(jit, true);
        jit.emitParallelMoves(std::move(moves));
        emitLoadsAndStores(jit, false);
        jit.ret();
        ExecutablePage page;
        uint64_t memory[16];
        for (unsigned i = 0; i < 8; ++i)
            memory[i] = 1000 + i;
        page.load<void (*)(uint64_t*)>(jit)(memory);
        for (unsigned i = 0; i < 8; ++i)
            ASSERT_EQ(memory[8 + i], expected[i]) << "round " << round << " register " << i;
    }
}

TEST(ParallelMoves, RandomSetsGiveTheSimultaneousAssignment)
{
    static const RegisterID gprs[8] = { rax, rcx, rdx, rbx, rsi, rdi, r8, r9 };
    checkRandomMoves(gprs, [](CCallHelpers& jit, bool load) {
        if (load) {
            jit.push(rbx);
            jit.move(rdi, r10);
        }
        for (unsigned i = 0; i < 8; ++i) {
            if (load)
                jit.load64(MacroAssembler::Address(r10, 8 * i), gprs[i]);
            else
                jit.store64(gprs[i], MacroAssembler::Address(r10, 64 + 8 * i));
        }
        if (!load)
            jit.pop(rbx);
    });
    static const XMMRegisterID fprs[8] = { xmm0, xmm1, xmm2, xmm3, xmm8, xmm9, xmm14, xmm7 };
    for (uint32_t features : { withSSEOnly, withAVX }) {
        if (features == withAVX && !CPUFeatures::supportsAVX2())
            continue;
        ScopedCPUFeatureOverride forms(features);
        checkRandomMoves(fprs, [](CCallHelpers& jit, bool load) {
            for (unsigned i = 0; i < 8; ++i) {
                if (load)
                    jit.loadDouble(MacroAssembler::Address(rdi, 8 * i), fprs[i]);
                else
                    jit.storeDouble(fprs[i], MacroAssembler::Address(rdi, 64 + 8 * i));
            }
        });
    }
}

TEST(ParallelMovesDeathTest, ScratchRegisterInUse)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto emitWithScratchInUse = [] {
        CCallHelpers jit;
        jit.setAllowScratchRegister(false);
        KTL::Vector<GPRMove, 2> moves;
        moves.append(GPRMove { rax, rcx });
        jit.emitParallelMoves(std::move(moves));
    };
    EXPECT_DEATH(emitWithScratchInUse(), "crash reason 145\n");
}

} // namespace
} // namespace ZVN
