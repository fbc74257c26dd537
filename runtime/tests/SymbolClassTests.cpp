// The Symbol constructor and Symbol.prototype, made in the test realm by
// hand.

#include "BuiltinClassTestSupport.h"

#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/Symbol.h"
#include "runtime/object/SymbolConstructor.h"

namespace ZVN {
namespace {

class SymbolClasses : public BuiltinClassTest {
protected:
    static SymbolPrototype* makePrototype()
    {
        Structure* structure = SymbolPrototype::createStructure(vm(), globalObject(), JSValue(globalObject()->objectPrototype()));
        return SymbolPrototype::create(vm(), globalObject(), structure);
    }

    static SymbolConstructor* makeConstructor(JSObject* prototype)
    {
        Structure* structure = SymbolConstructor::createStructure(vm(), globalObject(), JSValue(globalObject()->functionPrototype()));
        return SymbolConstructor::create(vm(), structure, prototype);
    }
};

TEST_F(SymbolClasses, TheConstructorHasTheWellKnownSymbolsInOrder)
{
    SymbolPrototype* prototype = makePrototype();
    SymbolConstructor* constructor = makeConstructor(prototype);
    EXPECT_EQ(numberValue(readOwn(constructor, "length")), 0);
    EXPECT_EQ(stringValue(readOwn(constructor, "name")), "Symbol");
    unsigned attributes = 0xff;
    EXPECT_EQ(readOwn(constructor, "prototype", &attributes), JSValue(prototype));
    EXPECT_EQ(attributes, ReadOnly | DontEnum | DontDelete);

    const CommonIdentifiers& ids = *vm().propertyNames;
    const std::pair<const char*, const Identifier*> wellKnown[] = {
        { "hasInstance", &ids.symbolHasInstance },
        { "isConcatSpreadable", &ids.symbolIsConcatSpreadable },
        { "asyncIterator", &ids.symbolAsyncIterator },
        { "iterator", &ids.symbolIterator },
        { "match", &ids.symbolMatch },
        { "matchAll", &ids.symbolMatchAll },
        { "replace", &ids.symbolReplace },
        { "search", &ids.symbolSearch },
        { "species", &ids.symbolSpecies },
        { "split", &ids.symbolSplit },
        { "toPrimitive", &ids.symbolToPrimitive },
        { "toStringTag", &ids.symbolToStringTag },
        { "unscopables", &ids.symbolUnscopables },
        { "dispose", &ids.symbolDispose },
        { "asyncDispose", &ids.symbolAsyncDispose },
    };
    std::vector<std::string> order { "prototype" };
    for (auto [key, identifier] : wellKnown) {
        SCOPED_TRACE(key);
        order.push_back(key);
        JSValue value = constructor->getDirect(vm(), name(key), attributes);
        ASSERT_TRUE(value.isSymbol());
        EXPECT_EQ(attributes, ReadOnly | DontEnum | DontDelete);
        EXPECT_EQ(&asSymbol(value)->uid(), identifier->impl());
        // The VM's one cell per key.
        EXPECT_EQ(value, JSValue(Symbol::create(vm(), asSymbol(value)->uid())));
    }
    std::vector<std::string> listed = ownNames(constructor, DontEnumPropertiesMode::Include);
    listed.erase(std::remove_if(listed.begin(), listed.end(), [](const std::string& key) { return key == "length" || key == "name"; }), listed.end());
    // The static table's functions come last, made when the names are listed.
    order.push_back("for");
    order.push_back("keyFor");
    EXPECT_EQ(listed, order);

    for (const char* key : { "for", "keyFor" }) {
        JSValue function = readOwn(constructor, key, &attributes);
        ASSERT_TRUE(function.isObject()) << key;
        EXPECT_EQ(attributes, DontEnum);
        EXPECT_EQ(numberValue(readOwn(asObject(function), "length")), 1);
    }
}

TEST_F(SymbolClasses, CallingMakesSymbolsAndConstructingThrows)
{
    SymbolConstructor* constructor = makeConstructor(makePrototype());
    JSValue plain = callNative(constructor, jsUndefined());
    ASSERT_TRUE(plain.isSymbol());
    EXPECT_FALSE(asSymbol(plain)->description(vm()));
    JSString* description = string("d");
    JSValue described = callNative(constructor, jsUndefined(), { JSValue(description) });
    ASSERT_TRUE(described.isSymbol());
    EXPECT_EQ(asSymbol(described)->description(vm()), description);
    EXPECT_NE(callNative(constructor, jsUndefined(), { JSValue(description) }), described);

    EXPECT_TRUE(callNative(constructor, JSValue(constructor), {}, true).isEmpty());
    EXPECT_NE(takeException().find("is not a constructor"), std::string::npos);

    JSObject* symbolFor = ownFunction(constructor, name("for"));
    JSObject* keyFor = ownFunction(constructor, name("keyFor"));
    JSValue registered = callNative(symbolFor, jsUndefined(), { JSValue(string("app")) });
    ASSERT_TRUE(registered.isSymbol());
    EXPECT_EQ(callNative(symbolFor, jsUndefined(), { JSValue(string("app")) }), registered);
    EXPECT_EQ(stringValue(callNative(keyFor, jsUndefined(), { registered })), "app");
    EXPECT_TRUE(callNative(keyFor, jsUndefined(), { described }).isUndefined());
    EXPECT_TRUE(callNative(keyFor, jsUndefined(), { jsNumber(1) }).isEmpty());
    EXPECT_EQ(takeException(), "Symbol.keyFor requires that the first argument be a symbol");
}

TEST_F(SymbolClasses, ThePrototypeAnswersForSymbolsAndSymbolObjectsOnly)
{
    SymbolPrototype* prototype = makePrototype();
    EXPECT_EQ(prototype->classInfo()->className, std::string("Symbol"));
    EXPECT_TRUE(prototype->structure()->hasFlag(StructureFlag::MayBePrototype));
    unsigned attributes = 0xff;
    EXPECT_EQ(stringValue(readOwn(prototype, vm().propertyNames->symbolToStringTag, &attributes)), "Symbol");
    EXPECT_EQ(attributes, ReadOnly | DontEnum);
    JSObject* toPrimitive = ownFunction(prototype, vm().propertyNames->symbolToPrimitive);
    readOwn(prototype, vm().propertyNames->symbolToPrimitive, &attributes);
    EXPECT_EQ(attributes, ReadOnly | DontEnum);
    EXPECT_EQ(numberValue(readOwn(toPrimitive, "length")), 1);
    EXPECT_EQ(stringValue(readOwn(toPrimitive, "name")), "[Symbol.toPrimitive]");

    JSObject* toString = ownFunction(prototype, name("toString"));
    JSObject* valueOf = ownFunction(prototype, name("valueOf"));
    for (JSObject* function : { toString, valueOf }) {
        readOwn(prototype, function == toString ? "toString" : "valueOf", &attributes);
        EXPECT_EQ(attributes, DontEnum);
        EXPECT_EQ(numberValue(readOwn(function, "length")), 0);
    }

    Symbol* symbol = Symbol::createWithDescription(vm(), String("x"_s), string("x"));
    JSObject* wrapper = SymbolObject::create(vm(), globalObject()->symbolObjectStructure(), JSValue(symbol));
    for (JSValue receiver : { JSValue(symbol), JSValue(wrapper) }) {
        EXPECT_EQ(stringValue(callNative(toString, receiver)), "Symbol(x)");
        EXPECT_EQ(callNative(valueOf, receiver), JSValue(symbol));
        EXPECT_EQ(callNative(toPrimitive, receiver), JSValue(symbol));
    }
    PropertySlot slot(JSValue(symbol), PropertySlot::InternalMethodType::Get);
    ASSERT_TRUE(prototype->methodTable()->getOwnProperty(prototype, globalObject(), name("description"), slot));
    EXPECT_EQ(stringValue(slot.getValue(globalObject(), name("description"))), "x");

    const std::pair<JSObject*, const char*> refused[] = {
        { toString, "Symbol.prototype.toString requires that |this| be a symbol or a symbol object" },
        { valueOf, "Symbol.prototype.valueOf requires that |this| be a symbol or a symbol object" },
        { toPrimitive, "Symbol.prototype.valueOf requires that |this| be a symbol or a symbol object" },
    };
    for (auto [function, message] : refused) {
        EXPECT_TRUE(callNative(function, jsNumber(1)).isEmpty());
        EXPECT_EQ(takeException(), message);
    }
}

} // namespace
} // namespace ZVN
