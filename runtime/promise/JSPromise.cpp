#include "runtime/promise/JSPromise.h"

#include "heap/SlotVisitor.h"
#include "heap/SlotVisitorInlines.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/LazyClassSlot.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/VM.h"

#include <cstddef>
#include <new>

namespace ZVN {

const ClassInfo JSPromise::s_info = ZVN_CLASS_INFO("Promise", &JSObject::s_info, nullptr, cellTypeRange(JSPromiseType, JSPromiseType), JSPromise);

struct JSPromiseLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(JSPromise, m_state) == JSPromise::offsetOfState());
    static_assert(ZVN_FIELD_OFFSET(JSPromise, m_value) == JSPromise::offsetOfValue());
    static_assert(sizeof(JSPromise) == 32);
};

JSPromise* JSPromise::create(VM& vm, Structure* structure)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSPromise, JSPromise>();
    return new (memory) JSPromise(vm, structure);
}

Structure* JSPromise::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(JSPromiseType), info());
}

static JSCell* reactionCell(const JSPromise* promise)
{
    return reinterpret_cast<JSCell*>(promise->state() & JSPromise::reactionPointerMask);
}

void JSPromise::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSObject::markChildren(cell, visitor);
    auto* promise = static_cast<JSPromise*>(cell);
    visitor.append(promise->m_value);
    if (JSCell* reaction = reactionCell(promise))
        visitor.append(reaction);
}

void JSPromise::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSObject::markChildrenAbstract(cell, visitor);
    auto* promise = static_cast<JSPromise*>(cell);
    if (promise->m_value.isCell())
        visitor.appendIfUnmarked(promise->m_value.asCell());
    if (JSCell* reaction = reactionCell(promise))
        visitor.appendIfUnmarked(reaction);
}

} // namespace ZVN
