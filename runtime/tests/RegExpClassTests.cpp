// RegExp objects, the RegExp prototype and constructor and the RegExp String
// Iterator prototype, made in the test realm by hand.

#include "BuiltinClassTestSupport.h"

#include "runtime/function/GetterSetter.h"
#include "runtime/iterator/JSRegExpStringIterator.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/regexp/RegExpConstructor.h"
#include "runtime/regexp/RegExpObject.h"
#include "runtime/regexp/RegExpPrototype.h"
#include "runtime/regexp/RegExpStringIteratorPrototype.h"

#include <cmath>

namespace ZVN {
namespace {

class RegExpClasses : public BuiltinClassTest {
protected:
    static RegExpPrototype* makePrototype()
    {
        Structure* structure = RegExpPrototype::createStructure(vm(), globalObject(), JSValue(globalObject()->objectPrototype()));
        return RegExpPrototype::create(vm(), globalObject(), structure);
    }

    static RegExpObject* makeObject(bool legacy = true)
    {
        Structure* structure = RegExpObject::createStructure(vm(), globalObject(), JSValue(makePrototype()));
        return RegExpObject::create(vm(), structure, nullptr, legacy);
    }

    static RegExpConstructor* makeConstructor(JSObject* prototype)
    {
        Structure* structure = RegExpConstructor::createStructure(vm(), globalObject(), JSValue(globalObject()->functionPrototype()));
        return RegExpConstructor::create(vm(), structure, prototype);
    }

    static bool define(JSObject* object, const PropertyDescriptor& descriptor, bool shouldThrow = true)
    {
        return object->methodTable()->defineOwnProperty(object, globalObject(), vm().propertyNames->lastIndex, descriptor, shouldThrow);
    }

    static bool putLastIndex(JSObject* object, JSValue value, bool strict)
    {
        PutPropertySlot slot(JSValue(object), strict);
        return object->methodTable()->put(object, globalObject(), vm().propertyNames->lastIndex, value, slot);
    }
};

TEST_F(RegExpClasses, LastIndexIsAnOwnHiddenPermanentField)
{
    RegExpObject* object = makeObject();
    EXPECT_EQ(object->type(), RegExpObjectType);
    EXPECT_EQ(object->structure()->inlineCapacity(), 0u);
    EXPECT_TRUE(object->areLegacyFeaturesEnabled());
    EXPECT_FALSE(makeObject(false)->areLegacyFeaturesEnabled());
    unsigned attributes = 0xff;
    EXPECT_EQ(readOwn(object, "lastIndex", &attributes), jsNumber(0));
    EXPECT_EQ(attributes, DontEnum | DontDelete);
    EXPECT_EQ(keys(object, DontEnumPropertiesMode::Include), std::vector<std::string> { "lastIndex" });
    EXPECT_EQ(keys(object, DontEnumPropertiesMode::Exclude), std::vector<std::string> {});
    DeletePropertySlot slot;
    EXPECT_FALSE(object->methodTable()->deleteProperty(object, globalObject(), vm().propertyNames->lastIndex, slot));

    EXPECT_TRUE(putLastIndex(object, jsNumber(7), true));
    EXPECT_EQ(object->lastIndex(), jsNumber(7));
    EXPECT_EQ(readOwn(object, "lastIndex"), jsNumber(7));
    // Other names are ordinary properties.
    PutPropertySlot other { JSValue(object) };
    EXPECT_TRUE(object->methodTable()->put(object, globalObject(), name("x"), jsNumber(1), other));
    EXPECT_EQ(readOwn(object, "x"), jsNumber(1));
}

TEST_F(RegExpClasses, DefiningLastIndexChecksEveryAttribute)
{
    struct Case {
        const char* label;
        void (*make)(PropertyDescriptor&);
        const char* message;
    };
    const Case refused[] = {
        { "configurable", [](PropertyDescriptor& d) { d.setConfigurable(true); }, "Attempting to change configurable attribute of unconfigurable property." },
        { "enumerable", [](PropertyDescriptor& d) { d.setEnumerable(true); }, "Attempting to change enumerable attribute of unconfigurable property." },
        { "accessor", [](PropertyDescriptor& d) { d.setGetter(JSValue(globalObject()->nullGetterFunction())); }, "Attempting to change access mechanism for an unconfigurable property." },
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.label);
        RegExpObject* object = makeObject();
        PropertyDescriptor descriptor;
        c.make(descriptor);
        EXPECT_FALSE(define(object, descriptor, false));
        EXPECT_FALSE(vm().exception());
        EXPECT_FALSE(define(object, descriptor, true));
        EXPECT_EQ(takeException(), c.message);
    }

