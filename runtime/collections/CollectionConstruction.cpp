#include "runtime/collections/CollectionConstruction.h"

#include "interpreter/Interpreter.h"
#include "runtime/array/JSArray.h"
#include "runtime/collections/JSMap.h"
#include "runtime/collections/JSMapIterator.h"
#include "runtime/collections/JSSet.h"
#include "runtime/collections/JSWeakMap.h"
#include "runtime/collections/OrderedHashTable.h"
#include "runtime/collections/WeakCollectionNatives.h"
#include "runtime/error/Error.h"
#include "runtime/function/CallData.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/iterator/IteratorOperations.h"
#include "runtime/iterator/JSInternalFieldObjects.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/IndexingType.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/Structure.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

namespace {

// The realm's assumptions about its builtins that the shortcuts rest on
// (runtime/global/JSGlobalObjectWatchpoints.cpp arms them; the Map class
// initializer watches Map.prototype's "set" and Symbol.iterator).
InlineWatchpointSet& arrayIterationSet(JSGlobalObject* realm) { return realm->inlineWatchpointSet(0); }
InlineWatchpointSet& mapIterationSet(JSGlobalObject* realm) { return realm->inlineWatchpointSet(1); }
InlineWatchpointSet& setIterationSet(JSGlobalObject* realm) { return realm->inlineWatchpointSet(2); }

JSGlobalObject* realmOf(JSObject* object)
{
    JSGlobalObject* realm = object->structure()->realm();
    RELEASE_ASSERT(realm);
    return realm;
}

bool hasOwnIteratorProperty(VM& vm, JSObject* object)
{
    return !object->getDirect(vm, vm.propertyNames->symbolIterator).isEmpty();
}

// Whether walking the array directly is indistinguishable from iterating it.
bool arrayIterationIsUnobservable(VM& vm, JSArray* array)
{
    JSGlobalObject* realm = realmOf(array);
    if (arrayIterationSet(realm).hasBeenInvalidated())
        return false;
    if (realm->isOriginalArrayStructure(array->structure()))
        return true;
    return !(array->indexingMode() & MayHaveIndexedAccessors) && array->getPrototypeDirect() == JSValue(realm->arrayPrototype()) && !hasOwnIteratorProperty(vm, array);
}

// The same for a Map or Set whose realm's iteration assumptions hold: its
// class's own structure, or its prototype and no own Symbol.iterator.
bool collectionIterationIsUnobservable(VM& vm, JSObject* collection, JSGlobalObject* realm, LazyClassSlot& slot)
{
    Structure* classStructure = slot.structure(realm);
    if (collection->structure() == classStructure)
        return true;
    return collection->getPrototypeDirect() == classStructure->storedPrototype() && !hasOwnIteratorProperty(vm, collection);
}

bool mapIterationIsUnobservable(VM& vm, JSMap* map)
{
    JSGlobalObject* realm = realmOf(map);
    return mapIterationSet(realm).isStillValid() && collectionIterationIsUnobservable(vm, map, realm, realm->mapClass());
}

bool setIterationIsUnobservable(VM& vm, JSSet* set)
{
    JSGlobalObject* realm = realmOf(set);
    return setIterationSet(realm).isStillValid() && realm->setIteratorProtocolWatchpointSet().isStillValid()
        && collectionIterationIsUnobservable(vm, set, realm, realm->setClass());
}

// Whether the structure's instances certainly have the built-in adder of
// their class: the realm watches it, and the structure's prototype is the
// class's prototype.
bool adderIsBuiltin(Structure* structure, InlineWatchpointSet& (*adderSet)(JSGlobalObject*), LazyClassSlot& (JSGlobalObject::*slot)())
{
    JSGlobalObject* realm = structure->realm();
    RELEASE_ASSERT(realm);
    if (adderSet(realm).hasBeenInvalidated())
        return false;
    JSValue prototype = structure->storedPrototype();
    return prototype.isObject() && prototype == (realm->*slot)().structure(realm)->storedPrototype();
}

InlineWatchpointSet& mapSetSet(JSGlobalObject* realm) { return mapPrototypeSetWatchpointSet(realm); }
InlineWatchpointSet& setAddSet(JSGlobalObject* realm) { return realm->setAddWatchpointSet(); }

// After a throwing step of a direct walk, the iterator the protocol would
// have used is closed. Its "return" can exist only once the realm's
// iteration assumptions broke; until then closing is not observable.
void closeArrayIteratorAt(JSGlobalObject* globalObject, JSArray* array, uint32_t nextIndex)
{
    JSGlobalObject* realm = realmOf(array);
    if (arrayIterationSet(realm).isStillValid())
        return;
    VM& vm = globalObject->vm();
    // Values iterators only; kind 1.
    auto* iterator = JSArrayIterator::createWithInitialValues(vm, JSArrayIterator::createStructure(vm, realm, JSValue(realm->arrayIteratorPrototype())));
    iterator->setInternalField(vm, JSArrayIterator::Index, jsNumber(static_cast<int32_t>(nextIndex)));
    iterator->setInternalField(vm, JSArrayIterator::IteratedObject, JSValue(array));
    iterator->setInternalField(vm, JSArrayIterator::Kind, jsNumber(1));
    iteratorClose(globalObject, JSValue(iterator));
}

void closeMapIteratorAt(JSGlobalObject* globalObject, JSMap* map, JSCellButterfly* table, uint32_t nextEntry)
{
    JSGlobalObject* realm = realmOf(map);
    if (mapIterationSet(realm).isStillValid())
        return;
    VM& vm = globalObject->vm();
    // Entries iterators; kind 2.
    auto* iterator = JSMapIterator::createWithInitialValues(vm, JSMapIterator::createStructure(vm, realm, JSValue(realm->mapIteratorPrototype())));
    iterator->finishCreation(vm, map, 2);
    iterator->setInternalField(vm, JSMapIterator::Storage, JSValue(table));
    iterator->setInternalField(vm, JSMapIterator::Entry, jsNumber(static_cast<int32_t>(nextEntry)));
    iteratorClose(globalObject, JSValue(iterator));
}

// Walks the iterable and runs the step for every item, by the first route
// that applies; a throwing step closes what the protocol would have
// closed. Step answers false with an exception pending.
template<typename Step>
void forEachItem(JSGlobalObject* globalObject, JSValue iterable, const Step& step)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    JSCell* cell = iterable.isCell() ? iterable.asCell() : nullptr;

