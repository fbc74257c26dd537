#include "AssemblerTestSupport.h"

#include <functional>
#include <gtest/gtest.h>

namespace ZVN {
namespace {

using namespace X86Registers;
using M = MacroAssembler;
using Emit = std::function<void(MacroAssembler&)>;

struct SequenceCase {
    const char* what;
    Emit emit;
    const char* bytes;
};

void checkSequences(std::initializer_list<SequenceCase> cases)
{
    for (auto& test : cases)
        EXPECT_EQ(bytesOf(test.emit), test.bytes) << test.what;
}

TEST(MacroAssembler, IntegerBranches)
{
    checkSequences({
        { "branch32 LessThan 0: test, js", [](M& m) { m.branch32(M::LessThan, rcx, M::TrustedImm32(0)); }, "85 C9 0F 88 00 00 00 00" },
        { "branch32 GreaterThan 0: cmp with a zero byte", [](M& m) { m.branch32(M::GreaterThan, rcx, M::TrustedImm32(0)); }, "83 F9 00 0F 8F 00 00 00 00" },
        { "branch32 BelowOrEqual 0 tests for zero", [](M& m) { m.branch32(M::BelowOrEqual, rax, M::TrustedImm32(0)); }, "85 C0 0F 84 00 00 00 00" },
        { "branch32 Above 0", [](M& m) { m.branch32(M::Above, rax, M::TrustedImm32(0)); }, "85 C0 0F 85 00 00 00 00" },
        { "branch32 GreaterThanOrEqual 0", [](M& m) { m.branch32(M::GreaterThanOrEqual, rax, M::TrustedImm32(0)); }, "85 C0 0F 89 00 00 00 00" },
        { "branch32 Below 0 keeps its condition", [](M& m) { m.branch32(M::Below, rax, M::TrustedImm32(0)); }, "83 F8 00 0F 82 00 00 00 00" },
        { "branch32 against 1000", [](M& m) { m.branch32(M::NotEqual, r8, M::TrustedImm32(1000)); }, "41 81 F8 E8 03 00 00 0F 85 00 00 00 00" },
        { "branch32 register, register", [](M& m) { m.branch32(M::Below, rax, rcx); }, "39 C8 0F 82 00 00 00 00" },
        { "branch32 Address, imm", [](M& m) { m.branch32(M::Equal, M::Address(rsp, 8), M::TrustedImm32(5)); }, "83 7C 24 08 05 0F 84 00 00 00 00" },
        { "branch64 register, 0 Equal tests", [](M& m) { m.branch64(M::Equal, r9, M::TrustedImm64(0)); }, "4D 85 C9 0F 84 00 00 00 00" },
        { "branch64 register, 0 LessThan goes through r11", [](M& m) { m.branch64(M::LessThan, rax, M::TrustedImm64(0)); }, "45 31 DB 4C 39 D8 0F 8C 00 00 00 00" },
        { "branch64 absolute address, register", [](M& m) { m.branch64(M::Equal, M::AbsoluteAddress(reinterpret_cast<void*>(0x1000)), rdx); }, "41 BB 00 10 00 00 49 39 13 0F 84 00 00 00 00" },
        { "branch64 Address, imm", [](M& m) { m.branch64(M::Equal, M::Address(rdi, 16), M::TrustedImm32(-1)); }, "48 83 7F 10 FF 0F 84 00 00 00 00" },
        { "branchTest64 mask -1", [](M& m) { m.branchTest64(M::Zero, rbx, M::TrustedImm32(-1)); }, "48 85 DB 0F 84 00 00 00 00" },
        { "branchTest64 mask 127 tests the low byte", [](M& m) { m.branchTest64(M::NonZero, rsi, M::TrustedImm32(127)); }, "40 F6 C6 7F 0F 85 00 00 00 00" },
        { "branchTest64 mask 127 on r10", [](M& m) { m.branchTest64(M::NonZero, r10, M::TrustedImm32(127)); }, "41 F6 C2 7F 0F 85 00 00 00 00" },
        { "branchTest64 mask 127 on rax", [](M& m) { m.branchTest64(M::NonZero, rax, M::TrustedImm32(127)); }, "A8 7F 0F 85 00 00 00 00" },
        { "branchTest64 mask 128", [](M& m) { m.branchTest64(M::NonZero, rsi, M::TrustedImm32(128)); }, "48 F7 C6 80 00 00 00 0F 85 00 00 00 00" },
        { "branchTest64 mask 128 on rax", [](M& m) { m.branchTest64(M::NonZero, rax, M::TrustedImm32(128)); }, "48 A9 80 00 00 00 0F 85 00 00 00 00" },
        { "branchTest64 Address mask -1", [](M& m) { m.branchTest64(M::Zero, M::Address(rdi, 8)); }, "48 83 7F 08 00 0F 84 00 00 00 00" },
        { "branchTest64 Address mask", [](M& m) { m.branchTest64(M::Zero, M::Address(rdi, 8), M::TrustedImm32(2)); }, "48 F7 47 08 02 00 00 00 0F 84 00 00 00 00" },
        { "branchTest64 BaseIndex mask -1", [](M& m) { m.branchTest64(M::Zero, M::BaseIndex(rdi, rcx, M::TimesEight)); }, "48 83 3C CF 00 0F 84 00 00 00 00" },
        { "branchTest64 BaseIndex mask", [](M& m) { m.branchTest64(M::Zero, M::BaseIndex(rdi, rcx, M::TimesEight), M::TrustedImm32(4)); }, "48 F7 04 CF 04 00 00 00 0F 84 00 00 00 00" },
        { "branchTest32 Address mask -1", [](M& m) { m.branchTest32(M::Zero, M::Address(rdx, 4)); }, "83 7A 04 00 0F 84 00 00 00 00" },
        { "branchTest32 Address mask below 256", [](M& m) { m.branchTest32(M::NonZero, M::Address(rdx, 4), M::TrustedImm32(0x10)); }, "F6 42 04 10 0F 85 00 00 00 00" },
        { "branchTest32 Address mask in the second byte", [](M& m) { m.branchTest32(M::NonZero, M::Address(rdx, 4), M::TrustedImm32(0x400)); }, "F6 42 05 04 0F 85 00 00 00 00" },
        { "branchTest32 Address mask in the top byte", [](M& m) { m.branchTest32(M::NonZero, M::Address(rdx, 4), M::TrustedImm32(0x80000000)); }, "F6 42 07 80 0F 85 00 00 00 00" },
        { "branchTest32 Address mask across bytes", [](M& m) { m.branchTest32(M::NonZero, M::Address(rdx, 4), M::TrustedImm32(0x1001)); }, "F7 42 04 01 10 00 00 0F 85 00 00 00 00" },
        { "branchAdd32 Overflow", [](M& m) { m.branchAdd32(M::Overflow, rcx, rax); }, "01 C8 0F 80 00 00 00 00" },
    });
}

TEST(MacroAssembler, TestsSetsAndSelects)
{
    checkSequences({
        { "test32 rsi, 1: no byte form at 4 and above", [](M& m) { m.test32(rsi, M::TrustedImm32(1)); }, "F7 C6 01 00 00 00" },
        { "test32 rbx, 255", [](M& m) { m.test32(rbx, M::TrustedImm32(255)); }, "84 DB" },
        { "test32 rbx, 1", [](M& m) { m.test32(rbx, M::TrustedImm32(1)); }, "F6 C3 01" },
        { "test32 rax, 0x100", [](M& m) { m.test32(rax, M::TrustedImm32(0x100)); }, "A9 00 01 00 00" },
        { "test32 rax, 1", [](M& m) { m.test32(rax, M::TrustedImm32(1)); }, "A8 01" },
        { "test32 r9, -1", [](M& m) { m.test32(r9); }, "45 85 C9" },
        { "set32 on rsi", [](M& m) { m.set32(X86Assembler::ConditionE, rsi); }, "40 0F 94 C6 40 0F B6 F6" },
        { "set32 on r8", [](M& m) { m.set32(X86Assembler::ConditionL, r8); }, "41 0F 9C C0 45 0F B6 C0" },
        { "moveConditionallyTest32, neither case is the destination", [](M& m) { m.moveConditionallyTest32(M::Zero, rax, rcx, rdx, rbx, rsi); }, "85 C8 48 89 DE 48 0F 44 F2" },
        { "moveConditionallyTest32, else is the destination", [](M& m) { m.moveConditionallyTest32(M::Zero, rax, rcx, rdx, rbx, rbx); }, "85 C8 48 0F 44 DA" },
        { "moveConditionallyTest32, then is the destination", [](M& m) { m.moveConditionallyTest32(M::Signed, rax, rcx, rdx, rbx, rdx); }, "85 C8 48 0F 49 D3" },
    });
}

TEST(MacroAssembler, MovesAndStores)
{
    checkSequences({
        { "move register to itself", [](M& m) { m.move(rax, rax); }, "" },
        { "move 0", [](M& m) { m.move(M::TrustedImm32(0), r9); }, "45 31 C9" },
        { "move TrustedImm64 0xFFFFFFFF", [](M& m) { m.move(M::TrustedImm64(0xFFFFFFFF), rax); }, "B8 FF FF FF FF" },
        { "move TrustedImm64 0xFFFFFFFF to r8", [](M& m) { m.move(M::TrustedImm64(0xFFFFFFFF), r8); }, "41 B8 FF FF FF FF" },
        { "move TrustedImm64 0xFFFFFFFF80000000", [](M& m) { m.move(M::TrustedImm64(static_cast<int64_t>(0xFFFFFFFF80000000)), rax); }, "48 C7 C0 00 00 00 80" },
        { "move TrustedImm64 0x100000000", [](M& m) { m.move(M::TrustedImm64(0x100000000), rax); }, "48 B8 00 00 00 00 01 00 00 00" },
        { "moveSignExtended 0", [](M& m) { m.moveSignExtended(M::TrustedImm32(0), rcx); }, "48 31 C9" },
        { "moveSignExtended -2", [](M& m) { m.moveSignExtended(M::TrustedImm32(-2), rcx); }, "48 C7 C1 FE FF FF FF" },
        { "store64 small constant", [](M& m) { m.store64(M::TrustedImm64(-1), M::Address(rbp, -8)); }, "48 C7 45 F8 FF FF FF FF" },
        { "store64 large constant through r11", [](M& m) { m.store64(M::TrustedImm64(0x100000000), M::Address(rbp, 8)); }, "49 BB 00 00 00 00 01 00 00 00 4C 89 5D 08" },
        { "store64 rax to an absolute address", [](M& m) { m.store64(rax, M::AbsoluteAddress(reinterpret_cast<void*>(0x1122334455667788))); }, "48 A3 88 77 66 55 44 33 22 11" },
        { "store64 rcx to an absolute address", [](M& m) { m.store64(rcx, M::AbsoluteAddress(reinterpret_cast<void*>(0x1000))); }, "41 BB 00 10 00 00 49 89 0B" },
        { "or16 absolute", [](M& m) { m.or16(M::TrustedImm32(1), M::AbsoluteAddress(reinterpret_cast<void*>(0x1000))); }, "41 BB 00 10 00 00 66 41 83 0B 01" },
        { "store64WithPatch", [](M& m) { m.store64WithPatch(M::TrustedImm64(0), M::Address(rdi, 8)); }, "49 BB 00 00 00 00 00 00 00 00 4C 89 5F 08" },
        { "move32 imm to BaseIndex", [](M& m) { m.move32(M::TrustedImm32(9), M::BaseIndex(rax, rbx, M::TimesFour, 4)); }, "C7 44 98 04 09 00 00 00" },
        { "store16 imm to BaseIndex", [](M& m) { m.store16(M::TrustedImm32(0x1234), M::BaseIndex(rax, rbx, M::TimesTwo)); }, "66 C7 04 58 34 12" },
        { "store8 imm to BaseIndex", [](M& m) { m.store8(M::TrustedImm32(0x7F), M::BaseIndex(r8, rbx, M::TimesOne)); }, "41 C6 04 18 7F" },
        { "store16 register", [](M& m) { m.store16(rax, M::Address(rsp, 8)); }, "66 89 44 24 08" },
        { "store16 extended register", [](M& m) { m.store16(r9, M::Address(rbx, 2)); }, "66 44 89 4B 02" },
        { "signExtend8To32", [](M& m) { m.signExtend8To32(rax, rax); }, "0F BE C0" },
        { "signExtend8To32 of sil needs a REX prefix", [](M& m) { m.signExtend8To32(rsi, rsi); }, "40 0F BE F6" },
        { "zeroExtend8To32", [](M& m) { m.zeroExtend8To32(rax, rax); }, "0F B6 C0" },
        { "signExtend16To32", [](M& m) { m.signExtend16To32(rax, rax); }, "0F BF C0" },
        { "zeroExtend16To32", [](M& m) { m.zeroExtend16To32(rax, rax); }, "0F B7 C0" },
        { "signExtend32To64", [](M& m) { m.signExtend32To64(rax, rax); }, "48 63 C0" },
        { "signExtend32To64 across registers", [](M& m) { m.signExtend32To64(r8, rcx); }, "49 63 C8" },
        { "zeroExtend32To64", [](M& m) { m.zeroExtend32To64(rax, rax); }, "89 C0" },
        { "call through r10", [](M& m) { m.call(r10); }, "41 FF D2" },
        { "swap32 with eax", [](M& m) { m.swap32(rax, r9); }, "41 91" },
        { "memoryFence", [](M& m) { m.memoryFence(); }, "F0 83 0C 24 00" },
        { "oops", [](M& m) { m.oops(); }, "41 BB 9B 00 00 00 CC" },
        { "retVoid", [](M& m) { m.retVoid(); }, "C3" },
    });
    MacroAssembler masm;
    MacroAssembler::DataLabelPtr label = masm.store64WithPatch(M::TrustedImm64(0x1234), M::Address(rdi, 8));
    EXPECT_EQ(label.offset(), 10u);
}

TEST(MacroAssembler, Arithmetic)
{
    checkSequences({
        { "add32 0, r, r still moves", [](M& m) { m.add32(M::TrustedImm32(0), rcx, rcx); }, "89 C9" },
        { "add32 1, r, r increments", [](M& m) { m.add32(M::TrustedImm32(1), rcx, rcx); }, "FF C1" },
        { "add32 5, rax, rcx uses lea", [](M& m) { m.add32(M::TrustedImm32(5), rax, rcx); }, "8D 48 05" },
        { "add64 0", [](M& m) { m.add64(M::TrustedImm64(0), rcx); }, "" },
        { "add64 1", [](M& m) { m.add64(M::TrustedImm64(1), rcx); }, "48 FF C1" },
        { "add64 small", [](M& m) { m.add64(M::TrustedImm64(-8), rsp); }, "48 83 C4 F8" },
        { "add64 large", [](M& m) { m.add64(M::TrustedImm64(0x100000000), rcx); }, "49 BB 00 00 00 00 01 00 00 00 4C 01 D9" },
        { "sub64 1", [](M& m) { m.sub64(M::TrustedImm64(1), rcx); }, "48 FF C9" },
        { "sub64 large", [](M& m) { m.sub64(M::TrustedImm64(0x100000000), rcx); }, "49 BB 00 00 00 00 01 00 00 00 4C 29 D9" },
        { "sub64 three operands uses lea", [](M& m) { m.sub64(M::TrustedImm32(8), rax, rcx); }, "48 8D 48 F8" },
        { "sub64 of INT32_MIN moves then subtracts", [](M& m) { m.sub64(M::TrustedImm32(INT32_MIN), rax, rcx); }, "48 89 C1 48 81 E9 00 00 00 80" },
        { "sub64 0 between registers moves", [](M& m) { m.sub64(M::TrustedImm32(0), rax, rcx); }, "48 89 C1" },
        { "sub64 1 in place", [](M& m) { m.sub64(M::TrustedImm32(1), rax, rax); }, "48 FF C8" },
        { "sub32 rax, rcx, rcx negates then adds", [](M& m) { m.sub32(rax, rcx, rcx); }, "F7 D9 01 C1" },
        { "sub32 r, r, r gives 0", [](M& m) { m.sub32(rcx, rcx, rcx); }, "31 C9" },
        { "sub32 r, r, other gives 0", [](M& m) { m.sub32(rcx, rcx, rdx); }, "31 D2" },
        { "sub32 rax, rcx, rdx", [](M& m) { m.sub32(rax, rcx, rdx); }, "48 89 C2 29 CA" },
        { "sub32 Imm32 8 is never blinded", [](M& m) { m.sub32(M::Imm32(8), rcx); }, "83 E9 08" },
        { "sub32 Imm32 1 decrements", [](M& m) { m.sub32(M::Imm32(1), rcx); }, "FF C9" },
        { "or64 same sources", [](M& m) { m.or64(rax, rax, rcx); }, "48 89 C1" },
        { "or64 left is destination", [](M& m) { m.or64(rax, rcx, rax); }, "48 09 C8" },
        { "or64 otherwise", [](M& m) { m.or64(rax, rcx, rdx); }, "48 89 CA 48 09 C2" },
        { "or64 TrustedImm32 -1", [](M& m) { m.or64(M::TrustedImm32(-1), rax, rcx); }, "48 C7 C1 FF FF FF FF" },
        { "or64 TrustedImm32 0 moves only", [](M& m) { m.or64(M::TrustedImm32(0), rax, rcx); }, "48 89 C1" },
        { "or64 TrustedImm32 on rax", [](M& m) { m.or64(M::TrustedImm32(0x1000), rax, rax); }, "48 0D 00 10 00 00" },
        { "or64 TrustedImm64 large", [](M& m) { m.or64(M::TrustedImm64(0x100000000), rcx); }, "49 BB 00 00 00 00 01 00 00 00 4C 09 D9" },
        { "or64 TrustedImm64 large, three operands", [](M& m) { m.or64(M::TrustedImm64(0x100000000), rcx, rdx); }, "48 BA 00 00 00 00 01 00 00 00 48 09 CA" },
        { "and32 0", [](M& m) { m.and32(M::TrustedImm32(0), rax, rcx); }, "31 C9" },
        { "and32 0xFF", [](M& m) { m.and32(M::TrustedImm32(0xFF), rsi, rcx); }, "40 0F B6 CE" },
        { "and32 0xFFFF", [](M& m) { m.and32(M::TrustedImm32(0xFFFF), rax, rcx); }, "0F B7 C8" },
        { "and32 -1 moves even in place", [](M& m) { m.and32(M::TrustedImm32(-1), rcx, rcx); }, "89 C9" },
        { "and32 other", [](M& m) { m.and32(M::TrustedImm32(0xF0), rax, rcx); }, "89 C1 81 E1 F0 00 00 00" },
        { "and64 -1 in place emits nothing", [](M& m) { m.and64(M::TrustedImm32(-1), rax, rax); }, "" },
        { "and64 -1 between registers moves", [](M& m) { m.and64(M::TrustedImm32(-1), rcx, rax); }, "48 89 C8" },
        { "and64 0x7F is the 32-bit form", [](M& m) { m.and64(M::TrustedImm32(0x7F), rcx, rax); }, "89 C8 83 E0 7F" },
        { "and64 negative", [](M& m) { m.and64(M::TrustedImm32(-16), rcx, rax); }, "48 89 C8 48 83 E0 F0" },
        { "and64 below 2^32 is the 32-bit form", [](M& m) { m.and64(M::TrustedImm64(0xFFFFFFF0), rcx, rax); }, "89 C8 83 E0 F0" },
        { "and64 large in place", [](M& m) { m.and64(M::TrustedImm64(0xFFFF00000000), rax, rax); }, "49 BB 00 00 00 00 FF FF 00 00 4C 21 D8" },
        { "and64 large between registers", [](M& m) { m.and64(M::TrustedImm64(0xFFFF00000000), rcx, rax); }, "48 B8 00 00 00 00 FF FF 00 00 48 21 C8" },
        { "lea64 into the base", [](M& m) { m.lea64(M::BaseIndex(rax, rcx, M::TimesOne), rax); }, "48 01 C8" },
        { "lea64 into the index", [](M& m) { m.lea64(M::BaseIndex(rax, rcx, M::TimesOne), rcx); }, "48 01 C1" },
        { "lea64 scaled", [](M& m) { m.lea64(M::BaseIndex(rax, rcx, M::TimesTwo), rax); }, "48 8D 04 48" },
        { "lea32 into the base", [](M& m) { m.lea32(M::BaseIndex(r8, rcx, M::TimesOne), r8); }, "41 01 C8" },
        { "lea32 otherwise", [](M& m) { m.lea32(M::BaseIndex(rax, rcx, M::TimesOne, 4), rdx); }, "8D 54 08 04" },
        { "lshift32 by 32 moves", [](M& m) { m.lshift32(rcx, M::TrustedImm32(32), rcx); }, "89 C9" },
        { "rshift32 by 1", [](M& m) { m.rshift32(rcx, M::TrustedImm32(1), rax); }, "89 C8 D1 F8" },
        { "urshift32 by 4", [](M& m) { m.urshift32(r9, M::TrustedImm32(4), r9); }, "41 C1 E9 04" },
        { "clz32 tail", [](M& m) { m.clz32AfterBsr(rax); }, "0F 85 0A 00 00 00 B8 20 00 00 00 E9 03 00 00 00 83 F0 1F" },
        { "clz64 tail", [](M& m) { m.clz64AfterBsr(r9); }, "0F 85 0B 00 00 00 41 B9 40 00 00 00 E9 04 00 00 00 49 83 F1 3F" },
    });
}

TEST(MacroAssembler, CompareAndSwap)
{
    checkSequences({
        { "CAS32 with the expected value in rax", [](M& m) { m.atomicStrongCAS32(rax, rcx, M::Address(rdi, 8)); }, "F0 0F B1 4F 08" },
        { "CAS32 expected in rcx, base rax", [](M& m) { m.atomicStrongCAS32(rcx, rdx, M::Address(rax, 0)); }, "48 91 F0 0F B1 11 48 91" },
        { "CAS64 expected in rcx, base rcx", [](M& m) { m.atomicStrongCAS64(rcx, rdx, M::Address(rcx, 0)); }, "48 91 F0 48 0F B1 10 48 91" },
        { "CAS8 with a byte register 4-7", [](M& m) { m.atomicStrongCAS8(rax, rsi, M::Address(rdi, 0)); }, "F0 40 0F B0 37" },
        { "CAS16", [](M& m) { m.atomicStrongCAS16(rax, rcx, M::Address(rdi, 2)); }, "F0 66 0F B1 4F 02" },
        { "branch CAS Success", [](M& m) { m.branchAtomicStrongCAS64(M::Success, rax, rcx, M::Address(rdi, 0)); }, "F0 48 0F B1 0F 0F 84 00 00 00 00" },
        { "branch CAS Failure", [](M& m) { m.branchAtomicStrongCAS32(M::Failure, r8, rcx, M::Address(rdi, 0)); }, "49 90 F0 0F B1 0F 49 90 0F 85 00 00 00 00" },
    });
}

TEST(MacroAssembler, FloatingPointSequences)
{
    checkBothForms<MacroAssembler>({
        { "moveDouble to itself", [](M& m) { m.moveDouble(xmm3, xmm3); }, "", "" },
        { "subDouble b = destination", [](M& m) { m.subDouble(xmm1, xmm0, xmm0); }, "44 0F 28 F8 0F 28 C1 F2 41 0F 5C C7", "C5 F3 5C C0" },
        { "subDouble a = destination", [](M& m) { m.subDouble(xmm0, xmm1, xmm0); }, "F2 0F 5C C1", "C5 FB 5C C1" },
        { "addDouble a = destination", [](M& m) { m.addDouble(xmm0, xmm1, xmm0); }, "F2 0F 58 C1", "C5 FB 58 C1" },
        { "addDouble otherwise", [](M& m) { m.addDouble(xmm0, xmm1, xmm2); }, "0F 28 D1 F2 0F 58 D0", "C5 FB 58 D1" },
        { "addDouble puts the low source in rm", [](M& m) { m.addDouble(xmm1, xmm9, xmm2); }, "41 0F 28 D1 F2 0F 58 D1", "C5 B3 58 D1" },
        { "mulDouble with a high first source", [](M& m) { m.mulDouble(xmm9, xmm1, xmm2); }, "0F 28 D1 F2 41 0F 59 D1", "C5 B3 59 D1" },
        { "move64ToDouble 0x7FF0000000000000", [](M& m) { m.move64ToDouble(M::TrustedImm64(0x7FF0000000000000), xmm1); }, "66 0F 76 C9 66 0F 73 F1 35 66 0F 73 D1 01", "C5 F1 76 C9 C5 F1 73 F1 35 C5 F1 73 D1 01" },
        { "move64ToDouble all ones", [](M& m) { m.move64ToDouble(M::TrustedImm64(-1), xmm1); }, "66 0F 76 C9", "C5 F1 76 C9" },
        { "move64ToDouble 0", [](M& m) { m.move64ToDouble(M::TrustedImm64(0), xmm1); }, "0F 57 C9", "C5 F0 57 C9" },
        { "move64ToDouble 0x0000FFFF0000FFFF", [](M& m) { m.move64ToDouble(M::TrustedImm64(0x0000FFFF0000FFFF), xmm1); },
            "66 0F 76 C9 66 0F 72 F1 10 66 0F 72 D1 10 0F C6 C9 00", "C5 F1 76 C9 C5 F1 72 F1 10 C5 F1 72 D1 10 C4 E2 79 18 C9" },
        { "move64ToDouble of 1.5, a run of ones", [](M& m) { m.move64ToDouble(M::TrustedImm64(0x3FF8000000000000), xmm1); },
            "66 0F 76 C9 66 0F 73 F1 35 66 0F 73 D1 02", "C5 F1 76 C9 C5 F1 73 F1 35 C5 F1 73 D1 02" },
        { "move64ToDouble of pi goes through r11", [](M& m) { m.move64ToDouble(M::TrustedImm64(0x400921FB54442D18), xmm1); },
            "49 BB 18 2D 44 54 FB 21 09 40 66 49 0F 6E CB", "49 BB 18 2D 44 54 FB 21 09 40 C4 C1 F9 6E CB" },
        { "move64ToDouble of equal halves that are no run goes through r11", [](M& m) { m.move64ToDouble(M::TrustedImm64(0x0000F0F00000F0F0), xmm1); },
            "49 BB F0 F0 00 00 F0 F0 00 00 66 49 0F 6E CB", "49 BB F0 F0 00 00 F0 F0 00 00 C4 C1 F9 6E CB" },
        { "branchDouble with swapped operands", [](M& m) { m.branchDouble(M::DoubleGreaterThanOrUnordered, xmm0, xmm1); }, "66 0F 2E C8 0F 82 00 00 00 00", "C5 F9 2E C8 0F 82 00 00 00 00" },
        { "branchDouble DoubleGreaterThanAndOrdered", [](M& m) { m.branchDouble(M::DoubleGreaterThanAndOrdered, xmm0, xmm1); }, "66 0F 2E C1 0F 87 00 00 00 00", "C5 F9 2E C1 0F 87 00 00 00 00" },
        { "branchDouble DoubleEqualAndOrdered", [](M& m) { m.branchDouble(M::DoubleEqualAndOrdered, xmm0, xmm1); }, "66 0F 2E C1 0F 8A 06 00 00 00 0F 84 00 00 00 00", "C5 F9 2E C1 0F 8A 06 00 00 00 0F 84 00 00 00 00" },
        { "branchDouble DoubleEqualAndOrdered same register", [](M& m) { m.branchDouble(M::DoubleEqualAndOrdered, xmm2, xmm2); }, "66 0F 2E D2 0F 8B 00 00 00 00", "C5 F9 2E D2 0F 8B 00 00 00 00" },
        { "branchDouble DoubleNotEqualOrUnordered", [](M& m) { m.branchDouble(M::DoubleNotEqualOrUnordered, xmm0, xmm1); },
            "66 0F 2E C1 0F 8A 06 00 00 00 0F 84 05 00 00 00 E9 00 00 00 00", "C5 F9 2E C1 0F 8A 06 00 00 00 0F 84 05 00 00 00 E9 00 00 00 00" },
        { "branchFloat same register", [](M& m) { m.branchFloat(M::DoubleNotEqualOrUnordered, xmm2, xmm2); }, "0F 2E D2 0F 8A 00 00 00 00", "C5 F8 2E D2 0F 8A 00 00 00 00" },
        { "compareDouble DoubleNotEqualOrUnordered", [](M& m) { m.compareDouble(M::DoubleNotEqualOrUnordered, xmm0, xmm1, rax); },
            "B8 01 00 00 00 66 0F 2E C1 0F 8A 06 00 00 00 0F 95 C0 0F B6 C0", "B8 01 00 00 00 C5 F9 2E C1 0F 8A 06 00 00 00 0F 95 C0 0F B6 C0" },
        { "compareDouble DoubleEqualAndOrdered same register", [](M& m) { m.compareDouble(M::DoubleEqualAndOrdered, xmm0, xmm0, rax); }, "66 0F 2E C0 0F 9B C0 0F B6 C0", "C5 F9 2E C0 0F 9B C0 0F B6 C0" },
        { "compareDouble swapped", [](M& m) { m.compareDouble(M::DoubleLessThanAndOrdered, xmm0, xmm1, rax); }, "66 0F 2E C8 0F 97 C0 0F B6 C0", "C5 F9 2E C8 0F 97 C0 0F B6 C0" },
        { "truncFloat register", [](M& m) { m.truncFloat(xmm2, xmm1); }, "66 0F 3A 0A CA 03", "C4 E3 71 0A CA 03" },
        { "truncDouble memory", [](M& m) { m.truncDouble(M::Address(rdi, 8), xmm0); }, "66 0F 3A 0B 47 08 03", "C4 E3 79 0B 47 08 03" },
        { "truncFloat memory", [](M& m) { m.truncFloat(M::Address(r9, 0), xmm0); }, "66 41 0F 3A 0A 01 03", "C4 C3 79 0A 01 03" },
        { "loadDouble BaseIndex", [](M& m) { m.loadDouble(M::BaseIndex(rax, rcx, M::TimesEight), xmm0); }, "F2 0F 10 04 C8", "C5 FB 10 04 C8" },
        { "storeFloat BaseIndex", [](M& m) { m.storeFloat(xmm0, M::BaseIndex(r8, rcx, M::TimesFour)); }, "F3 41 0F 11 04 88", "C4 C1 7A 11 04 88" },
    });
    ScopedCPUFeatureOverride avxOnly(withAVXButNotAVX2);
    EXPECT_EQ(bytesOf([](M& m) { m.move64ToDouble(M::TrustedImm64(0x0000FFFF0000FFFF), xmm1); }), "C5 F1 76 C9 C5 F1 72 F1 10 C5 F1 72 D1 10 C5 F0 C6 C9 00");
}

TEST(MacroAssembler, ConditionalFloatingPointMoves)
{
    ScopedCPUFeatureOverride sse(withSSEOnly);
    checkSequences({
        { "64-bit compare, all different: else first, one jcc", [](M& m) { m.moveDoubleConditionally64(M::Equal, M::Address(rdi, 0), M::TrustedImm32(1), xmm1, xmm2, xmm3); },
            "0F 28 DA 48 83 3F 01 0F 85 03 00 00 00 0F 28 D9" },
        { "64-bit compare, then is the destination", [](M& m) { m.moveDoubleConditionally64(M::Equal, M::Address(rdi, 0), M::TrustedImm32(1), xmm3, xmm2, xmm3); },
            "48 83 3F 01 0F 84 03 00 00 00 0F 28 DA" },
        { "64-bit compare against BaseIndex", [](M& m) { m.moveDoubleConditionally64(M::LessThan, M::BaseIndex(rdi, rcx, M::TimesEight), rdx, xmm1, xmm3, xmm3); },
            "48 39 14 CF 0F 8D 03 00 00 00 0F 28 D9" },
        { "test32, else is the destination, invertible", [](M& m) { m.moveDoubleConditionallyTest32(M::Zero, rax, M::TrustedImm32(1), xmm1, xmm3, xmm3); },
            "A8 01 0F 85 03 00 00 00 0F 28 D9" },
        { "test32, else is the destination, Overflow does not invert", [](M& m) { m.moveDoubleConditionallyTest32(M::Overflow, rax, M::TrustedImm32(1), xmm1, xmm3, xmm3); },
            "A8 01 0F 80 05 00 00 00 E9 03 00 00 00 0F 28 D9" },
        { "test32, then is the destination", [](M& m) { m.moveDoubleConditionallyTest32(M::NonZero, rax, M::TrustedImm32(1), xmm3, xmm1, xmm3); },
            "A8 01 0F 85 03 00 00 00 0F 28 D9" },
        { "test32 BaseIndex, mask -1", [](M& m) { m.moveDoubleConditionallyTest32(M::Zero, M::BaseIndex(rdi, rcx, M::TimesFour), M::TrustedImm32(-1), xmm3, xmm1, xmm3); },
            "83 3C 8F 00 0F 84 03 00 00 00 0F 28 D9" },
        { "test32 BaseIndex, mask", [](M& m) { m.moveDoubleConditionallyTest32(M::Zero, M::BaseIndex(rdi, rcx, M::TimesFour), M::TrustedImm32(6), xmm3, xmm1, xmm3); },
            "F7 04 8F 06 00 00 00 0F 84 03 00 00 00 0F 28 D9" },
        { "test64 Address against a register", [](M& m) { m.moveDoubleConditionallyTest64(M::NonZero, M::Address(rdi, 8), rcx, xmm3, xmm1, xmm3); },
            "48 85 4F 08 0F 85 03 00 00 00 0F 28 D9" },
        { "float compare, all different", [](M& m) { m.moveDoubleConditionallyFloat(M::DoubleLessThanAndOrdered, xmm0, xmm1, xmm2, xmm3, xmm4); },
            "0F 2E C8 0F 87 08 00 00 00 0F 28 E3 E9 03 00 00 00 0F 28 E2" },
        { "float compare, else is the destination", [](M& m) { m.moveDoubleConditionallyFloat(M::DoubleEqualOrUnordered, xmm0, xmm1, xmm2, xmm4, xmm4); },
            "0F 2E C1 0F 85 03 00 00 00 0F 28 E2" },
        { "double compare, then is the destination", [](M& m) { m.moveDoubleConditionallyDouble(M::DoubleGreaterThanAndOrdered, xmm0, xmm1, xmm4, xmm3, xmm4); },
            "66 0F 2E C1 0F 87 03 00 00 00 0F 28 E3" },
    });
}

TEST(MacroAssembler, ConditionInversion)
{
    using D = M::DoubleCondition;
    std::pair<D, D> pairs[] = {
        { M::DoubleLessThanOrUnordered, M::DoubleGreaterThanOrEqualAndOrdered },
        { M::DoubleEqualOrUnordered, M::DoubleNotEqualAndOrdered },
        { M::DoubleLessThanOrEqualOrUnordered, M::DoubleGreaterThanAndOrdered },
        { M::DoubleGreaterThanOrUnordered, M::DoubleLessThanOrEqualAndOrdered },
        { M::DoubleGreaterThanOrEqualOrUnordered, M::DoubleLessThanAndOrdered },
        { M::DoubleEqualAndOrdered, M::DoubleNotEqualOrUnordered },
    };
    for (auto [a, b] : pairs) {
        EXPECT_EQ(M::invert(a), b);
        EXPECT_EQ(M::invert(b), a);
    }
    EXPECT_EQ(M::DoubleGreaterThanOrUnordered, 18);
    EXPECT_EQ(M::DoubleEqualAndOrdered, 36);
    EXPECT_EQ(M::invert(M::LessThan), M::GreaterThanOrEqual);
    EXPECT_EQ(M::invert(M::Above), M::BelowOrEqual);
    EXPECT_EQ(M::invert(M::Signed), M::PositiveOrZero);
}

TEST(MacroAssemblerDeathTest, CrashReasons)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({
        MacroAssembler masm;
        masm.setAllowScratchRegister(false);
        masm.move64ToDouble(M::TrustedImm64(0x400921FB54442D18), xmm0);
    },
        "crash reason 58\n");
    EXPECT_DEATH({
        MacroAssembler masm;
        masm.setAllowScratchRegister(false);
        masm.call();
    },
        "crash reason 58\n");
    EXPECT_DEATH({
        M::invert(static_cast<M::DoubleCondition>(8));
    },
        "crash reason 3711\n");
    EXPECT_DEATH({
        MacroAssembler masm;
        masm.moveDoubleConditionallyDouble(static_cast<M::DoubleCondition>(0x26), xmm0, xmm1, xmm2, xmm3, xmm3);
    },
        "crash reason 3711\n");
    EXPECT_DEATH({
        MacroAssembler masm;
        masm.compareDouble(static_cast<M::DoubleCondition>(0x26), xmm0, xmm1, rax);
    },
        "crash reason 4856\n");
    EXPECT_DEATH({
        MacroAssembler masm;
        masm.moveConditionallyTest32(M::Overflow, rax, rcx, rdx, rbx, rdx);
    },
        "crash reason 3740\n");
    EXPECT_DEATH({
        MacroAssembler masm;
        masm.branchAtomicStrongCAS32(static_cast<M::StatusCondition>(2), rax, rcx, M::Address(rdi));
    },
        "crash reason 4723\n");
}

#if ASSERT_ENABLED
// Misuse that would otherwise give wrong code silently.
TEST(MacroAssemblerDeathTest, DebugAssertions)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({
        MacroAssembler masm;
        masm.load64(M::BaseIndex(rax, rsp, M::TimesOne), rcx);
    },
        "");
    EXPECT_DEATH({
        MacroAssembler masm;
        masm.atomicStrongCAS32(rcx, rax, M::Address(rdi));
    },
        "");
    EXPECT_DEATH({
        MacroAssembler masm;
        masm.atomicStrongCAS64(rcx, rcx, M::Address(rdi));
    },
        "");
}
#endif

} // namespace
} // namespace ZVN
