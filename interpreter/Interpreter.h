#pragma once

// The native ways into script: calls and constructs of function objects
// (bound functions merged on the way), and what throwing asks of the
// interpreter. Every entry opens the VM's entry scope when none is open,
// checks the machine stack and whether entry is allowed, fills a
// PreparedCallFrame and hands it to vmEntryToJavaScript or vmEntryToNative.
//
// Stand-in until code blocks exist: a script callee cannot be prepared and
// its call throws an internal Error; no WebAssembly function reaches these
// entries yet (one that does ends the process). isExceptionCaught answers
// "not caught", getStackTrace captures no frames of the real stack (a test
// may hand it frames to report) and reportThrowToDebugger tells no debugger (it only counts
// its calls) until stack walking and the debugger exist.

#include "interpreter/CallFrame.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/Assertions.h"
#include "ktl/text/ASCIILiteral.h"
#include "runtime/error/StackTraceFrame.h"
#include "runtime/function/CallData.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"

#include <atomic>
#include <cstdint>
#include <span>

namespace ZVN {

class CachedCall;
class CallLinkInfo;
struct ClassInfo;
class CodeBlock;
class Exception;
class JSCell;
class JSCellButterfly;
class JSFunction;
struct JSONPEntry;
class SourceCode;
class UnlinkedProgramCodeBlock;
class JSGlobalObject;
class JSObject;
class VM;

// More arguments than this make a call or construct throw the stack-overflow
// RangeError before anything runs.
constexpr uint32_t maximumArgumentCountForNativeEntry = 1u << 20;

// What a call through a bound function reads of it.
struct BoundFunctionParts {
    JSObject* targetFunction { nullptr };
    JSValue boundThis;
    uint32_t boundArgumentCount { 0 };
    // The first three bound arguments; with more, all of them are in the
    // storage (raw doubles when its shape is the double shape).
    JSValue inlineArguments[3];
    JSCellButterfly* argumentStorage { nullptr };
    // Bound from tainted code.
    bool isTainted { false };
};

class Interpreter {
public:
    // Calls function with the given this value and arguments; the result, or
    // the empty value (or the Exception) with an exception pending. The realm
    // comes from the function; the global object argument is not consulted.
    static JSValue executeCall(JSGlobalObject*, JSObject* function, const CallData&, JSValue thisValue, const MarkedArgumentBuffer& arguments);
    // The general form: the context word goes into the VM entry record
    // (0 for every plain call).
    static JSValue executeCall(JSObject* function, const CallData&, JSValue thisValue, uint64_t context, std::span<const JSValue> arguments);

    // Constructs with the construct target; newTarget goes into the this
    // slot. Null with an exception pending on failure.
    static JSObject* executeConstruct(JSObject* constructor, const CallData& constructData, const MarkedArgumentBuffer& arguments, JSValue newTarget);
    static JSObject* executeConstruct(JSObject* constructor, const CallData& constructData, std::span<const JSValue> arguments, JSValue newTarget);

    // Runs a program (a classic script) on the realm of thisObject and
    // answers its completion value; on failure an exception is pending and
    // the answer is the empty value or the Exception. The global object
    // argument is not consulted; preparedCode is handed to global
    // declaration instantiation. Ends the process when the calling thread
    // does not hold the VM's API lock.
    static JSValue executeProgram(const SourceCode&, JSGlobalObject*, JSObject* thisObject, UnlinkedProgramCodeBlock* preparedCode = nullptr);
    // Performs the statements of a JSON-with-padding program in order and
    // answers the last one's result. Sets abandoned, having done nothing,
    // when the program must take the ordinary way instead.
    static JSValue executeJSONP(JSGlobalObject*, std::span<const JSONPEntry>, bool& abandoned);

    // Prepares a cached call's callee: its code block for calls, with its
    // entry address, the cached call linked into its incoming calls; null
    // when an exception is pending afterwards.
    static CodeBlock* prepareCachedCall(CachedCall&, JSFunction*);

    // The call target of a function object: a JSFunction answers from its
    // executable (marking bound functions), any other cell through its class.
    static CallData callDataForFunctionObject(JSObject*);

    // Bound functions register the reader of their parts with their class;
    // the bound path of executeCall uses it.
    using BoundFunctionReader = void (*)(JSObject*, BoundFunctionParts&);
    static void setBoundFunctionClass(const ClassInfo*, BoundFunctionReader);

    // Appends at most maxStackSize frames of the current stack, innermost
    // first, after skipping framesToSkip (and, with a caller, every frame up
    // to and including the first whose callee is the caller); owner is the
    // cell that will hold them. A call-link record and its owner name a call
    // that has already left its caller.
    static void getStackTrace(VM&, JSCell* owner, Vector<StackTraceFrame>& results, size_t framesToSkip = 0, size_t maxStackSize = SIZE_MAX,
        JSCell* caller = nullptr, JSCell* ownerOfCallLinkInfo = nullptr, CallLinkInfo* callLinkInfo = nullptr);
    // The frames getStackTrace reports in place of the real stack, for tests;
    // null for none.
    static void setStackForTesting(const Vector<StackTraceFrame>* frames) { s_stackForTesting = frames; }

    // Whether a catch handler of the script frames from the top call frame
    // will take the exception being thrown.
    static bool isExceptionCaught(VM&) { return false; }

    // The debugger hook of every ordinary throw; the frame is null when no
    // script frame throws.
    static void reportThrowToDebugger(VM&, JSGlobalObject*, CallFrame*, Exception*) { s_throwReportCount.fetch_add(1, std::memory_order_relaxed); }
    static uint64_t throwReportCount() { return s_throwReportCount.load(std::memory_order_relaxed); }

private:
    static inline std::atomic<uint64_t> s_throwReportCount { 0 };
    static inline const Vector<StackTraceFrame>* s_stackForTesting { nullptr };
};

// Calls a value: a TypeError with the caller's message when it cannot be
// called, else Interpreter::executeCall with context 0.
JSValue call(JSGlobalObject*, JSValue function, JSValue thisValue, const MarkedArgumentBuffer& arguments, ASCIILiteral errorMessage);

inline void Interpreter::getStackTrace(VM&, JSCell*, Vector<StackTraceFrame>& results, size_t framesToSkip, size_t maxStackSize, JSCell* caller, JSCell*, CallLinkInfo*)
{
    if (!s_stackForTesting)
        return;
    size_t skipped = 0;
    size_t appended = 0;
    bool foundCaller = !caller;
    for (const StackTraceFrame& frame : *s_stackForTesting) {
        if (appended >= maxStackSize)
            return;
        if (skipped < framesToSkip) {
            ++skipped;
            continue;
        }
        if (!foundCaller) {
            foundCaller = frame.callee() == caller;
            continue;
        }
        results.append(frame);
        ++appended;
    }
}

} // namespace ZVN
