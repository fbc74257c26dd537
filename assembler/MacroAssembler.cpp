#include "assembler/MacroAssembler.h"

#include "ktl/core/Config.h"

#include <bit>
#include <cmath>

namespace ZVN {

MacroAssembler::MacroAssembler() = default;
MacroAssembler::~MacroAssembler() = default;

void MacroAssembler::crashWithReason(int reason)
{
    printfStderr("Assembler invariant broken, crash reason %d\n", reason);
    crashWithInfo(reason, nullptr, nullptr);
}

MacroAssembler::ResultCondition MacroAssembler::invert(ResultCondition cond)
{
    switch (cond) {
    case Zero:
        return NonZero;
    case NonZero:
        return Zero;
    case Signed:
        return PositiveOrZero;
    case PositiveOrZero:
        return Signed;
    default:
        crashWithReason(invalidTestConditionInversionCrashReason);
    }
}

MacroAssembler::DoubleCondition MacroAssembler::invert(DoubleCondition cond)
{
    switch (cond) {
    case DoubleLessThanOrUnordered:
    case DoubleGreaterThanOrEqualAndOrdered:
    case DoubleEqualOrUnordered:
    case DoubleNotEqualAndOrdered:
    case DoubleLessThanOrEqualOrUnordered:
    case DoubleGreaterThanAndOrdered:
    case DoubleGreaterThanOrUnordered:
    case DoubleLessThanOrEqualAndOrdered:
    case DoubleGreaterThanOrEqualOrUnordered:
    case DoubleLessThanAndOrdered:
    case DoubleEqualAndOrdered:
    case DoubleNotEqualOrUnordered:
        return static_cast<DoubleCondition>(cond ^ 1);
    }
    crashWithReason(invalidDoubleConditionInversionCrashReason);
}

// ---- Labels, jumps, calls, comments ----

MacroAssembler::Jump MacroAssembler::jump(const void* target)
{
    Jump result = jump();
    addLinkTask(KTL::adoptRef(new FixedTargetLinkTask(FixedTargetLinkTask::Kind::Jump, result.offset(), 0, target)));
    return result;
}

MacroAssembler::Call MacroAssembler::nearCall(const void* target)
{
    uint32_t offset = m_assembler.call();
    addLinkTask(KTL::adoptRef(new FixedTargetLinkTask(FixedTargetLinkTask::Kind::NearCall, offset, Call::LinkableNear, target)));
    return Call(offset, Call::LinkableNear);
}

MacroAssembler::Call MacroAssembler::call()
{
    m_assembler.padToWatchpointTail();
    m_assembler.movq_i64r(0, scratchRegister());
    m_assembler.call_r(scratchRegister());
    return Call(codeSize(), Call::Linkable);
}

void MacroAssembler::call(const void* address)
{
    move(TrustedImm64(reinterpret_cast<intptr_t>(address)), scratchRegister());
    m_assembler.call_r(scratchRegister());
}

void MacroAssembler::comment(const char* text)
{
    if (!g_config.options.needDisassemblySupport)
        return;
    addComment(KTL::String::fromUTF8(text));
}

void MacroAssembler::addComment(KTL::String&& text)
{
    m_comments.append(AssemblerComment { codeSize(), std::move(text) });
}

// ---- Integer operations ----

MacroAssembler::Jump MacroAssembler::branch32(RelationalCondition cond, RegisterID left, Imm32 right)
{
    if (!shouldBlind(right))
        return branch32(cond, left, right.asTrustedImm32());
    if (!m_allowScratchRegister) {
        // The scratch register is taken: vary the code's layout instead.
        for (uint32_t nops = random() % 4; nops; --nops)
            m_assembler.nop();
        return branch32(cond, left, right.asTrustedImm32());
    }
    uint32_t key = random();
    uint32_t blinded = static_cast<uint32_t>(right.m_value) ^ key;
    RegisterID scratch = scratchRegister();
    if (!blinded)
        m_assembler.xorl_rr(scratch, scratch);
    else
        m_assembler.movl_i32r(static_cast<int32_t>(blinded), scratch);
    if (key == 0xFFFFFFFFu)
        m_assembler.notl_r(scratch);
    else
        m_assembler.xorl_ir(static_cast<int32_t>(key), scratch);
    return branch32(cond, left, scratch);
}

void MacroAssembler::move(Imm32 imm, RegisterID dest)
{
    if (!shouldBlind(imm)) {
        move(imm.asTrustedImm32(), dest);
        return;
    }
    uint32_t key = random();
    move(TrustedImm32(static_cast<int32_t>(static_cast<uint32_t>(imm.m_value) ^ key)), dest);
    if (key == 0xFFFFFFFFu)
        m_assembler.notl_r(dest);
    else
        m_assembler.xorl_ir(static_cast<int32_t>(key), dest);
}

void MacroAssembler::move(Imm64 imm, RegisterID dest)
{
    if (!shouldBlind(imm)) {
        move(imm.asTrustedImm64(), dest);
        return;
    }
    unsigned rotation = random() % (sizeof(int64_t) * 8 - 1) + 1;
    move(TrustedImm64(static_cast<int64_t>(std::rotl(static_cast<uint64_t>(imm.m_value), static_cast<int>(rotation)))), dest);
    m_assembler.rorq_ir(static_cast<int32_t>(rotation), dest);
}

void MacroAssembler::sub32(Imm32 imm, RegisterID dest)
{
    if (!shouldBlind(imm)) {
        sub32(imm.asTrustedImm32(), dest);
        return;
    }
    uint32_t value = static_cast<uint32_t>(imm.m_value);
    uint32_t key = random();
    // Keep both parts as aligned as the value, so that neither reveals it.
    if (!(value & 3))
        key &= ~3u;
    else if (!(value & 1))
        key &= ~1u;
    if (key > value)
        key -= value;
    sub32(TrustedImm32(static_cast<int32_t>(value - key)), dest);
    sub32(TrustedImm32(static_cast<int32_t>(key)), dest);
}

void MacroAssembler::moveConditionallyTest32(ResultCondition cond, RegisterID left, RegisterID right, RegisterID thenCase, RegisterID elseCase, RegisterID dest)
{
    m_assembler.testl_rr(right, left);
    if (thenCase != dest && elseCase != dest) {
        m_assembler.movq_rr(elseCase, dest);
        m_assembler.cmovq_rr(x86Condition(cond), thenCase, dest);
    } else if (elseCase == dest)
        m_assembler.cmovq_rr(x86Condition(cond), thenCase, dest);
    else
        m_assembler.cmovq_rr(x86Condition(invert(cond)), elseCase, dest);
}

static void emitClzTail(X86Assembler& assembler, RegisterID dest, bool is64)
{
    uint32_t nonZero = assembler.jCC(X86Assembler::ConditionNE);
    assembler.movl_i32r(is64 ? 64 : 32, dest);
    uint32_t done = assembler.jmp();
    assembler.linkJump(nonZero, assembler.label());
    if (is64)
        assembler.xorq_ir(63, dest);
    else
        assembler.xorl_ir(31, dest);
    assembler.linkJump(done, assembler.label());
}

void MacroAssembler::clz32AfterBsr(RegisterID dest)
{
    emitClzTail(m_assembler, dest, false);
}

void MacroAssembler::clz64AfterBsr(RegisterID dest)
{
    emitClzTail(m_assembler, dest, true);
}

// ---- Floating point ----

void MacroAssembler::move64ToDouble(TrustedImm64 imm, XMMRegisterID dest)
{
    uint64_t value = static_cast<uint64_t>(imm.m_value);
    if (value == ~0ull) {
        m_assembler.pcmpeqd_rr(dest, dest);
        return;
    }
    if (!value) {
        m_assembler.xorps_rr(dest, dest);
        return;
    }
    int ones = std::popcount(value);
    int leadingZeros = std::countl_zero(value);
    if (std::countr_zero(value) + ones + leadingZeros == 64) {
        m_assembler.pcmpeqd_rr(dest, dest);
        m_assembler.psllq_i8r(64 - ones, dest);
        if (leadingZeros)
            m_assembler.psrlq_i8r(leadingZeros, dest);
        return;
    }
    uint32_t half = static_cast<uint32_t>(value);
    if (half == static_cast<uint32_t>(value >> 32) && half != 0xFFFFFFFFu) {
        int halfOnes = std::popcount(half);
        int halfLeadingZeros = std::countl_zero(half);
        if (std::countr_zero(half) + halfOnes + halfLeadingZeros == 32) {
            m_assembler.pcmpeqd_rr(dest, dest);
            m_assembler.pslld_i8r(32 - halfOnes, dest);
            if (halfLeadingZeros)
                m_assembler.psrld_i8r(halfLeadingZeros, dest);
            if (supportsAVX2())
                m_assembler.vbroadcastss_rr(dest, dest);
            else
                m_assembler.shufps_rr(0, dest, dest);
            return;
        }
    }
    move(imm, scratchRegister());
    m_assembler.movq_rr(scratchRegister(), dest);
}

MacroAssembler::Jump MacroAssembler::jumpAfterFloatingPointCompare(DoubleCondition cond, XMMRegisterID left, XMMRegisterID right)
{
    if (cond == DoubleEqualAndOrdered) {
        if (left == right)
            return Jump(m_assembler.jCC(X86Assembler::ConditionNP));
        uint32_t unordered = m_assembler.jCC(X86Assembler::ConditionP);
        Jump result(m_assembler.jCC(X86Assembler::ConditionE));
        m_assembler.linkJump(unordered, m_assembler.label());
        return result;
    }
    if (cond == DoubleNotEqualOrUnordered) {
        if (left == right)
            return Jump(m_assembler.jCC(X86Assembler::ConditionP));
        uint32_t unordered = m_assembler.jCC(X86Assembler::ConditionP);
        uint32_t equal = m_assembler.jCC(X86Assembler::ConditionE);
        m_assembler.linkJump(unordered, m_assembler.label());
        Jump result(m_assembler.jmp());
        m_assembler.linkJump(equal, m_assembler.label());
        return result;
    }
    ASSERT(!(cond & DoubleConditionBitSpecial));
    return Jump(m_assembler.jCC(x86Condition(cond)));
}

void MacroAssembler::compareDouble(DoubleCondition cond, XMMRegisterID left, XMMRegisterID right, RegisterID dest)
{
    if (!(cond & DoubleConditionBitSpecial)) {
        if (cond & DoubleConditionBitInvert)
            m_assembler.ucomisd_rr(right, left);
        else
            m_assembler.ucomisd_rr(left, right);
        set32(x86Condition(cond), dest);
        return;
    }
    if (cond == DoubleNotEqualOrUnordered) {
        if (left == right) {
            m_assembler.ucomisd_rr(left, right);
            set32(X86Assembler::ConditionP, dest);
            return;
        }
        m_assembler.movl_i32r(1, dest);
        m_assembler.ucomisd_rr(left, right);
        uint32_t unordered = m_assembler.jCC(X86Assembler::ConditionP);
        set32(X86Assembler::ConditionNE, dest);
        m_assembler.linkJump(unordered, m_assembler.label());
        return;
    }
    if (cond == DoubleEqualAndOrdered) {
        if (left == right) {
            m_assembler.ucomisd_rr(left, right);
            set32(X86Assembler::ConditionNP, dest);
            return;
        }
        m_assembler.xorl_rr(dest, dest);
        m_assembler.ucomisd_rr(left, right);
        uint32_t unordered = m_assembler.jCC(X86Assembler::ConditionP);
        set32(X86Assembler::ConditionE, dest);
        m_assembler.linkJump(unordered, m_assembler.label());
        return;
    }
    crashWithReason(invalidCompareDoubleConditionCrashReason);
}

void MacroAssembler::branchConvertDoubleToInt32(XMMRegisterID src, RegisterID dest, JumpList& failureCases, XMMRegisterID fpTemp, bool negativeZeroCheck)
{
    m_assembler.cvttsd2si_rr(src, dest);
    if (negativeZeroCheck) {
        Jump nonZero = branchTest32(NonZero, dest);
        m_assembler.movmskpd_rr(src, scratchRegister());
        // The sign bit of a zero result: the input was −0.0.
        m_assembler.testl_i32r(1, scratchRegister());
        failureCases.append(Jump(m_assembler.jCC(X86Assembler::ConditionNE)));
        nonZero.link(this);
    }
    m_assembler.cvtsi2sd_rr(dest, fpTemp);
    m_assembler.ucomisd_rr(src, fpTemp);
    failureCases.append(Jump(m_assembler.jCC(X86Assembler::ConditionP)));
    failureCases.append(Jump(m_assembler.jCC(X86Assembler::ConditionNE)));
}

// ---- Sequences of the back end's instruction set ----

template<typename EmitBranch>
void MacroAssembler::moveDoubleConditionallyOnFloatingCompare(DoubleCondition cond, const EmitBranch& emitBranch, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest)
{
    if (elseCase == dest) {
        Jump skip = emitBranch(invert(cond));
        moveDouble(thenCase, dest);
        skip.link(this);
        return;
    }
    Jump takeThen = emitBranch(cond);
    moveDouble(elseCase, dest);
    if (thenCase == dest) {
        takeThen.link(this);
        return;
    }
    Jump done = jump();
    takeThen.link(this);
    moveDouble(thenCase, dest);
    done.link(this);
}

template<typename EmitBranch>
void MacroAssembler::moveDoubleConditionallyOnCompare(RelationalCondition cond, const EmitBranch& emitBranch, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest)
{
    if (thenCase == dest && elseCase != dest) {
        Jump keep = emitBranch(cond);
        moveDouble(elseCase, dest);
        keep.link(this);
        return;
    }
    if (thenCase != dest && elseCase != dest)
        moveDouble(elseCase, dest); // moves leave the flags alone
    Jump skip = emitBranch(invert(cond));
    moveDouble(thenCase, dest);
    skip.link(this);
}

template<typename EmitBranch>
void MacroAssembler::moveDoubleConditionallyOnTest(ResultCondition cond, const EmitBranch& emitBranch, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest)
{
    if (elseCase == dest && isInvertible(cond)) {
        Jump skip = emitBranch(invert(cond));
        moveDouble(thenCase, dest);
        skip.link(this);
        return;
    }
    if (thenCase == dest) {
        Jump keep = emitBranch(cond);
        moveDouble(elseCase, dest);
        keep.link(this);
        return;
    }
    Jump takeThen = emitBranch(cond);
    moveDouble(elseCase, dest);
    Jump done = jump();
    takeThen.link(this);
    moveDouble(thenCase, dest);
    done.link(this);
}

void MacroAssembler::moveDoubleConditionally64(RelationalCondition cond, Address left, TrustedImm32 right, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest)
{
    moveDoubleConditionallyOnCompare(
        cond, [&](RelationalCondition c) { return branch64(c, left, right); }, thenCase, elseCase, dest);
}

void MacroAssembler::moveDoubleConditionally64(RelationalCondition cond, BaseIndex left, RegisterID right, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest)
{
    moveDoubleConditionallyOnCompare(
        cond, [&](RelationalCondition c) { return branch64(c, left, right); }, thenCase, elseCase, dest);
}

void MacroAssembler::moveDoubleConditionallyTest32(ResultCondition cond, RegisterID tested, TrustedImm32 mask, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest)
{
    moveDoubleConditionallyOnTest(
        cond, [&](ResultCondition c) { return branchTest32(c, tested, mask); }, thenCase, elseCase, dest);
}

void MacroAssembler::moveDoubleConditionallyTest32(ResultCondition cond, Address tested, TrustedImm32 mask, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest)
{
    moveDoubleConditionallyOnTest(
        cond, [&](ResultCondition c) { return branchTest32(c, tested, mask); }, thenCase, elseCase, dest);
}

void MacroAssembler::moveDoubleConditionallyTest32(ResultCondition cond, BaseIndex tested, TrustedImm32 mask, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest)
{
    moveDoubleConditionallyOnTest(
        cond, [&](ResultCondition c) {
            if (mask.m_value == -1)
                m_assembler.cmpl_im(0, tested.base, tested.index, tested.scale, tested.offset);
            else
                m_assembler.testl_i32m(mask.m_value, tested.base, tested.index, tested.scale, tested.offset);
            return Jump(m_assembler.jCC(x86Condition(c)));
        },
        thenCase, elseCase, dest);
}

void MacroAssembler::moveDoubleConditionallyTest64(ResultCondition cond, RegisterID tested, TrustedImm32 mask, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest)
{
    moveDoubleConditionallyOnTest(
        cond, [&](ResultCondition c) { return branchTest64(c, tested, mask); }, thenCase, elseCase, dest);
}

void MacroAssembler::moveDoubleConditionallyTest64(ResultCondition cond, RegisterID tested, RegisterID mask, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest)
{
    moveDoubleConditionallyOnTest(
        cond, [&](ResultCondition c) { return branchTest64(c, tested, mask); }, thenCase, elseCase, dest);
}

void MacroAssembler::moveDoubleConditionallyTest64(ResultCondition cond, Address tested, TrustedImm32 mask, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest)
{
    moveDoubleConditionallyOnTest(
        cond, [&](ResultCondition c) { return branchTest64(c, tested, mask); }, thenCase, elseCase, dest);
}

void MacroAssembler::moveDoubleConditionallyTest64(ResultCondition cond, Address tested, RegisterID mask, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest)
{
    moveDoubleConditionallyOnTest(
        cond, [&](ResultCondition c) { return branchTest64(c, tested, mask); }, thenCase, elseCase, dest);
}

void MacroAssembler::moveDoubleConditionallyTest64(ResultCondition cond, BaseIndex tested, TrustedImm32 mask, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest)
{
    moveDoubleConditionallyOnTest(
        cond, [&](ResultCondition c) { return branchTest64(c, tested, mask); }, thenCase, elseCase, dest);
}

void MacroAssembler::moveDoubleConditionallyDouble(DoubleCondition cond, XMMRegisterID left, XMMRegisterID right, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest)
{
    moveDoubleConditionallyOnFloatingCompare(
        cond, [&](DoubleCondition c) { return branchDouble(c, left, right); }, thenCase, elseCase, dest);
}

void MacroAssembler::moveDoubleConditionallyFloat(DoubleCondition cond, XMMRegisterID left, XMMRegisterID right, XMMRegisterID thenCase, XMMRegisterID elseCase, XMMRegisterID dest)
{
    moveDoubleConditionallyOnFloatingCompare(
        cond, [&](DoubleCondition c) { return branchFloat(c, left, right); }, thenCase, elseCase, dest);
}

void MacroAssembler::atomicStrongCAS(unsigned bits, RegisterID expectedAndResult, RegisterID newValue, Address address)
{
    // cmpxchg compares with rax: swap the expected value into rax around it,
    // and rename the base that the swap moves.
    ASSERT(expectedAndResult != newValue);
    ASSERT(newValue != X86Registers::rax || expectedAndResult == X86Registers::rax);
    RegisterID base = address.base;
    bool swap = expectedAndResult != X86Registers::rax;
    if (swap) {
        if (base == X86Registers::rax)
            base = expectedAndResult;
        else if (base == expectedAndResult)
            base = X86Registers::rax;
        m_assembler.xchgq_rr(expectedAndResult, X86Registers::rax);
    }
    m_assembler.lock();
    switch (bits) {
    case 8:
        m_assembler.cmpxchgb_rm(newValue, base, address.offset);
        break;
    case 16:
        m_assembler.cmpxchgw_rm(newValue, base, address.offset);
        break;
    case 32:
        m_assembler.cmpxchgl_rm(newValue, base, address.offset);
        break;
    default:
        m_assembler.cmpxchgq_rm(newValue, base, address.offset);
        break;
    }
    if (swap)
        m_assembler.xchgq_rr(expectedAndResult, X86Registers::rax);
}

MacroAssembler::Jump MacroAssembler::branchAtomicStrongCAS(StatusCondition cond, unsigned bits, RegisterID expectedAndResult, RegisterID newValue, Address address)
{
    atomicStrongCAS(bits, expectedAndResult, newValue, address);
    if (cond != Success && cond != Failure)
        crashWithReason(invalidStatusConditionCrashReason);
    return Jump(m_assembler.jCC(cond == Success ? X86Assembler::ConditionE : X86Assembler::ConditionNE));
}

static constexpr uint8_t roundTowardZero = 3;

void MacroAssembler::truncDouble(Address address, XMMRegisterID dest)
{
    if (supportsAVX())
        m_assembler.vroundsd_mr(address.base, address.offset, dest, roundTowardZero);
    else
        m_assembler.roundsd_mr(address.base, address.offset, dest, roundTowardZero);
}

void MacroAssembler::truncFloat(Address address, XMMRegisterID dest)
{
    if (supportsAVX())
        m_assembler.vroundss_mr(address.base, address.offset, dest, roundTowardZero);
    else
        m_assembler.roundss_mr(address.base, address.offset, dest, roundTowardZero);
}

void MacroAssembler::truncFloat(XMMRegisterID src, XMMRegisterID dest)
{
    if (supportsAVX())
        m_assembler.vroundss_rr(src, dest, roundTowardZero);
    else
        m_assembler.roundss_rr(src, dest, roundTowardZero);
}

// ---- Constant blinding ----

void MacroAssembler::seedRandom()
{
    m_random.setSeed(KTL::nextWeakRandomSeed());
    m_randomSeeded = true;
}

bool MacroAssembler::shouldBlind(Imm32 imm)
{
    uint32_t value = static_cast<uint32_t>(imm.m_value);
    // Small values, small negative values and common masks carry too little
    // to be worth hiding.
    if (value <= 0xFF || value >= 0xFFFFFF00u || value == 0xFFFF || value == 0xFFFFFF)
        return false;
    bool consider = shouldConsiderBlinding();
    return consider && value >= 0xFFFFFF;
}

bool MacroAssembler::shouldBlindDouble(double value)
{
    if (std::isfinite(value)) {
        double scaled = std::fabs(value) * 8;
        if (scaled < 18446744073709551616.0 && static_cast<double>(static_cast<uint64_t>(scaled)) == scaled)
            return std::fabs(value) > 255;
    }
    return shouldConsiderBlinding();
}

bool MacroAssembler::shouldBlind(Imm64 imm)
{
    uint64_t value = static_cast<uint64_t>(imm.m_value);
    switch (value) {
    case 0xFFFFull:
    case 0xFFFFFFull:
    case 0xFFFFFFFFull:
    case 0xFFFFFFFFFFull:
    case 0xFFFFFFFFFFFFull:
    case 0xFFFFFFFFFFFFFFull:
    case 0xFFFFFFFFFFFFFFFFull:
        return false;
    default:
        break;
    }
    if (imm.m_value >= -256 && imm.m_value <= 255)
        return false;
    // An int32 in the value encoding.
    if ((value >> 49) == 0x7FFF)
        return shouldBlind(Imm32(static_cast<int32_t>(value)));
    constexpr uint64_t doubleEncodeOffset = 1ull << 49;
    if (value - doubleEncodeOffset < 0xFFFC000000000000ull && !shouldBlindDouble(std::bit_cast<double>(value - doubleEncodeOffset)))
        return false;
    if (!shouldBlindDouble(std::bit_cast<double>(value)))
        return false;
    bool consider = shouldConsiderBlinding();
    return consider && value >= 0xFFFFFF;
}

} // namespace ZVN
