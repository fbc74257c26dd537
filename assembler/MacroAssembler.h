#pragma once

// The macro assembler: what code generators call to emit machine code. Each
// operation names what is wanted (compare and branch, add an immediate, load a
// constant) and picks the shortest instruction sequence for its operands.
//
// r11 (scratchRegister) and xmm15 (fpTempRegister) belong to the assembler:
// operations overwrite them freely. An operation that needs r11 while
// allowScratchRegister is false ends the process.
//
// Imm32 and Imm64 operands are subject to constant blinding: about one in 64
// of the eligible values is emitted transformed, with a random key, so that
// script-chosen constants do not appear verbatim in executable memory.

#include "assembler/LinkTask.h"
#include "assembler/X86Assembler.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/RefPtr.h"
#include "ktl/random/WeakRandom.h"
#include "ktl/text/String.h"

#include <cstdint>
#include <optional>

namespace ZVN {

class MacroAssembler;
namespace Probe {
class Context;
}

// A comment for disassembly dumps, at a code offset.
struct AssemblerComment {
    uint32_t offset;
    KTL::String text;
};

class MacroAssembler {
public:
    using RegisterID = ZVN::RegisterID;
    using XMMRegisterID = ZVN::XMMRegisterID;
    using FPRegisterID = ZVN::XMMRegisterID;

    static constexpr RegisterID scratchRegisterID = X86Registers::r11;
    static constexpr XMMRegisterID fpTempRegister = X86Registers::xmm15;
    static constexpr int32_t maxJumpReplacementSize = X86Assembler::maxJumpReplacementSize;
    static constexpr unsigned blindingModulus = 64;

    // Reasons the assembler ends the process with.
    static constexpr int scratchRegisterNotAllowedCrashReason = 58;
    static constexpr int parallelMoveScratchInUseCrashReason = 145;
    static constexpr int invalidDoubleConditionInversionCrashReason = 3711;
    static constexpr int invalidTestConditionInversionCrashReason = 3740;
    static constexpr int invalidStatusConditionCrashReason = 4723;
    static constexpr int invalidCompareDoubleConditionCrashReason = 4856;

    enum Scale : uint8_t { TimesOne = 0,
        TimesTwo = 1,
        TimesFour = 2,
        TimesEight = 3 };

    // ---- Operands ----

    struct TrustedImm32 {
        constexpr TrustedImm32() = default;
        explicit constexpr TrustedImm32(int32_t value)
            : m_value(value)
        { }
        int32_t m_value { 0 };
    };
    struct TrustedImm64 {
        constexpr TrustedImm64() = default;
        explicit constexpr TrustedImm64(int64_t value)
            : m_value(value)
        { }
        int64_t m_value { 0 };
    };
    // Blindable immediates.
    struct Imm32 {
        explicit constexpr Imm32(int32_t value)
            : m_value(value)
        { }
        constexpr TrustedImm32 asTrustedImm32() const { return TrustedImm32(m_value); }
        int32_t m_value;
    };
    struct Imm64 {
        explicit constexpr Imm64(int64_t value)
            : m_value(value)
        { }
        constexpr TrustedImm64 asTrustedImm64() const { return TrustedImm64(m_value); }
        int64_t m_value;
    };

    struct Address {
        explicit constexpr Address(RegisterID base, int32_t offset = 0)
            : base(base)
            , offset(offset)
        { }
        constexpr Address withOffset(int32_t additional) const { return Address(base, offset + additional); }
        RegisterID base;
        int32_t offset;
    };
    struct BaseIndex {
        constexpr BaseIndex(RegisterID base, RegisterID index, Scale scale, int32_t offset = 0)
            : base(base)
            , index(index)
            , scale(scale)
            , offset(offset)
        { }
        RegisterID base;
        RegisterID index;
        Scale scale;
        int32_t offset;
    };
    struct AbsoluteAddress {
        explicit constexpr AbsoluteAddress(const void* pointer)
            : m_ptr(pointer)
        { }
        const void* m_ptr;
    };

    // ---- Conditions (low 4 bits: the x86 condition code) ----

    enum RelationalCondition : uint8_t {
        Equal = X86Assembler::ConditionE,
        NotEqual = X86Assembler::ConditionNE,
        Above = X86Assembler::ConditionA,
        AboveOrEqual = X86Assembler::ConditionAE,
        Below = X86Assembler::ConditionB,
        BelowOrEqual = X86Assembler::ConditionBE,
        GreaterThan = X86Assembler::ConditionG,
        GreaterThanOrEqual = X86Assembler::ConditionGE,
        LessThan = X86Assembler::ConditionL,
        LessThanOrEqual = X86Assembler::ConditionLE,
    };
    enum ResultCondition : uint8_t {
        Overflow = X86Assembler::ConditionO,
        Carry = X86Assembler::ConditionC,
        Zero = X86Assembler::ConditionE,
        NonZero = X86Assembler::ConditionNE,
        Signed = X86Assembler::ConditionS,
        PositiveOrZero = X86Assembler::ConditionNS,
    };
    static constexpr uint8_t DoubleConditionBitInvert = 0x10;
    static constexpr uint8_t DoubleConditionBitSpecial = 0x20;
    static constexpr uint8_t DoubleConditionBits = DoubleConditionBitInvert | DoubleConditionBitSpecial;
    enum DoubleCondition : uint8_t {
        DoubleLessThanOrUnordered = X86Assembler::ConditionB,
        DoubleGreaterThanOrEqualAndOrdered = X86Assembler::ConditionAE,
        DoubleEqualOrUnordered = X86Assembler::ConditionE,
        DoubleNotEqualAndOrdered = X86Assembler::ConditionNE,
        DoubleLessThanOrEqualOrUnordered = X86Assembler::ConditionBE,
        DoubleGreaterThanAndOrdered = X86Assembler::ConditionA,
        DoubleGreaterThanOrUnordered = X86Assembler::ConditionB | DoubleConditionBitInvert,
        DoubleLessThanOrEqualAndOrdered = X86Assembler::ConditionAE | DoubleConditionBitInvert,
        DoubleGreaterThanOrEqualOrUnordered = X86Assembler::ConditionBE | DoubleConditionBitInvert,
        DoubleLessThanAndOrdered = X86Assembler::ConditionA | DoubleConditionBitInvert,
        DoubleEqualAndOrdered = X86Assembler::ConditionE | DoubleConditionBitSpecial,
        DoubleNotEqualOrUnordered = X86Assembler::ConditionNE | DoubleConditionBitSpecial,
    };
    // Outcome of a compare-and-swap that a branch tests.
    enum StatusCondition : uint8_t { Success = 0,
        Failure = 1 };

