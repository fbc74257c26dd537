#include "runtime/global/LazyClassSlot.h"

#include "runtime/global/ClassSlotNewTarget.h"

#include "heap/HeapCrash.h"
#include "interpreter/CallFrame.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"

namespace ZVN {

void LazyClassSlot::runClassInitializer(const LazyCellProperty::Initializer& property)
{
    auto& slot = *reinterpret_cast<LazyClassSlot*>(&property.property);
    static_assert(offsetof(LazyClassSlot, m_structure) == 0);
    auto* constant = reinterpret_cast<const Constant*>(property.property.rawWord() & ~(LazyCellProperty::lazyBit | LazyCellProperty::initializingBit));
    Initializer initializer { property.vm, static_cast<JSGlobalObject*>(property.owner), slot, property };
    constant->body(initializer);
}

void LazyClassSlot::Initializer::setPrototype(JSObject* value)
{
    prototype = value;
}

void LazyClassSlot::Initializer::setStructure(Structure* value)
{
    if (structure)
        crashWithReason(53);
    if (constructor)
        crashWithReason(54);
    structure = value;
    property.set(value);
    if (!prototype) {
        JSValue stored = value->storedPrototype();
        if (stored.isObject())
            prototype = asObject(stored);
    }
}

void LazyClassSlot::Initializer::setConstructor(JSObject* value)
{
    if (!structure)
        crashWithReason(65);
    if (!prototype)
        crashWithReason(66);
    if (constructor)
        crashWithReason(67);
    constructor = value;
    prototype->putDirectWithoutTransition(vm, vm.propertyNames->constructor, JSValue(value), PropertyAttribute::DontEnum);
    slot.m_constructor = value;
    if (value && global)
        vm.writeBarrier(global);
}

Structure* LazyClassSlot::createClassStructure(VM& vm, JSGlobalObject* global, JSValue prototype, TypeInfo typeInfo, const ClassInfo* classInfo)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, global, prototype, typeInfo, classInfo, NonArray, 0);
}

Structure* classStructureForNewTarget(JSGlobalObject* globalObject, CallFrame* callFrame, LazyClassSlot& (JSGlobalObject::*slot)())
{
    JSValue newTarget = callFrame->thisValue();
    if (!newTarget.isObject() || asObject(newTarget) == callFrame->jsCallee())
        return (globalObject->*slot)().structure(globalObject);
    VM& vm = globalObject->vm();
    JSGlobalObject* realm = getFunctionRealm(globalObject, asObject(newTarget));
    if (vm.exception())
        return nullptr;
    if (!realm)
        realm = globalObject;
    return InternalFunction::createSubclassStructure(globalObject, asObject(newTarget), (realm->*slot)().structure(realm));
}

Structure* LazyClassSlot::structure(const JSGlobalObject* global) const
{
    return m_structure.get<Structure>(global);
}

JSObject* LazyClassSlot::constructor(JSGlobalObject* global)
{
    if (m_structure.rawWord() & LazyCellProperty::lazyBit)
        m_structure.runInitializer(global->vm(), global);
    return m_constructor;
}

JSObject* LazyClassSlot::prototype(const JSGlobalObject* global) const
{
    Structure* structure = this->structure(global);
    if (!structure)
        return nullptr;
    JSValue stored = structure->storedPrototype();
    return stored.isObject() ? asObject(stored) : nullptr;
}

} // namespace ZVN
