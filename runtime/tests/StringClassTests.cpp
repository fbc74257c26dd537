// String objects, String.prototype, the String constructor and the string
// iterator, made in the test realm by hand.

#include "BuiltinClassTestSupport.h"

#include "builtins/BuiltinNames.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/JSStringIterator.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/StringObject.h"
#include "runtime/object/Symbol.h"
#include "runtime/string/StringConstructor.h"
#include "runtime/string/StringIteratorPrototype.h"
#include "runtime/string/StringPrototype.h"

namespace ZVN {
namespace {

class StringClasses : public BuiltinClassTest {
protected:
    static StringObject* wrap(const char* text) { return StringObject::create(vm(), globalObject()->stringObjectStructure(), string(text)); }

    static StringPrototype* makePrototype()
    {
        Structure* structure = StringPrototype::createStructure(vm(), globalObject(), JSValue(globalObject()->objectPrototype()));
        return StringPrototype::create(vm(), globalObject(), structure);
    }

    static StringConstructor* makeConstructor(StringPrototype* prototype)
    {
        Structure* structure = StringConstructor::createStructure(vm(), globalObject(), JSValue(globalObject()->functionPrototype()));
        return StringConstructor::create(vm(), structure, prototype);
    }

    static bool put(JSObject* object, const char* key, JSValue value, bool strict, JSValue receiver = JSValue())
    {
        PutPropertySlot slot(receiver ? receiver : JSValue(object), strict);
        return object->methodTable()->put(object, globalObject(), name(key), value, slot);
    }
};

TEST_F(StringClasses, StringObjectsAnswerLengthAndOneReadOnlyPropertyPerCodeUnit)
{
    StringObject* object = wrap("ab");
    struct Case {
        const char* key;
        const char* value; // null: absent
        unsigned attributes;
    };
    const Case cases[] = {
        { "length", nullptr, ReadOnly | DontEnum | DontDelete },
        { "0", "a", ReadOnly | DontDelete },
        { "1", "b", ReadOnly | DontDelete },
        { "2", nullptr, 0 },
        // Not canonical indices: ordinary names.
        { "01", nullptr, 0 },
        { "-0", nullptr, 0 },
        { "1.0", nullptr, 0 },
        { "4294967295", nullptr, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        unsigned attributes = 0xff;
        JSValue value = readOwn(object, c.key, &attributes);
        if (std::string(c.key) == "length") {
            EXPECT_EQ(numberValue(value), 2);
            EXPECT_EQ(attributes, c.attributes);
        } else if (c.value) {
            EXPECT_EQ(stringValue(value), c.value);
            EXPECT_EQ(attributes, c.attributes);
        } else
            EXPECT_TRUE(value.isEmpty());
    }
    // The indexed lookup answers the same.
    PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
    ASSERT_TRUE(object->methodTable()->getOwnIndex(object, globalObject(), 1, slot));
    EXPECT_EQ(stringValue(slot.getValue(globalObject(), name("1"))), "b");

    EXPECT_EQ(keys(object, DontEnumPropertiesMode::Include), (std::vector<std::string> { "0", "1", "length" }));
    EXPECT_EQ(keys(object, DontEnumPropertiesMode::Exclude), (std::vector<std::string> { "0", "1" }));
}

TEST_F(StringClasses, WritesToTheVirtualPropertiesAreRefusedAndOthersAreStored)
{
    StringObject* object = wrap("ab");
    EXPECT_FALSE(put(object, "1", JSValue(string("z")), false));
    EXPECT_FALSE(vm().exception());
    EXPECT_EQ(stringValue(readOwn(object, "1")), "b");
    EXPECT_FALSE(put(object, "length", jsNumber(9), false));
    EXPECT_FALSE(vm().exception());
    EXPECT_EQ(numberValue(readOwn(object, "length")), 2);
    for (const char* key : { "0", "length" }) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(put(object, key, jsNumber(1), true));
        EXPECT_EQ(takeException(), "Attempted to assign to readonly property.");
    }
    EXPECT_FALSE(object->methodTable()->putIndex(object, globalObject(), 0, jsNumber(1), true));
    EXPECT_EQ(takeException(), "Attempted to assign to readonly property.");

    // Beyond the string: an ordinary element, listed after the characters.
    EXPECT_TRUE(put(object, "5", jsNumber(1), false));
    EXPECT_EQ(numberValue(readOwn(object, "5")), 1);
    EXPECT_TRUE(put(object, "extra", jsNumber(2), false));
    EXPECT_EQ(keys(object, DontEnumPropertiesMode::Exclude), (std::vector<std::string> { "0", "1", "5", "extra" }));

    // Through another receiver the character and "length" are still refused
    // and nothing lands on the receiver.
    JSObject* receiver = plainObject(JSValue(globalObject()->objectPrototype()));
    EXPECT_FALSE(put(object, "0", JSValue(string("x")), false, JSValue(receiver)));
    EXPECT_FALSE(put(object, "length", jsNumber(1), false, JSValue(receiver)));
    EXPECT_TRUE(readOwn(receiver, "0").isEmpty());
    EXPECT_TRUE(readOwn(receiver, "length").isEmpty());
}

TEST_F(StringClasses, VirtualPropertiesCannotBeDeletedOrRedefinedIncompatibly)
{
    StringObject* object = wrap("ab");
    struct Case {
        const char* key;
        bool deleted;
    };
    for (const Case& c : { Case { "0", false }, Case { "length", false }, Case { "2", true } }) {
        DeletePropertySlot slot;
        EXPECT_EQ(object->methodTable()->deleteProperty(object, globalObject(), name(c.key), slot), c.deleted) << c.key;
    }
    EXPECT_FALSE(object->methodTable()->deleteIndex(object, globalObject(), 1));

    PropertyDescriptor same;
    same.setValue(JSValue(string("a")));
    EXPECT_TRUE(object->methodTable()->defineOwnProperty(object, globalObject(), name("0"), same, true));
    PropertyDescriptor other;
    other.setValue(JSValue(string("x")));
    EXPECT_FALSE(object->methodTable()->defineOwnProperty(object, globalObject(), name("0"), other, false));
    EXPECT_FALSE(vm().exception());
    EXPECT_FALSE(object->methodTable()->defineOwnProperty(object, globalObject(), name("0"), other, true));
    EXPECT_NE(takeException(), "");
    PropertyDescriptor enumerable;
    enumerable.setEnumerable(true);
    EXPECT_FALSE(object->methodTable()->defineOwnProperty(object, globalObject(), name("length"), enumerable, true));
    EXPECT_NE(takeException(), "");
    EXPECT_EQ(stringValue(readOwn(object, "0")), "a");
    // Other names are ordinary definitions.
    PropertyDescriptor plain(jsNumber(3), 0);
    EXPECT_TRUE(object->methodTable()->defineOwnProperty(object, globalObject(), name("7"), plain, true));
    EXPECT_EQ(numberValue(readOwn(object, "7")), 3);
}

TEST_F(StringClasses, StringObjectStructuresCarryTheirTypesAndFlags)
{
    Structure* structure = globalObject()->stringObjectStructure();
    EXPECT_EQ(structure->typeInfoType(), StringObjectType);
    EXPECT_EQ(structure->indexingModeIncludingHistory(), MayHaveIndexedAccessors);
    EXPECT_EQ(structure->inlineCapacity(), 0u);
    EXPECT_EQ(structure->classInfoForCells(), StringObject::info());
    EXPECT_EQ(structure->typeInfoInlineFlags(), HasCustomGetOwnProperty);

    StringPrototype* prototype = makePrototype();
    EXPECT_EQ(prototype->type(), DerivedStringObjectType);
    EXPECT_EQ(prototype->structure()->typeInfoInlineFlags(), HasCustomGetOwnProperty | UsesStaticPropertyTable);
    EXPECT_TRUE(prototype->structure()->hasFlag(StructureFlag::MayBePrototype));
    EXPECT_TRUE(jsDynamicCast<StringObject>(prototype));
    EXPECT_EQ(numberValue(readOwn(prototype, "length")), 0);
    EXPECT_EQ(keys(prototype, DontEnumPropertiesMode::Exclude), std::vector<std::string> {});
}

TEST_F(StringClasses, ThePrototypeHasEveryMethodWithItsLengthInOrder)
{
    StringPrototype* prototype = makePrototype();
    struct Case {
        const char* key;
        unsigned length;
        const char* functionName;
    };
    const Case cases[] = {
        { "toString", 0, "toString" },
        { "valueOf", 0, "valueOf" },
        { "charAt", 1, "charAt" },
        { "charCodeAt", 1, "charCodeAt" },
        { "codePointAt", 1, "codePointAt" },
        { "concat", 1, "concat" },
        { "indexOf", 1, "indexOf" },
        { "lastIndexOf", 1, "lastIndexOf" },
        { "replace", 2, "replace" },
        { "replaceAll", 2, "replaceAll" },
        { "repeat", 1, "repeat" },
        { "padStart", 1, "padStart" },
        { "padEnd", 1, "padEnd" },
        { "slice", 2, "slice" },
        { "substr", 2, "substr" },
        { "at", 1, "at" },
        { "substring", 2, "substring" },
        { "toLowerCase", 0, "toLowerCase" },
        { "toUpperCase", 0, "toUpperCase" },
        { "localeCompare", 1, "localeCompare" },
        { "toLocaleLowerCase", 0, "toLocaleLowerCase" },
        { "toLocaleUpperCase", 0, "toLocaleUpperCase" },
        { "trim", 0, "trim" },
        { "startsWith", 1, "startsWith" },
        { "endsWith", 1, "endsWith" },
        { "includes", 1, "includes" },
        { "match", 1, "match" },
        { "search", 1, "search" },
        { "matchAll", 1, "matchAll" },
        { "split", 2, "split" },
        { "normalize", 0, "normalize" },
        { "trimStart", 0, "trimStart" },
        { "trimLeft", 0, "trimStart" },
        { "trimEnd", 0, "trimEnd" },
        { "trimRight", 0, "trimEnd" },
        { "isWellFormed", 0, "isWellFormed" },
        { "toWellFormed", 0, "toWellFormed" },
    };
    std::vector<std::string> expectedOrder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        expectedOrder.push_back(c.key);
        unsigned attributes = 0xff;
        JSValue value = readOwn(prototype, c.key, &attributes);
        ASSERT_TRUE(value.isObject());
        EXPECT_EQ(attributes, DontEnum);
        EXPECT_EQ(numberValue(readOwn(asObject(value), "length")), c.length);
        EXPECT_EQ(stringValue(readOwn(asObject(value), "name")), c.functionName);
    }
    // Listing the names makes the static table's HTML methods too; they come
    // after the methods made with the prototype.
    const std::vector<std::string> htmlMethods { "anchor", "big", "bold", "blink", "fixed", "fontcolor", "fontsize", "italics", "link", "small", "strike", "sub", "sup" };
    std::vector<std::string> listed = ownNames(prototype, DontEnumPropertiesMode::Include);
    listed.erase(std::remove(listed.begin(), listed.end(), std::string("Symbol.iterator")), listed.end());
    ASSERT_EQ(listed.size(), expectedOrder.size() + htmlMethods.size());
    EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + expectedOrder.size()), expectedOrder);
    std::vector<std::string> listedHTML(listed.begin() + expectedOrder.size(), listed.end());
    std::sort(listedHTML.begin(), listedHTML.end());
    std::vector<std::string> sortedHTML = htmlMethods;
    std::sort(sortedHTML.begin(), sortedHTML.end());
    EXPECT_EQ(listedHTML, sortedHTML);

    EXPECT_EQ(readOwn(prototype, "trimLeft"), readOwn(prototype, "trimStart"));
    EXPECT_EQ(readOwn(prototype, "trimRight"), readOwn(prototype, "trimEnd"));
    EXPECT_NE(readOwn(prototype, "toString"), readOwn(prototype, "valueOf"));
    EXPECT_EQ(readOwn(prototype, "substring"), JSValue(globalObject()->linkTimeConstant(LinkTimeConstant::substring)));
    unsigned attributes = 0xff;
    EXPECT_EQ(readOwn(prototype, vm().propertyNames->symbolIterator, &attributes), JSValue(globalObject()->stringPrototypeIteratorFunction()));
    EXPECT_EQ(attributes, DontEnum);
    // The private copies exist but are never listed.
    for (BuiltinName hidden : { BuiltinName::charCodeAt, BuiltinName::substr, BuiltinName::endsWith }) {
        JSValue copy = readOwn(prototype, Identifier::fromUid(BuiltinNames::privateName(hidden)));
        ASSERT_TRUE(copy.isObject());
        EXPECT_NE(copy, readOwn(prototype, String(BuiltinNames::privateName(hidden)).utf8().data()));
    }
    EXPECT_EQ(ownNames(prototype, DontEnumPropertiesMode::Include).size(), expectedOrder.size() + htmlMethods.size() + 1);
}

