#include "jit/ThunkGenerators.h"

#include "assembler/LinkBuffer.h"
#include "interpreter/CallFrame.h"
#include "jit/AssemblyHelpers.h"
#include "jit/JITOperations.h"
#include "runtime/function/FunctionRareData.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/JSFunction.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace ZVN {

using Address = MacroAssembler::Address;
using Jump = MacroAssembler::Jump;
using TrustedImm32 = MacroAssembler::TrustedImm32;
using TrustedImm64 = MacroAssembler::TrustedImm64;
using X86Registers::r10;
using X86Registers::r11;
using X86Registers::r12;
using X86Registers::r13;
using X86Registers::r14;
using X86Registers::r15;
using X86Registers::rax;
using X86Registers::rbp;
using X86Registers::rcx;
using X86Registers::rdi;
using X86Registers::rdx;
using X86Registers::rsi;
using X86Registers::rsp;

// The frame slots the thunks read: the code block, the callee and the
// call-site index (the upper half of the argument-count slot).
static constexpr int32_t frameCodeBlockOffset = CallFrame::codeBlockSlot * 8;
static constexpr int32_t frameCalleeOffset = CallFrame::calleeSlot * 8;
static constexpr int32_t frameCallSiteIndexOffset = CallFrame::argumentCountIncludingThisSlot * 8 + 4;

// The two indirect forms of opcode FF through memory.
static constexpr int callThroughMemory = 2;
static constexpr int jumpThroughMemory = 4;

static TrustedImm64 addressImmediate(const void* address) { return TrustedImm64(reinterpret_cast<int64_t>(address)); }

// Links the code as a thunk; with dumpDisassembly or logJIT it is dumped
// under the title (whose "%s", if any, takes the argument).
template<size_t nameLength>
static CodeRef finalizeThunk(MacroAssembler& jit, LinkBuffer::CodeKind kind, const char (&name)[nameLength], const char* title, const char* argument = "")
{
    LinkBuffer linkBuffer(jit, nullptr, kind);
    linkBuffer.setIsThunk();
    if (Options::dumpDisassembly() || Options::logJIT())
        return finalizeCode(linkBuffer, Options::dumpDisassembly(), name, title, argument);
    return linkBuffer.finalize(name, nameLength);
}

static CodeRef vmThunk(VM& vm, CommonThunkKind kind) { return vm.jitStubs->commonThunk(vm, kind); }

// Parks the VM-entry callee saves in the buffer of the VM's top entry frame.
static void spillCalleeSaves(AssemblyHelpers& jit, VM& vm) { jit.copyCalleeSavesToVMEntryFrameCalleeSavesBuffer(vm, rdi); }

// Continues at the address the unwinder stored.
static void jumpToThrowTarget(AssemblyHelpers& jit, VM& vm)
{
    jit.move(addressImmediate(&vm.targetMachinePCForThrow), rsi);
    jit.load64(Address(rsi), rsi);
    jit.farJump(rsi);
}

CodeRef handleExceptionGenerator(VM& vm)
{
    AssemblyHelpers jit;
    spillCalleeSaves(jit, vm);
    jit.move(addressImmediate(&vm), rdi);
    jit.call(reinterpret_cast<const void*>(operationFindExceptionHandler));
    jumpToThrowTarget(jit, vm);
    return finalizeThunk(jit, LinkBuffer::CodeKind::ExtraCTIThunk, "handleException", "handleException");
}

CodeRef popThunkStackPreservesAndHandleExceptionGenerator(VM& vm)
{
    AssemblyHelpers jit;
    jit.pop(rbp);
    jit.add64(TrustedImm64(8), rsp);
    jit.jump(vmThunk(vm, CommonThunkKind::HandleException).code().untaggedPtr());
    return finalizeThunk(jit, LinkBuffer::CodeKind::ExtraCTIThunk, "popThunkStackPreservesAndHandleException", "popThunkStackPreservesAndHandleException");
}

CodeRef checkExceptionGenerator(VM& vm)
{
    AssemblyHelpers jit;
    bool fuzz = Options::useExceptionFuzz();
    if (fuzz)
        jit.push(rbp);
    Jump pending = jit.emitExceptionCheck(vm);
    if (fuzz)
        jit.pop(rbp);
    jit.ret();

    pending.link(&jit);
    if (fuzz) {
        // The nested request the cache lock lets a generator make.
        CodeRef popAndHandle = vm.jitStubs->stubForGenerator(vm, popThunkStackPreservesAndHandleExceptionGenerator);
        jit.jump(popAndHandle.code().untaggedPtr());
    } else {
        // Drops the return address into the code that checked.
        jit.add64(TrustedImm64(8), rsp);
        jit.jump(vmThunk(vm, CommonThunkKind::HandleException).code().untaggedPtr());
    }
    return finalizeThunk(jit, LinkBuffer::CodeKind::ExtraCTIThunk, "checkException", "CheckException");
}

