#include "runtime/collections/JSMap.h"

#include "runtime/collections/OrderedHashTable.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSMap::s_info = ZVN_CLASS_INFO("Map", JSObject::info(), nullptr, cellTypeRange(JSMapType, JSMapType), JSMap);

JSMap::JSMap(VM& vm, Structure* structure)
    : JSObject(vm, structure)
{
}

Structure* JSMap::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, globalObject, prototype, TypeInfo(JSMapType), info(), NonArray, 0);
}

JSMap* JSMap::create(VM& vm, JSGlobalObject* globalObject, Structure* structure, JSMap* source)
{
    RELEASE_ASSERT(!structure->inlineCapacity());
    void* memory = vm.heap.cellSpace.allocate(sizeof(JSMap), AllocationFailureMode::Assert);
    JSMap* map = new (memory) JSMap(vm, structure);
    if (source)
        map->copyStorageFrom(globalObject, vm, source);
    return map;
}

void JSMap::setStorage(VM& vm, JSCellButterfly* storage)
{
    m_storage = storage;
    vm.writeBarrier(this, JSValue(storage));
}

void JSMap::copyStorageFrom(JSGlobalObject* globalObject, VM& vm, JSMap* source)
{
    DECLARE_THROW_SCOPE(vm);
    constexpr unsigned entrySize = OrderedHashTable::mapEntrySize;
    JSCellButterfly* from = source->m_storage;
    if (!from)
        return;
    uint32_t capacity = OrderedHashTable::capacity(from);
    uint32_t liveCount = OrderedHashTable::liveCount(from);
    uint64_t slots = OrderedHashTable::slotCount(capacity, entrySize);
    JSCellButterfly* copy = slots > OrderedHashTable::maximumSlotCount ? nullptr : JSCellButterfly::tryCreate(vm, static_cast<uint32_t>(slots));
    if (!copy) {
        throwOutOfMemoryError(globalObject, throwScope);
        return;
    }

    uint32_t entries = OrderedHashTable::entriesIndex(capacity);
    if (capacity >= 1024 && !OrderedHashTable::deletedCount(from)) {
        // Same positions: every chain stays valid, element 3 included.
        uint32_t end = entries + entrySize * liveCount;
        for (uint32_t i = 0; i < end; ++i)
            copy->set(vm, i, from->get(i));
    } else {
        copy->set(vm, OrderedHashTable::liveCountIndex, jsNumber(static_cast<int32_t>(liveCount)));
        copy->set(vm, OrderedHashTable::deletedCountIndex, jsNumber(0));
        copy->set(vm, OrderedHashTable::capacityIndex, jsNumber(static_cast<int32_t>(capacity)));
        JSValue deleted = OrderedHashTable::deletedValue(vm);
        uint32_t next = entries;
        uint32_t fromEnd = from->vectorLength();
        for (uint32_t slot = entries; slot + entrySize <= fromEnd; slot += entrySize) {
            JSValue key = from->get(slot);
            if (key.isEmpty())
                break;
            if (key == deleted)
                continue;
            copy->set(vm, next, key);
            copy->set(vm, next + 1, from->get(slot + 1));
            // Hashing resolves a rope key, which may throw.
            OrderedHashTable::linkEntry(globalObject, copy, next, key, entrySize);
            if (vm.exceptionAfterServicingTraps())
                return;
            next += entrySize;
        }
    }
    if (throwScope.exception())
        return;
    setStorage(vm, copy);
}

} // namespace ZVN
