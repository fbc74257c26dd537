// The realm's special structures, made on first use from the lazy slots the
// set-up registers.

#include "runtime/global/RealmSpecialStructures.h"

#include "runtime/debugger/DebuggerScope.h"
#include "runtime/function/JSCallbackClasses.h"
#include "runtime/function/JSCustomGetterFunction.h"
#include "runtime/function/JSNativeStdFunction.h"
#include "runtime/function/JSRemoteFunction.h"
#include "runtime/function/JSWithScope.h"
#include "runtime/function/StrictEvalActivation.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/module/JSModuleEnvironment.h"
#include "runtime/module/JSModuleNamespaceObject.h"
#include "runtime/module/ModuleRecordClasses.h"
#include "runtime/object/JSRawJSONObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

namespace ZVN {

namespace {

JSGlobalObject* realmOf(const LazyCellProperty::Initializer& init)
{
    return static_cast<JSGlobalObject*>(init.owner);
}

// A structure whose maker takes the realm and a prototype.
template<Structure* (*create)(VM&, JSGlobalObject*, JSValue), JSObject* (JSGlobalObject::*prototype)() const>
void overPrototype(const LazyCellProperty::Initializer& init)
{
    JSGlobalObject* realm = realmOf(init);
    init.set(create(init.vm, realm, JSValue((realm->*prototype)())));
}

// A structure without a prototype.
template<Structure* (*create)(VM&, JSGlobalObject*)>
void withoutPrototype(const LazyCellProperty::Initializer& init)
{
    init.set(create(init.vm, realmOf(init)));
}

void rawJSONObjectStructure(const LazyCellProperty::Initializer& init)
{
    init.set(JSRawJSONObject::createStructure(init.vm, realmOf(init), jsNull()));
}

} // namespace

const LazyCellProperty::Constant functionStructureConstants[4] = {
    { overPrototype<JSCustomGetterFunction::createStructure, &JSGlobalObject::functionPrototype> },
    { overPrototype<JSCustomSetterFunction::createStructure, &JSGlobalObject::functionPrototype> },
    { overPrototype<JSNativeStdFunction::createStructure, &JSGlobalObject::functionPrototype> },
    { overPrototype<JSRemoteFunction::createStructure, &JSGlobalObject::functionPrototype> },
};

const LazyCellProperty::Constant scopeAndCallbackStructureConstants[8] = {
    { withoutPrototype<DebuggerScope::createStructure> },
    { withoutPrototype<JSWithScope::createStructure> },
    { withoutPrototype<StrictEvalActivation::createStructure> },
    { withoutPrototype<JSModuleEnvironment::createStructure> },
    { overPrototype<JSCallbackConstructor::createStructure, &JSGlobalObject::objectPrototype> },
    { overPrototype<JSCallbackFunction::createStructure, &JSGlobalObject::functionPrototype> },
    { overPrototype<JSCallbackObject::createStructure, &JSGlobalObject::objectPrototype> },
    { rawJSONObjectStructure },
};

const LazyCellProperty::Constant moduleRecordStructureConstants[2] = {
    { withoutPrototype<JSModuleRecord::createStructure> },
    { withoutPrototype<SyntheticModuleRecord::createStructure> },
};

const LazyCellProperty::Constant moduleNamespaceObjectStructureConstant { withoutPrototype<JSModuleNamespaceObject::createStructure> };

// The structure of a slot, registered first when the realm has not (a realm
// whose set-up has not reached the slot's group).
static Structure* lazyStructure(const JSGlobalObject* realm, const LazyCellProperty& property, const LazyCellProperty::Constant& constant)
{
    auto& slot = const_cast<LazyCellProperty&>(property);
    if (!slot.rawWord())
        slot.initLater(constant);
    return reinterpret_cast<Structure*>(slot.get(realm));
}

Structure* JSGlobalObject::customGetterFunctionStructure()
{
    return lazyStructure(this, m_functionStructureSlots[0], functionStructureConstants[0]);
}

Structure* JSGlobalObject::customSetterFunctionStructure()
{
    return lazyStructure(this, m_functionStructureSlots[1], functionStructureConstants[1]);
}

Structure* JSGlobalObject::remoteFunctionStructure()
{
    return lazyStructure(this, m_functionStructureSlots[3], functionStructureConstants[3]);
}

Structure* JSGlobalObject::rawJSONObjectStructure()
{
    return lazyStructure(this, m_scopeAndCallbackStructures[7], scopeAndCallbackStructureConstants[7]);
}

} // namespace ZVN
