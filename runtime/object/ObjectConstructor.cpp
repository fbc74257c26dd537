#include "runtime/object/ObjectConstructor.h"

#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/NamespaceObjectSupport.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSFinalObject.h"
#include "runtime/object/ObjectConstructorEntries.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/Structure.h"
#include "runtime/object/ToPropertyDescriptor.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

static constexpr char objectOwner[] = "Object.";

static const StaticPropertyEntry objectConstructorEntries[] = {
    staticHostFunctionEntry("setPrototypeOf", objectConstructorSetPrototypeOf, 2),
    staticHostFunctionEntry("getOwnPropertyDescriptors", notImplementedNative<objectOwner>, 1),
    staticHostFunctionEntry("defineProperties", notImplementedNative<objectOwner>, 2),
    staticHostFunctionEntry("seal", notImplementedNative<objectOwner>, 1),
    staticHostFunctionEntry("freeze", notImplementedNative<objectOwner>, 1),
    staticHostFunctionEntry("preventExtensions", notImplementedNative<objectOwner>, 1),
    staticHostFunctionEntry("isSealed", notImplementedNative<objectOwner>, 1),
    staticHostFunctionEntry("isFrozen", notImplementedNative<objectOwner>, 1),
    staticHostFunctionEntry("isExtensible", objectConstructorIsExtensible, 1),
    staticHostFunctionEntry("is", objectConstructorIs, 2, ObjectIsIntrinsic),
    staticHostFunctionEntry("assign", notImplementedNative<objectOwner>, 2, ObjectAssignIntrinsic),
    staticHostFunctionEntry("entries", notImplementedNative<objectOwner>, 1),
    staticBuiltinFunctionEntry<BuiltinFunction::ObjectFromEntries>("fromEntries", 1),
};
static const StaticPropertyTableData<std::size(objectConstructorEntries)> objectConstructorTable { objectConstructorEntries };

const ClassInfo ObjectConstructorFunction::s_info = ZVN_CLASS_INFO("Function", InternalFunction::info(), &objectConstructorTable.table, noCellTypeRange(), ObjectConstructorFunction);

// The inline type flags of constructors, with the static-table flag.
static constexpr uint8_t constructorInlineFlags = 0x06 | UsesStaticPropertyTable;
static constexpr uint16_t constructorOutOfLineFlags = 0x0001;

Structure* ObjectConstructorFunction::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(InternalFunctionType, constructorInlineFlags, constructorOutOfLineFlags), info(), NonArray, 0);
}

ObjectConstructorFunction* ObjectConstructorFunction::create(VM& vm, Structure* structure, JSObject* objectPrototype)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::InternalFunction, ObjectConstructorFunction>();
    auto* constructor = new (memory) ObjectConstructorFunction(vm, structure, callObjectConstructor, constructWithObjectConstructor);
    constructor->finishCreation(vm, structure->realm(), objectPrototype);
    return constructor;
}

void ObjectConstructorFunction::finishCreation(VM& vm, JSGlobalObject* globalObject, JSObject* objectPrototype)
{
    InternalFunction::finishCreation(vm, 1, String("Object"_s), true);
    putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(objectPrototype), PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);

    static const struct {
        const char* name;
        unsigned length;
        NativeFunction function;
        Intrinsic intrinsic;
    } functions[] = {
        { "getPrototypeOf", 1, objectConstructorGetPrototypeOf, NoIntrinsic },
        { "getOwnPropertyDescriptor", 2, notImplementedNative<objectOwner>, NoIntrinsic },
        { "getOwnPropertyNames", 1, notImplementedNative<objectOwner>, NoIntrinsic },
        { "getOwnPropertySymbols", 1, notImplementedNative<objectOwner>, NoIntrinsic },
        { "keys", 1, notImplementedNative<objectOwner>, NoIntrinsic },
        { "defineProperty", 3, objectConstructorDefineProperty, NoIntrinsic },
        { "create", 2, objectConstructorCreate, NoIntrinsic },
        { "values", 1, notImplementedNative<objectOwner>, NoIntrinsic },
        { "hasOwn", 2, notImplementedNative<objectOwner>, ObjectHasOwnIntrinsic },
    };
    for (const auto& function : functions)
        putDirectNativeFunction(vm, globalObject, Identifier::fromString(vm, function.name), function.length, function.function, function.intrinsic, PropertyAttribute::DontEnum);

    FunctionExecutable* groupBy = linkBuiltinExecutable(vm, BuiltinFunction::ObjectGroupBy);
    putDirectWithoutTransition(vm, Identifier::fromString(vm, "groupBy"), JSValue(JSFunction::create(vm, groupBy, globalObject, JSFunction::selectStructure(globalObject, groupBy))), PropertyAttribute::DontEnum);
}

EncodedJSValue objectConstructorGetPrototypeOf(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    JSValue value = callFrame->argument(0);
    if (!value.isObject())
        return JSValue::encode(JSValue(value.synthesizePrototype(globalObject)));
    JSObject* object = asObject(value);
    return JSValue::encode(object->methodTable()->getPrototypeOf(object, globalObject));
}

EncodedJSValue objectConstructorSetPrototypeOf(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue value = callFrame->argument(0);
    if (value.isUndefinedOrNull()) {
        throwTypeError(globalObject, scope, "Cannot set prototype of undefined or null"_s);
        return JSValue::encode(JSValue());
    }
    JSValue prototype = callFrame->argument(1);
    if (callFrame->argumentCount() < 2 || (!prototype.isObject() && !prototype.isNull())) {
        throwTypeError(globalObject, scope, "Prototype value can only be an object or null"_s);
        return JSValue::encode(JSValue());
    }
    // A primitive's wrapper is fresh: nothing observable changes.
    JSObject* object = value.toObject(globalObject);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    object->methodTable()->setPrototypeOf(object, globalObject, prototype, true);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return JSValue::encode(value);
}

EncodedJSValue objectConstructorIsExtensible(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    JSValue value = callFrame->argument(0);
    if (!value.isObject())
        return JSValue::encode(jsBoolean(false));
    ThrowScope scope(globalObject->vm());
    JSObject* object = asObject(value);
    bool result = object->methodTable()->isExtensible(object, globalObject);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return JSValue::encode(jsBoolean(result));
}

EncodedJSValue objectConstructorCreate(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue prototype = callFrame->argument(0);
    JSObject* result;
    if (callFrame->argumentCount() && prototype.isObject())
        result = constructEmptyObject(globalObject, asObject(prototype), 6);
    else if (callFrame->argumentCount() && prototype.isNull())
        result = JSObject::create(vm, globalObject->nullPrototypeObjectStructure());
    else {
        throwTypeError(globalObject, scope, "Object prototype may only be an Object or null."_s);
        return JSValue::encode(JSValue());
    }
    JSValue properties = callFrame->argument(1);
    if (callFrame->argumentCount() < 2 || properties.isUndefined())
        return JSValue::encode(JSValue(result));
    properties.toObject(globalObject);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    // Defining the properties object's properties comes with defineProperties.
    return throwNotImplementedForCallee(globalObject, callFrame, objectOwner);
}

EncodedJSValue objectConstructorIs(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return JSValue::encode(jsBoolean(sameValue(globalObject, callFrame->argument(0), callFrame->argument(1))));
}

} // namespace ZVN
