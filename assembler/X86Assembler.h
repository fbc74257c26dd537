#pragma once

// x86-64 instruction encoder: one instruction at a time, appended to the
// assembler buffer. Every encoder reserves 16 bytes once and then stores its
// bytes straight; a lone legacy prefix (66, F2, F3, F0) is written first with
// a one-byte check. Immediates and displacements take their shortest form.
// Floating-point encoders write the VEX form when the processor has AVX and
// the legacy SSE form otherwise.
//
// Encoder operands run immediates first, then sources, then the destination
// (AT&T order): addl_ir(imm, dst), movq_rm(src, base, offset).

#include "assembler/AssemblerBuffer.h"
#include "assembler/CPUFeatures.h"
#include "ktl/core/Assertions.h"

#include <climits>
#include <cstdint>

namespace ZVN {

namespace X86Registers {

enum RegisterID : int8_t {
    rax,
    rcx,
    rdx,
    rbx,
    rsp,
    rbp,
    rsi,
    rdi,
    r8,
    r9,
    r10,
    r11,
    r12,
    r13,
    r14,
    r15,
    InvalidGPRReg = -1,
};

enum XMMRegisterID : int8_t {
    xmm0,
    xmm1,
    xmm2,
    xmm3,
    xmm4,
    xmm5,
    xmm6,
    xmm7,
    xmm8,
    xmm9,
    xmm10,
    xmm11,
    xmm12,
    xmm13,
    xmm14,
    xmm15,
    InvalidFPRReg = -1,
};

} // namespace X86Registers

using RegisterID = X86Registers::RegisterID;
using XMMRegisterID = X86Registers::XMMRegisterID;
using GPRReg = RegisterID;
using FPRReg = XMMRegisterID;

constexpr unsigned numberOfGPRs = 16;
constexpr unsigned numberOfFPRs = 16;

// The names dumps print.
const char* gprName(RegisterID);
const char* fprName(XMMRegisterID);

class X86Assembler {
public:
    enum Condition : uint8_t {
        ConditionO = 0,
        ConditionNO,
        ConditionB,
        ConditionAE,
        ConditionE,
        ConditionNE,
        ConditionBE,
        ConditionA,
        ConditionS,
        ConditionNS,
        ConditionP,
        ConditionNP,
        ConditionL,
        ConditionGE,
        ConditionLE,
        ConditionG,
        ConditionC = ConditionB,
        ConditionNC = ConditionAE,
    };

    // Legacy SIMD prefix, as VEX.pp encodes it.
    enum class SIMDPrefix : uint8_t { None = 0,
        P66 = 1,
        PF3 = 2,
        PF2 = 3 };
    enum class OpcodeMap : uint8_t { Map0F = 1,
        Map0F38 = 2,
        Map0F3A = 3 };

    static constexpr int32_t maxJumpReplacementSize = 5;

    AssemblerBuffer& buffer() { return m_buffer; }
    const AssemblerBuffer& buffer() const { return m_buffer; }
    uint32_t codeSize() const { return m_buffer.codeSize(); }

    int32_t lastWatchpointOffset() const { return m_lastWatchpointOffset; }
    int32_t tailOfLastWatchpointOffset() const { return m_tailOfLastWatchpointOffset; }

    // Pads with single no-ops up to the end of the last patchable region.
    ALWAYS_INLINE void padToWatchpointTail()
    {
        while (UNLIKELY(static_cast<int64_t>(codeSize()) < m_tailOfLastWatchpointOffset))
            nop();
    }
    // Returns the offset of a label: the code end after padding.
    ALWAYS_INLINE uint32_t label()
    {
        padToWatchpointTail();
        return codeSize();
    }
    uint32_t labelForWatchpoint()
    {
        if (static_cast<int64_t>(codeSize()) != m_lastWatchpointOffset)
            padToWatchpointTail();
        m_lastWatchpointOffset = static_cast<int32_t>(codeSize());
        m_tailOfLastWatchpointOffset = m_lastWatchpointOffset + maxJumpReplacementSize;
        return codeSize();
    }

    // Writes (target − from) into the 4 bytes before from.
    void linkJump(uint32_t from, uint32_t to)
    {
        ASSERT(from >= 4 && from <= codeSize());
        m_buffer.setInt32(from - 4, static_cast<int32_t>(to - from));
    }

    // ---- Single instructions without operands ----

    ALWAYS_INLINE void nop() { oneByteOp(0x90); }
    ALWAYS_INLINE void ret() { oneByteOp(0xC3); }
    ALWAYS_INLINE void int3() { oneByteOp(0xCC); }
    ALWAYS_INLINE void lock() { m_buffer.putPrefixByte(0xF0); }

    // Exactly count bytes of no-ops, at most 15 per instruction.
    void fillNops(uint32_t count);

    // ---- Integer arithmetic ----

    ALWAYS_INLINE void addl_rr(RegisterID src, RegisterID dst) { oneByteOp(0x01, src, dst); }
    ALWAYS_INLINE void addq_rr(RegisterID src, RegisterID dst) { oneByteOp64(0x01, src, dst); }
    ALWAYS_INLINE void addl_ir(int32_t imm, RegisterID dst) { group1(false, GroupAdd, 0x05, imm, dst); }
    ALWAYS_INLINE void addq_ir(int32_t imm, RegisterID dst) { group1(true, GroupAdd, 0x05, imm, dst); }
    ALWAYS_INLINE void subl_rr(RegisterID src, RegisterID dst) { oneByteOp(0x29, src, dst); }
    ALWAYS_INLINE void subq_rr(RegisterID src, RegisterID dst) { oneByteOp64(0x29, src, dst); }
    ALWAYS_INLINE void subl_ir(int32_t imm, RegisterID dst) { group1(false, GroupSub, 0x2D, imm, dst); }
    ALWAYS_INLINE void subq_ir(int32_t imm, RegisterID dst) { group1(true, GroupSub, 0x2D, imm, dst); }
    ALWAYS_INLINE void orl_rr(RegisterID src, RegisterID dst) { oneByteOp(0x09, src, dst); }
    ALWAYS_INLINE void orq_rr(RegisterID src, RegisterID dst) { oneByteOp64(0x09, src, dst); }
    ALWAYS_INLINE void orl_ir(int32_t imm, RegisterID dst) { group1(false, GroupOr, 0x0D, imm, dst); }
    ALWAYS_INLINE void orq_ir(int32_t imm, RegisterID dst) { group1(true, GroupOr, 0x0D, imm, dst); }
    ALWAYS_INLINE void andl_rr(RegisterID src, RegisterID dst) { oneByteOp(0x21, src, dst); }
    ALWAYS_INLINE void andq_rr(RegisterID src, RegisterID dst) { oneByteOp64(0x21, src, dst); }
    // No accumulator form for and.
    ALWAYS_INLINE void andl_ir(int32_t imm, RegisterID dst) { group1(false, GroupAnd, 0, imm, dst); }
    ALWAYS_INLINE void andq_ir(int32_t imm, RegisterID dst) { group1(true, GroupAnd, 0, imm, dst); }
    ALWAYS_INLINE void xorl_rr(RegisterID src, RegisterID dst) { oneByteOp(0x31, src, dst); }
    ALWAYS_INLINE void xorq_rr(RegisterID src, RegisterID dst) { oneByteOp64(0x31, src, dst); }
    ALWAYS_INLINE void xorl_ir(int32_t imm, RegisterID dst) { group1(false, GroupXor, 0x35, imm, dst); }
    ALWAYS_INLINE void xorq_ir(int32_t imm, RegisterID dst) { group1(true, GroupXor, 0x35, imm, dst); }
    // cmp dst, src (flags of dst − src).
    ALWAYS_INLINE void cmpl_rr(RegisterID src, RegisterID dst) { oneByteOp(0x39, src, dst); }
    ALWAYS_INLINE void cmpq_rr(RegisterID src, RegisterID dst) { oneByteOp64(0x39, src, dst); }
    ALWAYS_INLINE void cmpl_ir(int32_t imm, RegisterID dst) { group1(false, GroupCmp, 0x3D, imm, dst); }
    ALWAYS_INLINE void cmpq_ir(int32_t imm, RegisterID dst) { group1(true, GroupCmp, 0x3D, imm, dst); }

