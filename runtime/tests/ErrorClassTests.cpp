#include "NativeCallSupport.h"

#include "interpreter/CallFrame.h"
#include "runtime/error/ErrorConstructors.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/Symbol.h"
#include "runtime/options/Options.h"

#include <string>

namespace ZVN {
namespace {

using ErrorClasses = NativeCallTest;

TEST_F(ErrorClasses, ANativeErrorClassCreatesErrorFirst)
{
    // Without the option the set-up makes no SuppressedError, hence no
    // Error, for the global object.
    bool saved = Options::useExplicitResourceManagement();
    Options::useExplicitResourceManagement() = false;
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    Options::useExplicitResourceManagement() = saved;
    EXPECT_FALSE(realm->errorClass().structureProperty().isInitialized());
    EXPECT_FALSE(realm->nativeErrorClass(ErrorType::RangeError).structureProperty().isInitialized());

    Structure* rangeErrorStructure = realm->errorStructure(ErrorType::RangeError);
    ASSERT_TRUE(rangeErrorStructure);
    EXPECT_TRUE(realm->errorClass().structureProperty().isInitialized());
    EXPECT_TRUE(realm->nativeErrorClass(ErrorType::RangeError).structureProperty().isInitialized());
    EXPECT_FALSE(realm->nativeErrorClass(ErrorType::TypeError).structureProperty().isInitialized());

    JSObject* errorPrototype = realm->errorClass().prototype(realm);
    JSObject* rangeErrorPrototype = realm->nativeErrorClass(ErrorType::RangeError).prototype(realm);
    EXPECT_EQ(rangeErrorStructure->storedPrototype(), JSValue(rangeErrorPrototype));
    EXPECT_EQ(prototypeOf(rangeErrorPrototype), errorPrototype);
    EXPECT_EQ(prototypeOf(errorPrototype), realm->objectPrototype());
    JSObject* errorConstructor = realm->errorConstructor(ErrorType::Error);
    JSObject* rangeErrorConstructor = realm->errorConstructor(ErrorType::RangeError);
    EXPECT_EQ(prototypeOf(rangeErrorConstructor), errorConstructor);
    EXPECT_EQ(prototypeOf(errorConstructor), realm->functionPrototype());
    EXPECT_EQ(realm->errorPrototype(), errorPrototype);

    // A class is made once.
    EXPECT_EQ(realm->errorStructure(ErrorType::RangeError), rangeErrorStructure);
    EXPECT_EQ(realm->errorConstructor(ErrorType::RangeError), rangeErrorConstructor);
}

TEST_F(ErrorClasses, ConstructorsNamesLengthsAndPrototypes)
{
    struct Case {
        ErrorType type;
        const char* name;
        int length;
    };
    const Case cases[] = {
        { ErrorType::Error, "Error", 1 },
        { ErrorType::EvalError, "EvalError", 1 },
        { ErrorType::RangeError, "RangeError", 1 },
        { ErrorType::ReferenceError, "ReferenceError", 1 },
        { ErrorType::SyntaxError, "SyntaxError", 1 },
        { ErrorType::TypeError, "TypeError", 1 },
        { ErrorType::URIError, "URIError", 1 },
        { ErrorType::AggregateError, "AggregateError", 2 },
        { ErrorType::SuppressedError, "SuppressedError", 3 },
    };
    JSGlobalObject* realm = globalObject();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* constructor = jsDynamicCast<InternalFunction>(realm->errorConstructor(c.type));
        ASSERT_TRUE(constructor);
        EXPECT_EQ(constructor->type(), InternalFunctionType);
        EXPECT_EQ(constructor->structure()->typeInfoInlineFlags(), 0x06);
        unsigned attributes;
        EXPECT_EQ(own(constructor, "length", attributes), jsNumber(c.length));
        EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
        EXPECT_EQ(stringValue(own(constructor, "name", attributes)), c.name);
        EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
        EXPECT_EQ(constructor->name(), String::fromUTF8(c.name));

        JSObject* prototype = asObject(own(constructor, "prototype", attributes));
        EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
        EXPECT_EQ(prototype, realm->errorStructure(c.type)->storedPrototype().asCell());
        EXPECT_EQ(stringValue(own(prototype, "name", attributes)), c.name);
        EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
        EXPECT_EQ(stringValue(own(prototype, "message", attributes)), "");
        EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
        EXPECT_EQ(own(prototype, "constructor", attributes), JSValue(constructor));
        EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
        EXPECT_TRUE(ownNames(prototype, DontEnumPropertiesMode::Exclude).empty());
        EXPECT_EQ(prototype->classInfo(), c.type == ErrorType::Error ? ErrorPrototypeObject::info() : JSObject::info());

        Structure* instances = realm->errorStructure(c.type);
        EXPECT_EQ(instances->typeInfoType(), ErrorInstanceType);
        EXPECT_EQ(instances->classInfoForCells(), ErrorInstance::info());
        EXPECT_EQ(instances->typeInfoInlineFlags(), 0x08);
    }
    EXPECT_NE(realm->errorStructure(ErrorType::EvalError), realm->errorStructure(ErrorType::URIError));
}

TEST_F(ErrorClasses, ErrorConstructorStaticMembers)
{
    JSObject* error = globalObject()->errorConstructor(ErrorType::Error);
    EXPECT_EQ(ownNames(error, DontEnumPropertiesMode::Include), (std::vector<std::string> { "length", "name", "prototype", "stackTraceLimit", "captureStackTrace", "isError" }));
    EXPECT_EQ(ownNames(error, DontEnumPropertiesMode::Exclude), (std::vector<std::string> { "stackTraceLimit" }));

    unsigned attributes;
    EXPECT_EQ(own(error, "stackTraceLimit", attributes), jsNumber(static_cast<int32_t>(Options::defaultErrorStackTraceLimit())));
    EXPECT_EQ(attributes, 0u);
    EXPECT_TRUE(error->putDirect(vm(), name("stackTraceLimit"), jsNumber(3)));
    EXPECT_EQ(error->getDirect(vm(), name("stackTraceLimit")), jsNumber(3));
    DeletePropertySlot slot;
    EXPECT_TRUE(JSObject::deleteProperty(error, globalObject(), name("stackTraceLimit"), slot));
    EXPECT_TRUE(error->getDirect(vm(), name("stackTraceLimit")).isEmpty());
    // The realm is shared with later tests: leave the limit as it was found.
    error->putDirect(vm(), name("stackTraceLimit"), jsNumber(static_cast<int32_t>(Options::defaultErrorStackTraceLimit())), 0);

    JSObject* captureStackTrace = asObject(own(error, "captureStackTrace", attributes));
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
    EXPECT_EQ(captureStackTrace->get(globalObject(), name("length")), jsNumber(0));
    JSObject* isError = asObject(own(error, "isError", attributes));
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
    EXPECT_EQ(isError->get(globalObject(), name("length")), jsNumber(1));
    EXPECT_EQ(stringValue(isError->get(globalObject(), name("name"))), "isError");
}

TEST_F(ErrorClasses, RuntimeErrorsUseTheirTypesClass)
{
    // The "message" property moves each error one transition away from its
    // class's structure.
    JSObject* error = createError(globalObject(), ErrorType::TypeError, String("bad"_s));
    EXPECT_EQ(error->structure()->previous(), globalObject()->errorStructure(ErrorType::TypeError));
    EXPECT_EQ(prototypeOf(error), globalObject()->nativeErrorClass(ErrorType::TypeError).prototype(globalObject()));
    EXPECT_EQ(createOutOfMemoryError(globalObject())->structure()->previous(), globalObject()->errorStructure(ErrorType::RangeError));
}

TEST_F(ErrorClasses, HostFunctions)
{
    EXPECT_EQ(callNative(errorConstructorIsError, { JSValue(createTypeError(globalObject(), String("x"_s))) }), jsBoolean(true));
    EXPECT_EQ(callNative(errorConstructorIsError, { JSValue(plainObject(jsNull())) }), jsBoolean(false));
    EXPECT_EQ(callNative(errorConstructorIsError, { jsNumber(1) }), jsBoolean(false));

    EXPECT_TRUE(callNative(errorConstructorCaptureStackTrace, { jsNumber(1) }).isEmpty());
    EXPECT_EQ(exceptionMessage(), "captureStackTrace expects the first argument to be an object");
    vm().clearPendingException();

    auto* rangeError = static_cast<InternalFunction*>(globalObject()->errorConstructor(ErrorType::RangeError));
    CallData construct;
    rangeError->methodTable()->constructTargetFor(rangeError, construct);
    ASSERT_EQ(construct.type, CallData::Type::Native);
    EXPECT_EQ(construct.native.function, constructNativeErrorConstructor(ErrorType::RangeError));
    CallData plainCall;
    rangeError->methodTable()->callTargetFor(rangeError, plainCall);
    ASSERT_EQ(plainCall.type, CallData::Type::Native);
    EXPECT_EQ(plainCall.native.function, callNativeErrorConstructor(ErrorType::RangeError));
}

// The six native error constructors' host entries, through a frame of
// callee, this (new.target for construct) and the arguments.
class NativeErrorEntries : public NativeCallTest {
protected:
    static std::string messageOf(JSValue error)
    {
        JSValue message = asObject(error)->getDirect(vm(), name("message"));
        if (!message.isString())
            return "<none>";
        CString text = asString(message)->value(globalObject()).utf8();
        return std::string(text.data(), text.length());
    }
};

TEST_F(NativeErrorEntries, CallAndConstructMakeAnErrorOfTheirType)
{
    const ErrorType types[] = { ErrorType::EvalError, ErrorType::RangeError, ErrorType::ReferenceError, ErrorType::SyntaxError, ErrorType::TypeError,
        ErrorType::URIError };
    for (ErrorType type : types) {
        JSObject* constructor = globalObject()->errorConstructor(type);
        JSObject* prototype = globalObject()->nativeErrorClass(type).prototype(globalObject());
        for (bool construct : { false, true }) {
            SCOPED_TRACE(std::string(errorTypeName(type).characters()) + (construct ? " construct" : " call"));
            NativeFunction entry = construct ? constructNativeErrorConstructor(type) : callNativeErrorConstructor(type);
            JSValue result = callNative(entry, constructor, construct ? JSValue(constructor) : jsUndefined(), { string("x") });
            ASSERT_TRUE(result.isObject());
            auto* error = jsDynamicCast<ErrorInstance>(result.asCell());
            ASSERT_TRUE(error);
            EXPECT_EQ(error->getPrototypeDirect(), JSValue(prototype));
            EXPECT_EQ(messageOf(result), "x");
        }
    }
    // No message: no "message" property.
    JSObject* typeError = globalObject()->errorConstructor(ErrorType::TypeError);
    EXPECT_EQ(messageOf(callNative(callNativeErrorConstructor(ErrorType::TypeError), typeError, jsUndefined(), {})), "<none>");
}

TEST_F(NativeErrorEntries, OptionsGiveTheCause)
{
    JSObject* typeError = globalObject()->errorConstructor(ErrorType::TypeError);
    JSObject* options = plainObject(jsNull());
    options->putDirect(vm(), name("cause"), jsNumber(1));
    JSValue result = callNative(constructNativeErrorConstructor(ErrorType::TypeError), typeError, JSValue(typeError), { string("m"), JSValue(options) });
    ASSERT_TRUE(result.isObject());
    EXPECT_EQ(asObject(result)->getDirect(vm(), name("cause")), jsNumber(1));
    EXPECT_EQ(messageOf(result), "m");
}

TEST_F(NativeErrorEntries, ANewTargetGivesItsPrototypeOrItsRealmsStructure)
{
    JSObject* syntaxError = globalObject()->errorConstructor(ErrorType::SyntaxError);
    // A subclass-like new.target: its "prototype" becomes the instance's.
    JSObject* subclassPrototype = plainObject(JSValue(globalObject()->nativeErrorClass(ErrorType::SyntaxError).prototype(globalObject())));
    JSFunction* subclass = JSFunction::create(vm(), globalObject(), 0, String("Sub"), callNativeErrorConstructor(ErrorType::SyntaxError), 0, 0,
        constructNativeErrorConstructor(ErrorType::SyntaxError));
    subclass->putDirect(vm(), vm().propertyNames->prototype, JSValue(subclassPrototype));
    JSValue result = callNative(constructNativeErrorConstructor(ErrorType::SyntaxError), syntaxError, JSValue(subclass), { string("s") });
    ASSERT_TRUE(result.isObject());
    EXPECT_EQ(asObject(result)->getPrototypeDirect(), JSValue(subclassPrototype));

    // A new.target of another realm whose "prototype" is not an object: that
    // realm's SyntaxError structure.
    JSGlobalObject* other = JSGlobalObject::create(vm());
    JSFunction* foreign = JSFunction::create(vm(), other, 0, String("Foreign"), callNativeErrorConstructor(ErrorType::SyntaxError), 0, 0,
        constructNativeErrorConstructor(ErrorType::SyntaxError));
    foreign->putDirect(vm(), vm().propertyNames->prototype, jsNumber(3));
    result = callNative(constructNativeErrorConstructor(ErrorType::SyntaxError), syntaxError, JSValue(foreign), { string("s") });
    ASSERT_TRUE(result.isObject());
    EXPECT_EQ(asObject(result)->getPrototypeDirect(), JSValue(other->nativeErrorClass(ErrorType::SyntaxError).prototype(other)));
    EXPECT_EQ(asObject(result)->structure()->realm(), other);
}

TEST_F(NativeErrorEntries, AThrowingMessageMakesNoObject)
{
    JSObject* rangeError = globalObject()->errorConstructor(ErrorType::RangeError);
    for (bool construct : { false, true }) {
        NativeFunction entry = construct ? constructNativeErrorConstructor(ErrorType::RangeError) : callNativeErrorConstructor(ErrorType::RangeError);
        JSValue result = callNative(entry, rangeError, construct ? JSValue(rangeError) : jsUndefined(), { JSValue(Symbol::create(vm())) });
        EXPECT_TRUE(result.isEmpty());
        EXPECT_EQ(exceptionMessage(), "Cannot convert a symbol to a string");
        vm().clearPendingException();
    }
}

// String(new TypeError("boom")) is "TypeError: boom": the conversion finds
// toString on Error.prototype through the static table, which makes it an
// own, non-enumerable function on first lookup.
TEST_F(ErrorClasses, ErrorsConvertToNameColonMessage)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    JSObject* errorPrototype = realm->errorClass().prototype(realm);
    EXPECT_EQ(errorPrototype->structure()->typeInfoInlineFlags(), 0x20);
    EXPECT_TRUE(errorPrototype->getDirect(vm(), name("toString")).isEmpty());