static void emitThrowExceptionFromCallTail(AssemblyHelpers& jit, VM& vm)
{
    spillCalleeSaves(jit, vm);
    jit.move(addressImmediate(&vm), rdi);
    jit.move(addressImmediate(reinterpret_cast<const void*>(operationFindExceptionHandler)), r10);
    jit.call(r10);
    jumpToThrowTarget(jit, vm);
}

CodeRef throwExceptionFromCallGenerator(VM& vm)
{
    AssemblyHelpers jit;
    // A frame whose caller is the code that made the call.
    jit.push(rbp);
    jit.move(rsp, rbp);
    emitThrowExceptionFromCallTail(jit, vm);
    return finalizeThunk(jit, LinkBuffer::CodeKind::Thunk, "throwExceptionFromCall", "Throw exception from call thunk");
}

CodeRef throwExceptionFromCallSlowPathGenerator(VM& vm)
{
    AssemblyHelpers jit;
    // The return address goes; rbp stays the caller's frame.
    jit.pop(r10);
    emitThrowExceptionFromCallTail(jit, vm);
    return finalizeThunk(jit, LinkBuffer::CodeKind::Thunk, "throwExceptionFromCallSlowPath", "Throw exception from call slow path thunk");
}

CodeRef throwStackOverflowGenerator(VM& vm)
{
    AssemblyHelpers jit;
    jit.store32(TrustedImm32(0), Address(rbp, frameCallSiteIndexOffset));
    jit.load64(Address(rbp, frameCodeBlockOffset), rdi);
    jit.call(reinterpret_cast<const void*>(operationStackOverflow));
    spillCalleeSaves(jit, vm);
    jit.move(addressImmediate(&vm), rdi);
    jit.call(reinterpret_cast<const void*>(operationFindExceptionHandler));
    jumpToThrowTarget(jit, vm);
    return finalizeThunk(jit, LinkBuffer::CodeKind::Thunk, "throwStackOverflow", "throwStackOverflow");
}

CodeRef throwOutOfMemoryErrorGenerator(VM& vm)
{
    AssemblyHelpers jit;
    jit.move(addressImmediate(&vm), rdi);
    jit.call(reinterpret_cast<const void*>(operationThrowOutOfMemory));
    jit.jump(vmThunk(vm, CommonThunkKind::HandleException).code().untaggedPtr());
    return finalizeThunk(jit, LinkBuffer::CodeKind::Thunk, "throwOutOfMemoryError", "throwOutOfMemoryError");
}

CodeRef slowPathCallThunkGenerator(VM& vm, const void* slowPathFunction)
{
    AssemblyHelpers jit;
    // Realigns the stack to 16 bytes for the call.
    jit.push(rbp);
    jit.store32(rcx, Address(rbp, frameCallSiteIndexOffset));
    jit.move(rbp, rdi);
    jit.load64(Address(rbp, frameCodeBlockOffset), rsi);
    jit.load64(Address(rsi, codeBlockInstructionsBaseOffset), rsi);
    jit.add64(rcx, rsi);
    jit.call(slowPathFunction);
    jit.pop(rbp);
    // The function's result registers go back to the baseline code untouched.
    jit.jump(vmThunk(vm, CommonThunkKind::CheckException).code().untaggedPtr());
    return finalizeThunk(jit, LinkBuffer::CodeKind::ExtraCTIThunk, "SlowPathCall", "SlowPathCall");
}

