// Throwing: how a thrown value becomes the VM's pending exception. Every
// throwing operation ends here, so the common path stays short and out of
// line; the breakpoint of breakOnThrow sits behind a cold call.

#include "interpreter/CallFrame.h"
#include "interpreter/Interpreter.h"
#include "ktl/print/DataLog.h"
#include "llint/LLIntEntry.h"
#include "runtime/bytecode/WatchpointClients.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/VM.h"

namespace ZVN {

// A callee slot that holds a native callee rather than a cell.
static constexpr uint64_t nativeCalleeMask = 0xfffe000000000007ull;
static constexpr uint64_t nativeCalleeTag = 3;

// The innermost frame that script threw from: frames of native callees are
// passed over, across VM entries; null when no script frame is on the stack.
static CallFrame* throwOriginFrame(VM& vm)
{
    CallFrame* frame = vm.topCallFrame;
    EntryFrame* entryFrame = vm.topEntryFrame;
    while (frame) {
        uint64_t callee = frame->calleeBits();
        if ((callee & nativeCalleeMask) != nativeCalleeTag) {
            // A cell callee: its realm must be known. The realm's callee of
            // partially initialised frames comes with the realm set-up, so
            // every cell callee is an origin until then.
            if (JSValue::decode(callee).isCell())
                RELEASE_ASSERT(reinterpret_cast<JSCell*>(callee)->structure()->realm());
            return frame;
        }
        CallFrame* caller = frame->callerFrame();
        if (entryFrame && reinterpret_cast<void*>(caller) == reinterpret_cast<void*>(entryFrame)) {
            VMEntryRecord* record = vmEntryRecord(entryFrame);
            caller = record->previousTopCallFrame;
            entryFrame = record->previousTopEntryFrame;
        }
        frame = caller;
    }
    return nullptr;
}

namespace {
struct CodeBlockOfFrame {
    const CodeBlock* codeBlock;
    void dump(PrintStream& out) const
    {
        if (codeBlock)
            codeBlock->dump(out);
        else
            out.print("<null codeBlock>");
    }
};
} // namespace

// Names the throwing frame on one locked line and stops in a breakpoint: on
// Linux SIGTRAP, which ends the process unless a debugger takes it.
static NEVER_INLINE void breakOnThrow(CallFrame* frame)
{
    dataLog("Throwing exception in call frame ", RawPointer(frame), " for code block ", CodeBlockOfFrame { frame ? frame->codeBlock() : nullptr }, "\n");
    asm volatile("int3");
}

Exception* VM::throwException(JSGlobalObject* globalObject, Exception* exception)
{
    if (UNLIKELY(isTerminationException(m_exception)))
        return m_exception;
    if (UNLIKELY(isTerminationException(exception))) {
        m_exception = exception;
        lastException = exception;
        m_traps.setTrapBit(VMTraps::ExceptionTrap);
        return exception;
    }

    CallFrame* origin = throwOriginFrame(*this);
    if (UNLIKELY(Options::breakOnThrow()))
        breakOnThrow(origin);
    Interpreter::reportThrowToDebugger(*this, globalObject, origin, exception);
    // Recording the realm's async context comes with the realm's tuple.

    m_exception = exception;
    lastException = exception;
    if (exception)
        m_traps.setTrapBit(VMTraps::ExceptionTrap);
    return exception;
}

Exception* VM::throwException(JSGlobalObject* globalObject, JSValue thrown)
{
    if (thrown.isCell() && thrown.asCell()->classInfo() == Exception::info())
        return throwException(globalObject, static_cast<Exception*>(thrown.asCell()));
    // A trace is captured unless script certainly catches the throw; a
    // debugger attached to the realm wants one either way.
    bool skipCapture = !(globalObject && globalObject->debugger()) && Interpreter::isExceptionCaught(*this);
    return throwException(globalObject, Exception::create(*this, thrown, skipCapture ? Exception::NoCapture : Exception::Capture));
}

void VM::throwTerminationIfRequested()
{
    if (isTerminationException(m_exception))
        return;
    if (m_traps.needHandling(VMTraps::TerminationTrap))
        m_traps.handleTraps(VMTraps::TerminationTrap);
    if (isTerminationException(m_exception))
        return;
    if (m_terminationRequested && !m_traps.deferTerminationCount())
        m_traps.throwTerminationException();
}

} // namespace ZVN
