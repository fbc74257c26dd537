#pragma once

// What [[Call]] or [[Construct]] of a cell runs: nothing (a cell that cannot
// be called), a host function, or a script function's executable with the
// scope it closes over.

#include "runtime/object/JSValue.h"

#include <cstdint>

namespace ZVN {

class CallFrame;
class FunctionExecutable;
class JSGlobalObject;
class JSObject;

// A host function: receives the realm and the call's frame; returns the
// result, or the empty value with an exception pending.
using NativeFunction = EncodedJSValue (*)(JSGlobalObject*, CallFrame*);

struct CallData {
    enum class Type : uint8_t {
        None = 0,
        Native = 1,
        JS = 2,
    };

    Type type { Type::None };
    union {
        struct {
            NativeFunction function;
            bool isBoundFunction;
            bool isWasm;
        } native;
        struct {
            FunctionExecutable* functionExecutable;
            // The scope the function closes over (a JSScope).
            JSObject* scope;
        } js;
        void* target[3] {};
    };
};

// What calling the value runs: nothing for a non-cell or a cell that cannot
// be called; otherwise its class's call target.
CallData getCallData(JSValue);

} // namespace ZVN
