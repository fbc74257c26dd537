#include "runtime/object/StructureDumpContext.h"

#include "ktl/print/StringPrintStream.h"
#include "runtime/object/Structure.h"

namespace ZVN {

uint32_t StructureDumpContext::hashDumpText(std::span<const uint8_t> text)
{
    if (text.empty())
        return 0;
    uint32_t hash = 0x9E3779B9;
    size_t pairs = text.size() / 2;
    for (size_t i = 0; i < pairs; ++i) {
        hash += text[2 * i];
        uint32_t mixed = (static_cast<uint32_t>(text[2 * i + 1]) << 11) ^ hash;
        hash = (hash << 16) ^ mixed;
        hash += hash >> 11;
    }
    if (text.size() & 1) {
        hash += text.back();
        hash ^= hash << 11;
        hash += hash >> 17;
    }
    hash ^= hash << 3;
    hash += hash >> 5;
    hash ^= hash << 2;
    hash += hash >> 15;
    hash ^= hash << 10;
    return hash ? hash : 0x800000;
}

void StructureDumpContext::writeHashDigits(uint32_t hash, char (&digits)[hashDigits])
{
    for (unsigned i = hashDigits; i--;) {
        digits[i] = alphabet[hash % 62];
        hash /= 62;
    }
}

CString StructureDumpContext::nameFor(Structure* structure)
{
    auto iterator = m_namesByStructure.find(structure);
    if (iterator != m_namesByStructure.end())
        return iterator->value;
    StringPrintStream out;
    structure->dump(out);
    CString text = out.toCString();
    return nameForHash(structure, hashDumpText(text.span8()));
}

CString StructureDumpContext::nameForHash(Structure* structure, uint32_t hash)
{
    auto iterator = m_namesByStructure.find(structure);
    if (iterator != m_namesByStructure.end())
        return iterator->value;
    for (;; ++hash) {
        char digits[hashDigits];
        writeHashDigits(hash, digits);
        for (unsigned length = 2; length < hashDigits; ++length) {
            std::span<const LChar> prefix(reinterpret_cast<const LChar*>(digits), length);
            String key(prefix);
            if (m_structuresByName.contains(key))
                continue;
            CString name(std::span<const char>(digits, length));
            m_namesByStructure.add(structure, name);
            m_structuresByName.add(key, structure);
            return name;
        }
    }
}

} // namespace ZVN
