#include "interpreter/CallVariants.h"

#include "interpreter/Interpreter.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMEntryScope.h"

#include <atomic>

namespace ZVN {

static std::atomic<ProfilingClientLookup> s_profilingClientLookup { nullptr };

void setProfilingClientLookup(ProfilingClientLookup lookup)
{
    s_profilingClientLookup.store(lookup, std::memory_order_relaxed);
}

static ProfilingClient* profilingClientOf(JSGlobalObject* globalObject)
{
    ProfilingClientLookup lookup = s_profilingClientLookup.load(std::memory_order_relaxed);
    return lookup && globalObject ? lookup(globalObject) : nullptr;
}

static JSValue callThroughInterpreter(JSValue function, const CallData& callData, JSValue thisValue, const MarkedArgumentBuffer& arguments)
{
    return Interpreter::executeCall(asObject(function), callData, thisValue, 0, std::span<const JSValue>(arguments.data(), arguments.size()));
}

EncodedJSValue callCatchingException(JSGlobalObject* globalObject, JSValue function, const CallData& callData, JSValue thisValue, const MarkedArgumentBuffer& arguments, Exception*& returnedException)
{
    VM& vm = globalObject->vm();
    JSValue result = callThroughInterpreter(function, callData, thisValue, arguments);
    if (Exception* exception = vm.exception()) {
        returnedException = exception;
        // Other threads set other bits of the trap word: clearing the slot
        // goes with an atomic and-not of the exception bit.
        vm.clearPendingException();
        return JSValue::encode(jsUndefined());
    }
    // A call that returned without an exception always produced a value.
    RELEASE_ASSERT(result);
    return JSValue::encode(result);
}

EncodedJSValue profiledCall(JSGlobalObject* globalObject, ProfilingReason reason, JSValue function, const CallData& callData, JSValue thisValue, const MarkedArgumentBuffer& arguments)
{
    VM& vm = globalObject->vm();
    JSGlobalObject* profilingGlobalObject = globalObject;
    if (VMEntryScope* entryScope = vm.entryScope())
        profilingGlobalObject = entryScope->globalObject();
    ProfilingClient* client = profilingClientOf(profilingGlobalObject);
    if (!client || client->isAlreadyProfiling())
        return JSValue::encode(callThroughInterpreter(function, callData, thisValue, arguments));

    Seconds startTime = client->willEvaluateScript();
    JSValue result = callThroughInterpreter(function, callData, thisValue, arguments);
    // The call may have detached the debugger.
    if (ProfilingClient* clientAfterwards = profilingClientOf(profilingGlobalObject))
        clientAfterwards->didEvaluateScript(startTime, reason);
    return JSValue::encode(result);
}

} // namespace ZVN
