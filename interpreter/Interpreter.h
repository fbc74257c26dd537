#pragma once

// Calls into script from the runtime, and what throwing asks of the
// interpreter.
//
// Stand-in until the interpreter's entries into script and its stack walking
// exist: executeCall runs host functions only, on a frame laid out on the
// native stack (no VM entry record, no stack-limit check; a script callee
// ends the process), isExceptionCaught answers "not caught" and
// reportThrowToDebugger tells no debugger (it only counts its calls).

#include "interpreter/CallFrame.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/Assertions.h"
#include "runtime/function/CallData.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/object/JSValue.h"

#include <atomic>
#include <cstdint>

namespace ZVN {

class Exception;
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

    // Whether a catch handler of the script frames from the top call frame
    // will take the exception being thrown.
    static bool isExceptionCaught(VM&) { return false; }

    // The debugger hook of every ordinary throw; the frame is null when no
    // script frame throws.
    static void reportThrowToDebugger(VM&, JSGlobalObject*, CallFrame*, Exception*) { s_throwReportCount.fetch_add(1, std::memory_order_relaxed); }
    static uint64_t throwReportCount() { return s_throwReportCount.load(std::memory_order_relaxed); }

private:
    static inline std::atomic<uint64_t> s_throwReportCount { 0 };
};

} // namespace ZVN
