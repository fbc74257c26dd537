#include "runtime/promise/JSPromisePrototype.h"

#include "builtins/BuiltinNames.h"
#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/function/BuiltinFunctionObjects.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/LazyClassSlot.h"
#include "runtime/global/NamespaceObjectSupport.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/promise/JSPromise.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

static constexpr char promisePrototypeOwner[] = "Promise.prototype.";

static const StaticPropertyEntry promisePrototypeEntries[] = {
    { "finally", sizeof("finally"), PropertyAttribute::DontEnum | StaticPropertyEntry::HostFunctionKind, 0,
        reinterpret_cast<uint64_t>(&notImplementedNative<promisePrototypeOwner>), 1 },
};
static const StaticPropertyTableData<1> promisePrototypeTable { promisePrototypeEntries };

const ClassInfo JSPromisePrototype::s_info = ZVN_CLASS_INFO("Promise", &JSObject::s_info, &promisePrototypeTable.table, noCellTypeRange(), JSPromisePrototype);

EncodedJSValue promiseProtoFuncThen(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    JSValue thisValue = strictThisValue(callFrame->thisValue());
    if (!thisValue.isCell() || thisValue.asCell()->type() != JSPromiseType) {
        ThrowScope scope(globalObject->vm());
        throwTypeError(globalObject, scope, "|this| is not a Promise"_s);
        return JSValue::encode(JSValue());
    }
    return throwNotImplementedForCallee(globalObject, callFrame, promisePrototypeOwner);
}

EncodedJSValue promiseProtoFuncCatch(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return throwNotImplementedForCallee(globalObject, callFrame, promisePrototypeOwner);
}

Structure* JSPromisePrototype::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(ObjectType, UsesStaticPropertyTable), info());
}

JSFunction* JSPromisePrototype::createIntrinsicThenFunction(VM& vm, JSGlobalObject* globalObject)
{
    return JSFunction::create(vm, globalObject, 2, String("then"_s), promiseProtoFuncThen, 0, PromisePrototypeThenIntrinsic);
}

JSPromisePrototype* JSPromisePrototype::create(VM& vm, JSGlobalObject* globalObject, Structure* structure)
{
    void* memory = allocateNamespaceCell<JSPromisePrototype>(vm);
    auto* prototype = new (memory) JSPromisePrototype(vm, structure);
    JSCell* then = globalObject->linkTimeConstant(LinkTimeConstant::then);
    if (!then)
        then = createIntrinsicThenFunction(vm, globalObject);
    prototype->putDirectWithoutTransition(vm, vm.propertyNames->then, JSValue(then), PropertyAttribute::DontEnum);
    prototype->putDirectNativeFunction(vm, globalObject, Identifier::fromString(vm, "catch"), 1, promiseProtoFuncCatch, PromisePrototypeCatchIntrinsic, PropertyAttribute::DontEnum);
    putToStringTag(vm, prototype, "Promise");
    prototype->putDirectWithoutTransition(vm, PropertyName(&BuiltinNames::privateName(BuiltinName::then)), JSValue(then),
        PropertyAttribute::DontEnum | PropertyAttribute::ReadOnly | PropertyAttribute::DontDelete);
    return prototype;
}

} // namespace ZVN