    static constexpr X86Assembler::Condition x86Condition(RelationalCondition cond) { return static_cast<X86Assembler::Condition>(cond); }
    static constexpr X86Assembler::Condition x86Condition(ResultCondition cond) { return static_cast<X86Assembler::Condition>(cond); }
    static constexpr X86Assembler::Condition x86Condition(DoubleCondition cond) { return static_cast<X86Assembler::Condition>(cond & ~DoubleConditionBits); }

    static constexpr RelationalCondition invert(RelationalCondition cond) { return static_cast<RelationalCondition>(cond ^ 1); }
    // Only Zero, NonZero, Signed and PositiveOrZero invert.
    static bool isInvertible(ResultCondition cond) { return cond == Zero || cond == NonZero || cond == Signed || cond == PositiveOrZero; }
    static ResultCondition invert(ResultCondition);
    // Flips bit 0; any value outside the twelve conditions ends the process.
    static DoubleCondition invert(DoubleCondition);

    // ---- Code positions ----

    class Label {
    public:
        Label() = default;
        explicit Label(MacroAssembler* masm);
        static Label atOffset(uint32_t offset)
        {
            Label label;
            label.m_offset = offset;
            return label;
        }
        uint32_t offset() const { return m_offset; }
        bool isSet() const { return m_offset != unset; }

    private:
        static constexpr uint32_t unset = 0xFFFFFFFF;
        uint32_t m_offset { unset };
    };

    class Jump {
    public:
        Jump() = default;
        explicit Jump(uint32_t offset)
            : m_offset(offset)
        { }
        // The offset just past the jump's 32-bit displacement.
        uint32_t offset() const { return m_offset; }
        bool isSet() const { return m_offset != unset; }
        // To the current end of the code (after padding).
        void link(MacroAssembler*) const;
        void linkTo(Label, MacroAssembler*) const;

    private:
        static constexpr uint32_t unset = 0xFFFFFFFF;
        uint32_t m_offset { unset };
    };

    class Call {
    public:
        enum Flags : uint32_t { None = 0,
            Linkable = 1,
            Near = 2,
            LinkableNear = 3 };
        Call() = default;
        Call(uint32_t offset, uint32_t flags)
            : m_offset(offset)
            , m_flags(flags)
        { }
        // The offset just past the call instruction.
        uint32_t offset() const { return m_offset; }
        uint32_t flags() const { return m_flags; }
        bool isFlagSet(Flags flag) const { return m_flags & flag; }

    private:
        uint32_t m_offset { 0xFFFFFFFF };
        uint32_t m_flags { None };
    };

    // The offset just past an immediate that may be patched later.
    class DataLabelPtr {
    public:
        DataLabelPtr() = default;
        explicit DataLabelPtr(uint32_t offset)
            : m_offset(offset)
        { }
        uint32_t offset() const { return m_offset; }

    private:
        uint32_t m_offset { 0xFFFFFFFF };
    };

    class JumpList {
    public:
        JumpList() = default;
        JumpList(Jump jump) { append(jump); }

        void append(Jump jump)
        {
            if (jump.isSet())
                m_jumps.append(jump);
        }
        void append(const JumpList& other) { m_jumps.appendVector(other.m_jumps); }
        void link(MacroAssembler*) const;
        void linkTo(Label, MacroAssembler*) const;
        bool empty() const { return m_jumps.isEmpty(); }
        size_t size() const { return m_jumps.size(); }
        const KTL::Vector<Jump, 2>& jumps() const { return m_jumps; }

    private:
        KTL::Vector<Jump, 2> m_jumps;
    };

    MacroAssembler();
    ~MacroAssembler();
    MacroAssembler(const MacroAssembler&) = delete;
    MacroAssembler& operator=(const MacroAssembler&) = delete;

    // ---- CPU features ----

    static void collectCPUFeatures() { CPUFeatures::collectCPUFeatures(); }
    static bool supportsSSE3() { return CPUFeatures::supportsSSE3(); }
    static bool supportsSSSE3() { return CPUFeatures::supportsSSSE3(); }
    static bool supportsSSE4_1() { return CPUFeatures::supportsSSE4_1(); }
    static bool supportsPOPCNT() { return CPUFeatures::supportsPOPCNT(); }
    static bool supportsAVX() { return CPUFeatures::supportsAVX(); }
    static bool supportsAVX2() { return CPUFeatures::supportsAVX2(); }
    static bool supportsBMI1() { return CPUFeatures::supportsBMI1(); }
    static bool supportsLZCNT() { return CPUFeatures::supportsLZCNT(); }

    // ---- What the link step reads ----

    X86Assembler& assembler() { return m_assembler; }
    uint32_t codeSize() const { return m_assembler.codeSize(); }
    const uint8_t* codeBytes() const { return m_assembler.buffer().data(); }
    int32_t tailOfLastWatchpointOffset() const { return m_assembler.tailOfLastWatchpointOffset(); }
    KTL::Vector<RefPtr<LinkTask>>& linkTasks() { return m_linkTasks; }
    KTL::Vector<RefPtr<LinkTask>>& lateLinkTasks() { return m_lateLinkTasks; }
    KTL::Vector<AssemblerComment>& comments() { return m_comments; }
    void addLinkTask(RefPtr<LinkTask> task) { m_linkTasks.append(std::move(task)); }
    void addLateLinkTask(RefPtr<LinkTask> task) { m_lateLinkTasks.append(std::move(task)); }

    bool allowScratchRegister() const { return m_allowScratchRegister; }
    void setAllowScratchRegister(bool allow) { m_allowScratchRegister = allow; }
    // r11, after checking that the assembler may use it (crash reason 58).
    RegisterID scratchRegister()
    {
        if (UNLIKELY(!m_allowScratchRegister))
            crashWithReason(scratchRegisterNotAllowedCrashReason);
        return scratchRegisterID;
    }

