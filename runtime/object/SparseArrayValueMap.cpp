#include "runtime/object/SparseArrayValueMap.h"

#include "heap/SlotVisitor.h"
#include "heap/SlotVisitorInlines.h"
#include "ktl/containers/HashFunctions.h"
#include "ktl/core/Allocation.h"
#include "ktl/threading/Locker.h"
#include "runtime/error/Error.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <new>

namespace ZVN {

const ClassInfo SparseArrayValueMap::s_info = ZVN_CLASS_INFO("SparseArrayValueMap", nullptr, nullptr, cellTypeRange(CellType, CellType), SparseArrayValueMap);

struct SparseArrayValueMapLayout {
    static_assert(sizeof(SparseMapEntry) == 16);
    static_assert(ZVN_FIELD_OFFSET(SparseMapEntry, attributes) == SparseMapEntry::offsetOfAttributes());
    static_assert(ZVN_FIELD_OFFSET(SparseMapEntry, index) == SparseMapEntry::offsetOfIndex());
    static_assert(ZVN_FIELD_OFFSET(SparseMapEntry, value) == SparseMapEntry::offsetOfValue());
    static_assert(ZVN_FIELD_OFFSET(SparseArrayValueMap, m_table) == SparseArrayValueMap::offsetOfTable());
    static_assert(ZVN_FIELD_OFFSET(SparseArrayValueMap, m_flags) == SparseArrayValueMap::offsetOfFlags());
    static_assert(ZVN_FIELD_OFFSET(SparseArrayValueMap, m_reportedCapacity) == SparseArrayValueMap::offsetOfReportedCapacity());
    static_assert(sizeof(SparseArrayValueMap::TableHeader) == sizeof(SparseMapEntry));
};

namespace {

// Tables of this many buckets or fewer are kept at most three quarters
// full; larger ones at most half full.
constexpr unsigned denseTableLimit = 1024;

bool mustRebuildAfterInsertion(const SparseArrayValueMap::TableHeader& header)
{
    uint64_t used = static_cast<uint64_t>(header.keyCount) + header.deletedCount;
    if (header.size <= denseTableLimit)
        return used * 4 >= static_cast<uint64_t>(header.size) * 3;
    return used * 2 >= header.size;
}

SparseMapEntry* allocateTable(unsigned size)
{
    size_t bytes = sizeof(SparseArrayValueMap::TableHeader) + static_cast<size_t>(size) * sizeof(SparseMapEntry);
    auto* header = static_cast<SparseArrayValueMap::TableHeader*>(mallocOrCrash(bytes));
    header->deletedCount = 0;
    header->keyCount = 0;
    header->sizeMask = size - 1;
    header->size = size;
    auto* buckets = reinterpret_cast<SparseMapEntry*>(header + 1);
    for (unsigned i = 0; i < size; ++i) {
        buckets[i].attributes = SparseMapEntry::emptyBucket;
        buckets[i].index = 0;
        buckets[i].value = jsUndefined();
    }
    return buckets;
}

void freeTable(SparseMapEntry* table)
{
    if (table)
        freeMemory(reinterpret_cast<SparseArrayValueMap::TableHeader*>(table) - 1);
}

} // namespace

SparseArrayValueMap::SparseArrayValueMap(VM& vm)
    : JSCell(vm, vm.sparseArrayValueMapStructure)
{
}

SparseArrayValueMap::~SparseArrayValueMap()
{
    freeTable(m_table);
}

Structure* SparseArrayValueMap::createStructure(VM& vm)
{
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(CellType, 0, 0x0200), info());
}

SparseArrayValueMap* SparseArrayValueMap::create(VM& vm)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::SparseArrayValueMap, SparseArrayValueMap>();
    auto* map = new (memory) SparseArrayValueMap(vm);
    return map;
}

void SparseArrayValueMap::destroy(JSCell* cell)
{
    static_cast<SparseArrayValueMap*>(cell)->~SparseArrayValueMap();
}

SparseMapEntry* SparseArrayValueMap::findLocked(uint32_t index) const
{
    if (!m_table)
        return nullptr;
    const TableHeader& table = header();
    unsigned bucket = hashUint64(index) & table.sizeMask;
    for (unsigned step = 1;; ++step) {
        SparseMapEntry& entry = m_table[bucket];
        if (entry.attributes & SparseMapEntry::emptyBucket)
            return nullptr;
        if (entry.isLive() && entry.index == index)
            return &entry;
        bucket = (bucket + step) & table.sizeMask;
    }
}

