#include "runtime/function/JSRemoteFunction.h"

#include "runtime/error/Error.h"
#include "runtime/function/CallData.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <new>

namespace ZVN {

const ClassInfo JSRemoteFunction::s_info = ZVN_CLASS_INFO("Function", &JSObject::s_info, nullptr, cellTypeRange(JSFunctionType, JSFunctionType), JSRemoteFunction);

ZVN_DEFINE_MARK_CHILDREN(JSRemoteFunction, JSObject)

struct JSRemoteFunctionLayoutChecks {
    static_assert(sizeof(JSRemoteFunction) == 56);
    static_assert(ZVN_FIELD_OFFSET(JSRemoteFunction, m_scope) == JSRemoteFunction::offsetOfScope());
    static_assert(ZVN_FIELD_OFFSET(JSRemoteFunction, m_executableOrRareData) == JSRemoteFunction::offsetOfExecutableOrRareData());
    static_assert(ZVN_FIELD_OFFSET(JSRemoteFunction, m_targetFunction) == JSRemoteFunction::offsetOfTargetFunction());
    static_assert(ZVN_FIELD_OFFSET(JSRemoteFunction, m_nameMayBeNull) == JSRemoteFunction::offsetOfNameMayBeNull());
    static_assert(ZVN_FIELD_OFFSET(JSRemoteFunction, m_length) == JSRemoteFunction::offsetOfLength());
};

// Inline type flag: the class gives call data (callTargetFor).

// The flags of every function: the ordinary instanceof, the class's call data
// and own-property lookups, keys listed before a seal or freeze, and the
// class's put even where the wrapper is only on a prototype chain.
static constexpr uint8_t remoteFunctionInlineTypeFlags = ImplementsOrdinaryHasInstance | ClassProvidesCallData | HasCustomGetOwnProperty;
static constexpr uint16_t remoteFunctionOutOfLineTypeFlags = OverridesHasInstance | ReifiesOnOwnKeys | OverridesPutForPrototypeChain;
static_assert(remoteFunctionInlineTypeFlags == 0x0e && remoteFunctionOutOfLineTypeFlags == 0x0405);

JSRemoteFunction::JSRemoteFunction(VM& vm, Structure* structure, JSGlobalObject* scope, JSObject* target)
    : JSObject(vm, structure)
    , m_scope(scope)
    , m_targetFunction(target)
{
}

Structure* JSRemoteFunction::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, globalObject, prototype, TypeInfo(JSFunctionType, remoteFunctionInlineTypeFlags, remoteFunctionOutOfLineTypeFlags), info(), NonArray, 0);
}

JSString* JSRemoteFunction::name(VM& vm) const
{
    return m_nameMayBeNull ? m_nameMayBeNull : vm.smallStrings.emptyString();
}

static EncodedJSValue throwNotImplementedYet(JSGlobalObject* globalObject)
{
    ThrowScope scope(globalObject->vm());
    return JSValue::encode(throwTypeError(globalObject, scope, "not implemented yet"_s));
}

EncodedJSValue callRemoteFunctionFastTarget(JSGlobalObject* globalObject, CallFrame*)
{
    return throwNotImplementedYet(globalObject);
}

EncodedJSValue callRemoteFunctionGenericTarget(JSGlobalObject* globalObject, CallFrame*)
{
    return throwNotImplementedYet(globalObject);
}

bool isRemoteFunction(JSValue value)
{
    return value.isCell() && value.asCell()->classInfo() == JSRemoteFunction::info();
}

bool isCallableForRealmCrossing(JSObject* object)
{
    if (object->type() == JSFunctionType || object->type() == InternalFunctionType)
        return true;
    if (!(object->inlineTypeFlags() & ClassProvidesCallData))
        return false;
    CallData callData;
    object->methodTable()->callTargetFor(object, callData);
    return callData.type != CallData::Type::None;
}

JSRemoteFunction* JSRemoteFunction::create(JSGlobalObject* globalObject, VM& vm, JSObject* target)
{
    if (target->classInfo() == info())
        target = static_cast<JSRemoteFunction*>(target)->m_targetFunction;
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSRemoteFunction, JSRemoteFunction>();
    auto* function = new (memory) JSRemoteFunction(vm, globalObject->remoteFunctionStructure(), globalObject, target);
    function->copyNameAndLength(globalObject, vm);
    return function;
}

void JSRemoteFunction::copyNameAndLength(JSGlobalObject* globalObject, VM& vm)
{
    ThrowScope scope(vm);
    auto finish = [&] {
        Exception* exception = vm.exception();
        if (!exception || vm.isTerminationException(exception))
            return;
        vm.clearPendingException();
        throwTypeError(globalObject, scope, "wrapping returned function throws an error"_s);
    };

    JSObject* target = m_targetFunction;
    const Identifier& lengthName = vm.propertyNames->length;
    PropertySlot lengthSlot(target, PropertySlot::InternalMethodType::GetOwnProperty);
    bool hasLength = target->methodTable()->getOwnProperty(target, globalObject, lengthName, lengthSlot);
    if (scope.exception())
        return finish();
    if (hasLength) {
        JSValue lengthValue = lengthSlot.getValue(globalObject, lengthName);
        if (scope.exception())
            return finish();
        double length = lengthValue.toIntegerOrInfinity(globalObject);
        if (scope.exception())
            return finish();
        m_length = std::max(length, 0.0);
    }

    JSValue nameValue = target->get(globalObject, Identifier::fromString(vm, "name"));
    if (scope.exception())
        return finish();
    if (nameValue.isString()) {
        JSString* name = asString(nameValue);
        // A rope is resolved before it is kept.
        name->value(globalObject);
        if (scope.exception())
            return finish();
        m_nameMayBeNull = name;
        vm.writeBarrier(this, name);
    }
}

JSValue wrapValueForRealm(JSGlobalObject* realm, JSGlobalObject* callerRealm, JSValue value)
{
    if (!value.isCell())
        return value;
    JSCell* cell = value.asCell();
    if (cell->type() == StringType || cell->type() == HeapBigIntType || cell->type() == SymbolType)
        return value;
    VM& vm = realm->vm();
    ThrowScope scope(vm);
    if (cell->isObject() && isCallableForRealmCrossing(asObject(cell))) {
        JSRemoteFunction* wrapper = JSRemoteFunction::create(realm, vm, asObject(cell));
        RETURN_IF_EXCEPTION(scope, JSValue());
        return wrapper;
    }
    if (!scope.exception())
        throwTypeError(callerRealm, scope, "value passing between realms must be callable or primitive"_s);
    return JSValue();
}

} // namespace ZVN
