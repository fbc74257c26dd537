#pragma once

// What the native entries into script share (calls and constructs, cached
// calls, program execution): the entry scope that the outermost entry opens,
// the stack and entry checks, the deferral of trap servicing while a callee
// is prepared, and the preparation of a script callee's code block.

#include "ktl/core/Compiler.h"
#include "llint/LLIntEntry.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/object/JSValue.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMEntryScope.h"

#include <optional>

namespace ZVN {

class CodeBlock;
class JSCell;
class JSGlobalObject;

// The record from which the entry routines build the first call frame.
using PreparedCallFrame = EntryFrameDescription;

// Entering while entry is forbidden and crashOnDisallowedVMEntry is set.
constexpr int disallowedVMEntryCrashReason = 1886;

// Opens the VM's entry scope when none is open and clears the last
// exception; on the way out closes the scope it opened and sets the VM's
// entered flag.
class NativeEntryScope {
public:
    NativeEntryScope(VM&, JSGlobalObject*);
    ~NativeEntryScope();
    NativeEntryScope(const NativeEntryScope&) = delete;
    NativeEntryScope& operator=(const NativeEntryScope&) = delete;

private:
    VM& m_vm;
    std::optional<VMEntryScope> m_scope;
};

// Trap servicing waits while the scope lives; the flag's earlier value comes
// back at its end.
class TrapDeferralScope {
public:
    explicit TrapDeferralScope(VM& vm)
        : m_vm(vm)
        , m_wasDeferred(vm.traps().setTrapHandlingDisabled(true))
    {
    }
    ~TrapDeferralScope() { m_vm.traps().setTrapHandlingDisabled(m_wasDeferred); }
    TrapDeferralScope(const TrapDeferralScope&) = delete;
    TrapDeferralScope& operator=(const TrapDeferralScope&) = delete;

private:
    VM& m_vm;
    bool m_wasDeferred;
};

// The realm of a cell's structure; a structure without one ends the process.
JSGlobalObject* realmOfCell(const JSCell*);
bool machineStackIsBelowSoftLimit(VM&);
// Throws the RangeError "Maximum call stack size exceeded." and returns what
// throwing answers.
JSValue throwStackOverflowForEntry(VM&, JSGlobalObject*);
// Ends the process under crashOnDisallowedVMEntry, else throws the
// stack-overflow RangeError.
void refuseDisallowedEntry(VM&, JSGlobalObject*);

// The code block a script executable runs for a call or construct. Stand-in
// until code blocks exist: throws an internal Error and answers null.
CodeBlock* prepareScriptCodeBlock(VM&, JSGlobalObject*, CodeSpecializationKind);

} // namespace ZVN
