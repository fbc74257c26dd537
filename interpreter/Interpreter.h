#pragma once

// Calls into script from the runtime, and what throwing asks of the
// interpreter.
//
// Stand-in until the interpreter's entries into script and its stack walking
// exist: executeCall runs host functions only, on a frame laid out on the
// native stack (no VM entry record, no stack-limit check; a script callee
// ends the process), executeConstruct runs host constructors only, in the same
// way, isExceptionCaught answers "not caught", getStackTrace captures no frames
// of the real stack (a test may hand it frames to report) and
// reportThrowToDebugger tells no debugger (it only counts its calls).

#include "interpreter/CallFrame.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/Assertions.h"
#include "runtime/error/StackTraceFrame.h"
#include "runtime/function/CallData.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"

#include <atomic>
#include <cstdint>

namespace ZVN {

class CallLinkInfo;
class Exception;
class JSCell;
class JSGlobalObject;
class JSObject;
class VM;

class Interpreter {
public:
    // Calls function with the given this value and arguments; the result, or
    // the empty value with an exception pending.
    static JSValue executeCall(JSGlobalObject* globalObject, JSObject* function, const CallData& callData, JSValue thisValue, const MarkedArgumentBuffer& arguments)
    {
        RELEASE_ASSERT_WITH_MESSAGE(callData.type == CallData::Type::Native, "Interpreter::executeCall: no entry into script yet");
        // The host function's frame: the header, this, then the arguments.
        constexpr uint32_t inlineArguments = 8;
        uint64_t inlineFrame[CallFrame::firstArgumentSlot + inlineArguments] {};
        uint32_t argumentCount = arguments.size();
        uint64_t* registers = inlineFrame;
        Vector<uint64_t> outOfLineFrame;
        if (argumentCount > inlineArguments) {
            outOfLineFrame.resize(CallFrame::firstArgumentSlot + argumentCount);
            registers = outOfLineFrame.data();
        }
        CallFrame* frame = CallFrame::fromRegisters(registers);
        frame->slot(CallFrameSlot::callee) = JSValue::encode(JSValue(reinterpret_cast<JSCell*>(function)));
        frame->slot(CallFrameSlot::argumentCountIncludingThis) = argumentCount + 1;
        frame->slot(CallFrameSlot::thisArgument) = JSValue::encode(thisValue);
        for (uint32_t i = 0; i < argumentCount; ++i)
            registers[CallFrame::firstArgumentSlot + i] = JSValue::encode(arguments.at(i));
        return JSValue::decode(callData.native.function(globalObject, frame));
    }

    // Constructs with constructor's construct target and the given new.target;
    // the new object, or null with an exception pending.
    static JSObject* executeConstruct(JSGlobalObject* globalObject, JSObject* constructor, const CallData& constructData, const MarkedArgumentBuffer& arguments, JSValue newTarget)
    {
        RELEASE_ASSERT_WITH_MESSAGE(constructData.type == CallData::Type::Native, "Interpreter::executeConstruct: no entry into script yet");
        // A constructor's this slot carries new.target.
        JSValue result = executeCall(globalObject, constructor, constructData, newTarget, arguments);
        if (!result.isCell() || !result.asCell()->isObject())
            return nullptr;
        return reinterpret_cast<JSObject*>(result.asCell());
    }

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
