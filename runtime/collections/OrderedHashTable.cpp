#include "runtime/collections/OrderedHashTable.h"

#include "runtime/bigint/JSBigInt.h"
#include "runtime/collections/JSMap.h"
#include "runtime/collections/JSSet.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/Symbol.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cmath>

namespace ZVN {

JSValue OrderedHashTable::deletedValue(VM& vm)
{
    if (!vm.orderedHashTableDeletedValue)
        vm.orderedHashTableDeletedValue = Symbol::create(vm);
    return JSValue(vm.orderedHashTableDeletedValue);
}

uint32_t OrderedHashTable::mixBits(uint64_t bits)
{
    unsigned __int128 product = static_cast<unsigned __int128>(bits ^ 0x2d358dccaa6c78a5ull) * (bits ^ 0x8bb84b93962eacc9ull);
    return static_cast<uint32_t>(static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64));
}

uint32_t OrderedHashTable::hash(JSGlobalObject* globalObject, JSValue key)
{
    if (key.isString()) {
        String text = asString(key)->value(globalObject);
        return text.isNull() ? 0 : text.impl()->hash();
    }
    if (key.isCell() && key.asCell()->type() == HeapBigIntType) {
        auto* bigInt = static_cast<JSBigInt*>(key.asCell());
        uint32_t hash = bigInt->hash();
        return hash ? hash : JSBigInt::computeHash(bigInt);
    }
    return mixBits(JSValue::encode(key));
}

JSCellButterfly* OrderedHashTable::tryCreate(VM& vm, uint32_t capacity, unsigned entrySize)
{
    uint64_t slots = slotCount(capacity, entrySize);
    if (slots > maximumSlotCount)
        return nullptr;
    JSCellButterfly* storage = JSCellButterfly::tryCreate(vm, static_cast<uint32_t>(slots));
    if (!storage)
        return nullptr;
    storage->set(vm, liveCountIndex, jsNumber(0));
    storage->set(vm, deletedCountIndex, jsNumber(0));
    storage->set(vm, capacityIndex, jsNumber(static_cast<int32_t>(capacity)));
    return storage;
}

static bool sameValueZero(JSGlobalObject* globalObject, JSValue a, JSValue b)
{
    if (a.isString() && b.isString())
        return JSString::equal(globalObject, asString(a), asString(b));
    if (a.isNumber() && b.isNumber()) {
        double x = a.asNumber();
        double y = b.asNumber();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    // BigInts are equal by value, whatever cells hold them.
    if (a.isCell() && b.isCell() && a.asCell()->type() == HeapBigIntType && b.asCell()->type() == HeapBigIntType)
        return JSBigInt::equals(static_cast<JSBigInt*>(a.asCell()), static_cast<JSBigInt*>(b.asCell()));
    return a == b;
}

// The entry slot of a key, or 0.
static uint32_t find(JSGlobalObject* globalObject, JSCellButterfly* storage, JSValue key, unsigned entrySize)
{
    uint32_t capacity = OrderedHashTable::capacity(storage);
    uint32_t bucket = OrderedHashTable::hash(globalObject, key) & (capacity - 1);
    for (JSValue slot = storage->get(OrderedHashTable::bucketsIndex + bucket); !slot.isEmpty();) {
        uint32_t entry = slot.asInt32();
        if (sameValueZero(globalObject, storage->get(entry), key))
            return entry;
        slot = storage->get(entry + entrySize - 1);
    }
    return 0;
}

void OrderedHashTable::linkEntry(JSGlobalObject* globalObject, JSCellButterfly* storage, uint32_t entry, JSValue key, unsigned entrySize)
{
    VM& vm = globalObject->vm();
    uint32_t bucketSlot = bucketsIndex + (hash(globalObject, key) & (capacity(storage) - 1));
    storage->set(vm, entry + entrySize - 1, storage->get(bucketSlot));
    storage->set(vm, bucketSlot, jsNumber(static_cast<int32_t>(entry)));
}

bool OrderedHashTable::add(JSGlobalObject* globalObject, JSCellButterfly* storage, JSValue key)
{
    VM& vm = globalObject->vm();
    if (find(globalObject, storage, key, setEntrySize))
        return false;
    uint32_t capacity = OrderedHashTable::capacity(storage);
    uint32_t used = liveCount(storage) + deletedCount(storage);
    if (used >= maxEntries(capacity))
        return false;
    uint32_t entry = entriesIndex(capacity) + 2 * used;
    storage->set(vm, entry, key);
    linkEntry(globalObject, storage, entry, key);
    storage->set(vm, liveCountIndex, jsNumber(static_cast<int32_t>(liveCount(storage) + 1)));
    return true;
}

bool OrderedHashTable::remove(JSGlobalObject* globalObject, JSCellButterfly* storage, JSValue key, unsigned entrySize)
{
    VM& vm = globalObject->vm();
    uint32_t entry = find(globalObject, storage, key, entrySize);
    if (!entry)
        return false;
    storage->set(vm, entry, deletedValue(vm));
    storage->set(vm, liveCountIndex, jsNumber(static_cast<int32_t>(liveCount(storage) - 1)));
    storage->set(vm, deletedCountIndex, jsNumber(static_cast<int32_t>(deletedCount(storage) + 1)));
    return true;
}

JSCellButterfly* OrderedHashTable::tryCopy(JSGlobalObject* globalObject, JSCellButterfly* from, unsigned entrySize)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    uint32_t capacity = OrderedHashTable::capacity(from);
    uint32_t liveCount = OrderedHashTable::liveCount(from);
    uint64_t slots = slotCount(capacity, entrySize);
    JSCellButterfly* copy = slots > maximumSlotCount ? nullptr : JSCellButterfly::tryCreate(vm, static_cast<uint32_t>(slots));
    if (!copy) {
        throwOutOfMemoryError(globalObject, throwScope);
        return nullptr;
    }

    uint32_t entries = entriesIndex(capacity);
    if (capacity >= 1024 && !deletedCount(from)) {
        // Same positions: every chain stays valid, element 3 included.
        uint32_t end = entries + entrySize * liveCount;
        for (uint32_t i = 0; i < end; ++i)
            copy->set(vm, i, from->get(i));
        return copy;
    }
    copy->set(vm, liveCountIndex, jsNumber(static_cast<int32_t>(liveCount)));
    copy->set(vm, deletedCountIndex, jsNumber(0));
    copy->set(vm, capacityIndex, jsNumber(static_cast<int32_t>(capacity)));
    JSValue deleted = deletedValue(vm);
    uint32_t next = entries;
    uint32_t fromEnd = from->vectorLength();
    for (uint32_t slot = entries; slot + entrySize <= fromEnd; slot += entrySize) {
        JSValue key = from->get(slot);
        if (key.isEmpty())
            break;
        if (key == deleted)
            continue;
        for (unsigned i = 0; i + 1 < entrySize; ++i)
            copy->set(vm, next + i, from->get(slot + i));
        // Hashing resolves a rope key, which may throw.
        linkEntry(globalObject, copy, next, key, entrySize);
        if (vm.exceptionAfterServicingTraps())
            return nullptr;
        next += entrySize;
    }
    return copy;
}