TEST_F(StringClasses, TheHTMLMethodsComeFromTheStaticTable)
{
    StringPrototype* prototype = makePrototype();
    const std::pair<const char*, unsigned> methods[] = {
        { "anchor", 1 },
        { "big", 0 },
        { "bold", 0 },
        { "blink", 0 },
        { "fixed", 0 },
        { "fontcolor", 1 },
        { "fontsize", 1 },
        { "italics", 0 },
        { "link", 1 },
        { "small", 0 },
        { "strike", 0 },
        { "sub", 0 },
        { "sup", 0 },
    };
    for (auto [key, length] : methods) {
        SCOPED_TRACE(key);
        unsigned attributes = 0xff;
        JSValue value = readOwn(prototype, key, &attributes);
        ASSERT_TRUE(value.isObject());
        EXPECT_EQ(attributes, DontEnum);
        EXPECT_EQ(numberValue(readOwn(asObject(value), "length")), length);
        EXPECT_TRUE(callNative(asObject(value), JSValue(string("x"))).isEmpty());
        EXPECT_EQ(takeException(), std::string("String.prototype.") + key + " is not implemented yet");
    }
}

TEST_F(StringClasses, ToStringAndValueOfAnswerOnlyForStringsAndStringObjects)
{
    StringPrototype* prototype = makePrototype();
    for (const char* key : { "toString", "valueOf" }) {
        SCOPED_TRACE(key);
        JSObject* function = ownFunction(prototype, name(key));
        JSString* text = string("x");
        EXPECT_EQ(callNative(function, JSValue(text)), JSValue(text));
        EXPECT_EQ(stringValue(callNative(function, JSValue(wrap("ab")))), "ab");
        EXPECT_EQ(stringValue(callNative(function, JSValue(prototype))), "");
        for (JSValue bad : { jsNumber(1), jsUndefined(), jsNull(), JSValue(plainObject(jsNull())) }) {
            EXPECT_TRUE(callNative(function, bad).isEmpty());
            EXPECT_EQ(takeException(), "Type error");
        }
    }
    // A skeleton method names itself; trimLeft is trimStart.
    EXPECT_TRUE(callNative(ownFunction(prototype, name("trimLeft")), JSValue(string("x"))).isEmpty());
    EXPECT_EQ(takeException(), "String.prototype.trimStart is not implemented yet");
    EXPECT_TRUE(callNative(ownFunction(prototype, name("padEnd")), JSValue(string("x"))).isEmpty());
    EXPECT_EQ(takeException(), "String.prototype.padEnd is not implemented yet");
}

