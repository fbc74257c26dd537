// The realm's Map, Set, WeakMap, WeakSet, WeakRef, FinalizationRegistry,
// ArrayBuffer and Number classes.

#include "FunctionTestSupport.h"

#include "interpreter/CallFrame.h"
#include "runtime/array/JSArray.h"
#include "runtime/buffers/ArrayBuffer.h"
#include "runtime/buffers/JSArrayBuffer.h"
#include "runtime/collections/JSFinalizationRegistry.h"
#include "runtime/collections/JSMap.h"
#include "runtime/collections/JSMapIterator.h"
#include "runtime/collections/JSSet.h"
#include "runtime/collections/JSWeakMap.h"
#include "runtime/collections/JSWeakObjectRef.h"
#include "runtime/collections/OrderedHashTable.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/iterator/IteratorOperations.h"
#include "runtime/iterator/JSInternalFieldObjects.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Symbol.h"

#include <cmath>
#include <vector>

namespace ZVN {
namespace {

class CollectionClasses : public FunctionTest {
protected:
    using SlotGetter = LazyClassSlot& (JSGlobalObject::*)();
    // Runs a host entry with callee, this (new.target for construct) and
    // the arguments.
    static JSValue invoke(NativeFunction entry, JSObject* callee, JSValue thisValue, std::initializer_list<JSValue> arguments, JSGlobalObject* realm = globalObject())
    {
        uint64_t registers[9] = {};
        registers[CallFrame::calleeSlot] = reinterpret_cast<uint64_t>(callee);
        registers[CallFrame::argumentCountIncludingThisSlot] = arguments.size() + 1;
        registers[CallFrame::thisArgumentSlot] = JSValue::encode(thisValue);
        unsigned i = 0;
        for (JSValue argument : arguments)
            registers[CallFrame::firstArgumentSlot + i++] = JSValue::encode(argument);
        return JSValue::decode(entry(realm, CallFrame::fromRegisters(registers)));
    }
    // In the constructor's realm, as a call of it would run.
    static JSValue construct(JSObject* constructor, std::initializer_list<JSValue> arguments)
    {
        auto* function = jsDynamicCast<InternalFunction>(constructor);
        EXPECT_TRUE(function);
        return invoke(function->constructEntry(), constructor, JSValue(constructor), arguments, function->globalObject());
    }
    // Calls the prototype's method of that name with this value.
    static JSValue callMethod(JSObject* prototype, const char* method, JSValue thisValue, std::initializer_list<JSValue> arguments)
    {
        unsigned attributes;
        auto* function = jsDynamicCast<JSFunction>(own(prototype, method, attributes).asCell());
        EXPECT_TRUE(function) << method;
        return invoke(function->nativeExecutable()->function(), function, thisValue, arguments);
    }
    // The message of the pending exception, which is cleared.
    static std::string takeException()
    {
        std::string message = vm().exception() ? exceptionMessage() : std::string("(none)");
        vm().clearPendingException();
        return message;
    }
    static JSObject* newObject() { return JSObject::create(vm(), globalObject()->plainObjectStructure()); }
};

TEST_F(CollectionClasses, ConstructorsPrototypesAndLengths)
{
    struct Case {
        const char* name;
        SlotGetter slot;
        int length;
        JSType instanceType;
    };
    const Case cases[] = {
        { "Map", &JSGlobalObject::mapClass, 0, JSMapType },
        { "Set", &JSGlobalObject::setClass, 0, JSSetType },
        { "WeakMap", &JSGlobalObject::weakMapClass, 0, JSWeakMapType },
        { "WeakSet", &JSGlobalObject::weakSetClass, 0, JSWeakSetType },
        { "WeakRef", &JSGlobalObject::weakRefClass, 1, ObjectType },
        { "FinalizationRegistry", &JSGlobalObject::finalizationRegistryClass, 1, ObjectType },
        { "ArrayBuffer", &JSGlobalObject::arrayBufferClass, 1, ArrayBufferType },
    };
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LazyClassSlot& slot = (realm->*c.slot)();
        EXPECT_FALSE(slot.structureProperty().isInitialized());
        Structure* structure = slot.structure(realm);
        ASSERT_TRUE(structure);
        EXPECT_EQ(structure->typeInfoType(), c.instanceType);
        EXPECT_EQ(std::string(structure->classInfoForCells()->className), c.name);
        JSObject* prototype = slot.prototype(realm);
        ASSERT_TRUE(prototype);
        EXPECT_EQ(std::string(prototype->classInfo()->className), c.name);
        EXPECT_EQ(prototypeOf(prototype), realm->objectPrototype());

        auto* constructor = jsDynamicCast<InternalFunction>(slot.constructor(realm));
        ASSERT_TRUE(constructor);
        EXPECT_EQ(constructor->type(), InternalFunctionType);
        EXPECT_EQ(constructor->structure()->typeInfoInlineFlags(), 0x06);
        EXPECT_EQ(prototypeOf(constructor), realm->functionPrototype());
        unsigned attributes;
        EXPECT_EQ(own(constructor, "length", attributes), jsNumber(c.length));
        EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
        EXPECT_EQ(stringValue(own(constructor, "name", attributes)), c.name);
        EXPECT_EQ(own(constructor, "prototype", attributes), JSValue(prototype));
        EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
        EXPECT_EQ(own(prototype, "constructor", attributes), JSValue(constructor));
        EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
    }
    // One class does not make another.
    JSGlobalObject* fresh = JSGlobalObject::create(vm());
    fresh->mapClass().structure(fresh);
    EXPECT_FALSE(fresh->setClass().structureProperty().isInitialized());
}

TEST_F(CollectionClasses, NewMapMakesAMapOfTheClass)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    JSObject* mapConstructor = realm->mapClass().constructor(realm);
    ASSERT_TRUE(mapConstructor);
    JSValue map = construct(mapConstructor, {});
    ASSERT_TRUE(map.isObject());
    EXPECT_EQ(asObject(map)->type(), JSMapType);
    EXPECT_EQ(static_cast<unsigned>(asObject(map)->type()), 88u);
    EXPECT_EQ(asObject(map)->structure(), realm->mapClass().structure(realm));
    EXPECT_FALSE(static_cast<JSMap*>(asObject(map))->storage());

