#pragma once

// A frame operand: locals below the frame (local n at -1 - n), the header
// slots 0-4, `this` at 5, the arguments after it, and from 0x40000000 the
// code block's constant registers.
//
// Stand-in until code blocks are built: the encoding and the dump.

#include <cstdint>

namespace KTL {
class PrintStream;
}

namespace ZVN {

class VirtualRegister {
public:
    static constexpr int32_t firstConstantRegisterIndex = 0x40000000;
    static constexpr int32_t invalidVirtualRegister = 0x3fffffff;
    static constexpr int32_t codeBlockSlot = 2;
    static constexpr int32_t thisSlot = 5;

    constexpr VirtualRegister() = default;
    constexpr explicit VirtualRegister(int32_t offset)
        : m_offset(offset)
    {
    }

    constexpr int32_t offset() const { return m_offset; }
    constexpr bool isValid() const { return m_offset != invalidVirtualRegister; }
    constexpr bool isLocal() const { return m_offset < 0; }
    constexpr bool isConstant() const { return m_offset >= firstConstantRegisterIndex; }
    constexpr uint32_t toConstantIndex() const { return static_cast<uint32_t>(m_offset) - firstConstantRegisterIndex; }

    void dump(KTL::PrintStream&) const;

private:
    int32_t m_offset { invalidVirtualRegister };
};

} // namespace ZVN
