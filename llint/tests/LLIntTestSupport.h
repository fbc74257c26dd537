#pragma once

// The engine, a VM and a realm for the interpreter's tests, the hand-written
// callee of LLIntTestCode.S (and its generated twin), and the hook through
// which that callee hands its frame to the test.

#include "interpreter/CallFrame.h"
#include "llint/LLIntEntry.h"
#include "llint/LLIntSlowPaths.h"

#include <functional>

namespace ZVN {
class JSCell;
class JSGlobalObject;
class VM;
} // namespace ZVN

extern "C" {
extern ZVN::LLInt::SlowPathReturnType (*llintTestHook)(ZVN::CallFrame*);
void llintTestCallee();
[[noreturn]] void llintTestDispatch(const void* handler, const uint8_t* instructions, ZVN::CallFrame*);
uint64_t* llintTestRunArityFixup(const void* thunk, uint64_t* stackPointer, uint32_t missingSlots, uint32_t frameWordsLess5);
uint64_t llintTestCallKeepingCalleeSaves(const void* function, const void* a, const void* b, const void* c);
}

namespace ZVN::LLIntTest {

// Initialises the engine once; the VM and realm live for the process.
VM& vm();
JSGlobalObject* globalObject();
// A plain object of the realm, the callee of the test frames.
JSCell* calleeCell();

using Hook = std::function<LLInt::SlowPathReturnType(CallFrame*)>;
// Sets what the callee does with its frame while the scope lives.
class ScopedHook {
public:
    explicit ScopedHook(Hook);
    ~ScopedHook();

private:
    Hook m_previous;
};

// The static callee, or the same code assembled into executable memory
// (null without the JIT).
const void* staticCallee();
const void* generatedCallee();

inline LLInt::SlowPathReturnType returnValue(JSValue value) { return { JSValue::encode(value), 0 }; }
inline LLInt::SlowPathReturnType throwFromCallee() { return { 0, LLInt::exceptionStatus }; }

} // namespace ZVN::LLIntTest
