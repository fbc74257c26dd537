#include "runtime/iterator/JSInternalFieldObjects.h"

#include "heap/SlotVisitor.h"
#include "heap/SlotVisitorInlines.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSFinalObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSArrayIterator::s_info = ZVN_CLASS_INFO("ArrayIterator", &JSObject::s_info, nullptr, cellTypeRange(JSArrayIteratorType, JSArrayIteratorType), JSArrayIterator);
const ClassInfo JSAsyncDisposableStack::s_info = ZVN_CLASS_INFO("AsyncDisposableStack", &JSObject::s_info, nullptr, cellTypeRange(AsyncDisposableStackType, AsyncDisposableStackType), JSAsyncDisposableStack);
const ClassInfo JSAsyncFunctionGenerator::s_info = ZVN_CLASS_INFO("AsyncFunctionGenerator", &JSObject::s_info, nullptr, cellTypeRange(JSAsyncFunctionGeneratorType, JSAsyncFunctionGeneratorType), JSAsyncFunctionGenerator);
const ClassInfo JSIteratorHelper::s_info = ZVN_CLASS_INFO("Iterator Helper", &JSObject::s_info, nullptr, cellTypeRange(JSIteratorHelperType, JSIteratorHelperType), JSIteratorHelper);
const ClassInfo JSSetIterator::s_info = ZVN_CLASS_INFO("Set Iterator", &JSObject::s_info, nullptr, cellTypeRange(JSSetIteratorType, JSSetIteratorType), JSSetIterator);
const ClassInfo JSDisposableStack::s_info = ZVN_CLASS_INFO("DisposableStack", &JSNonFinalObject::s_info, nullptr, cellTypeRange(DisposableStackType, DisposableStackType), JSDisposableStack);
const ClassInfo InternalFieldTuple::s_info = ZVN_CLASS_INFO("InternalFieldTuple", &JSNonFinalObject::s_info, nullptr, cellTypeRange(InternalFieldTupleType, InternalFieldTupleType), InternalFieldTuple);
const ClassInfo JSAsyncFromSyncIterator::s_info = ZVN_CLASS_INFO("AsyncFromSyncIterator", &JSObject::s_info, nullptr, cellTypeRange(JSAsyncFromSyncIteratorType, JSAsyncFromSyncIteratorType), JSAsyncFromSyncIterator);

template<unsigned fieldCount>
void JSInternalFieldObjectImpl<fieldCount>::setInternalField(VM& vm, unsigned index, JSValue value)
{
    m_internalFields[index] = value;
    vm.writeBarrier(this, value);
}

template<unsigned fieldCount>
void JSInternalFieldObjectImpl<fieldCount>::markFields(JSCell* cell, SlotVisitor& visitor)
{
    JSObject::markChildren(cell, visitor);
    for (JSValue field : static_cast<JSInternalFieldObjectImpl*>(cell)->m_internalFields)
        visitor.append(field);
}

template<unsigned fieldCount>
void JSInternalFieldObjectImpl<fieldCount>::markFieldsAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSObject::markChildrenAbstract(cell, visitor);
    for (JSValue field : static_cast<JSInternalFieldObjectImpl*>(cell)->m_internalFields) {
        if (field.isCell())
            visitor.appendIfUnmarked(field.asCell());
    }
}

template class JSInternalFieldObjectImpl<1>;
template class JSInternalFieldObjectImpl<2>;
template class JSInternalFieldObjectImpl<3>;
template class JSInternalFieldObjectImpl<4>;
template class JSInternalFieldObjectImpl<5>;
template class JSInternalFieldObjectImpl<10>;

template<typename ClassName>
static Structure* createInternalFieldStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype, JSType type)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, globalObject, prototype, TypeInfo(type), ClassName::info(), NonArray, 0);
}

template<ClassSpace space, typename ClassName, typename... Values>
static ClassName* allocateWithFields(VM& vm, Structure* structure, Values... values)
{
    void* memory = vm.heapClient.allocateCell<space, ClassName>();
    return new (memory) ClassName(vm, structure, { values... });
}

Structure* JSArrayIterator::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createInternalFieldStructure<JSArrayIterator>(vm, globalObject, prototype, JSArrayIteratorType);
}

JSArrayIterator* JSArrayIterator::createWithInitialValues(VM& vm, Structure* structure)
{
    return allocateWithFields<ClassSpace::JSArrayIterator, JSArrayIterator>(vm, structure, jsNumber(0), jsNull(), jsNumber(0));
}

Structure* JSAsyncDisposableStack::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createInternalFieldStructure<JSAsyncDisposableStack>(vm, globalObject, prototype, AsyncDisposableStackType);
}

JSAsyncDisposableStack* JSAsyncDisposableStack::createWithInitialValues(VM& vm, Structure* structure)
{
    return allocateWithFields<ClassSpace::JSAsyncDisposableStack, JSAsyncDisposableStack>(vm, structure, jsNumber(0), jsNull());
}

Structure* JSAsyncFunctionGenerator::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createInternalFieldStructure<JSAsyncFunctionGenerator>(vm, globalObject, prototype, JSAsyncFunctionGeneratorType);
}

