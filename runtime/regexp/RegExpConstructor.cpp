#include "runtime/regexp/RegExpConstructor.h"

#include "interpreter/CallFrame.h"
#include "ktl/text/StringBuilder.h"
#include "runtime/error/Error.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/JSGlobalObjectFunctions.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/regexp/RegExpGlobalData.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>
#include <string>

namespace ZVN {

namespace {

constexpr char regExpOwner[] = "RegExp";

EncodedJSValue regExpConstructorInput(JSGlobalObject*, EncodedJSValue, PropertyName);
bool setRegExpConstructorInput(JSGlobalObject*, EncodedJSValue, EncodedJSValue, PropertyName);
EncodedJSValue regExpConstructorMultiline(JSGlobalObject*, EncodedJSValue, PropertyName);
bool setRegExpConstructorMultiline(JSGlobalObject*, EncodedJSValue, EncodedJSValue, PropertyName);
EncodedJSValue regExpConstructorLastMatch(JSGlobalObject*, EncodedJSValue, PropertyName);
EncodedJSValue regExpConstructorLastParen(JSGlobalObject*, EncodedJSValue, PropertyName);
EncodedJSValue regExpConstructorLeftContext(JSGlobalObject*, EncodedJSValue, PropertyName);
EncodedJSValue regExpConstructorRightContext(JSGlobalObject*, EncodedJSValue, PropertyName);
EncodedJSValue regExpConstructorDollar(JSGlobalObject*, EncodedJSValue, PropertyName);

template<typename T>
uint64_t word(T function) { return reinterpret_cast<uint64_t>(function); }

constexpr unsigned writableAccessor = PropertyAttribute::DontEnum | PropertyAttribute::CustomAccessor;
constexpr unsigned readOnlyAccessor = PropertyAttribute::DontEnum | PropertyAttribute::ReadOnly | PropertyAttribute::CustomAccessor;

#define ZVN_ACCESSOR(name, attributes, getter, setter)                                             \
    {                                                                                              \
        name, staticPropertyNameLengthPlusOne(name), attributes, NoIntrinsic, word(getter), setter \
    }
const StaticPropertyEntry regExpConstructorEntries[] = {
    ZVN_ACCESSOR("input", writableAccessor, regExpConstructorInput, word(setRegExpConstructorInput)),
    ZVN_ACCESSOR("$_", writableAccessor, regExpConstructorInput, word(setRegExpConstructorInput)),
    ZVN_ACCESSOR("multiline", writableAccessor, regExpConstructorMultiline, word(setRegExpConstructorMultiline)),
    ZVN_ACCESSOR("$*", writableAccessor, regExpConstructorMultiline, word(setRegExpConstructorMultiline)),
    ZVN_ACCESSOR("lastMatch", readOnlyAccessor, regExpConstructorLastMatch, 0),
    ZVN_ACCESSOR("$&", readOnlyAccessor, regExpConstructorLastMatch, 0),
    ZVN_ACCESSOR("lastParen", readOnlyAccessor, regExpConstructorLastParen, 0),
    ZVN_ACCESSOR("$+", readOnlyAccessor, regExpConstructorLastParen, 0),
    ZVN_ACCESSOR("leftContext", readOnlyAccessor, regExpConstructorLeftContext, 0),
    ZVN_ACCESSOR("$`", readOnlyAccessor, regExpConstructorLeftContext, 0),
    ZVN_ACCESSOR("rightContext", readOnlyAccessor, regExpConstructorRightContext, 0),
    ZVN_ACCESSOR("$'", readOnlyAccessor, regExpConstructorRightContext, 0),
    ZVN_ACCESSOR("$1", readOnlyAccessor, regExpConstructorDollar, 0),
    ZVN_ACCESSOR("$2", readOnlyAccessor, regExpConstructorDollar, 0),
    ZVN_ACCESSOR("$3", readOnlyAccessor, regExpConstructorDollar, 0),
    ZVN_ACCESSOR("$4", readOnlyAccessor, regExpConstructorDollar, 0),
    ZVN_ACCESSOR("$5", readOnlyAccessor, regExpConstructorDollar, 0),
    ZVN_ACCESSOR("$6", readOnlyAccessor, regExpConstructorDollar, 0),
    ZVN_ACCESSOR("$7", readOnlyAccessor, regExpConstructorDollar, 0),
    ZVN_ACCESSOR("$8", readOnlyAccessor, regExpConstructorDollar, 0),
    ZVN_ACCESSOR("$9", readOnlyAccessor, regExpConstructorDollar, 0),
};
#undef ZVN_ACCESSOR
const StaticPropertyTableData regExpConstructorTable(regExpConstructorEntries);

// The legacy accessors answer only for this realm's own constructor.
bool isRealmConstructor(JSGlobalObject* globalObject, EncodedJSValue thisValue)
{
    JSValue value = JSValue::decode(thisValue);
    if (!value.isCell() || value.asCell()->classInfo() != RegExpConstructor::info())
        return false;
    return static_cast<RegExpConstructor*>(value.asCell())->globalObject() == globalObject;
}

EncodedJSValue throwWrongThis(JSGlobalObject* globalObject, const String& message)
{
    ThrowScope scope(globalObject->vm());
    return JSValue::encode(throwTypeError(globalObject, scope, message));
}

// What the match accessors read: the empty string while no match has been
// recorded; reading a recorded match comes with matching.
EncodedJSValue matchPart(JSGlobalObject* globalObject, const char* what)
{
    VM& vm = globalObject->vm();
    if (!globalObject->regExpGlobalData().cachedResult.lastRegExp)
        return JSValue::encode(jsEmptyString(vm));
    ThrowScope scope(vm);
    StringBuilder message;
    message.append("RegExp."_s);
    message.append(String::fromUTF8(what));
    message.append(" is not implemented yet"_s);
    return JSValue::encode(throwTypeError(globalObject, scope, message.toString()));
}

// The getters of the match parts (lastMatch, lastParen, leftContext,
// rightContext and their $ aliases): the receiver check, then the part.
EncodedJSValue matchPartGetter(JSGlobalObject* globalObject, EncodedJSValue thisValue, ASCIILiteral wrongThisMessage, const char* what)
{
    if (!isRealmConstructor(globalObject, thisValue))
        return throwWrongThis(globalObject, String(wrongThisMessage));
    return matchPart(globalObject, what);
}

// The writes of RegExp.input and RegExp.multiline check their receiver; the
// realm's regular-expression data has no room for the values yet.
bool legacySetter(JSGlobalObject* globalObject, EncodedJSValue thisValue, ASCIILiteral wrongThisMessage, ASCIILiteral what)
{
    ThrowScope scope(globalObject->vm());
    if (!isRealmConstructor(globalObject, thisValue))
        throwTypeError(globalObject, scope, wrongThisMessage);
    else
        throwNotImplementedYet(globalObject, scope, what);
    return false;
}

EncodedJSValue regExpConstructorInput(JSGlobalObject* globalObject, EncodedJSValue thisValue, PropertyName)
{
    if (!isRealmConstructor(globalObject, thisValue))
        return throwWrongThis(globalObject, String("RegExp.input getter requires RegExp constructor as |this|"_s));
    JSString* input = globalObject->regExpGlobalData().cachedResult.lastInput;
    return JSValue::encode(input ? JSValue(input) : JSValue(jsEmptyString(globalObject->vm())));
}

bool setRegExpConstructorInput(JSGlobalObject* globalObject, EncodedJSValue thisValue, EncodedJSValue, PropertyName)
{
    return legacySetter(globalObject, thisValue, "RegExp.input setters require RegExp constructor as |this|"_s, "Setting RegExp.input"_s);
}

EncodedJSValue regExpConstructorMultiline(JSGlobalObject* globalObject, EncodedJSValue thisValue, PropertyName)
{
    if (!isRealmConstructor(globalObject, thisValue))
        return throwWrongThis(globalObject, String("RegExp.multiline getter require RegExp constructor as |this|"_s));
    return JSValue::encode(jsBoolean(false));
}

bool setRegExpConstructorMultiline(JSGlobalObject* globalObject, EncodedJSValue thisValue, EncodedJSValue, PropertyName)
{
    return legacySetter(globalObject, thisValue, "RegExp.multiline setters require RegExp constructor as |this|"_s, "Setting RegExp.multiline"_s);
}

EncodedJSValue regExpConstructorLastMatch(JSGlobalObject* globalObject, EncodedJSValue thisValue, PropertyName)
{
    return matchPartGetter(globalObject, thisValue, "RegExp.lastMatch getter require RegExp constructor as |this|"_s, "lastMatch");
}

EncodedJSValue regExpConstructorLastParen(JSGlobalObject* globalObject, EncodedJSValue thisValue, PropertyName)
{
    return matchPartGetter(globalObject, thisValue, "RegExp.lastParen getter require RegExp constructor as |this|"_s, "lastParen");
}

EncodedJSValue regExpConstructorLeftContext(JSGlobalObject* globalObject, EncodedJSValue thisValue, PropertyName)
{
    return matchPartGetter(globalObject, thisValue, "RegExp.leftContext getter require RegExp constructor as |this|"_s, "leftContext");
}

EncodedJSValue regExpConstructorRightContext(JSGlobalObject* globalObject, EncodedJSValue thisValue, PropertyName)
{
    return matchPartGetter(globalObject, thisValue, "RegExp.rightContext getter require RegExp constructor as |this|"_s, "rightContext");
}

EncodedJSValue regExpConstructorDollar(JSGlobalObject* globalObject, EncodedJSValue thisValue, PropertyName name)
{
    // The digit is the name's second character.
    String text = name.isNull() ? String() : String(name.uid());
    char digit = text.length() == 2 ? static_cast<char>(text[1]) : '?';
    if (!isRealmConstructor(globalObject, thisValue)) {
        StringBuilder message;
        message.append("RegExp.$"_s);
        message.append(static_cast<LChar>(digit));
        message.append(" getters require RegExp constructor as |this|"_s);
        return throwWrongThis(globalObject, message.toString());
    }
    const char names[] = { '$', digit, 0 };
    return matchPart(globalObject, names);
}

} // namespace

const ClassInfo RegExpConstructor::s_info = ZVN_CLASS_INFO("Function", &InternalFunction::s_info, &regExpConstructorTable.table, cellTypeRange(InternalFunctionType, InternalFunctionType), RegExpConstructor);

EncodedJSValue callRegExpConstructor(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return notImplementedNative<regExpOwner>(globalObject, callFrame);
}

EncodedJSValue constructWithRegExpConstructor(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return notImplementedNative<regExpOwner>(globalObject, callFrame);
}

namespace {

bool isSyntaxCharacterOrSolidus(UChar character)
{
    switch (character) {
    case '^':
    case '$':
    case '\\':
    case '.':
    case '*':
    case '+':
    case '?':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '|':
    case '/':
        return true;
    default:
        return false;
    }
}

// The other punctuators, escaped as hexadecimal.
constexpr char otherPunctuators[] = ",-=<>#&!%:;@~'`\"";
static_assert(sizeof(otherPunctuators) == 17);

bool isWhiteSpaceFrom256(UChar character)
{
    return character == 0x1680 || (character >= 0x2000 && character <= 0x200a) || character == 0x202f || character == 0x205f
        || character == 0x3000 || character == 0xfeff;
}

void appendHex(StringBuilder& builder, char prefix, unsigned value, unsigned digits)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    builder.append('\\');
    builder.append(prefix);
    for (unsigned shift = digits * 4; shift;) {
        shift -= 4;
        builder.append(hexDigits[(value >> shift) & 0xf]);
    }
}

} // namespace

