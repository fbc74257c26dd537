#include "runtime/collections/JSOrderedHashTableObject.h"

#include "runtime/collections/OrderedHashTable.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/vm/VM.h"

#include <atomic>

namespace ZVN {

// The storage is replaced as the table grows: read once.
template<typename Visitor>
void JSOrderedHashTableObject::visitChildren(JSCell* cell, Visitor& visitor)
{
    visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(std::atomic_ref<JSCellButterfly*>(static_cast<JSOrderedHashTableObject*>(cell)->m_storage).load(std::memory_order_relaxed)));
}

ZVN_DEFINE_MARK_CHILDREN(JSOrderedHashTableObject, JSObject)

JSOrderedHashTableObject::JSOrderedHashTableObject(VM& vm, Structure* structure)
    : JSObject(vm, structure)
{
}

void JSOrderedHashTableObject::setStorage(VM& vm, JSCellButterfly* storage)
{
    m_storage = storage;
    vm.writeBarrier(this, JSValue(storage));
}

void JSOrderedHashTableObject::copyStorageOf(JSGlobalObject* globalObject, VM& vm, const JSOrderedHashTableObject* source, unsigned entrySize)
{
    if (!source->m_storage)
        return;
    if (JSCellButterfly* copy = OrderedHashTable::tryCopy(globalObject, source->m_storage, entrySize))
        setStorage(vm, copy);
}

} // namespace ZVN
