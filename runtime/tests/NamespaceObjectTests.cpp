#include "BuiltinClassTestSupport.h"
#include "FunctionTestSupport.h"

#include "heap/tests/DeadStack.h"
#include "interpreter/CallFrame.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/object/JSFinalObject.h"
#include "runtime/options/Options.h"
#include "runtime/vm/ApiLock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ZVN {
namespace {

class NamespaceObjects : public FunctionTest {
protected:
    // Each test reads the names from a realm of its own: reading reifies.
    void SetUp() override
    {
        FunctionTest::SetUp();
        realm = realmKeptForTheTest();
    }

    JSValue read(JSObject* object, const char* key, unsigned* attributes = nullptr)
    {
        PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
        if (!object->methodTable()->getOwnProperty(object, realm, name(key), slot))
            return JSValue();
        if (attributes)
            *attributes = slot.attributes();
        return slot.getValue(realm, name(key));
    }

    JSObject* readObject(JSObject* object, const char* key)
    {
        JSValue value = read(object, key);
        EXPECT_TRUE(value.isObject()) << key;
        return value.isObject() ? asObject(value) : nullptr;
    }

    static JSValue callFunction(JSObject* function, std::initializer_list<JSValue> arguments = {}, bool construct = false)
    {
        return callHostFunction(globalObject(), function, jsUndefined(), arguments, construct);
    }

    std::string functionName(JSObject* function)
    {
        return stringValue(read(function, "name"));
    }

    // Out of line, below any copy of a cell address the caller's frame held.
    NEVER_INLINE static void collectWithADeadStackCleared()
    {
        clearDeadStack();
        ApiLockHolder holder(vm());
        vm().heap.collect(true, { CollectionScope::Full, nullptr, 0 });
        vm().heap.sweepSynchronously();
    }

