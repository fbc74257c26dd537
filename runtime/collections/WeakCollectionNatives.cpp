#include "runtime/collections/WeakCollectionNatives.h"

#include "interpreter/CallFrame.h"
#include "interpreter/Interpreter.h"
#include "runtime/collections/JSWeakMap.h"
#include "runtime/collections/JSWeakObjectRef.h"
#include "runtime/error/Error.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

namespace {

// The this-check every method starts with: the cell type decides, so
// instances of derived classes pass and proxies do not.
template<typename Table>
Table* thisTable(JSGlobalObject* globalObject, CallFrame* callFrame, ThrowScope& scope, ASCIILiteral nonObject, ASCIILiteral wrongType)
{
    JSValue thisValue = callFrame->thisValue();
    if (!thisValue.isObject()) {
        throwTypeError(globalObject, scope, nonObject);
        return nullptr;
    }
    JSCell* cell = thisValue.asCell();
    if (cell->type() != Table::info()->typeRange.first) {
        throwTypeError(globalObject, scope, wrongType);
        return nullptr;
    }
    return static_cast<Table*>(cell);
}

JSWeakMap* thisWeakMap(JSGlobalObject* globalObject, CallFrame* callFrame, ThrowScope& scope)
{
    return thisTable<JSWeakMap>(globalObject, callFrame, scope, "Called WeakMap function on non-object"_s, "Called WeakMap function on a non-WeakMap object"_s);
}

JSWeakSet* thisWeakSet(JSGlobalObject* globalObject, CallFrame* callFrame, ThrowScope& scope)
{
    return thisTable<JSWeakSet>(globalObject, callFrame, scope, "Called WeakSet function on non-object"_s, "Called WeakSet function on a non-WeakSet object"_s);
}

// The key check of the adding methods; null with the error thrown.
JSCell* weakKey(JSGlobalObject* globalObject, CallFrame* callFrame, ThrowScope& scope, ASCIILiteral message)
{
    JSValue key = callFrame->argument(0);
    if (!canBeHeldWeakly(key)) {
        throwTypeError(globalObject, scope, message);
        return nullptr;
    }
    return key.asCell();
}

// The WeakMap methods that add (set, getOrInsert, getOrInsertComputed): the
// this-check, then the key check, each answering undefined with its error
// thrown; then the operation on the map and the key.
template<typename Operation>
EncodedJSValue withWeakMapAndKey(JSGlobalObject* globalObject, CallFrame* callFrame, const Operation& operation)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSWeakMap* map = thisWeakMap(globalObject, callFrame, scope);
    if (!map)
        return JSValue::encode(jsUndefined());
    JSCell* key = weakKey(globalObject, callFrame, scope, "WeakMap keys must be objects or non-registered symbols"_s);
    if (!key)
        return JSValue::encode(jsUndefined());
    return operation(vm, scope, map, key);
}

// The methods that only look a key up (get, has, delete): after the
// this-check, a key that is not a cell is absent and gives absentResult.
template<typename Table, Table* (*thisCheck)(JSGlobalObject*, CallFrame*, ThrowScope&), typename Operation>
EncodedJSValue withLookupKey(JSGlobalObject* globalObject, CallFrame* callFrame, JSValue absentResult, const Operation& operation)
{
    ThrowScope scope(globalObject->vm());
    Table* table = thisCheck(globalObject, callFrame, scope);
    if (!table)
        return JSValue::encode(jsUndefined());
    JSValue key = callFrame->argument(0);
    if (!key.isCell())
        return JSValue::encode(absentResult);
    return JSValue::encode(operation(table, key.asCell()));
}

// has and delete of both tables.
template<typename Table, Table* (*thisCheck)(JSGlobalObject*, CallFrame*, ThrowScope&), bool remove>
EncodedJSValue keyPresence(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return withLookupKey<Table, thisCheck>(globalObject, callFrame, jsBoolean(false), [](Table* table, JSCell* key) {
        if constexpr (remove)
            return jsBoolean(table->removeEntry(key));
        else
            return jsBoolean(table->lookupBucket(key));
    });
}

} // namespace

EncodedJSValue weakMapPrototypeDelete(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return keyPresence<JSWeakMap, thisWeakMap, true>(globalObject, callFrame);
}

