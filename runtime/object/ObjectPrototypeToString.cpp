#include "runtime/object/ObjectPrototypeToString.h"

#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/function/CallData.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/SpecialPropertyCache.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureRareData.h"
#include "runtime/proxy/ProxyObject.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/SmallStrings.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <limits>

namespace ZVN {

static bool isScopeObject(JSValue value)
{
    if (!value.isCell())
        return false;
    JSType type = value.asCell()->type();
    return type >= GlobalObjectType && type <= WithScopeType;
}

// The VM's ready-made result for the object's builtin tag.
static SmallStrings::NamedString builtinTagResult(JSObject* object)
{
    switch (object->type()) {
    case FinalObjectType:
        return SmallStrings::ObjectObject;
    case JSFunctionType:
    case InternalFunctionType:
        return SmallStrings::ObjectFunction;
    case BooleanObjectType:
        return SmallStrings::ObjectBoolean;
    case NumberObjectType:
        return SmallStrings::ObjectNumber;
    case ErrorInstanceType:
        return SmallStrings::ObjectError;
    case DirectArgumentsType:
    case ScopedArgumentsType:
    case ClonedArgumentsType:
        return SmallStrings::ObjectArguments;
    case ArrayType:
    case DerivedArrayType:
        return SmallStrings::ObjectArray;
    case RegExpObjectType:
        return SmallStrings::ObjectRegExp;
    case JSDateType:
        return SmallStrings::ObjectDate;
    case StringObjectType:
    case DerivedStringObjectType:
        return SmallStrings::ObjectString;
    default:
        return getCallData(JSValue(object)).type != CallData::Type::None ? SmallStrings::ObjectFunction : SmallStrings::ObjectObject;
    }
}

JSValue objectPrototypeToString(JSGlobalObject* globalObject, JSValue thisValue)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (thisValue.isUndefined() || isScopeObject(thisValue))
        return vm.smallStrings.namedString(SmallStrings::ObjectUndefined);
    if (thisValue.isNull())
        return vm.smallStrings.namedString(SmallStrings::ObjectNull);

    JSObject* object = thisValue.toObject(globalObject);
    RETURN_IF_EXCEPTION(scope, JSValue());
    Structure* structure = object->structure();
    if (JSValue cached = cachedSpecialProperty(structure, CachedSpecialPropertyKey::ToStringTag))
        return cached;

    SmallStrings::NamedString builtin = builtinTagResult(object);
    // A proxy is an array when its final target is; a revoked one throws.
    if (object->type() == ProxyObjectType) {
        bool isArray = isArraySlow(globalObject, static_cast<ProxyObject*>(object), "Object.prototype.toString"_s);
        RETURN_IF_EXCEPTION(scope, JSValue());
        if (isArray)
            builtin = SmallStrings::ObjectArray;
    }
    PropertySlot slot(object, PropertySlot::InternalMethodType::Get);
    const Identifier& tagKey = vm.propertyNames->symbolToStringTag;
    bool found = object->getPropertySlot(globalObject, tagKey, slot);
    RETURN_IF_EXCEPTION(scope, JSValue());
    JSValue tag = found ? slot.getValue(globalObject, tagKey) : jsUndefined();
    RETURN_IF_EXCEPTION(scope, JSValue());

    JSString* result;
    if (tag.isString()) {
        JSString* tagString = asString(tag);
        JSString* prefix = vm.smallStrings.namedString(SmallStrings::ObjectPrefix);
        JSString* suffix = vm.smallStrings.singleCharacterString(']');
        if (static_cast<uint64_t>(tagString->length()) + prefix->length() + suffix->length() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
            throwOutOfMemoryError(globalObject, scope);
            return JSValue();
        }
        if (!tagString->length())
            result = JSRopeString::create(vm, prefix, suffix);
        else
            result = JSRopeString::create(vm, prefix, tagString, suffix);
    } else
        result = vm.smallStrings.namedString(builtin);
    RETURN_IF_EXCEPTION(scope, JSValue());

    structure->cacheSpecialProperty(globalObject, vm, result, CachedSpecialPropertyKey::ToStringTag, slot);
    RETURN_IF_EXCEPTION(scope, JSValue());
    return result;
}

EncodedJSValue objectProtoFuncToString(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return JSValue::encode(objectPrototypeToString(globalObject, callFrame->thisValue()));
}

JSObject* createObjectProtoToStringFunction(VM& vm, JSGlobalObject* globalObject)
{
    JSObject* function = JSFunction::create(vm, globalObject, 0, String("toString"_s), objectProtoFuncToString, 0, ObjectToStringIntrinsic);
    vm.writeBarrier(globalObject, JSValue(function));
    return function;
}

} // namespace ZVN