EncodedJSValue regExpEscape(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue argument = callFrame->argument(0);
    if (!callFrame->argumentCount() || !argument.isString())
        return JSValue::encode(throwTypeError(globalObject, scope, "RegExp.escape requires a string"_s));
    StringView characters = asString(argument)->view(globalObject);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    unsigned length = characters.length();
    StringBuilder builder;
    builder.reserveCapacity(length);
    for (unsigned i = 0; i < length; ++i) {
        UChar character = characters[i];
        bool isLead = character >= 0xd800 && character <= 0xdbff;
        if (isLead && i + 1 < length && characters[i + 1] >= 0xdc00 && characters[i + 1] <= 0xdfff) {
            // A code point above 0xFFFF is copied as its pair.
            builder.append(character);
            builder.append(characters[++i]);
            continue;
        }
        bool isASCIIAlphanumeric = (character >= '0' && character <= '9') || (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
        if (!builder.length() && isASCIIAlphanumeric)
            appendHex(builder, 'x', character, 2);
        else if (character >= 9 && character <= 13) {
            static constexpr char controlEscapes[] = "tnvfr";
            builder.append('\\');
            builder.append(controlEscapes[character - 9]);
        } else if (isSyntaxCharacterOrSolidus(character)) {
            builder.append('\\');
            builder.append(character);
        } else if (character < 0x80 && std::char_traits<char>::find(otherPunctuators, 16, static_cast<char>(character)))
            appendHex(builder, 'x', character, 2);
        else if (character == 0x20 || character == 0xa0)
            appendHex(builder, 'x', character, 2);
        else if (isWhiteSpaceFrom256(character) || character == 0x2028 || character == 0x2029 || (character >= 0xd800 && character <= 0xdfff))
            appendHex(builder, 'u', character, 4);
        else
            builder.append(character);
    }
    if (builder.hasOverflowed())
        return JSValue::encode(throwOutOfMemoryError(globalObject, scope));
    String result = builder.toString();
    if (result.isEmpty())
        return JSValue::encode(jsEmptyString(vm));
    if (result.length() == 1 && result[0] < 256)
        return JSValue::encode(jsSingleCharacterString(vm, result[0]));
    return JSValue::encode(jsString(vm, result));
}

RegExpConstructor* RegExpConstructor::create(VM& vm, Structure* structure, JSObject* regExpPrototype)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::InternalFunction, RegExpConstructor>();
    auto* constructor = new (memory) RegExpConstructor(vm, structure, callRegExpConstructor, constructWithRegExpConstructor);
    constructor->finishCreation(vm, regExpPrototype);
    return constructor;
}

Structure* RegExpConstructor::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(InternalFunctionType, inlineTypeFlags, outOfLineTypeFlags), info(), NonArray, 0);
}

void RegExpConstructor::finishCreation(VM& vm, JSObject* regExpPrototype)
{
    Base::finishCreation(vm, 2, String("RegExp"_s), true);
    JSGlobalObject* realm = globalObject();
    putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(regExpPrototype),
        PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    putDirectNativeFunction(vm, realm, Identifier::fromString(vm, "escape"), 1, regExpEscape, NoIntrinsic, PropertyAttribute::DontEnum);
    // The realm's shared species accessor of RegExp (index 3).
    GetterSetter* species = realm->speciesGetterSetter(3);
    if (!species) {
        JSFunction* getter = JSFunction::create(vm, realm, 0, String("get [Symbol.species]"_s), globalFuncSpeciesGetter, 0, SpeciesGetterIntrinsic);
        species = GetterSetter::create(vm, realm, getter, nullptr);
    }
    putDirectAccessorWithoutTransition(vm, vm.propertyNames->symbolSpecies, reinterpret_cast<JSCell*>(species),
        PropertyAttribute::Accessor | PropertyAttribute::DontEnum | PropertyAttribute::ReadOnly);
}

} // namespace ZVN