    ALWAYS_INLINE void incl_r(RegisterID dst) { oneByteOp(0xFF, GroupFFInc, dst); }
    ALWAYS_INLINE void incq_r(RegisterID dst) { oneByteOp64(0xFF, GroupFFInc, dst); }
    ALWAYS_INLINE void decl_r(RegisterID dst) { oneByteOp(0xFF, GroupFFDec, dst); }
    ALWAYS_INLINE void decq_r(RegisterID dst) { oneByteOp64(0xFF, GroupFFDec, dst); }
    ALWAYS_INLINE void negl_r(RegisterID dst) { oneByteOp(0xF7, GroupF7Neg, dst); }
    ALWAYS_INLINE void negq_r(RegisterID dst) { oneByteOp64(0xF7, GroupF7Neg, dst); }
    ALWAYS_INLINE void notl_r(RegisterID dst) { oneByteOp(0xF7, GroupF7Not, dst); }
    ALWAYS_INLINE void notq_r(RegisterID dst) { oneByteOp64(0xF7, GroupF7Not, dst); }
    ALWAYS_INLINE void imull_rr(RegisterID src, RegisterID dst) { twoByteOp(0xAF, dst, src); }
    ALWAYS_INLINE void imulq_rr(RegisterID src, RegisterID dst) { twoByteOp64(0xAF, dst, src); }

    // Group-1 operations against [base + offset] and [base + index << scale + offset].
    ALWAYS_INLINE void addl_im(int32_t imm, RegisterID base, int32_t offset) { group1Mem(false, GroupAdd, imm, base, offset); }
    ALWAYS_INLINE void orl_im(int32_t imm, RegisterID base, int32_t offset) { group1Mem(false, GroupOr, imm, base, offset); }
    ALWAYS_INLINE void andl_im(int32_t imm, RegisterID base, int32_t offset) { group1Mem(false, GroupAnd, imm, base, offset); }
    ALWAYS_INLINE void subl_im(int32_t imm, RegisterID base, int32_t offset) { group1Mem(false, GroupSub, imm, base, offset); }
    ALWAYS_INLINE void cmpl_im(int32_t imm, RegisterID base, int32_t offset) { group1Mem(false, GroupCmp, imm, base, offset); }
    ALWAYS_INLINE void addq_im(int32_t imm, RegisterID base, int32_t offset) { group1Mem(true, GroupAdd, imm, base, offset); }
    ALWAYS_INLINE void orq_im(int32_t imm, RegisterID base, int32_t offset) { group1Mem(true, GroupOr, imm, base, offset); }
    ALWAYS_INLINE void andq_im(int32_t imm, RegisterID base, int32_t offset) { group1Mem(true, GroupAnd, imm, base, offset); }
    ALWAYS_INLINE void subq_im(int32_t imm, RegisterID base, int32_t offset) { group1Mem(true, GroupSub, imm, base, offset); }
    ALWAYS_INLINE void xorq_im(int32_t imm, RegisterID base, int32_t offset) { group1Mem(true, GroupXor, imm, base, offset); }
    ALWAYS_INLINE void cmpq_im(int32_t imm, RegisterID base, int32_t offset) { group1Mem(true, GroupCmp, imm, base, offset); }
    ALWAYS_INLINE void addl_im(int32_t imm, RegisterID base, RegisterID index, int scale, int32_t offset) { group1BaseIndex(false, GroupAdd, imm, base, index, scale, offset); }
    ALWAYS_INLINE void orl_im(int32_t imm, RegisterID base, RegisterID index, int scale, int32_t offset) { group1BaseIndex(false, GroupOr, imm, base, index, scale, offset); }
    ALWAYS_INLINE void andl_im(int32_t imm, RegisterID base, RegisterID index, int scale, int32_t offset) { group1BaseIndex(false, GroupAnd, imm, base, index, scale, offset); }
    ALWAYS_INLINE void subl_im(int32_t imm, RegisterID base, RegisterID index, int scale, int32_t offset) { group1BaseIndex(false, GroupSub, imm, base, index, scale, offset); }
    ALWAYS_INLINE void cmpl_im(int32_t imm, RegisterID base, RegisterID index, int scale, int32_t offset) { group1BaseIndex(false, GroupCmp, imm, base, index, scale, offset); }
    ALWAYS_INLINE void orq_im(int32_t imm, RegisterID base, RegisterID index, int scale, int32_t offset) { group1BaseIndex(true, GroupOr, imm, base, index, scale, offset); }
    ALWAYS_INLINE void andq_im(int32_t imm, RegisterID base, RegisterID index, int scale, int32_t offset) { group1BaseIndex(true, GroupAnd, imm, base, index, scale, offset); }
    ALWAYS_INLINE void subq_im(int32_t imm, RegisterID base, RegisterID index, int scale, int32_t offset) { group1BaseIndex(true, GroupSub, imm, base, index, scale, offset); }
    ALWAYS_INLINE void xorq_im(int32_t imm, RegisterID base, RegisterID index, int scale, int32_t offset) { group1BaseIndex(true, GroupXor, imm, base, index, scale, offset); }
    ALWAYS_INLINE void cmpq_im(int32_t imm, RegisterID base, RegisterID index, int scale, int32_t offset) { group1BaseIndex(true, GroupCmp, imm, base, index, scale, offset); }
    ALWAYS_INLINE void addb_im(int8_t imm, RegisterID base, RegisterID index, int scale, int32_t offset)
    {
        oneByteOpBaseIndex(0x80, GroupAdd, base, index, scale, offset);
        m_buffer.putByteUnchecked(static_cast<uint8_t>(imm));
    }
    ALWAYS_INLINE void addw_im(int16_t imm, RegisterID base, RegisterID index, int scale, int32_t offset)
    {
        m_buffer.putPrefixByte(0x66);
        if (isInt8(imm)) {
            oneByteOpBaseIndex(0x83, GroupAdd, base, index, scale, offset);
            m_buffer.putByteUnchecked(static_cast<uint8_t>(imm));
        } else {
            oneByteOpBaseIndex(0x81, GroupAdd, base, index, scale, offset);
            m_buffer.putShortUnchecked(imm);
        }
    }
    // or word [r11], imm: the 16-bit or through the scratch register.
    ALWAYS_INLINE void orw_im(int16_t imm, RegisterID base, int32_t offset)
    {
        m_buffer.putPrefixByte(0x66);
        if (isInt8(imm)) {
            oneByteOpMem(0x83, GroupOr, base, offset);
            m_buffer.putByteUnchecked(static_cast<uint8_t>(imm));
        } else {
            oneByteOpMem(0x81, GroupOr, base, offset);
            m_buffer.putShortUnchecked(imm);
        }
    }
    ALWAYS_INLINE void notw_m(RegisterID base, RegisterID index, int scale, int32_t offset)
    {
        m_buffer.putPrefixByte(0x66);
        oneByteOpBaseIndex(0xF7, GroupF7Not, base, index, scale, offset);
    }
    // lock or dword [rsp], 0: a full fence.
    ALWAYS_INLINE void lockOrlZeroToStackTop()
    {
        lock();
        group1Mem(false, GroupOr, 0, X86Registers::rsp, 0);
    }

    // ---- Tests ----

