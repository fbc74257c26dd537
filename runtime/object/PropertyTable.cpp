#include "runtime/object/PropertyTable.h"

#include "heap/DeferGC.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/text/StringImpl.h"
#include "ktl/text/SymbolImpl.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <bit>
#include <cstring>
#include <new>

namespace ZVN {

struct PropertyTableLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(PropertyTable, m_indexSize) == PropertyTable::offsetOfIndexSize());
    static_assert(ZVN_FIELD_OFFSET(PropertyTable, m_indexMask) == PropertyTable::offsetOfIndexMask());
    static_assert(ZVN_FIELD_OFFSET(PropertyTable, m_data) == PropertyTable::offsetOfData());
    static_assert(ZVN_FIELD_OFFSET(PropertyTable, m_keyCount) == PropertyTable::offsetOfKeyCount());
    static_assert(ZVN_FIELD_OFFSET(PropertyTable, m_deletedCount) == PropertyTable::offsetOfDeletedCount());
    static_assert(ZVN_FIELD_OFFSET(PropertyTable, m_deletedOffsets) == PropertyTable::offsetOfDeletedOffsets());
    static_assert(sizeof(PropertyTable) == PropertyTable::cellSize);
};

const ClassInfo PropertyTable::s_info = ZVN_CLASS_INFO("PropertyTable", nullptr, nullptr, noCellTypeRange(), PropertyTable);

static constexpr uint64_t compactKeyMask = (uint64_t(1) << 48) - 1;

Structure* PropertyTable::createStructure(VM& vm)
{
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(CellType), info());
}

unsigned PropertyTable::sizeForCapacity(unsigned capacity)
{
    if (capacity < 8)
        return 16;
    return 2u << (std::bit_width(capacity));
}

uint8_t* PropertyTable::allocateData(unsigned indexSize, bool compact)
{
    auto* block = static_cast<uint8_t*>(KTL::zeroedMallocOrCrash(dataSize(indexSize, compact)));
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(block) | (compact ? 1 : 0));
}

unsigned PropertyTable::hashOf(const StringImpl* key)
{
    return key->existingSymbolAwareHash();
}

PropertyTable::PropertyTable(VM& vm, unsigned indexSize, bool compact)
    : JSCell(vm, vm.propertyTableStructure)
    , m_indexSize(indexSize)
    , m_indexMask(indexSize - 1)
    , m_data(allocateData(indexSize, compact))
{
    ASSERT(std::has_single_bit(indexSize));
}

static PropertyTable* allocatePropertyTable(VM& vm)
{
    return static_cast<PropertyTable*>(vm.heapClient.allocateCell<ClassSpace::PropertyTable, PropertyTable>());
}

PropertyTable* PropertyTable::create(VM& vm, unsigned capacity)
{
    unsigned indexSize = sizeForCapacity(capacity);
    auto* table = new (allocatePropertyTable(vm)) PropertyTable(vm, indexSize, indexSize < compactIndexLimit);
    if (table->dataSize() > extraMemoryThreshold)
        vm.heap.reportExtraMemoryAllocated(table, table->dataSize());
    return table;
}

PropertyTable* PropertyTable::clone(VM& vm, const PropertyTable& source)
{
    auto* table = new (allocatePropertyTable(vm)) PropertyTable(vm, source.m_indexSize, source.isCompact());
    memcpy(table->dataBlock(), source.dataBlock(), source.dataSize());
    table->m_keyCount = source.m_keyCount;
    table->m_deletedCount = source.m_deletedCount;
    unsigned used = source.m_keyCount + source.m_deletedCount;
    for (unsigned i = 0; i < used; ++i) {
        StringImpl* key = table->entryAt(i).key;
        if (reinterpret_cast<uintptr_t>(key) != deletedKey)
            key->ref();
    }
    table->copyDeletedOffsetsOf(source);
    if (table->dataSize() > extraMemoryThreshold)
        vm.heap.reportExtraMemoryAllocated(table, table->dataSize());
    return table;
}

PropertyTable* PropertyTable::cloneWithCapacity(VM& vm, unsigned capacity, const PropertyTable& source)
{
    unsigned indexSize = sizeForCapacity(capacity);
    bool compact = source.isCompact() && indexSize < compactIndexLimit;
    auto* table = new (allocatePropertyTable(vm)) PropertyTable(vm, indexSize, compact);
    table->insertLiveEntriesOf(source);
    table->copyDeletedOffsetsOf(source);
    if (table->dataSize() > extraMemoryThreshold)
        vm.heap.reportExtraMemoryAllocated(table, table->dataSize());
    return table;
}

