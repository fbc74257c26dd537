#include "ktl/text/AtomStringTable.h"

#include "ktl/containers/HashTable.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/text/AtomStringImpl.h"
#include "ktl/text/StringImpl.h"
#include <cstdlib>

namespace KTL {

static_assert(AtomStringTable::headerSize == 16);

static unsigned storedHash(const StringImpl* atom)
{
    return atom->hash();
}

static void installRemover()
{
    static bool installed = (setAtomStringRemover(AtomStringImpl::remove), true);
    (void)installed;
}

AtomStringTable::~AtomStringTable()
{
    clear();
}

void AtomStringTable::clear()
{
    if (!m_table)
        return;
    // Atoms that outlive the table die as plain bodies; immortal ones keep the
    // flag (they never die). No reference is released.
    forEach([](StringImpl* atom) {
        if (!atom->isStatic())
            atom->clearIsAtom();
    });
    freeMemory(header());
    m_table = nullptr;
}

void AtomStringTable::rehash(unsigned newSize)
{
    // A size that is not a power of two would break the mask, and one not
    // above the key count would leave no empty slot to end a probe.
    RELEASE_ASSERT(newSize && !(newSize & (newSize - 1)) && newSize > keyCount());
    if (!m_table)
        installRemover();
    auto* memory = static_cast<uint8_t*>(zeroedMallocOrCrash(headerSize + static_cast<size_t>(newSize) * slotSize));
    uint8_t* oldTable = m_table;
    unsigned oldSize = tableSize();
    unsigned keys = keyCount();
    m_table = memory + headerSize;
    uint32_t* newHeader = header();
    newHeader[0] = 0;
    newHeader[1] = keys;
    newHeader[2] = newSize - 1;
    newHeader[3] = newSize;
    if (!oldTable)
        return;
    for (unsigned i = 0; i < oldSize; ++i) {
        uint64_t slot = loadSlot(oldTable, i);
        if (slot > deletedSlot)
            reinsert(reinterpret_cast<StringImpl*>(slot));
    }
    freeMemory(oldTable - headerSize);
}

// Places a key known not to be present: no equality tests.
void AtomStringTable::reinsert(StringImpl* atom)
{
    unsigned mask = tableSizeMask();
    unsigned index = storedHash(atom) & mask;
    for (unsigned step = 1; slotAt(index) != emptySlot; ++step)
        index = (index + step) & mask;
    setSlot(index, reinterpret_cast<uintptr_t>(atom));
}

template<typename Matcher>
unsigned AtomStringTable::findSlot(unsigned hash, const Matcher& matches) const
{
    unsigned mask = tableSizeMask();
    unsigned index = hash & mask;
    for (unsigned step = 1;; ++step) {
        uint64_t slot = slotAt(index);
        if (slot == emptySlot)
            return ~0u;
        if (slot != deletedSlot && matches(reinterpret_cast<StringImpl*>(slot)))
            return index;
        index = (index + step) & mask;
    }
}

void AtomStringTable::expandIfNeeded()
{
    if (HashTableSizePolicy::shouldExpand(tableSize(), keyCount(), deletedCount()))
        rehash(HashTableSizePolicy::sizeAfterExpand(tableSize(), keyCount()));
}

void AtomStringTable::shrinkIfNeeded()
{
    if (HashTableSizePolicy::shouldShrink(tableSize(), keyCount()))
        rehash(tableSize() / 2);
}

template<typename Translator, typename Key>
StringImpl* AtomStringTable::addTranslated(const Key& key, unsigned hash)
{
    if (!m_table)
        rehash(minimumTableSize);
    unsigned mask = tableSizeMask();
    unsigned index = hash & mask;
    unsigned lastDeleted = ~0u;
    for (unsigned step = 1;; ++step) {
        uint64_t slot = slotAt(index);
        if (slot == emptySlot)
            break;
        if (slot == deletedSlot)
            lastDeleted = index;
        else if (auto* atom = reinterpret_cast<StringImpl*>(slot); Translator::equal(atom, key)) {
            atom->ref();
            return atom;
        }
        index = (index + step) & mask;
    }
    StringImpl* atom = Translator::create(key, hash);
    if (lastDeleted != ~0u) {
        index = lastDeleted;
        --header()[0];
    }
    setSlot(index, reinterpret_cast<uintptr_t>(atom));
    ++header()[1];
    expandIfNeeded();
    return atom;
}

namespace {

struct LiteralTranslator {
    static bool equal(const StringImpl* atom, std::span<const LChar> key) { return equalToLatin1(atom, key); }
    static StringImpl* create(std::span<const LChar> key, unsigned hash) { return AtomStringImpl::createWithoutCopying(key, hash); }
};

struct Buffer16WithoutCopyingTranslator {
    static bool equal(const StringImpl* atom, std::span<const UChar> key) { return equalToUTF16(atom, key); }
    static StringImpl* create(std::span<const UChar> key, unsigned hash) { return AtomStringImpl::createWithoutCopying(key, hash); }
};

struct Copy8Translator {
    static bool equal(const StringImpl* atom, std::span<const LChar> key) { return equalToLatin1(atom, key); }
    static StringImpl* create(std::span<const LChar> key, unsigned hash) { return AtomStringImpl::createCopy(key, hash); }
};

struct Copy16Translator {
    static bool equal(const StringImpl* atom, std::span<const UChar> key) { return equalToUTF16(atom, key); }
    static StringImpl* create(std::span<const UChar> key, unsigned hash) { return AtomStringImpl::createCopyLatin1IfPossible(key, hash); }
};

struct BodyTranslator {
    static bool equal(const StringImpl* atom, StringImpl* key) { return equalStrings(*atom, *key); }
    static StringImpl* create(StringImpl* key, unsigned)
    {
        // The body itself becomes the atom; an immortal atom in static data
        // already carries the flag.
        if (!key->isAtom())
            key->setIsAtom();
        key->ref();
        return key;
    }
};

struct SubstringKey {
    StringImpl* base;
    unsigned start;
    unsigned length;
};

struct SubstringTranslator {
    static bool equal(const StringImpl* atom, const SubstringKey& key)
    {
        if (key.base->is8Bit())
            return equalToLatin1(atom, key.base->span8().subspan(key.start, key.length));
        return equalToUTF16(atom, key.base->span16().subspan(key.start, key.length));
    }
    static StringImpl* create(const SubstringKey& key, unsigned hash)
    {
        return AtomStringImpl::createFromSubstring(*key.base, key.start, key.length, hash);
    }
};

StringImpl* emptyAtomReference()
{
    StringImpl* empty = StringImpl::empty();
    empty->ref();
    return empty;
}

} // namespace

StringImpl* AtomStringTable::addLiteral(std::span<const LChar> characters, unsigned hash)
{
    if (characters.empty())
        return emptyAtomReference();
    return addTranslated<LiteralTranslator>(characters, hash);
}

StringImpl* AtomStringTable::addWithoutCopying(std::span<const UChar> characters, unsigned hash)
{
    if (characters.empty())
        return emptyAtomReference();
    return addTranslated<Buffer16WithoutCopyingTranslator>(characters, hash);
}

StringImpl* AtomStringTable::addWithHash(std::span<const LChar> characters, unsigned hash)
{
    if (characters.empty())
        return emptyAtomReference();
    return addTranslated<Copy8Translator>(characters, hash);
}

StringImpl* AtomStringTable::addWithHash(std::span<const UChar> characters, unsigned hash)
{
    if (characters.empty())
        return emptyAtomReference();
    return addTranslated<Copy16Translator>(characters, hash);
}

StringImpl* AtomStringTable::addString(StringImpl& string)
{
    if (!string.length())
        return emptyAtomReference();
    return addTranslated<BodyTranslator>(&string, string.hash());
}

StringImpl* AtomStringTable::addSubstring(StringImpl& base, unsigned start, unsigned length)
{
    if (!length)
        return emptyAtomReference();
    unsigned hash = base.is8Bit()
        ? StringHasher::computeHash8Bit(base.span8().subspan(start, length))
        : StringHasher::computeHash16Bit(base.span16().subspan(start, length));
    return addTranslated<SubstringTranslator>(SubstringKey { &base, start, length }, hash);
}

StringImpl* AtomStringTable::lookUp(std::span<const LChar> characters, unsigned hash) const
{
    if (!m_table)
        return nullptr;
    unsigned index = findSlot(hash, [&](StringImpl* atom) { return equalToLatin1(atom, characters); });
    return index == ~0u ? nullptr : reinterpret_cast<StringImpl*>(slotAt(index));
}

StringImpl* AtomStringTable::lookUp(std::span<const UChar> characters, unsigned hash) const
{
    if (!m_table)
        return nullptr;
    unsigned index = findSlot(hash, [&](StringImpl* atom) { return equalToUTF16(atom, characters); });
    return index == ~0u ? nullptr : reinterpret_cast<StringImpl*>(slotAt(index));
}

StringImpl* AtomStringTable::lookUp(const StringImpl& string) const
{
    if (!m_table)
        return nullptr;
    unsigned index = findSlot(string.hash(), [&](StringImpl* atom) { return equalStrings(*atom, string); });
    return index == ~0u ? nullptr : reinterpret_cast<StringImpl*>(slotAt(index));
}

bool AtomStringTable::contains(const StringImpl* atom) const
{
    if (!m_table || !atom)
        return false;
    return findSlot(atom->hash(), [&](StringImpl* candidate) { return candidate == atom; }) != ~0u;
}

void AtomStringTable::remove(StringImpl& atom)
{
    // Abort rather than leave a dangling pointer behind: an atom released last
    // on a thread whose table does not hold it is a bug of its owner.
    if (!m_table)
        abort();
    unsigned index = findSlot(atom.hash(), [&](StringImpl* candidate) { return candidate == &atom; });
    if (index == ~0u)
        abort();
    setSlot(index, deletedSlot);
    ++header()[0];
    --header()[1];
    shrinkIfNeeded();
}

void AtomStringTable::reserveCapacity(unsigned keyCount)
{
    unsigned wanted = HashTableSizePolicy::bestSizeForKeyCount(keyCount);
    if (!m_table) {
        rehash(wanted);
        return;
    }
    if (this->keyCount() >= keyCount)
        return;
    if (!HashTableSizePolicy::shouldExpand(tableSize(), keyCount, deletedCount()))
        return;
    if (wanted > tableSize())
        rehash(wanted);
}

} // namespace KTL