    // Calling without new throws.
    auto* function = jsDynamicCast<InternalFunction>(mapConstructor);
    EXPECT_TRUE(invoke(function->callEntry(), mapConstructor, jsUndefined(), {}, realm).isEmpty());
    EXPECT_EQ(exceptionMessage(), "Cannot call Map without 'new'");
    vm().clearPendingException();
}

TEST_F(CollectionClasses, SkeletonMethodsThrowARecognisableError)
{
    JSObject* prototype = globalObject()->mapClass().prototype(globalObject());
    unsigned attributes;
    JSValue get = own(prototype, "get", attributes);
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
    auto* function = jsDynamicCast<JSFunction>(get.asCell());
    ASSERT_TRUE(function);
    EXPECT_EQ(function->get(globalObject(), name("length")), jsNumber(1));
    JSValue result = invoke(function->nativeExecutable()->function(), function, jsUndefined(), {});
    EXPECT_TRUE(result.isEmpty());
    EXPECT_EQ(exceptionMessage(), "Map.prototype.get is not implemented yet");
    vm().clearPendingException();
}

TEST_F(CollectionClasses, FinalizationRegistriesAndArrayBuffersAreRealCells)
{
    JSGlobalObject* realm = globalObject();
    JSObject* registryConstructor = realm->finalizationRegistryClass().constructor(realm);
    JSFunction* callback = JSFunction::create(vm(), realm, 0, String("f"_s), [](JSGlobalObject*, CallFrame*) { return JSValue::encode(jsUndefined()); });
    JSValue registry = construct(registryConstructor, { callback });
    ASSERT_TRUE(jsDynamicCast<JSFinalizationRegistry>(registry.asCell()));
    EXPECT_EQ(static_cast<JSFinalizationRegistry*>(registry.asCell())->callback(), JSValue(callback));
    EXPECT_TRUE(construct(registryConstructor, { jsNumber(1) }).isEmpty());
    EXPECT_EQ(exceptionMessage(), "First argument to FinalizationRegistry should be a function");
    vm().clearPendingException();

    JSObject* bufferConstructor = realm->arrayBufferClass().constructor(realm);
    JSValue buffer = construct(bufferConstructor, { jsNumber(12) });
    auto* arrayBuffer = jsDynamicCast<JSArrayBuffer>(buffer.asCell());
    ASSERT_TRUE(arrayBuffer);
    EXPECT_EQ(arrayBuffer->impl()->byteLength(), 12u);
    EXPECT_EQ(arrayBuffer->structure(), realm->arrayBufferStructure(BufferSharing::Private));
    EXPECT_TRUE(construct(bufferConstructor, { jsNumber(-1) }).isEmpty());
    EXPECT_EQ(exceptionMessage(), "Invalid array buffer length");
    vm().clearPendingException();
}

// What script reads: new ArrayBuffer(8).byteLength is 8 through the
// prototype's getter, and the other getters answer for a plain buffer.
TEST_F(CollectionClasses, ArrayBufferPrototypeGettersAnswerThroughTheChain)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    JSObject* bufferConstructor = realm->arrayBufferClass().constructor(realm);
    JSValue buffer = construct(bufferConstructor, { jsNumber(8) });
    ASSERT_TRUE(buffer.isObject());
    JSObject* object = asObject(buffer);
    EXPECT_EQ(object->get(realm, name("byteLength")), jsNumber(8));
    EXPECT_EQ(object->get(realm, name("maxByteLength")), jsNumber(8));
    EXPECT_EQ(object->get(realm, name("resizable")), jsBoolean(false));
    EXPECT_EQ(object->get(realm, name("detached")), jsBoolean(false));
    EXPECT_FALSE(vm().exception());

    JSObject* prototype = realm->arrayBufferClass().prototype(realm);
    EXPECT_EQ(prototypeOf(object), prototype);
    EXPECT_STREQ(prototype->classInfo()->className, "ArrayBuffer");
    unsigned attributes;
    EXPECT_EQ(stringValue(prototype->getDirect(vm(), vm().propertyNames->symbolToStringTag, attributes)), "ArrayBuffer");
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
    for (const char* getter : { "byteLength", "maxByteLength", "resizable", "detached" }) {
        JSValue accessor = own(prototype, getter, attributes);
        EXPECT_EQ(attributes, PropertyAttribute::Accessor | PropertyAttribute::DontEnum) << getter;
        EXPECT_TRUE(accessor.isCell() && accessor.asCell()->type() == GetterSetterType) << getter;
    }
    // The prototype is no buffer: its own getter throws.
    EXPECT_TRUE(prototype->get(realm, name("byteLength")).isEmpty());
    EXPECT_EQ(takeException(), "Receiver must be ArrayBuffer");
    // A resizable buffer reports its maximum.
    RefPtr<ArrayBuffer> resizable = ArrayBuffer::tryCreate(4, 1, 16);
    ASSERT_TRUE(resizable);
    JSArrayBuffer* cell = JSArrayBuffer::create(vm(), realm->arrayBufferStructure(BufferSharing::Private), std::move(resizable));
    EXPECT_EQ(cell->get(realm, name("byteLength")), jsNumber(4));
    EXPECT_EQ(cell->get(realm, name("maxByteLength")), jsNumber(16));
    EXPECT_EQ(cell->get(realm, name("resizable")), jsBoolean(true));
}