void PropertyTable::copyDeletedOffsetsOf(const PropertyTable& source)
{
    if (!source.m_deletedOffsets)
        return;
    RELEASE_ASSERT(source.m_deletedOffsets->size() < (1u << 29));
    m_deletedOffsets = new Vector<PropertyOffset>(*source.m_deletedOffsets);
}

void PropertyTable::insertLiveEntriesOf(const PropertyTable& source)
{
    unsigned count = 0;
    source.forEachProperty([&](const PropertyMapEntry& entry) {
        appendToEmptySlot(count++, entry);
        entry.key->ref();
        return true;
    });
    m_keyCount = count;
    m_deletedCount = 0;
}

void PropertyTable::appendToEmptySlot(unsigned element, const PropertyMapEntry& entry)
{
    RELEASE_ASSERT(element < m_indexSize / 2);
    unsigned slot = hashOf(entry.key) & m_indexMask;
    for (unsigned step = 1; indexAt(slot); ++step)
        slot = (slot + step) & m_indexMask;
    setIndexAt(slot, element + 1);
    setEntryAt(element, entry);
}

void PropertyTable::destroy(JSCell* cell)
{
    auto* table = static_cast<PropertyTable*>(cell);
    unsigned used = table->m_keyCount + table->m_deletedCount;
    for (unsigned i = 0; i < used; ++i) {
        StringImpl* key = table->entryAt(i).key;
        if (reinterpret_cast<uintptr_t>(key) != deletedKey)
            key->deref();
    }
    KTL::freeMemory(table->dataBlock());
    table->m_data = nullptr;
    delete table->m_deletedOffsets;
    table->m_deletedOffsets = nullptr;
    table->m_keyCount = 0;
    table->m_deletedCount = 0;
}

unsigned PropertyTable::indexAt(unsigned slot) const
{
    if (isCompact())
        return dataBlock()[slot];
    return reinterpret_cast<const uint32_t*>(dataBlock())[slot];
}

void PropertyTable::setIndexAt(unsigned slot, unsigned value)
{
    if (isCompact())
        dataBlock()[slot] = static_cast<uint8_t>(value);
    else
        reinterpret_cast<uint32_t*>(dataBlock())[slot] = value;
}

// The entry array starts right after the index.
static PropertyMapEntry decodeEntry(const uint8_t* block, unsigned indexSize, bool compact, unsigned element)
{
    if (compact) {
        uint64_t word;
        memcpy(&word, block + indexSize + 8 * static_cast<size_t>(element), sizeof(word));
        return { reinterpret_cast<StringImpl*>(word & compactKeyMask), static_cast<PropertyOffset>(word >> 56), static_cast<uint8_t>(word >> 48) };
    }
    const uint8_t* entry = block + 4 * static_cast<size_t>(indexSize) + 16 * static_cast<size_t>(element);
    PropertyMapEntry result;
    memcpy(&result.key, entry, 8);
    memcpy(&result.offset, entry + 8, 4);
    result.attributes = entry[12];
    return result;
}

PropertyMapEntry PropertyTable::entryAt(unsigned element) const
{
    return decodeEntry(dataBlock(), m_indexSize, isCompact(), element);
}

void PropertyTable::setEntryAt(unsigned element, const PropertyMapEntry& entry)
{
    if (isCompact()) {
        uint64_t key = reinterpret_cast<uintptr_t>(entry.key);
        RELEASE_ASSERT(!(key & ~compactKeyMask));
        ASSERT(entry.offset >= 0 && entry.offset < 256);
        uint64_t word = key | (uint64_t(entry.attributes) << 48) | (uint64_t(static_cast<uint8_t>(entry.offset)) << 56);
        memcpy(dataBlock() + m_indexSize + 8 * static_cast<size_t>(element), &word, sizeof(word));
        return;
    }
    uint8_t* slot = dataBlock() + 4 * static_cast<size_t>(m_indexSize) + 16 * static_cast<size_t>(element);
    memcpy(slot, &entry.key, 8);
    memcpy(slot + 8, &entry.offset, 4);
    slot[12] = entry.attributes;
}

