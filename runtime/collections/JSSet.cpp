#include "runtime/collections/JSSet.h"

#include "runtime/collections/OrderedHashTable.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <atomic>
#include <new>

namespace ZVN {

const ClassInfo JSSet::s_info = ZVN_CLASS_INFO("Set", JSObject::info(), nullptr, cellTypeRange(JSSetType, JSSetType), JSSet);

// The storage is replaced as the table grows: read once.
template<typename Visitor>
void JSSet::visitChildren(JSCell* cell, Visitor& visitor)
{
    visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(std::atomic_ref<JSCellButterfly*>(static_cast<JSSet*>(cell)->m_storage).load(std::memory_order_relaxed)));
}

ZVN_DEFINE_MARK_CHILDREN(JSSet, JSObject)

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
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSSet, JSSet>();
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
    if (!source->m_storage)
        return;
    if (JSCellButterfly* copy = OrderedHashTable::tryCopy(globalObject, source->m_storage, OrderedHashTable::setEntrySize))
        setStorage(vm, copy);
}

} // namespace ZVN
