#pragma once

// What every slow path of the interpreter has in common. A slow path is
// called by a handler with (call frame, address of the current instruction)
// in the System V argument registers and answers two words in rax:rdx: the
// instruction (or branch target) to continue at and a status, 0 to go on or
// all ones when an exception is pending. SlowPathScope does the shared
// steps: it makes the frame the VM's top call frame, stores the bytecode
// offset into the frame's call-site index, decodes operands in the three
// widths, and completes with or without a result and value profile.

#include "interpreter/CallFrame.h"
#include "llint/LLIntData.h"
#include "runtime/object/JSValue.h"
#include "runtime/vm/ThrowScope.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {
class CodeBlock;
class JSGlobalObject;
class VM;
} // namespace ZVN

namespace ZVN::LLInt {

struct SlowPathReturnType {
    uint64_t a;
    uint64_t b;
};

constexpr uint64_t exceptionStatus = ~uint64_t(0);

inline SlowPathReturnType encodeResult(const void* a, uint64_t b) { return { reinterpret_cast<uint64_t>(a), b }; }
// The answer of a slow path after which an exception is pending.
inline SlowPathReturnType exceptionResult() { return encodeResult(exceptionInstructions(), exceptionStatus); }

// A pc outside its code block's instruction stream.
constexpr int pcOutsideCodeBlockCrashReason = 330;
// A constant operand past the code block's constant table.
constexpr int constantOutOfRangeCrashReason = 331;

// Register operands decode to a virtual register: below this, a frame slot
// (negative for locals); from it up, a constant of the code block.
constexpr int32_t firstConstantRegisterIndex = 0x40000000;

// The width of the instruction at pc, told by its first byte.
inline OpcodeSize instructionSize(const uint8_t* pc)
{
    return pc[0] == op_wide16 ? OpcodeSize::Wide16 : pc[0] == op_wide32 ? OpcodeSize::Wide32
                                                                        : OpcodeSize::Narrow;
}
inline OpcodeID opcodeOf(const uint8_t* pc) { return static_cast<OpcodeID>(instructionSize(pc) == OpcodeSize::Narrow ? pc[0] : pc[1]); }

// Operand k (from 1) of the instruction at pc, as the bytes of its width.
int32_t signedOperand(const uint8_t* pc, unsigned k);
uint32_t unsignedOperand(const uint8_t* pc, unsigned k);
// A register operand as a virtual register: narrow values of 16 and up and
// wide16 values of 64 and up name constants; wide32 values are used as they
// are.
int32_t registerOperand(const uint8_t* pc, unsigned k);

// The metadata record of the instruction of an opcode that carries metadata
// (ids below numberOfOpcodeIDsWithMetadata) with the given metadata id, for
// records of recordSize bytes aligned to alignment (a power of two). The
// table starts with 54 16-bit offsets by opcode, then 54 32-bit offsets used
// where the 16-bit one is 0.
uint8_t* metadataRecord(uint8_t* metadataTable, OpcodeID, uint32_t metadataID, size_t recordSize, size_t alignment);

// What slow paths read of the running code block.
struct InterpretedCode {
    const uint8_t* instructions { nullptr };
    size_t instructionsSize { 0 };
    const EncodedJSValue* constants { nullptr };
    size_t constantCount { 0 };
    // Value profiles lie below it, 24 bytes each, bucket first.
    uint8_t* metadataTable { nullptr };
    JSGlobalObject* globalObject { nullptr };
    VM* vm { nullptr };
};

// Code blocks give slow paths their interpreted code through this hook
// until they hold it themselves.
using InterpretedCodeProvider = InterpretedCode (*)(CodeBlock*);
void setInterpretedCodeProvider(InterpretedCodeProvider);
// The interpreted code of the frame's code block; ends the process without a
// provider.
InterpretedCode interpretedCodeFor(CallFrame*);

class SlowPathScope {
public:
    // Makes the frame the VM's top call frame and stores pc's bytecode offset
    // into its call-site index; a pc outside the code ends the process.
    SlowPathScope(CallFrame*, const uint8_t* pc, const InterpretedCode&);
    SlowPathScope(const SlowPathScope&) = delete;
    SlowPathScope& operator=(const SlowPathScope&) = delete;