    if (cell && cell->type() == ArrayType && arrayIterationIsUnobservable(vm, static_cast<JSArray*>(cell))) {
        auto* array = static_cast<JSArray*>(cell);
        for (uint32_t index = 0; (array->indexingMode() & IndexingShapeMask) && index < array->length(); ++index) {
            JSValue item = array->get(globalObject, static_cast<uint64_t>(index));
            RETURN_IF_EXCEPTION(throwScope, void());
            if (!step(item)) {
                closeArrayIteratorAt(globalObject, array, index + 1);
                return;
            }
        }
        return;
    }

    bool walkMap = cell && cell->type() == JSMapType && mapIterationIsUnobservable(vm, static_cast<JSMap*>(cell));
    bool walkSet = !walkMap && cell && cell->type() == JSSetType && setIterationIsUnobservable(vm, static_cast<JSSet*>(cell));
    if (walkMap || walkSet) {
        JSCellButterfly* table = walkMap ? static_cast<JSMap*>(cell)->storage() : static_cast<JSSet*>(cell)->storage();
        if (!table)
            return;
        unsigned entrySize = walkMap ? OrderedHashTable::mapEntrySize : OrderedHashTable::setEntrySize;
        for (uint32_t position = 0; OrderedHashTable::next(table, position, entrySize); ++position) {
            table->set(vm, OrderedHashTable::iterationEntryIndex, jsNumber(static_cast<int32_t>(position)));
            JSValue key = OrderedHashTable::keyAt(table, position, entrySize);
            JSValue item = key;
            if (walkMap) {
                item = createTuple(globalObject, key, OrderedHashTable::valueAt(table, position));
                RETURN_IF_EXCEPTION(throwScope, void());
            }
            if (!step(item)) {
                if (walkMap)
                    closeMapIteratorAt(globalObject, static_cast<JSMap*>(cell), table, position + 1);
                return;
            }
        }
        return;
    }

