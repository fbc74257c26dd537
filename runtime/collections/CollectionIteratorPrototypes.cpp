#include "runtime/collections/CollectionIteratorPrototypes.h"

#include "interpreter/CallFrame.h"
#include "runtime/collections/JSMapIterator.h"
#include "runtime/error/Error.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/LazyClassSlot.h"
#include "runtime/global/NamespaceObjectSupport.h"
#include "runtime/iterator/JSInternalFieldObjects.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

static constexpr char mapIteratorPrototypeOwner[] = "%MapIteratorPrototype%.";
static constexpr char setIteratorPrototypeOwner[] = "%SetIteratorPrototype%.";

const ClassInfo MapIteratorPrototype::s_info = ZVN_CLASS_INFO("Map Iterator", &JSObject::s_info, nullptr, noCellTypeRange(), MapIteratorPrototype);
const ClassInfo SetIteratorPrototype::s_info = ZVN_CLASS_INFO("Set Iterator", &JSObject::s_info, nullptr, noCellTypeRange(), SetIteratorPrototype);

// The receiver must be a cell of exactly the iterator class; subclasses
// do not count.
template<const char* owner>
static EncodedJSValue iteratorNext(JSGlobalObject* globalObject, CallFrame* callFrame, const ClassInfo* iteratorClass, ASCIILiteral wrongReceiver)
{
    JSValue thisValue = callFrame->thisValue();
    if (!thisValue.isCell() || thisValue.asCell()->classInfo() != iteratorClass) {
        ThrowScope scope(globalObject->vm());
        throwTypeError(globalObject, scope, wrongReceiver);
        return JSValue::encode(JSValue());
    }
    return throwNotImplementedForCallee(globalObject, callFrame, owner);
}

EncodedJSValue mapIteratorProtoFuncNext(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return iteratorNext<mapIteratorPrototypeOwner>(globalObject, callFrame, JSMapIterator::info(),
        "%MapIteratorPrototype%.next requires that |this| be a Map Iterator instance"_s);
}

EncodedJSValue setIteratorProtoFuncNext(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return iteratorNext<setIteratorPrototypeOwner>(globalObject, callFrame, JSSetIterator::info(),
        "%SetIteratorPrototype%.next requires that |this| be a Set Iterator instance"_s);
}

template<typename Prototype>
static Structure* iteratorPrototypeStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(ObjectType), Prototype::info());
}

Structure* MapIteratorPrototype::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return iteratorPrototypeStructure<MapIteratorPrototype>(vm, globalObject, prototype);
}

MapIteratorPrototype* MapIteratorPrototype::create(VM& vm, JSGlobalObject* globalObject, Structure* structure)
{
    auto* prototype = new (allocateNamespaceCell<MapIteratorPrototype>(vm)) MapIteratorPrototype(vm, structure);
    prototype->finishCreation(vm, globalObject);
    return prototype;
}

void MapIteratorPrototype::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    putDirectNativeFunction(vm, globalObject, vm.propertyNames->next, 0, mapIteratorProtoFuncNext, JSMapIteratorNextIntrinsic, PropertyAttribute::DontEnum);
    putToStringTag(vm, this, "Map Iterator");
}

Structure* SetIteratorPrototype::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return iteratorPrototypeStructure<SetIteratorPrototype>(vm, globalObject, prototype);
}

SetIteratorPrototype* SetIteratorPrototype::create(VM& vm, JSGlobalObject* globalObject, Structure* structure)
{
    auto* prototype = new (allocateNamespaceCell<SetIteratorPrototype>(vm)) SetIteratorPrototype(vm, structure);
    prototype->finishCreation(vm, globalObject);
    return prototype;
}

void SetIteratorPrototype::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    putDirectNativeFunction(vm, globalObject, vm.propertyNames->next, 0, setIteratorProtoFuncNext, JSSetIteratorNextIntrinsic, PropertyAttribute::DontEnum);
    putToStringTag(vm, this, "Set Iterator");
}

} // namespace ZVN