    RegExpObject* object = makeObject();
    PropertyDescriptor frozen;
    frozen.setValue(jsDoubleNumber(std::nan("")));
    frozen.setWritable(false);
    EXPECT_TRUE(define(object, frozen));
    EXPECT_FALSE(object->lastIndexIsWritable());
    unsigned attributes = 0;
    readOwn(object, "lastIndex", &attributes);
    EXPECT_EQ(attributes, ReadOnly | DontEnum | DontDelete);

    // Read-only now: the same value (NaN with NaN) is accepted, others not.
    PropertyDescriptor sameNaN;
    sameNaN.setValue(jsDoubleNumber(std::nan("")));
    EXPECT_TRUE(define(object, sameNaN));
    PropertyDescriptor writableAgain;
    writableAgain.setWritable(true);
    EXPECT_FALSE(define(object, writableAgain));
    EXPECT_EQ(takeException(), "Attempting to change writable attribute of unconfigurable property.");
    PropertyDescriptor different;
    different.setValue(jsNumber(1));
    EXPECT_FALSE(define(object, different));
    EXPECT_EQ(takeException(), "Attempting to change value of a readonly property.");

    RegExpObject* zero = makeObject();
    PropertyDescriptor frozenZero;
    frozenZero.setValue(jsNumber(0));
    frozenZero.setWritable(false);
    EXPECT_TRUE(define(zero, frozenZero));
    PropertyDescriptor minusZero;
    minusZero.setValue(jsDoubleNumber(-0.0));
    EXPECT_FALSE(define(zero, minusZero));
    EXPECT_EQ(takeException(), "Attempting to change value of a readonly property.");

