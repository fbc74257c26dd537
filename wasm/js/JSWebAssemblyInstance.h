#pragma once

// What the WebAssembly fault handling needs of an instance: telling an
// instance cell from anything else, and the two fields in which the fault
// handler leaves the trap for the fault trampoline.
//
// Stand-in until the WebAssembly JavaScript interface exists: the class is
// only the cell header (structure id, indexing byte, type byte, flags, cell
// state) and the two fault fields; nothing creates instances yet.

#include "ktl/core/Compiler.h"
#include "runtime/object/JSType.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

class JSWebAssemblyInstance {
public:
    static constexpr ptrdiff_t offsetOfCellType() { return 5; }

    // The instance at address, or null when address is null or the cell
    // there is of another type.
    static JSWebAssemblyInstance* fromCellAddress(uintptr_t address)
    {
        if (!address)
            return nullptr;
        if (*reinterpret_cast<const volatile uint8_t*>(address + offsetOfCellType()) != WebAssemblyInstanceType)
            return nullptr;
        return reinterpret_cast<JSWebAssemblyInstance*>(address);
    }

    uint32_t faultTrapKind() const { return m_faultTrapKind; }
    void setFaultTrapKind(uint32_t kind) { m_faultTrapKind = kind; }
    uintptr_t faultingInstructionAddress() const { return m_faultingInstructionAddress; }
    void setFaultingInstructionAddress(uintptr_t address) { m_faultingInstructionAddress = address; }

    // For tests, which lay instances out by hand.
    explicit JSWebAssemblyInstance(uint8_t cellType = WebAssemblyInstanceType)
        : m_cellType(cellType)
    {
    }

private:
    uint32_t m_structureID { 0 };
    uint8_t m_indexingTypeAndMisc { 0 };
    uint8_t m_cellType;
    uint8_t m_typeInfoFlags { 0 };
    uint8_t m_cellState { 0 };
    uint32_t m_faultTrapKind { 0 };
    uintptr_t m_faultingInstructionAddress { 0 };
};

} // namespace ZVN
