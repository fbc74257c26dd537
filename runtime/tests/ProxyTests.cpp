#include "FunctionTestSupport.h"
#include "RecordingSlotVisitor.h"

#include "interpreter/CallFrame.h"
#include "interpreter/Interpreter.h"
#include "parser/SourceCode.h"
#include "runtime/array/ArrayConstructor.h"
#include "runtime/array/JSArray.h"
#include "runtime/function/Construct.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/JSBoundFunction.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/HasOwnPropertyCache.h"
#include "runtime/object/ObjectPrototypeToString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/Symbol.h"
#include "runtime/proxy/ProxyObject.h"
#include "runtime/proxy/ProxyRevoke.h"

#include <functional>
#include <string>
#include <vector>

namespace ZVN {
namespace {

// What the recording traps saw and what they answer.
struct TrapLog {
    std::vector<std::string> calls;
    std::vector<JSValue> lastArguments;
    JSValue lastThis;
    JSValue answer;
};
TrapLog g_log;

std::string textOf(JSValue value)
{
    if (value.isString()) {
        CString text = String(asString(value)->tryGetValueImpl()).utf8();
        return std::string(text.data(), text.length());
    }
    return "?";
}

EncodedJSValue recordingTrap(JSGlobalObject*, CallFrame* callFrame)
{
    auto* callee = static_cast<JSFunction*>(callFrame->jsCallee());
    CString name = callee->name(callee->structure()->realm()->vm()).utf8();
    g_log.calls.emplace_back(name.data(), name.length());
    g_log.lastThis = callFrame->thisValue();
    g_log.lastArguments.clear();
    for (unsigned i = 0; i < callFrame->argumentCount(); ++i)
        g_log.lastArguments.push_back(callFrame->argument(i));
    return JSValue::encode(g_log.answer);
}

EncodedJSValue returnsFortyTwo(JSGlobalObject*, CallFrame*)
{
    return JSValue::encode(jsNumber(42));
}

EncodedJSValue constructsPlainObject(JSGlobalObject* globalObject, CallFrame*)
{
    return JSValue::encode(JSObject::create(globalObject->vm(), globalObject->plainObjectStructure()));
}

class ProxyTest : public FunctionTest {
protected:
    void SetUp() override
    {
        FunctionTest::SetUp();
        g_log = TrapLog();
        g_log.answer = jsUndefined();
    }

    static JSObject* newObject() { return constructEmptyObject(globalObject(), globalObject()->objectPrototype(), 6); }

    static JSFunction* trap(const char* name) { return JSFunction::create(vm(), globalObject(), 0, String::fromUTF8(name), recordingTrap); }

    // A handler whose named traps record their calls and answer g_log.answer.
    static JSObject* handlerWith(std::initializer_list<const char*> traps)
    {
        JSObject* handler = newObject();
        for (const char* name : traps)
            handler->putDirect(vm(), ProxyTest::name(name), JSValue(trap(name)));
        return handler;
    }

    static ProxyObject* proxy(JSValue target, JSValue handler)
    {
        ProxyObject* result = ProxyObject::create(globalObject(), target, handler);
        EXPECT_EQ(vm().exception(), nullptr);
        return result;
    }

    static JSValue callValue(JSValue function, JSValue thisValue, std::initializer_list<JSValue> arguments)
    {
        MarkedArgumentBuffer buffer;
        for (JSValue argument : arguments)
            buffer.append(argument);
        return Interpreter::executeCall(globalObject(), asObject(function), getCallData(function), thisValue, buffer);
    }

    static JSObject* proxyConstructor() { return asObject(globalObject()->get(globalObject(), name("Proxy"))); }

    // { proxy, revoke } from Proxy.revocable.
    static JSObject* revocable(JSValue target, JSValue handler)
    {
        JSValue revocableFunction = proxyConstructor()->get(globalObject(), name("revocable"));
        JSValue result = callValue(revocableFunction, jsUndefined(), { target, handler });
        EXPECT_EQ(vm().exception(), nullptr);
        return asObject(result);
    }

    static ProxyObject* revokedProxy(JSValue target)
    {
        JSObject* pair = revocable(target, JSValue(newObject()));
        callValue(pair->get(globalObject(), name("revoke")), jsUndefined(), {});
        return static_cast<ProxyObject*>(asObject(pair->get(globalObject(), name("proxy"))));
    }

