#pragma once

// The macro assembler with knowledge of the engine: the value encoding, the
// cell header and the VM's fields that generated code reads. Every code
// generator tests values and cells through these emitters, so that the
// encoding is known in one place. They only append code; none allocates a
// register (r11 is used where said, while the assembler allows it).
//
// Stand-in until the JIT tiers exist: beyond the type-check emitters it has
// only what the FFI's stubs need (exception check, the copy of the callee
// saves into the entry frame's buffer, NaN purification, absolute stores of
// the frame pointer); structure, prototype and property emitters, the
// exception-fuzzing hook and the far exception jump are not built.

#include "assembler/MacroAssembler.h"
#include "runtime/object/JSType.h"

#include <cstdint>

namespace ZVN {

class VM;

// A pair of cell types, both inclusive; first equal to last names one type.
struct JSTypeRange {
    JSType first;
    JSType last;
};

enum class ExceptionCheckKind : uint8_t {
    Normal = 0, // taken when an exception is pending
    Inverted = 1, // taken when none is
};

class AssemblyHelpers : public MacroAssembler {
public:
    // The number tag and the not-cell mask that generated code keeps in r14
    // and r15.
    static constexpr uint64_t numberTag = 0xfffe000000000000ull;
    static constexpr uint64_t notCellMask = numberTag | 2;
    static constexpr RegisterID numberTagRegister = X86Registers::r14;
    static constexpr RegisterID notCellMaskRegister = X86Registers::r15;

    AssemblyHelpers() = default;

    // mov r14, numberTag; mov r15, r14; or r15, 2.
    void emitMaterializeTagCheckRegisters();

    // Taken when value is neither false (0x06) nor true (0x07). scratch may
    // be value itself, which is then destroyed.
    Jump branchIfNotBoolean(RegisterID value, RegisterID scratch);

    // The heap big integer in bigInt as a signed 64-bit integer: 0 without
    // digits, else the first digit, negated when the sign is set. The two
    // registers must differ.
    void loadHeapBigIntAsInt64(RegisterID bigInt, RegisterID dest);

    // Taken when the cell's type lies outside the range. A range of more than
    // one type uses r11.
    Jump branchIfNotType(RegisterID cell, JSTypeRange);
    Jump branchIfNotHeapBigInt(RegisterID cell);
    Jump branchIfNotString(RegisterID cell);
    Jump branchIfString(RegisterID cell);

    // Tests the VM's exception slot through r11.
    Jump emitExceptionCheck(VM&, ExceptionCheckKind = ExceptionCheckKind::Normal);

    // dest = src, any NaN replaced by the canonical quiet NaN.
    void purifyNaN(XMMRegisterID src, XMMRegisterID dest);

    // Stores rbx and r12-r15 into the callee-save buffer of the entry frame
    // held in entryFrame, which is left pointing at the buffer.
    void copyCalleeSavesToEntryFrameCalleeSavesBufferImpl(RegisterID entryFrame);
    // The same, starting from the address of the VM's top entry frame;
    // scratch (not one of the saved registers) receives the frame.
    void copyCalleeSavesToVMEntryFrameCalleeSavesBuffer(VM&, RegisterID scratch);

    // Stores the frame pointer as the VM's top call frame, through r11.
    void storeFramePointerAsTopCallFrame(VM&);

    // Calls a System V function at a fixed address through r11.
    void callOperation(const void* function);

private:
    void compareCellType(RegisterID cell, JSType);
};

} // namespace ZVN
