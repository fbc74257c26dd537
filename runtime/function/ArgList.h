#pragma once

// A read-only view of call arguments: a values pointer and a count. Reading
// past the end gives undefined, as a call's missing arguments are.
// Stand-in: only the empty list and lists over caller-owned values; the
// views over argument buffers and call frames come with the call machinery.

#include "ktl/core/Allocation.h"
#include "runtime/object/JSValue.h"

#include <cstdint>

namespace ZVN {

class ArgList {
    KTL_MAKE_FAST_ALLOCATED;

public:
    ArgList() = default;
    ArgList(const EncodedJSValue* args, uint32_t argCount)
        : m_args(args)
        , m_argCount(argCount)
    {
    }

    uint32_t size() const { return m_argCount; }
    bool isEmpty() const { return !m_argCount; }
    JSValue at(uint32_t index) const
    {
        if (index >= m_argCount)
            return jsUndefined();
        return JSValue::decode(m_args[index]);
    }

private:
    const EncodedJSValue* m_args { nullptr };
    uint32_t m_argCount { 0 };
};

} // namespace ZVN
