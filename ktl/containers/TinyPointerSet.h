#pragma once

// A set of pointers that costs one word while it holds at most one element.
// The compilers and the inline caches keep structure sets in these by the
// thousand, and almost all of them hold a single structure.
//
// The word:
//   bit 0      1: bits 2-63 are the address of an out-of-line list;
//              0: bits 2-63 are the single element, or 0 when the set is empty
//   bit 1      a flag of the set's owner; every operation that rewrites the
//              word keeps it
//   bits 2-63  the element or the list address, read with bits 0-1 cleared
// The word 4 (reservedValue) is never an element (elements are pointers of at
// least 8-byte alignment); its meaning belongs to the owner, which must test
// for it before using the set as a set.
//
// Out-of-line list: length (uint32), capacity (uint32), then capacity entries
// of 8 bytes, the first length of them the elements in insertion order
// (removal moves the last entry into the hole). One mallocOrCrash block of
// 8 + 8 * capacity bytes, owned by the set. A list is never empty: an
// operation that removes its last entry frees it and leaves the empty word.
//
// Elements are any trivially copyable word-sized values whose low two bits are
// zero and which are never null: raw pointers, or a class that wraps one. The
// single-element cases and bit tests are expanded in the caller; everything
// that allocates or walks a list is out of line, compiled once for every
// element type.

#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/Compiler.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KTL {

// How merge adds the entries of another set that holds a list.
enum class TinyPointerSetMerge : uint8_t {
    // add each entry in turn, growing by doubling (sets of structures)
    EntryByEntry,
    // size one list for both sets up front (sets of registered structures)
    Reserving,
};

class TinyPointerSetBase {
public:
    static constexpr uintptr_t listBit = 1;
    static constexpr uintptr_t flagBit = 2;
    static constexpr uintptr_t pointerMask = ~static_cast<uintptr_t>(3);
    static constexpr uintptr_t reservedValue = 4;
    // Capacity of the list made when a second element arrives.
    static constexpr uint32_t initialListCapacity = 4;

    struct OutOfLineList {
        uint32_t length;
        uint32_t capacity;

        uintptr_t* entries() { return reinterpret_cast<uintptr_t*>(this + 1); }
        const uintptr_t* entries() const { return reinterpret_cast<const uintptr_t*>(this + 1); }

        // Length 0; the entries are uninitialised.
        static OutOfLineList* create(size_t capacity);
    };
    static_assert(sizeof(OutOfLineList) == 8);

    uintptr_t word() const { return m_word; }
    static constexpr ptrdiff_t offsetOfWord() { return 0; }

    bool reservedFlag() const { return m_word & flagBit; }
    void setReservedFlag(bool value)
    {
        if (value)
            m_word |= flagBit;
        else
            m_word &= ~flagBit;
    }

    bool isReservedValue() const { return m_word == reservedValue; }
    // Frees the list; the flag goes too, since the reserved value is one word.
    void setReservedValue()
    {
        destroyList();
        m_word = reservedValue;
    }

    // Single or empty form.
    bool isThin() const { return !(m_word & listBit); }
    bool isEmpty() const { return !(m_word & pointerMask); }

    size_t size() const
    {
        if (isThin())
            return (m_word & pointerMask) ? 1 : 0;
        return list()->length;
    }

    // Empties the set, keeping the flag.
    void clear()
    {
        destroyList();
        m_word &= flagBit;
    }

protected:
    TinyPointerSetBase() = default;
    explicit TinyPointerSetBase(uintptr_t word)
        : m_word(word)
    {
    }
    ~TinyPointerSetBase() { destroyList(); }

    OutOfLineList* list() const
    {
        ASSERT(!isThin());
        return reinterpret_cast<OutOfLineList*>(m_word & pointerMask);
    }

    uintptr_t singleEntry() const { return m_word & pointerMask; }

    uintptr_t entryBits(size_t index) const
    {
        if (isThin()) {
            ASSERT(!index && !isEmpty());
            return singleEntry();
        }
        ASSERT(index < list()->length);
        return list()->entries()[index];
    }

    void destroyList()
    {
        if (!isThin())
            freeMemory(list());
    }

    // Installs a list, keeping the flag.
    void setList(OutOfLineList* newList)
    {
        m_word = reinterpret_cast<uintptr_t>(newList) | (m_word & flagBit) | listBit;
    }