bool OrderedHashTable::set(JSGlobalObject* globalObject, JSCellButterfly* storage, JSValue key, JSValue value)
{
    VM& vm = globalObject->vm();
    if (uint32_t entry = find(globalObject, storage, key, mapEntrySize)) {
        storage->set(vm, entry + 1, value);
        return true;
    }
    uint32_t capacity = OrderedHashTable::capacity(storage);
    uint32_t used = liveCount(storage) + deletedCount(storage);
    if (used >= maxEntries(capacity))
        return false;
    uint32_t entry = entriesIndex(capacity) + mapEntrySize * used;
    storage->set(vm, entry, key);
    storage->set(vm, entry + 1, value);
    linkEntry(globalObject, storage, entry, key, mapEntrySize);
    storage->set(vm, liveCountIndex, jsNumber(static_cast<int32_t>(liveCount(storage) + 1)));
    return true;
}

JSValue OrderedHashTable::get(JSGlobalObject* globalObject, JSCellButterfly* storage, JSValue key)
{
    uint32_t entry = find(globalObject, storage, key, mapEntrySize);
    return entry ? storage->get(entry + 1) : JSValue();
}

JSValue OrderedHashTable::normalizeMapKey(JSValue key)
{
    if (!key.isDouble())
        return key;
    double number = key.asDouble();
    if (std::isnan(number))
        return jsDoubleNumber(purifyNaN(number));
    if (number >= -2147483648.0 && number <= 2147483647.0) {
        auto integer = static_cast<int32_t>(number);
        if (static_cast<double>(integer) == number)
            return jsNumber(integer);
    }
    return key;
}

