#pragma once

// Calls into script from the runtime.
//
// Stand-in until the interpreter's entries into script exist: executeCall is
// declared with its final form and ends the process when reached.

#include "ktl/core/Assertions.h"
#include "runtime/function/CallData.h"
#include "runtime/object/JSValue.h"

namespace ZVN {

class JSGlobalObject;
class JSObject;
class MarkedArgumentBuffer;

class Interpreter {
public:
    // Calls function with the given this value and arguments; the result, or
    // the empty value with an exception pending.
    [[noreturn]] static JSValue executeCall(JSGlobalObject*, JSObject* function, const CallData&, JSValue thisValue, const MarkedArgumentBuffer&)
    {
        RELEASE_ASSERT_WITH_MESSAGE(false, "Interpreter::executeCall: no entry into script yet");
        RELEASE_ASSERT_NOT_REACHED();
    }
};

} // namespace ZVN
