#include "ObjectModelTestSupport.h"

#include "runtime/vm/ApiLock.h"

#include "builtins/BuiltinNames.h"
#include "interpreter/Interpreter.h"
#include "ktl/print/StringPrintStream.h"
#include "parser/FunctionMetadata.h"
#include "parser/SourceProvider.h"
#include "runtime/array/ArrayPrototype.h"
#include "runtime/array/JSArray.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/function/CallData.h"
#include "runtime/function/Construct.h"
#include "runtime/function/FunctionPrototype.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/ObjectPrototype.h"
#include "runtime/object/ObjectPrototypeToString.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertyNameArray.h"

#include <vector>

namespace ZVN {

class RealmPrototypes : public ObjectModelTest {
protected:
    static std::vector<std::string> ownKeys(JSObject* object)
    {
        PropertyNameArray names(vm(), PropertyNameMode::StringsAndSymbols, PrivateSymbolMode::Exclude);
        object->methodTable()->ownKeys(object, globalObject(), names, DontEnumPropertiesMode::Include);
        std::vector<std::string> result;
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i]->isSymbol()) {
                const Identifier* symbols[] = { &vm().propertyNames->symbolIterator, &vm().propertyNames->symbolUnscopables,
                    &vm().propertyNames->symbolToStringTag, &vm().propertyNames->symbolHasInstance };
                const char* labels[] = { "@@iterator", "@@unscopables", "@@toStringTag", "@@hasInstance" };
                std::string label = "@@other";
                for (size_t s = 0; s < std::size(symbols); ++s) {
                    if (symbols[s]->impl() == names[i])
                        label = labels[s];
                }
                result.push_back(label);
                continue;
            }
            CString utf8 = String(names[i]).utf8();
            result.emplace_back(utf8.data(), utf8.length());
        }
        return result;
    }

    static JSValue own(JSObject* object, const Identifier& key, unsigned& attributes)
    {
        attributes = ~0u;
        return object->getDirect(vm(), key, attributes);
    }

    static JSValue get(JSObject* object, const char* key) { return object->get(globalObject(), name(key)); }

    static JSValue call(JSValue function, JSValue thisValue, std::vector<JSValue> arguments = {})
    {
        MarkedArgumentBuffer list;
        for (JSValue argument : arguments)
            list.append(argument);
        return Interpreter::executeCall(globalObject(), asObject(function), getCallData(function), thisValue, list);
    }

    static std::string takeException()
    {
        std::string message = exceptionMessage();
        vm().clearPendingException();
        return message;
    }

    static NativeFunction nativeOf(JSValue function)
    {
        CallData data = getCallData(function);
        return data.type == CallData::Type::Native ? data.native.function : nullptr;
    }
};

TEST_F(RealmPrototypes, ArrayPrototypeIsAnEmptyArrayOverObjectPrototype)
{
    JSObject* arrayPrototype = globalObject()->arrayPrototype();
    ASSERT_NE(arrayPrototype, nullptr);
    EXPECT_TRUE(isJSArray(arrayPrototype));
    EXPECT_EQ(arrayPrototype->type(), DerivedArrayType);
    EXPECT_EQ(arrayPrototype->classInfo(), ArrayPrototypeObject::info());
    EXPECT_EQ(asArray(arrayPrototype)->length(), 0u);
    EXPECT_EQ(arrayPrototype->getPrototypeDirect(), JSValue(globalObject()->objectPrototype()));
    // Arrays made by the realm inherit from it.
    JSArray* array = JSArray::tryCreate(vm(), globalObject()->arrayStructureForIndexingType(IsArray | ContiguousShape), 0);
    EXPECT_EQ(array->getPrototypeDirect(), JSValue(arrayPrototype));
}

TEST_F(RealmPrototypes, ArrayPrototypeKeysComeInTableOrder)
{
    std::vector<std::string> expected = { "length", "toString", "values", "toLocaleString", "concat", "fill", "join", "pop", "push", "reverse",
        "shift", "slice", "sort", "splice", "unshift", "every", "forEach", "some", "indexOf", "lastIndexOf", "filter", "flat", "flatMap",
        "reduce", "reduceRight", "map", "keys", "entries", "find", "findLast", "findIndex", "findLastIndex", "includes", "copyWithin", "at",
        "toReversed", "toSorted", "toSpliced", "with", "constructor", "@@iterator", "@@unscopables" };
    // "constructor" is the realm set-up's link to the Array constructor.
    EXPECT_EQ(ownKeys(globalObject()->arrayPrototype()), expected);
}

