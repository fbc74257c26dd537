// The executables of host functions and the shared entry code that the
// interpreter and the JITs ask the VM for. With the JIT they come from the
// thunk cache; without it the interpreter's trampolines are wrapped in code
// records once per process, shared by every executable.

#include "heap/HeapCrash.h"
#include "heap/WeakBlock.h"
#include "jit/JITCode.h"
#include "jit/JITThunks.h"
#include "jit/ThunkGenerators.h"
#include "llint/LLIntData.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/JSRemoteFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

#include <iterator>
#include <utility>

namespace ZVN {

// The intrinsic of the executable behind wrappers of JSFunction targets.
static constexpr uint8_t remoteFunctionCallIntrinsic = 136;

// The intrinsic whose host calls get call code of their own without the JIT.
static constexpr uint8_t intrinsicWithOwnHostCallCode = 252;

// One code record per trampoline (and one more for the intrinsic), made by
// the first request in the process and never released.
static JITCode& interpreterHostCode(OpcodeID trampoline, uint8_t intrinsic)
{
    void* entry = LLInt::getCodePtr(trampoline);
    return *new JITCode(entry, entry, intrinsic);
}

static JITCode& hostConstructCode()
{
    static JITCode& code = interpreterHostCode(llint_native_construct_trampoline, 0);
    return code;
}

static JITCode& hostCallCode(uint8_t intrinsic)
{
    if (intrinsic == intrinsicWithOwnHostCallCode) {
        static JITCode& code = interpreterHostCode(llint_native_call_trampoline, intrinsicWithOwnHostCallCode);
        return code;
    }
    static JITCode& code = interpreterHostCode(llint_native_call_trampoline, 0);
    return code;
}

NativeExecutable* VM::getHostFunction(NativeFunction call, uint8_t implementationVisibility, uint8_t intrinsic,
    NativeFunction construct, const SignatureRecord* signature, uint32_t mode, const String& name)
{
    if (Options::useJIT()) {
        return jitStubs->hostFunctionStub(*this, call, construct, thunkGeneratorForIntrinsic(intrinsic), implementationVisibility, intrinsic, signature, mode,
            name);
    }
    JITCode& constructCode = hostConstructCode();
    JITCode& callCode = hostCallCode(intrinsic);
    return NativeExecutable::create(*this, RefPtr<JITCode>(&callCode), call, RefPtr<JITCode>(&constructCode), construct, implementationVisibility, intrinsic,
        signature, mode, name);
}

NativeExecutable* VM::wrappedFunctionExecutable(bool targetIsJSFunction, WeakHandleSlot*& slot)
{
    if (slot && slot->state() == WeakHandleState::Live)
        return static_cast<NativeExecutable*>(slot->jsValue().asCell());
    NativeExecutable* executable = targetIsJSFunction
        ? getHostFunction(callRemoteFunctionFastTarget, 0, remoteFunctionCallIntrinsic, notAConstructorHostFunction, nullptr, 0, emptyString())
        : getHostFunction(callRemoteFunctionGenericTarget, 0, 0, notAConstructorHostFunction, nullptr, 0, emptyString());
    WeakHandleSlot* handle = WeakBlock::allocateHandle(heap, executable, nullptr, nullptr);
    if (WeakHandleSlot* previous = std::exchange(slot, handle))
        WeakBlock::deallocateHandle(previous);
    return executable;
}

CodeRef VM::internalFunctionTrampoline(bool construct)
{
    if (Options::useJIT())
        return jitStubs->commonThunk(*this, construct ? CommonThunkKind::InternalFunctionConstruct : CommonThunkKind::InternalFunctionCall);
    return CodeRef::createSelfManagedCodeRef(CodePtr(LLInt::getCodePtr(construct ? llint_internal_function_construct_trampoline : llint_internal_function_call_trampoline)));
}

CodeRef VM::virtualCallThunk(uint32_t callMode)
{
    static constexpr OpcodeID trampolines[] = { llint_virtual_call_trampoline, llint_virtual_tail_call_trampoline, llint_virtual_construct_trampoline };
    if (callMode >= std::size(trampolines))
        crashWithReason(1080);
    if (Options::useJIT())
        return jitStubs->commonThunk(*this, commonThunkKind(static_cast<unsigned>(CommonThunkKind::VirtualCall) + callMode));
    return CodeRef::createSelfManagedCodeRef(CodePtr(LLInt::getCodePtr(trampolines[callMode])));
}

} // namespace ZVN
