// ToPrimitive and ToString of objects. Lookups of Symbol.toPrimitive,
// "toString" and "valueOf" go through the special-property cache; a plain
// object whose structure is known to convert through the realm's built-in
// methods answers the cached Object.prototype.toString result without any
// lookup. (Arrays get their comma-join fast path when array objects exist.)

#include "interpreter/Interpreter.h"
#include "runtime/error/Error.h"
#include "runtime/function/CallData.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/SpecialPropertyCache.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

static uint64_t cachedWord(SpecialPropertyCache* cache, CachedSpecialPropertyKey key)
{
    if (!cache)
        return specialPropertyNotCached;
    uint64_t word = cache->entry(key).cachedValue;
    return word == specialPropertyGivenUp ? specialPropertyNotCached : word;
}

static bool hasOwnConversionProperty(VM& vm, Structure* structure)
{
    const CommonIdentifiers& names = *vm.propertyNames;
    const Identifier* keys[] = { &names.valueOf, &names.toString, &names.symbolToPrimitive, &names.symbolToStringTag };
    for (const Identifier* key : keys) {
        unsigned attributes;
        if (structure->get(vm, key->impl(), attributes) != invalidOffset)
            return true;
    }
    return false;
}

JSString* tryCachedObjectToString(Structure* structure, VM& vm)
{
    if (structure->typeInfoType() != FinalObjectType)
        return nullptr;
    StructureRareData* rareData = structure->rareData();
    if (!rareData)
        return nullptr;
    JSGlobalObject* realm = structure->realm();
    if (!realm || realm->plainObjectConversionWatchpointSet().hasBeenInvalidated())
        return nullptr;
    SpecialPropertyCache* cache = rareData->specialPropertyCache();
    switch (rareData->objectConversionState()) {
    case StructureRareData::objectConversionNo:
        return nullptr;
    case StructureRareData::objectConversionYes: {
        uint64_t word = cachedWord(cache, CachedSpecialPropertyKey::ToStringTag);
        return word ? static_cast<JSString*>(JSValue::decode(word).asCell()) : nullptr;
    }
    default:
        break;
    }

    auto fail = [&]() -> JSString* {
        rareData->setObjectConversionState(StructureRareData::objectConversionNo);
        return nullptr;
    };
    uint64_t toStringTag = cachedWord(cache, CachedSpecialPropertyKey::ToStringTag);
    uint64_t toString = cachedWord(cache, CachedSpecialPropertyKey::ToString);
    uint64_t valueOf = cachedWord(cache, CachedSpecialPropertyKey::ValueOf);
    uint64_t toPrimitive = cachedWord(cache, CachedSpecialPropertyKey::ToPrimitive);
    if (toPrimitive && JSValue::decode(toPrimitive) != jsUndefined())
        return fail();
    if (valueOf && JSValue::decode(valueOf) != JSValue(realm->objectProtoValueOfFunction()))
        return fail();
    if (toString && JSValue::decode(toString) != JSValue(realm->objectProtoToStringFunction()))
        return fail();
    if (toStringTag && !JSValue::decode(toStringTag).isString())
        return fail();
    if (toStringTag && toString && valueOf && toPrimitive) {
        rareData->setObjectConversionState(StructureRareData::objectConversionYes);
        return static_cast<JSString*>(JSValue::decode(toStringTag).asCell());
    }
    if (hasOwnConversionProperty(vm, structure))
        return fail();
    return nullptr;
}

// The method behind a conversion key: the cached value when the structure
// has one, else the ordinary lookup (running getters), offered to the cache
// afterwards. Empty with an exception pending.
static JSValue conversionMethod(const JSObject* constObject, JSGlobalObject* globalObject, CachedSpecialPropertyKey key)
{
    auto* object = const_cast<JSObject*>(constObject);
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    Structure* structure = object->structure();
    if (JSValue cached = cachedSpecialProperty(structure, key))
        return cached;
    const Identifier& name = cachedSpecialPropertyName(vm, key);
    PropertySlot slot(object, PropertySlot::InternalMethodType::Get);
    bool found = object->getPropertySlot(globalObject, name, slot);
    RETURN_IF_EXCEPTION(scope, JSValue());
    JSValue value = found ? slot.getValue(globalObject, name) : jsUndefined();
    RETURN_IF_EXCEPTION(scope, JSValue());
    structure->cacheSpecialProperty(globalObject, vm, value, key, slot);
    RETURN_IF_EXCEPTION(scope, JSValue());
    return value;
}

