#pragma once

// The frame of every call in interpreted, compiled and host code: 64-bit
// registers addressed from the frame pointer, in this order: caller frame,
// return address, code block, callee, argument count including this (low 32
// bits) with the call-site index (high 32 bits), this, then the arguments.
// Locals lie below the frame at negative indices.
//
// Stand-in until frames are built: the slot order and plain slot access, no
// stack walking, code origins or frame names yet.

#include "runtime/object/JSValue.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

class CodeBlock;
class JSCell;
class JSObject;

enum class CallFrameSlot : int {
    callerFrame = 0,
    returnPC = 1,
    codeBlock = 2,
    callee = 3,
    argumentCountIncludingThis = 4,
    thisArgument = 5,
    firstArgument = 6,
};

// The entry routine's frame (llint/LLIntEntry.h); its VMEntryRecord lies
// directly below it.
class EntryFrame;

class CallFrame {
public:
    static constexpr int callerFrameSlot = static_cast<int>(CallFrameSlot::callerFrame);
    static constexpr int returnPCSlot = static_cast<int>(CallFrameSlot::returnPC);
    static constexpr int codeBlockSlot = static_cast<int>(CallFrameSlot::codeBlock);
    static constexpr int calleeSlot = static_cast<int>(CallFrameSlot::callee);
    static constexpr int argumentCountIncludingThisSlot = static_cast<int>(CallFrameSlot::argumentCountIncludingThis);
    static constexpr int thisArgumentSlot = static_cast<int>(CallFrameSlot::thisArgument);
    static constexpr int firstArgumentSlot = static_cast<int>(CallFrameSlot::firstArgument);
    // Caller frame, return address, code block, callee, argument count.
    static constexpr int headerSizeInRegisters = 5;

    static CallFrame* fromRegisters(uint64_t* registers) { return reinterpret_cast<CallFrame*>(registers); }
    uint64_t* registers() { return reinterpret_cast<uint64_t*>(this); }
    const uint64_t* registers() const { return reinterpret_cast<const uint64_t*>(this); }

    uint64_t& slot(CallFrameSlot which) { return registers()[static_cast<int>(which)]; }
    uint64_t slot(CallFrameSlot which) const { return registers()[static_cast<int>(which)]; }
    // Register index: negative for locals, 0 and up for the header, this and
    // the arguments.
    uint64_t& r(int index) { return registers()[index]; }

    CallFrame* callerFrame() const { return reinterpret_cast<CallFrame*>(slot(CallFrameSlot::callerFrame)); }
    void* returnPC() const { return reinterpret_cast<void*>(slot(CallFrameSlot::returnPC)); }
    CodeBlock* codeBlock() const { return reinterpret_cast<CodeBlock*>(slot(CallFrameSlot::codeBlock)); }
    uint64_t calleeBits() const { return slot(CallFrameSlot::callee); }
    JSValue calleeValue() const { return JSValue::decode(slot(CallFrameSlot::callee)); }
    JSObject* jsCallee() const { return reinterpret_cast<JSObject*>(slot(CallFrameSlot::callee)); }
    uint32_t argumentCountIncludingThis() const { return static_cast<uint32_t>(slot(CallFrameSlot::argumentCountIncludingThis)); }
    uint32_t argumentCount() const { return argumentCountIncludingThis() - 1; }
    uint32_t callSiteIndex() const { return static_cast<uint32_t>(slot(CallFrameSlot::argumentCountIncludingThis) >> 32); }
    void setCallSiteIndex(uint32_t index)
    {
        uint64_t& word = slot(CallFrameSlot::argumentCountIncludingThis);
        word = (word & 0xffffffffu) | (static_cast<uint64_t>(index) << 32);
    }
    JSValue thisValue() const { return JSValue::decode(slot(CallFrameSlot::thisArgument)); }
    // Argument i after this; undefined past the passed arguments.
    JSValue argument(unsigned i) const
    {
        if (i >= argumentCount())
            return jsUndefined();
        return JSValue::decode(registers()[firstArgumentSlot + i]);
    }
};

} // namespace ZVN
