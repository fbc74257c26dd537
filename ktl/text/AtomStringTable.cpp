#include "ktl/text/AtomStringTable.h"

#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/text/AtomStringImpl.h"
#include "ktl/text/StringImpl.h"

#include <bit>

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
    RELEASE_ASSERT(newSize);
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
        const uint8_t* p = oldTable + static_cast<size_t>(i) * slotSize;
        uint32_t low;
        uint16_t high;
        __builtin_memcpy(&low, p, 4);
        __builtin_memcpy(&high, p + 4, 2);
        uint64_t slot = low | (static_cast<uint64_t>(high) << 32);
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
    unsigned size = tableSize();
    unsigned load = keyCount() + deletedCount();
    bool mustGrow = size <= 1024 ? 4 * load >= 3 * size : 2 * load >= size;
    if (!mustGrow)
        return;
    unsigned newSize = size;
    if (6 * keyCount() >= 2 * size) {
        if (size >= (1u << 31))
            crash();
        newSize = size * 2;
    }
    rehash(newSize);
}

void AtomStringTable::shrinkIfNeeded()
{
    unsigned size = tableSize();
    if (6 * keyCount() < size && size > minimumTableSize)
        rehash(size / 2);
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

static unsigned bestTableSize(unsigned keyCount)
{
    if (!keyCount)
        return AtomStringTable::minimumTableSize;
    uint64_t candidate = keyCount == 1 ? 1 : std::bit_ceil(static_cast<uint64_t>(keyCount));
    auto mustGrow = [&](uint64_t size, uint64_t smallNumerator, uint64_t smallDenominator, uint64_t largeNumerator, uint64_t largeDenominator) {
        if (size <= 1024)
            return keyCount * smallDenominator >= size * smallNumerator;
        return keyCount * largeDenominator >= size * largeNumerator;
    };
    if (mustGrow(candidate, 3, 4, 1, 2))
        candidate *= 2;
    if (mustGrow(candidate, 29, 48, 5, 12)) {
        if (candidate >= (static_cast<uint64_t>(1) << 31))
            crash();
        candidate *= 2;
    }
    return static_cast<unsigned>(candidate < AtomStringTable::minimumTableSize ? AtomStringTable::minimumTableSize : candidate);
}

void AtomStringTable::reserveCapacity(unsigned keyCount)
{
    unsigned wanted = bestTableSize(keyCount);
    if (!m_table) {
        rehash(wanted);
        return;
    }
    unsigned size = tableSize();
    if (this->keyCount() >= keyCount)
        return;
    uint64_t load = static_cast<uint64_t>(keyCount) + deletedCount();
    bool underLimit = size <= 1024 ? 4 * load < 3 * static_cast<uint64_t>(size) : 2 * load < size;
    if (underLimit)
        return;
    if (wanted > size)
        rehash(wanted);
}

} // namespace KTL