    // ---- Labels, jumps, calls, padding, comments ----

    Label label() { return Label::atOffset(m_assembler.label()); }
    Label labelForWatchpoint() { return Label::atOffset(m_assembler.labelForWatchpoint()); }
    Label labelIgnoringWatchpoints() { return Label::atOffset(codeSize()); }
    Jump jump() { return Jump(m_assembler.jmp()); }
    // A jump to a fixed address, patched when the code is linked.
    Jump jump(const void* target);
    // E8 with a displacement patched when the code is linked.
    Call nearCall(const void* target);
    // mov r11, 0 (64-bit immediate); call r11. The link step writes the target.
    Call call();
    // Absolute call to a known address through r11.
    void call(const void* address);
    void nop() { m_assembler.nop(); }
    void fillNops(uint32_t count) { m_assembler.fillNops(count); }
    void breakpoint() { m_assembler.int3(); }
    void ret() { m_assembler.ret(); }
    // An indirect call through a register.
    void call(RegisterID target) { m_assembler.call_r(target); }
    // An indirect jump through a register.
    void farJump(RegisterID target) { m_assembler.jmp_r(target); }
    void push(RegisterID reg) { m_assembler.push_r(reg); }
    void pop(RegisterID reg) { m_assembler.pop_r(reg); }
    // Recorded only with needDisassemblySupport.
    void comment(const char* text);
    void addComment(KTL::String&&);

    // ---- Integer compare and branch ----

    Jump branch32(RelationalCondition cond, RegisterID left, TrustedImm32 right)
    {
        if (!right.m_value) {
            if (auto result = resultConditionForCompareWithZero(cond)) {
                m_assembler.testl_rr(left, left);
                return Jump(m_assembler.jCC(x86Condition(*result)));
            }
        }
        m_assembler.cmpl_ir(right.m_value, left);
        return Jump(m_assembler.jCC(x86Condition(cond)));
    }
    Jump branch32(RelationalCondition cond, RegisterID left, RegisterID right)
    {
        m_assembler.cmpl_rr(right, left);
        return Jump(m_assembler.jCC(x86Condition(cond)));
    }
    Jump branch32(RelationalCondition cond, Address left, TrustedImm32 right)
    {
        m_assembler.cmpl_im(right.m_value, left.base, left.offset);
        return Jump(m_assembler.jCC(x86Condition(cond)));
    }
    Jump branch32(RelationalCondition, RegisterID left, Imm32 right);
    Jump branch64(RelationalCondition cond, RegisterID left, RegisterID right)
    {
        m_assembler.cmpq_rr(right, left);
        return Jump(m_assembler.jCC(x86Condition(cond)));
    }
    Jump branch64(RelationalCondition cond, RegisterID left, TrustedImm64 right)
    {
        if (!right.m_value && (cond == Equal || cond == NotEqual)) {
            m_assembler.testq_rr(left, left);
            return Jump(m_assembler.jCC(x86Condition(cond)));
        }
        move(right, scratchRegister());
        m_assembler.cmpq_rr(scratchRegister(), left);
        return Jump(m_assembler.jCC(x86Condition(cond)));
    }
    Jump branch64(RelationalCondition cond, Address left, TrustedImm32 right)
    {
        m_assembler.cmpq_im(right.m_value, left.base, left.offset);
        return Jump(m_assembler.jCC(x86Condition(cond)));
    }
    Jump branch64(RelationalCondition cond, BaseIndex left, RegisterID right)
    {
        m_assembler.cmpq_rm(right, left.base, left.index, left.scale, left.offset);
        return Jump(m_assembler.jCC(x86Condition(cond)));
    }
    // The memory word is the left operand.
    Jump branch64(RelationalCondition cond, AbsoluteAddress left, RegisterID right)
    {
        move(TrustedImm64(reinterpret_cast<intptr_t>(left.m_ptr)), scratchRegister());
        m_assembler.cmpq_rm(right, scratchRegister(), 0);
        return Jump(m_assembler.jCC(x86Condition(cond)));
    }

    Jump branchTest32(ResultCondition cond, RegisterID reg, RegisterID mask)
    {
        m_assembler.testl_rr(mask, reg);
        return Jump(m_assembler.jCC(x86Condition(cond)));
    }
    Jump branchTest32(ResultCondition cond, RegisterID reg, TrustedImm32 mask = TrustedImm32(-1))
    {
        test32(reg, mask);
        return Jump(m_assembler.jCC(x86Condition(cond)));
    }
    Jump branchTest32(ResultCondition cond, Address address, TrustedImm32 mask = TrustedImm32(-1))
    {
        uint32_t bits = static_cast<uint32_t>(mask.m_value);
        if (mask.m_value == -1)
            m_assembler.cmpl_im(0, address.base, address.offset);
        else if (bits < 0x100)
            m_assembler.testb_im(static_cast<int8_t>(bits), address.base, address.offset);
        else if (!(bits & ~0xFF00u))
            m_assembler.testb_im(static_cast<int8_t>(bits >> 8), address.base, address.offset + 1);
        else if (!(bits & ~0xFF0000u))
            m_assembler.testb_im(static_cast<int8_t>(bits >> 16), address.base, address.offset + 2);
        else if (!(bits & ~0xFF000000u))
            m_assembler.testb_im(static_cast<int8_t>(bits >> 24), address.base, address.offset + 3);
        else
            m_assembler.testl_i32m(mask.m_value, address.base, address.offset);
        return Jump(m_assembler.jCC(x86Condition(cond)));
    }
    Jump branchTest64(ResultCondition cond, RegisterID reg, RegisterID mask)
    {
        m_assembler.testq_rr(mask, reg);
        return Jump(m_assembler.jCC(x86Condition(cond)));
    }
    Jump branchTest64(ResultCondition cond, RegisterID reg, TrustedImm32 mask = TrustedImm32(-1))
    {
        if (mask.m_value == -1)
            m_assembler.testq_rr(reg, reg);
        else if (static_cast<uint32_t>(mask.m_value) >= 128)
            m_assembler.testq_i32r(mask.m_value, reg);
        else
            m_assembler.testb_i8r(static_cast<int8_t>(mask.m_value), reg);
        return Jump(m_assembler.jCC(x86Condition(cond)));
    }
    Jump branchTest64(ResultCondition cond, Address address, TrustedImm32 mask = TrustedImm32(-1))
    {
        if (mask.m_value == -1)
            m_assembler.cmpq_im(0, address.base, address.offset);
        else
            m_assembler.testq_i32m(mask.m_value, address.base, address.offset);
        return Jump(m_assembler.jCC(x86Condition(cond)));
    }
    Jump branchTest64(ResultCondition cond, BaseIndex address, TrustedImm32 mask = TrustedImm32(-1))
    {
        if (mask.m_value == -1)
            m_assembler.cmpq_im(0, address.base, address.index, address.scale, address.offset);
        else
            m_assembler.testq_i32m(mask.m_value, address.base, address.index, address.scale, address.offset);
        return Jump(m_assembler.jCC(x86Condition(cond)));
    }
    Jump branchTest64(ResultCondition cond, Address address, RegisterID mask)
    {
        m_assembler.testq_rm(mask, address.base, address.offset);
        return Jump(m_assembler.jCC(x86Condition(cond)));
    }
    Jump branchAdd32(ResultCondition cond, RegisterID src, RegisterID dest)
    {
        m_assembler.addl_rr(src, dest);
        return Jump(m_assembler.jCC(x86Condition(cond)));
    }