TEST_F(RealmPrototypes, ArrayPrototypeRowsHaveTheirLengthsNamesAndAttributes)
{
    struct Row {
        const char* key;
        unsigned length;
        uint8_t intrinsic;
        bool writtenInScript;
    };
    const Row rows[] = {
        { "toString", 0, NoIntrinsic, false },
        { "values", 0, ArrayValuesIntrinsic, false },
        { "concat", 1, ArrayConcatIntrinsic, false },
        { "join", 1, ArrayJoinIntrinsic, false },
        { "pop", 0, ArrayPopIntrinsic, false },
        { "push", 1, ArrayPushIntrinsic, false },
        { "shift", 0, ArrayShiftIntrinsic, false },
        { "slice", 2, ArraySliceIntrinsic, false },
        { "splice", 2, ArraySpliceIntrinsic, false },
        { "indexOf", 1, ArrayIndexOfIntrinsic, false },
        { "lastIndexOf", 1, NoIntrinsic, false },
        { "flat", 0, NoIntrinsic, false },
        { "keys", 0, ArrayKeysIntrinsic, false },
        { "copyWithin", 2, NoIntrinsic, false },
        { "with", 2, NoIntrinsic, false },
        { "forEach", 1, NoIntrinsic, true },
        { "map", 1, NoIntrinsic, true },
        { "findLastIndex", 1, NoIntrinsic, true },
        { "at", 1, NoIntrinsic, true },
    };
    JSObject* arrayPrototype = globalObject()->arrayPrototype();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        unsigned attributes;
        JSValue value = own(arrayPrototype, name(row.key), attributes);
        ASSERT_TRUE(value.isObject());
        EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
        auto* function = jsDynamicCast<JSFunction>(value.asCell());
        ASSERT_NE(function, nullptr);
        EXPECT_EQ(function->isHostFunction(), !row.writtenInScript);
        if (function->isHostFunction()) {
            EXPECT_EQ(function->nativeExecutable()->intrinsic(), row.intrinsic);
        }
        EXPECT_EQ(get(function, "length"), jsNumber(row.length));
        EXPECT_EQ(stringText(get(function, "name")), row.key);
    }
}

TEST_F(RealmPrototypes, ArrayPrototypeSharesTheRealmFunctions)
{
    JSObject* arrayPrototype = globalObject()->arrayPrototype();
    unsigned attributes;
    JSValue values = own(arrayPrototype, name("values"), attributes);
    EXPECT_EQ(values, JSValue(globalObject()->arrayProtoValuesFunction()));
    EXPECT_EQ(own(arrayPrototype, vm().propertyNames->symbolIterator, attributes), values);
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
    EXPECT_EQ(own(arrayPrototype, vm().propertyNames->toString, attributes), JSValue(globalObject()->arrayToStringFunction()));
    EXPECT_EQ(globalObject()->arrayToStringFunction(), globalObject()->arrayToStringFunction());
}

