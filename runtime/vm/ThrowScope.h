#pragma once

// The scope passed by reference to every function that can throw; its first
// word is the VM. Its exception test is the object model's exception check:
// pending traps (0x17) are serviced first, then the exception slot is read.

#include "runtime/vm/VM.h"

namespace ZVN {

class ThrowScope {
public:
    explicit ThrowScope(VM& vm)
        : m_vm(vm)
    {
    }
    ThrowScope(const ThrowScope&) = delete;
    ThrowScope& operator=(const ThrowScope&) = delete;

    VM& vm() const { return m_vm; }
    Exception* exception() const { return m_vm.exceptionAfterServicingTraps(); }
    void release() { }

private:
    VM& m_vm;
};

#define DECLARE_THROW_SCOPE(vm) ::ZVN::ThrowScope throwScope(vm)

#define RETURN_IF_EXCEPTION(scope, value)  \
    do {                                   \
        if (UNLIKELY((scope).exception())) \
            return value;                  \
    } while (false)

} // namespace ZVN
