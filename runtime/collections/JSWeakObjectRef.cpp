#include "runtime/collections/JSWeakObjectRef.h"

#include "heap/ClassSpaces.h"
#include "heap/Heap.h"
#include "runtime/collections/JSWeakMap.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSWeakObjectRef::s_info = ZVN_CLASS_INFO("WeakRef", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), JSWeakObjectRef);

JSWeakObjectRef::JSWeakObjectRef(VM& vm, Structure* structure, JSCell* target)
    : JSNonFinalObject(vm, structure)
    , m_keepAliveEpoch(currentEpoch(vm))
    , m_target(target)
{
}

uint64_t JSWeakObjectRef::currentEpoch(VM& vm)
{
    return weakRefEpoch(vm);
}

void JSWeakObjectRef::advanceEpoch(VM& vm)
{
    advanceWeakRefEpoch(vm);
}

Structure* JSWeakObjectRef::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(ObjectType), info());
}

JSWeakObjectRef* JSWeakObjectRef::create(VM& vm, Structure* structure, JSCell* target)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSWeakObjectRef, JSWeakObjectRef>();
    auto* ref = new (memory) JSWeakObjectRef(vm, structure, target);
    vm.writeBarrier(ref);
    noteWeakCollectionCell(vm, ref);
    keepUntilEpochEnds(vm, target);
    return ref;
}

JSCell* JSWeakObjectRef::deref(VM& vm)
{
    if (!m_target)
        return nullptr;
    uint64_t epoch = currentEpoch(vm);
    if (m_keepAliveEpoch != epoch) {
        m_keepAliveEpoch = epoch;
        keepUntilEpochEnds(vm, m_target);
    }
    return m_target;
}

void JSWeakObjectRef::clearDeadTarget(Heap& heap)
{
    if (m_target && !heap.isMarked(m_target))
        m_target = nullptr;
}

} // namespace ZVN
