#include "runtime/iterator/IteratorPrototypes.h"

#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/function/BuiltinFunctionObjects.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/LazyClassSlot.h"
#include "runtime/global/NamespaceObjectSupport.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

static constexpr char asyncFromSyncIteratorPrototypeOwner[] = "%AsyncFromSyncIteratorPrototype%.";

const ClassInfo JSAsyncFromSyncIteratorPrototype::s_info = ZVN_CLASS_INFO("AsyncFromSyncIterator", &JSObject::s_info, nullptr, noCellTypeRange(), JSAsyncFromSyncIteratorPrototype);
const ClassInfo JSWrapForValidIterator::s_info = ZVN_CLASS_INFO("Iterator", &JSObject::s_info, nullptr, cellTypeRange(JSWrapForValidIteratorType, JSWrapForValidIteratorType), JSWrapForValidIterator);
const ClassInfo WrapForValidIteratorPrototype::s_info = ZVN_CLASS_INFO("Iterator", &JSObject::s_info, nullptr, noCellTypeRange(), WrapForValidIteratorPrototype);

// Async-from-sync iterators.

EncodedJSValue asyncFromSyncIteratorProtoFuncNext(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return throwNotImplementedForCallee(globalObject, callFrame, asyncFromSyncIteratorPrototypeOwner);
}

EncodedJSValue asyncFromSyncIteratorProtoFuncReturn(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return throwNotImplementedForCallee(globalObject, callFrame, asyncFromSyncIteratorPrototypeOwner);
}

EncodedJSValue asyncFromSyncIteratorProtoFuncThrow(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return throwNotImplementedForCallee(globalObject, callFrame, asyncFromSyncIteratorPrototypeOwner);
}

Structure* JSAsyncFromSyncIteratorPrototype::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(ObjectType), info());
}

JSAsyncFromSyncIteratorPrototype* JSAsyncFromSyncIteratorPrototype::create(VM& vm, JSGlobalObject* globalObject, Structure* structure)
{
    auto* prototype = new (allocateNamespaceCell<JSAsyncFromSyncIteratorPrototype>(vm)) JSAsyncFromSyncIteratorPrototype(vm, structure);
    prototype->finishCreation(vm, globalObject);
    return prototype;
}

void JSAsyncFromSyncIteratorPrototype::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    putDirectNativeFunction(vm, globalObject, vm.propertyNames->next, 1, asyncFromSyncIteratorProtoFuncNext, 0, PropertyAttribute::DontEnum);
    putDirectNativeFunction(vm, globalObject, vm.propertyNames->keywordReturn, 1, asyncFromSyncIteratorProtoFuncReturn, 0, PropertyAttribute::DontEnum);
    putDirectNativeFunction(vm, globalObject, vm.propertyNames->keywordThrow, 1, asyncFromSyncIteratorProtoFuncThrow, 0, PropertyAttribute::DontEnum);
}

// Iterator.from's wrappers.

Structure* JSWrapForValidIterator::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(JSWrapForValidIteratorType), info());
}

JSWrapForValidIterator* JSWrapForValidIterator::create(VM& vm, Structure* structure, JSValue iterator, JSValue nextMethod)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSWrapForValidIterator, JSWrapForValidIterator>();
    return new (memory) JSWrapForValidIterator(vm, structure, { iterator, nextMethod });
}

Structure* WrapForValidIteratorPrototype::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(ObjectType), info());
}

WrapForValidIteratorPrototype* WrapForValidIteratorPrototype::create(VM& vm, JSGlobalObject* globalObject, Structure* structure)
{
    auto* prototype = new (allocateNamespaceCell<WrapForValidIteratorPrototype>(vm)) WrapForValidIteratorPrototype(vm, structure);
    prototype->finishCreation(vm, globalObject);
    return prototype;
}

void WrapForValidIteratorPrototype::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    putDirectWithoutTransition(vm, vm.propertyNames->next, JSValue(createBuiltinFunction(vm, globalObject, BuiltinFunction::WrapForValidIteratorPrototypeNext)), PropertyAttribute::DontEnum);
    putDirectWithoutTransition(vm, vm.propertyNames->keywordReturn, JSValue(createBuiltinFunction(vm, globalObject, BuiltinFunction::WrapForValidIteratorPrototypeReturn)), PropertyAttribute::DontEnum);
    putToStringTag(vm, this, "Iterator");
}

} // namespace ZVN