    // Flag-setting test of a 32-bit register against a mask.
    void test32(RegisterID reg, TrustedImm32 mask = TrustedImm32(-1))
    {
        uint32_t bits = static_cast<uint32_t>(mask.m_value);
        if (mask.m_value == -1)
            m_assembler.testl_rr(reg, reg);
        else if (reg >= 4 || bits > 0xFF)
            m_assembler.testl_i32r(mask.m_value, reg);
        else if (bits == 0xFF)
            m_assembler.testb_rr(reg, reg);
        else
            m_assembler.testb_i8r(static_cast<int8_t>(bits), reg);
    }
    // setcc on the low byte, then zero-extension.
    void set32(X86Assembler::Condition cond, RegisterID dest)
    {
        m_assembler.setCC_r(cond, dest);
        m_assembler.movzbl_rr(dest, dest);
    }
    void compare32(RelationalCondition cond, RegisterID left, RegisterID right, RegisterID dest)
    {
        m_assembler.cmpl_rr(right, left);
        set32(x86Condition(cond), dest);
    }
    void compare64(RelationalCondition cond, RegisterID left, RegisterID right, RegisterID dest)
    {
        m_assembler.cmpq_rr(right, left);
        set32(x86Condition(cond), dest);
    }

    // The six-operand select on a 32-bit test: dest = (left & right) cond ? then : else.
    void moveConditionallyTest32(ResultCondition, RegisterID left, RegisterID right, RegisterID thenCase, RegisterID elseCase, RegisterID dest);

    // ---- Moves, loads and stores ----

    void move(RegisterID src, RegisterID dest)
    {
        if (src != dest)
            m_assembler.movq_rr(src, dest);
    }
    void move(TrustedImm32 imm, RegisterID dest)
    {
        if (!imm.m_value)
            m_assembler.xorl_rr(dest, dest);
        else
            m_assembler.movl_i32r(imm.m_value, dest);
    }
    // The shortest move of a 64-bit value.
    void move(TrustedImm64 imm, RegisterID dest)
    {
        uint64_t value = static_cast<uint64_t>(imm.m_value);
        if (!value)
            m_assembler.xorl_rr(dest, dest);
        else if (value <= 0xFFFFFFFFu)
            m_assembler.movl_i32r(static_cast<int32_t>(value), dest);
        else if (value >= 0xFFFFFFFF80000000u)
            m_assembler.movq_i32r(static_cast<int32_t>(value), dest);
        else
            m_assembler.movq_i64r(imm.m_value, dest);
    }
    void move(Imm32, RegisterID dest);
    void move(Imm64, RegisterID dest);
    // 64-bit move of a sign-extended 32-bit immediate (xor for 0).
    void moveSignExtended(TrustedImm32 imm, RegisterID dest)
    {
        if (!imm.m_value)
            m_assembler.xorq_rr(dest, dest);
        else
            m_assembler.movq_i32r(imm.m_value, dest);
    }
    void swap32(RegisterID a, RegisterID b) { m_assembler.xchgl_rr(a, b); }
    void swap64(RegisterID a, RegisterID b) { m_assembler.xchgq_rr(a, b); }

