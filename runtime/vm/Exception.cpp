#include "runtime/vm/Exception.h"

#include "heap/CompleteSubspace.h"
#include "heap/SlotVisitorInlines.h"
#include "interpreter/Interpreter.h"
#include "ktl/threading/Locker.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

struct ExceptionLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(Exception, m_value) == Exception::offsetOfValue());
    static_assert(ZVN_FIELD_OFFSET(Exception, m_contextValue) == 16);
};

const ClassInfo Exception::s_info = ZVN_CLASS_INFO("Exception", nullptr, nullptr, noCellTypeRange(), Exception);

Exception::Exception(VM& vm, JSValue value)
    : JSCell(vm, vm.exceptionStructure)
    , m_value(value)
{
    RELEASE_ASSERT(!value.isCell() || value.asCell()->classInfo() != info());
}

Exception* Exception::create(VM& vm, JSValue value, StackCaptureMode mode)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::Exception, Exception>();
    auto* exception = new (memory) Exception(vm, value);
    exception->finishCreation(vm, mode);
    return exception;
}

void Exception::finishCreation(VM& vm, StackCaptureMode mode)
{
    if (mode == NoCapture)
        return;
    Vector<StackTraceFrame> frames;
    Interpreter::getStackTrace(vm, this, frames, 0, Options::exceptionStackTraceLimit());
    m_stack = std::move(frames);
    size_t bytes = m_stack.size() * sizeof(StackTraceFrame);
    if (bytes > extraMemoryReportThreshold)
        vm.heap.reportExtraMemoryAllocated(this, bytes);
}

void Exception::setContextValue(VM& vm, JSValue value)
{
    m_contextValue = value;
    vm.writeBarrier(this, value);
}

void Exception::rewrapForWasmCatch(JSGlobalObject*)
{
    // No WebAssembly code runs yet, so no WebAssembly catch clause can take
    // an exception; the WebAssembly exception objects come with it.
    RELEASE_ASSERT_NOT_REACHED();
}

Structure* Exception::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    if (prototype.isCell() && prototype.asCell()->isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, globalObject, prototype, TypeInfo(CellType, 0, 0x200), info());
}

void Exception::destroy(JSCell* cell)
{
    static_cast<Exception*>(cell)->~Exception();
}

size_t Exception::memoryFootprint(JSCell* cell)
{
    return JSCell::memoryFootprint(cell) + static_cast<Exception*>(cell)->m_stack.size() * sizeof(StackTraceFrame);
}

// Code blocks are not collected cells yet: a script frame keeps its callee
// alive only.
template<typename Append>
static void markFrames(Exception* exception, const Vector<StackTraceFrame>& frames, const Append& append)
{
    Locker locker { exception->cellLock() };
    for (const StackTraceFrame& frame : frames) {
        switch (frame.type()) {
        case StackTraceFrame::Type::Script:
            if (JSCell* callee = frame.callee())
                append(callee);
            break;
        case StackTraceFrame::Type::Wasm:
            break;
        case StackTraceFrame::Type::Invalid:
            RELEASE_ASSERT_NOT_REACHED();
        }
    }
}

void Exception::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSCell::markChildren(cell, visitor);
    auto* exception = static_cast<Exception*>(cell);
    visitor.append(exception->m_value);
    visitor.append(exception->m_contextValue);
    markFrames(exception, exception->m_stack, [&](JSCell* callee) { visitor.append(callee); });
    if (visitor.isFirstVisit())
        visitor.countExtraMemory(exception->m_stack.size() * sizeof(StackTraceFrame));
}

void Exception::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSCell::markChildrenAbstract(cell, visitor);
    auto* exception = static_cast<Exception*>(cell);
    for (JSValue value : { exception->m_value, exception->m_contextValue }) {
        if (value.isCell())
            visitor.appendIfUnmarked(value.asCell());
    }
    markFrames(exception, exception->m_stack, [&](JSCell* callee) { visitor.appendIfUnmarked(callee); });
    visitor.countExtraMemory(exception->m_stack.size() * sizeof(StackTraceFrame));
}

} // namespace ZVN