// new Map([[1, 2]]).size is 1 and new Set().size 0, through the getter that
// both prototypes carry as a non-enumerable accessor named "get size".
TEST_F(CollectionClasses, MapAndSetSizeGettersCountLiveEntries)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    JSObject* mapConstructor = realm->mapClass().constructor(realm);
    JSObject* setConstructor = realm->setClass().constructor(realm);

    auto array = [&](std::initializer_list<JSValue> items) {
        return JSValue(constructArray(realm, realm->arrayStructureForIndexingType(IsArray | UndecidedShape), items.begin(), items.size()));
    };
    JSValue map = construct(mapConstructor, { array({ array({ jsNumber(1), jsNumber(2) }) }) });
    ASSERT_TRUE(map.isObject()) << takeException();
    EXPECT_EQ(asObject(map)->get(realm, name("size")), jsNumber(1));
    EXPECT_EQ(asObject(construct(mapConstructor, {}))->get(realm, name("size")), jsNumber(0));

    JSValue set = construct(setConstructor, { array({ jsNumber(1), jsNumber(2), jsNumber(1), jsNumber(3) }) });
    ASSERT_TRUE(set.isObject()) << takeException();
    EXPECT_EQ(asObject(set)->get(realm, name("size")), jsNumber(3));
    EXPECT_EQ(asObject(construct(setConstructor, {}))->get(realm, name("size")), jsNumber(0));

    struct Case {
        JSObject* prototype;
        const char* wrongReceiverMessage;
    } cases[] = {
        { realm->mapClass().prototype(realm), "Map operation called on non-Map object" },
        { realm->setClass().prototype(realm), "Set operation called on non-Set object" },
    };
    for (const Case& c : cases) {
        unsigned attributes;
        JSValue accessor = own(c.prototype, "size", attributes);
        EXPECT_EQ(attributes, PropertyAttribute::Accessor | PropertyAttribute::DontEnum);
        auto* getter = jsDynamicCast<JSFunction>(static_cast<GetterSetter*>(accessor.asCell())->getter());
        ASSERT_TRUE(getter);
        EXPECT_EQ(stringValue(getter->get(realm, name("name"))), "get size");
        // The prototype itself, a Set for the Map getter and the reverse, and
        // a non-cell are rejected.
        EXPECT_TRUE(c.prototype->get(realm, name("size")).isEmpty());
        EXPECT_EQ(takeException(), c.wrongReceiverMessage);
        NativeFunction native = getter->nativeExecutable()->function();
        JSValue other = c.prototype == realm->mapClass().prototype(realm) ? set : map;
        EXPECT_TRUE(invoke(native, getter, other, {}, realm).isEmpty());
        EXPECT_EQ(takeException(), c.wrongReceiverMessage);
        EXPECT_TRUE(invoke(native, getter, jsNumber(1), {}, realm).isEmpty());
        EXPECT_NE(takeException(), "(none)");
    }
}

TEST_F(CollectionClasses, NumberPrototypeIsANumberWrapperOfZero)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    JSObject* prototype = realm->numberPrototype();
    ASSERT_TRUE(prototype);
    EXPECT_EQ(prototype->type(), NumberObjectType);
    EXPECT_EQ(static_cast<NumberObject*>(prototype)->internalValue(), jsNumber(0));
    EXPECT_EQ(prototypeOf(prototype), realm->objectPrototype());
    EXPECT_EQ(realm->numberObjectStructure()->storedPrototype(), JSValue(prototype));

    auto* constructor = jsDynamicCast<JSFunction>(realm->numberClass().constructor(realm));
    ASSERT_TRUE(constructor);
    EXPECT_EQ(constructor->type(), JSFunctionType);
    ASSERT_TRUE(constructor->isHostFunction());
    EXPECT_EQ(constructor->nativeExecutable()->intrinsic(), static_cast<uint32_t>(NumberConstructorIntrinsic));
    unsigned attributes;
    EXPECT_EQ(own(prototype, "constructor", attributes), JSValue(constructor));
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
    EXPECT_EQ(own(constructor, "prototype", attributes), JSValue(prototype));
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    EXPECT_EQ(own(constructor, "MAX_SAFE_INTEGER", attributes), jsNumber(9007199254740991.0));

    // valueOf (from the prototype's static table) unwraps a Number wrapper
    // and the prototype itself.
    JSValue valueOf = prototype->get(realm, name("valueOf"));
    auto* valueOfFunction = jsDynamicCast<JSFunction>(valueOf.asCell());
    ASSERT_TRUE(valueOfFunction);
    NumberObject* wrapper = NumberObject::create(vm(), realm->numberObjectStructure(), jsNumber(4.5));
    EXPECT_EQ(invoke(valueOfFunction->nativeExecutable()->function(), valueOfFunction, JSValue(wrapper), {}), jsNumber(4.5));
    EXPECT_EQ(invoke(valueOfFunction->nativeExecutable()->function(), valueOfFunction, JSValue(prototype), {}), jsNumber(0));
    EXPECT_TRUE(invoke(valueOfFunction->nativeExecutable()->function(), valueOfFunction, jsNull(), {}).isEmpty());
    vm().clearPendingException();
}

} // namespace
} // namespace ZVN