    void load32(Address address, RegisterID dest) { m_assembler.movl_mr(address.base, address.offset, dest); }
    void load64(Address address, RegisterID dest) { m_assembler.movq_mr(address.base, address.offset, dest); }
    void load32(BaseIndex address, RegisterID dest) { m_assembler.movl_mr(address.base, address.index, address.scale, address.offset, dest); }
    void load64(BaseIndex address, RegisterID dest) { m_assembler.movq_mr(address.base, address.index, address.scale, address.offset, dest); }
    void load8(Address address, RegisterID dest) { m_assembler.movzbl_mr(address.base, address.offset, dest); }
    void store32(RegisterID src, Address address) { m_assembler.movl_rm(src, address.base, address.offset); }
    void store64(RegisterID src, Address address) { m_assembler.movq_rm(src, address.base, address.offset); }
    void store32(RegisterID src, BaseIndex address) { m_assembler.movl_rm(src, address.base, address.index, address.scale, address.offset); }
    void store64(RegisterID src, BaseIndex address) { m_assembler.movq_rm(src, address.base, address.index, address.scale, address.offset); }
    void store8(RegisterID src, Address address) { m_assembler.movb_rm(src, address.base, address.offset); }
    void store16(RegisterID src, Address address) { m_assembler.movw_rm(src, address.base, address.offset); }
    // Widenings of a register's low 8, 16 or 32 bits. The 32-bit forms clear
    // the upper half of the 64-bit register; signExtend32To64 fills it.
    void signExtend8To32(RegisterID src, RegisterID dest) { m_assembler.movsbl_rr(src, dest); }
    void zeroExtend8To32(RegisterID src, RegisterID dest) { m_assembler.movzbl_rr(src, dest); }
    void signExtend16To32(RegisterID src, RegisterID dest) { m_assembler.movswl_rr(src, dest); }
    void zeroExtend16To32(RegisterID src, RegisterID dest) { m_assembler.movzwl_rr(src, dest); }
    void signExtend32To64(RegisterID src, RegisterID dest) { m_assembler.movslq_rr(src, dest); }
    void zeroExtend32To64(RegisterID src, RegisterID dest) { m_assembler.movl_rr(src, dest); }
    void store32(TrustedImm32 imm, Address address) { m_assembler.movl_i32m(imm.m_value, address.base, address.offset); }
    void store64(TrustedImm64 imm, Address address)
    {
        if (imm.m_value == static_cast<int32_t>(imm.m_value)) {
            m_assembler.movq_i32m(static_cast<int32_t>(imm.m_value), address.base, address.offset);
            return;
        }
        move(imm, scratchRegister());
        m_assembler.movq_rm(scratchRegister(), address.base, address.offset);
    }
    void store64(RegisterID src, AbsoluteAddress address)
    {
        uint64_t pointer = reinterpret_cast<uintptr_t>(address.m_ptr);
        if (src == X86Registers::rax) {
            m_assembler.movq_EAXm(pointer);
            return;
        }
        move(TrustedImm64(static_cast<int64_t>(pointer)), scratchRegister());
        m_assembler.movq_rm(src, scratchRegister(), 0);
    }
    // mov r11, imm64; mov [address], r11. The label is just past the
    // immediate, so the stored value can be patched later.
    DataLabelPtr store64WithPatch(TrustedImm64 initialValue, Address address)
    {
        RegisterID scratch = scratchRegister();
        m_assembler.movq_i64r(initialValue.m_value, scratch);
        DataLabelPtr label(codeSize());
        m_assembler.movq_rm(scratchRegister(), address.base, address.offset);
        return label;
    }
    void move32(TrustedImm32 imm, BaseIndex address) { m_assembler.movl_i32m(imm.m_value, address.base, address.index, address.scale, address.offset); }
    void store16(TrustedImm32 imm, BaseIndex address) { m_assembler.movw_im(static_cast<int16_t>(imm.m_value), address.base, address.index, address.scale, address.offset); }
    void store8(TrustedImm32 imm, BaseIndex address) { m_assembler.movb_i8m(static_cast<int8_t>(imm.m_value), address.base, address.index, address.scale, address.offset); }
    void or16(TrustedImm32 imm, AbsoluteAddress address)
    {
        move(TrustedImm64(reinterpret_cast<intptr_t>(address.m_ptr)), scratchRegister());
        m_assembler.orw_im(static_cast<int16_t>(imm.m_value), scratchRegister(), 0);
    }

    // ---- Integer arithmetic ----

    void add32(TrustedImm32 imm, RegisterID src, RegisterID dest)
    {
        if (!imm.m_value)
            m_assembler.movl_rr(src, dest);
        else if (src == dest) {
            if (imm.m_value == 1)
                m_assembler.incl_r(dest);
            else
                m_assembler.addl_ir(imm.m_value, dest);
        } else
            m_assembler.leal_mr(src, imm.m_value, dest);
    }
    void add32(TrustedImm32 imm, RegisterID dest) { add32(imm, dest, dest); }
    void add32(RegisterID src, RegisterID dest) { m_assembler.addl_rr(src, dest); }
    void add64(RegisterID src, RegisterID dest) { m_assembler.addq_rr(src, dest); }
    void add64(TrustedImm64 imm, RegisterID dest)
    {
        if (!imm.m_value)
            return;
        if (imm.m_value == 1)
            m_assembler.incq_r(dest);
        else if (imm.m_value == static_cast<int32_t>(imm.m_value))
            m_assembler.addq_ir(static_cast<int32_t>(imm.m_value), dest);
        else {
            move(imm, scratchRegister());
            m_assembler.addq_rr(scratchRegister(), dest);
        }
    }
    void sub64(TrustedImm64 imm, RegisterID dest)
    {
        if (!imm.m_value)
            return;
        if (imm.m_value == 1)
            m_assembler.decq_r(dest);
        else if (imm.m_value == static_cast<int32_t>(imm.m_value))
            m_assembler.subq_ir(static_cast<int32_t>(imm.m_value), dest);
        else {
            move(imm, scratchRegister());
            m_assembler.subq_rr(scratchRegister(), dest);
        }
    }
    void sub64(TrustedImm32 imm, RegisterID src, RegisterID dest)
    {
        if (!imm.m_value) {
            move(src, dest);
            return;
        }
        if (src == dest) {
            if (imm.m_value == 1)
                m_assembler.decq_r(dest);
            else
                m_assembler.subq_ir(imm.m_value, dest);
            return;
        }
        if (imm.m_value == INT32_MIN) {
            move(src, dest);
            m_assembler.subq_ir(imm.m_value, dest);
            return;
        }
        m_assembler.leaq_mr(src, -imm.m_value, dest);
    }
    void sub64(RegisterID src, RegisterID dest) { m_assembler.subq_rr(src, dest); }
    // dest = left − right. Left = right gives 0 whatever the destination.
    void sub32(RegisterID left, RegisterID right, RegisterID dest)
    {
        if (left == right)
            m_assembler.xorl_rr(dest, dest);
        else if (right == dest) {
            m_assembler.negl_r(dest);
            m_assembler.addl_rr(left, dest);
        } else {
            move(left, dest);
            m_assembler.subl_rr(right, dest);
        }
    }
    void sub32(RegisterID src, RegisterID dest) { m_assembler.subl_rr(src, dest); }
    void sub32(TrustedImm32 imm, RegisterID dest)
    {
        if (imm.m_value == 1)
            m_assembler.decl_r(dest);
        else
            m_assembler.subl_ir(imm.m_value, dest);
    }
    void sub32(Imm32, RegisterID dest);

