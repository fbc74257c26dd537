#pragma once

// Two ways for native code to call a script function besides the plain
// Interpreter::executeCall: one that hands a thrown exception back to the
// caller instead of leaving it pending (the inspector's glue passes it around
// as a function pointer), and one that brackets the call with the start and
// end reports of the debugger's profiling client (native callbacks into
// script go through it).

#include "ktl/time/Seconds.h"
#include "runtime/function/CallData.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/object/JSValue.h"

#include <cstdint>

namespace ZVN {

class Exception;
class JSGlobalObject;

// Why a profiled evaluation ran, a byte the debugger reports with it; native
// callbacks into script pass 0.
using ProfilingReason = uint8_t;

// The debugger's profiling client, as the profiled call uses it.
class ProfilingClient {
public:
    virtual ~ProfilingClient() = default;
    virtual bool isAlreadyProfiling() const = 0;
    // Notes the start of an evaluation; answers its start time.
    virtual Seconds willEvaluateScript() = 0;
    virtual void didEvaluateScript(Seconds startTime, ProfilingReason) = 0;
};

// The profiling client of the debugger attached to a realm, or null; the
// debugger installs the lookup (none: no realm has one).
using ProfilingClientLookup = ProfilingClient* (*)(JSGlobalObject*);
void setProfilingClientLookup(ProfilingClientLookup);

// Calls the function; when it throws, stores the exception in the
// out-parameter, leaves none pending and answers undefined.
EncodedJSValue callCatchingException(JSGlobalObject*, JSValue function, const CallData&, JSValue thisValue, const MarkedArgumentBuffer& arguments, Exception*& returnedException);

// Calls the function inside one start and end report of the profiling
// client of the realm that is running (the entry scope's, else the given
// one), unless that client is profiling already. An exception stays pending.
EncodedJSValue profiledCall(JSGlobalObject*, ProfilingReason, JSValue function, const CallData&, JSValue thisValue, const MarkedArgumentBuffer& arguments);

} // namespace ZVN