TEST_F(RealmPrototypes, PrivateNamesKeepTheInstalledFunctions)
{
    JSObject* arrayPrototype = globalObject()->arrayPrototype();
    auto privateKey = [](BuiltinName which) { return Identifier::fromUid(BuiltinNames::privateName(which)); };
    unsigned attributes;
    struct Copy {
        BuiltinName which;
        const char* publicKey;
    };
    for (Copy copy : { Copy { BuiltinName::entries, "entries" }, Copy { BuiltinName::forEach, "forEach" }, Copy { BuiltinName::includes, "includes" },
             Copy { BuiltinName::indexOf, "indexOf" }, Copy { BuiltinName::keys, "keys" }, Copy { BuiltinName::map, "map" },
             Copy { BuiltinName::pop, "pop" }, Copy { BuiltinName::values, "values" } }) {
        SCOPED_TRACE(copy.publicKey);
        JSValue hidden = own(arrayPrototype, privateKey(copy.which), attributes);
        EXPECT_EQ(hidden, own(arrayPrototype, name(copy.publicKey), attributes));
        own(arrayPrototype, privateKey(copy.which), attributes);
        EXPECT_EQ(attributes, PropertyAttribute::ReadOnly);
    }
    // shift has a second function object of its own, locked down.
    JSValue hiddenShift = own(arrayPrototype, privateKey(BuiltinName::shift), attributes);
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    JSValue publicShift = own(arrayPrototype, name("shift"), attributes);
    EXPECT_NE(hiddenShift, publicShift);
    EXPECT_EQ(nativeOf(hiddenShift), nativeOf(publicShift));

    // Script replacing the public method leaves the private one alone.
    JSValue hiddenMap = own(arrayPrototype, privateKey(BuiltinName::map), attributes);
    PutPropertySlot slot(JSValue(arrayPrototype), true);
    arrayPrototype->methodTable()->put(arrayPrototype, globalObject(), name("map"), jsNumber(7), slot);
    EXPECT_EQ(own(arrayPrototype, name("map"), attributes), jsNumber(7));
    EXPECT_EQ(own(arrayPrototype, privateKey(BuiltinName::map), attributes), hiddenMap);
    arrayPrototype->methodTable()->put(arrayPrototype, globalObject(), name("map"), hiddenMap, slot);
}

TEST_F(RealmPrototypes, UnscopablesHoldExactlyTheSixteenKeys)
{
    unsigned attributes;
    JSValue value = own(globalObject()->arrayPrototype(), vm().propertyNames->symbolUnscopables, attributes);
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
    ASSERT_TRUE(value.isObject());
    JSObject* unscopables = asObject(value);
    EXPECT_TRUE(unscopables->getPrototypeDirect().isNull());
    std::vector<std::string> expected = { "at", "copyWithin", "entries", "fill", "find", "findIndex", "findLast", "findLastIndex", "flat", "flatMap",
        "includes", "keys", "toReversed", "toSorted", "toSpliced", "values" };
    EXPECT_EQ(ownKeys(unscopables), expected);
    for (const std::string& key : expected) {
        EXPECT_EQ(own(unscopables, name(key.c_str()), attributes), jsBoolean(true)) << key;
        EXPECT_EQ(attributes, PropertyAttribute::None) << key;
    }
    // Its own structure: other null-prototype objects stay empty.
    JSObject* other = JSObject::create(vm(), globalObject()->nullPrototypeObjectStructure());
    EXPECT_TRUE(ownKeys(other).empty());
}

TEST_F(RealmPrototypes, UnbuiltArrayMethodsThrowNotImplemented)
{
    JSObject* arrayPrototype = globalObject()->arrayPrototype();
    for (const char* key : { "push", "join", "toSorted", "toString" }) {
        EXPECT_TRUE(call(get(arrayPrototype, key), JSValue(arrayPrototype)).isEmpty()) << key;
        EXPECT_EQ(takeException(), std::string("Array.prototype.") + key + " is not implemented yet");
    }
}

TEST_F(RealmPrototypes, ArrayIteratorPrototypeHasNextThenItsTag)
{
    // The set-up the realm runs, on a fresh object.
    auto* iteratorPrototype = ArrayIteratorPrototypeObject::create(vm(),
        ArrayIteratorPrototypeObject::createStructure(vm(), globalObject(), JSValue(globalObject()->iteratorPrototype())));
    iteratorPrototype->finishCreation(vm(), globalObject());
    EXPECT_EQ(iteratorPrototype->getPrototypeDirect(), JSValue(globalObject()->iteratorPrototype()));
    EXPECT_EQ(ownKeys(iteratorPrototype), (std::vector<std::string> { "next", "@@toStringTag" }));
    unsigned attributes;
    JSValue next = own(iteratorPrototype, vm().propertyNames->next, attributes);
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
    auto* function = jsDynamicCast<JSFunction>(next.asCell());
    ASSERT_NE(function, nullptr);
    EXPECT_FALSE(function->isHostFunction());
    EXPECT_EQ(get(function, "length"), jsNumber(0));
    EXPECT_EQ(stringText(own(iteratorPrototype, vm().propertyNames->symbolToStringTag, attributes)), "Array Iterator");
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
    // An object inheriting from it takes the tag.
    JSObject* iterator = plainObject(JSValue(iteratorPrototype));
    EXPECT_EQ(stringText(objectPrototypeToString(globalObject(), JSValue(iterator))), "[object Array Iterator]");
}