    void or64(RegisterID left, RegisterID right, RegisterID dest)
    {
        if (left == right)
            move(left, dest);
        else if (left == dest)
            m_assembler.orq_rr(right, dest);
        else {
            move(right, dest);
            m_assembler.orq_rr(left, dest);
        }
    }
    void or64(RegisterID src, RegisterID dest) { m_assembler.orq_rr(src, dest); }
    void or64(TrustedImm32 imm, RegisterID src, RegisterID dest)
    {
        if (imm.m_value == -1) {
            m_assembler.movq_i32r(-1, dest);
            return;
        }
        move(src, dest);
        if (imm.m_value)
            m_assembler.orq_ir(imm.m_value, dest);
    }
    void or64(TrustedImm64 imm, RegisterID dest)
    {
        if (!imm.m_value)
            return;
        if (imm.m_value == static_cast<int32_t>(imm.m_value)) {
            m_assembler.orq_ir(static_cast<int32_t>(imm.m_value), dest);
            return;
        }
        move(imm, scratchRegister());
        m_assembler.orq_rr(scratchRegister(), dest);
    }
    void or64(TrustedImm64 imm, RegisterID src, RegisterID dest)
    {
        if (imm.m_value == static_cast<int32_t>(imm.m_value)) {
            or64(TrustedImm32(static_cast<int32_t>(imm.m_value)), src, dest);
            return;
        }
        if (src == dest) {
            or64(imm, dest);
            return;
        }
        move(imm, dest);
        m_assembler.orq_rr(src, dest);
    }
    void or32(TrustedImm32 imm, RegisterID dest) { m_assembler.orl_ir(imm.m_value, dest); }
    void or32(RegisterID src, RegisterID dest) { m_assembler.orl_rr(src, dest); }
    void xor32(RegisterID src, RegisterID dest) { m_assembler.xorl_rr(src, dest); }
    void xor64(RegisterID src, RegisterID dest) { m_assembler.xorq_rr(src, dest); }

    void and32(TrustedImm32 imm, RegisterID src, RegisterID dest)
    {
        if (!imm.m_value)
            m_assembler.xorl_rr(dest, dest);
        else if (imm.m_value == 0xFF)
            m_assembler.movzbl_rr(src, dest);
        else if (imm.m_value == 0xFFFF)
            m_assembler.movzwl_rr(src, dest);
        else if (imm.m_value == -1)
            m_assembler.movl_rr(src, dest);
        else {
            if (src != dest)
                m_assembler.movl_rr(src, dest);
            m_assembler.andl_ir(imm.m_value, dest);
        }
    }
    void and32(RegisterID src, RegisterID dest) { m_assembler.andl_rr(src, dest); }
    void and64(RegisterID src, RegisterID dest) { m_assembler.andq_rr(src, dest); }
    // dest = src & sign-extended imm.
    void and64(TrustedImm32 imm, RegisterID src, RegisterID dest)
    {
        if (imm.m_value == -1) {
            move(src, dest);
            return;
        }
        if (imm.m_value >= 0) {
            and32(imm, src, dest);
            return;
        }
        move(src, dest);
        m_assembler.andq_ir(imm.m_value, dest);
    }
    void and64(TrustedImm64 imm, RegisterID src, RegisterID dest)
    {
        if (imm.m_value == static_cast<int32_t>(imm.m_value)) {
            and64(TrustedImm32(static_cast<int32_t>(imm.m_value)), src, dest);
            return;
        }
        if (static_cast<uint64_t>(imm.m_value) <= 0xFFFFFFFFu) {
            and32(TrustedImm32(static_cast<int32_t>(imm.m_value)), src, dest);
            return;
        }
        if (src == dest) {
            move(imm, scratchRegister());
            m_assembler.andq_rr(scratchRegister(), dest);
            return;
        }
        move(imm, dest);
        m_assembler.andq_rr(src, dest);
    }

    void lea64(BaseIndex address, RegisterID dest)
    {
        if (address.scale == TimesOne && !address.offset) {
            if (dest == address.base) {
                m_assembler.addq_rr(address.index, dest);
                return;
            }
            if (dest == address.index) {
                m_assembler.addq_rr(address.base, dest);
                return;
            }
        }
        m_assembler.leaq_mr(address.base, address.index, address.scale, address.offset, dest);
    }
    void lea32(BaseIndex address, RegisterID dest)
    {
        if (address.scale == TimesOne && !address.offset) {
            if (dest == address.base) {
                m_assembler.addl_rr(address.index, dest);
                return;
            }
            if (dest == address.index) {
                m_assembler.addl_rr(address.base, dest);
                return;
            }
        }
        m_assembler.leal_mr(address.base, address.index, address.scale, address.offset, dest);
    }
    void lea64(Address address, RegisterID dest) { m_assembler.leaq_mr(address.base, address.offset, dest); }

    void lshift32(RegisterID src, TrustedImm32 count, RegisterID dest) { shift32(&X86Assembler::shll_ir, src, count, dest); }
    void rshift32(RegisterID src, TrustedImm32 count, RegisterID dest) { shift32(&X86Assembler::sarl_ir, src, count, dest); }
    void urshift32(RegisterID src, TrustedImm32 count, RegisterID dest) { shift32(&X86Assembler::shrl_ir, src, count, dest); }

    // The tails of the leading-zero counts, right after bsr dest, src: bsr
    // sets ZF for a zero source (the count is the width); otherwise the count
    // is (width − 1) xor the bit index.
    void clz32AfterBsr(RegisterID dest);
    void clz64AfterBsr(RegisterID dest);

    // ---- Floating point ----

