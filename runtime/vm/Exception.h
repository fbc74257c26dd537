#pragma once

// The cell that carries a thrown value while it is the VM's pending exception.
//
// Stand-in: it holds the value and whether a stack trace was asked for; the
// capture itself comes with the stack visitor.

#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"

namespace ZVN {

class Exception : public JSCell {
public:
    DECLARE_INFO;

    enum StackCaptureAction : uint8_t {
        CaptureStack = 0,
        DoNotCaptureStack = 1,
    };

    static Exception* create(VM&, JSValue thrownValue, StackCaptureAction = CaptureStack);
    static Structure* createStructure(VM&);

    JSValue value() const { return m_value; }
    // Whether the thrower asked for the stack trace (no debugger watched and
    // the throw was not certain to be caught).
    bool stackCaptureRequested() const { return m_stackCaptureAction == CaptureStack; }

    static constexpr ptrdiff_t offsetOfValue() { return 8; }

private:
    friend struct ExceptionLayoutChecks;
    Exception(VM&, JSValue, StackCaptureAction);

    JSValue m_value;
    StackCaptureAction m_stackCaptureAction;
};

} // namespace ZVN
