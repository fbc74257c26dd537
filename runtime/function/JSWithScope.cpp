#include "runtime/function/JSWithScope.h"

#include "runtime/object/ChildAppender.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSWithScope::s_info = ZVN_CLASS_INFO("WithScope", JSScope::info(), nullptr, cellTypeRange(WithScopeType, WithScopeType), JSWithScope);

template<typename Visitor>
void JSWithScope::visitChildren(JSCell* cell, Visitor& visitor)
{
    visitor.appendUnbarriered(static_cast<JSWithScope*>(cell)->m_object);
}

ZVN_DEFINE_MARK_CHILDREN(JSWithScope, JSScope)

JSWithScope::JSWithScope(VM& vm, Structure* structure, JSScope* next, JSObject* object)
    : JSScope(vm, structure, next)
    , m_object(object)
{
    vm.writeBarrier(this, JSValue(object));
}

Structure* JSWithScope::createStructure(VM& vm, JSGlobalObject* globalObject)
{
    return Structure::create(vm, globalObject, jsNull(), TypeInfo(WithScopeType), info());
}

JSWithScope* JSWithScope::create(VM& vm, Structure* structure, JSScope* next, JSObject* object)
{
    RELEASE_ASSERT(!structure->inlineCapacity());
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSWithScope, JSWithScope>();
    return new (memory) JSWithScope(vm, structure, next, object);
}

} // namespace ZVN
