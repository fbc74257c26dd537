#pragma once

// The cell that carries every thrown value: the VM's pending exception, the
// unwinder and the catch handlers see the value through it. It also keeps the
// stack as it was at the throw, a context value the VM may record at the
// throw, and whether the debugger has been told of it.

#include "ktl/containers/Vector.h"
#include "runtime/error/StackTraceFrame.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"

namespace ZVN {

class Exception : public JSCell {
public:
    DECLARE_INFO;

    enum StackCaptureMode : uint8_t {
        Capture = 0,
        NoCapture = 1,
    };

    static Exception* create(VM&, JSValue thrownValue, StackCaptureMode = Capture);
    static Structure* createStructure(VM&, JSGlobalObject* = nullptr, JSValue prototype = jsNull());

    JSValue value() const { return m_value; }
    JSValue contextValue() const { return m_contextValue; }
    void setContextValue(VM&, JSValue);
    const Vector<StackTraceFrame>& stack() const { return m_stack; }
    bool debuggerNotified() const { return m_debuggerNotified; }
    void setDebuggerNotified() { m_debuggerNotified = true; }

    // Replaces the value by a WebAssembly exception object carrying it, when
    // a WebAssembly catch clause for script exceptions takes it.
    void rewrapForWasmCatch(JSGlobalObject*);

    static void destroy(JSCell*);
    static size_t memoryFootprint(JSCell*);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    static constexpr ptrdiff_t offsetOfValue() { return 8; }
    // Captured frames above this many bytes are reported to the heap.
    static constexpr size_t extraMemoryReportThreshold = 256;

private:
    friend struct ExceptionLayoutChecks;
    Exception(VM&, JSValue);
    void finishCreation(VM&, StackCaptureMode);

    JSValue m_value;
    JSValue m_contextValue;
    Vector<StackTraceFrame> m_stack;
    bool m_debuggerNotified { false };
};

} // namespace ZVN
