#pragma once

// The VM's cache of generated thunks: common thunks made ahead of use, the
// host-function executables and the internal-function trampolines. Also the
// type of the VM's two shared JIT tables (inline-cache handler code and stub
// code).
//
// Stand-in until the JIT infrastructure exists: made only with useJIT, it
// generates no thunk and holds no executable memory; hostFunctionStub caches
// nothing (a new executable per request, whose code records lead to the
// interpreter's native trampolines, the call entry the generator's code when
// one is given, without keeping its memory), and the trampolines are the
// interpreter's.

#include "assembler/ExecutableAllocator.h"
#include "jit/JITCode.h"
#include "ktl/core/Allocation.h"
#include "llint/LLIntData.h"
#include "runtime/function/NativeExecutable.h"

namespace ZVN {

class VM;

// Assembles one thunk for the VM and links it.
using ThunkGenerator = CodeRef (*)(VM&);

class JITThunks {
    KTL_MAKE_FAST_ALLOCATED;

public:
    JITThunks() = default;
    JITThunks(const JITThunks&) = delete;
    JITThunks& operator=(const JITThunks&) = delete;

    // Generates the common thunks ahead of use.
    void preinitializeThunks(VM&) { }

    // The executable of a host function with its constructor, call code
    // specialised by the generator when one is given.
    NativeExecutable* hostFunctionStub(VM& vm, NativeFunction function, NativeFunction constructor, ThunkGenerator generator,
        uint8_t implementationVisibility, uint8_t intrinsic, const SignatureRecord* signature, uint32_t value, const String& name)
    {
        void* callEntry = generator ? generator(vm).code().untaggedPtr() : LLInt::getCodePtr(llint_native_call_trampoline);
        void* constructEntry = LLInt::getCodePtr(llint_native_construct_trampoline);
        return NativeExecutable::create(vm, adoptRef(*new JITCode(callEntry, callEntry, intrinsic)), function, adoptRef(*new JITCode(constructEntry, constructEntry)),
            constructor, implementationVisibility, intrinsic, signature, value, name);
    }

    // The call and construct trampolines of internal function objects and
    // the virtual-call thunks of call modes 0-2 (call, tail call, construct).
    CodeRef internalFunctionTrampoline(bool construct) const
    {
        return CodeRef::createSelfManagedCodeRef(CodePtr(LLInt::getCodePtr(construct ? llint_internal_function_construct_trampoline : llint_internal_function_call_trampoline)));
    }
    CodeRef virtualCallThunk(uint32_t callMode) const
    {
        static constexpr OpcodeID trampolines[] = { llint_virtual_call_trampoline, llint_virtual_tail_call_trampoline, llint_virtual_construct_trampoline };
        return CodeRef::createSelfManagedCodeRef(CodePtr(LLInt::getCodePtr(trampolines[callMode])));
    }
};

} // namespace ZVN