    IterationRecord record = iteratorForIterable(globalObject, iterable);
    RETURN_IF_EXCEPTION(throwScope, void());
    for (;;) {
        JSValue result = iteratorStep(globalObject, record);
        RETURN_IF_EXCEPTION(throwScope, void());
        if (result.isFalse())
            return;
        JSValue item = iteratorValue(globalObject, result);
        RETURN_IF_EXCEPTION(throwScope, void());
        if (!step(item)) {
            iteratorClose(globalObject, record.iterator);
            return;
        }
    }
}

} // namespace

// The realm's set for Map.prototype's "set": watched from the realm's
// construction, armed by the Map class initializer.
InlineWatchpointSet& mapPrototypeSetWatchpointSet(JSGlobalObject* realm)
{
    return realm->inlineWatchpointSet(18);
}

JSValue constructMapFromIterable(JSGlobalObject* globalObject, Structure* structure, JSValue iterable)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    bool fastSet = adderIsBuiltin(structure, mapSetSet, &JSGlobalObject::mapClass);
    if (fastSet && iterable.isCell() && iterable.asCell()->type() == JSMapType && mapIterationIsUnobservable(vm, static_cast<JSMap*>(iterable.asCell()))) {
        JSMap* copy = JSMap::create(vm, globalObject, structure, static_cast<JSMap*>(iterable.asCell()));
        RETURN_IF_EXCEPTION(throwScope, JSValue());
        return JSValue(copy);
    }

    JSMap* map = JSMap::create(vm, globalObject, structure);
    JSValue adder;
    if (!fastSet) {
        adder = map->get(globalObject, vm.propertyNames->set);
        RETURN_IF_EXCEPTION(throwScope, JSValue());
        if (getCallData(adder).type == CallData::Type::None)
            return throwTypeError(globalObject, throwScope, "'set' property of a Map should be callable."_s);
    }

    forEachItem(globalObject, iterable, [&](JSValue item) {
        if (!item.isObject()) {
            throwTypeError(globalObject, throwScope);
            return false;
        }
        JSValue key = asObject(item)->get(globalObject, static_cast<uint64_t>(0));
        RETURN_IF_EXCEPTION(throwScope, false);
        JSValue value = asObject(item)->get(globalObject, static_cast<uint64_t>(1));
        RETURN_IF_EXCEPTION(throwScope, false);
        if (fastSet)
            OrderedHashTable::add(globalObject, map, key, value);
        else {
            MarkedArgumentBuffer arguments;
            arguments.append(key);
            arguments.append(value);
            call(globalObject, adder, JSValue(map), arguments, "'set' property of a Map should be callable."_s);
        }
        return !throwScope.exception();
    });
    RETURN_IF_EXCEPTION(throwScope, JSValue());
    return JSValue(map);
}

JSValue constructSetFromIterable(JSGlobalObject* globalObject, Structure* structure, JSValue iterable)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    bool fastAdd = adderIsBuiltin(structure, setAddSet, &JSGlobalObject::setClass);
    if (fastAdd && iterable.isCell() && iterable.asCell()->type() == JSSetType && setIterationIsUnobservable(vm, static_cast<JSSet*>(iterable.asCell()))) {
        JSSet* copy = JSSet::createCopy(globalObject, vm, structure, static_cast<JSSet*>(iterable.asCell()));
        RETURN_IF_EXCEPTION(throwScope, JSValue());
        return JSValue(copy);
    }

    JSSet* set = JSSet::create(vm, structure);
    JSValue adder;
    if (!fastAdd) {
        adder = set->get(globalObject, vm.propertyNames->add);
        RETURN_IF_EXCEPTION(throwScope, JSValue());
        if (getCallData(adder).type == CallData::Type::None)
            return throwTypeError(globalObject, throwScope, "'add' property of a Set should be callable."_s);
    }

    forEachItem(globalObject, iterable, [&](JSValue item) {
        if (fastAdd)
            OrderedHashTable::add(globalObject, set, item);
        else {
            MarkedArgumentBuffer arguments;
            arguments.append(item);
            call(globalObject, adder, JSValue(set), arguments, "'add' property of a Set should be callable."_s);
        }
        return !throwScope.exception();
    });
    RETURN_IF_EXCEPTION(throwScope, JSValue());
    return JSValue(set);
}