void SparseArrayValueMap::rehash(unsigned newSize)
{
    SparseMapEntry* oldTable = m_table;
    unsigned oldSize = oldTable ? header().size : 0;
    m_table = allocateTable(newSize);
    TableHeader& table = header();
    for (unsigned i = 0; i < oldSize; ++i) {
        const SparseMapEntry& entry = oldTable[i];
        if (!entry.isLive())
            continue;
        unsigned bucket = hashUint64(entry.index) & table.sizeMask;
        for (unsigned step = 1; !(m_table[bucket].attributes & SparseMapEntry::emptyBucket); ++step)
            bucket = (bucket + step) & table.sizeMask;
        m_table[bucket] = entry;
        ++table.keyCount;
    }
    freeTable(oldTable);
}

SparseArrayValueMap::AddResult SparseArrayValueMap::add(JSObject* array, uint32_t index)
{
    AddResult result { nullptr, false };
    uint64_t unreported = 0;
    {
        Locker locker { cellLock() };
        if (!m_table)
            m_table = allocateTable(minimumTableSize);
        TableHeader* table = &header();
        unsigned bucket = hashUint64(index) & table->sizeMask;
        SparseMapEntry* deleted = nullptr;
        SparseMapEntry* found = nullptr;
        for (unsigned step = 1;; ++step) {
            SparseMapEntry& entry = m_table[bucket];
            if (entry.attributes & SparseMapEntry::emptyBucket)
                break;
            if (entry.attributes & SparseMapEntry::deletedBucket) {
                if (!deleted)
                    deleted = &entry;
            } else if (entry.index == index) {
                found = &entry;
                break;
            }
            bucket = (bucket + step) & table->sizeMask;
        }
        if (found)
            return { found, false };

        SparseMapEntry* slot = deleted ? deleted : &m_table[bucket];
        if (deleted)
            --table->deletedCount;
        slot->attributes = 0;
        slot->index = index;
        slot->value = jsUndefined();
        ++table->keyCount;
        result = { slot, true };

        if (mustRebuildAfterInsertion(*table)) {
            unsigned newSize = static_cast<uint64_t>(table->keyCount) * 6 >= static_cast<uint64_t>(table->size) * 2 ? table->size * 2 : table->size;
            rehash(newSize);
            result.entry = findLocked(index);
        }

        uint64_t capacity = header().size;
        if (capacity > m_reportedCapacity) {
            unreported = capacity - m_reportedCapacity;
            m_reportedCapacity = capacity;
        }
    }
    if (unreported > unreportedGrowth)
        vm().heap.reportExtraMemoryAllocated(array, unreported * sizeof(SparseMapEntry));
    return result;
}

void SparseArrayValueMap::removeLocked(SparseMapEntry* entry)
{
    entry->attributes = SparseMapEntry::deletedBucket;
    entry->index = 0;
    entry->value = jsUndefined();
    TableHeader& table = header();
    ++table.deletedCount;
    --table.keyCount;
    if (static_cast<uint64_t>(table.keyCount) * 6 < table.size && table.size > minimumTableSize)
        rehash(table.size / 2);
}

void SparseArrayValueMap::remove(SparseMapEntry* entry)
{
    Locker locker { cellLock() };
    ASSERT(m_table && entry >= m_table && entry < m_table + header().size && entry->isLive());
    removeLocked(entry);
}

void SparseArrayValueMap::remove(uint32_t index)
{
    Locker locker { cellLock() };
    if (SparseMapEntry* entry = findLocked(index))
        removeLocked(entry);
}

SparseMapEntry* SparseArrayValueMap::find(uint32_t index)
{
    Locker locker { cellLock() };
    return findLocked(index);
}

unsigned SparseArrayValueMap::size()
{
    Locker locker { cellLock() };
    return m_table ? header().keyCount : 0;
}

unsigned SparseArrayValueMap::capacity()
{
    Locker locker { cellLock() };
    return m_table ? header().size : 0;
}

unsigned SparseArrayValueMap::deletedCount()
{
    Locker locker { cellLock() };
    return m_table ? header().deletedCount : 0;
}

Vector<SparseMapEntry> SparseArrayValueMap::entriesInIndexOrder()
{
    Vector<SparseMapEntry> entries;
    {
        Locker locker { cellLock() };
        if (m_table) {
            entries.reserveInitialCapacity(header().keyCount);
            for (unsigned i = 0; i < header().size; ++i) {
                if (m_table[i].isLive())
                    entries.append(m_table[i]);
            }
        }
    }
    std::sort(entries.begin(), entries.end(), [](const SparseMapEntry& a, const SparseMapEntry& b) { return a.index < b.index; });
    return entries;
}

