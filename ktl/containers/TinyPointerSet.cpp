#include "ktl/containers/TinyPointerSet.h"

#include <cstring>

namespace KTL {

auto TinyPointerSetBase::OutOfLineList::create(size_t capacity) -> OutOfLineList*
{
    ASSERT(capacity);
    // The capacity field is 32 bits wide; a list beyond it cannot be made.
    if (UNLIKELY(capacity > UINT32_MAX))
        allocationFailureCrash();
    auto* result = static_cast<OutOfLineList*>(mallocOrCrash(sizeof(OutOfLineList) + capacity * sizeof(uintptr_t)));
    result->length = 0;
    result->capacity = static_cast<uint32_t>(capacity);
    return result;
}

bool TinyPointerSetBase::listContains(uintptr_t bits) const
{
    const OutOfLineList* current = list();
    const uintptr_t* entries = current->entries();
    for (uint32_t i = 0; i < current->length; ++i) {
        if (entries[i] == bits)
            return true;
    }
    return false;
}

bool TinyPointerSetBase::addOutOfLineBits(uintptr_t bits)
{
    OutOfLineList* current = list();
    uint32_t length = current->length;
    uintptr_t* entries = current->entries();
    for (uint32_t i = 0; i < length; ++i) {
        if (entries[i] == bits)
            return false;
    }
    if (length < current->capacity) {
        entries[length] = bits;
        current->length = length + 1;
        return true;
    }
    OutOfLineList* grown = OutOfLineList::create(static_cast<size_t>(current->capacity) * 2);
    memcpy(grown->entries(), entries, length * sizeof(uintptr_t));
    grown->entries()[length] = bits;
    grown->length = length + 1;
    freeMemory(current);
    setList(grown);
    return true;
}

void TinyPointerSetBase::addSecondEntry(uintptr_t bits)
{
    ASSERT(isThin() && !isEmpty());
    OutOfLineList* created = OutOfLineList::create(initialListCapacity);
    created->entries()[0] = singleEntry();
    created->entries()[1] = bits;
    created->length = 2;
    setList(created);
}

void TinyPointerSetBase::copyOutOfLineListFrom(const TinyPointerSetBase& source)
{
    const OutOfLineList* from = source.list();
    OutOfLineList* copy = OutOfLineList::create(from->length);
    memcpy(copy->entries(), from->entries(), from->length * sizeof(uintptr_t));
    copy->length = from->length;
    // After the copy, so that a set may copy its own list.
    destroyList();
    setList(copy);
}

bool TinyPointerSetBase::mergeEntryByEntry(const TinyPointerSetBase& other)
{
    // When other is this set every add finds its entry, so the list read here
    // is never reallocated under the loop.
    const OutOfLineList* from = other.list();
    bool added = false;
    for (uint32_t i = 0; i < from->length; ++i)
        added |= addBits(from->entries()[i]);
    return added;
}

bool TinyPointerSetBase::mergeReserving(const TinyPointerSetBase& other)
{
    const OutOfLineList* from = other.list();
    if (from->length < 2) {
        if (!from->length)
            return false;
        return addBits(from->entries()[0]);
    }
    if (isThin()) {
        uintptr_t single = singleEntry();
        OutOfLineList* merged = OutOfLineList::create(static_cast<size_t>(from->length) + (single ? 1 : 0));
        if (single)
            merged->entries()[merged->length++] = single;
        setList(merged);
    }
    bool added = false;
    for (uint32_t i = 0; i < from->length; ++i)
        added |= addOutOfLineBits(from->entries()[i]);
    return added;
}

void TinyPointerSetBase::dropListIfEmpty()
{
    if (isThin() || list()->length)
        return;
    freeMemory(list());
    m_word &= flagBit;
}

bool TinyPointerSetBase::removeBits(uintptr_t bits)
{
    OutOfLineList* current = list();
    uintptr_t* entries = current->entries();
    for (uint32_t i = 0; i < current->length; ++i) {
        if (entries[i] != bits)
            continue;
        entries[i] = entries[--current->length];
        dropListIfEmpty();
        return true;
    }
    return false;
}

bool TinyPointerSetBase::filterSlow(const TinyPointerSetBase& other)
{
    if (other.isEmpty()) {
        bool changed = !isEmpty();
        clear();
        return changed;
    }
    if (isThin()) {
        if (isEmpty() || other.containsBits(singleEntry()))
            return false;
        m_word &= flagBit;
        return true;
    }
    if (other.isThin()) {
        uintptr_t only = other.singleEntry();
        size_t oldLength = list()->length;
        bool kept = listContains(only);
        destroyList();
        m_word = (m_word & flagBit) | (kept ? only : 0);
        return oldLength != (kept ? 1u : 0u);
    }
    OutOfLineList* current = list();
    uintptr_t* entries = current->entries();
    bool changed = false;
    for (uint32_t i = 0; i < current->length;) {
        if (other.listContains(entries[i])) {
            ++i;
            continue;
        }
        entries[i] = entries[--current->length];
        changed = true;
    }
    dropListIfEmpty();
    return changed;
}

bool TinyPointerSetBase::excludeSlow(const TinyPointerSetBase& other)
{
    if (isThin()) {
        if (isEmpty() || !other.containsBits(singleEntry()))
            return false;
        m_word &= flagBit;
        return true;
    }
    // Other may be this set: each test then reads the list as it shrinks.
    OutOfLineList* current = list();
    uintptr_t* entries = current->entries();
    bool changed = false;
    for (uint32_t i = 0; i < current->length;) {
        if (!other.containsBits(entries[i])) {
            ++i;
            continue;
        }
        entries[i] = entries[--current->length];
        changed = true;
    }
    dropListIfEmpty();
    return changed;
}

bool TinyPointerSetBase::overlapsSlow(const TinyPointerSetBase& other) const
{
    if (isThin())
        return !isEmpty() && other.containsBits(singleEntry());
    const OutOfLineList* current = list();
    for (uint32_t i = 0; i < current->length; ++i) {
        if (other.containsBits(current->entries()[i]))
            return true;
    }
    return false;
}

bool TinyPointerSetBase::isSubsetOfSlow(const TinyPointerSetBase& other) const
{
    if (isThin())
        return isEmpty() || other.containsBits(singleEntry());
    const OutOfLineList* current = list();
    for (uint32_t i = 0; i < current->length; ++i) {
        if (!other.containsBits(current->entries()[i]))
            return false;
    }
    return true;
}

} // namespace KTL