    struct Case {
        ErrorType type;
        const char* message;
        const char* expected;
    };
    const Case cases[] = {
        { ErrorType::TypeError, "boom", "TypeError: boom" },
        { ErrorType::RangeError, "x", "RangeError: x" },
        { ErrorType::Error, "plain", "Error: plain" },
        { ErrorType::SyntaxError, nullptr, "SyntaxError" },
        { ErrorType::URIError, "", "URIError" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        JSObject* constructor = realm->errorConstructor(c.type);
        NativeFunction entry = c.type == ErrorType::Error ? constructErrorConstructor : constructNativeErrorConstructor(c.type);
        JSValue error = c.message ? JSValue::decode(entry(realm, HostFrame(JSValue(constructor), { string(c.message) }, JSValue(constructor)).frame()))
                                  : JSValue::decode(entry(realm, HostFrame(JSValue(constructor), {}, JSValue(constructor)).frame()));
        ASSERT_TRUE(error.isObject()) << exceptionMessage();
        JSString* text = error.toString(realm);
        ASSERT_FALSE(vm().exception()) << exceptionMessage();
        EXPECT_EQ(stringValue(JSValue(text)), c.expected);
    }
    // Calling Error as a function makes an error too.
    JSObject* errorConstructor = realm->errorConstructor(ErrorType::Error);
    JSValue called = JSValue::decode(callErrorConstructor(realm, HostFrame(jsUndefined(), { string("c") }, JSValue(errorConstructor)).frame()));
    ASSERT_TRUE(called.isObject());
    EXPECT_EQ(asObject(called)->getPrototypeDirect(), JSValue(errorPrototype));
    EXPECT_EQ(stringValue(JSValue(called.toString(realm))), "Error: c");

    unsigned attributes;
    JSValue toString = errorPrototype->getDirect(vm(), name("toString"), attributes);
    ASSERT_TRUE(toString.isObject());
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
    EXPECT_EQ(asObject(toString)->get(realm, name("length")), jsNumber(0));
    EXPECT_EQ(stringValue(asObject(toString)->get(realm, name("name"))), "toString");
    // The native prototypes inherit it.
    EXPECT_TRUE(realm->nativeErrorClass(ErrorType::EvalError).prototype(realm)->getDirect(vm(), name("toString")).isEmpty());
    EXPECT_EQ(realm->nativeErrorClass(ErrorType::EvalError).prototype(realm)->get(realm, name("toString")), toString);
}

// Error.prototype.toString on objects that are not errors: the name and
// message properties as found, with their defaults and empty parts.
TEST_F(ErrorClasses, ToStringOfErrorLikeObjects)
{
    struct Case {
        const char* label;
        JSValue name;
        JSValue message;
        const char* expected;
    };
    JSString* messageCell = string("only message");
    JSString* nameCell = string("OnlyName");
    const Case cases[] = {
        { "both undefined", JSValue(), JSValue(), "Error" },
        { "name undefined", JSValue(), string("m"), "Error: m" },
        { "message undefined", string("N"), JSValue(), "N" },
        { "empty name", string(""), messageCell, "only message" },
        { "empty message", nameCell, string(""), "OnlyName" },
        { "both empty", string(""), string(""), "" },
        { "numbers", jsNumber(1), jsNumber(2), "1: 2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        JSObject* object = plainObject(jsNull());
        if (!c.name.isEmpty())
            object->putDirect(vm(), name("name"), c.name);
        if (!c.message.isEmpty())
            object->putDirect(vm(), name("message"), c.message);
        JSValue result = callNative(hostErrorToString, nullptr, JSValue(object));
        ASSERT_TRUE(result.isString()) << exceptionMessage();
        EXPECT_EQ(stringValue(result), c.expected);
    }
    // An empty part gives back the other part's own string cell.
    JSObject* object = plainObject(jsNull());
    object->putDirect(vm(), name("name"), string(""));
    object->putDirect(vm(), name("message"), JSValue(messageCell));
    EXPECT_EQ(callNative(hostErrorToString, nullptr, JSValue(object)), JSValue(messageCell));

    // Not an object, or the global object (a scope object): "Type error".
    for (JSValue thisValue : { jsNumber(1), jsUndefined(), JSValue(string("s")), JSValue(globalObject()) }) {
        EXPECT_TRUE(callNative(hostErrorToString, nullptr, thisValue).isEmpty());
        EXPECT_EQ(exceptionMessage(), "Type error");
        vm().clearPendingException();
    }
    // A throwing name conversion propagates.
    JSObject* throwing = plainObject(jsNull());
    throwing->putDirect(vm(), name("name"), JSValue(Symbol::create(vm())));
    EXPECT_TRUE(callNative(hostErrorToString, nullptr, JSValue(throwing)).isEmpty());
    EXPECT_EQ(exceptionMessage(), "Cannot convert a symbol to a string");
    vm().clearPendingException();
}

TEST_F(ErrorClasses, LinkTimeConstantsOfErrorClasses)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    EXPECT_EQ(realm->linkTimeConstant(LinkTimeConstant::SuppressedError), realm->errorConstructor(ErrorType::SuppressedError));
    EXPECT_TRUE(realm->errorClass().structureProperty().isInitialized());
    EXPECT_EQ(realm->linkTimeConstant(LinkTimeConstant::AggregateError), realm->errorConstructor(ErrorType::AggregateError));
    EXPECT_EQ(realm->linkTimeConstant(LinkTimeConstant::ReferenceError), realm->errorConstructor(ErrorType::ReferenceError));
    // Entries nobody registered read as null.
    EXPECT_EQ(realm->linkTimeConstant(LinkTimeConstant::isConstructor), nullptr);
}

} // namespace
} // namespace ZVN