TEST_F(RealmPrototypes, FunctionPrototypeIsACallableNonConstructor)
{
    JSObject* functionPrototype = globalObject()->functionPrototype();
    EXPECT_EQ(functionPrototype->type(), InternalFunctionType);
    EXPECT_EQ(functionPrototype->classInfo(), FunctionPrototypeObject::info());
    EXPECT_EQ(call(JSValue(functionPrototype), jsUndefined(), { jsNumber(1), jsNumber(2) }), jsUndefined());
    EXPECT_EQ(getConstructData(JSValue(functionPrototype)).type, CallData::Type::None);
    EXPECT_EQ(functionPrototype->getPrototypeDirect(), JSValue(globalObject()->objectPrototype()));
    EXPECT_EQ(get(functionPrototype, "length"), jsNumber(0));
    EXPECT_EQ(stringText(get(functionPrototype, "name")), "");
    // "constructor" is the realm set-up's link to the Function constructor.
    std::vector<std::string> expected = { "length", "name", "toString", "apply", "call", "bind", "arguments", "caller", "constructor", "@@hasInstance" };
    EXPECT_EQ(ownKeys(functionPrototype), expected);
}

TEST_F(RealmPrototypes, FunctionPrototypeRows)
{
    JSObject* functionPrototype = globalObject()->functionPrototype();
    unsigned attributes;
    JSValue hasInstance = own(functionPrototype, vm().propertyNames->symbolHasInstance, attributes);
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    ASSERT_TRUE(hasInstance.isObject());
    EXPECT_EQ(get(asObject(hasInstance), "length"), jsNumber(1));
    EXPECT_EQ(stringText(get(asObject(hasInstance), "name")), "[Symbol.hasInstance]");
    EXPECT_EQ(hasInstance, JSValue(globalObject()->functionProtoHasInstanceSymbolFunction()));
    for (const char* key : { "apply", "call" }) {
        auto* function = jsDynamicCast<JSFunction>(own(functionPrototype, name(key), attributes).asCell());
        ASSERT_NE(function, nullptr) << key;
        EXPECT_FALSE(function->isHostFunction()) << key;
        EXPECT_EQ(attributes, PropertyAttribute::DontEnum) << key;
    }
    own(functionPrototype, name("arguments"), attributes);
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum | PropertyAttribute::CustomAccessor);
    EXPECT_EQ(get(asObject(own(functionPrototype, name("bind"), attributes)), "length"), jsNumber(1));
}

TEST_F(RealmPrototypes, FunctionToStringByReceiver)
{
    JSValue toString = get(globalObject()->functionPrototype(), "toString");
    EXPECT_EQ(stringText(call(toString, JSValue(globalObject()->functionPrototype()))), "function () { [native code] }");
    EXPECT_EQ(stringText(call(toString, get(globalObject()->arrayPrototype(), "push"))), "function push() { [native code] }");
    for (JSValue receiver : { JSValue(plainObject(jsNull())), jsNumber(1), jsUndefined() }) {
        EXPECT_TRUE(call(toString, receiver).isEmpty());
        EXPECT_EQ(takeException(), "Type error");
    }
}

TEST_F(RealmPrototypes, BindComputesLengthAndNameFromATouchedTarget)
{
    JSValue bind = get(globalObject()->functionPrototype(), "bind");
    struct Case {
        JSValue length;
        unsigned boundArguments;
        double expectedLength;
    };
    const Case cases[] = {
        { jsNumber(2), 3, 0 },
        { jsNumber(5), 2, 3 },
        { jsNumber(std::numeric_limits<double>::infinity()), 1, std::numeric_limits<double>::infinity() },
        { jsNumber(-3), 0, 0 },
        { string("7"), 0, 0 },
    };
    for (const Case& c : cases) {
        JSFunction* target = JSFunction::create(vm(), globalObject(), 0, String("t"_s), callFunctionPrototype);
        for (const Identifier* key : { &vm().propertyNames->length, &vm().propertyNames->name }) {
            DeletePropertySlot deleteSlot;
            target->methodTable()->deleteProperty(target, globalObject(), *key, deleteSlot);
        }
        target->putDirect(vm(), vm().propertyNames->length, c.length);
        target->putDirect(vm(), vm().propertyNames->name, jsNumber(1));
        ASSERT_EQ(vm().exception(), nullptr);
        std::vector<JSValue> arguments = { jsUndefined() };
        for (unsigned i = 0; i < c.boundArguments; ++i)
            arguments.push_back(jsNumber(i));
        JSValue bound = call(bind, JSValue(target), arguments);
        ASSERT_TRUE(bound.isObject()) << takeException();
        EXPECT_EQ(get(asObject(bound), "length").asNumber(), c.expectedLength);
        EXPECT_EQ(stringText(get(asObject(bound), "name")), "bound ");
    }
    EXPECT_TRUE(call(bind, JSValue(plainObject(jsNull()))).isEmpty());
    EXPECT_EQ(takeException(), "|this| is not a function inside Function.prototype.bind");
}