namespace ZVN {
namespace {

// Map and Set filled from iterables.

// The live entries of a table in insertion order: keys, or key and value
// pairs for a Map.
std::vector<JSValue> entriesOf(JSCellButterfly* table, bool isMap)
{
    std::vector<JSValue> result;
    if (!table)
        return result;
    unsigned entrySize = isMap ? OrderedHashTable::mapEntrySize : OrderedHashTable::setEntrySize;
    for (uint32_t position = 0; OrderedHashTable::next(table, position, entrySize); ++position) {
        result.push_back(OrderedHashTable::keyAt(table, position, entrySize));
        if (isMap)
            result.push_back(OrderedHashTable::valueAt(table, position));
    }
    return result;
}

JSArray* arrayIn(JSGlobalObject* realm, const JSValue* values, unsigned count)
{
    return constructArray(realm, realm->arrayStructureForIndexingType(IsArray | UndecidedShape), values, count);
}

JSValue pairIn(JSGlobalObject* realm, JSValue key, JSValue value)
{
    JSValue items[] = { key, value };
    return JSValue(arrayIn(realm, items, 2));
}

// What a replaced "set" or "add" saw: this value and arguments.
struct RecordedCall {
    JSValue thisValue;
    std::vector<JSValue> arguments;
};
std::vector<RecordedCall> recordedCalls;

EncodedJSValue recordCall(JSGlobalObject*, CallFrame* callFrame)
{
    RecordedCall call { callFrame->thisValue(), {} };
    for (uint32_t i = 0; i < callFrame->argumentCount(); ++i)
        call.arguments.push_back(callFrame->argument(i));
    recordedCalls.push_back(call);
    return JSValue::encode(jsUndefined());
}

// An iterator over 0, 1, 2 whose "return" counts its calls; next gives the
// plain numbers, or [i, 10 i] pairs when the iterator's "pairs" is true.
unsigned returnCalls = 0;
EncodedJSValue countingNext(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    JSObject* iterator = asObject(callFrame->thisValue());
    VM& vm = globalObject->vm();
    int32_t i = iterator->getDirect(vm, Identifier::fromString(vm, "i")).asInt32();
    if (i == 3)
        return JSValue::encode(createIteratorResultObject(globalObject, jsUndefined(), true));
    iterator->putDirect(vm, Identifier::fromString(vm, "i"), jsNumber(i + 1));
    bool pairs = iterator->getDirect(vm, Identifier::fromString(vm, "pairs")).isTrue();
    JSValue item = pairs ? pairIn(globalObject, jsNumber(i), jsNumber(10 * i)) : jsNumber(i);
    return JSValue::encode(createIteratorResultObject(globalObject, item, false));
}
EncodedJSValue countingReturn(JSGlobalObject* globalObject, CallFrame*)
{
    ++returnCalls;
    return JSValue::encode(createIteratorResultObject(globalObject, jsUndefined(), true));
}
template<bool pairs>
EncodedJSValue makeCountingIterator(JSGlobalObject* globalObject, CallFrame*)
{
    VM& vm = globalObject->vm();
    JSObject* iterator = JSObject::create(vm, globalObject->plainObjectStructure());
    iterator->putDirect(vm, Identifier::fromString(vm, "i"), jsNumber(0));
    iterator->putDirect(vm, Identifier::fromString(vm, "pairs"), jsBoolean(pairs));
    iterator->putDirect(vm, vm.propertyNames->next, JSValue(JSFunction::create(vm, globalObject, 0, String("next"), countingNext)));
    iterator->putDirect(vm, vm.propertyNames->keywordReturn, JSValue(JSFunction::create(vm, globalObject, 0, String("return"), countingReturn)));
    return JSValue::encode(JSValue(iterator));
}

class CollectionsFromIterables : public CollectionClasses {
protected:
    static JSArray* arrayOf(std::initializer_list<JSValue> values)
    {
        std::vector<JSValue> items(values);
        return arrayIn(globalObject(), items.data(), items.size());
    }
    static JSValue pair(JSValue key, JSValue value) { return pairIn(globalObject(), key, value); }
    static JSValue newMap(JSGlobalObject* realm, JSValue iterable) { return construct(realm->mapClass().constructor(realm), { iterable }); }
    static JSValue newSet(JSGlobalObject* realm, JSValue iterable) { return construct(realm->setClass().constructor(realm), { iterable }); }
    static std::vector<JSValue> mapEntries(JSValue map) { return entriesOf(static_cast<JSMap*>(asObject(map))->storage(), true); }
    static std::vector<JSValue> setEntries(JSValue set) { return entriesOf(static_cast<JSSet*>(asObject(set))->storage(), false); }
    static JSObject* countingIterable(bool pairs)
    {
        JSObject* iterable = newObject();
        iterable->putDirect(vm(), vm().propertyNames->symbolIterator,
            JSValue(JSFunction::create(vm(), globalObject(), 0, String("[Symbol.iterator]"), pairs ? makeCountingIterator<true> : makeCountingIterator<false>)));
        return iterable;
    }
    static void replace(JSObject* object, const Identifier& property, JSValue value)
    {
        PutPropertySlot slot(JSValue(object), false);
        JSObject::put(object, globalObject(), property, value, slot);
        ASSERT_FALSE(vm().exception());
    }
};

TEST_F(CollectionsFromIterables, NewMapTakesTheEntriesOfArraysMapsSetsAndIterators)
{
    JSGlobalObject* realm = globalObject();
    // Arrays, Maps and Sets are walked directly: Map.prototype's iterator
    // itself is not built yet.
    ASSERT_TRUE(realm->inlineWatchpointSet(0).isStillValid());
    // One key for 1 and 1.0, one for -0 and 0; the later value wins.
    JSValue map = newMap(realm, JSValue(arrayOf({ pair(jsNumber(1), jsNumber(10)), pair(jsDoubleNumber(1.0), jsNumber(20)), pair(jsDoubleNumber(-0.0), jsNumber(1)) })));
    ASSERT_TRUE(map.isObject()) << takeException();
    // The pairs hold doubles; keys are stored normalised, values as given.
    std::vector<JSValue> entries = mapEntries(map);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], jsNumber(1));
    EXPECT_EQ(entries[1].asNumber(), 20);
    EXPECT_EQ(entries[2], jsNumber(0));
    EXPECT_EQ(entries[3].asNumber(), 1);
    std::vector<JSValue> expected;

    // An empty item gives undefined for both.
    JSValue holes = newMap(realm, JSValue(arrayOf({ JSValue(arrayOf({})) })));
    expected = { jsUndefined(), jsUndefined() };
    EXPECT_EQ(mapEntries(holes), expected);

    // Ten entries grow the table from 8 buckets to 32; the order stays.
    std::vector<JSValue> many;
    expected.clear();
    for (int32_t i = 0; i < 10; ++i) {
        many.push_back(pair(jsNumber(i), jsNumber(-i)));
        expected.push_back(jsNumber(i));
        expected.push_back(jsNumber(-i));
    }
    JSValue grown = newMap(realm, JSValue(arrayIn(realm, many.data(), many.size())));
    EXPECT_EQ(mapEntries(grown), expected);
    EXPECT_EQ(OrderedHashTable::capacity(static_cast<JSMap*>(asObject(grown))->storage()), 32u);

    // A Map is copied: same entries, its own table.
    JSValue copy = newMap(realm, grown);
    EXPECT_EQ(mapEntries(copy), expected);
    EXPECT_NE(static_cast<JSMap*>(asObject(copy))->storage(), static_cast<JSMap*>(asObject(grown))->storage());

