// The Promise, Iterator, generator-family, collection-iterator, ShadowRealm,
// Intl and Temporal classes, built standalone in a realm of the test's own:
// their property tables, the receiver checks and the few behaviours that
// are real, and the "not implemented" errors of the rest.

#include "BuiltinClassTestSupport.h"

#include "builtins/BuiltinNames.h"
#include "heap/Heap.h"
#include "interpreter/CallFrame.h"
#include "ktl/os/Clock.h"
#include "runtime/collections/CollectionIteratorPrototypes.h"
#include "runtime/collections/JSMapIterator.h"
#include "runtime/function/GeneratorClasses.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/global/JSGlobalLexicalEnvironment.h"
#include "runtime/intl/IntlObject.h"
#include "runtime/iterator/IteratorPrototypes.h"
#include "runtime/iterator/JSIteratorPrototype.h"
#include "runtime/object/CustomGetterSetter.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/promise/JSPromise.h"
#include "runtime/promise/JSPromiseConstructor.h"
#include "runtime/promise/JSPromisePrototype.h"
#include "runtime/shadowrealm/ShadowRealmObject.h"
#include "runtime/temporal/TemporalObject.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/CommonIdentifiers.h"

#include <cstring>

namespace ZVN {
namespace {

constexpr unsigned hidden = PropertyAttribute::DontEnum;
constexpr unsigned fixedHidden = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum;
constexpr unsigned fixedPrototype = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete;

// One expected own property: its key (a name, or a well-known symbol's
// description in brackets), the length when it is a function (-1 when it is
// not), and its attributes.
struct Expected {
    const char* key;
    int length;
    unsigned attributes;
};

class BuiltinClassSkeletons : public FunctionTest {
protected:
    void SetUp() override
    {
        FunctionTest::SetUp();
        realm = realmKeptForTheTest();
    }

    PropertyName key(const char* text)
    {
        static constexpr struct {
            const char* text;
            Identifier CommonIdentifiers::*member;
        } symbols[] = {
            { "[Symbol.iterator]", &CommonIdentifiers::symbolIterator },
            { "[Symbol.asyncIterator]", &CommonIdentifiers::symbolAsyncIterator },
            { "[Symbol.toStringTag]", &CommonIdentifiers::symbolToStringTag },
            { "[Symbol.species]", &CommonIdentifiers::symbolSpecies },
            { "[Symbol.dispose]", &CommonIdentifiers::symbolDispose },
            { "[Symbol.asyncDispose]", &CommonIdentifiers::symbolAsyncDispose },
        };
        for (const auto& symbol : symbols) {
            if (!std::strcmp(symbol.text, text))
                return PropertyName((*vm().propertyNames).*symbol.member);
        }
        names.push_back(name(text));
        return PropertyName(names.back());
    }

    // An own property through the object's own lookup, which makes static
    // and lazy properties first; empty when absent.
    JSValue read(JSObject* object, const char* text, unsigned* attributes = nullptr)
    {
        PropertyName property = key(text);
        PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
        if (!object->methodTable()->getOwnProperty(object, realm, property, slot))
            return JSValue();
        if (attributes)
            *attributes = slot.attributes();
        if (slot.attributes() & PropertyAttribute::CustomAccessor)
            return jsUndefined();
        return slot.getValue(realm, property);
    }

    JSObject* readObject(JSObject* object, const char* text)
    {
        JSValue value = read(object, text);
        EXPECT_TRUE(value.isObject()) << text;
        return value.isObject() ? asObject(value) : nullptr;
    }

    void expectTable(JSObject* object, std::initializer_list<Expected> table)
    {
        for (const Expected& expected : table) {
            SCOPED_TRACE(expected.key);
            unsigned attributes = 0xff;
            JSValue value = read(object, expected.key, &attributes);
            ASSERT_FALSE(value.isEmpty());
            EXPECT_EQ(attributes & ~PropertyAttribute::CustomAccessor & ~PropertyAttribute::Accessor,
                expected.attributes & ~PropertyAttribute::CustomAccessor & ~PropertyAttribute::Accessor);
            if (expected.length >= 0) {
                ASSERT_TRUE(value.isObject());
                EXPECT_EQ(read(asObject(value), "length"), jsNumber(expected.length));
            }
        }
    }