    // The word of another set, taken over without its flag: this set's flag
    // stays, except that the reserved value is taken as the one word it is.
    void adoptThinWord(uintptr_t otherWord)
    {
        ASSERT(!(otherWord & listBit));
        if (otherWord == reservedValue)
            m_word = reservedValue;
        else
            m_word = (otherWord & pointerMask) | (m_word & flagBit);
    }

    bool containsBits(uintptr_t bits) const
    {
        if (isThin())
            return bits && singleEntry() == bits;
        return listContains(bits);
    }

    bool addBits(uintptr_t bits)
    {
        ASSERT(bits && !(bits & ~pointerMask));
        if (UNLIKELY(!isThin()))
            return addOutOfLineBits(bits);
        uintptr_t single = singleEntry();
        if (single == bits)
            return false;
        if (!single) {
            m_word = bits | (m_word & ~pointerMask);
            return true;
        }
        addSecondEntry(bits);
        return true;
    }

    void copyFrom(const TinyPointerSetBase& other)
    {
        if (other.isThin()) {
            destroyList();
            adoptThinWord(other.m_word);
            return;
        }
        copyOutOfLineListFrom(other);
    }

    void moveFrom(TinyPointerSetBase& other)
    {
        uintptr_t otherWord = other.m_word & ~flagBit;
        other.m_word &= flagBit;
        destroyList();
        if (otherWord & listBit)
            m_word = otherWord | (m_word & flagBit);
        else
            adoptThinWord(otherWord);
    }

    // Out of line: every operation that allocates, frees or walks a list.
    bool addOutOfLineBits(uintptr_t bits);
    void addSecondEntry(uintptr_t bits);
    void copyOutOfLineListFrom(const TinyPointerSetBase& source);
    bool mergeEntryByEntry(const TinyPointerSetBase& other);
    bool mergeReserving(const TinyPointerSetBase& other);
    bool listContains(uintptr_t bits) const;
    bool removeBits(uintptr_t bits);
    bool filterSlow(const TinyPointerSetBase& other);
    bool excludeSlow(const TinyPointerSetBase& other);
    bool overlapsSlow(const TinyPointerSetBase& other) const;
    bool isSubsetOfSlow(const TinyPointerSetBase& other) const;
    // Frees a list that a removal emptied, leaving the empty word.
    void dropListIfEmpty();

    uintptr_t m_word { 0 };
};

// Conversion of an element to and from its word. Any trivially copyable
// word-sized type converts bit for bit.
template<typename T>
struct TinyPointerSetElement {
    static_assert(sizeof(T) == sizeof(uintptr_t) && std::is_trivially_copyable_v<T>,
        "a tiny pointer set holds word-sized, trivially copyable elements");
    static uintptr_t toBits(T value) { return std::bit_cast<uintptr_t>(value); }
    static T fromBits(uintptr_t bits) { return std::bit_cast<T>(bits); }
};

template<typename T, TinyPointerSetMerge mergeMode = TinyPointerSetMerge::EntryByEntry>
class TinyPointerSet : public TinyPointerSetBase {
    using Element = TinyPointerSetElement<T>;

public:
    using ValueType = T;

    TinyPointerSet() = default;

    TinyPointerSet(T element)
        : TinyPointerSetBase(Element::toBits(element))
    {
        ASSERT(!(m_word & ~pointerMask));
    }

    // A new set starts with a clear flag; copying keeps the flag of the
    // destination, never the source's (owners carry it over themselves).
    TinyPointerSet(const TinyPointerSet& other)
        : TinyPointerSetBase()
    {
        copyFrom(other);
    }

    TinyPointerSet(TinyPointerSet&& other) noexcept
        : TinyPointerSetBase()
    {
        moveFrom(other);
    }

    TinyPointerSet& operator=(const TinyPointerSet& other)
    {
        if (this != &other)
            copyFrom(other);
        return *this;
    }

    TinyPointerSet& operator=(TinyPointerSet&& other) noexcept
    {
        if (this != &other)
            moveFrom(other);
        return *this;
    }

    // True when the element was not there.
    bool add(T element) { return addBits(Element::toBits(element)); }

    // add for a set that holds a list.
    bool addOutOfLine(T element) { return addOutOfLineBits(Element::toBits(element)); }

    // Gives this set its own copy of the list of source (which holds one),
    // sized to its length; this set's flag stays and an old list of this set
    // is freed.
    void copyOutOfLineList(const TinyPointerSet& source) { copyOutOfLineListFrom(source); }