static JSValue callConversionMethod(JSGlobalObject* globalObject, JSValue method, const CallData& callData, const JSObject* object, const MarkedArgumentBuffer& arguments)
{
    return Interpreter::executeCall(globalObject, asObject(method), callData, JSValue(const_cast<JSObject*>(object)), arguments);
}

JSValue JSObject::ordinaryToPrimitive(JSGlobalObject* globalObject, PreferredPrimitiveType hint) const
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    // Whatever is assumed about these two methods later is guarded by the
    // replacement sets of every structure on the chain.
    for (const JSObject* current = this;;) {
        Structure* structure = current->structure();
        if (!structure->hasFlag(StructureFlag::WatchingInternalProperties))
            structure->watchInternalPropertyReplacement(vm);
        JSValue prototype = structure->prototypeForObject(current);
        if (!prototype.isCell() || !prototype.asCell()->isObject())
            break;
        current = asObject(prototype);
    }
    CachedSpecialPropertyKey order[2] = { CachedSpecialPropertyKey::ValueOf, CachedSpecialPropertyKey::ToString };
    if (hint == PreferString)
        std::swap(order[0], order[1]);
    for (CachedSpecialPropertyKey key : order) {
        JSValue method = conversionMethod(this, globalObject, key);
        RETURN_IF_EXCEPTION(scope, JSValue());
        if (method.isUndefinedOrNull())
            continue;
        if (key == CachedSpecialPropertyKey::ValueOf) {
            // The built-in valueOf answers the object itself.
            if (method == JSValue(globalObject->objectProtoValueOfFunction()))
                continue;
        } else if (method == JSValue(globalObject->objectProtoToStringFunction())) {
            if (JSValue cached = cachedSpecialProperty(structure(), CachedSpecialPropertyKey::ToStringTag))
                return cached;
        }
        CallData callData = getCallData(method);
        if (callData.type == CallData::Type::None)
            continue;
        MarkedArgumentBuffer arguments;
        JSValue result = callConversionMethod(globalObject, method, callData, this, arguments);
        RETURN_IF_EXCEPTION(scope, JSValue());
        if (!result.isObject())
            return result;
    }
    return throwTypeError(globalObject, scope, "No default value"_s);
}

// Symbol.toPrimitive, then the ordinary algorithm.
static JSValue toPrimitiveWithoutFastPaths(const JSObject* object, JSGlobalObject* globalObject, PreferredPrimitiveType hint)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue method = conversionMethod(object, globalObject, CachedSpecialPropertyKey::ToPrimitive);
    RETURN_IF_EXCEPTION(scope, JSValue());
    if (method.isUndefinedOrNull())
        return object->ordinaryToPrimitive(globalObject, hint);
    CallData callData = getCallData(method);
    if (callData.type == CallData::Type::None)
        return throwTypeError(globalObject, scope, "Symbol.toPrimitive is not a function, undefined, or null"_s);
    MarkedArgumentBuffer arguments;
    arguments.append(vm.smallStrings.hintString(hint));
    JSValue result = callConversionMethod(globalObject, method, callData, object, arguments);
    RETURN_IF_EXCEPTION(scope, JSValue());
    if (result.isObject())
        return throwTypeError(globalObject, scope, "Symbol.toPrimitive returned an object"_s);
    return result;
}

JSValue JSObject::toPrimitive(JSGlobalObject* globalObject, PreferredPrimitiveType hint) const
{
    if (JSString* cached = tryCachedObjectToString(structure(), globalObject->vm()))
        return cached;
    return toPrimitiveWithoutFastPaths(this, globalObject, hint);
}

JSString* JSObject::toString(JSGlobalObject* globalObject) const
{
    if (JSString* cached = tryCachedObjectToString(structure(), globalObject->vm()))
        return cached;
    return toStringWithoutCachedAnswer(globalObject);
}

JSString* JSObject::toStringWithoutCachedAnswer(JSGlobalObject* globalObject) const
{
    ThrowScope scope(globalObject->vm());
    JSValue primitive = toPrimitiveWithoutFastPaths(this, globalObject, PreferString);
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (primitive.isString())
        return static_cast<JSString*>(primitive.asCell());
    return primitive.toString(globalObject);
}

} // namespace ZVN