    // A Set's keys are the items; an iterator's values too.
    JSValue set = newSet(realm, JSValue(arrayOf({ pair(jsNumber(7), jsNumber(8)) })));
    expected = { jsNumber(7), jsNumber(8) };
    EXPECT_EQ(mapEntries(newMap(realm, set)), expected);
    returnCalls = 0;
    JSValue fromIterator = newMap(realm, JSValue(countingIterable(true)));
    ASSERT_TRUE(fromIterator.isObject()) << takeException();
    expected = { jsNumber(0), jsNumber(0), jsNumber(1), jsNumber(10), jsNumber(2), jsNumber(20) };
    EXPECT_EQ(mapEntries(fromIterator), expected);
    EXPECT_EQ(returnCalls, 0u);
}

TEST_F(CollectionsFromIterables, NewMapRejectsItemsThatAreNotObjectsAndClosesTheIterator)
{
    JSGlobalObject* realm = globalObject();
    for (JSValue item : { jsNumber(1), jsBoolean(true) }) {
        EXPECT_TRUE(newMap(realm, JSValue(arrayOf({ item }))).isEmpty());
        EXPECT_EQ(takeException(), "Type error");
    }
    returnCalls = 0;
    EXPECT_TRUE(newMap(realm, JSValue(countingIterable(false))).isEmpty());
    EXPECT_EQ(takeException(), "Type error");
    EXPECT_EQ(returnCalls, 1u);
    // Not iterable at all.
    EXPECT_TRUE(newMap(realm, JSValue(newObject())).isEmpty());
    EXPECT_EQ(takeException(), "Symbol.iterator property is not callable");
    EXPECT_TRUE(newSet(realm, jsNumber(5)).isEmpty());
    EXPECT_EQ(takeException(), "Symbol.iterator property is not callable");
}

TEST_F(CollectionsFromIterables, NewSetKeepsOneOfEachValueInOrder)
{
    JSGlobalObject* realm = globalObject();
    JSValue set = newSet(realm, JSValue(arrayOf({ jsNumber(1), jsNumber(1), jsDoubleNumber(2.0), jsDoubleNumber(std::nan("")), jsDoubleNumber(-std::nan("")) })));
    ASSERT_TRUE(set.isObject()) << takeException();
    std::vector<JSValue> entries = setEntries(set);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], jsNumber(1));
    EXPECT_EQ(entries[1], jsNumber(2));
    EXPECT_TRUE(entries[2].isDouble() && std::isnan(entries[2].asDouble()));

    // A hundred values grow the table to 512 buckets, in order.
    std::vector<JSValue> values;
    for (int32_t i = 0; i < 100; ++i)
        values.push_back(jsNumber(i * 3));
    JSValue big = newSet(realm, JSValue(arrayIn(realm, values.data(), values.size())));
    EXPECT_EQ(setEntries(big), values);
    EXPECT_EQ(OrderedHashTable::capacity(static_cast<JSSet*>(asObject(big))->storage()), 512u);

    // A Set is copied; a Map gives its [key, value] pairs; an iterator its values.
    EXPECT_EQ(setEntries(newSet(realm, big)), values);
    JSValue fromMap = newSet(realm, newMap(realm, JSValue(arrayOf({ pair(jsNumber(1), jsNumber(2)) }))));
    entries = setEntries(fromMap);
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].isObject());
    EXPECT_EQ(asObject(entries[0])->get(realm, static_cast<uint64_t>(1)), jsNumber(2));
    std::vector<JSValue> counted = { jsNumber(0), jsNumber(1), jsNumber(2) };
    EXPECT_EQ(setEntries(newSet(realm, JSValue(countingIterable(false)))), counted);
}

TEST_F(CollectionsFromIterables, AReplacedAdderIsCalledForEachItemAndMustBeCallable)
{
    struct Case {
        bool isMap;
        const char* adder;
        const char* notCallable;
    };
    const Case cases[] = {
        { true, "set", "'set' property of a Map should be callable." },
        { false, "add", "'add' property of a Set should be callable." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adder);
        JSGlobalObject* realm = JSGlobalObject::create(vm());
        JSObject* prototype = c.isMap ? realm->mapClass().prototype(realm) : realm->setClass().prototype(realm);
        auto make = [&](JSValue iterable) { return c.isMap ? newMap(realm, iterable) : newSet(realm, iterable); };
        JSValue source = make(JSValue(arrayOf({ pair(jsNumber(1), jsNumber(2)), pair(jsNumber(3), jsNumber(4)) })));
        replace(prototype, name(c.adder), JSValue(JSFunction::create(vm(), realm, 2, String("recorder"), recordCall)));

        // Arrays and collections of the class alike go through the adder.
        for (JSValue iterable : { JSValue(arrayOf({ pair(jsNumber(1), jsNumber(2)), pair(jsNumber(3), jsNumber(4)) })), source }) {
            recordedCalls.clear();
            JSValue made = make(iterable);
            ASSERT_TRUE(made.isObject()) << takeException();
            ASSERT_EQ(recordedCalls.size(), 2u);
            for (const RecordedCall& call : recordedCalls) {
                EXPECT_EQ(call.thisValue, made);
                EXPECT_EQ(call.arguments.size(), c.isMap ? 2u : 1u);
            }
            if (c.isMap) {
                EXPECT_EQ(recordedCalls[1].arguments[0], jsNumber(3));
                EXPECT_EQ(recordedCalls[1].arguments[1], jsNumber(4));
            }
            EXPECT_FALSE(c.isMap ? static_cast<JSMap*>(asObject(made))->storage() : static_cast<JSSet*>(asObject(made))->storage());
        }

        // A non-callable adder fails before the iterable is looked at.
        replace(prototype, name(c.adder), jsNumber(1));
        EXPECT_TRUE(make(JSValue(arrayOf({}))).isEmpty());
        EXPECT_EQ(takeException(), c.notCallable);
        EXPECT_TRUE(make(jsNumber(1)).isEmpty());
        EXPECT_EQ(takeException(), c.notCallable);
        // Without an iterable the adder is never read.
        EXPECT_TRUE(make(jsUndefined()).isObject());
    }
}