    // Puts and the put-slot setters refuse a read-only lastIndex.
    EXPECT_FALSE(putLastIndex(zero, jsNumber(3), false));
    EXPECT_FALSE(vm().exception());
    EXPECT_FALSE(putLastIndex(zero, jsNumber(3), true));
    EXPECT_EQ(takeException(), "Attempted to assign to readonly property.");
    EXPECT_FALSE(regExpObjectSetLastIndexNonStrict(globalObject(), JSValue::encode(JSValue(zero)), JSValue::encode(jsNumber(3)), name("lastIndex")));
    EXPECT_FALSE(vm().exception());
    EXPECT_FALSE(regExpObjectSetLastIndexStrict(globalObject(), JSValue::encode(JSValue(zero)), JSValue::encode(jsNumber(3)), name("lastIndex")));
    EXPECT_EQ(takeException(), "Attempted to assign to readonly property.");
    EXPECT_EQ(zero->lastIndex(), jsNumber(0));
}

TEST_F(RegExpClasses, ThePrototypeHasItsNineteenPropertiesInOrder)
{
    RegExpPrototype* prototype = makePrototype();
    EXPECT_EQ(prototype->classInfo()->className, std::string("Object"));
    EXPECT_EQ(prototype->type(), ObjectType);
    struct Case {
        const char* key;
        bool accessor;
        unsigned length;
    };
    const Case strings[] = {
        { "compile", false, 2 },
        { "exec", false, 1 },
        { "toString", false, 0 },
        { "global", true, 0 },
        { "dotAll", true, 0 },
        { "hasIndices", true, 0 },
        { "ignoreCase", true, 0 },
        { "multiline", true, 0 },
        { "sticky", true, 0 },
        { "unicode", true, 0 },
        { "unicodeSets", true, 0 },
        { "source", true, 0 },
        { "flags", true, 0 },
        { "test", false, 1 },
    };
    std::vector<std::string> order;
    for (const Case& c : strings) {
        SCOPED_TRACE(c.key);
        order.push_back(c.key);
        unsigned attributes = 0xff;
        JSValue value = prototype->getDirect(vm(), name(c.key), attributes);
        ASSERT_FALSE(value.isEmpty());
        JSObject* function;
        if (c.accessor) {
            EXPECT_EQ(attributes, DontEnum | PropertyAttribute::Accessor);
            ASSERT_EQ(value.asCell()->type(), GetterSetterType);
            auto* pair = reinterpret_cast<GetterSetter*>(value.asCell());
            function = pair->getter();
            EXPECT_EQ(stringValue(readOwn(function, "name")), std::string("get ") + c.key);
            EXPECT_TRUE(!pair->setter() || pair->setter() == globalObject()->nullSetterFunction());
        } else {
            EXPECT_EQ(attributes, DontEnum);
            function = asObject(value);
            EXPECT_EQ(stringValue(readOwn(function, "name")), c.key);
        }
        EXPECT_EQ(numberValue(readOwn(function, "length")), c.length);
        EXPECT_TRUE(callNative(function, JSValue(makeObject())).isEmpty());
        EXPECT_NE(takeException().find("is not implemented yet"), std::string::npos);
    }
    EXPECT_EQ(ownNames(prototype, DontEnumPropertiesMode::Include).size(), order.size() + 5);
    std::vector<std::string> listed;
    PropertyNameArray names(vm(), PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
    JSObject::getOwnNonIndexPropertyNames(prototype, globalObject(), names, DontEnumPropertiesMode::Include);
    for (size_t i = 0; i < names.size(); ++i)
        listed.push_back(String(names[i]).utf8().data());
    EXPECT_EQ(listed, order);

    const CommonIdentifiers& ids = *vm().propertyNames;
    const std::tuple<const Identifier*, const char*, unsigned> symbols[] = {
        { &ids.symbolMatch, "[Symbol.match]", 1 },
        { &ids.symbolMatchAll, "[Symbol.matchAll]", 1 },
        { &ids.symbolReplace, "[Symbol.replace]", 2 },
        { &ids.symbolSearch, "[Symbol.search]", 1 },
        { &ids.symbolSplit, "[Symbol.split]", 2 },
    };
    PropertyNameArray symbolNames(vm(), PropertyNameMode::Symbols, PrivateSymbolMode::Exclude);
    JSObject::getOwnNonIndexPropertyNames(prototype, globalObject(), symbolNames, DontEnumPropertiesMode::Include);
    ASSERT_EQ(symbolNames.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        auto [key, functionName, length] = symbols[i];
        SCOPED_TRACE(functionName);
        EXPECT_EQ(symbolNames[i], key->impl());
        unsigned attributes = 0xff;
        JSValue value = readOwn(prototype, *key, &attributes);
        ASSERT_TRUE(value.isObject());
        EXPECT_EQ(attributes, DontEnum);
        EXPECT_EQ(stringValue(readOwn(asObject(value), "name")), functionName);
        EXPECT_EQ(numberValue(readOwn(asObject(value), "length")), length);
    }
}

TEST_F(RegExpClasses, ReplaceAndSplitRequireAnObjectReceiver)
{
    RegExpPrototype* prototype = makePrototype();
    JSObject* replace = ownFunction(prototype, vm().propertyNames->symbolReplace);
    JSObject* split = ownFunction(prototype, vm().propertyNames->symbolSplit);
    EXPECT_TRUE(callNative(replace, jsNumber(1), { JSValue(string("a")) }).isEmpty());
    EXPECT_EQ(takeException(), "RegExp.prototype.@@replace requires that |this| be an Object");
    EXPECT_TRUE(callNative(split, jsUndefined(), { JSValue(string("a")) }).isEmpty());
    EXPECT_EQ(takeException(), "RegExp.prototype.@@split requires that |this| be an Object");
    // With an object the core is not built yet.
    EXPECT_TRUE(callNative(split, JSValue(makeObject()), { JSValue(string("a")) }).isEmpty());
    EXPECT_EQ(takeException(), "RegExp.prototype.[Symbol.split] is not implemented yet");
}

TEST_F(RegExpClasses, TheConstructorHasItsPropertiesAndLegacyAccessors)
{
    RegExpPrototype* prototype = makePrototype();
    RegExpConstructor* constructor = makeConstructor(prototype);
    EXPECT_EQ(constructor->type(), InternalFunctionType);
    EXPECT_EQ(numberValue(readOwn(constructor, "length")), 2);
    EXPECT_EQ(stringValue(readOwn(constructor, "name")), "RegExp");
    unsigned attributes = 0xff;
    EXPECT_EQ(readOwn(constructor, "prototype", &attributes), JSValue(prototype));
    EXPECT_EQ(attributes, ReadOnly | DontEnum | DontDelete);
    JSValue escape = readOwn(constructor, "escape", &attributes);
    ASSERT_TRUE(escape.isObject());
    EXPECT_EQ(attributes, DontEnum);
    EXPECT_EQ(numberValue(readOwn(asObject(escape), "length")), 1);

    JSValue species = constructor->getDirect(vm(), vm().propertyNames->symbolSpecies, attributes);
    ASSERT_TRUE(species.isCell());
    ASSERT_EQ(species.asCell()->type(), GetterSetterType);
    EXPECT_EQ(attributes, PropertyAttribute::Accessor | DontEnum | ReadOnly);
    JSObject* speciesGetter = reinterpret_cast<GetterSetter*>(species.asCell())->getter();
    EXPECT_EQ(stringValue(readOwn(speciesGetter, "name")), "get [Symbol.species]");
    EXPECT_EQ(callNative(speciesGetter, JSValue(constructor)), JSValue(constructor));

    for (bool construct : { false, true }) {
        EXPECT_TRUE(callNative(constructor, construct ? JSValue(constructor) : jsUndefined(), { JSValue(string("a")) }, construct).isEmpty());
        EXPECT_EQ(takeException(), "RegExp is not implemented yet");
    }

    struct Case {
        const char* key;
        unsigned attributes;
    };
    constexpr unsigned custom = PropertyAttribute::CustomAccessor | DontEnum;
    const Case accessors[] = {
        { "input", custom },
        { "$_", custom },
        { "multiline", custom },
        { "$*", custom },
        { "lastMatch", custom | ReadOnly },
        { "$&", custom | ReadOnly },
        { "lastParen", custom | ReadOnly },
        { "$+", custom | ReadOnly },
        { "leftContext", custom | ReadOnly },
        { "$`", custom | ReadOnly },
        { "rightContext", custom | ReadOnly },
        { "$'", custom | ReadOnly },
        { "$1", custom | ReadOnly },
        { "$5", custom | ReadOnly },
        { "$9", custom | ReadOnly },
    };
    for (const Case& c : accessors) {
        SCOPED_TRACE(c.key);
        JSValue value = readOwn(constructor, c.key, &attributes);
        EXPECT_EQ(attributes, c.attributes);
        // Nothing has matched: the empty string (false for multiline).
        if (std::string(c.key) == "multiline" || std::string(c.key) == "$*")
            EXPECT_EQ(value, jsBoolean(false));
        else
            EXPECT_EQ(stringValue(value), "");
    }
}

TEST_F(RegExpClasses, EscapeWritesEachCharacterAsThePatternNeedsIt)
{
    JSObject* escape = ownFunction(makeConstructor(makePrototype()), name("escape"));
    struct Case {
        const char* label;
        std::vector<UChar> input;
        std::vector<UChar> output;
    };
    auto units = [](const char* text) { return std::vector<UChar>(text, text + std::char_traits<char>::length(text)); };
    const Case cases[] = {
        { "leading digit only", units("1a"), units("\\x31a") },
        { "leading letter", units("ab"), units("\\x61b") },
        { "syntax characters", units("a.b*(c)/"), units("\\x61\\.b\\*\\(c\\)\\/") },
        { "space", units(" "), units("\\x20") },
        { "punctuators", units(",-=<>#&!%:;@~'`\""), units("\\x2c\\x2d\\x3d\\x3c\\x3e\\x23\\x26\\x21\\x25\\x3a\\x3b\\x40\\x7e\\x27\\x60\\x22") },
        { "controls", { '\t', '\n', 0x0b, '\f', '\r' }, units("\\t\\n\\v\\f\\r") },
        { "no-break space", { 0xa0 }, units("\\xa0") },
        { "wide white space and line terminators", { 0x3000, 0x2028, 0xfeff }, units("\\u3000\\u2028\\ufeff") },
        { "lone trail surrogate", { 0xdc01 }, units("\\udc01") },
        { "lone lead surrogate", { '_', 0xd83d }, { '_', '\\', 'u', 'd', '8', '3', 'd' } },
        { "pair kept", { 0xd83d, 0xde00 }, { 0xd83d, 0xde00 } },
        { "other characters kept", { '_', 0xe9, 0x4e2d }, { '_', 0xe9, 0x4e2d } },
        { "empty", {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        JSString* input = JSString::create(vm(), c.input.empty() ? String(""_s) : String(std::span<const UChar>(c.input.data(), c.input.size())));
        JSValue result = callNative(escape, jsUndefined(), { JSValue(input) });
        ASSERT_TRUE(result.isString());
        String text = asString(result)->value(globalObject());
        std::vector<UChar> output;
        for (unsigned i = 0; i < text.length(); ++i)
            output.push_back(text[i]);
        EXPECT_EQ(output, c.output);
    }
    // A one-character result below 256 is the VM's shared string.
    EXPECT_EQ(callNative(escape, jsUndefined(), { JSValue(string("_")) }), JSValue(jsSingleCharacterString(vm(), '_')));
    for (JSValue bad : { jsNumber(1), JSValue(plainObject(jsNull())) }) {
        EXPECT_TRUE(callNative(escape, jsUndefined(), { bad }).isEmpty());
        EXPECT_EQ(takeException(), "RegExp.escape requires a string");
    }
    EXPECT_TRUE(callNative(escape, jsUndefined()).isEmpty());
    EXPECT_EQ(takeException(), "RegExp.escape requires a string");
}

TEST_F(RegExpClasses, LegacyAccessorsRefuseAnyOtherReceiver)
{
    RegExpConstructor* constructor = makeConstructor(makePrototype());
    // Another realm's RegExp constructor.
    JSGlobalObject* otherRealm = JSGlobalObject::create(vm());
    Structure* otherStructure = RegExpConstructor::createStructure(vm(), otherRealm, JSValue(otherRealm->functionPrototype()));
    RegExpConstructor* other = RegExpConstructor::create(vm(), otherStructure, otherRealm->objectPrototype());
    JSObject* plain = plainObject(JSValue(constructor));
    const std::pair<const char*, const char*> cases[] = {
        { "input", "RegExp.input getter requires RegExp constructor as |this|" },
        { "$_", "RegExp.input getter requires RegExp constructor as |this|" },
        { "multiline", "RegExp.multiline getter require RegExp constructor as |this|" },
        { "lastMatch", "RegExp.lastMatch getter require RegExp constructor as |this|" },
        { "lastParen", "RegExp.lastParen getter require RegExp constructor as |this|" },
        { "leftContext", "RegExp.leftContext getter require RegExp constructor as |this|" },
        { "rightContext", "RegExp.rightContext getter require RegExp constructor as |this|" },
        { "$3", "RegExp.$3 getters require RegExp constructor as |this|" },
    };
    for (auto [key, message] : cases) {
        SCOPED_TRACE(key);
        PropertySlot slot(JSValue(constructor), PropertySlot::InternalMethodType::GetOwnProperty);
        ASSERT_TRUE(constructor->methodTable()->getOwnProperty(constructor, globalObject(), name(key), slot));
        ASSERT_TRUE(slot.isCustom());
        // Through an object inheriting from the constructor.
        PropertySlot inherited(JSValue(plain), PropertySlot::InternalMethodType::Get);
        ASSERT_TRUE(plain->getPropertySlot(globalObject(), name(key), inherited));
        EXPECT_TRUE(inherited.getValue(globalObject(), name(key)).isEmpty());
        EXPECT_EQ(takeException(), message);
        // Another realm's constructor is refused as well.
        EXPECT_TRUE(JSValue::decode(slot.customGetter()(globalObject(), JSValue::encode(JSValue(other)), name(key))).isEmpty());
        EXPECT_EQ(takeException(), message);
    }
    // The setters check the receiver too; storing is not built yet.
    const std::tuple<const char*, const char*, const char*> setters[] = {
        { "input", "RegExp.input setters require RegExp constructor as |this|", "Setting RegExp.input is not implemented yet" },
        { "multiline", "RegExp.multiline setters require RegExp constructor as |this|", "Setting RegExp.multiline is not implemented yet" },
    };
    for (auto [key, wrongThis, notYet] : setters) {
        SCOPED_TRACE(key);
        PropertySlot slot(JSValue(constructor), PropertySlot::InternalMethodType::GetOwnProperty);
        ASSERT_TRUE(constructor->methodTable()->getOwnProperty(constructor, globalObject(), name(key), slot));
        ASSERT_TRUE(slot.isCustom());
        PutValueFunc setter = slot.customSetter();
        ASSERT_TRUE(setter);
        EXPECT_FALSE(setter(globalObject(), JSValue::encode(JSValue(other)), JSValue::encode(jsBoolean(true)), name(key)));
        EXPECT_EQ(takeException(), wrongThis);
        EXPECT_FALSE(setter(globalObject(), JSValue::encode(JSValue(constructor)), JSValue::encode(jsBoolean(true)), name(key)));
        EXPECT_EQ(takeException(), notYet);
    }
}

TEST_F(RegExpClasses, TheStringIteratorPrototypeAcceptsOnlyItsExactClass)
{
    Structure* structure = RegExpStringIteratorPrototype::createStructure(vm(), globalObject(), JSValue(globalObject()->objectPrototype()));
    RegExpStringIteratorPrototype* prototype = RegExpStringIteratorPrototype::create(vm(), globalObject(), structure);
    EXPECT_EQ(prototype->classInfo()->className, std::string("RegExp String Iterator"));
    unsigned attributes = 0xff;
    JSValue next = readOwn(prototype, "next", &attributes);
    ASSERT_TRUE(next.isObject());
    EXPECT_EQ(attributes, DontEnum);
    EXPECT_EQ(numberValue(readOwn(asObject(next), "length")), 0);
    EXPECT_EQ(stringValue(readOwn(prototype, vm().propertyNames->symbolToStringTag, &attributes)), "RegExp String Iterator");
    EXPECT_EQ(attributes, ReadOnly | DontEnum);
    EXPECT_EQ(ownNames(prototype, DontEnumPropertiesMode::Include), (std::vector<std::string> { "next", "Symbol.toStringTag" }));

    const std::pair<JSValue, const char*> refused[] = {
        { jsUndefined(), "%RegExpStringIteratorPrototype%.next requires |this| to be an Object" },
        { jsNumber(3), "%RegExpStringIteratorPrototype%.next requires |this| to be an Object" },
        { JSValue(string("s")), "%RegExpStringIteratorPrototype%.next requires |this| to be an Object" },
        { JSValue(plainObject(JSValue(prototype))), "%RegExpStringIteratorPrototype%.next requires |this| to be a RegExp String Iterator instance" },
    };
    for (auto [receiver, message] : refused) {
        EXPECT_TRUE(callNative(asObject(next), receiver).isEmpty());
        EXPECT_EQ(takeException(), message);
    }
    // A finished iterator answers done without matching.
    JSRegExpStringIterator* iterator = JSRegExpStringIterator::createFresh(vm(), JSRegExpStringIterator::createStructure(vm(), globalObject(), JSValue(prototype)));
    iterator->setDone(vm());
    JSValue result = callNative(asObject(next), JSValue(iterator));
    ASSERT_TRUE(result.isObject());
    EXPECT_EQ(asObject(result)->get(globalObject(), name("done")), jsBoolean(true));
    EXPECT_TRUE(asObject(result)->get(globalObject(), name("value")).isUndefined());
}

} // namespace
} // namespace ZVN