TEST_F(RealmPrototypes, LegacyAccessorsRefuseStrictFunctions)
{
    auto scriptFunction = [](bool strict) {
        UnlinkedFunctionExecutable* unlinked = UnlinkedFunctionExecutable::create(vm(), SourceParseMode::NormalFunctionMode, String("f"_s), 0);
        return JSFunction::create(vm(), FunctionExecutable::create(vm(), unlinked, strict), plainObject(jsNull()), globalObject());
    };
    JSFunction* sloppy = scriptFunction(false);
    JSFunction* strict = scriptFunction(true);
    EXPECT_TRUE(isLegacyVisibleFunction(JSValue(sloppy)));
    EXPECT_FALSE(isLegacyVisibleFunction(JSValue(strict)));
    EXPECT_EQ(get(sloppy, "arguments"), jsNull());
    EXPECT_EQ(get(sloppy, "caller"), jsNull());
    for (const char* key : { "arguments", "caller" }) {
        EXPECT_TRUE(get(strict, key).isEmpty() || vm().exception()) << key;
        EXPECT_EQ(takeException(), "'arguments', 'callee', and 'caller' cannot be accessed in this context.") << key;
    }
}

TEST_F(RealmPrototypes, HasInstanceWalksThePrototypeChain)
{
    JSValue hasInstance = JSValue(globalObject()->functionProtoHasInstanceSymbolFunction());
    JSFunction* constructor = JSFunction::create(vm(), globalObject(), 0, String("C"_s), callFunctionPrototype);
    JSObject* prototype = plainObject(JSValue(globalObject()->objectPrototype()));
    constructor->putDirect(vm(), vm().propertyNames->prototype, JSValue(prototype));
    JSObject* instance = plainObject(JSValue(prototype));
    EXPECT_EQ(call(hasInstance, JSValue(constructor), { JSValue(instance) }), jsBoolean(true));
    EXPECT_EQ(call(hasInstance, JSValue(constructor), { JSValue(plainObject(jsNull())) }), jsBoolean(false));
    EXPECT_EQ(call(hasInstance, JSValue(constructor), { jsNumber(1) }), jsBoolean(false));
    EXPECT_EQ(call(hasInstance, JSValue(plainObject(jsNull())), { JSValue(instance) }), jsBoolean(false));
}

TEST_F(RealmPrototypes, ObjectPrototypeMethodsAreHiddenAndInOrder)
{
    JSObject* objectPrototype = globalObject()->objectPrototype();
    EXPECT_EQ(objectPrototype->classInfo(), ObjectPrototypeObject::info());
    EXPECT_TRUE(objectPrototype->getPrototypeDirect().isNull());
    std::vector<std::string> expected = { "toString", "toLocaleString", "valueOf", "hasOwnProperty", "propertyIsEnumerable", "isPrototypeOf",
        "__defineGetter__", "__defineSetter__", "__lookupGetter__", "__lookupSetter__" };
    std::vector<std::string> keys = ownKeys(objectPrototype);
    keys.resize(std::min(keys.size(), expected.size()));
    EXPECT_EQ(keys, expected);
    unsigned lengths[] = { 0, 0, 0, 1, 1, 1, 2, 2, 1, 1 };
    for (size_t i = 0; i < expected.size(); ++i) {
        unsigned attributes;
        JSValue function = own(objectPrototype, name(expected[i].c_str()), attributes);
        EXPECT_EQ(attributes, PropertyAttribute::DontEnum) << expected[i];
        EXPECT_EQ(get(asObject(function), "length"), jsNumber(lengths[i])) << expected[i];
    }
    unsigned attributes;
    EXPECT_EQ(own(objectPrototype, vm().propertyNames->toString, attributes), JSValue(globalObject()->objectProtoToStringFunction()));
    EXPECT_EQ(own(objectPrototype, vm().propertyNames->valueOf, attributes), JSValue(globalObject()->objectProtoValueOfFunction()));
}