TEST_F(CollectionsFromIterables, WeakTablesTakeObjectKeysFromIterablesAndRejectOthers)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    auto newWeak = [&](bool isMap, JSValue iterable) {
        LazyClassSlot& slot = isMap ? realm->weakMapClass() : realm->weakSetClass();
        return construct(slot.constructor(realm), { iterable });
    };
    JSObject* first = newObject();
    JSObject* second = newObject();

    JSValue map = newWeak(true, JSValue(arrayOf({ pair(JSValue(first), jsNumber(1)), pair(JSValue(second), jsNumber(2)), pair(JSValue(first), jsNumber(3)) })));
    ASSERT_TRUE(map.isObject()) << takeException();
    auto* weakMap = static_cast<JSWeakMap*>(asObject(map));
    EXPECT_EQ(weakMap->keyCount(), 2u);
    EXPECT_EQ(weakMap->get(first), jsNumber(3));
    // A Map's entries and a Set's keys are walked directly.
    JSValue fromMap = newWeak(true, newMap(realm, JSValue(arrayOf({ pair(JSValue(second), jsNumber(5)) }))));
    EXPECT_EQ(static_cast<JSWeakMap*>(asObject(fromMap))->get(second), jsNumber(5));
    JSValue set = newWeak(false, newSet(realm, JSValue(arrayOf({ JSValue(first), JSValue(second), JSValue(first) }))));
    ASSERT_TRUE(set.isObject()) << takeException();
    EXPECT_EQ(static_cast<JSWeakSet*>(asObject(set))->keyCount(), 2u);
    EXPECT_TRUE(static_cast<JSWeakSet*>(asObject(set))->lookupBucket(second));

    struct Case {
        bool isMap;
        JSValue iterable;
        const char* message;
    };
    const Case cases[] = {
        { true, JSValue(arrayOf({ jsNumber(1) })), "WeakMap requires that an entry be an Object." },
        { true, JSValue(arrayOf({ pair(jsNumber(1), jsNumber(2)) })), "WeakMap keys must be objects or non-registered symbols" },
        { false, JSValue(arrayOf({ JSValue(first), jsNumber(1) })), "WeakSet values must be objects or non-registered symbols" },
        { false, jsNumber(1), "Symbol.iterator property is not callable" },
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(newWeak(c.isMap, c.iterable).isEmpty());
        EXPECT_EQ(takeException(), c.message);
    }
    // A rejected value closes the iterator it came from.
    returnCalls = 0;
    EXPECT_TRUE(newWeak(false, JSValue(countingIterable(false))).isEmpty());
    EXPECT_EQ(takeException(), "WeakSet values must be objects or non-registered symbols");
    EXPECT_EQ(returnCalls, 1u);

    // A replaced adder is called instead, and must be callable.
    JSObject* prototype = realm->weakMapClass().prototype(realm);
    replace(prototype, name("set"), JSValue(JSFunction::create(vm(), realm, 2, String("recorder"), recordCall)));
    recordedCalls.clear();
    JSValue recorded = newWeak(true, JSValue(arrayOf({ pair(jsNumber(1), jsNumber(2)) })));
    ASSERT_TRUE(recorded.isObject()) << takeException();
    ASSERT_EQ(recordedCalls.size(), 1u);
    EXPECT_EQ(recordedCalls[0].thisValue, recorded);
    EXPECT_EQ(recordedCalls[0].arguments[0], jsNumber(1));
    replace(prototype, name("set"), jsUndefined());
    EXPECT_TRUE(newWeak(true, JSValue(arrayOf({}))).isEmpty());
    EXPECT_EQ(takeException(), "'set' property of a WeakMap should be callable.");
}

// A full table with half its entries deleted is rebuilt at its size; one
// without grows fourfold. A walk of the replaced table goes on in the new
// one at the same entry.
TEST_F(CollectionsFromIterables, AFullTableIsRebuiltOrGrownAndWalksFollowIt)
{
    JSGlobalObject* realm = globalObject();
    JSSet* set = JSSet::create(vm(), realm->setClass().structure(realm));
    for (int32_t key : { 10, 20, 30, 40 })
        OrderedHashTable::add(realm, set, jsNumber(key));
    JSCellButterfly* old = set->storage();
    ASSERT_EQ(OrderedHashTable::capacity(old), 8u);
    EXPECT_TRUE(OrderedHashTable::remove(realm, old, jsNumber(10)));
    EXPECT_TRUE(OrderedHashTable::remove(realm, old, jsNumber(30)));

    OrderedHashTable::add(realm, set, jsNumber(50));
    JSCellButterfly* rebuilt = set->storage();
    ASSERT_NE(rebuilt, old);
    EXPECT_EQ(OrderedHashTable::capacity(rebuilt), 8u);
    EXPECT_EQ(OrderedHashTable::deletedCount(rebuilt), 0u);
    std::vector<JSValue> expected = { jsNumber(20), jsNumber(40), jsNumber(50) };
    EXPECT_EQ(entriesOf(rebuilt, false), expected);
    // Ordinal 3 of the old table (40) is ordinal 1 of the new one.
    JSCellButterfly* walked = old;
    uint32_t position = 3;
    ASSERT_TRUE(OrderedHashTable::next(walked, position, OrderedHashTable::setEntrySize));
    EXPECT_EQ(walked, rebuilt);
    EXPECT_EQ(OrderedHashTable::keyAt(walked, position, OrderedHashTable::setEntrySize), jsNumber(40));

    // Present keys add nothing; the fifth live key grows the table to 32.
    OrderedHashTable::add(realm, set, jsNumber(20));
    OrderedHashTable::add(realm, set, jsNumber(60));
    EXPECT_EQ(set->storage(), rebuilt);
    OrderedHashTable::add(realm, set, jsDoubleNumber(70.0));
    EXPECT_EQ(OrderedHashTable::capacity(set->storage()), 32u);
    expected = { jsNumber(20), jsNumber(40), jsNumber(50), jsNumber(60), jsNumber(70) };
    EXPECT_EQ(entriesOf(set->storage(), false), expected);
    EXPECT_EQ(OrderedHashTable::liveCount(set->storage()), 5u);
}