    static std::string takeMessage()
    {
        std::string message = exceptionMessage();
        vm().clearPendingException();
        return message;
    }
};

TEST_F(ProxyTest, CreationChecksTargetBeforeHandler)
{
    struct Case {
        JSValue target;
        JSValue handler;
        const char* message;
    };
    const Case cases[] = {
        { jsNumber(1), jsNumber(2), "A Proxy's 'target' should be an Object" },
        { jsUndefined(), JSValue(newObject()), "A Proxy's 'target' should be an Object" },
        { JSValue(newObject()), jsNull(), "A Proxy's 'handler' should be an Object" },
        { JSValue(newObject()), JSValue(string("h")), "A Proxy's 'handler' should be an Object" },
    };
    for (const Case& test : cases) {
        ProxyObject::create(globalObject(), test.target, test.handler);
        EXPECT_EQ(takeMessage(), test.message);
    }
}

TEST_F(ProxyTest, CallabilityAndConstructibilityFollowTheTargetAtCreation)
{
    JSObject* plain = newObject();
    JSFunction* constructor = JSFunction::create(vm(), globalObject(), 0, String("c"_s), returnsFortyTwo, 0, 0, constructsPlainObject);
    JSFunction* notConstructor = JSFunction::create(vm(), globalObject(), 0, String("f"_s), returnsFortyTwo);
    ProxyObject* overConstructor = proxy(JSValue(constructor), JSValue(newObject()));
    struct Case {
        JSObject* target;
        bool callable;
        bool constructible;
    };
    const Case cases[] = {
        { plain, false, false },
        { constructor, true, true },
        { notConstructor, true, false },
        { overConstructor, true, true },
        { proxy(JSValue(plain), JSValue(newObject())), false, false },
    };
    for (const Case& test : cases) {
        ProxyObject* made = proxy(JSValue(test.target), JSValue(newObject()));
        EXPECT_EQ(made->isCallable(), test.callable);
        EXPECT_EQ(made->isConstructible(), test.constructible);
        EXPECT_EQ(getCallData(JSValue(made)).type != CallData::Type::None, test.callable);
        EXPECT_EQ(getConstructData(JSValue(made)).type != CallData::Type::None, test.constructible);
        EXPECT_EQ(made->structure(), test.callable ? globalObject()->callableProxyStructure() : globalObject()->plainProxyStructure());
        EXPECT_TRUE(made->structure()->storedPrototype().isNull());
    }
}

TEST_F(ProxyTest, OperationsWithoutTrapsReachTheTarget)
{
    JSObject* target = newObject();
    target->putDirect(vm(), name("a"), jsNumber(1));
    ProxyObject* made = proxy(JSValue(target), JSValue(newObject()));
    EXPECT_EQ(made->get(globalObject(), name("a")), jsNumber(1));
    EXPECT_TRUE(made->hasProperty(globalObject(), name("a")));
    PutPropertySlot slot(JSValue(made), true);
    EXPECT_TRUE(made->methodTable()->put(made, globalObject(), name("b"), jsNumber(2), slot));
    EXPECT_EQ(target->getDirect(vm(), name("b")), jsNumber(2));
    EXPECT_TRUE(made->methodTable()->putIndex(made, globalObject(), 3, jsNumber(4), true));
    EXPECT_EQ(target->get(globalObject(), name("3")), jsNumber(4));
    EXPECT_TRUE(made->methodTable()->deleteIndex(made, globalObject(), 3));
    EXPECT_FALSE(target->hasProperty(globalObject(), name("3")));
    PropertyNameArray keys(vm(), PropertyNameMode::StringsAndSymbols, PrivateSymbolMode::Exclude);
    made->methodTable()->ownKeys(made, globalObject(), keys, DontEnumPropertiesMode::Include);
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_TRUE(made->methodTable()->isExtensible(made, globalObject()));
    EXPECT_TRUE(made->methodTable()->preventExtensions(made, globalObject()));
    EXPECT_FALSE(JSObject::isExtensible(target, globalObject()));
    EXPECT_EQ(made->methodTable()->getPrototypeOf(made, globalObject()), JSValue(globalObject()->objectPrototype()));
    EXPECT_EQ(vm().exception(), nullptr);
}

TEST_F(ProxyTest, TrapsReceiveTargetKeyAndReceiverWithTheHandlerAsThis)
{
    JSObject* target = newObject();
    JSObject* handler = handlerWith({ "get", "set", "has" });
    ProxyObject* made = proxy(JSValue(target), JSValue(handler));
    g_log.answer = jsNumber(7);
    EXPECT_EQ(made->get(globalObject(), name("key")), jsNumber(7));
    ASSERT_EQ(g_log.lastArguments.size(), 3u);
    EXPECT_EQ(g_log.lastThis, JSValue(handler));
    EXPECT_EQ(g_log.lastArguments[0], JSValue(target));
    EXPECT_EQ(textOf(g_log.lastArguments[1]), "key");
    EXPECT_EQ(g_log.lastArguments[2], JSValue(made));

    // A scope object as receiver reaches the trap as undefined.
    PutPropertySlot slot(JSValue(globalObject()), false);
    made->methodTable()->put(made, globalObject(), name("x"), jsNumber(1), slot);
    ASSERT_EQ(g_log.lastArguments.size(), 4u);
    EXPECT_TRUE(g_log.lastArguments[3].isUndefined());

    g_log.answer = jsBoolean(false);
    EXPECT_FALSE(made->hasProperty(globalObject(), name("absent")));
    EXPECT_EQ(g_log.calls, (std::vector<std::string> { "get", "set", "has" }));
}

TEST_F(ProxyTest, FalsySetAndDefineThrowOnlyWhenAsked)
{
    ProxyObject* made = proxy(JSValue(newObject()), JSValue(handlerWith({ "set", "defineProperty" })));
    g_log.answer = jsNumber(0);
    PutPropertySlot sloppy(JSValue(made), false);
    EXPECT_FALSE(made->methodTable()->put(made, globalObject(), name("k"), jsNumber(1), sloppy));
    EXPECT_EQ(vm().exception(), nullptr);
    PutPropertySlot strict(JSValue(made), true);
    EXPECT_FALSE(made->methodTable()->put(made, globalObject(), name("k"), jsNumber(1), strict));
    EXPECT_EQ(takeMessage(), "Proxy object's 'set' trap returned falsy value for property 'k'");

    PropertyDescriptor descriptor(jsNumber(1), 0);
    EXPECT_FALSE(made->methodTable()->defineOwnProperty(made, globalObject(), name("d"), descriptor, false));
    EXPECT_EQ(vm().exception(), nullptr);
    EXPECT_FALSE(made->methodTable()->defineOwnProperty(made, globalObject(), name("d"), descriptor, true));
    EXPECT_EQ(takeMessage(), "Proxy's 'defineProperty' trap returned falsy value for property 'd'");
}

// Each row sets up a target, a trap answer and the operation, and expects
// the invariant message (or none).
TEST_F(ProxyTest, InvariantChecksThrowTheirMessages)
{
    enum class TargetKind { Plain,
        NonConfigurableReadOnlyOne,
        NonConfigurableWritableOne,
        NonConfigurableSetterOnly,
        Frozen,
        NonExtensibleWithA,
        NonExtensibleEmpty };
    enum class Operation { Get,
        Has,
        Set,
        Delete,
        GetOwnDescriptor,
        DefineNonConfigurable,
        DefineNonWritable,
        GetPrototype,
        SetPrototype,
        IsExtensible,
        PreventExtensions,
        OwnKeys };
    struct Case {
        TargetKind target;
        Operation operation;
        const char* trapName;
        std::function<JSValue()> answer;
        const char* message;
    };
    auto number = [](double value) { return [value] { return jsNumber(value); }; };
    auto boolean = [](bool value) { return [value] { return jsBoolean(value); }; };
    auto undefined = [] { return jsUndefined(); };
    auto emptyObject = [] { return JSValue(newObject()); };
    auto keys = [](std::vector<const char*> names) {
        return [names] {
            MarkedArgumentBuffer values;
            for (const char* key : names)
                values.append(JSValue(string(key)));
            return JSValue(constructArray(globalObject(), globalObject()->arrayStructureForIndexingType(IsArray | ContiguousShape), values));
        };
    };
    const Case cases[] = {
        { TargetKind::NonConfigurableReadOnlyOne, Operation::Get, "get", number(2), "Proxy handler's 'get' result of a non-configurable and non-writable property should be the same value as the target's property" },
        { TargetKind::NonConfigurableReadOnlyOne, Operation::Get, "get", number(1), "" },
        { TargetKind::NonConfigurableSetterOnly, Operation::Get, "get", number(1), "Proxy handler's 'get' result of a non-configurable accessor property without a getter should be undefined" },
        { TargetKind::NonConfigurableSetterOnly, Operation::Get, "get", undefined, "" },
        { TargetKind::Plain, Operation::Get, "get", number(2), "" },
        { TargetKind::NonConfigurableReadOnlyOne, Operation::Has, "has", boolean(false), "Proxy 'has' must return 'true' for non-configurable properties" },
        { TargetKind::NonExtensibleWithA, Operation::Has, "has", boolean(false), "Proxy 'has' must return 'true' for a non-extensible 'target' object with a configurable property" },
        { TargetKind::NonExtensibleEmpty, Operation::Has, "has", boolean(false), "" },
        { TargetKind::NonConfigurableReadOnlyOne, Operation::Set, "set", boolean(true), "Proxy handler's 'set' on a non-configurable and non-writable property on 'target' should either return false or be the same value already on the 'target'" },
        { TargetKind::NonConfigurableSetterOnly, Operation::Set, "set", boolean(true), "" },
        { TargetKind::NonConfigurableReadOnlyOne, Operation::Delete, "deleteProperty", boolean(true), "Proxy handler's 'deleteProperty' method should return false when the target's property is not configurable" },
        { TargetKind::NonExtensibleWithA, Operation::Delete, "deleteProperty", boolean(true), "Proxy handler's 'deleteProperty' method should return false when the target has property and is not extensible" },
        { TargetKind::Frozen, Operation::Delete, "deleteProperty", boolean(false), "" },
        { TargetKind::Plain, Operation::GetOwnDescriptor, "getOwnPropertyDescriptor", number(1), "result of 'getOwnPropertyDescriptor' call should either be an Object or undefined" },
        { TargetKind::NonConfigurableReadOnlyOne, Operation::GetOwnDescriptor, "getOwnPropertyDescriptor", undefined, "When the result of 'getOwnPropertyDescriptor' is undefined the target must be configurable" },
        { TargetKind::NonExtensibleWithA, Operation::GetOwnDescriptor, "getOwnPropertyDescriptor", undefined, "When 'getOwnPropertyDescriptor' returns undefined, the 'target' of a Proxy should be extensible" },
        { TargetKind::Plain, Operation::GetOwnDescriptor, "getOwnPropertyDescriptor", emptyObject, "Result from 'getOwnPropertyDescriptor' can't be non-configurable when the 'target' doesn't have it as an own property or if it is a configurable own property on 'target'" },
        { TargetKind::NonExtensibleEmpty, Operation::GetOwnDescriptor, "getOwnPropertyDescriptor", emptyObject, "Result from 'getOwnPropertyDescriptor' fails the IsCompatiblePropertyDescriptor test" },
        { TargetKind::Plain, Operation::DefineNonConfigurable, "defineProperty", boolean(true), "Proxy's 'defineProperty' trap returned true for a non-configurable field even though getOwnPropertyDescriptor of the Proxy's target returned undefined" },
        { TargetKind::NonExtensibleEmpty, Operation::DefineNonWritable, "defineProperty", boolean(true), "Proxy's 'defineProperty' trap returned true even though getOwnPropertyDescriptor of the Proxy's target returned undefined and the target is non-extensible" },
        { TargetKind::NonExtensibleWithA, Operation::DefineNonConfigurable, "defineProperty", boolean(true), "Proxy's 'defineProperty' trap did not define a non-configurable property on its target even though the input descriptor to the trap said it must do so" },
        { TargetKind::NonConfigurableReadOnlyOne, Operation::DefineNonConfigurable, "defineProperty", boolean(true), "Proxy's 'defineProperty' trap did not define a property on its target that is compatible with the trap's input descriptor" },
        { TargetKind::NonConfigurableWritableOne, Operation::DefineNonWritable, "defineProperty", boolean(true), "Proxy's 'defineProperty' trap returned true for a non-writable input descriptor when the target's property is non-configurable and writable" },
        { TargetKind::Plain, Operation::GetPrototype, "getPrototypeOf", number(1), "Proxy handler's 'getPrototypeOf' trap should either return an object or null" },
        { TargetKind::Plain, Operation::GetPrototype, "getPrototypeOf", emptyObject, "" },
        { TargetKind::NonExtensibleEmpty, Operation::GetPrototype, "getPrototypeOf", emptyObject, "Proxy's 'getPrototypeOf' trap for a non-extensible target should return the same value as the target's prototype" },
        { TargetKind::Plain, Operation::SetPrototype, "setPrototypeOf", boolean(false), "Proxy 'setPrototypeOf' returned false indicating it could not set the prototype value. The operation was expected to succeed" },
        { TargetKind::NonExtensibleEmpty, Operation::SetPrototype, "setPrototypeOf", boolean(true), "Proxy 'setPrototypeOf' trap returned true when its target is non-extensible and the new prototype value is not the same as the current prototype value. It should have returned false" },
        { TargetKind::Plain, Operation::IsExtensible, "isExtensible", boolean(false), "Proxy object's 'isExtensible' trap returned false when the target is extensible. It should have returned true" },
        { TargetKind::NonExtensibleEmpty, Operation::IsExtensible, "isExtensible", boolean(true), "Proxy object's 'isExtensible' trap returned true when the target is non-extensible. It should have returned false" },
        { TargetKind::NonExtensibleEmpty, Operation::IsExtensible, "isExtensible", boolean(false), "" },
        { TargetKind::Plain, Operation::PreventExtensions, "preventExtensions", boolean(true), "Proxy's 'preventExtensions' trap returned true even though its target is extensible. It should have returned false" },
        { TargetKind::Plain, Operation::PreventExtensions, "preventExtensions", boolean(false), "" },
        { TargetKind::Plain, Operation::OwnKeys, "ownKeys", number(1), "Proxy handler's 'ownKeys' method must return an object" },
        { TargetKind::Plain, Operation::OwnKeys, "ownKeys", [] { return JSValue(constructArray(globalObject(), globalObject()->arrayStructureForIndexingType(IsArray | ContiguousShape), std::vector<JSValue> { jsNumber(1) }.data(), 1)); }, "Proxy handler's 'ownKeys' method must return an array-like object containing only Strings and Symbols" },
        { TargetKind::Plain, Operation::OwnKeys, "ownKeys", keys({ "a", "a" }), "Proxy handler's 'ownKeys' trap result must not contain any duplicate names" },
        { TargetKind::NonConfigurableReadOnlyOne, Operation::OwnKeys, "ownKeys", keys({}), "Proxy object's 'target' has the non-configurable property 'a' that was not in the result from the 'ownKeys' trap" },
        { TargetKind::NonExtensibleWithA, Operation::OwnKeys, "ownKeys", keys({}), "Proxy object's non-extensible 'target' has configurable property 'a' that was not in the result from the 'ownKeys' trap" },
        { TargetKind::Frozen, Operation::OwnKeys, "ownKeys", keys({ "a", "extra" }), "Proxy handler's 'ownKeys' method returned a key that was not present in its non-extensible target" },
        { TargetKind::Frozen, Operation::OwnKeys, "ownKeys", keys({ "a" }), "" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.message);
        JSObject* target = newObject();
        switch (test.target) {
        case TargetKind::Plain:
        case TargetKind::NonExtensibleEmpty:
            break;
        case TargetKind::NonConfigurableReadOnlyOne:
            target->putDirect(vm(), name("a"), jsNumber(1), PropertyAttribute::DontDelete | PropertyAttribute::ReadOnly);
            break;
        case TargetKind::NonConfigurableWritableOne:
            target->putDirect(vm(), name("a"), jsNumber(1), PropertyAttribute::DontDelete);
            break;
        case TargetKind::NonConfigurableSetterOnly: {
            PropertyDescriptor accessor;
            accessor.setSetter(JSValue(trap("setter")));
            accessor.setConfigurable(false);
            accessor.setEnumerable(true);
            ASSERT_TRUE(JSObject::defineOwnProperty(target, globalObject(), name("a"), accessor, true));
            break;
        }
        case TargetKind::Frozen:
            target->putDirect(vm(), name("a"), jsNumber(1));
            target->freeze(vm());
            break;
        case TargetKind::NonExtensibleWithA:
            target->putDirect(vm(), name("a"), jsNumber(1));
            break;
        }
        if (test.target == TargetKind::NonExtensibleWithA || test.target == TargetKind::NonExtensibleEmpty)
            JSObject::preventExtensions(target, globalObject());
        ProxyObject* made = proxy(JSValue(target), JSValue(handlerWith({ test.trapName })));
        g_log.answer = test.answer();
        PropertyName key = name("a");
        switch (test.operation) {
        case Operation::Get:
            made->get(globalObject(), key);
            break;
        case Operation::Has:
            made->hasProperty(globalObject(), key);
            break;
        case Operation::Set: {
            PutPropertySlot slot(JSValue(made), true);
            made->methodTable()->put(made, globalObject(), key, jsNumber(5), slot);
            break;
        }
        case Operation::Delete: {
            DeletePropertySlot slot;
            made->methodTable()->deleteProperty(made, globalObject(), key, slot);
            break;
        }
        case Operation::GetOwnDescriptor: {
            PropertySlot slot(JSValue(made), PropertySlot::InternalMethodType::GetOwnProperty);
            made->methodTable()->getOwnProperty(made, globalObject(), key, slot);
            break;
        }
        case Operation::DefineNonConfigurable:
        case Operation::DefineNonWritable: {
            PropertyDescriptor descriptor;
            descriptor.setValue(jsNumber(2));
            if (test.operation == Operation::DefineNonConfigurable)
                descriptor.setConfigurable(false);
            else
                descriptor.setWritable(false);
            made->methodTable()->defineOwnProperty(made, globalObject(), key, descriptor, true);
            break;
        }
        case Operation::GetPrototype:
            made->methodTable()->getPrototypeOf(made, globalObject());
            break;
        case Operation::SetPrototype:
            made->methodTable()->setPrototypeOf(made, globalObject(), jsNull(), true);
            break;
        case Operation::IsExtensible:
            made->methodTable()->isExtensible(made, globalObject());
            break;
        case Operation::PreventExtensions:
            made->methodTable()->preventExtensions(made, globalObject());
            break;
        case Operation::OwnKeys: {
            PropertyNameArray names(vm(), PropertyNameMode::StringsAndSymbols, PrivateSymbolMode::Exclude);
            made->methodTable()->ownKeys(made, globalObject(), names, DontEnumPropertiesMode::Include);
            break;
        }
        }
        EXPECT_EQ(takeMessage(), test.message);
        EXPECT_EQ(g_log.calls.size(), 1u);
        g_log.calls.clear();
    }
}

TEST_F(ProxyTest, ExhaustedStackThrowsBeforeAnyTrap)
{
    // The soft limit set below holds outside the VM; the fixture's API lock
    // would have entered it.
    ApiLockDropScope notEntered(&vm());
    ProxyObject* made = proxy(JSValue(newObject()), JSValue(handlerWith({ "get", "ownKeys", "isExtensible" })));
    void* savedLimit = vm().softStackLimit();
    int marker;
    vm().setSoftStackLimit(reinterpret_cast<char*>(&marker) + 64 * 1024);
    made->get(globalObject(), name("a"));
    std::string getMessage = takeMessage();
    made->methodTable()->isExtensible(made, globalObject());
    std::string extensibleMessage = takeMessage();
    // The call and construct entries check before their lookups too.
    JSFunction* function = JSFunction::create(vm(), globalObject(), 0, String("c"_s), returnsFortyTwo, 0, 0, constructsPlainObject);
    ProxyObject* callable = proxy(JSValue(function), JSValue(handlerWith({ "apply", "construct" })));
    callValue(JSValue(callable), jsUndefined(), {});
    std::string callMessage = takeMessage();
    MarkedArgumentBuffer none;
    construct(globalObject(), JSValue(callable), JSValue(callable), none, "x"_s);
    std::string constructMessage = takeMessage();
    vm().setSoftStackLimit(savedLimit);
    EXPECT_EQ(getMessage, "Maximum call stack size exceeded.");
    EXPECT_EQ(extensibleMessage, "Maximum call stack size exceeded.");
    EXPECT_EQ(callMessage, "Maximum call stack size exceeded.");
    EXPECT_EQ(constructMessage, "Maximum call stack size exceeded.");
    EXPECT_TRUE(g_log.calls.empty());

    // A long chain of proxies over proxies ends in the RangeError, not in a
    // crash.
    JSObject* chain = newObject();
    for (unsigned i = 0; i < 200000; ++i)
        chain = ProxyObject::create(globalObject(), JSValue(chain), JSValue(newObject()));
    chain->get(globalObject(), name("deep"));
    EXPECT_EQ(takeMessage(), "Maximum call stack size exceeded.");
}

TEST_F(ProxyTest, FalsySetMessageNamesASymbolKeyByItsDescription)
{
    ProxyObject* made = proxy(JSValue(newObject()), JSValue(handlerWith({ "set" })));
    g_log.answer = jsBoolean(false);
    Symbol* symbol = Symbol::createWithDescription(vm(), String("tag"_s), string("tag"));
    PutPropertySlot strict(JSValue(made), true);
    made->methodTable()->put(made, globalObject(), symbol->propertyName(), jsNumber(1), strict);
    EXPECT_EQ(takeMessage(), "Proxy object's 'set' trap returned falsy value for property 'tag'");
    ASSERT_EQ(g_log.lastArguments.size(), 4u);
    EXPECT_EQ(g_log.lastArguments[1], JSValue(symbol));
}

TEST_F(ProxyTest, GetOwnPropertyDescriptorResultIsCompleted)
{
    ProxyObject* made = proxy(JSValue(newObject()), JSValue(handlerWith({ "getOwnPropertyDescriptor" })));
    JSObject* result = newObject();
    result->putDirect(vm(), name("configurable"), jsBoolean(true));
    g_log.answer = JSValue(result);
    PropertySlot slot(JSValue(made), PropertySlot::InternalMethodType::GetOwnProperty);
    EXPECT_TRUE(made->methodTable()->getOwnProperty(made, globalObject(), name("p"), slot));
    EXPECT_TRUE(slot.isValue());
    EXPECT_TRUE(slot.plainValue().isUndefined());
    EXPECT_EQ(slot.attributes() & (PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete), PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
    EXPECT_FALSE(slot.isCacheable());
}

TEST_F(ProxyTest, DefinePropertyTrapReceivesADescriptorObjectInFieldOrder)
{
    ProxyObject* made = proxy(JSValue(newObject()), JSValue(handlerWith({ "defineProperty" })));
    g_log.answer = jsBoolean(true);
    PropertyDescriptor complete(jsNumber(3), PropertyAttribute::DontEnum);
    PropertyDescriptor valueOnly;
    valueOnly.setValue(jsNumber(4));
    const std::vector<std::string> expected[] = { { "value", "writable", "enumerable", "configurable" }, { "value" } };
    const PropertyDescriptor* descriptors[] = { &complete, &valueOnly };
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_TRUE(made->methodTable()->defineOwnProperty(made, globalObject(), name("q"), *descriptors[i], true));
        ASSERT_EQ(g_log.lastArguments.size(), 3u);
        EXPECT_EQ(ownNames(asObject(g_log.lastArguments[2]), DontEnumPropertiesMode::Include), expected[i]);
    }
}

TEST_F(ProxyTest, EnumerationAsksTheDescriptorTrapOncePerStringKey)
{
    JSObject* handler = handlerWith({ "ownKeys", "getOwnPropertyDescriptor" });
    ProxyObject* made = proxy(JSValue(newObject()), JSValue(handler));
    // ownKeys answers {length: 2, 0: "x", 1: "y"}; the descriptor trap
    // answers undefined, so nothing is enumerable.
    JSObject* list = newObject();
    list->putDirect(vm(), name("length"), jsNumber(2));
    list->putDirectIndex(globalObject(), 0, JSValue(string("x")));
    list->putDirectIndex(globalObject(), 1, JSValue(string("y")));
    g_log.answer = JSValue(list);
    PropertyNameArray all(vm(), PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
    made->methodTable()->ownKeys(made, globalObject(), all, DontEnumPropertiesMode::Include);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(String(all[0]), "x"_s);
    EXPECT_EQ(String(all[1]), "y"_s);

    g_log.calls.clear();
    handler->putDirect(vm(), name("ownKeys"), JSValue(JSFunction::create(vm(), globalObject(), 0, String("ownKeys"_s), [](JSGlobalObject*, CallFrame*) {
        JSObject* keys = plainObject(JSValue(globalObject()->objectPrototype()));
        keys->putDirect(vm(), name("length"), jsNumber(2));
        keys->putDirectIndex(globalObject(), 0, JSValue(string("x")));
        keys->putDirectIndex(globalObject(), 1, JSValue(string("y")));
        return JSValue::encode(JSValue(keys));
    })));
    g_log.answer = jsUndefined();
    PropertyNameArray enumerable(vm(), PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
    made->methodTable()->ownKeys(made, globalObject(), enumerable, DontEnumPropertiesMode::Exclude);
    EXPECT_EQ(enumerable.size(), 0u);
    EXPECT_EQ(g_log.calls, (std::vector<std::string> { "getOwnPropertyDescriptor", "getOwnPropertyDescriptor" }));
}

TEST_F(ProxyTest, TrapCacheSeesReplacedAddedAndInheritedTraps)
{
    JSObject* target = newObject();
    target->putDirect(vm(), name("p"), jsNumber(1));
    JSObject* handler = newObject();
    ProxyObject* made = proxy(JSValue(target), JSValue(handler));

    // Absent: cached as such, then the target answers.
    EXPECT_EQ(made->get(globalObject(), name("p")), jsNumber(1));
    EXPECT_EQ(made->cachedTrapOffset(HandlerTrapKind::Get), ProxyObject::trapAbsent);
    EXPECT_EQ(made->cachedHandlerStructureID(), handler->structureID());

    // Added: the handler's structure changes.
    handler->putDirect(vm(), name("get"), JSValue(JSFunction::create(vm(), globalObject(), 0, String("get"_s), returnsFortyTwo)));
    EXPECT_EQ(made->get(globalObject(), name("p")), jsNumber(42));
    EXPECT_GE(made->cachedTrapOffset(HandlerTrapKind::Get), 0);

    // Replaced in place: read from the cached offset.
    handler->putDirect(vm(), name("get"), JSValue(trap("get")));
    g_log.answer = jsNumber(9);
    EXPECT_EQ(made->get(globalObject(), name("p")), jsNumber(9));

    // Null is no trap.
    handler->putDirect(vm(), name("get"), jsNull());
    EXPECT_EQ(made->get(globalObject(), name("p")), jsNumber(1));

    // A trap that cannot be called.
    handler->putDirect(vm(), name("get"), jsNumber(3));
    made->get(globalObject(), name("p"));
    EXPECT_EQ(takeMessage(), "'get' property of a Proxy's handler should be callable");
}

TEST_F(ProxyTest, TrapAddedToTheObjectPrototypeAfterCachingAbsenceIsSeen)
{
    JSObject* prototype = newObject();
    JSObject* handler = plainObject(JSValue(prototype));
    JSObject* target = newObject();
    ProxyObject* made = proxy(JSValue(target), JSValue(handler));
    // The handler's prototype is not the realm's Object prototype class...
    EXPECT_FALSE(made->hasProperty(globalObject(), name("z")));
    // ...but a prototype change is seen either way.
    prototype->putDirect(vm(), name("has"), JSValue(trap("has")));
    g_log.answer = jsBoolean(true);
    EXPECT_TRUE(made->hasProperty(globalObject(), name("z")));
    EXPECT_EQ(g_log.calls.size(), 1u);
}

EncodedJSValue countingGetter(JSGlobalObject*, CallFrame*)
{
    g_log.calls.push_back("getter");
    return JSValue::encode(jsUndefined());
}

TEST_F(ProxyTest, TrapBehindAGetterIsNeverCached)
{
    JSObject* handler = newObject();
    PropertyDescriptor accessor;
    accessor.setGetter(JSValue(JSFunction::create(vm(), globalObject(), 0, String("g"_s), countingGetter)));
    accessor.setConfigurable(true);
    accessor.setEnumerable(true);
    ASSERT_TRUE(JSObject::defineOwnProperty(handler, globalObject(), name("has"), accessor, true));
    ProxyObject* made = proxy(JSValue(newObject()), JSValue(handler));
    made->hasProperty(globalObject(), name("a"));
    made->hasProperty(globalObject(), name("a"));
    EXPECT_EQ(g_log.calls.size(), 2u);
    EXPECT_EQ(made->cachedTrapOffset(HandlerTrapKind::Has), ProxyObject::trapNotLookedUp);
}

TEST_F(ProxyTest, EngineInquiriesRunNoTrap)
{
    ProxyObject* made = proxy(JSValue(newObject()), JSValue(handlerWith({ "get", "has", "getOwnPropertyDescriptor" })));
    PropertySlot slot(JSValue(made), PropertySlot::InternalMethodType::VMInquiry);
    EXPECT_FALSE(made->methodTable()->getOwnProperty(made, globalObject(), name("a"), slot));
    EXPECT_TRUE(g_log.calls.empty());
    ProxyObject* revoked = revokedProxy(JSValue(newObject()));
    PropertySlot revokedSlot(JSValue(revoked), PropertySlot::InternalMethodType::VMInquiry);
    EXPECT_FALSE(revoked->methodTable()->getOwnProperty(revoked, globalObject(), name("a"), revokedSlot));
    EXPECT_EQ(vm().exception(), nullptr);
}

TEST_F(ProxyTest, RevocableGivesProxyAndRevokeAndRevocationIsOneWay)
{
    JSObject* target = newObject();
    JSObject* pair = revocable(JSValue(target), JSValue(newObject()));
    EXPECT_EQ(ownNames(pair, DontEnumPropertiesMode::Include), (std::vector<std::string> { "proxy", "revoke" }));
    JSValue revoke = pair->get(globalObject(), name("revoke"));
    ASSERT_TRUE(revoke.isObject());
    EXPECT_EQ(asObject(revoke)->classInfo(), ProxyRevoke::info());
    EXPECT_EQ(asObject(revoke)->get(globalObject(), name("length")), jsNumber(0));
    EXPECT_EQ(stringValue(asObject(revoke)->get(globalObject(), name("name"))), "");
    EXPECT_EQ(getConstructData(revoke).type, CallData::Type::None);

    auto* made = static_cast<ProxyObject*>(asObject(pair->get(globalObject(), name("proxy"))));
    EXPECT_TRUE(callValue(revoke, jsUndefined(), {}).isUndefined());
    EXPECT_TRUE(made->isRevoked());
    EXPECT_EQ(made->target(), JSValue(target));
    EXPECT_TRUE(static_cast<ProxyRevoke*>(asObject(revoke))->proxy().isNull());
    EXPECT_TRUE(callValue(revoke, jsUndefined(), {}).isUndefined());
    EXPECT_EQ(vm().exception(), nullptr);

    // Too few arguments; a third is ignored.
    JSValue revocableFunction = proxyConstructor()->get(globalObject(), name("revocable"));
    callValue(revocableFunction, jsUndefined(), { JSValue(newObject()) });
    EXPECT_EQ(takeMessage(), "Proxy.revocable needs to be called with two arguments: the target and the handler");
    EXPECT_TRUE(callValue(revocableFunction, jsUndefined(), { JSValue(newObject()), JSValue(newObject()), jsNumber(1) }).isObject());
}

TEST_F(ProxyTest, EveryOperationOnARevokedProxyThrows)
{
    JSFunction* function = JSFunction::create(vm(), globalObject(), 0, String("c"_s), returnsFortyTwo, 0, 0, constructsPlainObject);
    ProxyObject* made = revokedProxy(JSValue(function));
    EXPECT_TRUE(made->isCallable());
    EXPECT_NE(getCallData(JSValue(made)).type, CallData::Type::None);
    const std::function<void()> operations[] = {
        [&] { made->get(globalObject(), name("a")); },
        [&] { made->hasProperty(globalObject(), name("a")); },
        [&] {
            PutPropertySlot slot(JSValue(made), false);
            made->methodTable()->put(made, globalObject(), name("a"), jsNumber(1), slot);
        },
        [&] { made->methodTable()->putIndex(made, globalObject(), 0, jsNumber(1), false); },
        [&] {
            DeletePropertySlot slot;
            made->methodTable()->deleteProperty(made, globalObject(), name("a"), slot);
        },
        [&] { made->methodTable()->defineOwnProperty(made, globalObject(), name("a"), PropertyDescriptor(jsNumber(1), 0), false); },
        [&] {
            PropertyNameArray names(vm(), PropertyNameMode::StringsAndSymbols, PrivateSymbolMode::Exclude);
            made->methodTable()->ownKeys(made, globalObject(), names, DontEnumPropertiesMode::Include);
        },
        [&] { made->methodTable()->getPrototypeOf(made, globalObject()); },
        [&] { made->methodTable()->setPrototypeOf(made, globalObject(), jsNull(), false); },
        [&] { made->methodTable()->isExtensible(made, globalObject()); },
        [&] { made->methodTable()->preventExtensions(made, globalObject()); },
        [&] { callValue(JSValue(made), jsUndefined(), {}); },
        [&] {
            MarkedArgumentBuffer none;
            construct(globalObject(), JSValue(made), JSValue(made), none, "not a constructor"_s);
        },
    };
    for (const auto& operation : operations) {
        operation();
        EXPECT_EQ(takeMessage(), "Proxy has already been revoked. No more operations are allowed to be performed on it");
    }
    // A proxy over the revoked one fails when it reaches it.
    ProxyObject* outer = proxy(JSValue(made), JSValue(newObject()));
    outer->get(globalObject(), name("a"));
    EXPECT_EQ(takeMessage(), "Proxy has already been revoked. No more operations are allowed to be performed on it");
}

TEST_F(ProxyTest, ApplyAndConstructTraps)
{
    JSFunction* function = JSFunction::create(vm(), globalObject(), 0, String("c"_s), returnsFortyTwo, 0, 0, constructsPlainObject);
    ProxyObject* plain = proxy(JSValue(function), JSValue(newObject()));
    EXPECT_EQ(callValue(JSValue(plain), jsNumber(5), {}), jsNumber(42));
    MarkedArgumentBuffer none;
    EXPECT_TRUE(construct(globalObject(), JSValue(plain), JSValue(plain), none, "x"_s) != nullptr);

    JSObject* handler = handlerWith({ "apply", "construct" });
    ProxyObject* trapped = proxy(JSValue(function), JSValue(handler));
    g_log.answer = jsNumber(8);
    EXPECT_EQ(callValue(JSValue(trapped), JSValue(globalObject()), { jsNumber(1), jsNumber(2) }), jsNumber(8));
    ASSERT_EQ(g_log.lastArguments.size(), 3u);
    EXPECT_EQ(g_log.lastArguments[0], JSValue(function));
    EXPECT_TRUE(g_log.lastArguments[1].isUndefined());
    ASSERT_TRUE(isJSArray(g_log.lastArguments[2]));
    EXPECT_EQ(static_cast<JSArray*>(asObject(g_log.lastArguments[2]))->length(), 2u);

    MarkedArgumentBuffer arguments;
    arguments.append(jsNumber(1));
    EXPECT_EQ(construct(globalObject(), JSValue(trapped), JSValue(trapped), arguments, "x"_s), nullptr);
    EXPECT_EQ(takeMessage(), "Result from Proxy handler's 'construct' method should be an object");
    JSObject* unrelated = newObject();
    g_log.answer = JSValue(unrelated);
    EXPECT_EQ(construct(globalObject(), JSValue(trapped), JSValue(trapped), arguments, "x"_s), unrelated);
    EXPECT_EQ(g_log.lastArguments[2], JSValue(trapped));

    handler->putDirect(vm(), name("apply"), jsNumber(1));
    callValue(JSValue(trapped), jsUndefined(), {});
    EXPECT_EQ(takeMessage(), "'apply' property of a Proxy's handler should be callable");
    handler->putDirect(vm(), name("construct"), JSValue(string("no")));
    construct(globalObject(), JSValue(trapped), JSValue(trapped), arguments, "x"_s);
    EXPECT_EQ(takeMessage(), "'construct' property of a Proxy's handler should be callable");
}

TEST_F(ProxyTest, ProxyConstructorRefusesACall)
{
    JSObject* constructor = proxyConstructor();
    EXPECT_EQ(constructor->get(globalObject(), name("length")), jsNumber(2));
    EXPECT_TRUE(constructor->getDirect(vm(), name("prototype")).isEmpty());
    callValue(JSValue(constructor), jsUndefined(), { JSValue(newObject()), JSValue(newObject()) });
    EXPECT_EQ(takeMessage(), "calling Proxy constructor without new is invalid");
    MarkedArgumentBuffer arguments;
    arguments.append(JSValue(newObject()));
    arguments.append(JSValue(newObject()));
    JSObject* made = construct(globalObject(), JSValue(constructor), JSValue(constructor), arguments, "x"_s);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->type(), ProxyObjectType);
}

TEST_F(ProxyTest, RevokedProxyInRealmWalksArrayIsArrayAndToString)
{
    JSFunction* function = JSFunction::create(vm(), globalObject(), 0, String("c"_s), returnsFortyTwo, 0, 0, constructsPlainObject);
    // Binding reads the target's prototype, so the proxy is revoked after.
    JSObject* pair = revocable(JSValue(function), JSValue(newObject()));
    JSObject* revoked = asObject(pair->get(globalObject(), name("proxy")));
    JSBoundFunction* bound = JSBoundFunction::create(vm(), globalObject(), revoked, jsUndefined(), std::span<const JSValue>(), 0, nullptr, SourceCode());
    ASSERT_NE(bound, nullptr);
    callValue(pair->get(globalObject(), name("revoke")), jsUndefined(), {});
    EXPECT_EQ(getFunctionRealm(bound), nullptr);
    EXPECT_EQ(vm().exception(), nullptr);
    EXPECT_EQ(getFunctionRealm(globalObject(), bound), nullptr);
    EXPECT_EQ(takeMessage(), "Cannot get function realm from revoked Proxy");
    // As new.target of a subclassed construction.
    constructArrayFromLengthArgument(globalObject(), jsNumber(3.5), JSValue(bound));
    EXPECT_EQ(takeMessage(), "Cannot get function realm from revoked Proxy");
    ProxyObject* live = proxy(JSValue(function), JSValue(newObject()));
    EXPECT_EQ(getFunctionRealm(globalObject(), live), globalObject());

    JSValue isArray = JSValue(JSFunction::create(vm(), globalObject(), 1, String("isArray"_s), arrayConstructorIsArray));
    JSArray* array = constructArray(globalObject(), globalObject()->arrayStructureForIndexingType(IsArray | ContiguousShape), nullptr, 0);
    ProxyObject* overArray = proxy(JSValue(array), JSValue(newObject()));
    ProxyObject* overOverArray = proxy(JSValue(overArray), JSValue(newObject()));
    EXPECT_EQ(callValue(isArray, jsUndefined(), { JSValue(overOverArray) }), jsBoolean(true));
    EXPECT_EQ(callValue(isArray, jsUndefined(), { JSValue(proxy(JSValue(newObject()), JSValue(newObject()))) }), jsBoolean(false));
    ProxyObject* revokedArray = revokedProxy(JSValue(array));
    callValue(isArray, jsUndefined(), { JSValue(revokedArray) });
    EXPECT_EQ(takeMessage(), "Array.isArray cannot be called on a Proxy that has been revoked");

    EXPECT_EQ(stringValue(objectPrototypeToString(globalObject(), JSValue(overOverArray))), "[object Array]");
    EXPECT_EQ(stringValue(objectPrototypeToString(globalObject(), JSValue(live))), "[object Function]");
    // Plain proxies share one structure: no answer may be cached on it.
    EXPECT_EQ(stringValue(objectPrototypeToString(globalObject(), JSValue(proxy(JSValue(newObject()), JSValue(newObject()))))), "[object Object]");
    EXPECT_EQ(stringValue(objectPrototypeToString(globalObject(), JSValue(proxy(JSValue(array), JSValue(newObject()))))), "[object Array]");
    objectPrototypeToString(globalObject(), JSValue(revokedArray));
    EXPECT_EQ(takeMessage(), "Object.prototype.toString cannot be called on a Proxy that has been revoked");
}

TEST_F(ProxyTest, HasOwnPropertyCacheAndErrorCopyNeverTrustAProxy)
{
    JSObject* handler = handlerWith({ "getOwnPropertyDescriptor" });
    JSObject* target = newObject();
    target->putDirect(vm(), name("own"), jsNumber(1));
    ProxyObject* first = proxy(JSValue(target), JSValue(handler));
    g_log.answer = jsUndefined();
    EXPECT_FALSE(hasOwnPropertyThroughCache(globalObject(), first, name("own")));
    JSObject* descriptor = newObject();
    descriptor->putDirect(vm(), name("value"), jsNumber(1));
    descriptor->putDirect(vm(), name("configurable"), jsBoolean(true));
    g_log.answer = JSValue(descriptor);
    EXPECT_TRUE(hasOwnPropertyThroughCache(globalObject(), first, name("own")));
    EXPECT_EQ(g_log.calls.size(), 2u);

    target->putDirect(vm(), name("message"), JSValue(string("from target")));
    JSObject* copy = copyErrorAsTypeError(globalObject(), JSValue(proxy(JSValue(target), JSValue(newObject()))));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(stringValue(copy->get(globalObject(), name("message"))), "Error encountered during evaluation");
}

TEST_F(ProxyTest, PrivateNamesNeverReachTheHandler)
{
    ProxyObject* made = proxy(JSValue(newObject()), JSValue(handlerWith({ "get", "has", "set", "getOwnPropertyDescriptor", "deleteProperty", "defineProperty" })));
    Ref<SymbolStringImpl> uid = SymbolStringImpl::createPrivate(*name("secret").impl());
    Identifier privateName = Identifier::fromUid(uid.get());
    ASSERT_TRUE(PropertyName(privateName).isPrivateName());
    EXPECT_TRUE(made->get(globalObject(), privateName).isUndefined());
    EXPECT_FALSE(made->hasProperty(globalObject(), privateName));
    PutPropertySlot slot(JSValue(made), true);
    EXPECT_FALSE(made->methodTable()->put(made, globalObject(), privateName, jsNumber(1), slot));
    DeletePropertySlot deleteSlot;
    EXPECT_FALSE(made->methodTable()->deleteProperty(made, globalObject(), privateName, deleteSlot));
    EXPECT_FALSE(made->methodTable()->defineOwnProperty(made, globalObject(), privateName, PropertyDescriptor(jsNumber(1), 0), true));
    PropertySlot ownSlot(JSValue(made), PropertySlot::InternalMethodType::GetOwnProperty);
    EXPECT_FALSE(made->methodTable()->getOwnProperty(made, globalObject(), privateName, ownSlot));
    EXPECT_TRUE(g_log.calls.empty());
    EXPECT_EQ(vm().exception(), nullptr);
}

TEST_F(ProxyTest, MarkingVisitsTargetHandlerAndCachedStructures)
{
    JSObject* target = newObject();
    JSObject* handler = newObject();
    ProxyObject* made = proxy(JSValue(target), JSValue(handler));
    made->get(globalObject(), name("a"));
    Structure* handlerStructure = made->cachedHandlerStructureID().decode();
    Structure* prototypeStructure = made->cachedHandlerPrototypeStructureID().decode();
    ASSERT_NE(handlerStructure, nullptr);
    ASSERT_NE(prototypeStructure, nullptr);
    RecordingSlotVisitor visitor;
    ProxyObject::markChildrenAbstract(made, visitor);
    EXPECT_TRUE(visitor.visited(target));
    EXPECT_TRUE(visitor.visited(handler));
    EXPECT_TRUE(visitor.visited(handlerStructure));
    EXPECT_TRUE(visitor.visited(prototypeStructure));

    JSObject* pair = revocable(JSValue(target), JSValue(handler));
    JSValue revoke = pair->get(globalObject(), name("revoke"));
    RecordingSlotVisitor revokeVisitor;
    ProxyRevoke::markChildrenAbstract(asObject(revoke), revokeVisitor);
    EXPECT_TRUE(revokeVisitor.visited(asObject(pair->get(globalObject(), name("proxy")))));
}

} // namespace
} // namespace ZVN