void PropertyTable::markEntryDeleted(unsigned element)
{
    PropertyMapEntry entry = entryAt(element);
    entry.key = reinterpret_cast<StringImpl*>(deletedKey);
    setEntryAt(element, entry);
}

void PropertyTable::setEntryAttributes(unsigned element, unsigned attributes)
{
    PropertyMapEntry entry = entryAt(element);
    entry.attributes = static_cast<uint8_t>(attributes);
    setEntryAt(element, entry);
}

void PropertyTable::setEntryOffset(unsigned element, PropertyOffset offset)
{
    PropertyMapEntry entry = entryAt(element);
    entry.offset = offset;
    setEntryAt(element, entry);
}

PropertyTable::Probe PropertyTable::probe(const StringImpl* key) const
{
    unsigned slot = hashOf(key) & m_indexMask;
    unsigned marker = deletedMarker();
    for (unsigned step = 1;; ++step) {
        unsigned number = indexAt(slot);
        if (!number)
            return { false, slot, 0 };
        if (number != marker && entryAt(number - 1).key == key)
            return { true, slot, number - 1 };
        slot = (slot + step) & m_indexMask;
    }
}

PropertyTable::Probe PropertyTable::findLiveEntry(const StringImpl* key) const
{
    if (!m_keyCount)
        return { false, 0, 0 };
    Probe found = probe(key);
    if (found.found && entryAt(found.element).offset == invalidOffset)
        found.found = false;
    return found;
}

PropertyTableLookup PropertyTable::get(const StringImpl* key) const
{
    Probe found = findLiveEntry(key);
    if (!found.found)
        return {};
    PropertyMapEntry entry = entryAt(found.element);
    return { entry.offset, entry.attributes };
}

bool PropertyTable::setAttributes(const StringImpl* key, unsigned attributes)
{
    Probe found = findLiveEntry(key);
    if (!found.found)
        return false;
    setEntryAttributes(found.element, attributes);
    return true;
}

PropertyTableAddResult PropertyTable::add(VM& vm, const PropertyMapEntry& entry)
{
    Probe present = findLiveEntry(entry.key);
    if (present.found) {
        PropertyMapEntry existing = entryAt(present.element);
        return { false, existing.offset, existing.attributes };
    }

    entry.key->ref();
    if (m_keyCount + m_deletedCount >= m_indexSize / 2)
        rehash(vm, m_keyCount + 1, entry.offset < 256);
    else if (isCompact() && entry.offset >= 256)
        rehash(vm, m_keyCount + 1, false);

    Probe empty = probe(entry.key);
    // A full-form entry with offset -1 for this key stays where it is, absent.
    while (empty.found) {
        unsigned slot = empty.slot;
        for (unsigned step = 1; indexAt(slot); ++step)
            slot = (slot + step) & m_indexMask;
        empty = { false, slot, 0 };
    }
    unsigned element = m_keyCount + m_deletedCount;
    setIndexAt(empty.slot, element + 1);
    setEntryAt(element, entry);
    ++m_keyCount;
    return { true, entry.offset, entry.attributes };
}

PropertyTableLookup PropertyTable::remove(VM& vm, const StringImpl* key)
{
    Probe found = findLiveEntry(key);
    if (!found.found)
        return {};
    PropertyMapEntry entry = entryAt(found.element);
    setIndexAt(found.slot, deletedMarker());
    markEntryDeleted(found.element);
    entry.key->deref();
    --m_keyCount;
    ++m_deletedCount;
    if (4 * m_deletedCount >= m_indexSize)
        rehash(vm, m_keyCount, true);
    return { entry.offset, entry.attributes };
}

