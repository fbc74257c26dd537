#include "AssemblerTestSupport.h"

#include <functional>
#include <gtest/gtest.h>

namespace ZVN {
namespace {

using namespace X86Registers;
using EmitX86 = std::function<void(X86Assembler&)>;

struct EncodingCase {
    const char* what;
    EmitX86 emit;
    const char* bytes;
};

std::string encode(const EmitX86& emit)
{
    MacroAssembler masm;
    emit(masm.assembler());
    return hexBytes(masm);
}

void checkEncodings(std::initializer_list<EncodingCase> cases)
{
    for (auto& test : cases)
        EXPECT_EQ(encode(test.emit), test.bytes) << test.what;
}

TEST(X86Assembler, IntegerImmediateForms)
{
    checkEncodings({
        { "add eax, 5: the byte form wins over the accumulator form", [](X86Assembler& a) { a.addl_ir(5, rax); }, "83 C0 05" },
        { "add eax, 1000", [](X86Assembler& a) { a.addl_ir(1000, rax); }, "05 E8 03 00 00" },
        { "add r9d, 1000", [](X86Assembler& a) { a.addl_ir(1000, r9); }, "41 81 C1 E8 03 00 00" },
        { "add rax, 1000", [](X86Assembler& a) { a.addq_ir(1000, rax); }, "48 05 E8 03 00 00" },
        { "sub rax, 200", [](X86Assembler& a) { a.subq_ir(200, rax); }, "48 2D C8 00 00 00" },
        { "sub rax, 100", [](X86Assembler& a) { a.subq_ir(100, rax); }, "48 83 E8 64" },
        { "sub eax, 200", [](X86Assembler& a) { a.subl_ir(200, rax); }, "2D C8 00 00 00" },
        { "cmp eax, 128", [](X86Assembler& a) { a.cmpl_ir(128, rax); }, "3D 80 00 00 00" },
        { "cmp ecx, -128", [](X86Assembler& a) { a.cmpl_ir(-128, rcx); }, "83 F9 80" },
        { "cmp rax, 1000", [](X86Assembler& a) { a.cmpq_ir(1000, rax); }, "48 3D E8 03 00 00" },
        { "cmp r12, 1000", [](X86Assembler& a) { a.cmpq_ir(1000, r12); }, "49 81 FC E8 03 00 00" },
        { "xor eax, 0x12345", [](X86Assembler& a) { a.xorl_ir(0x12345, rax); }, "35 45 23 01 00" },
        { "or rax, 0x1000", [](X86Assembler& a) { a.orq_ir(0x1000, rax); }, "48 0D 00 10 00 00" },
        { "or rdx, 1", [](X86Assembler& a) { a.orq_ir(1, rdx); }, "48 83 CA 01" },
        { "and eax, 0x1000 has no accumulator form", [](X86Assembler& a) { a.andl_ir(0x1000, rax); }, "81 E0 00 10 00 00" },
        { "andq_ir(-128, r9)", [](X86Assembler& a) { a.andq_ir(-128, r9); }, "49 83 E1 80" },
        { "andq_ir(-129, r9)", [](X86Assembler& a) { a.andq_ir(-129, r9); }, "49 81 E1 7F FF FF FF" },
        { "andq_ir(-129, rax) still not the accumulator form", [](X86Assembler& a) { a.andq_ir(-129, rax); }, "48 81 E0 7F FF FF FF" },
        { "andl_ir(1, rbx)", [](X86Assembler& a) { a.andl_ir(1, rbx); }, "83 E3 01" },
        { "andl_ir(1, r10)", [](X86Assembler& a) { a.andl_ir(1, r10); }, "41 83 E2 01" },
        { "shl r9d, 1", [](X86Assembler& a) { a.shll_ir(1, r9); }, "41 D1 E1" },
        { "shr ecx, 3", [](X86Assembler& a) { a.shrl_ir(3, rcx); }, "C1 E9 03" },
        { "sar edx, 31", [](X86Assembler& a) { a.sarl_ir(31, rdx); }, "C1 FA 1F" },
        { "ror rax, 1", [](X86Assembler& a) { a.rorq_ir(1, rax); }, "48 D1 C8" },
        { "ror r15, 65 writes the count modulo 64", [](X86Assembler& a) { a.rorq_ir(65, r15); }, "49 D1 CF" },
        { "ror rbx, 63", [](X86Assembler& a) { a.rorq_ir(63, rbx); }, "48 C1 CB 3F" },
        { "rol rbx, 70", [](X86Assembler& a) { a.rolq_ir(70, rbx); }, "48 C1 C3 06" },
        { "mov r8d, 1", [](X86Assembler& a) { a.movl_i32r(1, r8); }, "41 B8 01 00 00 00" },
        { "mov rcx, -1 sign-extended", [](X86Assembler& a) { a.movq_i32r(-1, rcx); }, "48 C7 C1 FF FF FF FF" },
        { "movabs r11, imm64", [](X86Assembler& a) { a.movq_i64r(0x0102030405060708, r11); }, "49 BB 08 07 06 05 04 03 02 01" },
        { "mov [imm64], rax", [](X86Assembler& a) { a.movq_EAXm(0x1122334455667788); }, "48 A3 88 77 66 55 44 33 22 11" },
        { "or word [r11], 5", [](X86Assembler& a) { a.orw_im(5, r11, 0); }, "66 41 83 0B 05" },
        { "or word [r11], 0x1234", [](X86Assembler& a) { a.orw_im(0x1234, r11, 0); }, "66 41 81 0B 34 12" },
        { "inc r10d", [](X86Assembler& a) { a.incl_r(r10); }, "41 FF C2" },
        { "dec rax", [](X86Assembler& a) { a.decq_r(rax); }, "48 FF C8" },
        { "neg ecx", [](X86Assembler& a) { a.negl_r(rcx); }, "F7 D9" },
        { "not r11d", [](X86Assembler& a) { a.notl_r(r11); }, "41 F7 D3" },
    });
}

TEST(X86Assembler, RegisterAndByteRegisterForms)
{
    checkEncodings({
        { "mov rcx, rax", [](X86Assembler& a) { a.movq_rr(rax, rcx); }, "48 89 C1" },
        { "mov r9, r10", [](X86Assembler& a) { a.movq_rr(r10, r9); }, "4D 89 D1" },
        { "mov ecx, eax needs no REX", [](X86Assembler& a) { a.movl_rr(rax, rcx); }, "89 C1" },
        { "xor r11d, r11d", [](X86Assembler& a) { a.xorl_rr(r11, r11); }, "45 31 DB" },
        { "test sil, 7: REX reaches sil", [](X86Assembler& a) { a.testb_i8r(7, rsi); }, "40 F6 C6 07" },
        { "test bl, 7 without REX", [](X86Assembler& a) { a.testb_i8r(7, rbx); }, "F6 C3 07" },
        { "test al, 7", [](X86Assembler& a) { a.testb_i8r(7, rax); }, "A8 07" },
        { "test bl, bl", [](X86Assembler& a) { a.testb_rr(rbx, rbx); }, "84 DB" },
        { "test eax, imm32", [](X86Assembler& a) { a.testl_i32r(0x100, rax); }, "A9 00 01 00 00" },
        { "test rax, imm32", [](X86Assembler& a) { a.testq_i32r(0x100, rax); }, "48 A9 00 01 00 00" },
        { "test esi, 1", [](X86Assembler& a) { a.testl_i32r(1, rsi); }, "F7 C6 01 00 00 00" },
        { "sete dil", [](X86Assembler& a) { a.setCC_r(X86Assembler::ConditionE, rdi); }, "40 0F 94 C7" },
        { "setne r9b", [](X86Assembler& a) { a.setCC_r(X86Assembler::ConditionNE, r9); }, "41 0F 95 C1" },
        { "setb cl", [](X86Assembler& a) { a.setCC_r(X86Assembler::ConditionB, rcx); }, "0F 92 C1" },
        { "movzx edi, dil", [](X86Assembler& a) { a.movzbl_rr(rdi, rdi); }, "40 0F B6 FF" },
        { "movzx r8d, al", [](X86Assembler& a) { a.movzbl_rr(rax, r8); }, "44 0F B6 C0" },
        { "movzx eax, cx (word)", [](X86Assembler& a) { a.movzwl_rr(rcx, rax); }, "0F B7 C1" },
        { "movsx esi, sil", [](X86Assembler& a) { a.movsbl_self(rsi); }, "40 0F BE F6" },
        { "movsx ecx, cx", [](X86Assembler& a) { a.movswl_self(rcx); }, "0F BF C9" },
        { "movsx edi, di", [](X86Assembler& a) { a.movswl_self(rdi); }, "40 0F BF FF" },
        { "xchg eax, r9d", [](X86Assembler& a) { a.xchgl_rr(rax, r9); }, "41 91" },
        { "xchg r9d, eax", [](X86Assembler& a) { a.xchgl_rr(r9, rax); }, "41 91" },
        { "xchg ecx, edx", [](X86Assembler& a) { a.xchgl_rr(rdx, rcx); }, "87 D1" },
        { "xchg rax, rcx", [](X86Assembler& a) { a.xchgq_rr(rcx, rax); }, "48 91" },
        { "xchg rax, r12", [](X86Assembler& a) { a.xchgq_rr(r12, rax); }, "49 94" },
        { "cmovne rax, rcx", [](X86Assembler& a) { a.cmovq_rr(X86Assembler::ConditionNE, rcx, rax); }, "48 0F 45 C1" },
        { "call r11", [](X86Assembler& a) { a.call_r(r11); }, "41 FF D3" },
        { "push r12", [](X86Assembler& a) { a.push_r(r12); }, "41 54" },
        { "pop rbp", [](X86Assembler& a) { a.pop_r(rbp); }, "5D" },
        { "jmp rel32", [](X86Assembler& a) { a.jmp(); }, "E9 00 00 00 00" },
        { "jg rel32", [](X86Assembler& a) { a.jCC(X86Assembler::ConditionG); }, "0F 8F 00 00 00 00" },
        { "call rel32", [](X86Assembler& a) { a.call(); }, "E8 00 00 00 00" },
    });
}

TEST(X86Assembler, MemoryOperands)
{
    checkEncodings({
        { "[rsp]: SIB 24", [](X86Assembler& a) { a.movq_mr(rsp, 0, rax); }, "48 8B 04 24" },
        { "[r12 + 0]: SIB 24, no displacement", [](X86Assembler& a) { a.movl_mr(r12, 0, rax); }, "41 8B 04 24" },
        { "[rbp]: a zero 8-bit displacement", [](X86Assembler& a) { a.movl_mr(rbp, 0, rax); }, "8B 45 00" },
        { "[r13 + 0]", [](X86Assembler& a) { a.movl_mr(r13, 0, rax); }, "41 8B 45 00" },
        { "[r12 + 8]", [](X86Assembler& a) { a.movl_mr(r12, 8, rax); }, "41 8B 44 24 08" },
        { "offset 127: 8-bit", [](X86Assembler& a) { a.movl_mr(rcx, 127, rax); }, "8B 41 7F" },
        { "offset 128: 32-bit", [](X86Assembler& a) { a.movl_mr(rcx, 128, rax); }, "8B 81 80 00 00 00" },
        { "offset -128: 8-bit", [](X86Assembler& a) { a.movl_mr(rcx, -128, rax); }, "8B 41 80" },
        { "offset -129: 32-bit", [](X86Assembler& a) { a.movl_mr(rcx, -129, rax); }, "8B 81 7F FF FF FF" },
        { "[rax + rcx*8]", [](X86Assembler& a) { a.movl_mr(rax, rcx, 3, 0, rdx); }, "8B 14 C8" },
        { "[rbp + rcx*8 + 0]", [](X86Assembler& a) { a.leaq_mr(rbp, rcx, 3, 0, rax); }, "48 8D 44 CD 00" },
        { "[r13 + r9*2 + 0x1000]", [](X86Assembler& a) { a.movq_mr(r13, r9, 1, 0x1000, r10); }, "4F 8B 94 4D 00 10 00 00" },
        { "add dword [rax + rcx*4], 1", [](X86Assembler& a) { a.addl_im(1, rax, rcx, 2, 0); }, "83 04 88 01" },
        { "add dword [rax + rcx*4], 128", [](X86Assembler& a) { a.addl_im(128, rax, rcx, 2, 0); }, "81 04 88 80 00 00 00" },
        { "add byte [rax + rcx], 1", [](X86Assembler& a) { a.addb_im(1, rax, rcx, 0, 0); }, "80 04 08 01" },
        { "add word [rax + rcx], 300", [](X86Assembler& a) { a.addw_im(300, rax, rcx, 0, 0); }, "66 81 04 08 2C 01" },
        { "not word [rdx + rbx]", [](X86Assembler& a) { a.notw_m(rdx, rbx, 0, 0); }, "66 F7 14 1A" },
        { "xor qword [r8 + r9], -1", [](X86Assembler& a) { a.xorq_im(-1, r8, r9, 0, 0); }, "4B 83 34 08 FF" },
        { "mov byte [rax + rcx], 7", [](X86Assembler& a) { a.movb_i8m(7, rax, rcx, 0, 0); }, "C6 04 08 07" },
        { "mov word [rax + rcx], 7", [](X86Assembler& a) { a.movw_im(7, rax, rcx, 0, 0); }, "66 C7 04 08 07 00" },
        { "mov dword [rax + rcx], 7", [](X86Assembler& a) { a.movl_i32m(7, rax, rcx, 0, 0); }, "C7 04 08 07 00 00 00" },
        { "cmp qword [rdi + 16], 0x100", [](X86Assembler& a) { a.cmpq_im(0x100, rdi, 16); }, "48 81 7F 10 00 01 00 00" },
        { "test qword [rdi], 0x80", [](X86Assembler& a) { a.testq_i32m(0x80, rdi, 0); }, "48 F7 07 80 00 00 00" },
        { "test byte [rsi + 1], 1", [](X86Assembler& a) { a.testb_im(1, rsi, 1); }, "F6 46 01 01" },
        { "cmpxchg byte [rsi + 8], al gets an empty REX", [](X86Assembler& a) { a.cmpxchgb_rm(rax, rsi, 8); }, "40 0F B0 46 08" },
        { "cmpxchg byte [rax + 8], al", [](X86Assembler& a) { a.cmpxchgb_rm(rax, rax, 8); }, "0F B0 40 08" },
        { "cmpxchg word [rax], cx", [](X86Assembler& a) { a.cmpxchgw_rm(rcx, rax, 0); }, "66 0F B1 08" },
        { "cmpxchg dword [r8], edx", [](X86Assembler& a) { a.cmpxchgl_rm(rdx, r8, 0); }, "41 0F B1 10" },
        { "cmpxchg qword [rcx], r9", [](X86Assembler& a) { a.cmpxchgq_rm(r9, rcx, 0); }, "4C 0F B1 09" },
        { "mov byte [rbx], sil", [](X86Assembler& a) { a.movb_rm(rsi, rbx, 0); }, "40 88 33" },
    });
}

TEST(X86Assembler, FloatingPointFormsWithAndWithoutAVX)
{
    checkBothForms<X86Assembler>({
        { "cvttsd2si rax, xmm0", [](X86Assembler& a) { a.cvttsd2siq_rr(xmm0, rax); }, "F2 48 0F 2C C0", "C4 E1 FB 2C C0" },
        { "cvttsd2si eax, xmm0", [](X86Assembler& a) { a.cvttsd2si_rr(xmm0, rax); }, "F2 0F 2C C0", "C5 FB 2C C0" },
        { "cvtsi2sd xmm1, eax", [](X86Assembler& a) { a.cvtsi2sd_rr(rax, xmm1); }, "F2 0F 2A C8", "C5 F3 2A C8" },
        { "cvtsi2sd xmm1, rax", [](X86Assembler& a) { a.cvtsi2sdq_rr(rax, xmm1); }, "F2 48 0F 2A C8", "C4 E1 F3 2A C8" },
        { "movaps xmm1, xmm2", [](X86Assembler& a) { a.movaps_rr(xmm2, xmm1); }, "0F 28 CA", "C5 F8 28 CA" },
        { "movaps xmm1, xmm9: rm 8 or above takes C4", [](X86Assembler& a) { a.movaps_rr(xmm9, xmm1); }, "41 0F 28 C9", "C4 C1 78 28 C9" },
        { "movaps xmm9, xmm1: reg 8 or above stays two-byte", [](X86Assembler& a) { a.movaps_rr(xmm1, xmm9); }, "44 0F 28 C9", "C5 78 28 C9" },
        { "movq xmm0, rax", [](X86Assembler& a) { a.movq_rr(rax, xmm0); }, "66 48 0F 6E C0", "C4 E1 F9 6E C0" },
        { "movq rax, xmm0", [](X86Assembler& a) { a.movq_rr(xmm0, rax); }, "66 48 0F 7E C0", "C4 E1 F9 7E C0" },
        { "movd xmm3, ecx", [](X86Assembler& a) { a.movd_rr(rcx, xmm3); }, "66 0F 6E D9", "C5 F9 6E D9" },
        { "addsd xmm0, xmm1", [](X86Assembler& a) { a.addsd_rr(xmm1, xmm0); }, "F2 0F 58 C1", "C5 FB 58 C1" },
        { "subsd xmm0, xmm15", [](X86Assembler& a) { a.subsd_rr(xmm15, xmm0); }, "F2 41 0F 5C C7", "C4 C1 7B 5C C7" },
        { "ucomisd xmm0, xmm1", [](X86Assembler& a) { a.ucomisd_rr(xmm0, xmm1); }, "66 0F 2E C1", "C5 F9 2E C1" },
        { "ucomiss xmm2, xmm3", [](X86Assembler& a) { a.ucomiss_rr(xmm2, xmm3); }, "0F 2E D3", "C5 F8 2E D3" },
        { "xorps xmm4, xmm4", [](X86Assembler& a) { a.xorps_rr(xmm4, xmm4); }, "0F 57 E4", "C5 D8 57 E4" },
        { "pcmpeqd xmm2, xmm2", [](X86Assembler& a) { a.pcmpeqd_rr(xmm2, xmm2); }, "66 0F 76 D2", "C5 E9 76 D2" },
        { "psllq xmm2, 53", [](X86Assembler& a) { a.psllq_i8r(53, xmm2); }, "66 0F 73 F2 35", "C5 E9 73 F2 35" },
        { "psrlq xmm2, 1", [](X86Assembler& a) { a.psrlq_i8r(1, xmm2); }, "66 0F 73 D2 01", "C5 E9 73 D2 01" },
        { "pslld xmm10, 16", [](X86Assembler& a) { a.pslld_i8r(16, xmm10); }, "66 41 0F 72 F2 10", "C4 C1 29 72 F2 10" },
        { "psrld xmm2, 16", [](X86Assembler& a) { a.psrld_i8r(16, xmm2); }, "66 0F 72 D2 10", "C5 E9 72 D2 10" },
        { "shufps xmm2, xmm2, 0", [](X86Assembler& a) { a.shufps_rr(0, xmm2, xmm2); }, "0F C6 D2 00", "C5 E8 C6 D2 00" },
        { "movmskpd r11d, xmm0", [](X86Assembler& a) { a.movmskpd_rr(xmm0, r11); }, "66 44 0F 50 D8", "C5 79 50 D8" },
        { "cvtsd2ss xmm1, xmm2", [](X86Assembler& a) { a.cvtsd2ss_rr(xmm2, xmm1); }, "F2 0F 5A CA", "C5 F3 5A CA" },
        { "cvtss2sd xmm1, xmm2", [](X86Assembler& a) { a.cvtss2sd_rr(xmm2, xmm1); }, "F3 0F 5A CA", "C5 F2 5A CA" },
        { "movsd xmm1, [rax + 8]", [](X86Assembler& a) { a.movsd_mr(rax, 8, xmm1); }, "F2 0F 10 48 08", "C5 FB 10 48 08" },
        { "movsd xmm1, [r8 + 8]: a high base takes C4", [](X86Assembler& a) { a.movsd_mr(r8, 8, xmm1); }, "F2 41 0F 10 48 08", "C4 C1 7B 10 48 08" },
        { "movss [rax + rcx*4], xmm2", [](X86Assembler& a) { a.movss_rm(xmm2, rax, rcx, 2, 0); }, "F3 0F 11 14 88", "C5 FA 11 14 88" },
        { "movsd xmm3, [rax + r10*8]: a high index takes C4", [](X86Assembler& a) { a.movsd_mr(rax, r10, 3, 0, xmm3); }, "F2 42 0F 10 1C D0", "C4 A1 7B 10 1C D0" },
    });
}

TEST(X86Assembler, VectorEncodersWithoutVEX)
{
    checkEncodings({
        { "vbroadcastss xmm1, xmm2", [](X86Assembler& a) { a.vbroadcastss_rr(xmm2, xmm1); }, "C4 E2 79 18 CA" },
        { "roundss xmm1, xmm2, 3", [](X86Assembler& a) { a.roundss_rr(xmm2, xmm1, 3); }, "66 0F 3A 0A CA 03" },
        { "roundss xmm9, xmm2, 3", [](X86Assembler& a) { a.roundss_rr(xmm2, xmm9, 3); }, "66 44 0F 3A 0A CA 03" },
        { "vroundss xmm1, xmm1, xmm2, 3", [](X86Assembler& a) { a.vroundss_rr(xmm2, xmm1, 3); }, "C4 E3 71 0A CA 03" },
        { "roundsd xmm0, [rdi + 8], 3", [](X86Assembler& a) { a.roundsd_mr(rdi, 8, xmm0, 3); }, "66 0F 3A 0B 47 08 03" },
        { "vroundsd xmm0, xmm0, [rdi + 8], 3", [](X86Assembler& a) { a.vroundsd_mr(rdi, 8, xmm0, 3); }, "C4 E3 79 0B 47 08 03" },
        { "shufpd xmm1, xmm2, 1", [](X86Assembler& a) { a.shufpd_rr(1, xmm2, xmm1); }, "66 0F C6 CA 01" },
        { "pshufd xmm1, xmm2, 0x1B", [](X86Assembler& a) { a.pshufd_rr(0x1B, xmm2, xmm1); }, "66 0F 70 CA 1B" },
        { "pshuflw xmm1, xmm2, 0", [](X86Assembler& a) { a.pshuflw_rr(0, xmm2, xmm1); }, "F2 0F 70 CA 00" },
        { "pinsrb xmm1, eax, 3", [](X86Assembler& a) { a.pinsrb_rr(3, rax, xmm1); }, "66 0F 3A 20 C8 03" },
        { "pinsrw xmm1, eax, 3", [](X86Assembler& a) { a.pinsrw_rr(3, rax, xmm1); }, "66 0F C4 C8 03" },
        { "pinsrd xmm1, r9d, 1", [](X86Assembler& a) { a.pinsrd_rr(1, r9, xmm1); }, "66 41 0F 3A 22 C9 01" },
        { "pinsrq xmm1, rax, 1", [](X86Assembler& a) { a.pinsrq_rr(1, rax, xmm1); }, "66 48 0F 3A 22 C8 01" },
        { "pextrb eax, xmm1, 2", [](X86Assembler& a) { a.pextrb_rr(2, xmm1, rax); }, "66 0F 3A 14 C8 02" },
        { "pextrw eax, xmm1, 2", [](X86Assembler& a) { a.pextrw_rr(2, xmm1, rax); }, "66 0F 3A 15 C8 02" },
        { "pextrd eax, xmm1, 2", [](X86Assembler& a) { a.pextrd_rr(2, xmm1, rax); }, "66 0F 3A 16 C8 02" },
        { "pextrq r10, xmm1, 1", [](X86Assembler& a) { a.pextrq_rr(1, xmm1, r10); }, "66 49 0F 3A 16 CA 01" },
        { "pabsd xmm1, xmm2", [](X86Assembler& a) { a.sse38_rr(0x1E, xmm2, xmm1); }, "66 0F 38 1E CA" },
        { "pminsb xmm8, xmm2", [](X86Assembler& a) { a.sse38_rr(0x38, xmm2, xmm8); }, "66 44 0F 38 38 C2" },
    });
}

TEST(X86Assembler, PrefixAloneGrowsAFullBuffer)
{
    onFreshThread([] {
        MacroAssembler masm;
        auto& assembler = masm.assembler();
        // Fill exactly to the capacity, then write a prefixed instruction.
        while (masm.codeSize() < AssemblerData::inlineCapacity)
            assembler.buffer().putPrefixByte(0x90);
        EXPECT_EQ(assembler.buffer().capacity(), AssemblerData::inlineCapacity);
        ScopedCPUFeatureOverride sse(withSSEOnly);
        assembler.ucomisd_rr(xmm0, xmm1);
        EXPECT_EQ(assembler.buffer().capacity(), 192u);
        EXPECT_EQ(hexBytes(masm, AssemblerData::inlineCapacity), "66 0F 2E C1");
    });
}

} // namespace
} // namespace ZVN