    JSGlobalObject* realm { nullptr };
};

TEST_F(NamespaceObjects, EachNameIsMadeOnceAndIsWritableConfigurableAndHidden)
{
    for (const char* key : { "eval", "Proxy", "Reflect", "JSON", "Math", "Atomics", "console" }) {
        SCOPED_TRACE(key);
        unsigned attributes = 0xff;
        JSValue first = read(realm, key, &attributes);
        ASSERT_TRUE(first.isObject());
        EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
        // Now an ordinary own data property: the same value every time.
        unsigned stored = 0xff;
        EXPECT_EQ(realm->getDirect(vm(), name(key), stored), first);
        EXPECT_EQ(stored, PropertyAttribute::DontEnum);
        EXPECT_EQ(read(realm, key), first);
    }
    // Still the same objects after a collection: the realm holds them.
    std::vector<JSValue> before;
    for (const char* key : { "eval", "Proxy", "Reflect", "JSON", "Math", "Atomics", "console" })
        before.push_back(read(realm, key));
    collectWithADeadStackCleared();
    unsigned index = 0;
    for (const char* key : { "eval", "Proxy", "Reflect", "JSON", "Math", "Atomics", "console" })
        EXPECT_EQ(read(realm, key), before[index++]) << key;
    // Another realm makes its own.
    JSGlobalObject* other = JSGlobalObject::create(vm());
    EXPECT_NE(read(other, "Math"), read(realm, "Math"));
    std::vector<std::string> enumerable = ownNames(realm, DontEnumPropertiesMode::Exclude);
    for (const char* key : { "eval", "Proxy", "Reflect", "JSON", "Math", "Atomics", "console" })
        EXPECT_EQ(std::find(enumerable.begin(), enumerable.end(), std::string(key)), enumerable.end()) << key;
}

TEST_F(NamespaceObjects, EvalIsTheRealmsLinkTimeConstant)
{
    EXPECT_EQ(read(realm, "eval"), JSValue(realm->linkTimeConstant(LinkTimeConstant::eval)));
}

TEST_F(NamespaceObjects, WebAssemblyReadsUndefinedWithoutWasmYetIsAnOwnHiddenName)
{
    bool saved = Options::useWasm();
    Options::useWasm() = false;
    unsigned attributes = 0xff;
    JSValue value = read(realm, "WebAssembly", &attributes);
    Options::useWasm() = saved;
    EXPECT_TRUE(value.isUndefined());
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
    unsigned stored = 0xff;
    EXPECT_TRUE(realm->getDirect(vm(), name("WebAssembly"), stored).isUndefined());
    EXPECT_EQ(stored, PropertyAttribute::DontEnum);
}

TEST_F(NamespaceObjects, NamespacesHaveTheirClassesPrototypesAndFunctionSkeletons)
{
    struct Case {
        const char* key;
        const char* className;
        const char* function;
        unsigned length;
        const char* owner; // the message's prefix
    };
    const Case cases[] = {
        { "Math", "Math", "sumPrecise", 1, "Math." },
        { "JSON", "JSON", "stringify", 3, "" },
        { "Reflect", "Reflect", "getOwnPropertyDescriptor", 2, "Reflect." },
        { "Atomics", "Atomics", "compareExchange", 4, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        JSObject* object = readObject(realm, c.key);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->classInfo()->className, std::string(c.className));
        EXPECT_EQ(object->type(), ObjectType);
        EXPECT_EQ(object->getPrototypeDirect(), JSValue(realm->objectPrototype()));
        EXPECT_EQ(stringValue(object->getDirect(vm(), vm().propertyNames->symbolToStringTag)), c.className);

        // Read through the lookup first: Reflect's functions come from its
        // static table.
        unsigned attributes = 0xff;
        ASSERT_TRUE(read(object, c.function, &attributes).isObject());
        EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
        JSObject* function = asObject(object->getDirect(vm(), name(c.function), attributes));
        EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
        EXPECT_EQ(functionName(function), c.function);
        EXPECT_EQ(read(function, "length"), jsNumber(c.length));
        callFunction(function);
        EXPECT_EQ(exceptionMessage(), std::string(c.owner) + c.function + " is not implemented yet");
        vm().clearPendingException();
    }
    JSObject* math = readObject(realm, "Math");
    unsigned attributes = 0;
    EXPECT_EQ(math->getDirect(vm(), name("PI"), attributes), jsDoubleNumber(std::numbers::pi));
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
}

TEST_F(NamespaceObjects, ConsoleHasItsOwnPlainPrototypeAndQuietMethods)
{
    JSObject* console = readObject(realm, "console");
    ASSERT_TRUE(console);
    EXPECT_EQ(console->classInfo()->className, std::string("console"));
    JSValue prototype = console->getPrototypeDirect();
    ASSERT_TRUE(prototype.isObject());
    EXPECT_NE(prototype, JSValue(realm->objectPrototype()));
    EXPECT_EQ(std::string(asObject(prototype)->classInfo()->className), "Object");
    EXPECT_EQ(asObject(prototype)->getPrototypeDirect(), JSValue(realm->objectPrototype()));
    EXPECT_TRUE(ownNames(asObject(prototype), DontEnumPropertiesMode::Include).empty());

    // Enumerable methods in their order; no sink, so each does nothing.
    std::vector<std::string> names = ownNames(console, DontEnumPropertiesMode::Exclude);
    ASSERT_EQ(names.size(), 26u);
    EXPECT_EQ(names.front(), "debug");
    EXPECT_EQ(names[2], "log");
    EXPECT_EQ(names.back(), "screenshot");
    JSObject* log = readObject(console, "log");
    EXPECT_EQ(read(log, "length"), jsNumber(0));
    EXPECT_TRUE(callFunction(log, { jsNumber(1) }).isUndefined());
    EXPECT_FALSE(vm().exception());
    unsigned attributes = 0;
    EXPECT_EQ(stringValue(console->getDirect(vm(), vm().propertyNames->symbolToStringTag, attributes)), "console");
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
}

TEST_F(NamespaceObjects, ProxyConstructorSkeleton)
{
    JSObject* proxy = readObject(realm, "Proxy");
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->type(), InternalFunctionType);
    EXPECT_EQ(proxy->classInfo()->className, std::string("Proxy"));
    EXPECT_EQ(proxy->getPrototypeDirect(), JSValue(realm->functionPrototype()));
    EXPECT_EQ(read(proxy, "length"), jsNumber(2));
    EXPECT_EQ(functionName(proxy), "Proxy");
    unsigned attributes = 0;
    JSValue revocable = proxy->getDirect(vm(), name("revocable"), attributes);
    ASSERT_TRUE(revocable.isObject());
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);

    callFunction(proxy);
    EXPECT_EQ(exceptionMessage(), "calling Proxy constructor without new is invalid");
    vm().clearPendingException();
}

} // namespace
} // namespace ZVN