JSAsyncFunctionGenerator* JSAsyncFunctionGenerator::createWithInitialValues(VM& vm, Structure* structure)
{
    return allocateWithFields<ClassSpace::JSAsyncFunctionGenerator, JSAsyncFunctionGenerator>(vm, structure, jsNumber(0), jsUndefined(), jsUndefined(), jsUndefined(), jsUndefined());
}

Structure* JSIteratorHelper::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createInternalFieldStructure<JSIteratorHelper>(vm, globalObject, prototype, JSIteratorHelperType);
}

JSIteratorHelper* JSIteratorHelper::createWithInitialValues(VM& vm, Structure* structure)
{
    return allocateWithFields<ClassSpace::JSIteratorHelper, JSIteratorHelper>(vm, structure, jsNull(), jsNull());
}

Structure* JSSetIterator::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createInternalFieldStructure<JSSetIterator>(vm, globalObject, prototype, JSSetIteratorType);
}

JSSetIterator* JSSetIterator::createWithInitialValues(VM& vm, Structure* structure)
{
    static_assert(sizeof(JSSetIterator) == 48);
    return allocateWithFields<ClassSpace::JSSetIterator, JSSetIterator>(vm, structure, jsNumber(0), jsNull(), JSValue(), jsNumber(0));
}

Structure* JSDisposableStack::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createInternalFieldStructure<JSDisposableStack>(vm, globalObject, prototype, DisposableStackType);
}

JSDisposableStack* JSDisposableStack::create(VM& vm, Structure* structure)
{
    return allocateWithFields<ClassSpace::JSDisposableStack, JSDisposableStack>(vm, structure, jsNumber(DisposableStackStatePending), jsNull());
}

Structure* InternalFieldTuple::createStructure(VM& vm, JSGlobalObject* globalObject)
{
    return Structure::create(vm, globalObject, jsNull(), TypeInfo(InternalFieldTupleType), info(), NonArray, 0);
}

InternalFieldTuple* InternalFieldTuple::create(VM& vm, Structure* structure)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::InternalFieldTuple, InternalFieldTuple>();
    return new (memory) InternalFieldTuple(vm, structure);
}

Structure* JSAsyncFromSyncIterator::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createInternalFieldStructure<JSAsyncFromSyncIterator>(vm, globalObject, prototype, JSAsyncFromSyncIteratorType);
}

JSAsyncFromSyncIterator* JSAsyncFromSyncIterator::create(VM& vm, Structure* structure, JSObject* syncIterator, JSValue nextMethod, uint16_t iterationMode)
{
    uint64_t tagged = reinterpret_cast<uintptr_t>(syncIterator) | (static_cast<uint64_t>(iterationMode) << 48);
    auto* iterator = allocateWithFields<ClassSpace::JSAsyncFromSyncIterator, JSAsyncFromSyncIterator>(vm, structure, JSValue::decode(tagged), nextMethod, JSValue::decode(0), jsUndefined());
    vm.writeBarrier(iterator);
    return iterator;
}

// Fields 0 and 2 hold tagged cell pointers, field 1 and 3 values.
template<typename Visitor, typename Append>
static void visitAsyncFromSyncFields(JSAsyncFromSyncIterator* iterator, const Append& append)
{
    for (unsigned index = 0; index < JSAsyncFromSyncIterator::numberOfInternalFields; ++index) {
        if (!(index & 1)) {
            if (uint64_t pointer = iterator->taggedField(index) & JSAsyncFromSyncIterator::cellPointerMask)
                append(reinterpret_cast<JSCell*>(pointer));
            continue;
        }
        JSValue value = iterator->internalField(index);
        if (value.isCell())
            append(value.asCell());
    }
}

void JSAsyncFromSyncIterator::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSObject::markChildren(cell, visitor);
    visitAsyncFromSyncFields<SlotVisitor>(static_cast<JSAsyncFromSyncIterator*>(cell), [&](JSCell* child) { visitor.append(child); });
}

void JSAsyncFromSyncIterator::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSObject::markChildrenAbstract(cell, visitor);
    visitAsyncFromSyncFields<AbstractSlotVisitor>(static_cast<JSAsyncFromSyncIterator*>(cell), [&](JSCell* child) { visitor.appendIfUnmarked(child); });
}

JSIteratorHelper* iteratorHelperCreate(JSGlobalObject* globalObject, JSValue generator, JSValue underlyingIterator)
{
    VM& vm = globalObject->vm();
    JSIteratorHelper* helper = JSIteratorHelper::createWithInitialValues(vm, globalObject->iteratorHelperStructure());
    helper->setInternalField(vm, JSIteratorHelper::Generator, generator);
    helper->setInternalField(vm, JSIteratorHelper::UnderlyingIterator, underlyingIterator);
    return helper;
}

Structure* JSGlobalObject::iteratorHelperStructure()
{
    StructureID& id = m_intrinsicStructures[IteratorHelperStructure];
    if (!id) {
        id = JSIteratorHelper::createStructure(vm(), this, JSValue(m_objectPrototype))->id();
        vm().writeBarrier(this);
    }
    return id.decode();
}

} // namespace ZVN
