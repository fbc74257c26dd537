#include "runtime/reflect/ReflectObject.h"

#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/NamespaceObjectSupport.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/typedarray/JSTypedArrayClasses.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

static constexpr char reflectOwner[] = "Reflect.";

// The realm's Reflect.construct function, made on first use.
static EncodedJSValue reflectConstructProperty(VM&, JSObject* reflect)
{
    JSGlobalObject* globalObject = reflect->structure()->realm();
    return JSValue::encode(JSValue(globalObject->linkTimeConstant(LinkTimeConstant::construct)));
}

template<size_t size>
static StaticPropertyEntry propertyCallbackEntry(const char (&name)[size], StaticPropertyEntry::PropertyCallback callback, unsigned length)
{
    return { name, size, StaticPropertyEntry::PropertyCallbackKind | PropertyAttribute::DontEnum, 0, reinterpret_cast<uint64_t>(callback), length };
}

static const StaticPropertyEntry reflectEntries[] = {
    staticBuiltinFunctionEntry<BuiltinFunction::ReflectApply>("apply", 3),
    propertyCallbackEntry("construct", reflectConstructProperty, 2),
    staticHostFunctionEntry("defineProperty", notImplementedNative<reflectOwner>, 3),
    staticBuiltinFunctionEntry<BuiltinFunction::ReflectDeleteProperty>("deleteProperty", 2),
    staticBuiltinFunctionEntry<BuiltinFunction::ReflectGet>("get", 2),
    staticHostFunctionEntry("getOwnPropertyDescriptor", notImplementedNative<reflectOwner>, 2),
    staticHostFunctionEntry("getPrototypeOf", reflectObjectGetPrototypeOf, 1, ReflectGetPrototypeOfIntrinsic),
    staticBuiltinFunctionEntry<BuiltinFunction::ReflectHas>("has", 2),
    staticHostFunctionEntry("isExtensible", reflectObjectIsExtensible, 1),
    staticHostFunctionEntry("ownKeys", notImplementedNative<reflectOwner>, 1, ReflectOwnKeysIntrinsic),
    staticHostFunctionEntry("preventExtensions", reflectObjectPreventExtensions, 1),
    staticHostFunctionEntry("set", notImplementedNative<reflectOwner>, 3),
    staticHostFunctionEntry("setPrototypeOf", reflectObjectSetPrototypeOf, 2),
};
static const StaticPropertyTableData<std::size(reflectEntries)> reflectTable { reflectEntries };

const ClassInfo ReflectObject::s_info = ZVN_CLASS_INFO("Reflect", &JSNonFinalObject::s_info, &reflectTable.table, noCellTypeRange(), ReflectObject);

Structure* ReflectObject::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createNamespaceStructure(vm, globalObject, prototype, info(), UsesStaticPropertyTable);
}

ReflectObject* ReflectObject::create(VM& vm, Structure* structure)
{
    return new (allocateNamespaceCell<ReflectObject>(vm)) ReflectObject(vm, structure);
}

void ReflectObject::finishCreation(VM& vm, JSGlobalObject*)
{
    putToStringTag(vm, this, "Reflect");
}

// The target, argument 0, which must be an object; null after the TypeError
// "Reflect.<name> requires the first argument be an object".
static JSObject* reflectTarget(JSGlobalObject* globalObject, CallFrame* callFrame, ASCIILiteral message)
{
    JSValue target = callFrame->argument(0);
    if (target.isObject())
        return asObject(target);
    ThrowScope scope(globalObject->vm());
    throwTypeError(globalObject, scope, message);
    return nullptr;
}

EncodedJSValue reflectObjectGetPrototypeOf(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    JSObject* target = reflectTarget(globalObject, callFrame, "Reflect.getPrototypeOf requires the first argument be an object"_s);
    if (!target)
        return JSValue::encode(JSValue());
    return JSValue::encode(target->methodTable()->getPrototypeOf(target, globalObject));
}

EncodedJSValue reflectObjectIsExtensible(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    JSObject* target = reflectTarget(globalObject, callFrame, "Reflect.isExtensible requires the first argument be an object"_s);
    if (!target)
        return JSValue::encode(JSValue());
    ThrowScope scope(globalObject->vm());
    bool result = target->methodTable()->isExtensible(target, globalObject);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return JSValue::encode(jsBoolean(result));
}

EncodedJSValue reflectObjectPreventExtensions(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    JSObject* target = reflectTarget(globalObject, callFrame, "Reflect.preventExtensions requires the first argument be an object"_s);
    if (!target)
        return JSValue::encode(JSValue());
    ThrowScope scope(globalObject->vm());
    bool result = target->methodTable()->preventExtensions(target, globalObject);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return JSValue::encode(jsBoolean(result));
}

EncodedJSValue reflectObjectSetPrototypeOf(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    JSObject* target = reflectTarget(globalObject, callFrame, "Reflect.setPrototypeOf requires the first argument be an object"_s);
    if (!target)
        return JSValue::encode(JSValue());
    JSValue prototype = callFrame->argument(1);
    ThrowScope scope(globalObject->vm());
    if (!prototype.isObject() && !prototype.isNull()) {
        throwTypeError(globalObject, scope, "Reflect.setPrototypeOf requires the second argument be either an object or null"_s);
        return JSValue::encode(JSValue());
    }
    bool result = target->methodTable()->setPrototypeOf(target, globalObject, prototype, false);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return JSValue::encode(jsBoolean(result));
}

} // namespace ZVN
