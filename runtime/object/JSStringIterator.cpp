#include "runtime/object/JSStringIterator.h"

#include "runtime/object/ChildAppender.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSStringIterator::s_info = ZVN_CLASS_INFO("String Iterator", &JSObject::s_info, nullptr, cellTypeRange(JSStringIteratorType, JSStringIteratorType), JSStringIterator);

template<typename Visitor>
void JSStringIterator::visitChildren(JSCell* cell, Visitor& visitor)
{
    for (JSValue field : static_cast<JSStringIterator*>(cell)->m_internalFields)
        visitor.appendUnbarriered(field);
}

ZVN_DEFINE_MARK_CHILDREN(JSStringIterator, JSObject)

JSStringIterator::JSStringIterator(VM& vm, Structure* structure)
    : JSObject(vm, structure)
    , m_internalFields { jsNumber(0), jsNull() }
{
}

Structure* JSStringIterator::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(JSStringIteratorType), info(), NonArray, 0);
}

JSStringIterator* JSStringIterator::createWithInitialValues(VM& vm, Structure* structure)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSStringIterator, JSStringIterator>();
    return new (memory) JSStringIterator(vm, structure);
}

void JSStringIterator::setInternalField(VM& vm, Field field, JSValue value)
{
    m_internalFields[static_cast<unsigned>(field)] = value;
    vm.writeBarrier(this, value);
}

} // namespace ZVN
