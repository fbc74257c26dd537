#pragma once

// Short names for structures in debug dumps. A structure's name comes from a
// hash of its full dump, so the same shape gets the same name in every run
// that prints it; the name is the shortest prefix (2 to 5 characters) of the
// hash's six base-62 digits that no other structure of the context has.

#include "ktl/containers/HashMap.h"
#include "ktl/text/CString.h"
#include "ktl/text/String.h"
#include "ktl/text/StringHashTraits.h"

#include <cstdint>
#include <span>

namespace ZVN {

class Structure;

class StructureDumpContext {
public:
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr unsigned hashDigits = 6;

    // The structure's name in this context, made on first request.
    CString nameFor(Structure*);
    // The naming step for a given hash of the structure's dump.
    CString nameForHash(Structure*, uint32_t hash);

    // The 32-bit hash of a dump text (0 for an empty text).
    static uint32_t hashDumpText(std::span<const uint8_t>);
    // Six base-62 digits, most significant first.
    static void writeHashDigits(uint32_t hash, char (&digits)[hashDigits]);

    template<typename Functor>
    void forEachStructure(const Functor& functor) const
    {
        for (auto& entry : m_structuresByName)
            functor(entry.key, entry.value);
    }
    Structure* structureNamed(const String& name) const { return m_structuresByName.get(name); }
    bool isEmpty() const { return m_structuresByName.isEmpty(); }

private:
    HashMap<Structure*, CString> m_namesByStructure;
    // Names are ASCII, so the counted byte strings key by their characters.
    HashMap<String, Structure*> m_structuresByName;
};

} // namespace ZVN
