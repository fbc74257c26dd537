#pragma once

// Per-function inline-cache stubs: generated code that converts a native
// function object's common arguments inline, calls its signature's invoke
// thunk and falls back to the function's generic host call for the rest.
//
// Stand-in until the stub compiler is built: compileICStub compiles nothing
// and answers null, so every function keeps its generic host function.

#include "ktl/core/RefPtr.h"

namespace ZVN {

class JITCode;
class JSGlobalObject;
class VM;

namespace FFI {

class Signature;

// The stub for a function over target, or null when none was compiled.
RefPtr<JITCode> compileICStub(VM&, JSGlobalObject*, Signature&, void* target);

} // namespace FFI
} // namespace ZVN