TEST_F(RealmPrototypes, ObjectPrototypeHasAnImmutablePrototype)
{
    JSObject* objectPrototype = globalObject()->objectPrototype();
    auto setPrototypeOf = objectPrototype->methodTable()->setPrototypeOf;
    EXPECT_FALSE(setPrototypeOf(objectPrototype, globalObject(), JSValue(plainObject(jsNull())), true));
    EXPECT_EQ(takeException(), "Cannot set prototype of immutable prototype object");
    EXPECT_FALSE(setPrototypeOf(objectPrototype, globalObject(), JSValue(plainObject(jsNull())), false));
    EXPECT_EQ(vm().exception(), nullptr);
    EXPECT_TRUE(setPrototypeOf(objectPrototype, globalObject(), jsNull(), true));
    EXPECT_TRUE(objectPrototype->getPrototypeDirect().isNull());
}

static EncodedJSValue throwingToString(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    return JSValue::encode(throwTypeError(globalObject, scope, "from toString"_s));
}

TEST_F(RealmPrototypes, ObjectPrototypeMethodsConvertInTheirOrder)
{
    JSObject* objectPrototype = globalObject()->objectPrototype();
    JSObject* throwingKey = plainObject(JSValue(objectPrototype));
    throwingKey->putDirect(vm(), vm().propertyNames->toString, JSValue(JSFunction::create(vm(), globalObject(), 0, String("toString"_s), throwingToString)));
    // The key is converted before the this value.
    for (const char* method : { "hasOwnProperty", "propertyIsEnumerable" }) {
        EXPECT_TRUE(call(get(objectPrototype, method), jsNull(), { JSValue(throwingKey) }).isEmpty());
        EXPECT_EQ(takeException(), "from toString") << method;
    }
    // __lookupGetter__ converts the this value first.
    EXPECT_TRUE(call(get(objectPrototype, "__lookupGetter__"), jsNull(), { JSValue(throwingKey) }).isEmpty());
    EXPECT_NE(takeException(), "from toString");

    JSValue isPrototypeOf = get(objectPrototype, "isPrototypeOf");
    EXPECT_EQ(call(isPrototypeOf, jsUndefined(), { jsNumber(1) }), jsBoolean(false));
    EXPECT_EQ(vm().exception(), nullptr);
    EXPECT_TRUE(call(isPrototypeOf, jsUndefined(), { JSValue(throwingKey) }).isEmpty());
    EXPECT_NE(takeException(), "");
    EXPECT_EQ(call(isPrototypeOf, JSValue(objectPrototype), { JSValue(throwingKey) }), jsBoolean(true));
    EXPECT_EQ(call(isPrototypeOf, JSValue(throwingKey), { JSValue(objectPrototype) }), jsBoolean(false));
}

TEST_F(RealmPrototypes, ObjectPrototypeQueries)
{
    JSObject* objectPrototype = globalObject()->objectPrototype();
    JSObject* object = plainObject(JSValue(objectPrototype));
    object->putDirect(vm(), name("own"), jsNumber(1));
    JSObject* child = plainObject(JSValue(object));
    JSArray* array = JSArray::tryCreate(vm(), globalObject()->arrayStructureForIndexingType(IsArray | ContiguousShape), 0);

    JSValue hasOwnProperty = get(objectPrototype, "hasOwnProperty");
    EXPECT_EQ(call(hasOwnProperty, JSValue(object), { string("own") }), jsBoolean(true));
    EXPECT_EQ(call(hasOwnProperty, JSValue(child), { string("own") }), jsBoolean(false));
    EXPECT_EQ(call(hasOwnProperty, JSValue(array), { string("length") }), jsBoolean(true));

    JSValue propertyIsEnumerable = get(objectPrototype, "propertyIsEnumerable");
    EXPECT_EQ(call(propertyIsEnumerable, JSValue(object), { string("own") }), jsBoolean(true));
    EXPECT_EQ(call(propertyIsEnumerable, JSValue(child), { string("own") }), jsBoolean(false));
    EXPECT_EQ(call(propertyIsEnumerable, JSValue(array), { string("length") }), jsBoolean(false));

    JSValue valueOf = get(objectPrototype, "valueOf");
    EXPECT_EQ(call(valueOf, JSValue(object)), JSValue(object));
    EXPECT_TRUE(call(valueOf, jsUndefined()).isEmpty());
    EXPECT_NE(takeException(), "");
    // A scope object counts as undefined.
    EXPECT_TRUE(call(valueOf, JSValue(globalObject())).isEmpty());
    EXPECT_NE(takeException(), "");

    JSValue toLocaleString = get(objectPrototype, "toLocaleString");
    EXPECT_EQ(stringText(call(toLocaleString, JSValue(object))), "[object Object]");
}