    // Calls a native or internal function with a frame of its own; a
    // construct passes new.target in the this slot.
    JSValue invoke(JSObject* function, JSValue thisValue, std::initializer_list<JSValue> arguments = {}, bool construct = false)
    {
        return callHostFunction(realm, function, thisValue, arguments, construct);
    }

    // Calls and expects the TypeError with the message; clears it.
    void expectThrows(JSObject* function, JSValue thisValue, const std::string& message, bool construct = false)
    {
        JSValue result = invoke(function, thisValue, {}, construct);
        EXPECT_TRUE(result.isEmpty());
        EXPECT_EQ(exceptionMessage(), message);
        vm().clearPendingException();
    }

    JSObject* objectPrototype() { return realm->objectPrototype(); }
    JSObject* functionPrototype() { return realm->functionPrototype(); }

    JSGlobalObject* realm { nullptr };
    std::vector<Identifier> names;
};

// ---- Promise ----

TEST_F(BuiltinClassSkeletons, PromiseCellsStartPendingAndUntouched)
{
    Structure* structure = JSPromise::createStructure(vm(), realm, JSValue(objectPrototype()));
    EXPECT_EQ(structure->typeInfoType(), JSPromiseType);
    EXPECT_EQ(structure->classInfoForCells(), JSPromise::info());
    EXPECT_EQ(structure->inlineCapacity(), 0u);
    JSPromise* promise = JSPromise::create(vm(), structure);
    EXPECT_EQ(promise->state(), 0u);
    EXPECT_TRUE(promise->isPending());
    EXPECT_FALSE(promise->isHandled());
    EXPECT_FALSE(promise->isFirstResolvingFunctionCalled());
    EXPECT_EQ(promise->result(), jsUndefined());
    promise->markFirstResolvingFunctionCalled();
    EXPECT_TRUE(promise->isFirstResolvingFunctionCalled());
    EXPECT_TRUE(promise->isPending());
}

TEST_F(BuiltinClassSkeletons, PromisePrototypeAndConstructorHaveTheirTables)
{
    Structure* prototypeStructure = JSPromisePrototype::createStructure(vm(), realm, JSValue(objectPrototype()));
    JSPromisePrototype* prototype = JSPromisePrototype::create(vm(), realm, prototypeStructure);
    expectTable(prototype, {
                               { "then", 2, hidden },
                               { "catch", 1, hidden },
                               { "[Symbol.toStringTag]", -1, fixedHidden },
                               { "finally", 1, hidden },
                           });
    EXPECT_EQ(stringValue(read(prototype, "[Symbol.toStringTag]")), "Promise");
    unsigned attributes = 0;
    JSValue privateThen = prototype->getDirect(vm(), PropertyName(&BuiltinNames::privateName(BuiltinName::then)), attributes);
    EXPECT_EQ(privateThen, read(prototype, "then"));
    EXPECT_EQ(attributes, fixedPrototype);

    Structure* constructorStructure = JSPromiseConstructor::createStructure(vm(), realm, JSValue(functionPrototype()));
    JSPromiseConstructor* constructor = JSPromiseConstructor::create(vm(), constructorStructure, prototype);
    EXPECT_EQ(constructor->type(), JSFunctionType);
    expectTable(constructor, {
                                 { "prototype", -1, fixedPrototype },
                                 { "[Symbol.species]", -1, fixedHidden },
                                 { "try", 1, hidden },
                                 { "resolve", 1, hidden },
                                 { "reject", 1, hidden },
                                 { "race", 1, hidden },
                                 { "all", 1, hidden },
                                 { "allSettled", 1, hidden },
                                 { "any", 1, hidden },
                                 { "withResolvers", 0, hidden },
                             });
    EXPECT_EQ(read(constructor, "prototype"), JSValue(prototype));
    EXPECT_TRUE(read(constructor, "isPromise").isEmpty()) << "only with usePromiseIsPromise";
    EXPECT_EQ(stringValue(read(constructor, "name")), "Promise");
}

TEST_F(BuiltinClassSkeletons, PromiseNativesCheckTheirReceiversFirst)
{
    JSPromisePrototype* prototype = JSPromisePrototype::create(vm(), realm, JSPromisePrototype::createStructure(vm(), realm, JSValue(objectPrototype())));
    JSPromise* promise = JSPromise::create(vm(), JSPromise::createStructure(vm(), realm, JSValue(prototype)));
    JSObject* then = readObject(prototype, "then");
    expectThrows(then, JSValue(plainObject(jsNull())), "|this| is not a Promise");
    expectThrows(then, JSValue(realm), "|this| is not a Promise");
    expectThrows(then, JSValue(promise), "Promise.prototype.then is not implemented yet");
    expectThrows(readObject(prototype, "catch"), JSValue(promise), "Promise.prototype.catch is not implemented yet");

    JSPromiseConstructor* constructor = JSPromiseConstructor::create(vm(), JSPromiseConstructor::createStructure(vm(), realm, JSValue(functionPrototype())), prototype);
    for (const char* method : { "resolve", "reject" }) {
        SCOPED_TRACE(method);
        JSObject* function = readObject(constructor, method);
        expectThrows(function, jsUndefined(), "|this| is not an object");
        expectThrows(function, jsNumber(1), "|this| is not an object");
        expectThrows(function, JSValue(constructor), std::string("Promise.") + method + " is not implemented yet");
    }
    expectThrows(readObject(constructor, "withResolvers"), JSValue(constructor), "Promise.withResolvers is not implemented yet");

    struct Case {
        JSValue argument;
        bool expected;
    } cases[] = { { JSValue(promise), true }, { JSValue(prototype), false }, { jsUndefined(), false }, { jsNumber(3), false } };
    JSFunction* isPromise = JSFunction::create(vm(), realm, 1, String("isPromise"_s), promiseConstructorFuncIsPromise);
    for (const Case& test : cases)
        EXPECT_EQ(invoke(isPromise, jsUndefined(), { test.argument }), jsBoolean(test.expected));
    EXPECT_EQ(invoke(isPromise, jsUndefined()), jsBoolean(false));
}

// ---- Iterator ----

TEST_F(BuiltinClassSkeletons, IteratorPrototypeDefinesItsPropertiesInOrder)
{
    JSIteratorPrototype* prototype = JSIteratorPrototype::create(vm(), realm, JSIteratorPrototype::createStructure(vm(), realm, JSValue(objectPrototype())));
    std::vector<std::string> expectedOrder = { "toArray", "forEach", "some", "every", "find", "reduce", "map", "filter", "take", "drop", "flatMap" };
    if (Options::useIteratorChunking()) {
        expectedOrder.push_back("chunks");
        expectedOrder.push_back("windows");
    }
    if (Options::useIteratorIncludes())
        expectedOrder.push_back("includes");
    if (Options::useIteratorJoin())
        expectedOrder.push_back("join");
    PropertyNameArray listed(vm(), PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
    JSObject::getOwnNonIndexPropertyNames(prototype, realm, listed, DontEnumPropertiesMode::Include);
    std::vector<std::string> stringKeys;
    for (size_t i = 0; i < listed.size(); ++i) {
        CString text = String(listed[i]).utf8();
        if (std::string(text.data(), text.length()) != "constructor")
            stringKeys.emplace_back(text.data(), text.length());
    }
    EXPECT_EQ(stringKeys, expectedOrder);

    expectTable(prototype, {
                               { "[Symbol.iterator]", 0, hidden },
                               { "toArray", 0, hidden },
                               { "forEach", 1, hidden },
                               { "some", 1, hidden },
                               { "reduce", 1, hidden },
                               { "flatMap", 1, hidden },
                           });
    unsigned attributes = 0;
    read(prototype, "constructor", &attributes);
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum | PropertyAttribute::CustomAccessor);
    read(prototype, "[Symbol.toStringTag]", &attributes);
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum | PropertyAttribute::CustomAccessor);
    EXPECT_EQ(read(prototype, "[Symbol.dispose]").isEmpty(), !Options::useExplicitResourceManagement());
    expectThrows(readObject(prototype, "toArray"), JSValue(prototype), "Iterator.prototype.toArray is not implemented yet");
}

TEST_F(BuiltinClassSkeletons, IteratorSymbolIteratorReturnsItsReceiver)
{
    JSFunction* iterator = JSFunction::create(vm(), realm, 0, String("[Symbol.iterator]"_s), iteratorProtoFuncIterator);
    JSObject* object = plainObject(JSValue(objectPrototype()));
    struct Case {
        JSValue receiver;
        JSValue expected;
    } cases[] = {
        { jsNumber(5), jsNumber(5) },
        { JSValue(object), JSValue(object) },
        { jsUndefined(), jsUndefined() },
        { JSValue(realm), jsUndefined() },
        { JSValue(realm->globalLexicalEnvironment()), jsUndefined() },
    };
    for (const Case& test : cases)
        EXPECT_EQ(invoke(iterator, test.receiver), test.expected);
}

TEST_F(BuiltinClassSkeletons, IteratorConstructorRefusesCallsAndDirectConstruction)
{
    JSIteratorPrototype* prototype = JSIteratorPrototype::create(vm(), realm, JSIteratorPrototype::createStructure(vm(), realm, JSValue(objectPrototype())));
    IteratorConstructor* constructor = IteratorConstructor::create(vm(), IteratorConstructor::createStructure(vm(), realm, JSValue(functionPrototype())), prototype);
    expectTable(constructor, {
                                 { "length", -1, fixedHidden },
                                 { "name", -1, fixedHidden },
                                 { "prototype", -1, fixedPrototype },
                                 { "from", 1, hidden },
                             });
    EXPECT_EQ(stringValue(read(constructor, "name")), "Iterator");
    EXPECT_EQ(read(constructor, "length"), jsNumber(0));
    EXPECT_EQ(read(constructor, "concat").isEmpty(), !Options::useIteratorSequencing());
    EXPECT_EQ(read(constructor, "zip").isEmpty(), !Options::useJointIteration());
    EXPECT_EQ(read(constructor, "zipKeyed").isEmpty(), !Options::useJointIteration());

    expectThrows(constructor, jsUndefined(), "calling Iterator constructor without new is invalid");
    expectThrows(constructor, JSValue(constructor), "Iterator cannot be constructed directly", true);

    // A subclass: new.target's "prototype" becomes the instance's.
    JSObject* subclassPrototype = plainObject(JSValue(prototype));
    JSFunction* subclass = JSFunction::create(vm(), realm, 0, String("Sub"_s), iteratorProtoFuncIterator);
    subclass->putDirect(vm(), vm().propertyNames->prototype, JSValue(subclassPrototype), 0);
    JSValue made = invoke(constructor, JSValue(subclass), {}, true);
    ASSERT_TRUE(made.isObject()) << exceptionMessage();
    EXPECT_EQ(asObject(made)->type(), JSIteratorType);
    EXPECT_EQ(asObject(made)->classInfo(), JSIterator::info());
    EXPECT_EQ(asObject(made)->getPrototypeDirect(), JSValue(subclassPrototype));
}

TEST_F(BuiltinClassSkeletons, IteratorPrototypeAccessorsSetOnlyOnReceivers)
{
    JSIteratorPrototype* prototype = JSIteratorPrototype::create(vm(), realm, JSIteratorPrototype::createStructure(vm(), realm, JSValue(objectPrototype())));
    unsigned attributes = 0;
    PropertyOffset offset = prototype->structure()->get(vm(), vm().propertyNames->constructor.impl(), attributes);
    ASSERT_TRUE(isValidOffset(offset));
    auto* accessor = static_cast<CustomGetterSetter*>(prototype->getDirect(offset).asCell());

    // A primitive receiver is refused; an heir of the prototype gets an
    // own data property, created and then set.
    accessor->setter()(realm, JSValue::encode(jsNumber(1)), JSValue::encode(jsNumber(2)), vm().propertyNames->constructor);
    EXPECT_EQ(exceptionMessage(), "SetterThatIgnoresPrototypeProperties expected |this| to be an object.");
    vm().clearPendingException();

    JSObject* heir = plainObject(JSValue(prototype));
    accessor->setter()(realm, JSValue::encode(JSValue(heir)), JSValue::encode(jsNumber(7)), vm().propertyNames->constructor);
    EXPECT_FALSE(vm().exception());
    EXPECT_EQ(heir->getDirect(vm(), vm().propertyNames->constructor, attributes), jsNumber(7));
    EXPECT_EQ(attributes, 0u);
    accessor->setter()(realm, JSValue::encode(JSValue(heir)), JSValue::encode(jsNumber(8)), vm().propertyNames->constructor);
    EXPECT_EQ(heir->getDirect(vm(), vm().propertyNames->constructor), jsNumber(8));
}

TEST_F(BuiltinClassSkeletons, IteratorHelperAndWrapperPrototypes)
{
    JSIteratorPrototype* iteratorPrototype = JSIteratorPrototype::create(vm(), realm, JSIteratorPrototype::createStructure(vm(), realm, JSValue(objectPrototype())));
    JSIteratorHelperPrototype* helper = JSIteratorHelperPrototype::create(vm(), realm, JSIteratorHelperPrototype::createStructure(vm(), realm, JSValue(iteratorPrototype)));
    expectTable(helper, { { "[Symbol.toStringTag]", -1, fixedHidden }, { "next", 0, hidden }, { "return", 0, hidden } });
    EXPECT_EQ(stringValue(read(helper, "[Symbol.toStringTag]")), "Iterator Helper");
    EXPECT_EQ(helper->getPrototypeDirect(), JSValue(iteratorPrototype));

    WrapForValidIteratorPrototype* wrapper = WrapForValidIteratorPrototype::create(vm(), realm, WrapForValidIteratorPrototype::createStructure(vm(), realm, JSValue(iteratorPrototype)));
    expectTable(wrapper, { { "next", 0, hidden }, { "return", 0, hidden }, { "[Symbol.toStringTag]", -1, fixedHidden } });
    EXPECT_EQ(stringValue(read(wrapper, "[Symbol.toStringTag]")), "Iterator");
    Structure* wrapperStructure = JSWrapForValidIterator::createStructure(vm(), realm, JSValue(wrapper));
    EXPECT_EQ(wrapperStructure->typeInfoType(), JSWrapForValidIteratorType);
    JSObject* iterated = plainObject(JSValue(objectPrototype()));
    JSWrapForValidIterator* made = JSWrapForValidIterator::create(vm(), wrapperStructure, JSValue(iterated), jsNumber(3));
    EXPECT_EQ(made->internalField(JSWrapForValidIterator::IteratedIterator), JSValue(iterated));
    EXPECT_EQ(made->internalField(JSWrapForValidIterator::IteratedNextMethod), jsNumber(3));

    JSAsyncFromSyncIteratorPrototype* asyncFromSync = JSAsyncFromSyncIteratorPrototype::create(vm(), realm, JSAsyncFromSyncIteratorPrototype::createStructure(vm(), realm, JSValue(iteratorPrototype)));
    expectTable(asyncFromSync, { { "next", 1, hidden }, { "return", 1, hidden }, { "throw", 1, hidden } });
    EXPECT_TRUE(read(asyncFromSync, "[Symbol.toStringTag]").isEmpty());
    expectThrows(readObject(asyncFromSync, "throw"), jsUndefined(), "%AsyncFromSyncIteratorPrototype%.throw is not implemented yet");
}

TEST_F(BuiltinClassSkeletons, MapAndSetIteratorNextAcceptOnlyTheirIterators)
{
    MapIteratorPrototype* mapPrototype = MapIteratorPrototype::create(vm(), realm, MapIteratorPrototype::createStructure(vm(), realm, JSValue(objectPrototype())));
    SetIteratorPrototype* setPrototype = SetIteratorPrototype::create(vm(), realm, SetIteratorPrototype::createStructure(vm(), realm, JSValue(objectPrototype())));
    expectTable(mapPrototype, { { "next", 0, hidden }, { "[Symbol.toStringTag]", -1, fixedHidden } });
    expectTable(setPrototype, { { "next", 0, hidden }, { "[Symbol.toStringTag]", -1, fixedHidden } });
    EXPECT_EQ(stringValue(read(mapPrototype, "[Symbol.toStringTag]")), "Map Iterator");
    EXPECT_EQ(stringValue(read(setPrototype, "[Symbol.toStringTag]")), "Set Iterator");

    JSObject* mapNext = readObject(mapPrototype, "next");
    JSObject* setNext = readObject(setPrototype, "next");
    JSMapIterator* mapIterator = JSMapIterator::createWithInitialValues(vm(), JSMapIterator::createStructure(vm(), realm, JSValue(mapPrototype)));
    JSSetIterator* setIterator = JSSetIterator::createWithInitialValues(vm(), JSSetIterator::createStructure(vm(), realm, JSValue(setPrototype)));
    expectThrows(mapNext, JSValue(setIterator), "%MapIteratorPrototype%.next requires that |this| be a Map Iterator instance");
    expectThrows(mapNext, jsNumber(1), "%MapIteratorPrototype%.next requires that |this| be a Map Iterator instance");
    expectThrows(setNext, JSValue(mapIterator), "%SetIteratorPrototype%.next requires that |this| be a Set Iterator instance");
    expectThrows(mapNext, JSValue(mapIterator), "%MapIteratorPrototype%.next is not implemented yet");
    expectThrows(setNext, JSValue(setIterator), "%SetIteratorPrototype%.next is not implemented yet");
}

// ---- Generators and async functions ----

TEST_F(BuiltinClassSkeletons, GeneratorFamilyPrototypesCarryTheirTags)
{
    struct Case {
        JSObject* prototype;
        const char* tag;
    } cases[] = {
        { GeneratorFunctionPrototype::create(vm(), realm, GeneratorFunctionPrototype::createStructure(vm(), realm, JSValue(functionPrototype()))), "GeneratorFunction" },
        { GeneratorPrototype::create(vm(), realm, GeneratorPrototype::createStructure(vm(), realm, JSValue(objectPrototype()))), "Generator" },
        { AsyncFunctionPrototype::create(vm(), realm, AsyncFunctionPrototype::createStructure(vm(), realm, JSValue(functionPrototype()))), "AsyncFunction" },
        { AsyncGeneratorFunctionPrototype::create(vm(), realm, AsyncGeneratorFunctionPrototype::createStructure(vm(), realm, JSValue(functionPrototype()))), "AsyncGeneratorFunction" },
        { AsyncGeneratorPrototype::create(vm(), realm, AsyncGeneratorPrototype::createStructure(vm(), realm, JSValue(objectPrototype()))), "AsyncGenerator" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.tag);
        unsigned attributes = 0;
        EXPECT_EQ(stringValue(read(test.prototype, "[Symbol.toStringTag]", &attributes)), test.tag);
        EXPECT_EQ(attributes, fixedHidden);
        EXPECT_EQ(test.prototype->classInfo()->className, std::string(test.tag));
    }
    expectTable(cases[1].prototype, { { "next", 1, hidden }, { "return", 1, hidden }, { "throw", 1, hidden } });
    expectTable(cases[4].prototype, { { "next", 1, hidden }, { "return", 1, hidden }, { "throw", 1, hidden } });
    expectThrows(readObject(cases[4].prototype, "return"), jsUndefined(), "AsyncGenerator.prototype.return is not implemented yet");
}

TEST_F(BuiltinClassSkeletons, GeneratorFamilyConstructorsHaveLengthOneAndTheirNames)
{
    JSObject* functionConstructor = plainObject(JSValue(functionPrototype()));
    JSObject* prototype = plainObject(JSValue(functionPrototype()));
    struct Case {
        InternalFunction* constructor;
        const char* name;
    } cases[] = {
        { GeneratorFunctionConstructor::create(vm(), GeneratorFunctionConstructor::createStructure(vm(), realm, JSValue(functionConstructor)), prototype), "GeneratorFunction" },
        { AsyncFunctionConstructor::create(vm(), AsyncFunctionConstructor::createStructure(vm(), realm, JSValue(functionConstructor)), prototype), "AsyncFunction" },
        { AsyncGeneratorFunctionConstructor::create(vm(), AsyncGeneratorFunctionConstructor::createStructure(vm(), realm, JSValue(functionConstructor)), prototype), "AsyncGeneratorFunction" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        expectTable(test.constructor, { { "length", -1, fixedHidden }, { "name", -1, fixedHidden }, { "prototype", -1, fixedPrototype } });
        EXPECT_EQ(read(test.constructor, "length"), jsNumber(1));
        EXPECT_EQ(stringValue(read(test.constructor, "name")), test.name);
        EXPECT_EQ(read(test.constructor, "prototype"), JSValue(prototype));
        EXPECT_EQ(test.constructor->getPrototypeDirect(), JSValue(functionConstructor));
        EXPECT_EQ(test.constructor->classInfo()->className, std::string(test.name));
        expectThrows(test.constructor, jsUndefined(), std::string(test.name) + " is not implemented yet");
        expectThrows(test.constructor, JSValue(test.constructor), std::string(test.name) + " is not implemented yet", true);
    }
}

TEST_F(BuiltinClassSkeletons, AsyncIteratorPrototypeReturnsItsReceiver)
{
    AsyncIteratorPrototype* prototype = AsyncIteratorPrototype::create(vm(), realm, AsyncIteratorPrototype::createStructure(vm(), realm, JSValue(objectPrototype())));
    expectTable(prototype, { { "[Symbol.asyncIterator]", 0, hidden } });
    EXPECT_EQ(read(prototype, "[Symbol.asyncDispose]").isEmpty(), !Options::useExplicitResourceManagement());
    JSObject* asyncIterator = readObject(prototype, "[Symbol.asyncIterator]");
    EXPECT_EQ(invoke(asyncIterator, jsNumber(1)), jsNumber(1));
    EXPECT_EQ(invoke(asyncIterator, JSValue(realm)), jsUndefined());
    EXPECT_EQ(invoke(asyncIterator, JSValue(prototype)), JSValue(prototype));
}

// ---- ShadowRealm ----

TEST_F(BuiltinClassSkeletons, ShadowRealmConstructsInstancesHoldingNewRealms)
{
    ShadowRealmPrototype* prototype = ShadowRealmPrototype::create(vm(), realm, ShadowRealmPrototype::createStructure(vm(), realm, JSValue(objectPrototype())));
    expectTable(prototype, { { "[Symbol.toStringTag]", -1, fixedHidden }, { "evaluate", 1, hidden }, { "importValue", 2, hidden } });
    ShadowRealmConstructor* constructor = ShadowRealmConstructor::create(vm(), ShadowRealmConstructor::createStructure(vm(), realm, JSValue(functionPrototype())), prototype);
    expectTable(constructor, { { "length", -1, fixedHidden }, { "name", -1, fixedHidden }, { "prototype", -1, fixedPrototype } });
    EXPECT_EQ(read(constructor, "length"), jsNumber(0));
    EXPECT_EQ(stringValue(read(constructor, "name")), "ShadowRealm");
    expectThrows(constructor, jsUndefined(), "calling ShadowRealm constructor without new is invalid");

    JSValue first = invoke(constructor, JSValue(constructor), { jsNumber(1) }, true);
    JSValue second = invoke(constructor, JSValue(plainObject(jsNull())), {}, true);
    ASSERT_TRUE(first.isObject() && second.isObject());
    auto* a = static_cast<ShadowRealmObject*>(asObject(first));
    auto* b = static_cast<ShadowRealmObject*>(asObject(second));
    EXPECT_EQ(a->type(), ShadowRealmType);
    EXPECT_EQ(a->getPrototypeDirect(), JSValue(prototype));
    EXPECT_EQ(b->getPrototypeDirect(), JSValue(prototype)) << "new.target is ignored";
    EXPECT_NE(a->structure(), b->structure());
    unsigned attributes = 0;
    EXPECT_EQ(stringValue(a->getDirect(vm(), vm().propertyNames->symbolToStringTag, attributes)), "ShadowRealm");
    EXPECT_EQ(attributes, fixedHidden);
    ASSERT_TRUE(a->globalObject() && b->globalObject());
    EXPECT_NE(a->globalObject(), b->globalObject());
    EXPECT_NE(a->globalObject(), realm);

    // The instance keeps its realm alive.
    ApiLockHolder holder(vm());
    vm().heap.protect(realm);
    vm().heap.protect(a);
    vm().heap.collect(true, { CollectionScope::Full, nullptr, 0 });
    EXPECT_EQ(a->globalObject()->type(), GlobalObjectType);
    EXPECT_EQ(a->globalObject()->objectPrototype()->type(), ObjectType);
    vm().heap.unprotect(a);
    vm().heap.unprotect(realm);
}

// ---- Intl ----

TEST_F(BuiltinClassSkeletons, IntlNamespaceMakesEachConstructorOnce)
{
    IntlObject* intl = IntlObject::create(vm(), IntlObject::createStructure(vm(), realm, JSValue(objectPrototype())));
    EXPECT_EQ(intl->type(), ObjectType);
    // Listed before any access: the twelve names, none of them enumerable.
    PropertyNameArray listed(vm(), PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
    JSObject::getOwnNonIndexPropertyNames(intl, realm, listed, DontEnumPropertiesMode::Include);
    EXPECT_EQ(listed.size(), 12u);
    EXPECT_TRUE(ownNames(intl, DontEnumPropertiesMode::Exclude).empty());
    EXPECT_EQ(stringValue(read(intl, "[Symbol.toStringTag]")), "Intl");
    expectTable(intl, {
                          { "[Symbol.toStringTag]", -1, fixedHidden },
                          { "getCanonicalLocales", 1, hidden },
                          { "supportedValuesOf", 1, hidden },
                          { "Collator", 0, hidden },
                          { "DateTimeFormat", 0, hidden },
                          { "DisplayNames", 2, hidden },
                          { "DurationFormat", 0, hidden },
                          { "ListFormat", 0, hidden },
                          { "Locale", 1, hidden },
                          { "NumberFormat", 0, hidden },
                          { "PluralRules", 0, hidden },
                          { "RelativeTimeFormat", 0, hidden },
                          { "Segmenter", 0, hidden },
                      });
    EXPECT_EQ(read(intl, "Collator"), read(intl, "Collator"));
    EXPECT_EQ(read(intl, "DateTimeFormat"), JSValue(realm->dateTimeFormatClass().constructor(realm)));
    EXPECT_EQ(read(intl, "NumberFormat"), JSValue(realm->numberFormatClass().constructor(realm)));
    JSObject* locale = readObject(intl, "Locale");
    JSObject* localePrototype = readObject(locale, "prototype");
    EXPECT_EQ(read(localePrototype, "constructor"), JSValue(locale));
    // Instances made with the realm's structures inherit from the
    // constructors' prototypes.
    EXPECT_EQ(JSValue(localePrototype), realm->intlStructure(JSGlobalObject::IntlStructure::Locale)->storedPrototype());
    EXPECT_EQ(read(readObject(intl, "Segmenter"), "prototype"), realm->intlStructure(JSGlobalObject::IntlStructure::Segmenter)->storedPrototype());
    expectThrows(locale, JSValue(locale), "Intl.Locale is not implemented yet", true);
    expectThrows(readObject(intl, "getCanonicalLocales"), JSValue(intl), "Intl.getCanonicalLocales is not implemented yet");

    std::span<const char* const> units = intlSimpleUnits();
    ASSERT_EQ(units.size(), 45u);
    for (size_t i = 1; i < units.size(); ++i)
        EXPECT_LT(std::strcmp(units[i - 1], units[i]), 0) << units[i];
}

// ---- Temporal ----

TEST_F(BuiltinClassSkeletons, TemporalNamespaceAndNow)
{
    if (!Options::useTemporal())
        GTEST_SKIP() << "the Temporal class slots exist only with useTemporal";
    TemporalObject* temporal = TemporalObject::create(vm(), TemporalObject::createStructure(vm(), realm));
    EXPECT_EQ(temporal->structure()->typeInfoInlineFlags(), 0x20);
    EXPECT_EQ(temporal->getPrototypeDirect(), JSValue(objectPrototype()));
    EXPECT_EQ(stringValue(read(temporal, "[Symbol.toStringTag]")), "Temporal");
    PropertyNameArray listed(vm(), PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
    JSObject::getOwnNonIndexPropertyNames(temporal, realm, listed, DontEnumPropertiesMode::Include);
    EXPECT_EQ(listed.size(), 9u);
    EXPECT_TRUE(ownNames(temporal, DontEnumPropertiesMode::Exclude).empty());
    for (const char* name : { "Duration", "Instant", "Now", "PlainDate", "PlainDateTime", "PlainTime", "PlainMonthDay", "PlainYearMonth", "ZonedDateTime" }) {
        SCOPED_TRACE(name);
        unsigned attributes = 0xff;
        JSValue first = read(temporal, name, &attributes);
        ASSERT_TRUE(first.isObject());
        EXPECT_EQ(attributes, hidden);
        EXPECT_EQ(read(temporal, name), first);
    }
    EXPECT_EQ(read(temporal, "PlainDate"), JSValue(realm->temporalClass(JSGlobalObject::TemporalClass::PlainDate).constructor(realm)));

    JSObject* now = readObject(temporal, "Now");
    EXPECT_EQ(stringValue(read(now, "[Symbol.toStringTag]")), "Temporal.Now");
    for (const char* name : { "instant", "timeZoneId", "plainDateISO", "plainDateTimeISO", "plainTimeISO", "zonedDateTimeISO" }) {
        SCOPED_TRACE(name);
        expectTable(now, { { name, 0, hidden } });
        expectThrows(readObject(now, name), JSValue(now), std::string("Temporal.Now.") + name + " is not implemented yet");
    }
    EXPECT_NE(TemporalNow::create(vm(), realm)->structure(), asObject(now)->structure()) << "each Now object has a structure of its own";

    EpochNanoseconds before = KTL::OS::wallClockTicks();
    EpochNanoseconds read = systemUTCEpochNanoseconds(realm);
    EpochNanoseconds after = KTL::OS::wallClockTicks();
    EXPECT_LE(before, read);
    EXPECT_LE(read, after);
}

} // namespace
} // namespace ZVN