// A table of the new capacity holding the live entries of the old one in
// order; the old one records the ordinals of the entries it dropped. Null
// with "Out of memory" thrown.
static JSCellButterfly* rehash(JSGlobalObject* globalObject, JSCellButterfly* old, uint32_t newCapacity, unsigned entrySize)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    JSCellButterfly* table = OrderedHashTable::tryCreate(vm, newCapacity, entrySize);
    if (!table) {
        throwOutOfMemoryError(globalObject, throwScope);
        return nullptr;
    }
    uint32_t oldCapacity = OrderedHashTable::capacity(old);
    uint64_t limit = OrderedHashTable::maxEntries(oldCapacity);
    uint32_t from = OrderedHashTable::entriesIndex(oldCapacity);
    uint32_t to = OrderedHashTable::entriesIndex(newCapacity);
    uint32_t dropped = 0;
    for (uint32_t ordinal = 0; ordinal < limit; ++ordinal, from += entrySize) {
        JSValue key = old->get(from);
        if (key.isEmpty())
            break;
        if (OrderedHashTable::isDeleted(vm, key)) {
            old->set(vm, 2 + dropped++, jsNumber(static_cast<int32_t>(ordinal)));
            continue;
        }
        for (unsigned i = 0; i + 1 < entrySize; ++i)
            table->set(vm, to + i, old->get(from + i));
        // The keys were hashed when they went in: a rope among them is
        // resolved already.
        OrderedHashTable::linkEntry(globalObject, table, to, key, entrySize);
        to += entrySize;
    }
    table->set(vm, OrderedHashTable::liveCountIndex, old->get(OrderedHashTable::liveCountIndex));
    return table;
}

template<typename Owner>
static void addToOwner(JSGlobalObject* globalObject, Owner* owner, JSValue key, JSValue value, unsigned entrySize)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    key = OrderedHashTable::normalizeMapKey(key);
    JSCellButterfly* table = owner->storage();
    if (!table) {
        table = OrderedHashTable::tryCreate(vm, OrderedHashTable::initialCapacity, entrySize);
        if (!table) {
            throwOutOfMemoryError(globalObject, throwScope);
            return;
        }
        owner->setStorage(vm, table);
    }
    uint32_t entry = find(globalObject, table, key, entrySize);
    RETURN_IF_EXCEPTION(throwScope, void());
    if (entry) {
        if (entrySize == OrderedHashTable::mapEntrySize)
            table->set(vm, entry + 1, value);
        return;
    }

    // A termination request must not find a table half built.
    DeferTerminationScope deferTermination(vm);
    JSCellButterfly* old = nullptr;
    uint32_t capacity = OrderedHashTable::capacity(table);
    uint32_t deleted = OrderedHashTable::deletedCount(table);
    uint64_t limit = OrderedHashTable::maxEntries(capacity);
    if (OrderedHashTable::liveCount(table) + deleted >= limit) {
        uint64_t newCapacity = deleted >= limit / 2 ? capacity : capacity * (capacity < 65536 ? 4 : 2);
        RELEASE_ASSERT(newCapacity <= UINT32_MAX);
        old = table;
        table = rehash(globalObject, old, static_cast<uint32_t>(newCapacity), entrySize);
        if (!table)
            return;
        capacity = static_cast<uint32_t>(newCapacity);
    }
    uint32_t used = OrderedHashTable::liveCount(table) + OrderedHashTable::deletedCount(table);
    entry = OrderedHashTable::entriesIndex(capacity) + entrySize * used;
    table->set(vm, entry, key);
    if (entrySize == OrderedHashTable::mapEntrySize)
        table->set(vm, entry + 1, value);
    OrderedHashTable::linkEntry(globalObject, table, entry, key, entrySize);
    table->set(vm, OrderedHashTable::liveCountIndex, jsNumber(static_cast<int32_t>(OrderedHashTable::liveCount(table) + 1)));
    if (old) {
        old->set(vm, 0, JSValue(table));
        owner->setStorage(vm, table);
    }
}

void OrderedHashTable::add(JSGlobalObject* globalObject, JSMap* map, JSValue key, JSValue value)
{
    addToOwner(globalObject, map, key, value, mapEntrySize);
}

void OrderedHashTable::add(JSGlobalObject* globalObject, JSSet* set, JSValue key)
{
    addToOwner(globalObject, set, key, JSValue(), setEntrySize);
}

bool OrderedHashTable::next(JSCellButterfly*& table, uint32_t& position, unsigned entrySize)
{
    // A replaced table names its successor in slot 0, where a live one
    // keeps its count.
    for (JSValue successor = table->get(0); successor.isCell(); successor = table->get(0)) {
        if (position) {
            int32_t dropped = table->get(1).asInt32();
            if (dropped < 0)
                position = 0;
            else {
                uint32_t before = 0;
                for (int32_t i = 0; i < dropped && static_cast<uint32_t>(table->get(2 + i).asInt32()) < position; ++i)
                    ++before;
                position -= before;
            }
        }
        table = static_cast<JSCellButterfly*>(successor.asCell());
    }
    uint32_t capacity = OrderedHashTable::capacity(table);
    uint64_t limit = maxEntries(capacity);
    for (; position < limit; ++position) {
        JSValue key = table->get(entriesIndex(capacity) + entrySize * position);
        if (key.isEmpty())
            return false;
        if (key.isCell() && isDeleted(key.asCell()->vm(), key))
            continue;
        return true;
    }
    return false;
}

} // namespace ZVN