JSValue SparseArrayValueMap::getForCompilerThread(uint32_t index)
{
    constexpr unsigned relevant = PropertyAttribute::ReadOnly | PropertyAttribute::DontDelete | PropertyAttribute::Accessor;
    constexpr unsigned constant = PropertyAttribute::ReadOnly | PropertyAttribute::DontDelete;
    Locker locker { cellLock() };
    SparseMapEntry* entry = findLocked(index);
    if (!entry || (entry->attributes & relevant) != constant)
        return JSValue();
    return entry->value;
}

template<typename Visitor>
void SparseArrayValueMap::markValues(Visitor& visitor)
{
    uint64_t reported;
    {
        Locker locker { cellLock() };
        if (m_table) {
            for (unsigned i = 0; i < header().size; ++i) {
                const SparseMapEntry& entry = m_table[i];
                if (entry.isLive() && entry.value.isCell())
                    visitor.appendIfUnmarked(entry.value.asCell());
            }
        }
        reported = m_reportedCapacity;
    }
    visitor.countExtraMemory(reported * sizeof(SparseMapEntry));
}

void SparseArrayValueMap::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    auto* map = static_cast<SparseArrayValueMap*>(cell);
    visitor.append(map->structure());
    map->markValues(visitor);
}

void SparseArrayValueMap::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    auto* map = static_cast<SparseArrayValueMap*>(cell);
    visitor.appendIfUnmarked(map->structure());
    map->markValues(visitor);
}

void SparseMapEntry::forceSet(VM& vm, SparseArrayValueMap* map, JSValue newValue, unsigned newAttributes)
{
    value = newValue;
    if (newValue.isCell())
        vm.writeBarrier(map, newValue);
    setAttributes(map, newAttributes);
}

void SparseMapEntry::setAttributes(SparseArrayValueMap* map, unsigned newAttributes)
{
    ASSERT(newAttributes <= 0x3FFFFFFFu);
    if (newAttributes & PropertyAttribute::Accessor)
        map->noteAccessorEntry();
    attributes = newAttributes;
}

bool SparseMapEntry::put(JSGlobalObject* globalObject, JSValue thisValue, SparseArrayValueMap* map, JSValue newValue, bool shouldThrow)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    if (attributes & PropertyAttribute::Accessor) {
        RELEASE_ASSERT(value.isCell() && value.asCell()->type() == GetterSetterType);
        // The pair is read before the call: the setter may change the map.
        auto* pair = static_cast<GetterSetter*>(value.asCell());
        return pair->callSetter(globalObject, thisValue, newValue, shouldThrow);
    }
    if (attributes & PropertyAttribute::ReadOnly) {
        if (shouldThrow)
            throwTypeError(globalObject, throwScope, "Attempted to assign to readonly property."_s);
        return false;
    }
    value = newValue;
    if (newValue.isCell())
        vm.writeBarrier(map, newValue);
    return true;
}

bool SparseArrayValueMap::putEntry(JSGlobalObject* globalObject, JSObject* object, uint32_t index, JSValue value, bool shouldThrow)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    AddResult result = add(object, index);
    if (result.isNewEntry && object->structure()->hasFlag(StructureFlag::ExtensionsPrevented)) {
        remove(result.entry);
        if (shouldThrow)
            throwTypeError(globalObject, throwScope, "Attempted to assign to readonly property."_s);
        return false;
    }
    return result.entry->put(globalObject, object, this, value, shouldThrow);
}

bool SparseArrayValueMap::putDirect(JSGlobalObject* globalObject, JSObject* object, uint32_t index, JSValue value, unsigned attributes, unsigned putMode)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    AddResult result = add(object, index);
    if (putMode && result.isNewEntry && object->structure()->hasFlag(StructureFlag::ExtensionsPrevented)) {
        remove(result.entry);
        if (putMode == 2)
            throwTypeError(globalObject, throwScope, "Attempting to define property on object that is not extensible."_s);
        return false;
    }
    if (result.entry->attributes & PropertyAttribute::ReadOnly) {
        if (putMode == 2)
            throwTypeError(globalObject, throwScope, "Attempted to assign to readonly property."_s);
        return false;
    }
    result.entry->forceSet(vm, this, value, attributes);
    return true;
}

} // namespace ZVN
