#pragma once

// A frame of a host call built on the test's stack, as the interpreter's
// entry builds one: the callee (none unless given), the receiver (new.target
// for a construct entry), then the arguments.

#include "interpreter/CallFrame.h"
#include "ktl/core/Assertions.h"
#include "runtime/object/JSValue.h"

#include <cstdint>
#include <initializer_list>

namespace ZVN {

struct HostFrame {
    static constexpr unsigned maximumArguments = 8;

    uint64_t registers[CallFrame::firstArgumentSlot + maximumArguments] {};

    HostFrame(JSValue thisValue, std::initializer_list<JSValue> arguments, JSValue callee = JSValue())
    {
        RELEASE_ASSERT(arguments.size() <= maximumArguments);
        registers[CallFrame::calleeSlot] = JSValue::encode(callee);
        registers[CallFrame::argumentCountIncludingThisSlot] = 1 + arguments.size();
        registers[CallFrame::thisArgumentSlot] = JSValue::encode(thisValue);
        unsigned i = 0;
        for (JSValue argument : arguments)
            registers[CallFrame::firstArgumentSlot + i++] = JSValue::encode(argument);
    }
    CallFrame* frame() { return CallFrame::fromRegisters(registers); }
};

} // namespace ZVN