    ALWAYS_INLINE void testl_rr(RegisterID src, RegisterID dst) { oneByteOp(0x85, src, dst); }
    ALWAYS_INLINE void testq_rr(RegisterID src, RegisterID dst) { oneByteOp64(0x85, src, dst); }
    ALWAYS_INLINE void testb_rr(RegisterID src, RegisterID dst) { oneByteOp8(0x84, src, dst); }
    ALWAYS_INLINE void testl_i32r(int32_t imm, RegisterID dst)
    {
        if (dst == X86Registers::rax)
            oneByteOp(0xA9);
        else
            oneByteOp(0xF7, GroupF7Test, dst);
        m_buffer.putIntUnchecked(imm);
    }
    ALWAYS_INLINE void testq_i32r(int32_t imm, RegisterID dst)
    {
        if (dst == X86Registers::rax)
            oneByteOp64(0xA9);
        else
            oneByteOp64(0xF7, GroupF7Test, dst);
        m_buffer.putIntUnchecked(imm);
    }
    ALWAYS_INLINE void testb_i8r(int8_t imm, RegisterID dst)
    {
        if (dst == X86Registers::rax)
            oneByteOp(0xA8);
        else
            oneByteOp8(0xF6, GroupF7Test, dst);
        m_buffer.putByteUnchecked(static_cast<uint8_t>(imm));
    }
    ALWAYS_INLINE void testl_i32m(int32_t imm, RegisterID base, int32_t offset)
    {
        oneByteOpMem(0xF7, GroupF7Test, base, offset);
        m_buffer.putIntUnchecked(imm);
    }
    ALWAYS_INLINE void testl_i32m(int32_t imm, RegisterID base, RegisterID index, int scale, int32_t offset)
    {
        oneByteOpBaseIndex(0xF7, GroupF7Test, base, index, scale, offset);
        m_buffer.putIntUnchecked(imm);
    }
    ALWAYS_INLINE void testb_im(int8_t imm, RegisterID base, int32_t offset)
    {
        oneByteOpMem(0xF6, GroupF7Test, base, offset);
        m_buffer.putByteUnchecked(static_cast<uint8_t>(imm));
    }
    ALWAYS_INLINE void testq_i32m(int32_t imm, RegisterID base, int32_t offset)
    {
        oneByteOp64Mem(0xF7, GroupF7Test, base, offset);
        m_buffer.putIntUnchecked(imm);
    }
    ALWAYS_INLINE void testq_i32m(int32_t imm, RegisterID base, RegisterID index, int scale, int32_t offset)
    {
        oneByteOp64BaseIndex(0xF7, GroupF7Test, base, index, scale, offset);
        m_buffer.putIntUnchecked(imm);
    }
    ALWAYS_INLINE void testq_rm(RegisterID src, RegisterID base, int32_t offset) { oneByteOp64Mem(0x85, src, base, offset); }
    // cmp byte [base + offset], imm8.
    ALWAYS_INLINE void cmpb_im(int8_t imm, RegisterID base, int32_t offset)
    {
        oneByteOpMem(0x80, GroupCmp, base, offset);
        m_buffer.putByteUnchecked(static_cast<uint8_t>(imm));
    }
    // cmp [memory], src.
    ALWAYS_INLINE void cmpl_rm(RegisterID src, RegisterID base, int32_t offset) { oneByteOpMem(0x39, src, base, offset); }
    ALWAYS_INLINE void cmpq_rm(RegisterID src, RegisterID base, int32_t offset) { oneByteOp64Mem(0x39, src, base, offset); }
    ALWAYS_INLINE void cmpq_rm(RegisterID src, RegisterID base, RegisterID index, int scale, int32_t offset) { oneByteOp64BaseIndex(0x39, src, base, index, scale, offset); }

    // ---- Moves ----

    ALWAYS_INLINE void movl_rr(RegisterID src, RegisterID dst) { oneByteOp(0x89, src, dst); }
    ALWAYS_INLINE void movq_rr(RegisterID src, RegisterID dst) { oneByteOp64(0x89, src, dst); }
    // mov r32, imm32: zero-extends to 64 bits.
    ALWAYS_INLINE void movl_i32r(int32_t imm, RegisterID dst)
    {
        oneByteOpPlusRegister(false, 0xB8, dst);
        m_buffer.putIntUnchecked(imm);
    }
    // mov r64, imm32 sign-extended.
    ALWAYS_INLINE void movq_i32r(int32_t imm, RegisterID dst)
    {
        oneByteOp64(0xC7, 0, dst);
        m_buffer.putIntUnchecked(imm);
    }
    ALWAYS_INLINE void movq_i64r(int64_t imm, RegisterID dst)
    {
        oneByteOpPlusRegister(true, 0xB8, dst);
        m_buffer.putInt64Unchecked(imm);
    }
    // mov [address], rax.
    ALWAYS_INLINE void movq_EAXm(uint64_t address)
    {
        oneByteOp64(0xA3);
        m_buffer.putInt64Unchecked(static_cast<int64_t>(address));
    }
    ALWAYS_INLINE void movl_rm(RegisterID src, RegisterID base, int32_t offset) { oneByteOpMem(0x89, src, base, offset); }
    ALWAYS_INLINE void movq_rm(RegisterID src, RegisterID base, int32_t offset) { oneByteOp64Mem(0x89, src, base, offset); }
    ALWAYS_INLINE void movl_mr(RegisterID base, int32_t offset, RegisterID dst) { oneByteOpMem(0x8B, dst, base, offset); }
    ALWAYS_INLINE void movq_mr(RegisterID base, int32_t offset, RegisterID dst) { oneByteOp64Mem(0x8B, dst, base, offset); }
    ALWAYS_INLINE void movl_rm(RegisterID src, RegisterID base, RegisterID index, int scale, int32_t offset) { oneByteOpBaseIndex(0x89, src, base, index, scale, offset); }
    ALWAYS_INLINE void movq_rm(RegisterID src, RegisterID base, RegisterID index, int scale, int32_t offset) { oneByteOp64BaseIndex(0x89, src, base, index, scale, offset); }
    ALWAYS_INLINE void movl_mr(RegisterID base, RegisterID index, int scale, int32_t offset, RegisterID dst) { oneByteOpBaseIndex(0x8B, dst, base, index, scale, offset); }
    ALWAYS_INLINE void movq_mr(RegisterID base, RegisterID index, int scale, int32_t offset, RegisterID dst) { oneByteOp64BaseIndex(0x8B, dst, base, index, scale, offset); }
    ALWAYS_INLINE void movb_rm(RegisterID src, RegisterID base, int32_t offset) { oneByteOp8Mem(0x88, src, base, offset); }
    ALWAYS_INLINE void movb_rm(RegisterID src, RegisterID base, RegisterID index, int scale, int32_t offset) { oneByteOp8BaseIndex(0x88, src, base, index, scale, offset); }
    ALWAYS_INLINE void movw_rm(RegisterID src, RegisterID base, int32_t offset)
    {
        m_buffer.putPrefixByte(0x66);
        oneByteOpMem(0x89, src, base, offset);
    }
    ALWAYS_INLINE void movq_i32m(int32_t imm, RegisterID base, int32_t offset)
    {
        oneByteOp64Mem(0xC7, 0, base, offset);
        m_buffer.putIntUnchecked(imm);
    }
    ALWAYS_INLINE void movl_i32m(int32_t imm, RegisterID base, int32_t offset)
    {
        oneByteOpMem(0xC7, 0, base, offset);
        m_buffer.putIntUnchecked(imm);
    }
    ALWAYS_INLINE void movl_i32m(int32_t imm, RegisterID base, RegisterID index, int scale, int32_t offset)
    {
        oneByteOpBaseIndex(0xC7, 0, base, index, scale, offset);
        m_buffer.putIntUnchecked(imm);
    }
    ALWAYS_INLINE void movw_im(int16_t imm, RegisterID base, RegisterID index, int scale, int32_t offset)
    {
        m_buffer.putPrefixByte(0x66);
        oneByteOpBaseIndex(0xC7, 0, base, index, scale, offset);
        m_buffer.putShortUnchecked(imm);
    }
    ALWAYS_INLINE void movb_i8m(int8_t imm, RegisterID base, RegisterID index, int scale, int32_t offset)
    {
        oneByteOpBaseIndex(0xC6, 0, base, index, scale, offset);
        m_buffer.putByteUnchecked(static_cast<uint8_t>(imm));
    }
    ALWAYS_INLINE void leal_mr(RegisterID base, int32_t offset, RegisterID dst) { oneByteOpMem(0x8D, dst, base, offset); }
    ALWAYS_INLINE void leaq_mr(RegisterID base, int32_t offset, RegisterID dst) { oneByteOp64Mem(0x8D, dst, base, offset); }
    ALWAYS_INLINE void leal_mr(RegisterID base, RegisterID index, int scale, int32_t offset, RegisterID dst) { oneByteOpBaseIndex(0x8D, dst, base, index, scale, offset); }
    ALWAYS_INLINE void leaq_mr(RegisterID base, RegisterID index, int scale, int32_t offset, RegisterID dst) { oneByteOp64BaseIndex(0x8D, dst, base, index, scale, offset); }

