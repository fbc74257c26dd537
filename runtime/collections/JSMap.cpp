#include "runtime/collections/JSMap.h"

#include "runtime/collections/OrderedHashTable.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <atomic>
#include <new>

namespace ZVN {

const ClassInfo JSMap::s_info = ZVN_CLASS_INFO("Map", JSObject::info(), nullptr, cellTypeRange(JSMapType, JSMapType), JSMap);

// The storage is replaced as the table grows: read once.
template<typename Visitor>
void JSMap::visitChildren(JSCell* cell, Visitor& visitor)
{
    visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(std::atomic_ref<JSCellButterfly*>(static_cast<JSMap*>(cell)->m_storage).load(std::memory_order_relaxed)));
}

ZVN_DEFINE_MARK_CHILDREN(JSMap, JSObject)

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
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSMap, JSMap>();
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
    if (!source->m_storage)
        return;
    if (JSCellButterfly* copy = OrderedHashTable::tryCopy(globalObject, source->m_storage, OrderedHashTable::mapEntrySize))
        setStorage(vm, copy);
}

} // namespace ZVN
