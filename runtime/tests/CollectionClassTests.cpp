// The realm's Map, Set, WeakMap, WeakSet, WeakRef, FinalizationRegistry,
// ArrayBuffer and Number classes.

#include "FunctionTestSupport.h"

#include "interpreter/CallFrame.h"
#include "runtime/buffers/ArrayBuffer.h"
#include "runtime/buffers/JSArrayBuffer.h"
#include "runtime/collections/JSFinalizationRegistry.h"
#include "runtime/collections/JSMap.h"
#include "runtime/collections/JSWeakMap.h"
#include "runtime/collections/JSWeakObjectRef.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Symbol.h"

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