// A "set" that gives the iterator prototype a "return" and then throws: the
// direct walk must now close the iterator the protocol would have used.
JSObject* poisonedPrototype = nullptr;
std::vector<JSValue> closedIterators;
EncodedJSValue recordClose(JSGlobalObject*, CallFrame* callFrame)
{
    closedIterators.push_back(callFrame->thisValue());
    return JSValue::encode(jsUndefined());
}
EncodedJSValue addReturnAndThrow(JSGlobalObject* globalObject, CallFrame*)
{
    VM& vm = globalObject->vm();
    PutPropertySlot slot(JSValue(poisonedPrototype), false);
    JSObject::put(poisonedPrototype, globalObject, vm.propertyNames->keywordReturn, JSValue(JSFunction::create(vm, globalObject, 0, String("return"), recordClose)), slot);
    ThrowScope scope(vm);
    return JSValue::encode(throwTypeError(globalObject, scope, "adder threw"_s));
}

TEST_F(CollectionsFromIterables, AThrowingStepClosesTheIteratorOnceItsReturnCanBeSeen)
{
    for (bool fromMap : { false, true }) {
        SCOPED_TRACE(fromMap ? "map" : "array");
        JSGlobalObject* realm = JSGlobalObject::create(vm());
        // Everything in a realm of its own: the poisoning stays there.
        JSValue items[] = { pairIn(realm, jsNumber(1), jsNumber(2)), pairIn(realm, jsNumber(3), jsNumber(4)) };
        JSValue source = JSValue(arrayIn(realm, items, 2));
        if (fromMap)
            source = newMap(realm, source);
        poisonedPrototype = fromMap ? realm->mapIteratorPrototype() : realm->arrayIteratorPrototype();
        replace(realm->mapClass().prototype(realm), name("set"), JSValue(JSFunction::create(vm(), realm, 2, String("set"), addReturnAndThrow)));
        closedIterators.clear();
        EXPECT_TRUE(newMap(realm, source).isEmpty());
        EXPECT_EQ(takeException(), "adder threw");
        ASSERT_EQ(closedIterators.size(), 1u);
        ASSERT_TRUE(closedIterators[0].isObject());
        // Positioned after the first entry.
        JSObject* iterator = asObject(closedIterators[0]);
        if (fromMap) {
            EXPECT_EQ(iterator->type(), JSMapIteratorType);
            EXPECT_EQ(static_cast<JSMapIterator*>(iterator)->internalField(JSMapIterator::Entry), jsNumber(1));
            EXPECT_EQ(static_cast<JSMapIterator*>(iterator)->internalField(JSMapIterator::IteratedObject), source);
        } else {
            auto* arrayIterator = jsDynamicCast<JSArrayIterator>(iterator);
            ASSERT_TRUE(arrayIterator);
            EXPECT_EQ(arrayIterator->internalField(JSArrayIterator::Index), jsNumber(1));
            EXPECT_EQ(arrayIterator->internalField(JSArrayIterator::IteratedObject), source);
        }
        EXPECT_EQ(prototypeOf(iterator), poisonedPrototype);
    }
}

TEST_F(CollectionClasses, WeakMapMethodsWorkOnTheTable)
{
    JSGlobalObject* realm = globalObject();
    JSObject* prototype = realm->weakMapClass().prototype(realm);
    JSValue map = construct(realm->weakMapClass().constructor(realm), {});
    ASSERT_TRUE(map.isObject());
    EXPECT_EQ(asObject(map)->type(), JSWeakMapType);
    auto* table = static_cast<JSWeakMap*>(asObject(map));
    EXPECT_EQ(table->capacity(), 1u);

    JSObject* key = newObject();
    JSValue symbol(Symbol::create(vm()));
    EXPECT_EQ(callMethod(prototype, "set", map, { key, jsNumber(1) }), map);
    EXPECT_EQ(callMethod(prototype, "set", map, { symbol }), map);
    EXPECT_EQ(table->keyCount(), 2u);
    EXPECT_EQ(callMethod(prototype, "get", map, { key }), jsNumber(1));
    EXPECT_EQ(callMethod(prototype, "get", map, { symbol }), jsUndefined());
    EXPECT_EQ(callMethod(prototype, "has", map, { symbol }), jsBoolean(true));
    EXPECT_EQ(callMethod(prototype, "set", map, { key, jsNumber(2) }), map);
    EXPECT_EQ(table->keyCount(), 2u);
    EXPECT_EQ(callMethod(prototype, "get", map, { key }), jsNumber(2));

    // Lookups of keys that cannot be held report absence.
    for (JSValue absent : { jsNumber(1), jsUndefined(), JSValue(jsString(vm(), String("k"_s))), JSValue(newObject()) }) {
        EXPECT_EQ(callMethod(prototype, "get", map, { absent }), jsUndefined());
        EXPECT_EQ(callMethod(prototype, "has", map, { absent }), jsBoolean(false));
        EXPECT_EQ(callMethod(prototype, "delete", map, { absent }), jsBoolean(false));
    }

    EXPECT_EQ(callMethod(prototype, "delete", map, { key }), jsBoolean(true));
    EXPECT_EQ(callMethod(prototype, "delete", map, { key }), jsBoolean(false));
    EXPECT_EQ(callMethod(prototype, "has", map, { key }), jsBoolean(false));

    JSObject* other = newObject();
    EXPECT_EQ(callMethod(prototype, "getOrInsert", map, { other, jsNumber(5) }), jsNumber(5));
    EXPECT_EQ(callMethod(prototype, "getOrInsert", map, { other, jsNumber(6) }), jsNumber(5));

    static unsigned calls;
    calls = 0;
    JSFunction* compute = JSFunction::create(vm(), realm, 1, String("compute"_s), [](JSGlobalObject*, CallFrame* callFrame) {
        ++calls;
        EXPECT_TRUE(callFrame->thisValue().isUndefined());
        return JSValue::encode(jsNumber(callFrame->argumentCount()));
    });
    JSObject* third = newObject();
    EXPECT_EQ(callMethod(prototype, "getOrInsertComputed", map, { third, compute }), jsNumber(1));
    EXPECT_EQ(callMethod(prototype, "getOrInsertComputed", map, { third, compute }), jsNumber(1));
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(callMethod(prototype, "get", map, { third }), jsNumber(1));
}

