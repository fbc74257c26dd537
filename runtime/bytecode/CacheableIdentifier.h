#pragma once

// The one-word property identifier that inline caches and their summaries
// keep: 0 for none; with bit 0 set, the word minus 1 is the identifier's
// unique string; otherwise the word is a string or symbol cell whose string
// is the identifier (the cell keeps that string alive).

#include "ktl/print/PrintStream.h"

#include <cstdint>

namespace KTL {
class StringImpl;
}

namespace ZVN {

class JSCell;

class CacheableIdentifier {
public:
    CacheableIdentifier() = default;
    // A unique string that outlives every cache holding it.
    static CacheableIdentifier createFromUid(KTL::StringImpl* uid) { return CacheableIdentifier(reinterpret_cast<uintptr_t>(uid) | uidTag); }
    // A string or symbol cell.
    static CacheableIdentifier createFromCell(JSCell* cell) { return CacheableIdentifier(reinterpret_cast<uintptr_t>(cell)); }

    bool isEmpty() const { return !m_bits; }
    bool isCell() const { return m_bits && !(m_bits & uidTag); }
    bool isUid() const { return m_bits & uidTag; }
    JSCell* cell() const { return isCell() ? reinterpret_cast<JSCell*>(m_bits) : nullptr; }
    // The identifier's unique string; null when empty or when the cell has
    // no resolved string.
    KTL::StringImpl* uid() const;
    uintptr_t rawBits() const { return m_bits; }

    // Nothing for no identifier; else "uid:(" the string ")", and for a cell
    // ",cell:(" its value dump ")".
    void dump(KTL::PrintStream&) const;

private:
    static constexpr uintptr_t uidTag = 1;
    explicit CacheableIdentifier(uintptr_t bits)
        : m_bits(bits)
    {
    }

    uintptr_t m_bits { 0 };
};
static_assert(sizeof(CacheableIdentifier) == 8);

} // namespace ZVN
