#include "llint/LLIntSlowPaths.h"

#include "heap/HeapCrash.h"
#include "heap/MarkedBlock.h"
#include "ktl/print/DataLog.h"
#include "ktl/print/PrintStream.h"
#include "ktl/print/StringPrintStream.h"
#include "ktl/threading/Thread.h"
#include "llint/LLIntEntry.h"
#include "llint/LLIntThunks.h"
#include "runtime/bytecode/WatchpointClients.h"
#include "runtime/error/Error.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

#include <atomic>
#include <cstring>

namespace ZVN::LLInt {

template<typename T>
static T readOperandBytes(const uint8_t* at)
{
    T value;
    memcpy(&value, at, sizeof(T));
    return value;
}

int32_t signedOperand(const uint8_t* pc, unsigned k)
{
    switch (instructionSize(pc)) {
    case OpcodeSize::Narrow:
        return static_cast<int8_t>(pc[k]);
    case OpcodeSize::Wide16:
        return readOperandBytes<int16_t>(pc + 2 + 2 * (k - 1));
    case OpcodeSize::Wide32:
        return readOperandBytes<int32_t>(pc + 2 + 4 * (k - 1));
    }
    RELEASE_ASSERT_NOT_REACHED();
}

uint32_t unsignedOperand(const uint8_t* pc, unsigned k)
{
    switch (instructionSize(pc)) {
    case OpcodeSize::Narrow:
        return pc[k];
    case OpcodeSize::Wide16:
        return readOperandBytes<uint16_t>(pc + 2 + 2 * (k - 1));
    case OpcodeSize::Wide32:
        return readOperandBytes<uint32_t>(pc + 2 + 4 * (k - 1));
    }
    RELEASE_ASSERT_NOT_REACHED();
}

int32_t registerOperand(const uint8_t* pc, unsigned k)
{
    int32_t value = signedOperand(pc, k);
    switch (instructionSize(pc)) {
    case OpcodeSize::Narrow:
        return value < 16 ? value : firstConstantRegisterIndex + (value - 16);
    case OpcodeSize::Wide16:
        return value < 64 ? value : firstConstantRegisterIndex + (value - 64);
    case OpcodeSize::Wide32:
        return value;
    }
    RELEASE_ASSERT_NOT_REACHED();
}

uint8_t* metadataRecord(uint8_t* metadataTable, OpcodeID opcode, uint32_t metadataID, size_t recordSize, size_t alignment)
{
    RELEASE_ASSERT(opcode < numberOfOpcodeIDsWithMetadata);
    size_t offset = readOperandBytes<uint16_t>(metadataTable + 2 * opcode);
    if (!offset)
        offset = readOperandBytes<uint32_t>(metadataTable + 2 * metadataOffsetHeaderEntries + 4 * opcode);
    uintptr_t address = reinterpret_cast<uintptr_t>(metadataTable) + offset + metadataID * recordSize;
    address = (address + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
    return reinterpret_cast<uint8_t*>(address);
}

static std::atomic<InterpretedCodeProvider> s_interpretedCodeProvider;

void setInterpretedCodeProvider(InterpretedCodeProvider provider)
{
    s_interpretedCodeProvider.store(provider, std::memory_order_release);
}

InterpretedCode interpretedCodeFor(CallFrame* callFrame)
{
    InterpretedCodeProvider provider = s_interpretedCodeProvider.load(std::memory_order_acquire);
    RELEASE_ASSERT(provider);
    return provider(callFrame->codeBlock());
}

SlowPathScope::SlowPathScope(CallFrame* callFrame, const uint8_t* pc, const InterpretedCode& code)
    : m_callFrame(callFrame)
    , m_pc(pc)
    , m_code(code)
    , m_throwScope(*code.vm)
{
    code.vm->topCallFrame = callFrame;
    if (UNLIKELY(pc < code.instructions || pc >= code.instructions + code.instructionsSize))
        crashWithReason(pcOutsideCodeBlockCrashReason);
    callFrame->setCallSiteIndex(bytecodeOffset());
}

JSValue SlowPathScope::read(int32_t virtualRegister) const
{
    if (virtualRegister < firstConstantRegisterIndex)
        return JSValue::decode(m_callFrame->r(virtualRegister));
    size_t index = static_cast<size_t>(virtualRegister - firstConstantRegisterIndex);
    if (UNLIKELY(index >= m_code.constantCount))
        crashWithReason(constantOutOfRangeCrashReason);
    return JSValue::decode(m_code.constants[index]);
}

EncodedJSValue& SlowPathScope::profileBucket(uint32_t profileIndex) const
{
    return *reinterpret_cast<EncodedJSValue*>(m_code.metadataTable - 24 - 8 * static_cast<size_t>(profileIndex));
}

bool SlowPathScope::exceptionPending() const
{
    // The exception fuzzer does not exist yet; useExceptionFuzz adds nothing.
    return vm().hasPendingException();
}

SlowPathReturnType SlowPathScope::done(unsigned destinationOperand, JSValue value)
{
    m_callFrame->r(registerOperand(destinationOperand)) = JSValue::encode(value);
    return done();
}

SlowPathReturnType SlowPathScope::doneProfiled(unsigned destinationOperand, unsigned profileOperand, JSValue value)
{
    profileBucket(unsignedOperand(profileOperand)) = JSValue::encode(value);
    return done(destinationOperand, value);
}

VM& vmFromCallFrame(CallFrame* callFrame)
{
    uint64_t callee = callFrame->calleeBits();
    // A boxed native callee is a WebAssembly frame, which has no instance
    // layout to read the VM from yet.
    RELEASE_ASSERT((callee & 0xfffe000000000007ull) != 3);
    if (callee & 8)
        return **reinterpret_cast<VM**>(callee - 8);
    return *reinterpret_cast<MarkedBlock*>(callee & MarkedBlock::blockMask)->vm();
}

static void printPointer(StringPrintStream& out, const void* pointer)
{
    char buffer[KTL::pointerTextBufferSize];
    KTL::formatPointerDigits(buffer, pointer);
    out.print(static_cast<const char*>(buffer));
}

// "<thread> first / second: " as every trace line starts.
static void printTraceHeader(StringPrintStream& out, const void* first, const void* second)
{
    out.print("<");
    printPointer(out, &Thread::current());
    out.print("> ");
    printPointer(out, first);
    out.print(" / ");
    printPointer(out, second);
    out.print(": ");
}

static void printCodeBlockSummary(StringPrintStream& out, CodeBlock* codeBlock)
{
    if (codeBlock)
        codeBlock->dump(out);
    else
        out.print("<null codeBlock>");
}

static void traceFunctionPrologue(CallFrame* callFrame, const char* comment)
{
    StringPrintStream out;
    printTraceHeader(out, callFrame->codeBlock(), callFrame);
    out.print("in ", comment, " of ");
    printCodeBlockSummary(out, callFrame->codeBlock());
    // Functions and executables do not exist yet: the line ends with the
    // caller frame only.
    out.print(" caller = ");
    printPointer(out, callFrame->callerFrame());
    out.print(".\n");
    dataLog(out.data());
}

} // namespace ZVN::LLInt

using namespace ZVN;
using namespace ZVN::LLInt;

extern "C" {

SlowPathReturnType traceOperand(CallFrame* callFrame, const uint8_t* pc, int32_t fromWhere, int32_t operand)
{
    if (!Options::traceLLIntExecution())
        return encodeResult(pc, 0);
    InterpretedCode code = interpretedCodeFor(callFrame);
    SlowPathScope scope(callFrame, pc, code);
    StringPrintStream out;
    printTraceHeader(out, callFrame->codeBlock(), code.globalObject);
    out.printf("executing bc#%zu, op#%u: Trace(%d): %d\n", static_cast<size_t>(scope.bytecodeOffset()), static_cast<unsigned>(opcodeOf(pc)), fromWhere, operand);
    dataLog(out.data());
    if (scope.exceptionPending())
        return scope.exception();
    return scope.done();
}

SlowPathReturnType traceValue(CallFrame* callFrame, const uint8_t* pc, int32_t fromWhere, int32_t operand)
{
    if (!Options::traceLLIntExecution())
        return encodeResult(pc, 0);
    InterpretedCode code = interpretedCodeFor(callFrame);
    SlowPathScope scope(callFrame, pc, code);
    JSValue value = scope.read(operand);
    EncodedJSValue bits = JSValue::encode(value);
    StringPrintStream out;
    printTraceHeader(out, callFrame->codeBlock(), callFrame);
    out.printf("executing bc#%zu, op#%u: Trace(%d): %d: %08x:%08x: ", static_cast<size_t>(scope.bytecodeOffset()), static_cast<unsigned>(opcodeOf(pc)), fromWhere, operand,
        static_cast<unsigned>(bits), static_cast<unsigned>(bits >> 32));
    value.dump(out);
    out.print("\n");
    dataLog(out.data());
    return encodeResult(pc, 0);
}

SlowPathReturnType tracePrologue(CallFrame* callFrame, const uint8_t* pc)
{
    if (!Options::traceLLIntExecution())
        return encodeResult(pc, 0);
    StringPrintStream out;
    printTraceHeader(out, callFrame->codeBlock(), callFrame);
    out.print("in prologue of ");
    printCodeBlockSummary(out, callFrame->codeBlock());
    out.print("\n");
    dataLog(out.data());
    return encodeResult(pc, 0);
}

#define ZVN_DEFINE_FUNCTION_PROLOGUE_TRACE(name, comment)            \
    SlowPathReturnType name(CallFrame* callFrame, const uint8_t* pc) \
    {                                                                \
        if (Options::traceLLIntExecution())                          \
            traceFunctionPrologue(callFrame, comment);               \
        return encodeResult(pc, 0);                                  \
    }
ZVN_DEFINE_FUNCTION_PROLOGUE_TRACE(traceCallPrologue, "call prologue")
ZVN_DEFINE_FUNCTION_PROLOGUE_TRACE(traceConstructPrologue, "construct prologue")
ZVN_DEFINE_FUNCTION_PROLOGUE_TRACE(traceCallArityCheck, "call arity check")
ZVN_DEFINE_FUNCTION_PROLOGUE_TRACE(traceConstructArityCheck, "construct arity check")
#undef ZVN_DEFINE_FUNCTION_PROLOGUE_TRACE

SlowPathReturnType traceInstruction(CallFrame* callFrame, const uint8_t* pc)
{
    if (!Options::traceLLIntExecution())
        return encodeResult(pc, 0);
    InterpretedCode code = interpretedCodeFor(callFrame);
    StringPrintStream out;
    printTraceHeader(out, callFrame->codeBlock(), callFrame);
    out.printf("executing bc#%zu, %s, pc = ", static_cast<size_t>(pc - code.instructions), opcodeName(opcodeOf(pc)));
    printPointer(out, pc);
    out.print("\n");
    OpcodeID opcode = opcodeOf(pc);
    if (opcode == op_ret) {
        out.print("Will be returning to ");
        printPointer(out, callFrame->returnPC());
        out.print("\nThe new cfr will be ");
        printPointer(out, callFrame->callerFrame());
        out.print("\n");
    } else if (opcode == op_enter) {
        out.print("Frame will eventually return to ");
        printPointer(out, callFrame->returnPC());
        out.print("\n");
    }
    dataLog(out.data());
    return encodeResult(pc, 0);
}

SlowPathReturnType slowPathHandleException(CallFrame* callFrame, const uint8_t* pc)
{
    // No code has catch handlers yet: every exception leaves through the
    // innermost entry frame.
    VM& vm = vmFromCallFrame(callFrame);
    vm.topCallFrame = callFrame;
    vm.callFrameForCatch = nullptr;
    vm.targetInterpreterPCForThrow = nullptr;
    vm.targetMachinePCForThrow = handleUncaughtExceptionEntry();
    return encodeResult(pc, 0);
}

void throwStackOverflowFromVMEntry(VM* vm, const EntryFrameDescription* description)
{
    JSGlobalObject* globalObject = description->globalObject;
    if (!globalObject && description->callee)
        globalObject = description->callee->structure()->realm();
    RELEASE_ASSERT(globalObject);
    ThrowScope scope(*vm);
    throwStackOverflowError(globalObject, scope);
}

void llintUnimplementedOpcode(CallFrame*, const uint8_t* pc)
{
    const char* name = opcodeName(opcodeOf(pc));
    dataLogF("LLInt: no handler for opcode %s yet\n", name ? name : "<invalid>");
    crashWithReason(unimplementedOpcodeCrashReason);
}

void llintUnimplementedLabel(uint32_t opcodeID)
{
    const char* name = opcodeName(opcodeID);
    dataLogF("LLInt: no code for label %s yet\n", name ? name : "<invalid>");
    crashWithReason(unimplementedOpcodeCrashReason);
}
}