TEST_F(CollectionClasses, WeakCollectionMethodsRejectBadThisValuesAndKeys)
{
    JSGlobalObject* realm = globalObject();
    JSObject* mapPrototype = realm->weakMapClass().prototype(realm);
    JSObject* setPrototype = realm->weakSetClass().prototype(realm);
    JSValue map = construct(realm->weakMapClass().constructor(realm), {});
    JSValue set = construct(realm->weakSetClass().constructor(realm), {});
    JSValue registered(Symbol::create(vm(), vm().symbolRegistry.symbolForKey(String("shared"_s)).get()));
    JSValue text(jsString(vm(), String("k"_s)));
    struct Case {
        JSObject* prototype;
        const char* method;
        JSValue thisValue;
        std::vector<JSValue> arguments;
        const char* message;
    };
    const Case cases[] = {
        { mapPrototype, "get", jsNumber(1), { newObject() }, "Called WeakMap function on non-object" },
        { mapPrototype, "set", set, { newObject() }, "Called WeakMap function on a non-WeakMap object" },
        { mapPrototype, "has", JSValue(mapPrototype), { newObject() }, "Called WeakMap function on a non-WeakMap object" },
        // The this value is checked before the key.
        { mapPrototype, "set", JSValue(newObject()), { jsNumber(1) }, "Called WeakMap function on a non-WeakMap object" },
        { mapPrototype, "set", map, {}, "WeakMap keys must be objects or non-registered symbols" },
        { mapPrototype, "set", map, { text }, "WeakMap keys must be objects or non-registered symbols" },
        { mapPrototype, "getOrInsert", map, { registered }, "WeakMap keys must be objects or non-registered symbols" },
        // The key is checked before the callback.
        { mapPrototype, "getOrInsertComputed", map, { jsNumber(3), jsNumber(4) }, "WeakMap keys must be objects or non-registered symbols" },
        { mapPrototype, "getOrInsertComputed", map, { newObject(), jsNumber(4) }, "WeakMap.prototype.getOrInsertComputed requires the callback argument to be callable." },
        { setPrototype, "add", map, { newObject() }, "Called WeakSet function on a non-WeakSet object" },
        { setPrototype, "has", jsUndefined(), { newObject() }, "Called WeakSet function on non-object" },
        { setPrototype, "add", set, { registered }, "WeakSet values must be objects or non-registered symbols" },
        { setPrototype, "add", set, { jsNumber(1) }, "WeakSet values must be objects or non-registered symbols" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + ": " + c.message);
        JSValue result;
        switch (c.arguments.size()) {
        case 0:
            result = callMethod(c.prototype, c.method, c.thisValue, {});
            break;
        case 1:
            result = callMethod(c.prototype, c.method, c.thisValue, { c.arguments[0] });
            break;
        default:
            result = callMethod(c.prototype, c.method, c.thisValue, { c.arguments[0], c.arguments[1] });
        }
        EXPECT_TRUE(result.isUndefined() || result.isEmpty());
        EXPECT_EQ(takeException(), c.message);
    }
    EXPECT_EQ(static_cast<JSWeakMap*>(asObject(map))->keyCount(), 0u);
    EXPECT_EQ(static_cast<JSWeakSet*>(asObject(set))->keyCount(), 0u);
}

TEST_F(CollectionClasses, WeakSetMethodsAndWeakRefs)
{
    JSGlobalObject* realm = globalObject();
    JSObject* setPrototype = realm->weakSetClass().prototype(realm);
    JSValue set = construct(realm->weakSetClass().constructor(realm), {});
    ASSERT_TRUE(set.isObject());
    EXPECT_EQ(asObject(set)->type(), JSWeakSetType);
    JSObject* key = newObject();
    EXPECT_EQ(callMethod(setPrototype, "add", set, { key }), set);
    EXPECT_EQ(callMethod(setPrototype, "add", set, { key }), set);
    EXPECT_EQ(static_cast<JSWeakSet*>(asObject(set))->keyCount(), 1u);
    EXPECT_EQ(callMethod(setPrototype, "has", set, { key }), jsBoolean(true));
    EXPECT_EQ(callMethod(setPrototype, "delete", set, { key }), jsBoolean(true));
    EXPECT_EQ(callMethod(setPrototype, "has", set, { key }), jsBoolean(false));

    JSObject* refConstructor = realm->weakRefClass().constructor(realm);
    JSObject* refPrototype = realm->weakRefClass().prototype(realm);
    JSValue ref = construct(refConstructor, { key });
    ASSERT_TRUE(ref.isObject());
    EXPECT_TRUE(jsDynamicCast<JSWeakObjectRef>(ref.asCell()));
    EXPECT_EQ(asObject(ref)->structure(), realm->weakRefClass().structure(realm));
    EXPECT_EQ(callMethod(refPrototype, "deref", ref, {}), JSValue(key));
    JSValue symbolRef = construct(refConstructor, { JSValue(Symbol::create(vm())) });
    EXPECT_TRUE(symbolRef.isObject());

    for (JSValue target : { jsUndefined(), JSValue(jsString(vm(), String("t"_s))), JSValue(Symbol::create(vm(), vm().symbolRegistry.symbolForKey(String("shared"_s)).get())) }) {
        EXPECT_TRUE(construct(refConstructor, { target }).isEmpty());
        EXPECT_EQ(takeException(), "First argument to WeakRef should be an object or a non-registered symbol");
    }
    EXPECT_TRUE(construct(refConstructor, {}).isEmpty());
    EXPECT_EQ(takeException(), "First argument to WeakRef should be an object or a non-registered symbol");
    // The prototype carries the same class name but is no WeakRef.
    callMethod(refPrototype, "deref", JSValue(refPrototype), {});
    EXPECT_EQ(takeException(), "Called WeakRef function on a non-WeakRef object");
    callMethod(refPrototype, "deref", jsNumber(2), {});
    EXPECT_EQ(takeException(), "Called WeakRef function on non-object");
}

} // namespace
} // namespace ZVN
