#pragma once

// A prepared call of one script function that native loops (sort
// comparators, replacement functions, iterator and collection callbacks)
// make many times: the stack check, the argument reservation and the
// preparation of the callee are paid once, the arguments live in a reusable
// buffer (8 values inline), and calls with up to five arguments to callees
// that need no slots for missing arguments go through the fixed-arity
// entries without the buffer or the frame record.
//
// Always an object of its caller's stack frame: the collector finds the
// inline values by scanning the machine stack, and an out-of-line buffer
// registers itself with the heap once it holds a cell.
//
// Stand-in until code blocks exist: preparing the callee throws an internal
// Error (construction then leaves it pending), so no cached call is linked
// into a code block's incoming calls yet and every call fails the same way.

#include "interpreter/NativeEntry.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/object/JSValue.h"

#include <cstdint>
#include <optional>

namespace ZVN {

class CodeBlock;
class FunctionExecutable;
class JSFunction;
class JSGlobalObject;
class JSObject;
class VM;

class CachedCall {
public:
    // The kind in a code block's list of incoming calls.
    static constexpr uint8_t incomingCallKind = 3;

    // Prepares function (a script function) for calls with exactly
    // argumentCount arguments; on failure an exception is pending and the
    // caller only destroys the object.
    CachedCall(JSGlobalObject*, JSFunction*, int argumentCount);
    ~CachedCall();
    CachedCall(const CachedCall&) = delete;
    CachedCall& operator=(const CachedCall&) = delete;

    void setThis(JSValue thisValue) { m_frame.thisValue = JSValue::encode(thisValue); }
    void clearArguments()
    {
        m_arguments.clear();
        m_arguments.setOverflowed(false);
    }
    void appendArgument(JSValue value) { m_arguments.append(value); }
    // Calls with the current this value and the argumentCount values
    // appended since clearArguments; the empty value with the exception
    // pending when anything throws.
    JSValue call();
    // Prepares the callee again after its code block went away.
    CodeBlock* relink();

    const MarkedArgumentBuffer& arguments() const { return m_arguments; }
    const PreparedCallFrame& frame() const { return m_frame; }
    bool isLinked() const { return m_next || m_previous; }
    bool ownsEntryScope() const { return m_entryScope.has_value(); }

private:
    friend class Interpreter;

    // Links of the callee's code block's incoming-call list.
    CachedCall* m_next { nullptr };
    CachedCall* m_previous { nullptr };
    uint8_t m_kind { incomingCallKind };
    VM& m_vm;
    // Open when this call made the VM's outermost entry.
    std::optional<VMEntryScope> m_entryScope;
    PreparedCallFrame m_frame {};
    MarkedArgumentBuffer m_arguments;
    FunctionExecutable* m_functionExecutable { nullptr };
    JSObject* m_scope { nullptr };
    JSFunction* m_function { nullptr };
    const void* m_entryAddress { nullptr };
    uint32_t m_numParameters { 0 };
    uint32_t m_argumentCount { 0 };
};

} // namespace ZVN