// The adder of a new WeakMap or WeakSet: its value, and whether it is the
// built-in one of any realm (then entries go straight into the table).
// Empty with a TypeError thrown when it cannot be called.
static JSValue weakTableAdder(JSGlobalObject* globalObject, JSObject* table, const Identifier& name, NativeFunction builtin, ASCIILiteral notCallable, bool& isBuiltin)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    JSValue adder = table->get(globalObject, name);
    RETURN_IF_EXCEPTION(throwScope, JSValue());
    CallData callData = getCallData(adder);
    if (callData.type == CallData::Type::None) {
        throwTypeError(globalObject, throwScope, notCallable);
        return JSValue();
    }
    isBuiltin = callData.type == CallData::Type::Native && callData.native.function == builtin;
    return adder;
}

// The realm a built-in adder throws in: the one of its structure.
static JSGlobalObject* realmOfAdder(JSGlobalObject* globalObject, JSValue adder)
{
    JSGlobalObject* realm = asObject(adder)->structure()->realm();
    return realm ? realm : globalObject;
}

JSValue fillFromIterable(JSGlobalObject* globalObject, JSWeakMap* map, JSValue iterable)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    bool directSet = false;
    JSValue adder = weakTableAdder(globalObject, map, vm.propertyNames->set, weakMapPrototypeSet, "'set' property of a WeakMap should be callable."_s, directSet);
    RETURN_IF_EXCEPTION(throwScope, JSValue());
    forEachItem(globalObject, iterable, [&](JSValue item) {
        if (!item.isObject()) {
            throwTypeError(globalObject, throwScope, "WeakMap requires that an entry be an Object."_s);
            return false;
        }
        JSValue key = asObject(item)->get(globalObject, static_cast<uint64_t>(0));
        RETURN_IF_EXCEPTION(throwScope, false);
        JSValue value = asObject(item)->get(globalObject, static_cast<uint64_t>(1));
        RETURN_IF_EXCEPTION(throwScope, false);
        if (!directSet) {
            MarkedArgumentBuffer arguments;
            arguments.append(key);
            arguments.append(value);
            call(globalObject, adder, JSValue(map), arguments, "'set' property of a WeakMap should be callable."_s);
            return !throwScope.exception();
        }
        if (!canBeHeldWeakly(key)) {
            throwTypeError(realmOfAdder(globalObject, adder), throwScope, "WeakMap keys must be objects or non-registered symbols"_s);
            return false;
        }
        map->addEntry(vm, key.asCell(), value);
        return true;
    });
    RETURN_IF_EXCEPTION(throwScope, JSValue());
    return JSValue(map);
}

JSValue fillFromIterable(JSGlobalObject* globalObject, JSWeakSet* set, JSValue iterable)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    bool directAdd = false;
    JSValue adder = weakTableAdder(globalObject, set, vm.propertyNames->add, weakSetPrototypeAdd, "'add' property of a WeakSet should be callable."_s, directAdd);
    RETURN_IF_EXCEPTION(throwScope, JSValue());
    forEachItem(globalObject, iterable, [&](JSValue value) {
        if (!directAdd) {
            MarkedArgumentBuffer arguments;
            arguments.append(value);
            call(globalObject, adder, JSValue(set), arguments, "'add' property of a WeakSet should be callable."_s);
            return !throwScope.exception();
        }
        if (!canBeHeldWeakly(value)) {
            throwTypeError(realmOfAdder(globalObject, adder), throwScope, "WeakSet values must be objects or non-registered symbols"_s);
            return false;
        }
        set->addEntry(vm, value.asCell());
        return true;
    });
    RETURN_IF_EXCEPTION(throwScope, JSValue());
    return JSValue(set);
}

} // namespace ZVN