    ALWAYS_INLINE void movzbl_rr(RegisterID src, RegisterID dst) { twoByteOp8(0xB6, dst, src); }
    ALWAYS_INLINE void movzwl_rr(RegisterID src, RegisterID dst) { twoByteOp(0xB7, dst, src); }
    ALWAYS_INLINE void movsbl_rr(RegisterID src, RegisterID dst) { twoByteOp8(0xBE, dst, src); }
    ALWAYS_INLINE void movswl_rr(RegisterID src, RegisterID dst) { twoByteOp(0xBF, dst, src); }
    ALWAYS_INLINE void movzbl_mr(RegisterID base, int32_t offset, RegisterID dst) { twoByteOpMem(0xB6, dst, base, offset); }
    // movsxd: the 32-bit source sign-extended into the 64-bit destination.
    ALWAYS_INLINE void movslq_rr(RegisterID src, RegisterID dst) { oneByteOp64(0x63, dst, src); }

    ALWAYS_INLINE void setCC_r(Condition cond, RegisterID dst) { twoByteOp8(0x90 + cond, 0, dst); }
    ALWAYS_INLINE void cmovq_rr(Condition cond, RegisterID src, RegisterID dst) { twoByteOp64(0x40 + cond, dst, src); }
    ALWAYS_INLINE void cmovl_rr(Condition cond, RegisterID src, RegisterID dst) { twoByteOp(0x40 + cond, dst, src); }

    ALWAYS_INLINE void push_r(RegisterID reg) { oneByteOpPlusRegister(false, 0x50, reg); }
    ALWAYS_INLINE void pop_r(RegisterID reg) { oneByteOpPlusRegister(false, 0x58, reg); }

    // xchg of two 32-bit registers; the one-byte form when either is eax.
    ALWAYS_INLINE void xchgl_rr(RegisterID src, RegisterID dst)
    {
        if (src == X86Registers::rax)
            oneByteOpPlusRegister(false, 0x90, dst);
        else if (dst == X86Registers::rax)
            oneByteOpPlusRegister(false, 0x90, src);
        else
            oneByteOp(0x87, src, dst);
    }
    ALWAYS_INLINE void xchgq_rr(RegisterID src, RegisterID dst)
    {
        if (src == X86Registers::rax)
            oneByteOpPlusRegister(true, 0x90, dst);
        else if (dst == X86Registers::rax)
            oneByteOpPlusRegister(true, 0x90, src);
        else
            oneByteOp64(0x87, src, dst);
    }

    // cmpxchg [base + offset], src. The caller writes any lock prefix first.
    ALWAYS_INLINE void cmpxchgb_rm(RegisterID src, RegisterID base, int32_t offset) { twoByteOp8Mem(0xB0, src, base, offset); }
    ALWAYS_INLINE void cmpxchgw_rm(RegisterID src, RegisterID base, int32_t offset)
    {
        m_buffer.putPrefixByte(0x66);
        twoByteOpMem(0xB1, src, base, offset);
    }
    ALWAYS_INLINE void cmpxchgl_rm(RegisterID src, RegisterID base, int32_t offset) { twoByteOpMem(0xB1, src, base, offset); }
    ALWAYS_INLINE void cmpxchgq_rm(RegisterID src, RegisterID base, int32_t offset) { twoByteOp64Mem(0xB1, src, base, offset); }

    ALWAYS_INLINE void bsrl_rr(RegisterID src, RegisterID dst) { twoByteOp(0xBD, dst, src); }
    ALWAYS_INLINE void bsrq_rr(RegisterID src, RegisterID dst) { twoByteOp64(0xBD, dst, src); }

    // ---- Shifts and rotates by an immediate ----

    ALWAYS_INLINE void shll_ir(int32_t count, RegisterID dst) { shift(false, GroupShl, count, dst); }
    ALWAYS_INLINE void shrl_ir(int32_t count, RegisterID dst) { shift(false, GroupShr, count, dst); }
    ALWAYS_INLINE void sarl_ir(int32_t count, RegisterID dst) { shift(false, GroupSar, count, dst); }
    ALWAYS_INLINE void shlq_ir(int32_t count, RegisterID dst) { shift(true, GroupShl, count & 63, dst); }
    ALWAYS_INLINE void shrq_ir(int32_t count, RegisterID dst) { shift(true, GroupShr, count & 63, dst); }
    ALWAYS_INLINE void sarq_ir(int32_t count, RegisterID dst) { shift(true, GroupSar, count & 63, dst); }
    ALWAYS_INLINE void rorq_ir(int32_t count, RegisterID dst) { shift(true, GroupRor, count & 63, dst); }
    ALWAYS_INLINE void rolq_ir(int32_t count, RegisterID dst) { shift(true, GroupRol, count & 63, dst); }

    // ---- Jumps and calls: every displacement is 32 bits, emitted as 0 ----