CodeRef nativeCallTrampolineGenerator(VM& vm, NativeFunctionType functionType, CodeSpecializationKind kind, NativeEntryType entryType, bool tellDebugger)
{
    AssemblyHelpers jit;
    RELEASE_ASSERT(jit.allowScratchRegister());
    bool construct = kind == CodeSpecializationKind::CodeForConstruct;

    switch (entryType) {
    case NativeEntryType::ByCall:
        jit.push(rbp);
        jit.move(rsp, rbp);
        break;
    case NativeEntryType::TailWithSavedTags:
        // The caller's tag registers; rsp is back at rbp afterwards.
        jit.pop(r15);
        jit.pop(r14);
        break;
    case NativeEntryType::TailWithoutSavedTags:
        jit.move(rbp, rsp);
        break;
    }

    // A host frame has no code block.
    jit.store64(TrustedImm64(0), Address(rbp, frameCodeBlockOffset));
    jit.move(addressImmediate(&vm.topCallFrame), r11);
    jit.store64(rbp, Address(r11));
    if (tellDebugger) {
        jit.move(rbp, rdi);
        jit.call(reinterpret_cast<const void*>(operationDebuggerWillCallNative));
    }

    jit.move(rbp, rsi);
    jit.load64(Address(rbp, frameCalleeOffset), rdx);
    int32_t targetOffset;
    if (functionType == NativeFunctionType::InternalFunction) {
        jit.load64(Address(rdx, InternalFunction::offsetOfGlobalObject()), rdi);
        targetOffset = static_cast<int32_t>(construct ? InternalFunction::offsetOfConstructEntry() : InternalFunction::offsetOfCallEntry());
    } else {
        jit.load64(Address(rdx, JSCallee::offsetOfScope()), rdi);
        jit.load64(Address(rdx, JSFunction::offsetOfExecutableOrRareData()), rdx);
        jit.assembler().testb_i8r(static_cast<int8_t>(JSFunction::rareDataTag), rdx);
        Jump noRareData = Jump(jit.assembler().jCC(X86Assembler::ConditionE));
        // The rare data's executable, read through the tagged pointer.
        jit.load64(Address(rdx, static_cast<int32_t>(FunctionRareData::offsetOfExecutable() - JSFunction::rareDataTag)), rdx);
        noRareData.link(&jit);
        targetOffset = static_cast<int32_t>(construct ? NativeExecutable::offsetOfConstructor() : NativeExecutable::offsetOfFunction());
    }
    if (Options::useJITCage()) {
        // The gate is the call through the loaded register itself.
        jit.load64(Address(rdx, targetOffset), rdx);
        jit.call(rdx);
    } else
        jit.assembler().oneByteOpMem(0xFF, callThroughMemory, rdx, targetOffset);

    jit.move(addressImmediate(reinterpret_cast<const uint8_t*>(&vm) + VM::offsetOfException()), rdx);
    jit.load64(Address(rdx), rdx);
    Jump threw = jit.branchTest64(MacroAssembler::NonZero, rdx, rdx);
    jit.move(rbp, rsp);
    jit.pop(rbp);
    jit.ret();

    threw.link(&jit);
    spillCalleeSaves(jit, vm);
    jit.move(addressImmediate(&vm.topCallFrame), r11);
    jit.store64(rbp, Address(r11));
    jit.move(addressImmediate(&vm), rdi);
    jit.move(addressImmediate(reinterpret_cast<const void*>(operationFindExceptionHandler)), rcx);
    jit.call(rcx);
    jumpToThrowTarget(jit, vm);

    static constexpr const char* entryPieces[] = { "", "Tail With Saved Tags ", "Tail Without Saved Tags " };
    if (!(Options::dumpDisassembly() || Options::logJIT()))
        return finalizeThunk(jit, LinkBuffer::CodeKind::Thunk, "CallTrampoline", "");
    char title[96];
    snprintf(title, sizeof(title), "%s %s%s%s trampoline", functionType == NativeFunctionType::InternalFunction ? "internal" : "native",
        entryPieces[static_cast<unsigned>(entryType)], construct ? "Construct" : "Call", tellDebugger ? " Debugger" : "");
    return finalizeThunk(jit, LinkBuffer::CodeKind::Thunk, "CallTrampoline", "%s", title);
}

CodeRef virtualCallThunkGenerator(VM&, unsigned callKind, unsigned)
{
    static constexpr OpcodeID trampolines[] = { llint_virtual_call_trampoline, llint_virtual_tail_call_trampoline, llint_virtual_construct_trampoline };
    static constexpr const char* kindNames[] = { "call", "tail call", "construct" };
    RELEASE_ASSERT(callKind < std::size(trampolines));
    AssemblyHelpers jit;
    jit.move(addressImmediate(LLInt::getCodePtr(trampolines[callKind])), r11);
    jit.farJump(r11);
    return finalizeThunk(jit, LinkBuffer::CodeKind::InlineCache, "VirtualCall", "Virtual %s thunk", kindNames[callKind]);
}

CodeRef polymorphicCallThunkGenerator(bool isClosureCall, bool)
{
    AssemblyHelpers jit;
    jit.move(addressImmediate(LLInt::getCodePtr(llint_default_call_trampoline)), r11);
    jit.farJump(r11);
    return finalizeThunk(jit, LinkBuffer::CodeKind::InlineCache, "PolymorphicCall", "Polymorphic %s thunk", isClosureCall ? "closure" : "normal");
}

CodeRef opRetHandlerThunkGenerator()
{
    AssemblyHelpers jit;
    // The baseline callee saves, below the frame pointer.
    jit.load64(Address(rbp, -32), r12);
    jit.load64(Address(rbp, -24), r13);
    jit.load64(Address(rbp, -16), r14);
    jit.load64(Address(rbp, -8), r15);
    jit.move(rbp, rsp);
    jit.pop(rbp);
    jit.ret();
    return finalizeThunk(jit, LinkBuffer::CodeKind::ExtraCTIThunk, "op_ret_handler", "Baseline: op_ret_handler");
}

} // namespace ZVN
