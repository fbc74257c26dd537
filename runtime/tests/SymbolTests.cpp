#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/Symbol.h"
#include "runtime/tests/StringTestSupport.h"

namespace ZVN {
namespace {

class SymbolTest : public StringTest { };

TEST_F(SymbolTest, OneCellPerKey)
{
    Ref<SymbolStringImpl> key = SymbolStringImpl::create(*String("key").impl());
    Symbol* first = Symbol::create(vm(), key.get());
    EXPECT_EQ(Symbol::create(vm(), key.get()), first);
    EXPECT_EQ(&first->uid(), key.ptr());
    EXPECT_TRUE(vm().heap.isWeakMapRegistered(&vm().symbolMap));
    EXPECT_EQ(first->type(), SymbolType);

    JSValue registered = symbolFor(globalObject(), string("app.key"));
    EXPECT_EQ(symbolFor(globalObject(), string("app.key")), registered);
    EXPECT_NE(symbolFor(globalObject(), string("app.other")), registered);
}

TEST_F(SymbolTest, DescriptionsAndDescriptiveStrings)
{
    JSValue anonymous = callSymbol(globalObject(), JSValue());
    ASSERT_TRUE(anonymous.isSymbol());
    EXPECT_EQ(symbolProtoGetterDescription(globalObject(), anonymous), jsUndefined());
    EXPECT_EQ(stringText(symbolProtoFuncToString(globalObject(), anonymous)), "Symbol()");
    EXPECT_NE(callSymbol(globalObject(), jsUndefined()), anonymous);

    JSString* given = string("tag");
    JSValue tagged = callSymbol(globalObject(), given);
    EXPECT_EQ(symbolProtoGetterDescription(globalObject(), tagged), JSValue(given));
    JSValue printed = symbolProtoFuncToString(globalObject(), tagged);
    EXPECT_EQ(stringText(printed), "Symbol(tag)");
    EXPECT_EQ(symbolProtoFuncToString(globalObject(), tagged), printed);

    EXPECT_EQ(symbolProtoGetterDescription(globalObject(), callSymbol(globalObject(), jsEmptyString(vm()))), JSValue(jsEmptyString(vm())));
    EXPECT_EQ(stringText(symbolProtoGetterDescription(globalObject(), callSymbol(globalObject(), jsNumber(12)))), "12");

    // A symbol made from its key alone describes itself from the key.
    Ref<SymbolStringImpl> oneCharacter = SymbolStringImpl::create(*String("x").impl());
    EXPECT_EQ(Symbol::create(vm(), oneCharacter.get())->description(vm()), vm().smallStrings.singleCharacterString('x'));
    Ref<SymbolStringImpl> wide = SymbolStringImpl::create(*StringImpl::create(std::span<const UChar>(u"\u0101b", 2)).impl());
    EXPECT_EQ(characters(symbolProtoFuncToString(globalObject(), Symbol::create(vm(), wide.get()))), u"Symbol(\u0101b)");

    stringLengthLimits().maxLength8Bit = 10;
    EXPECT_TRUE(symbolProtoFuncToString(globalObject(), callSymbol(globalObject(), string("abc"))).isEmpty());
    EXPECT_EQ(exceptionMessage(), "Out of memory");
    vm().clearPendingException();
    EXPECT_EQ(stringText(symbolProtoFuncToString(globalObject(), callSymbol(globalObject(), string("ab")))), "Symbol(ab)");
}

TEST_F(SymbolTest, KeyForAndThisChecks)
{
    JSValue registered = symbolFor(globalObject(), string("shared"));
    EXPECT_EQ(stringText(symbolKeyFor(globalObject(), registered)), "shared");
    EXPECT_EQ(symbolKeyFor(globalObject(), callSymbol(globalObject(), string("shared"))), jsUndefined());

    const JSValue notSymbols[] = { JSValue(), string("shared"), jsNumber(1) };
    for (JSValue value : notSymbols) {
        EXPECT_TRUE(symbolKeyFor(globalObject(), value).isEmpty());
        EXPECT_EQ(exceptionMessage(), "Symbol.keyFor requires that the first argument be a symbol");
        vm().clearPendingException();
    }

    Symbol* symbol = Symbol::create(vm());
    JSObject* wrapper = JSValue(symbol).toObject(globalObject());
    EXPECT_EQ(symbolProtoFuncValueOf(globalObject(), wrapper), JSValue(symbol));
    EXPECT_TRUE(symbolProtoFuncValueOf(globalObject(), jsNumber(1)).isEmpty());
    EXPECT_EQ(exceptionMessage(), "Symbol.prototype.valueOf requires that |this| be a symbol or a symbol object");
    vm().clearPendingException();
    EXPECT_TRUE(symbolProtoFuncToString(globalObject(), plainObject(jsNull())).isEmpty());
    EXPECT_EQ(exceptionMessage(), "Symbol.prototype.toString requires that |this| be a symbol or a symbol object");
    vm().clearPendingException();
    EXPECT_TRUE(symbolProtoGetterDescription(globalObject(), string("s")).isEmpty());
    EXPECT_EQ(exceptionMessage(), "Symbol.prototype.description requires that |this| be a symbol or a symbol object");
}

TEST_F(SymbolTest, SymbolAndStringOfTheSameTextAreDifferentKeys)
{
    Symbol* symbol = asSymbol(callSymbol(globalObject(), string("same")));
    Identifier stringKey = name("same");
    EXPECT_NE(symbol->propertyName(), PropertyName(stringKey));
    EXPECT_TRUE(symbol->propertyName().isSymbol());
    EXPECT_FALSE(PropertyName(stringKey).isSymbol());
}

} // namespace
} // namespace ZVN
