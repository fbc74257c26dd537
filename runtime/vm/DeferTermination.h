#pragma once

// Holds back a termination request of the VM while runtime code must not be
// interrupted (a realm property being created, static properties being
// reified); the outermost scope re-raises it when it closes.
//
// Stand-in until the traps service termination: the scope only counts the
// open levels on the VM; no termination is held back or re-raised yet.

#include "ktl/core/Assertions.h"
#include "runtime/vm/VM.h"

namespace ZVN {

class DeferTerminationScope {
public:
    explicit DeferTerminationScope(VM& vm)
        : m_vm(vm)
    {
        ++m_vm.terminationDeferralDepth;
    }

    ~DeferTerminationScope()
    {
        RELEASE_ASSERT(m_vm.terminationDeferralDepth);
        --m_vm.terminationDeferralDepth;
    }

    DeferTerminationScope(const DeferTerminationScope&) = delete;
    DeferTerminationScope& operator=(const DeferTerminationScope&) = delete;

private:
    VM& m_vm;
};

} // namespace ZVN
