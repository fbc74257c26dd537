#include "ffi/FFIInvokeThunk.h"

#include "assembler/LinkBuffer.h"
#include "assembler/MacroAssembler.h"
#include "ffi/FFICallLayout.h"
#include "ffi/FFIDiagnostics.h"
#include "ffi/FFISignature.h"
#include "ktl/text/String.h"
#include "runtime/options/Options.h"

#include <atomic>
#include <iterator>

namespace ZVN::FFI {

using Address = MacroAssembler::Address;
using TrustedImm32 = MacroAssembler::TrustedImm32;
using TrustedImm64 = MacroAssembler::TrustedImm64;

static std::atomic<InvokeThunkFlawForTesting> s_flawForTesting { InvokeThunkFlawForTesting::None };

void setInvokeThunkFlawForTesting(InvokeThunkFlawForTesting flaw)
{
    s_flawForTesting.store(flaw);
}

// The slot array lives in rbx, which the target preserves; the target is
// called through r10, which carries no argument.
static constexpr RegisterID slotsGPR = X86Registers::rbx;
static constexpr RegisterID targetGPR = X86Registers::r10;
static constexpr RegisterID resultGPR = X86Registers::rax;

static Address slot(unsigned index)
{
    return Address(slotsGPR, static_cast<int32_t>(index * 8));
}

static void emitStackArgument(MacroAssembler& masm, const ArgLocation& location, unsigned index, bool naturalPacking)
{
    masm.load64(slot(index), X86Registers::rax);
    Address destination(X86Registers::rsp, location.stackOffset);
    if (!naturalPacking) {
        masm.store64(X86Registers::rax, destination);
        return;
    }
    switch (location.type) {
    case Type::Char:
    case Type::Int8:
    case Type::Uint8:
    case Type::Bool:
        masm.store8(X86Registers::rax, destination);
        return;
    case Type::Int16:
    case Type::Uint16:
        masm.store16(X86Registers::rax, destination);
        return;
    case Type::Int32:
    case Type::Uint32:
    case Type::Float:
        masm.store32(X86Registers::rax, destination);
        return;
    case Type::Void:
        RELEASE_ASSERT_NOT_REACHED();
    default:
        masm.store64(X86Registers::rax, destination);
        return;
    }
}

void emitSlotFormOfInteger(MacroAssembler& masm, Type type, RegisterID reg)
{
    switch (type) {
    case Type::Char:
    case Type::Int8:
        masm.signExtend8To32(reg, reg);
        masm.signExtend32To64(reg, reg);
        return;
    case Type::Uint8:
        masm.zeroExtend8To32(reg, reg);
        return;
    case Type::Int16:
        masm.signExtend16To32(reg, reg);
        masm.signExtend32To64(reg, reg);
        return;
    case Type::Uint16:
        masm.zeroExtend16To32(reg, reg);
        return;
    case Type::Int32:
        masm.signExtend32To64(reg, reg);
        return;
    case Type::Uint32:
        masm.zeroExtend32To64(reg, reg);
        return;
    case Type::Bool:
        masm.zeroExtend8To32(reg, reg);
        masm.test32(reg);
        masm.set32(X86Assembler::ConditionNE, reg);
        return;
    default:
        return;
    }
}

static void emitStoreResult(MacroAssembler& masm, Type returnType, unsigned resultSlot)
{
    Address result = slot(resultSlot);
    switch (returnType) {
    case Type::Int32:
        if (UNLIKELY(s_flawForTesting.load(std::memory_order_relaxed) == InvokeThunkFlawForTesting::Int32ResultLowHalfOnly)) {
            masm.store32(resultGPR, result);
            return;
        }
        break;
    case Type::Double:
        masm.storeDouble(X86Registers::xmm0, result);
        return;
    case Type::Float:
        masm.storeFloat(X86Registers::xmm0, result);
        masm.store32(TrustedImm32(0), result.withOffset(4));
        return;
    case Type::Void:
        return;
    default:
        RELEASE_ASSERT(static_cast<uint8_t>(returnType) < numberOfTypeCodes);
        break;
    }
    emitSlotFormOfInteger(masm, returnType, resultGPR);
    masm.store64(resultGPR, result);
}

CodeRef finalizeFFICode(LinkBuffer& linkBuffer, const Signature& signature, const char* plainName, size_t plainNameLength, const char* format)
{
    bool dumpDisassembly = Options::dumpDisassembly() || Options::dumpFFIDisassembly();
    if (!dumpDisassembly && !Options::logJIT())
        return linkBuffer.finalize(plainName, plainNameLength);
    KTL::CString text = signature.toString().utf8();
    return linkBuffer.finalizeWithDump(dumpDisassembly, plainName, plainNameLength, format, text.data());
}

CodeRef generateInvokeThunk(const Signature& signature)
{
    CallLayout layout = computeCallLayout(CallingConvention::SysV64, signature);
    RELEASE_ASSERT(!(layout.stackSize % 16));

    MacroAssembler masm;
    // rbx saved and the stack realigned to 16 bytes for the call.
    masm.push(X86Registers::rbp);
    masm.move(X86Registers::rsp, X86Registers::rbp);
    masm.push(slotsGPR);
    masm.sub64(TrustedImm64(8), X86Registers::rsp);
    if (layout.stackSize)
        masm.sub64(TrustedImm64(layout.stackSize), X86Registers::rsp);

    masm.move(X86Registers::rsi, slotsGPR);
    masm.move(X86Registers::rdi, targetGPR);

    // Stack copies first: they go through rax, which carries no argument.
    unsigned argumentCount = layout.arguments.size();
    unsigned fprCount = 0;
    for (unsigned i = 0; i < argumentCount; ++i) {
        const ArgLocation& location = layout.arguments[i];
        if (location.kind == ArgLocation::Kind::Stack)
            emitStackArgument(masm, location, i, layout.naturalPacking);
        else if (location.kind == ArgLocation::Kind::Fpr)
            ++fprCount;
    }
    // al tells a variadic target how many vector registers carry arguments.
    masm.move(TrustedImm32(fprCount), X86Registers::rax);

    for (unsigned i = 0; i < argumentCount; ++i) {
        const ArgLocation& location = layout.arguments[i];
        if (location.kind != ArgLocation::Kind::Fpr)
            continue;
        RELEASE_ASSERT(location.regIndex < std::size(sysVArgumentFPRs));
        XMMRegisterID destination = sysVArgumentFPRs[location.regIndex];
        if (location.type == Type::Double)
            masm.loadDouble(slot(i), destination);
        else if (location.type == Type::Float)
            masm.loadFloat(slot(i), destination);
        else
            RELEASE_ASSERT_NOT_REACHED();
    }
    for (unsigned i = 0; i < argumentCount; ++i) {
        const ArgLocation& location = layout.arguments[i];
        if (location.kind != ArgLocation::Kind::Gpr)
            continue;
        RELEASE_ASSERT(location.regIndex < std::size(sysVArgumentGPRs));
        masm.load64(slot(i), sysVArgumentGPRs[location.regIndex]);
    }

    masm.call(targetGPR);
    emitStoreResult(masm, signature.returnType(), argumentCount);

    if (layout.stackSize)
        masm.add64(TrustedImm64(layout.stackSize), X86Registers::rsp);
    masm.add64(TrustedImm64(8), X86Registers::rsp);
    masm.pop(slotsGPR);
    masm.move(X86Registers::rbp, X86Registers::rsp);
    masm.pop(X86Registers::rbp);
    masm.ret();

    LinkBuffer linkBuffer(masm, nullptr, LinkBuffer::CodeKind::Thunk, JITCompilationMayFail);
    if (linkBuffer.didFailToAllocate())
        return {};

    CodeRef code = finalizeFFICode(linkBuffer, signature, "FFI invoke", sizeof("FFI invoke"), "FFI invoke %s");

    logGeneratedInvokeThunk(signature);
    return code;
}

} // namespace ZVN::FFI