TEST_F(StringClasses, TheConstructorConvertsWhenCalledAndWrapsWhenConstructed)
{
    StringPrototype* prototype = makePrototype();
    StringConstructor* constructor = makeConstructor(prototype);
    EXPECT_EQ(constructor->type(), JSFunctionType);
    EXPECT_EQ(constructor->structure()->typeInfoInlineFlags(), 0x2e);
    EXPECT_EQ(numberValue(readOwn(constructor, "length")), 1);
    EXPECT_EQ(stringValue(readOwn(constructor, "name")), "String");
    unsigned attributes = 0xff;
    EXPECT_EQ(readOwn(constructor, "prototype", &attributes), JSValue(prototype));
    EXPECT_EQ(attributes, ReadOnly | DontEnum | DontDelete);
    for (const char* key : { "fromCharCode", "fromCodePoint", "raw" }) {
        SCOPED_TRACE(key);
        JSValue function = readOwn(constructor, key, &attributes);
        ASSERT_TRUE(function.isObject());
        EXPECT_EQ(attributes, DontEnum);
        EXPECT_EQ(numberValue(readOwn(asObject(function), "length")), 1);
        EXPECT_TRUE(callNative(asObject(function), jsUndefined()).isEmpty());
        EXPECT_EQ(takeException(), std::string("String.") + key + " is not implemented yet");
    }

    struct Case {
        const char* label;
        std::vector<JSValue> arguments;
        const char* called;
        const char* constructed;
    };
    Symbol* symbol = Symbol::createWithDescription(vm(), String("x"_s), string("x"));
    const Case cases[] = {
        { "no argument", {}, "", "" },
        { "undefined", { jsUndefined() }, "undefined", "undefined" },
        { "number", { jsNumber(12) }, "12", "12" },
        { "string", { JSValue(string("abc")) }, "abc", "abc" },
        { "symbol", { JSValue(symbol) }, "Symbol(x)", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::initializer_list<JSValue> none {};
        auto call = [&](bool construct, JSValue thisValue) {
            if (c.arguments.empty())
                return callNative(constructor, thisValue, none, construct);
            return callNative(constructor, thisValue, { c.arguments[0] }, construct);
        };
        EXPECT_EQ(stringValue(call(false, jsUndefined())), c.called);
        JSValue wrapped = call(true, JSValue(constructor));
        if (!c.constructed) {
            EXPECT_TRUE(wrapped.isEmpty());
            EXPECT_NE(takeException(), "");
            continue;
        }
        ASSERT_TRUE(wrapped.isObject());
        EXPECT_EQ(asObject(wrapped)->structure(), globalObject()->stringObjectStructure());
        EXPECT_EQ(stringValue(JSValue(static_cast<StringObject*>(asObject(wrapped))->internalString())), c.constructed);
    }
}

TEST_F(StringClasses, ConstructingThroughAnotherNewTargetTakesItsPrototype)
{
    StringConstructor* constructor = makeConstructor(makePrototype());
    JSObject* subclassPrototype = plainObject(JSValue(globalObject()->objectPrototype()));
    JSFunction* newTarget = JSFunction::create(vm(), globalObject(), 0, String("Sub"_s), notAConstructorHostFunction);
    newTarget->putDirect(vm(), vm().propertyNames->prototype, JSValue(subclassPrototype));
    JSValue wrapped = callNative(constructor, JSValue(newTarget), { JSValue(string("q")) }, true);
    ASSERT_TRUE(wrapped.isObject());
    EXPECT_EQ(asObject(wrapped)->getPrototypeDirect(), JSValue(subclassPrototype));
    EXPECT_EQ(asObject(wrapped)->type(), StringObjectType);
    EXPECT_EQ(numberValue(readOwn(asObject(wrapped), "length")), 1);
}

TEST_F(StringClasses, StringFromCodePointMakesOneOrTwoUnits)
{
    EXPECT_EQ(stringValue(JSValue(stringFromCodePoint(globalObject(), 'A'))), "A");
    JSString* bmp = stringFromCodePoint(globalObject(), 0x20ac);
    EXPECT_EQ(bmp->length(), 1u);
    JSString* pair = stringFromCodePoint(globalObject(), 0x10ffff);
    ASSERT_EQ(pair->length(), 2u);
    String characters = pair->value(globalObject());
    EXPECT_EQ(characters[0], 0xdbff);
    EXPECT_EQ(characters[1], 0xdfff);
    for (uint32_t bad : { 0x110000u, 0xffffffffu }) {
        EXPECT_FALSE(stringFromCodePoint(globalObject(), bad));
        EXPECT_EQ(takeException(), "Arguments contain a value that is out of range of code points");
    }
}

class StringIterators : public StringClasses {
protected:
    static StringIteratorPrototype* makeIteratorPrototype()
    {
        Structure* structure = StringIteratorPrototype::createStructure(vm(), globalObject(), JSValue(globalObject()->objectPrototype()));
        return StringIteratorPrototype::create(vm(), globalObject(), structure);
    }

    static JSStringIterator* iterate(StringIteratorPrototype* prototype, JSString* iterated)
    {
        JSStringIterator* iterator = JSStringIterator::createWithInitialValues(vm(), JSStringIterator::createStructure(vm(), globalObject(), JSValue(prototype)));
        iterator->setInternalField(vm(), JSStringIterator::Field::IteratedString, JSValue(iterated));
        return iterator;
    }

    // The values next gives until done, each as its code units.
    static std::vector<std::vector<UChar>> drain(JSObject* next, JSStringIterator* iterator)
    {
        std::vector<std::vector<UChar>> values;
        for (unsigned step = 0; step < 10; ++step) {
            JSValue result = callNative(next, JSValue(iterator));
            EXPECT_TRUE(result.isObject());
            if (!result.isObject())
                break;
            if (asObject(result)->get(globalObject(), name("done")).asBoolean())
                break;
            String text = asString(asObject(result)->get(globalObject(), name("value")))->value(globalObject());
            std::vector<UChar> units;
            for (unsigned i = 0; i < text.length(); ++i)
                units.push_back(text[i]);
            values.push_back(units);
        }
        return values;
    }
};

TEST_F(StringIterators, ThePrototypeHasNextAndItsTag)
{
    StringIteratorPrototype* prototype = makeIteratorPrototype();
    EXPECT_EQ(prototype->classInfo()->className, std::string("String Iterator"));
    unsigned attributes = 0xff;
    JSValue next = readOwn(prototype, "next", &attributes);
    ASSERT_TRUE(next.isObject());
    EXPECT_EQ(attributes, DontEnum);
    EXPECT_EQ(numberValue(readOwn(asObject(next), "length")), 0);
    EXPECT_EQ(stringValue(readOwn(prototype, vm().propertyNames->symbolToStringTag, &attributes)), "String Iterator");
    EXPECT_EQ(attributes, ReadOnly | DontEnum);

    JSStringIterator* iterator = iterate(prototype, string("a"));
    EXPECT_EQ(iterator->type(), JSStringIteratorType);
    for (JSValue bad : { jsUndefined(), JSValue(plainObject(jsNull())), JSValue(string("a")) }) {
        EXPECT_TRUE(callNative(asObject(next), bad).isEmpty());
        EXPECT_EQ(takeException(), "%StringIteratorPrototype%.next requires that |this| be a String Iterator instance");
    }
}

TEST_F(StringIterators, NextWalksByCodePointAndStaysDone)
{
    StringIteratorPrototype* prototype = makeIteratorPrototype();
    JSObject* next = ownFunction(prototype, name("next"));
    struct Case {
        const char* label;
        std::vector<UChar> text;
        std::vector<std::vector<UChar>> values;
    };
    const Case cases[] = {
        { "pair between letters", { 'a', 0xd83d, 0xde00, 'b' }, { { 'a' }, { 0xd83d, 0xde00 }, { 'b' } } },
        { "lone lead", { 0xd83d }, { { 0xd83d } } },
        { "trail then letter", { 0xde00, 'x' }, { { 0xde00 }, { 'x' } } },
        { "lead at the end", { 'x', 0xd83d }, { { 'x' }, { 0xd83d } } },
        { "empty", {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        JSString* iterated = JSString::create(vm(), c.text.empty() ? String(""_s) : String(std::span<const UChar>(c.text.data(), c.text.size())));
        JSStringIterator* iterator = iterate(prototype, iterated);
        EXPECT_EQ(drain(next, iterator), c.values);
        EXPECT_EQ(iterator->internalField(JSStringIterator::Field::Index), jsNumber(-1));
        // Done stays done.
        EXPECT_TRUE(drain(next, iterator).empty());
    }
}

} // namespace
} // namespace ZVN