    void moveDouble(XMMRegisterID src, XMMRegisterID dest)
    {
        if (src != dest)
            m_assembler.movaps_rr(src, dest);
    }
    void moveZeroToDouble(XMMRegisterID reg) { m_assembler.xorps_rr(reg, reg); }
    void move64ToDouble(RegisterID src, XMMRegisterID dest) { m_assembler.movq_rr(src, dest); }
    void moveDoubleTo64(XMMRegisterID src, RegisterID dest) { m_assembler.movq_rr(src, dest); }
    void move32ToFloat(RegisterID src, XMMRegisterID dest) { m_assembler.movd_rr(src, dest); }
    void moveFloatTo32(XMMRegisterID src, RegisterID dest) { m_assembler.movd_rr(src, dest); }
    // Materialises a bit pattern without memory where it can.
    void move64ToDouble(TrustedImm64, XMMRegisterID dest);
    void convertInt32ToDouble(RegisterID src, XMMRegisterID dest) { m_assembler.cvtsi2sd_rr(src, dest); }
    void convertInt64ToDouble(RegisterID src, XMMRegisterID dest) { m_assembler.cvtsi2sdq_rr(src, dest); }
    void convertDoubleToFloat(XMMRegisterID src, XMMRegisterID dest) { m_assembler.cvtsd2ss_rr(src, dest); }
    void convertFloatToDouble(XMMRegisterID src, XMMRegisterID dest) { m_assembler.cvtss2sd_rr(src, dest); }
    // An out-of-range value gives 0x8000000000000000.
    void truncateDoubleToInt64(XMMRegisterID src, RegisterID dest) { m_assembler.cvttsd2siq_rr(src, dest); }
    void truncateDoubleToInt32(XMMRegisterID src, RegisterID dest) { m_assembler.cvttsd2si_rr(src, dest); }
    void addDouble(XMMRegisterID a, XMMRegisterID b, XMMRegisterID dest) { commutativeDouble(&X86Assembler::addsd_rr, &X86Assembler::vaddsd_rrr, a, b, dest); }
    void mulDouble(XMMRegisterID a, XMMRegisterID b, XMMRegisterID dest) { commutativeDouble(&X86Assembler::mulsd_rr, &X86Assembler::vmulsd_rrr, a, b, dest); }
    // dest = a − b.
    void subDouble(XMMRegisterID a, XMMRegisterID b, XMMRegisterID dest)
    {
        if (supportsAVX()) {
            m_assembler.vsubsd_rrr(b, a, dest);
            return;
        }
        if (b == dest && a != dest) {
            m_assembler.movaps_rr(b, fpTempRegister);
            moveDouble(a, dest);
            m_assembler.subsd_rr(fpTempRegister, dest);
            return;
        }
        moveDouble(a, dest);
        m_assembler.subsd_rr(b, dest);
    }
    void loadFloat(BaseIndex address, XMMRegisterID dest) { m_assembler.movss_mr(address.base, address.index, address.scale, address.offset, dest); }
    void loadDouble(BaseIndex address, XMMRegisterID dest) { m_assembler.movsd_mr(address.base, address.index, address.scale, address.offset, dest); }
    void storeFloat(XMMRegisterID src, BaseIndex address) { m_assembler.movss_rm(src, address.base, address.index, address.scale, address.offset); }
    void storeDouble(XMMRegisterID src, BaseIndex address) { m_assembler.movsd_rm(src, address.base, address.index, address.scale, address.offset); }
    void loadFloat(Address address, XMMRegisterID dest) { m_assembler.movss_mr(address.base, address.offset, dest); }
    void loadDouble(Address address, XMMRegisterID dest) { m_assembler.movsd_mr(address.base, address.offset, dest); }
    void storeFloat(XMMRegisterID src, Address address) { m_assembler.movss_rm(src, address.base, address.offset); }
    void storeDouble(XMMRegisterID src, Address address) { m_assembler.movsd_rm(src, address.base, address.offset); }

    // The jumps after a floating-point compare of (left, right): the one
    // returned is taken exactly when the condition holds.
    Jump jumpAfterFloatingPointCompare(DoubleCondition, XMMRegisterID left, XMMRegisterID right);
    Jump branchDouble(DoubleCondition cond, XMMRegisterID left, XMMRegisterID right)
    {
        if (cond & DoubleConditionBitInvert)
            m_assembler.ucomisd_rr(right, left);
        else
            m_assembler.ucomisd_rr(left, right);
        return jumpAfterFloatingPointCompare(cond, left, right);
    }
    Jump branchFloat(DoubleCondition cond, XMMRegisterID left, XMMRegisterID right)
    {
        if (cond & DoubleConditionBitInvert)
            m_assembler.ucomiss_rr(right, left);
        else
            m_assembler.ucomiss_rr(left, right);
        return jumpAfterFloatingPointCompare(cond, left, right);
    }
    void compareDouble(DoubleCondition, XMMRegisterID left, XMMRegisterID right, RegisterID dest);
    void moveDoubleConditionallyDouble(DoubleCondition, XMMRegisterID left, XMMRegisterID right, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest);
    // Truncates; appends the jumps taken when the double is not exactly an
    // int32 (NaN, out of range, fractional, and −0.0 with the check).
    void branchConvertDoubleToInt32(XMMRegisterID src, RegisterID dest, JumpList& failureCases, XMMRegisterID fpTemp, bool negativeZeroCheck = true);

    // ---- Sequences of the back end's instruction set ----

    void moveDoubleConditionally64(RelationalCondition, Address left, TrustedImm32 right, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest);
    void moveDoubleConditionally64(RelationalCondition, BaseIndex left, RegisterID right, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest);
    void moveDoubleConditionallyTest32(ResultCondition, RegisterID tested, TrustedImm32 mask, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest);
    void moveDoubleConditionallyTest32(ResultCondition, Address tested, TrustedImm32 mask, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest);
    void moveDoubleConditionallyTest32(ResultCondition, BaseIndex tested, TrustedImm32 mask, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest);
    void moveDoubleConditionallyTest64(ResultCondition, RegisterID tested, TrustedImm32 mask, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest);
    void moveDoubleConditionallyTest64(ResultCondition, RegisterID tested, RegisterID mask, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest);
    void moveDoubleConditionallyTest64(ResultCondition, Address tested, TrustedImm32 mask, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest);
    void moveDoubleConditionallyTest64(ResultCondition, Address tested, RegisterID mask, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest);
    void moveDoubleConditionallyTest64(ResultCondition, BaseIndex tested, TrustedImm32 mask, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest);
    void moveDoubleConditionallyFloat(DoubleCondition, XMMRegisterID left, XMMRegisterID right, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest);