    // Adds every element of other; true when anything was added.
    bool merge(const TinyPointerSet& other)
    {
        if (other.isThin()) {
            if (other.isEmpty())
                return false;
            return addBits(other.singleEntry());
        }
        if constexpr (mergeMode == TinyPointerSetMerge::Reserving)
            return mergeReserving(other);
        else
            return mergeEntryByEntry(other);
    }

    bool contains(T element) const { return containsBits(Element::toBits(element)); }

    // Removes the element, moving the list's last entry into its place.
    // True when it was there.
    bool remove(T element)
    {
        uintptr_t bits = Element::toBits(element);
        if (isThin()) {
            if (!bits || singleEntry() != bits)
                return false;
            m_word &= flagBit;
            return true;
        }
        return removeBits(bits);
    }

    // Keeps the elements that other holds too; true when anything went.
    bool filter(const TinyPointerSet& other)
    {
        if (isThin() && other.isThin()) {
            if (isEmpty() || singleEntry() == other.singleEntry())
                return false;
            m_word &= flagBit;
            return true;
        }
        return filterSlow(other);
    }

    // Removes the elements that other holds; true when anything went.
    bool exclude(const TinyPointerSet& other)
    {
        if (other.isEmpty() || isEmpty())
            return false;
        if (isThin() && other.isThin()) {
            if (singleEntry() != other.singleEntry())
                return false;
            m_word &= flagBit;
            return true;
        }
        return excludeSlow(other);
    }

    // Keeps the elements for which keep(element) holds, moving the list's last
    // entry into each hole; true when anything went.
    template<typename Predicate>
    bool genericFilter(const Predicate& keep)
    {
        if (isThin()) {
            if (isEmpty() || keep(Element::fromBits(singleEntry())))
                return false;
            m_word &= flagBit;
            return true;
        }
        OutOfLineList* entries = list();
        bool changed = false;
        for (uint32_t i = 0; i < entries->length;) {
            if (keep(Element::fromBits(entries->entries()[i]))) {
                ++i;
                continue;
            }
            entries->entries()[i] = entries->entries()[--entries->length];
            changed = true;
        }
        dropListIfEmpty();
        return changed;
    }

    // True when the sets share an element.
    bool overlaps(const TinyPointerSet& other) const
    {
        if (isThin() && other.isThin())
            return !isEmpty() && singleEntry() == other.singleEntry();
        return overlapsSlow(other);
    }

    bool isSubsetOf(const TinyPointerSet& other) const
    {
        if (isThin()) {
            if (isEmpty())
                return true;
            return other.containsBits(singleEntry());
        }
        return isSubsetOfSlow(other);
    }

    bool isSupersetOf(const TinyPointerSet& other) const { return other.isSubsetOf(*this); }

    // Set equality: order and flags are ignored.
    friend bool operator==(const TinyPointerSet& a, const TinyPointerSet& b)
    {
        if (a.isThin() && b.isThin())
            return a.singleEntry() == b.singleEntry();
        return a.size() == b.size() && a.isSubsetOfSlow(b);
    }

    T at(size_t index) const { return Element::fromBits(entryBits(index)); }
    T operator[](size_t index) const { return at(index); }

    // The element of a one-element set, or null bits when the set is not one.
    T onlyEntry() const
    {
        if (isThin())
            return Element::fromBits(singleEntry());
        if (list()->length == 1)
            return Element::fromBits(list()->entries()[0]);
        return Element::fromBits(0);
    }

    T last() const
    {
        ASSERT(!isEmpty());
        return at(size() - 1);
    }

    template<typename Functor>
    void forEach(const Functor& functor) const
    {
        if (isThin()) {
            if (!isEmpty())
                functor(Element::fromBits(singleEntry()));
            return;
        }
        const OutOfLineList* entries = list();
        for (uint32_t i = 0; i < entries->length; ++i)
            functor(Element::fromBits(entries->entries()[i]));
    }

    class iterator {
    public:
        iterator(const TinyPointerSet* set, size_t index)
            : m_set(set)
            , m_index(index)
        {
        }
        T operator*() const { return m_set->at(m_index); }
        iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator==(const iterator& other) const { return m_index == other.m_index; }

    private:
        const TinyPointerSet* m_set;
        size_t m_index;
    };

    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, size()); }
};

} // namespace KTL

using KTL::TinyPointerSet;
using KTL::TinyPointerSetMerge;