    CallFrame* callFrame() const { return m_callFrame; }
    const uint8_t* pc() const { return m_pc; }
    VM& vm() const { return m_throwScope.vm(); }
    JSGlobalObject* globalObject() const { return m_code.globalObject; }
    ThrowScope& throwScope() { return m_throwScope; }
    uint32_t bytecodeOffset() const { return static_cast<uint32_t>(m_pc - m_code.instructions) & 0x3fffffff; }

    int32_t registerOperand(unsigned k) const { return LLInt::registerOperand(m_pc, k); }
    uint32_t unsignedOperand(unsigned k) const { return LLInt::unsignedOperand(m_pc, k); }
    // The value of a virtual register; a constant past the table ends the
    // process.
    JSValue read(int32_t virtualRegister) const;
    JSValue operand(unsigned k) const { return read(registerOperand(k)); }
    EncodedJSValue& profileBucket(uint32_t profileIndex) const;

    // The exception check after a step that can throw: true when one is
    // pending; the slow path then answers exception().
    bool exceptionPending() const;
    SlowPathReturnType exception() const { return exceptionResult(); }

    SlowPathReturnType done() const { return encodeResult(m_pc, 0); }
    // Stores the value into the destination register operand.
    SlowPathReturnType done(unsigned destinationOperand, JSValue);
    // Also stores it into the bucket of the value-profile operand.
    SlowPathReturnType doneProfiled(unsigned destinationOperand, unsigned profileOperand, JSValue);

private:
    CallFrame* m_callFrame;
    const uint8_t* m_pc;
    InterpretedCode m_code;
    ThrowScope m_throwScope;
};

} // namespace ZVN::LLInt

// Slow paths are called from the interpreter's machine code by these names.
extern "C" {
// Execution-trace hooks of an interpreter built with tracing calls; each
// answers (pc, 0) at once unless traceLLIntExecution holds.
ZVN::LLInt::SlowPathReturnType traceOperand(ZVN::CallFrame*, const uint8_t* pc, int32_t fromWhere, int32_t operand);
ZVN::LLInt::SlowPathReturnType traceValue(ZVN::CallFrame*, const uint8_t* pc, int32_t fromWhere, int32_t operand);
ZVN::LLInt::SlowPathReturnType tracePrologue(ZVN::CallFrame*, const uint8_t* pc);
ZVN::LLInt::SlowPathReturnType traceCallPrologue(ZVN::CallFrame*, const uint8_t* pc);
ZVN::LLInt::SlowPathReturnType traceConstructPrologue(ZVN::CallFrame*, const uint8_t* pc);
ZVN::LLInt::SlowPathReturnType traceCallArityCheck(ZVN::CallFrame*, const uint8_t* pc);
ZVN::LLInt::SlowPathReturnType traceConstructArityCheck(ZVN::CallFrame*, const uint8_t* pc);
ZVN::LLInt::SlowPathReturnType traceInstruction(ZVN::CallFrame*, const uint8_t* pc);

// Unwinds after a throw and sets the VM's catch frame, instruction and
// machine address for throw.
ZVN::LLInt::SlowPathReturnType slowPathHandleException(ZVN::CallFrame*, const uint8_t* pc);

// The reports of the placeholders that opcodes and labels without code
// dispatch to; both end the process.
[[noreturn]] void llintUnimplementedOpcode(ZVN::CallFrame*, const uint8_t* pc);
[[noreturn]] void llintUnimplementedLabel(uint32_t opcodeID);
}

namespace ZVN::LLInt {
// The reason the placeholders end the process with.
constexpr int unimplementedOpcodeCrashReason = 1901;
// The VM of a frame, through its callee cell (the interpreter's rule).
VM& vmFromCallFrame(CallFrame*);
} // namespace ZVN::LLInt