TEST_F(RealmPrototypes, LegacyAccessorMethods)
{
    JSObject* objectPrototype = globalObject()->objectPrototype();
    JSValue defineGetter = get(objectPrototype, "__defineGetter__");
    JSValue lookupGetter = get(objectPrototype, "__lookupGetter__");
    JSValue lookupSetter = get(objectPrototype, "__lookupSetter__");
    JSObject* object = plainObject(JSValue(objectPrototype));

    EXPECT_TRUE(call(defineGetter, JSValue(object), { string("x") }).isEmpty());
    EXPECT_EQ(takeException(), "invalid getter usage");
    EXPECT_TRUE(call(get(objectPrototype, "__defineSetter__"), JSValue(object), { string("x"), jsNumber(1) }).isEmpty());
    EXPECT_EQ(takeException(), "invalid setter usage");

    JSValue getter = JSValue(JSFunction::create(vm(), globalObject(), 0, String("g"_s), callFunctionPrototype));
    EXPECT_EQ(call(defineGetter, JSValue(object), { string("x"), getter }), jsUndefined());
    PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
    ASSERT_TRUE(object->methodTable()->getOwnProperty(object, globalObject(), name("x"), slot));
    EXPECT_EQ(slot.attributes() & (PropertyAttribute::DontEnum | PropertyAttribute::DontDelete), 0u);
    EXPECT_TRUE(slot.isAccessor());

    // Found along the chain; the missing setter is hidden.
    JSObject* child = plainObject(JSValue(object));
    EXPECT_EQ(call(lookupGetter, JSValue(child), { string("x") }), getter);
    EXPECT_EQ(call(lookupSetter, JSValue(child), { string("x") }), jsUndefined());
    child->putDirect(vm(), name("data"), jsNumber(3));
    EXPECT_EQ(call(lookupGetter, JSValue(child), { string("data") }), jsUndefined());
    EXPECT_EQ(call(lookupGetter, JSValue(child), { string("absent") }), jsUndefined());
}

// The prototypes and their functions are reached through the realm: full
// collections keep every row, and error objects made afterwards keep their
// message.
TEST_F(RealmPrototypes, TheTablesSurviveFullCollections)
{
    ApiLockHolder holder(vm());
    for (int round = 0; round < 3; ++round)
        vm().heap.collect(true, { CollectionScope::Full, nullptr, 0 });
    // The tables, with the set-up's "constructor" links and "__proto__".
    EXPECT_EQ(ownKeys(globalObject()->arrayPrototype()).size(), 42u);
    EXPECT_EQ(ownKeys(globalObject()->objectPrototype()).size(), 12u);
    JSObject* unscopables = asObject(globalObject()->arrayPrototype()->getDirect(vm(), vm().propertyNames->symbolUnscopables));
    EXPECT_EQ(ownKeys(unscopables).size(), 16u);
    JSValue push = get(globalObject()->arrayPrototype(), "push");
    EXPECT_EQ(stringText(get(asObject(push), "name")), "push");
    for (const char* message : { "first", "second" }) {
        JSObject* error = createError(globalObject(), ErrorType::TypeError, String::fromUTF8(message));
        vm().heap.collect(true, { CollectionScope::Full, nullptr, 0 });
        EXPECT_EQ(stringText(get(error, "message")), message);
    }
}

// Function executables: the text toString shows and the debug form.