void PropertyTable::rehash(VM& vm, unsigned newCapacity, bool canStayCompact)
{
    unsigned oldIndexSize = m_indexSize;
    bool oldCompact = isCompact();
    uint8_t* oldData = m_data;
    unsigned used = m_keyCount + m_deletedCount;

    unsigned indexSize = sizeForCapacity(newCapacity);
    bool compact = canStayCompact && oldCompact && indexSize < compactIndexLimit;
    m_indexSize = indexSize;
    m_indexMask = indexSize - 1;
    m_data = allocateData(indexSize, compact);

    const uint8_t* oldBlock = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(oldData) & ~static_cast<uintptr_t>(1));
    unsigned count = 0;
    for (unsigned i = 0; i < used; ++i) {
        PropertyMapEntry entry = decodeEntry(oldBlock, oldIndexSize, oldCompact, i);
        if (reinterpret_cast<uintptr_t>(entry.key) == deletedKey || entry.offset == invalidOffset)
            continue;
        appendToEmptySlot(count++, entry);
    }
    m_keyCount = count;
    m_deletedCount = 0;

    KTL::freeMemory(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(oldData) & ~static_cast<uintptr_t>(1)));
    size_t oldSize = dataSize(oldIndexSize, oldCompact);
    size_t newSize = dataSize();
    if (newSize > oldSize && newSize - oldSize > extraMemoryThreshold)
        vm.heap.reportExtraMemoryAllocated(this, newSize - oldSize);
}

Vector<PropertyOffset>& PropertyTable::ensureDeletedOffsets()
{
    if (!m_deletedOffsets)
        m_deletedOffsets = new Vector<PropertyOffset>();
    return *m_deletedOffsets;
}

PropertyOffset PropertyTable::takeDeletedOffset()
{
    ASSERT(hasDeletedOffset());
    return m_deletedOffsets->takeLast();
}

void PropertyTable::addDeletedOffset(PropertyOffset offset)
{
    ensureDeletedOffsets().append(offset);
}

static bool isPrivateKey(const StringImpl* key)
{
    return key->isSymbol() && static_cast<const KTL::SymbolStringImpl*>(key)->isPrivate();
}

template<typename Functor>
void PropertyTable::forEachUsedNonPrivateEntry(const Functor& functor) const
{
    unsigned used = m_keyCount + m_deletedCount;
    for (unsigned i = 0; i < used; ++i) {
        PropertyMapEntry entry = entryAt(i);
        if (reinterpret_cast<uintptr_t>(entry.key) == deletedKey || isPrivateKey(entry.key))
            continue;
        if (!functor(i, entry))
            return;
    }
}

void PropertyTable::seal()
{
    forEachUsedNonPrivateEntry([&](unsigned element, const PropertyMapEntry& entry) {
        setEntryAttributes(element, entry.attributes | PropertyAttribute::DontDelete);
        return true;
    });
}

void PropertyTable::freeze()
{
    forEachUsedNonPrivateEntry([&](unsigned element, const PropertyMapEntry& entry) {
        unsigned attributes = entry.attributes | PropertyAttribute::DontDelete;
        if (!(attributes & PropertyAttribute::Accessor))
            attributes |= PropertyAttribute::ReadOnly;
        setEntryAttributes(element, attributes);
        return true;
    });
}

bool PropertyTable::isSealed() const
{
    bool sealed = true;
    forEachUsedNonPrivateEntry([&](unsigned, const PropertyMapEntry& entry) {
        sealed = entry.attributes & PropertyAttribute::DontDelete;
        return sealed;
    });
    return sealed;
}

bool PropertyTable::isFrozen() const
{
    bool frozen = true;
    forEachUsedNonPrivateEntry([&](unsigned, const PropertyMapEntry& entry) {
        frozen = (entry.attributes & PropertyAttribute::DontDelete)
            && (entry.attributes & (PropertyAttribute::ReadOnly | PropertyAttribute::Accessor));
        return frozen;
    });
    return frozen;
}

PropertyOffset PropertyTable::compactOffsets(JSObject* object, unsigned inlineCapacity, Vector<JSValue>& values)
{
    RELEASE_ASSERT(values.capacity() >= values.size() + m_keyCount);
    PropertyOffset last = invalidOffset;
    unsigned number = 0;
    unsigned used = m_keyCount + m_deletedCount;
    for (unsigned i = 0; i < used; ++i) {
        PropertyMapEntry entry = entryAt(i);
        if (reinterpret_cast<uintptr_t>(entry.key) == deletedKey || entry.offset == invalidOffset)
            continue;
        PropertyOffset offset = number < inlineCapacity ? static_cast<PropertyOffset>(number) : static_cast<PropertyOffset>(number - inlineCapacity + firstOutOfLineOffset);
        values.append(object->getDirect(entry.offset));
        setEntryOffset(i, offset);
        last = offset;
        ++number;
    }
    delete m_deletedOffsets;
    m_deletedOffsets = nullptr;
    return last;
}

} // namespace ZVN
