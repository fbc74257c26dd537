#include "runtime/shadowrealm/ShadowRealmObject.h"

#include "heap/SlotVisitor.h"
#include "heap/SlotVisitorInlines.h"
#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/function/BuiltinFunctionObjects.h"
#include "runtime/global/GlobalObjectMethodTable.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/LazyClassSlot.h"
#include "runtime/global/NamespaceObjectSupport.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

static const StaticPropertyEntry shadowRealmPrototypeEntries[] = {
    { "evaluate", sizeof("evaluate"), PropertyAttribute::DontEnum | StaticPropertyEntry::BuiltinKind, 0,
        reinterpret_cast<uint64_t>(builtinExecutableGenerator<BuiltinFunction::ShadowRealmPrototypeEvaluate>), 1 },
    { "importValue", sizeof("importValue"), PropertyAttribute::DontEnum | StaticPropertyEntry::BuiltinKind, 0,
        reinterpret_cast<uint64_t>(builtinExecutableGenerator<BuiltinFunction::ShadowRealmPrototypeImportValue>), 2 },
};
static const StaticPropertyTableData<2> shadowRealmPrototypeTable { shadowRealmPrototypeEntries };

const ClassInfo ShadowRealmObject::s_info = ZVN_CLASS_INFO("ShadowRealm", &JSObject::s_info, nullptr, cellTypeRange(ShadowRealmType, ShadowRealmType), ShadowRealmObject);
const ClassInfo ShadowRealmPrototype::s_info = ZVN_CLASS_INFO("ShadowRealm", &JSObject::s_info, &shadowRealmPrototypeTable.table, noCellTypeRange(), ShadowRealmPrototype);
const ClassInfo ShadowRealmConstructor::s_info = ZVN_CLASS_INFO("Function", &InternalFunction::s_info, nullptr, cellTypeRange(InternalFunctionType, InternalFunctionType), ShadowRealmConstructor);

// Instances.

Structure* ShadowRealmObject::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(ShadowRealmType), info());
}

ShadowRealmObject* ShadowRealmObject::create(VM& vm, Structure* structure, JSGlobalObject* realm)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::ShadowRealmObject, ShadowRealmObject>();
    auto* object = new (memory) ShadowRealmObject(vm, structure);
    putToStringTag(vm, object, "ShadowRealm");
    object->m_globalObject = realm;
    vm.writeBarrier(object, JSValue(realm));
    return object;
}

void ShadowRealmObject::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSObject::markChildren(cell, visitor);
    if (JSGlobalObject* realm = static_cast<ShadowRealmObject*>(cell)->m_globalObject)
        visitor.append(realm);
}

void ShadowRealmObject::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSObject::markChildrenAbstract(cell, visitor);
    if (JSGlobalObject* realm = static_cast<ShadowRealmObject*>(cell)->m_globalObject)
        visitor.appendIfUnmarked(realm);
}

// The prototype.

Structure* ShadowRealmPrototype::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(ObjectType, UsesStaticPropertyTable), info());
}

ShadowRealmPrototype* ShadowRealmPrototype::create(VM& vm, JSGlobalObject*, Structure* structure)
{
    auto* prototype = new (allocateNamespaceCell<ShadowRealmPrototype>(vm)) ShadowRealmPrototype(vm, structure);
    putToStringTag(vm, prototype, "ShadowRealm");
    return prototype;
}

// The constructor.

Structure* ShadowRealmConstructor::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(InternalFunctionType, ImplementsOrdinaryHasInstance), info());
}

ShadowRealmConstructor* ShadowRealmConstructor::create(VM& vm, Structure* structure, ShadowRealmPrototype* prototype)
{
    auto* constructor = static_cast<ShadowRealmConstructor*>(InternalFunction::create(vm, structure, call, construct));
    constructor->finishCreation(vm, 0, String("ShadowRealm"_s), true);
    constructor->putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(prototype),
        PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    return constructor;
}

EncodedJSValue ShadowRealmConstructor::call(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    throwConstructorCannotBeCalledAsFunctionTypeError(globalObject, scope, "ShadowRealm"_s);
    return JSValue::encode(JSValue());
}

EncodedJSValue ShadowRealmConstructor::construct(JSGlobalObject*, CallFrame* callFrame)
{
    // The constructor's "prototype" is fixed (read-only, not configurable),
    // so it is the constructing realm's ShadowRealm prototype.
    auto* constructor = static_cast<InternalFunction*>(callFrame->jsCallee());
    JSGlobalObject* constructingRealm = constructor->globalObject();
    VM& vm = constructingRealm->vm();
    JSValue prototype = constructor->getDirect(vm, vm.propertyNames->prototype);
    Structure* structure = ShadowRealmObject::createStructure(vm, constructingRealm, prototype);
    JSGlobalObject* realm = constructingRealm->globalObjectMethodTable()->deriveShadowRealmGlobalObject(constructingRealm);
    return JSValue::encode(JSValue(ShadowRealmObject::create(vm, structure, realm)));
}

} // namespace ZVN