EncodedJSValue weakMapPrototypeHas(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return keyPresence<JSWeakMap, thisWeakMap, false>(globalObject, callFrame);
}

EncodedJSValue weakSetPrototypeDelete(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return keyPresence<JSWeakSet, thisWeakSet, true>(globalObject, callFrame);
}

EncodedJSValue weakSetPrototypeHas(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return keyPresence<JSWeakSet, thisWeakSet, false>(globalObject, callFrame);
}

EncodedJSValue weakMapPrototypeGet(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return withLookupKey<JSWeakMap, thisWeakMap>(globalObject, callFrame, jsUndefined(), [](JSWeakMap* map, JSCell* key) {
        JSValue value = map->get(key);
        return value ? value : jsUndefined();
    });
}

EncodedJSValue weakMapPrototypeSet(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return withWeakMapAndKey(globalObject, callFrame, [&](VM& vm, ThrowScope&, JSWeakMap* map, JSCell* key) {
        map->addEntry(vm, key, callFrame->argument(1));
        return JSValue::encode(callFrame->thisValue());
    });
}

EncodedJSValue weakMapPrototypeGetOrInsert(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return withWeakMapAndKey(globalObject, callFrame, [&](VM& vm, ThrowScope&, JSWeakMap* map, JSCell* key) {
        if (WeakMapBucket* bucket = map->lookupBucket(key))
            return JSValue::encode(bucket->value);
        JSValue value = callFrame->argument(1);
        map->addEntry(vm, key, value);
        return JSValue::encode(value);
    });
}

EncodedJSValue weakMapPrototypeGetOrInsertComputed(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return withWeakMapAndKey(globalObject, callFrame, [&](VM& vm, ThrowScope& scope, JSWeakMap* map, JSCell* key) {
        JSValue callback = callFrame->argument(1);
        CallData callData = getCallData(callback);
        if (callData.type == CallData::Type::None)
            return JSValue::encode(throwTypeError(globalObject, scope, "WeakMap.prototype.getOrInsertComputed requires the callback argument to be callable."_s));
        unsigned hash = JSWeakMap::hashKey(key);
        if (WeakMapBucket* bucket = map->lookupBucket(key, hash))
            return JSValue::encode(bucket->value);
        MarkedArgumentBuffer arguments;
        arguments.append(JSValue(key));
        JSValue result = Interpreter::executeCall(globalObject, asObject(callback), callData, jsUndefined(), arguments);
        if (vm.exceptionAfterServicingTraps())
            return JSValue::encode(JSValue());
        // The callback may have added the key or resized the table: add probes
        // afresh and replaces the value of a key it finds.
        map->addEntry(vm, key, result);
        return JSValue::encode(result);
    });
}

EncodedJSValue weakSetPrototypeAdd(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSWeakSet* set = thisWeakSet(globalObject, callFrame, scope);
    if (!set)
        return JSValue::encode(jsUndefined());
    JSCell* key = weakKey(globalObject, callFrame, scope, "WeakSet values must be objects or non-registered symbols"_s);
    if (!key)
        return JSValue::encode(JSValue());
    set->addEntry(vm, key);
    return JSValue::encode(callFrame->thisValue());
}

EncodedJSValue weakRefPrototypeDeref(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue thisValue = callFrame->thisValue();
    if (!thisValue.isObject())
        return JSValue::encode(throwTypeError(globalObject, scope, "Called WeakRef function on non-object"_s));
    auto* ref = jsDynamicCast<JSWeakObjectRef>(thisValue.asCell());
    if (!ref)
        return JSValue::encode(throwTypeError(globalObject, scope, "Called WeakRef function on a non-WeakRef object"_s));
    JSCell* target = ref->deref(vm);
    return JSValue::encode(target ? JSValue(target) : jsUndefined());
}

bool checkWeakRefTarget(JSGlobalObject* globalObject, JSValue target)
{
    if (canBeHeldWeakly(target))
        return true;
    ThrowScope scope(globalObject->vm());
    throwTypeError(globalObject, scope, "First argument to WeakRef should be an object or a non-registered symbol"_s);
    return false;
}

} // namespace ZVN
