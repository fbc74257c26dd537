#pragma once

// Where a variable of a scope lives: nowhere, in a stack operand of the
// frame, in a slot of a scope object, or in a slot of a captured-arguments
// object. The bytecode generator prints these in its environment dumps.

#include "runtime/bytecode/VirtualRegister.h"

#include <cstdint>

namespace KTL {
class PrintStream;
}

namespace ZVN {

enum class VariableKind : uint8_t {
    Invalid = 0,
    Scope = 1,
    Stack = 2,
    DirectArgument = 3,
};

// "Invalid", "Scope", "Stack" or "DirectArgument"; any other kind ends the
// process.
void printVariableKind(KTL::PrintStream&, VariableKind);

class VariableOffset {
public:
    // A scope or captured-argument slot index with this value names no slot.
    static constexpr uint32_t invalidIndex = 0xffffffff;

    constexpr VariableOffset() = default;
    constexpr VariableOffset(VariableKind kind, uint32_t value)
        : m_kind(kind)
        , m_value(value)
    {
    }
    static constexpr VariableOffset scope(uint32_t index) { return { VariableKind::Scope, index }; }
    static constexpr VariableOffset stack(VirtualRegister reg) { return { VariableKind::Stack, static_cast<uint32_t>(reg.offset()) }; }
    static constexpr VariableOffset directArgument(uint32_t index) { return { VariableKind::DirectArgument, index }; }

    constexpr VariableKind kind() const { return m_kind; }
    constexpr uint32_t value() const { return m_value; }
    constexpr VirtualRegister stackOffset() const { return VirtualRegister(static_cast<int32_t>(m_value)); }

    // "invalid", "scope<n>", the stack operand, "capturedArgument<n>"; a
    // missing slot prints "Invalid" after the word. Any other kind ends the
    // process.
    void dump(KTL::PrintStream&) const;

private:
    VariableKind m_kind { VariableKind::Invalid };
    uint32_t m_value { 0 };
};

} // namespace ZVN