class FunctionExecutableText : public RealmPrototypes {
protected:
    // A function whose text sits at offset `at` of the provider's text.
    static FunctionExecutable* linked(const char* providerText, const char* functionText, bool classConstructor = false)
    {
        String whole = String::fromUTF8(providerText);
        std::string all(providerText);
        size_t start = all.find(functionText);
        size_t parameters = all.find('(', start);
        size_t end = start + strlen(functionText);
        RefPtr<SourceProvider> provider = StringSourceProvider::create(whole);
        FunctionMetadata metadata;
        metadata.m_parseMode = SourceParseMode::NormalFunctionMode;
        metadata.m_ident = name("named");
        metadata.m_functionStart = start;
        metadata.m_parametersStart = parameters;
        metadata.m_source = SourceCode(provider, parameters, end);
        if (classConstructor)
            metadata.m_classSource = SourceCode(provider, start, end);
        UnlinkedFunctionExecutable* unlinked = UnlinkedFunctionExecutable::create(vm(), metadata.m_source, metadata, false, 0, 0, false, 0, false);
        unlinked->m_isClassConstructorFunction = classConstructor;
        s_providers.push_back(provider);
        return unlinked->link(vm(), nullptr, SourceCode(provider, parameters, end));
    }

    static inline std::vector<RefPtr<SourceProvider>> s_providers;
};

TEST_F(FunctionExecutableText, ToStringShowsTheFunctionText)
{
    FunctionExecutable* executable = linked("x; function f(a, b) { return a; } y", "function f(a, b) { return a; }");
    JSString* first = executable->asString(globalObject());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(stringText(JSValue(first)), "function f(a, b) { return a; }");
    EXPECT_EQ(executable->asString(globalObject()), first);
    EXPECT_EQ(executable->functionStart(), 3u);
    EXPECT_EQ(executable->parametersStart(), 13u);

    FunctionExecutable* classExecutable = linked("class K { constructor(v) { } m() { } };", "class K { constructor(v) { } m() { } }", true);
    EXPECT_EQ(stringText(JSValue(classExecutable->asString(globalObject()))), "class K { constructor(v) { } m() { } }");
}

TEST_F(FunctionExecutableText, AnOverrideReplacesTheRange)
{
    FunctionExecutable* executable = linked("function f() {}", "function f() {}");
    RefPtr<SourceProvider> shorter = StringSourceProvider::create(String("ab"_s));
    s_providers.push_back(shorter);
    executable->applySourceOverride({ SourceCode(shorter, 10, 14), 10, 5, 14 });
    EXPECT_EQ(executable->functionStart(), 5u);
    // The text starts beyond the provider's end: empty, the VM's own string.
    EXPECT_EQ(executable->asString(globalObject()), jsEmptyString(vm()));
}

TEST_F(FunctionExecutableText, ABuiltinShowsNativeCode)
{
    JSValue forEach = get(globalObject()->arrayPrototype(), "forEach");
    FunctionExecutable* executable = static_cast<JSFunction*>(forEach.asCell())->jsExecutable();
    EXPECT_EQ(stringText(JSValue(executable->asString(globalObject()))), "function forEach() { [native code] }");
}

TEST_F(FunctionExecutableText, DumpAndCodeBlockHashes)
{
    FunctionExecutable* executable = linked("function named() {}", "function named() {}");
    std::string dumped = printed(*executable);
    EXPECT_EQ(dumped.rfind("named#<nogen>/<nogen>:[0x", 0), 0u) << dumped;
    EXPECT_EQ(dumped.back(), ']') << dumped;
    EXPECT_EQ(executable->findBaselineCodeBlock(CodeBlockKind::Call), nullptr);
    EXPECT_EQ(executable->findBaselineCodeBlock(CodeBlockKind::Construct), nullptr);

    struct Case {
        uint32_t hash;
        const char* text;
    };
    const Case cases[] = { { 0, "AAAAAA" }, { 61, "AAAAA9" }, { 62, "AAAABA" }, { 0xffffffffu, "EqpPMD" } };
    for (const Case& c : cases) {
        StringPrintStream out;
        FunctionExecutable::appendCodeBlockHash(out, c.hash);
        CString written = out.toCString();
        EXPECT_EQ(std::string(written.data(), written.length()), c.text) << c.hash;
    }
}

} // namespace ZVN
