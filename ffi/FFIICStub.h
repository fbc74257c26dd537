#pragma once

// Per-function inline-cache stubs: generated code that converts a native
// function object's common arguments inline, calls its signature's invoke
// thunk and falls back to the function's generic host call for the rest.
// The stub is the function's call code: the VM's entry enters it with the
// frame built, as any code generated for one host function.

#include "ktl/core/RefPtr.h"

#include <atomic>
#include <cstdint>

namespace ZVN {

class JITCode;
class JSGlobalObject;
class VM;

namespace FFI {

class Signature;

// How much FFI call code each tier compiled, process-wide.
struct CompileCounts {
    std::atomic<uint64_t> icStub { 0 };
    std::atomic<uint64_t> dfgCallFFI { 0 };
    std::atomic<uint64_t> ftlCallFFI { 0 };
};
extern CompileCounts g_ffiCompileCounts;

// The stub for a function over target, or null when none was compiled:
// useFFIICStub or useJIT off, forceICFailure on, no invoke thunk, a
// BufferLength argument, or no executable memory.
RefPtr<JITCode> compileICStub(VM&, JSGlobalObject*, Signature&, void* target);

} // namespace FFI
} // namespace ZVN