    // lock cmpxchg with the expected value in any register: it ends up
    // holding the value memory held; ZF tells whether the swap happened.
    void atomicStrongCAS8(RegisterID expectedAndResult, RegisterID newValue, Address address) { atomicStrongCAS(8, expectedAndResult, newValue, address); }
    void atomicStrongCAS16(RegisterID expectedAndResult, RegisterID newValue, Address address) { atomicStrongCAS(16, expectedAndResult, newValue, address); }
    void atomicStrongCAS32(RegisterID expectedAndResult, RegisterID newValue, Address address) { atomicStrongCAS(32, expectedAndResult, newValue, address); }
    void atomicStrongCAS64(RegisterID expectedAndResult, RegisterID newValue, Address address) { atomicStrongCAS(64, expectedAndResult, newValue, address); }
    Jump branchAtomicStrongCAS8(StatusCondition cond, RegisterID expectedAndResult, RegisterID newValue, Address address) { return branchAtomicStrongCAS(cond, 8, expectedAndResult, newValue, address); }
    Jump branchAtomicStrongCAS16(StatusCondition cond, RegisterID expectedAndResult, RegisterID newValue, Address address) { return branchAtomicStrongCAS(cond, 16, expectedAndResult, newValue, address); }
    Jump branchAtomicStrongCAS32(StatusCondition cond, RegisterID expectedAndResult, RegisterID newValue, Address address) { return branchAtomicStrongCAS(cond, 32, expectedAndResult, newValue, address); }
    Jump branchAtomicStrongCAS64(StatusCondition cond, RegisterID expectedAndResult, RegisterID newValue, Address address) { return branchAtomicStrongCAS(cond, 64, expectedAndResult, newValue, address); }

    // lock or dword [rsp], 0.
    void memoryFence() { m_assembler.lockOrlZeroToStackTop(); }
    void retVoid() { m_assembler.ret(); }
    void ret32() { m_assembler.ret(); }
    void ret64() { m_assembler.ret(); }
    void retFloat() { m_assembler.ret(); }
    void retDouble() { m_assembler.ret(); }
    // Traps with 155 in r11.
    void oops()
    {
        m_assembler.movl_i32r(155, X86Registers::r11);
        m_assembler.int3();
    }
    // Rounding toward zero.
    void truncDouble(Address, XMMRegisterID dest);
    void truncFloat(Address, XMMRegisterID dest);
    void truncFloat(XMMRegisterID src, XMMRegisterID dest);

    // ---- Probes (defined with the probe machinery, assembler/Probe.h) ----

    // A call into callable, which sees and may change every register and the
    // stack; the code then continues as the callable left the state. The
    // callable stays allocated as long as the code may run.
    template<typename Callable>
    void probe(Callable&&);
    // The call site: function is called with the probe context, whose
    // argument is argument.
    void probe(void (*function)(Probe::Context*), void* argument);

    // ---- Constant blinding ----

    // One random step: true one time in 64.
    bool shouldConsiderBlinding() { return !(random() & (blindingModulus - 1)); }
    bool shouldBlind(Imm32);
    bool shouldBlind(Imm64);
    bool shouldBlindDouble(double);
    // The next 32 bits of the assembler's generator, seeded on first use.
    uint32_t random()
    {
        if (UNLIKELY(!m_randomSeeded))
            seedRandom();
        return m_random.getUint32();
    }
    bool randomIsSeededForTesting() const { return m_randomSeeded; }
    void setRandomSeedForTesting(uint32_t seed)
    {
        m_random.setSeed(seed);
        m_randomSeeded = true;
    }

    [[noreturn]] static void crashWithReason(int reason);

protected:
    X86Assembler m_assembler;

private:
    static std::optional<ResultCondition> resultConditionForCompareWithZero(RelationalCondition cond)
    {
        switch (cond) {
        case Equal:
        case BelowOrEqual:
            return Zero;
        case NotEqual:
        case Above:
            return NonZero;
        case LessThan:
            return Signed;
        case GreaterThanOrEqual:
            return PositiveOrZero;
        default:
            return std::nullopt;
        }
    }
    void shift32(void (X86Assembler::*shift)(int32_t, RegisterID), RegisterID src, TrustedImm32 count, RegisterID dest)
    {
        if (!(count.m_value & 31)) {
            m_assembler.movl_rr(src, dest);
            return;
        }
        if (src != dest)
            m_assembler.movl_rr(src, dest);
        (m_assembler.*shift)(count.m_value, dest);
    }
    void commutativeDouble(void (X86Assembler::*sse)(XMMRegisterID, XMMRegisterID), void (X86Assembler::*vex)(XMMRegisterID, XMMRegisterID, XMMRegisterID), XMMRegisterID a, XMMRegisterID b, XMMRegisterID dest)
    {
        if (supportsAVX()) {
            // The two-byte VEX form needs the rm operand below 8.
            if (b >= 8 && a < 8)
                (m_assembler.*vex)(a, b, dest);
            else
                (m_assembler.*vex)(b, a, dest);
            return;
        }
        if (a == dest) {
            (m_assembler.*sse)(b, dest);
            return;
        }
        moveDouble(b, dest);
        (m_assembler.*sse)(a, dest);
    }
    void atomicStrongCAS(unsigned bits, RegisterID expectedAndResult, RegisterID newValue, Address);
    Jump branchAtomicStrongCAS(StatusCondition, unsigned bits, RegisterID expectedAndResult, RegisterID newValue, Address);
    template<typename EmitBranch>
    void moveDoubleConditionallyOnTest(ResultCondition, const EmitBranch&, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest);
    template<typename EmitBranch>
    void moveDoubleConditionallyOnFloatingCompare(DoubleCondition, const EmitBranch&, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest);
    template<typename EmitBranch>
    void moveDoubleConditionallyOnCompare(RelationalCondition, const EmitBranch&, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest);
    void seedRandom();

    KTL::WeakRandom m_random { 0 };
    bool m_randomSeeded { false };
    bool m_allowScratchRegister { true };
    KTL::Vector<AssemblerComment> m_comments;
    KTL::Vector<RefPtr<LinkTask>> m_linkTasks;
    KTL::Vector<RefPtr<LinkTask>> m_lateLinkTasks;
};

inline MacroAssembler::Label::Label(MacroAssembler* masm)
    : m_offset(masm->label().offset())
{
}

inline void MacroAssembler::Jump::link(MacroAssembler* masm) const
{
    masm->m_assembler.linkJump(m_offset, masm->m_assembler.label());
}

inline void MacroAssembler::Jump::linkTo(Label label, MacroAssembler* masm) const
{
    masm->m_assembler.linkJump(m_offset, label.offset());
}

inline void MacroAssembler::JumpList::link(MacroAssembler* masm) const
{
    for (const Jump& jump : m_jumps)
        jump.link(masm);
}

inline void MacroAssembler::JumpList::linkTo(Label label, MacroAssembler* masm) const
{
    for (const Jump& jump : m_jumps)
        jump.linkTo(label, masm);
}

} // namespace ZVN