    // Each returns the offset just past the displacement.
    ALWAYS_INLINE uint32_t jmp()
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        m_buffer.putByteUnchecked(0xE9);
        m_buffer.putIntUnchecked(0);
        return codeSize();
    }
    ALWAYS_INLINE uint32_t jCC(Condition cond)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        m_buffer.putByteUnchecked(0x0F);
        m_buffer.putByteUnchecked(0x80 + cond);
        m_buffer.putIntUnchecked(0);
        return codeSize();
    }
    ALWAYS_INLINE uint32_t call()
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        m_buffer.putByteUnchecked(0xE8);
        m_buffer.putIntUnchecked(0);
        return codeSize();
    }
    ALWAYS_INLINE void call_r(RegisterID reg) { oneByteOp(0xFF, GroupFFCall, reg); }
    ALWAYS_INLINE void jmp_r(RegisterID reg) { oneByteOp(0xFF, GroupFFJmp, reg); }

    // ---- Floating point and vectors ----

    ALWAYS_INLINE void movaps_rr(XMMRegisterID src, XMMRegisterID dst) { sseOrVex(SIMDPrefix::None, OpcodeMap::Map0F, false, 0x28, dst, noVvvv, src); }
    ALWAYS_INLINE void movq_rr(RegisterID src, XMMRegisterID dst) { sseOrVex(SIMDPrefix::P66, OpcodeMap::Map0F, true, 0x6E, dst, noVvvv, src); }
    ALWAYS_INLINE void movq_rr(XMMRegisterID src, RegisterID dst) { sseOrVex(SIMDPrefix::P66, OpcodeMap::Map0F, true, 0x7E, src, noVvvv, dst); }
    ALWAYS_INLINE void movd_rr(RegisterID src, XMMRegisterID dst) { sseOrVex(SIMDPrefix::P66, OpcodeMap::Map0F, false, 0x6E, dst, noVvvv, src); }
    ALWAYS_INLINE void movd_rr(XMMRegisterID src, RegisterID dst) { sseOrVex(SIMDPrefix::P66, OpcodeMap::Map0F, false, 0x7E, src, noVvvv, dst); }
    // VEX forms of the scalar conversions keep the destination as first source.
    ALWAYS_INLINE void cvtsi2sd_rr(RegisterID src, XMMRegisterID dst) { sseOrVex(SIMDPrefix::PF2, OpcodeMap::Map0F, false, 0x2A, dst, dst, src); }
    ALWAYS_INLINE void cvtsi2sdq_rr(RegisterID src, XMMRegisterID dst) { sseOrVex(SIMDPrefix::PF2, OpcodeMap::Map0F, true, 0x2A, dst, dst, src); }
    ALWAYS_INLINE void cvttsd2si_rr(XMMRegisterID src, RegisterID dst) { sseOrVex(SIMDPrefix::PF2, OpcodeMap::Map0F, false, 0x2C, dst, noVvvv, src); }
    ALWAYS_INLINE void cvttsd2siq_rr(XMMRegisterID src, RegisterID dst) { sseOrVex(SIMDPrefix::PF2, OpcodeMap::Map0F, true, 0x2C, dst, noVvvv, src); }
    ALWAYS_INLINE void cvtsd2ss_rr(XMMRegisterID src, XMMRegisterID dst) { sseOrVex(SIMDPrefix::PF2, OpcodeMap::Map0F, false, 0x5A, dst, dst, src); }
    ALWAYS_INLINE void cvtss2sd_rr(XMMRegisterID src, XMMRegisterID dst) { sseOrVex(SIMDPrefix::PF3, OpcodeMap::Map0F, false, 0x5A, dst, dst, src); }
    // Two-operand forms: dst = dst op src (VEX: dst, dst, src).
    ALWAYS_INLINE void addsd_rr(XMMRegisterID src, XMMRegisterID dst) { sseOrVex(SIMDPrefix::PF2, OpcodeMap::Map0F, false, 0x58, dst, dst, src); }
    ALWAYS_INLINE void mulsd_rr(XMMRegisterID src, XMMRegisterID dst) { sseOrVex(SIMDPrefix::PF2, OpcodeMap::Map0F, false, 0x59, dst, dst, src); }
    ALWAYS_INLINE void subsd_rr(XMMRegisterID src, XMMRegisterID dst) { sseOrVex(SIMDPrefix::PF2, OpcodeMap::Map0F, false, 0x5C, dst, dst, src); }
    // Three-operand VEX forms (AVX only): dst = a op b.
    ALWAYS_INLINE void vaddsd_rrr(XMMRegisterID b, XMMRegisterID a, XMMRegisterID dst) { vexRR(SIMDPrefix::PF2, OpcodeMap::Map0F, false, 0x58, dst, a, b); }
    ALWAYS_INLINE void vmulsd_rrr(XMMRegisterID b, XMMRegisterID a, XMMRegisterID dst) { vexRR(SIMDPrefix::PF2, OpcodeMap::Map0F, false, 0x59, dst, a, b); }
    ALWAYS_INLINE void vsubsd_rrr(XMMRegisterID b, XMMRegisterID a, XMMRegisterID dst) { vexRR(SIMDPrefix::PF2, OpcodeMap::Map0F, false, 0x5C, dst, a, b); }
    // ucomisd left, right: the flags of left compared with right. Unlike the
    // other encoders these take the Intel order (left in reg, right in rm).
    ALWAYS_INLINE void ucomisd_rr(XMMRegisterID left, XMMRegisterID right) { sseOrVex(SIMDPrefix::P66, OpcodeMap::Map0F, false, 0x2E, left, noVvvv, right); }
    ALWAYS_INLINE void ucomiss_rr(XMMRegisterID left, XMMRegisterID right) { sseOrVex(SIMDPrefix::None, OpcodeMap::Map0F, false, 0x2E, left, noVvvv, right); }
    ALWAYS_INLINE void xorps_rr(XMMRegisterID src, XMMRegisterID dst) { sseOrVex(SIMDPrefix::None, OpcodeMap::Map0F, false, 0x57, dst, dst, src); }
    ALWAYS_INLINE void pcmpeqd_rr(XMMRegisterID src, XMMRegisterID dst) { sseOrVex(SIMDPrefix::P66, OpcodeMap::Map0F, false, 0x76, dst, dst, src); }
    // Shifts by an immediate: the VEX forms name the destination in vvvv.
    ALWAYS_INLINE void psllq_i8r(int32_t count, XMMRegisterID dst) { vectorShift(0x73, 6, count, dst); }
    ALWAYS_INLINE void psrlq_i8r(int32_t count, XMMRegisterID dst) { vectorShift(0x73, 2, count, dst); }
    ALWAYS_INLINE void pslld_i8r(int32_t count, XMMRegisterID dst) { vectorShift(0x72, 6, count, dst); }
    ALWAYS_INLINE void psrld_i8r(int32_t count, XMMRegisterID dst) { vectorShift(0x72, 2, count, dst); }
    ALWAYS_INLINE void shufps_rr(uint8_t control, XMMRegisterID src, XMMRegisterID dst)
    {
        sseOrVex(SIMDPrefix::None, OpcodeMap::Map0F, false, 0xC6, dst, dst, src);
        m_buffer.putByteUnchecked(control);
    }
    // AVX2 only.
    ALWAYS_INLINE void vbroadcastss_rr(XMMRegisterID src, XMMRegisterID dst) { vexRR(SIMDPrefix::P66, OpcodeMap::Map0F38, false, 0x18, dst, noVvvv, src); }
    ALWAYS_INLINE void movmskpd_rr(XMMRegisterID src, RegisterID dst) { sseOrVex(SIMDPrefix::P66, OpcodeMap::Map0F, false, 0x50, dst, noVvvv, src); }

    // movss / movsd between registers and memory.
    ALWAYS_INLINE void movss_mr(RegisterID base, int32_t offset, XMMRegisterID dst) { sseOrVexMem(SIMDPrefix::PF3, 0x10, dst, base, offset); }
    ALWAYS_INLINE void movsd_mr(RegisterID base, int32_t offset, XMMRegisterID dst) { sseOrVexMem(SIMDPrefix::PF2, 0x10, dst, base, offset); }
    ALWAYS_INLINE void movss_rm(XMMRegisterID src, RegisterID base, int32_t offset) { sseOrVexMem(SIMDPrefix::PF3, 0x11, src, base, offset); }
    ALWAYS_INLINE void movsd_rm(XMMRegisterID src, RegisterID base, int32_t offset) { sseOrVexMem(SIMDPrefix::PF2, 0x11, src, base, offset); }
    ALWAYS_INLINE void movss_mr(RegisterID base, RegisterID index, int scale, int32_t offset, XMMRegisterID dst) { sseOrVexBaseIndex(SIMDPrefix::PF3, 0x10, dst, base, index, scale, offset); }
    ALWAYS_INLINE void movsd_mr(RegisterID base, RegisterID index, int scale, int32_t offset, XMMRegisterID dst) { sseOrVexBaseIndex(SIMDPrefix::PF2, 0x10, dst, base, index, scale, offset); }
    ALWAYS_INLINE void movss_rm(XMMRegisterID src, RegisterID base, RegisterID index, int scale, int32_t offset) { sseOrVexBaseIndex(SIMDPrefix::PF3, 0x11, src, base, index, scale, offset); }
    ALWAYS_INLINE void movsd_rm(XMMRegisterID src, RegisterID base, RegisterID index, int scale, int32_t offset) { sseOrVexBaseIndex(SIMDPrefix::PF2, 0x11, src, base, index, scale, offset); }

    // Rounding (SSE4.1): mode 3 rounds toward zero.
    ALWAYS_INLINE void roundss_rr(XMMRegisterID src, XMMRegisterID dst, uint8_t mode)
    {
        m_buffer.putPrefixByte(0x66);
        threeByteOp(OpcodeMap::Map0F3A, 0x0A, dst, src);
        m_buffer.putByteUnchecked(mode);
    }
    ALWAYS_INLINE void vroundss_rr(XMMRegisterID src, XMMRegisterID dst, uint8_t mode)
    {
        vexRR(SIMDPrefix::P66, OpcodeMap::Map0F3A, false, 0x0A, dst, dst, src);
        m_buffer.putByteUnchecked(mode);
    }
    ALWAYS_INLINE void roundss_mr(RegisterID base, int32_t offset, XMMRegisterID dst, uint8_t mode)
    {
        m_buffer.putPrefixByte(0x66);
        threeByteOpMem(0x0A, dst, base, offset);
        m_buffer.putByteUnchecked(mode);
    }
    ALWAYS_INLINE void roundsd_mr(RegisterID base, int32_t offset, XMMRegisterID dst, uint8_t mode)
    {
        m_buffer.putPrefixByte(0x66);
        threeByteOpMem(0x0B, dst, base, offset);
        m_buffer.putByteUnchecked(mode);
    }
    ALWAYS_INLINE void vroundss_mr(RegisterID base, int32_t offset, XMMRegisterID dst, uint8_t mode)
    {
        vexThreeByteOpMem(SIMDPrefix::P66, OpcodeMap::Map0F3A, false, 0x0A, dst, dst, base, offset);
        m_buffer.putByteUnchecked(mode);
    }
    ALWAYS_INLINE void vroundsd_mr(RegisterID base, int32_t offset, XMMRegisterID dst, uint8_t mode)
    {
        vexThreeByteOpMem(SIMDPrefix::P66, OpcodeMap::Map0F3A, false, 0x0B, dst, dst, base, offset);
        m_buffer.putByteUnchecked(mode);
    }

    // Legacy SSE vector forms (the macro assembler picks VEX forms itself).
    ALWAYS_INLINE void shufpd_rr(uint8_t control, XMMRegisterID src, XMMRegisterID dst) { sseImm(SIMDPrefix::P66, 0xC6, dst, src, control); }
    ALWAYS_INLINE void pshufd_rr(uint8_t control, XMMRegisterID src, XMMRegisterID dst) { sseImm(SIMDPrefix::P66, 0x70, dst, src, control); }
    ALWAYS_INLINE void pshuflw_rr(uint8_t control, XMMRegisterID src, XMMRegisterID dst) { sseImm(SIMDPrefix::PF2, 0x70, dst, src, control); }
    ALWAYS_INLINE void pinsrw_rr(uint8_t lane, RegisterID src, XMMRegisterID dst) { sseImm(SIMDPrefix::P66, 0xC4, dst, src, lane); }
    ALWAYS_INLINE void pinsrb_rr(uint8_t lane, RegisterID src, XMMRegisterID dst) { sse3AImm(false, 0x20, dst, src, lane); }
    ALWAYS_INLINE void pinsrd_rr(uint8_t lane, RegisterID src, XMMRegisterID dst) { sse3AImm(false, 0x22, dst, src, lane); }
    ALWAYS_INLINE void pinsrq_rr(uint8_t lane, RegisterID src, XMMRegisterID dst) { sse3AImm(true, 0x22, dst, src, lane); }
    ALWAYS_INLINE void pextrb_rr(uint8_t lane, XMMRegisterID src, RegisterID dst) { sse3AImm(false, 0x14, src, dst, lane); }
    ALWAYS_INLINE void pextrw_rr(uint8_t lane, XMMRegisterID src, RegisterID dst) { sse3AImm(false, 0x15, src, dst, lane); }
    ALWAYS_INLINE void pextrd_rr(uint8_t lane, XMMRegisterID src, RegisterID dst) { sse3AImm(false, 0x16, src, dst, lane); }
    ALWAYS_INLINE void pextrq_rr(uint8_t lane, XMMRegisterID src, RegisterID dst) { sse3AImm(true, 0x16, src, dst, lane); }
    // The 66 0F 38 register forms (pminsb 0x38, pabsd 0x1E, pmovzxdq 0x35, ...).
    ALWAYS_INLINE void sse38_rr(uint8_t opcode, XMMRegisterID src, XMMRegisterID dst)
    {
        m_buffer.putPrefixByte(0x66);
        threeByteOp(OpcodeMap::Map0F38, opcode, dst, src);
    }

    // movsx of a register into itself; both widths take REX from register 4 on.
    ALWAYS_INLINE void movsbl_self(RegisterID reg) { twoByteOp8(0xBE, reg, reg); }
    ALWAYS_INLINE void movswl_self(RegisterID reg) { twoByteOp8(0xBF, reg, reg); }

    // ---- Formatters ----
    // reg is a register number or an opcode extension (/digit).

    ALWAYS_INLINE void oneByteOp(uint8_t opcode)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        m_buffer.putByteUnchecked(opcode);
    }
    ALWAYS_INLINE void oneByteOp64(uint8_t opcode)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        m_buffer.putByteUnchecked(rexW);
        m_buffer.putByteUnchecked(opcode);
    }
    ALWAYS_INLINE void oneByteOp(uint8_t opcode, int reg, int rm)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        rexIfNeeded(reg, 0, rm);
        m_buffer.putByteUnchecked(opcode);
        registerModRM(reg, rm);
    }
    ALWAYS_INLINE void oneByteOp64(uint8_t opcode, int reg, int rm)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        rexW_(reg, 0, rm);
        m_buffer.putByteUnchecked(opcode);
        registerModRM(reg, rm);
    }
    // A byte register in rm (and in reg when reg is a register).
    ALWAYS_INLINE void oneByteOp8(uint8_t opcode, int reg, int rm)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        rexIf(rm >= 4 || reg >= 4, reg, 0, rm);
        m_buffer.putByteUnchecked(opcode);
        registerModRM(reg, rm);
    }
    // The opcode's low 3 bits name the register (B8+r, 50+r, 90+r).
    ALWAYS_INLINE void oneByteOpPlusRegister(bool w, uint8_t opcode, int reg)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        if (w)
            rexW_(0, 0, reg);
        else
            rexIfNeeded(0, 0, reg);
        m_buffer.putByteUnchecked(opcode + (reg & 7));
    }
    ALWAYS_INLINE void twoByteOp(uint8_t opcode, int reg, int rm)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        rexIfNeeded(reg, 0, rm);
        m_buffer.putByteUnchecked(0x0F);
        m_buffer.putByteUnchecked(opcode);
        registerModRM(reg, rm);
    }
    ALWAYS_INLINE void twoByteOp64(uint8_t opcode, int reg, int rm)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        rexW_(reg, 0, rm);
        m_buffer.putByteUnchecked(0x0F);
        m_buffer.putByteUnchecked(opcode);
        registerModRM(reg, rm);
    }
    // A byte register in rm; reg holds a full register or an extension.
    ALWAYS_INLINE void twoByteOp8(uint8_t opcode, int reg, int rm)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        rexIf(rm >= 4 || reg >= 8, reg, 0, rm);
        m_buffer.putByteUnchecked(0x0F);
        m_buffer.putByteUnchecked(opcode);
        registerModRM(reg, rm);
    }
    // 0F 38 or 0F 3A escapes, REX only when needed.
    ALWAYS_INLINE void threeByteOp(OpcodeMap map, uint8_t opcode, int reg, int rm)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        rexIfNeeded(reg, 0, rm);
        putEscape(map);
        m_buffer.putByteUnchecked(opcode);
        registerModRM(reg, rm);
    }
    ALWAYS_INLINE void threeByteOp64(OpcodeMap map, uint8_t opcode, int reg, int rm)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        rexW_(reg, 0, rm);
        putEscape(map);
        m_buffer.putByteUnchecked(opcode);
        registerModRM(reg, rm);
    }

    ALWAYS_INLINE void oneByteOpMem(uint8_t opcode, int reg, RegisterID base, int32_t offset)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        rexIfNeeded(reg, 0, base);
        m_buffer.putByteUnchecked(opcode);
        memoryModRM(reg, base, offset);
    }
    ALWAYS_INLINE void oneByteOp64Mem(uint8_t opcode, int reg, RegisterID base, int32_t offset)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        rexW_(reg, 0, base);
        m_buffer.putByteUnchecked(opcode);
        memoryModRM(reg, base, offset);
    }
    ALWAYS_INLINE void oneByteOp8Mem(uint8_t opcode, int reg, RegisterID base, int32_t offset)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        rexIf(reg >= 4 || base >= 4, reg, 0, base);
        m_buffer.putByteUnchecked(opcode);
        memoryModRM(reg, base, offset);
    }
    ALWAYS_INLINE void twoByteOpMem(uint8_t opcode, int reg, RegisterID base, int32_t offset)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        rexIfNeeded(reg, 0, base);
        m_buffer.putByteUnchecked(0x0F);
        m_buffer.putByteUnchecked(opcode);
        memoryModRM(reg, base, offset);
    }
    ALWAYS_INLINE void twoByteOp64Mem(uint8_t opcode, int reg, RegisterID base, int32_t offset)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        rexW_(reg, 0, base);
        m_buffer.putByteUnchecked(0x0F);
        m_buffer.putByteUnchecked(opcode);
        memoryModRM(reg, base, offset);
    }
    ALWAYS_INLINE void twoByteOp8Mem(uint8_t opcode, int reg, RegisterID base, int32_t offset)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        rexIf(reg >= 4 || base >= 4, reg, 0, base);
        m_buffer.putByteUnchecked(0x0F);
        m_buffer.putByteUnchecked(opcode);
        memoryModRM(reg, base, offset);
    }
    // 0F 3A opcode [base + offset]; the caller writes any 66 prefix first.
    ALWAYS_INLINE void threeByteOpMem(uint8_t opcode, int reg, RegisterID base, int32_t offset)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        rexIfNeeded(reg, 0, base);
        putEscape(OpcodeMap::Map0F3A);
        m_buffer.putByteUnchecked(opcode);
        memoryModRM(reg, base, offset);
    }
    ALWAYS_INLINE void oneByteOpBaseIndex(uint8_t opcode, int reg, RegisterID base, RegisterID index, int scale, int32_t offset)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        rexIfNeeded(reg, index, base);
        m_buffer.putByteUnchecked(opcode);
        memoryModRM(reg, base, index, scale, offset);
    }
    ALWAYS_INLINE void oneByteOp64BaseIndex(uint8_t opcode, int reg, RegisterID base, RegisterID index, int scale, int32_t offset)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        rexW_(reg, index, base);
        m_buffer.putByteUnchecked(opcode);
        memoryModRM(reg, base, index, scale, offset);
    }
    ALWAYS_INLINE void oneByteOp8BaseIndex(uint8_t opcode, int reg, RegisterID base, RegisterID index, int scale, int32_t offset)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        rexIf(reg >= 4 || base >= 8 || index >= 8, reg, index, base);
        m_buffer.putByteUnchecked(opcode);
        memoryModRM(reg, base, index, scale, offset);
    }
    ALWAYS_INLINE void twoByteOpBaseIndex(uint8_t opcode, int reg, RegisterID base, RegisterID index, int scale, int32_t offset)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        rexIfNeeded(reg, index, base);
        m_buffer.putByteUnchecked(0x0F);
        m_buffer.putByteUnchecked(opcode);
        memoryModRM(reg, base, index, scale, offset);
    }
    ALWAYS_INLINE void twoByteOp64BaseIndex(uint8_t opcode, int reg, RegisterID base, RegisterID index, int scale, int32_t offset)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        rexW_(reg, index, base);
        m_buffer.putByteUnchecked(0x0F);
        m_buffer.putByteUnchecked(opcode);
        memoryModRM(reg, base, index, scale, offset);
    }

    // VEX, register operands: the two-byte form when the map is 0F, W is 0
    // and rm is below 8. vvvv is a register number or noVvvv.
    ALWAYS_INLINE void vexRR(SIMDPrefix pp, OpcodeMap map, bool w, uint8_t opcode, int reg, int vvvv, int rm)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        putVex(pp, map, w, reg, 0, rm, vvvv);
        m_buffer.putByteUnchecked(opcode);
        registerModRM(reg, rm);
    }
    // VEX, map 0F, [base + offset].
    ALWAYS_INLINE void vexOpMem(SIMDPrefix pp, uint8_t opcode, int reg, int vvvv, RegisterID base, int32_t offset)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        putVex(pp, OpcodeMap::Map0F, false, reg, 0, base, vvvv);
        m_buffer.putByteUnchecked(opcode);
        memoryModRM(reg, base, offset);
    }
    // VEX, map 0F, [base + index << scale + offset].
    ALWAYS_INLINE void vexOpBaseIndex(SIMDPrefix pp, uint8_t opcode, int reg, int vvvv, RegisterID base, RegisterID index, int scale, int32_t offset)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        putVex(pp, OpcodeMap::Map0F, false, reg, index, base, vvvv);
        m_buffer.putByteUnchecked(opcode);
        memoryModRM(reg, base, index, scale, offset);
    }
    // Always the three-byte VEX form.
    ALWAYS_INLINE void vexThreeByteOpMem(SIMDPrefix pp, OpcodeMap map, bool w, uint8_t opcode, int reg, int vvvv, RegisterID base, int32_t offset)
    {
        m_buffer.ensureSpace(AssemblerBuffer::maxInstructionSize);
        putThreeByteVex(pp, map, w, reg, 0, base, vvvv);
        m_buffer.putByteUnchecked(opcode);
        memoryModRM(reg, base, offset);
    }

    static constexpr int noVvvv = -1;

    static constexpr bool isInt8(int32_t value) { return value == static_cast<int8_t>(value); }

