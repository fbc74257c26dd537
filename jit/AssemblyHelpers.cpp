#include "jit/AssemblyHelpers.h"

#include "llint/LLIntEntry.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/object/JSCell.h"
#include "runtime/vm/VM.h"

#include <cstddef>

namespace ZVN {

static constexpr int32_t typeInfoTypeOffset = static_cast<int32_t>(JSCell::offsetOfTypeInfoType());
static constexpr int32_t typeInfoFlagsOffset = static_cast<int32_t>(JSCell::offsetOfTypeInfoFlags());

void AssemblyHelpers::emitMaterializeTagCheckRegisters()
{
    assembler().movq_i64r(static_cast<int64_t>(numberTag), numberTagRegister);
    assembler().movq_rr(numberTagRegister, notCellMaskRegister);
    assembler().orq_ir(2, notCellMaskRegister);
}

MacroAssembler::Jump AssemblyHelpers::branchIfNotBoolean(RegisterID value, RegisterID scratch)
{
    move(value, scratch);
    // false ^ 6 is 0 and true ^ 6 is 1: nothing but bit 0 may remain.
    assembler().xorq_ir(6, scratch);
    assembler().testq_i32r(-2, scratch);
    return Jump(assembler().jCC(X86Assembler::ConditionNE));
}

void AssemblyHelpers::loadHeapBigIntAsInt64(RegisterID bigInt, RegisterID dest)
{
    RELEASE_ASSERT(bigInt != dest);
    assembler().movl_mr(bigInt, static_cast<int32_t>(JSBigInt::offsetOfLength()), dest);
    assembler().testl_rr(dest, dest);
    Jump noDigits(assembler().jCC(X86Assembler::ConditionE));
    assembler().movq_mr(bigInt, static_cast<int32_t>(JSBigInt::offsetOfData()), dest);
    assembler().testb_im(static_cast<int8_t>(JSBigInt::signBit), bigInt, typeInfoFlagsOffset);
    Jump positive(assembler().jCC(X86Assembler::ConditionE));
    assembler().negq_r(dest);
    noDigits.link(this);
    positive.link(this);
}

void AssemblyHelpers::compareCellType(RegisterID cell, JSType type)
{
    assembler().cmpb_im(static_cast<int8_t>(type), cell, typeInfoTypeOffset);
}

MacroAssembler::Jump AssemblyHelpers::branchIfNotType(RegisterID cell, JSTypeRange range)
{
    if (range.first == range.last) {
        compareCellType(cell, range.first);
        return Jump(assembler().jCC(X86Assembler::ConditionNE));
    }
    RELEASE_ASSERT(range.first < range.last);
    RegisterID scratch = scratchRegister();
    assembler().movzbl_mr(cell, typeInfoTypeOffset, scratch);
    if (range.first == 1)
        assembler().decl_r(scratch);
    else
        assembler().subl_ir(range.first, scratch);
    assembler().cmpl_ir(range.last - range.first, scratch);
    return Jump(assembler().jCC(X86Assembler::ConditionA));
}

MacroAssembler::Jump AssemblyHelpers::branchIfNotHeapBigInt(RegisterID cell)
{
    compareCellType(cell, HeapBigIntType);
    return Jump(assembler().jCC(X86Assembler::ConditionNE));
}

MacroAssembler::Jump AssemblyHelpers::branchIfNotString(RegisterID cell)
{
    compareCellType(cell, StringType);
    return Jump(assembler().jCC(X86Assembler::ConditionNE));
}

MacroAssembler::Jump AssemblyHelpers::branchIfString(RegisterID cell)
{
    compareCellType(cell, StringType);
    return Jump(assembler().jCC(X86Assembler::ConditionE));
}

MacroAssembler::Jump AssemblyHelpers::emitExceptionCheck(VM& vm, ExceptionCheckKind kind)
{
    RegisterID scratch = scratchRegister();
    move(TrustedImm64(reinterpret_cast<intptr_t>(&vm) + VM::offsetOfException()), scratch);
    assembler().cmpq_im(0, scratch, 0);
    return Jump(assembler().jCC(kind == ExceptionCheckKind::Normal ? X86Assembler::ConditionNE : X86Assembler::ConditionE));
}

void AssemblyHelpers::purifyNaN(XMMRegisterID src, XMMRegisterID dest)
{
    moveDouble(src, dest);
    // An ordered compare with itself is false only for NaN.
    Jump notNaN = branchDouble(DoubleEqualAndOrdered, dest, dest);
    move64ToDouble(TrustedImm64(0x7ff8000000000000ll), dest);
    notNaN.link(this);
}

// The five VM-entry callee saves and their offsets in the entry frame's
// buffer.
static constexpr RegisterID s_vmEntryCalleeSaves[] = { X86Registers::rbx, X86Registers::r12, X86Registers::r13, X86Registers::r14, X86Registers::r15 };

void AssemblyHelpers::copyCalleeSavesToEntryFrameCalleeSavesBufferImpl(RegisterID entryFrame)
{
    static_assert(sizeof(VMEntryRecord) == 80 && offsetof(VMEntryRecord, calleeSaveBuffer) == 32);
    int32_t bufferOffset = static_cast<int32_t>(offsetof(VMEntryRecord, calleeSaveBuffer)) - static_cast<int32_t>(sizeof(VMEntryRecord));
    assembler().addq_ir(bufferOffset, entryFrame);
    for (unsigned i = 0; i < std::size(s_vmEntryCalleeSaves); ++i)
        store64(s_vmEntryCalleeSaves[i], Address(entryFrame, static_cast<int32_t>(8 * i)));
}

void AssemblyHelpers::copyCalleeSavesToVMEntryFrameCalleeSavesBuffer(VM& vm, RegisterID scratch)
{
    for (RegisterID saved : s_vmEntryCalleeSaves)
        RELEASE_ASSERT(scratch != saved);
    move(TrustedImm64(reinterpret_cast<intptr_t>(&vm) + VM::offsetOfTopEntryFrame()), scratch);
    load64(Address(scratch), scratch);
    copyCalleeSavesToEntryFrameCalleeSavesBufferImpl(scratch);
}

void AssemblyHelpers::storeFramePointerAsTopCallFrame(VM& vm)
{
    store64(X86Registers::rbp, AbsoluteAddress(reinterpret_cast<uint8_t*>(&vm) + VM::offsetOfTopCallFrame()));
}

void AssemblyHelpers::callOperation(const void* function)
{
    RegisterID scratch = scratchRegister();
    move(TrustedImm64(reinterpret_cast<intptr_t>(function)), scratch);
    call(scratch);
}

} // namespace ZVN
