#include "runtime/collections/JSSet.h"

#include "runtime/collections/OrderedHashTable.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSSet::s_info = ZVN_CLASS_INFO("Set", JSObject::info(), nullptr, cellTypeRange(JSSetType, JSSetType), JSSet);

JSSet::JSSet(VM& vm, Structure* structure)
    : JSObject(vm, structure)
{
}

Structure* JSSet::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(JSSetType), info());
}

JSSet* JSSet::create(VM& vm, Structure* structure)
{
    RELEASE_ASSERT(!structure->inlineCapacity());
    void* memory = vm.heap.cellSpace.allocate(sizeof(JSSet), AllocationFailureMode::Assert);
    return new (memory) JSSet(vm, structure);
}

JSSet* JSSet::createCopy(JSGlobalObject* globalObject, VM& vm, Structure* structure, JSSet* source)
{
    JSSet* set = create(vm, structure);
    set->copyStorageFrom(globalObject, vm, source);
    if (vm.exception())
        return nullptr;
    return set;
}

void JSSet::setStorage(VM& vm, JSCellButterfly* storage)
{
    m_storage = storage;
    vm.writeBarrier(this, JSValue(storage));
}

void JSSet::copyStorageFrom(JSGlobalObject* globalObject, VM& vm, JSSet* source)
{
    DECLARE_THROW_SCOPE(vm);
    JSCellButterfly* from = source->m_storage;
    if (!from)
        return;
    uint32_t capacity = OrderedHashTable::capacity(from);
    uint32_t liveCount = OrderedHashTable::liveCount(from);
    JSCellButterfly* copy = OrderedHashTable::slotCount(capacity) > OrderedHashTable::maximumSlotCount ? nullptr : JSCellButterfly::tryCreate(vm, static_cast<uint32_t>(OrderedHashTable::slotCount(capacity)));
    if (!copy) {
        throwOutOfMemoryError(globalObject, throwScope);
        return;
    }

    uint32_t entries = OrderedHashTable::entriesIndex(capacity);
    auto setCounts = [&] {
        copy->set(vm, OrderedHashTable::liveCountIndex, jsNumber(static_cast<int32_t>(liveCount)));
        copy->set(vm, OrderedHashTable::deletedCountIndex, jsNumber(0));
        copy->set(vm, OrderedHashTable::capacityIndex, jsNumber(static_cast<int32_t>(capacity)));
    };
    if (capacity >= 1024 && !OrderedHashTable::deletedCount(from)) {
        // Same positions: every chain stays valid.
        uint32_t end = entries + 2 * liveCount;
        for (uint32_t i = 0; i < end; ++i)
            copy->set(vm, i, from->get(i));
        setCounts();
    } else {
        setCounts();
        JSValue deleted = OrderedHashTable::deletedValue(vm);
        uint32_t next = entries;
        uint32_t fromEnd = from->vectorLength();
        for (uint32_t slot = entries; slot + 1 < fromEnd; slot += 2) {
            JSValue key = from->get(slot);
            if (key.isEmpty())
                break;
            if (key == deleted)
                continue;
            copy->set(vm, next, key);
            OrderedHashTable::linkEntry(globalObject, copy, next, key);
            next += 2;
        }
    }
    if (throwScope.exception())
        return;
    setStorage(vm, copy);
}

} // namespace ZVN
