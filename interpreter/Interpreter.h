#pragma once

// Calls into script from the runtime.
//
// Stand-in until the interpreter's entries into script exist: executeCall
// runs host functions only, on a frame laid out on the native stack (no VM
// entry record, no stack-limit check); a script function ends the process.

#include "interpreter/CallFrame.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/Assertions.h"
#include "runtime/function/CallData.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/object/JSValue.h"

namespace ZVN {

class JSGlobalObject;
class JSObject;

class Interpreter {
public:
    // Calls function with the given this value and arguments; the result, or
    // the empty value with an exception pending.
    static JSValue executeCall(JSGlobalObject* globalObject, JSObject* function, const CallData& callData, JSValue thisValue, const MarkedArgumentBuffer& arguments)
    {
        RELEASE_ASSERT_WITH_MESSAGE(callData.type == CallData::Type::Native, "Interpreter::executeCall: no entry into script yet");
        KTL::Vector<uint64_t, 16> registers;
        registers.resize(CallFrame::firstArgumentSlot + arguments.size());
        CallFrame* frame = CallFrame::fromRegisters(registers.data());
        frame->slot(CallFrameSlot::callerFrame) = 0;
        frame->slot(CallFrameSlot::returnPC) = 0;
        frame->slot(CallFrameSlot::codeBlock) = 0;
        frame->slot(CallFrameSlot::callee) = reinterpret_cast<uintptr_t>(function);
        frame->slot(CallFrameSlot::argumentCountIncludingThis) = arguments.size() + 1;
        frame->slot(CallFrameSlot::thisArgument) = JSValue::encode(thisValue);
        for (uint32_t i = 0; i < arguments.size(); ++i)
            frame->r(CallFrame::firstArgumentSlot + i) = JSValue::encode(arguments.at(i));
        return JSValue::decode(callData.native.function(globalObject, frame));
    }
};

} // namespace ZVN