private:
    enum GroupOpcode : uint8_t {
        GroupAdd = 0,
        GroupOr = 1,
        GroupAnd = 4,
        GroupSub = 5,
        GroupXor = 6,
        GroupCmp = 7,
    };
    enum ShiftOpcode : uint8_t {
        GroupRol = 0,
        GroupRor = 1,
        GroupShl = 4,
        GroupShr = 5,
        GroupSar = 7,
    };
    static constexpr uint8_t GroupFFInc = 0;
    static constexpr uint8_t GroupFFDec = 1;
    static constexpr uint8_t GroupFFCall = 2;
    static constexpr uint8_t GroupFFJmp = 4;
    static constexpr uint8_t GroupF7Test = 0;
    static constexpr uint8_t GroupF7Not = 2;
    static constexpr uint8_t GroupF7Neg = 3;
    static constexpr uint8_t rexW = 0x48;

    // The group-1 register forms: 83 ib, else the accumulator form (when
    // there is one), else 81 id.
    ALWAYS_INLINE void group1(bool w, GroupOpcode group, uint8_t accumulatorOpcode, int32_t imm, RegisterID dst)
    {
        if (isInt8(imm)) {
            w ? oneByteOp64(0x83, group, dst) : oneByteOp(0x83, group, dst);
            m_buffer.putByteUnchecked(static_cast<uint8_t>(imm));
            return;
        }
        if (dst == X86Registers::rax && accumulatorOpcode)
            w ? oneByteOp64(accumulatorOpcode) : oneByteOp(accumulatorOpcode);
        else
            w ? oneByteOp64(0x81, group, dst) : oneByteOp(0x81, group, dst);
        m_buffer.putIntUnchecked(imm);
    }
    ALWAYS_INLINE void group1Mem(bool w, GroupOpcode group, int32_t imm, RegisterID base, int32_t offset)
    {
        uint8_t opcode = isInt8(imm) ? 0x83 : 0x81;
        w ? oneByteOp64Mem(opcode, group, base, offset) : oneByteOpMem(opcode, group, base, offset);
        putGroup1Immediate(imm);
    }
    ALWAYS_INLINE void group1BaseIndex(bool w, GroupOpcode group, int32_t imm, RegisterID base, RegisterID index, int scale, int32_t offset)
    {
        uint8_t opcode = isInt8(imm) ? 0x83 : 0x81;
        w ? oneByteOp64BaseIndex(opcode, group, base, index, scale, offset) : oneByteOpBaseIndex(opcode, group, base, index, scale, offset);
        putGroup1Immediate(imm);
    }
    ALWAYS_INLINE void putGroup1Immediate(int32_t imm)
    {
        if (isInt8(imm))
            m_buffer.putByteUnchecked(static_cast<uint8_t>(imm));
        else
            m_buffer.putIntUnchecked(imm);
    }
    ALWAYS_INLINE void shift(bool w, ShiftOpcode group, int32_t count, RegisterID dst)
    {
        if (count == 1) {
            w ? oneByteOp64(0xD1, group, dst) : oneByteOp(0xD1, group, dst);
            return;
        }
        w ? oneByteOp64(0xC1, group, dst) : oneByteOp(0xC1, group, dst);
        m_buffer.putByteUnchecked(static_cast<uint8_t>(count));
    }
    ALWAYS_INLINE void vectorShift(uint8_t opcode, uint8_t extension, int32_t count, XMMRegisterID dst)
    {
        sseOrVex(SIMDPrefix::P66, OpcodeMap::Map0F, false, opcode, extension, dst, dst);
        m_buffer.putByteUnchecked(static_cast<uint8_t>(count));
    }

    // SSE: [prefix] [REX] 0F op /r; VEX with AVX.
    ALWAYS_INLINE void sseOrVex(SIMDPrefix pp, OpcodeMap map, bool w, uint8_t opcode, int reg, int vvvv, int rm)
    {
        if (CPUFeatures::supportsAVX()) {
            vexRR(pp, map, w, opcode, reg, vvvv, rm);
            return;
        }
        putSIMDPrefix(pp);
        if (map == OpcodeMap::Map0F)
            w ? twoByteOp64(opcode, reg, rm) : twoByteOp(opcode, reg, rm);
        else
            w ? threeByteOp64(map, opcode, reg, rm) : threeByteOp(map, opcode, reg, rm);
    }
    ALWAYS_INLINE void sseOrVexMem(SIMDPrefix pp, uint8_t opcode, int reg, RegisterID base, int32_t offset)
    {
        if (CPUFeatures::supportsAVX()) {
            vexOpMem(pp, opcode, reg, noVvvv, base, offset);
            return;
        }
        putSIMDPrefix(pp);
        twoByteOpMem(opcode, reg, base, offset);
    }
    ALWAYS_INLINE void sseOrVexBaseIndex(SIMDPrefix pp, uint8_t opcode, int reg, RegisterID base, RegisterID index, int scale, int32_t offset)
    {
        if (CPUFeatures::supportsAVX()) {
            vexOpBaseIndex(pp, opcode, reg, noVvvv, base, index, scale, offset);
            return;
        }
        putSIMDPrefix(pp);
        twoByteOpBaseIndex(opcode, reg, base, index, scale, offset);
    }
    ALWAYS_INLINE void sseImm(SIMDPrefix pp, uint8_t opcode, int reg, int rm, uint8_t imm)
    {
        putSIMDPrefix(pp);
        twoByteOp(opcode, reg, rm);
        m_buffer.putByteUnchecked(imm);
    }
    ALWAYS_INLINE void sse3AImm(bool w, uint8_t opcode, int reg, int rm, uint8_t imm)
    {
        m_buffer.putPrefixByte(0x66);
        w ? threeByteOp64(OpcodeMap::Map0F3A, opcode, reg, rm) : threeByteOp(OpcodeMap::Map0F3A, opcode, reg, rm);
        m_buffer.putByteUnchecked(imm);
    }
    ALWAYS_INLINE void putSIMDPrefix(SIMDPrefix pp)
    {
        static constexpr uint8_t prefixes[] = { 0, 0x66, 0xF3, 0xF2 };
        if (pp != SIMDPrefix::None)
            m_buffer.putPrefixByte(prefixes[static_cast<uint8_t>(pp)]);
    }
    ALWAYS_INLINE void putEscape(OpcodeMap map)
    {
        m_buffer.putByteUnchecked(0x0F);
        if (map == OpcodeMap::Map0F38)
            m_buffer.putByteUnchecked(0x38);
        else if (map == OpcodeMap::Map0F3A)
            m_buffer.putByteUnchecked(0x3A);
    }

    ALWAYS_INLINE void putVex(SIMDPrefix pp, OpcodeMap map, bool w, int reg, int index, int rm, int vvvv)
    {
        if (map == OpcodeMap::Map0F && !w && rm < 8 && index < 8) {
            m_buffer.putByteUnchecked(0xC5);
            m_buffer.putByteUnchecked(static_cast<uint8_t>(((reg & 8) ? 0 : 0x80) | vvvvBits(vvvv) | static_cast<uint8_t>(pp)));
            return;
        }
        putThreeByteVex(pp, map, w, reg, index, rm, vvvv);
    }
    ALWAYS_INLINE void putThreeByteVex(SIMDPrefix pp, OpcodeMap map, bool w, int reg, int index, int rm, int vvvv)
    {
        m_buffer.putByteUnchecked(0xC4);
        m_buffer.putByteUnchecked(static_cast<uint8_t>(((reg & 8) ? 0 : 0x80) | ((index & 8) ? 0 : 0x40) | ((rm & 8) ? 0 : 0x20) | static_cast<uint8_t>(map)));
        m_buffer.putByteUnchecked(static_cast<uint8_t>((w ? 0x80 : 0) | vvvvBits(vvvv) | static_cast<uint8_t>(pp)));
    }
    static ALWAYS_INLINE uint8_t vvvvBits(int vvvv) { return static_cast<uint8_t>(((vvvv == noVvvv ? 0 : vvvv) ^ 0xF) << 3); }

    ALWAYS_INLINE void rexIf(bool condition, int reg, int index, int rm)
    {
        if (condition)
            m_buffer.putByteUnchecked(static_cast<uint8_t>(0x40 | ((reg & 8) >> 1) | ((index & 8) >> 2) | ((rm & 8) >> 3)));
    }
    ALWAYS_INLINE void rexIfNeeded(int reg, int index, int rm) { rexIf((reg | index | rm) & 8, reg, index, rm); }
    ALWAYS_INLINE void rexW_(int reg, int index, int rm)
    {
        m_buffer.putByteUnchecked(static_cast<uint8_t>(rexW | ((reg & 8) >> 1) | ((index & 8) >> 2) | ((rm & 8) >> 3)));
    }

    ALWAYS_INLINE void registerModRM(int reg, int rm) { m_buffer.putByteUnchecked(static_cast<uint8_t>(0xC0 | (reg & 7) << 3 | (rm & 7))); }
    ALWAYS_INLINE void putModRM(int mod, int reg, int rm) { m_buffer.putByteUnchecked(static_cast<uint8_t>(mod << 6 | (reg & 7) << 3 | (rm & 7))); }

    ALWAYS_INLINE void memoryModRM(int reg, RegisterID base, int32_t offset)
    {
        bool needsSIB = (base & 7) == 4;
        int rm = needsSIB ? 4 : base;
        if (!offset && (base & 7) != 5) {
            putModRM(0, reg, rm);
            if (needsSIB)
                m_buffer.putByteUnchecked(0x24);
        } else if (isInt8(offset)) {
            putModRM(1, reg, rm);
            if (needsSIB)
                m_buffer.putByteUnchecked(0x24);
            m_buffer.putByteUnchecked(static_cast<uint8_t>(offset));
        } else {
            putModRM(2, reg, rm);
            if (needsSIB)
                m_buffer.putByteUnchecked(0x24);
            m_buffer.putIntUnchecked(offset);
        }
    }
    ALWAYS_INLINE void memoryModRM(int reg, RegisterID base, RegisterID index, int scale, int32_t offset)
    {
        ASSERT(index != X86Registers::rsp);
        ASSERT(scale >= 0 && scale <= 3);
        uint8_t sib = static_cast<uint8_t>(scale << 6 | (index & 7) << 3 | (base & 7));
        if (!offset && (base & 7) != 5) {
            putModRM(0, reg, 4);
            m_buffer.putByteUnchecked(sib);
        } else if (isInt8(offset)) {
            putModRM(1, reg, 4);
            m_buffer.putByteUnchecked(sib);
            m_buffer.putByteUnchecked(static_cast<uint8_t>(offset));
        } else {
            putModRM(2, reg, 4);
            m_buffer.putByteUnchecked(sib);
            m_buffer.putIntUnchecked(offset);
        }
    }

    AssemblerBuffer m_buffer;
    int32_t m_lastWatchpointOffset { INT32_MIN };
    int32_t m_tailOfLastWatchpointOffset { INT32_MIN };
};

} // namespace ZVN
