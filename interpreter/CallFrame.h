#pragma once

// The frame of every call, a sequence of 64-bit registers: caller frame,
// return address, code block, callee, the argument count including this
// (low 32 bits) with the call-site index (high 32 bits), this, then the
// arguments.
//
// Stand-in until the interpreter exists: the layout and the reads that host
// functions make of their frame; no frame queries, no stack walking.

#include "runtime/object/JSValue.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

class JSObject;

class CallFrame {
public:
    static constexpr int callerFrameSlot = 0;
    static constexpr int returnPCSlot = 1;
    static constexpr int codeBlockSlot = 2;
    static constexpr int calleeSlot = 3;
    static constexpr int argumentCountIncludingThisSlot = 4;
    static constexpr int thisArgumentSlot = 5;
    static constexpr int firstArgumentSlot = 6;
    static constexpr int headerSizeInRegisters = thisArgumentSlot;

    static CallFrame* fromRegisters(uint64_t* registers) { return reinterpret_cast<CallFrame*>(registers); }

    CallFrame* callerFrame() const { return reinterpret_cast<CallFrame*>(slot(callerFrameSlot)); }
    JSValue calleeValue() const { return JSValue::decode(slot(calleeSlot)); }
    JSObject* jsCallee() const { return reinterpret_cast<JSObject*>(slot(calleeSlot)); }
    uint32_t argumentCountIncludingThis() const { return static_cast<uint32_t>(slot(argumentCountIncludingThisSlot)); }
    uint32_t argumentCount() const { return argumentCountIncludingThis() - 1; }
    JSValue thisValue() const { return JSValue::decode(slot(thisArgumentSlot)); }
    // Undefined past the passed arguments.
    JSValue argument(uint32_t index) const
    {
        if (index >= argumentCount())
            return jsUndefined();
        return JSValue::decode(slot(firstArgumentSlot + index));
    }

private:
    uint64_t slot(int index) const { return reinterpret_cast<const uint64_t*>(this)[index]; }
};

} // namespace ZVN
