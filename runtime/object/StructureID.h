#pragma once

// The 32-bit handle of a structure: the low 32 bits of its address in the one
// structure region. 0 means no structure; bit 0 set marks a nuked handle that
// an object carries while its storage and structure are being replaced.
//
// Decoding adds the handle, bit 0 cleared, to the configuration block's
// structureIDBase (the region base with its low 32 bits cleared). This equals
// OR-ing the region base in, and stays right for a region smaller than 4 GiB
// whose base has bit 31 set, where adding the base itself would not. Every
// tier decodes the same way.

#include "heap/StructureHeap.h"
#include "ktl/core/Compiler.h"

#include <cstdint>

namespace ZVN {

class Structure;

class StructureID {
public:
    static constexpr uint32_t nukedBit = 1;

    constexpr StructureID() = default;
    explicit constexpr StructureID(uint32_t bits)
        : m_bits(bits)
    {
    }

    static StructureID encode(const Structure* structure)
    {
        return StructureID(structureIDFromAddress(structure));
    }

    ALWAYS_INLINE Structure* decode() const
    {
        if (!m_bits)
            return nullptr;
        return reinterpret_cast<Structure*>(structureAddressFromID(m_bits));
    }
    // For handles known to be non-zero (every live cell's).
    ALWAYS_INLINE Structure* decodeNonNull() const
    {
        return reinterpret_cast<Structure*>(structureAddressFromID(m_bits));
    }

    constexpr uint32_t bits() const { return m_bits; }
    constexpr bool isNuked() const { return m_bits & nukedBit; }
    constexpr StructureID nuke() const { return StructureID(m_bits | nukedBit); }
    constexpr StructureID decontaminate() const { return StructureID(m_bits & ~nukedBit); }
    explicit constexpr operator bool() const { return m_bits; }
    constexpr bool operator==(const StructureID&) const = default;

private:
    uint32_t m_bits { 0 };
};
static_assert(sizeof(StructureID) == 4);

} // namespace ZVN
