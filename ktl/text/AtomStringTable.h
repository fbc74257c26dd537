#pragma once

// A thread's table of atoms: the one body that stands for each text on that
// thread. The slots are body pointers packed into 48 bits (six bytes each):
// 0 is an empty slot, 1 a deleted one. The slot array is preceded by the four
// 32-bit counters of the library's hash tables (deleted count, key count, size
// mask, size). The table holds no reference to its atoms: an atom leaves it
// when its body dies.
//
// A table has no lock; only its thread uses it.

#include "ktl/core/Compiler.h"
#include "ktl/text/CharacterTypes.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace KTL {

class StringImpl;
class String;

class AtomStringTable {
public:
    static constexpr unsigned minimumTableSize = 8;
    static constexpr size_t slotSize = 6;
    static constexpr size_t headerSize = 16;

    constexpr AtomStringTable() = default;
    AtomStringTable(const AtomStringTable&) = delete;
    AtomStringTable& operator=(const AtomStringTable&) = delete;

    // Clears the atom flag of every body still in the table that is not
    // immortal (so it later dies like any other body) and frees the slots.
    // No reference is released.
    ~AtomStringTable();

    // The same, leaving an empty table behind.
    void clear();

    // Each answers a new reference to the atom for the characters, entering a
    // new body when the text is new. `hash` is the characters' string hash.
    // Literal characters and 16-bit characters given to addWithoutCopying must
    // outlive the atom; they are never copied.
    StringImpl* addLiteral(std::span<const LChar>, unsigned hash);
    StringImpl* addWithoutCopying(std::span<const UChar>, unsigned hash);
    StringImpl* addWithHash(std::span<const LChar>, unsigned hash);
    StringImpl* addWithHash(std::span<const UChar>, unsigned hash);
    // An equal atom, or the body itself newly entered (its atom flag set).
    StringImpl* addString(StringImpl&);
    // The atom for `length` units of `base` from `start`; a new one is made by
    // AtomStringImpl::createFromSubstring.
    StringImpl* addSubstring(StringImpl& base, unsigned start, unsigned length);

    // Existing atoms only; no reference taken.
    StringImpl* lookUp(std::span<const LChar>, unsigned hash) const;
    StringImpl* lookUp(std::span<const UChar>, unsigned hash) const;
    StringImpl* lookUp(const StringImpl&) const;

    // Forgets a dying atom; aborts the process when the table does not hold it.
    void remove(StringImpl&);

    // Makes room for keyCount keys without intermediate rebuilds.
    void reserveCapacity(unsigned keyCount);
    void rehash(unsigned newSize);

    unsigned size() const { return m_table ? header()[1] : 0; }
    unsigned keyCount() const { return size(); }
    unsigned deletedCount() const { return m_table ? header()[0] : 0; }
    unsigned tableSize() const { return m_table ? header()[3] : 0; }
    unsigned tableSizeMask() const { return m_table ? header()[2] : 0; }
    bool contains(const StringImpl* atom) const;

    // Calls visit(StringImpl*) for each atom in slot order.
    template<typename Visitor>
    void forEach(const Visitor& visit) const
    {
        unsigned count = tableSize();
        for (unsigned i = 0; i < count; ++i) {
            uint64_t slot = slotAt(i);
            if (slot > deletedSlot)
                visit(reinterpret_cast<StringImpl*>(slot));
        }
    }

    static constexpr uint64_t emptySlot = 0;
    static constexpr uint64_t deletedSlot = 1;

private:
    uint32_t* header() const { return reinterpret_cast<uint32_t*>(m_table - headerSize); }
    uint64_t slotAt(unsigned index) const { return loadSlot(m_table, index); }
    static uint64_t loadSlot(const uint8_t* table, unsigned index)
    {
        const uint8_t* p = table + static_cast<size_t>(index) * slotSize;
        uint32_t low;
        uint16_t high;
        __builtin_memcpy(&low, p, 4);
        __builtin_memcpy(&high, p + 4, 2);
        return low | (static_cast<uint64_t>(high) << 32);
    }
    void setSlot(unsigned index, uint64_t value)
    {
        uint8_t* p = m_table + static_cast<size_t>(index) * slotSize;
        uint32_t low = static_cast<uint32_t>(value);
        uint16_t high = static_cast<uint16_t>(value >> 32);
        __builtin_memcpy(p, &low, 4);
        __builtin_memcpy(p + 4, &high, 2);
    }

    template<typename Translator, typename Key>
    StringImpl* addTranslated(const Key&, unsigned hash);
    template<typename Matcher>
    unsigned findSlot(unsigned hash, const Matcher&) const;
    void expandIfNeeded();
    void shrinkIfNeeded();
    void reinsert(StringImpl*);

    uint8_t* m_table { nullptr };
};

} // namespace KTL

using KTL::AtomStringTable;
