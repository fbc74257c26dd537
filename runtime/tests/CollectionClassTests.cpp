// The realm's Map, Set, WeakMap, WeakSet, WeakRef, FinalizationRegistry,
// ArrayBuffer and Number classes.

#include "FunctionTestSupport.h"

#include "interpreter/CallFrame.h"
#include "runtime/buffers/ArrayBuffer.h"
#include "runtime/buffers/JSArrayBuffer.h"
#include "runtime/collections/JSFinalizationRegistry.h"
#include "runtime/collections/JSMap.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/PropertyAttribute.h"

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
    JSObject* prototype = globalObject()->weakMapClass().prototype(globalObject());
    unsigned attributes;
    JSValue get = own(prototype, "get", attributes);
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
    auto* function = jsDynamicCast<JSFunction>(get.asCell());
    ASSERT_TRUE(function);
    EXPECT_EQ(function->get(globalObject(), name("length")), jsNumber(1));
    JSValue result = invoke(function->nativeExecutable()->function(), function, jsUndefined(), {});
    EXPECT_TRUE(result.isEmpty());
    EXPECT_EQ(exceptionMessage(), "WeakMap.prototype.get is not implemented yet");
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
