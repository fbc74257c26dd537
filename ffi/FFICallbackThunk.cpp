// The callback thunk: the native entry point of one callback object. Native
// code calls it with the System V convention; it stores every argument into
// a 64-bit slot of its frame (by the width and signedness of its FFI type),
// calls operationFFICallback with the callback and the slots, and returns
// the result slot in the return register. The callee-saved registers (rbx,
// rbp, r12-r15, MXCSR and the x87 control word) are kept by
// operationFFICallback, a System V function itself.

#include "assembler/LinkBuffer.h"
#include "ffi/FFICallLayout.h"
#include "ffi/FFIInvokeThunk.h"
#include "ffi/JSFFICallback.h"
#include "jit/AssemblyHelpers.h"

#include <iterator>

namespace ZVN::FFI {

using namespace X86Registers;
using Address = MacroAssembler::Address;
using TrustedImm32 = MacroAssembler::TrustedImm32;
using TrustedImm64 = MacroAssembler::TrustedImm64;

CallbackThunk generateCallbackThunk(VM&, JSFFICallback* callback)
{
    const Signature& signature = callback->signature();
    CallLayout layout = computeCallLayout(CallingConvention::SysV64, signature, CallSide::Receiving);
    unsigned argumentCount = signature.argumentCount();
    int32_t frameSize = static_cast<int32_t>((8 * (argumentCount + 1) + 15) & ~15u);
    auto slot = [&](unsigned index) { return Address(rbp, -frameSize + static_cast<int32_t>(8 * index)); };

    AssemblyHelpers jit;
    jit.push(rbp);
    jit.move(rsp, rbp);
    jit.sub64(TrustedImm64(frameSize), rsp);

    // Every argument into its slot before anything else touches a register
    // that carries one; rax is the only scratch.
    for (unsigned i = 0; i < argumentCount; ++i) {
        const ArgLocation& location = layout.arguments[i];
        Type type = location.type;
        switch (location.kind) {
        case ArgLocation::Kind::Fpr:
            RELEASE_ASSERT(isFloatingType(type) && location.regIndex < std::size(sysVArgumentFPRs));
            if (type == Type::Double)
                jit.storeDouble(sysVArgumentFPRs[location.regIndex], slot(i));
            else {
                jit.storeFloat(sysVArgumentFPRs[location.regIndex], slot(i));
                jit.store32(TrustedImm32(0), slot(i).withOffset(4));
            }
            continue;
        case ArgLocation::Kind::Gpr:
            RELEASE_ASSERT(!isFloatingType(type) && location.regIndex < std::size(sysVArgumentGPRs));
            jit.move(sysVArgumentGPRs[location.regIndex], rax);
            break;
        case ArgLocation::Kind::Stack:
            jit.load64(Address(rbp, static_cast<int32_t>(incomingStackOffset(layout, i))), rax);
            break;
        }
        RELEASE_ASSERT_WITH_MESSAGE(isValidArgumentType(type), "FFI callback thunk: invalid argument type");
        // A float on the stack is its 32 bits, zero-extended.
        if (type == Type::Float)
            jit.zeroExtend32To64(rax, rax);
        else
            emitSlotFormOfInteger(jit, type, rax);
        jit.store64(rax, slot(i));
    }

    jit.lea64(slot(0), rsi);
    jit.move(TrustedImm64(reinterpret_cast<intptr_t>(callback)), rdi);
    jit.move(TrustedImm64(reinterpret_cast<intptr_t>(operationFFICallback)), rax);
    jit.call(rax);

    switch (layout.returnClass) {
    case ArgClass::Double:
        jit.loadDouble(slot(argumentCount), xmm0);
        break;
    case ArgClass::Float:
        jit.loadFloat(slot(argumentCount), xmm0);
        break;
    case ArgClass::Integer:
        jit.load64(slot(argumentCount), rax);
        break;
    case ArgClass::Void:
        break;
    }
    jit.move(rbp, rsp);
    jit.pop(rbp);
    jit.ret();

    LinkBuffer linkBuffer(jit, nullptr, LinkBuffer::CodeKind::Thunk, JITCompilationMayFail);
    if (linkBuffer.didFailToAllocate())
        return { nullptr, nullptr };
    CodeRef code = finalizeFFICode(linkBuffer, signature, "FFICallbackThunk", sizeof("FFICallbackThunk"), "FFI callback %s");
    if (!code)
        return { nullptr, nullptr };
    return { code.code().untaggedPtr(), RefPtr<ExecutableMemoryHandle>(code.executableMemory()) };
}

} // namespace ZVN::FFI
