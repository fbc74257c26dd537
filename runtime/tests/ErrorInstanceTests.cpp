#include "runtime/tests/ObjectModelTestSupport.h"

#include "heap/CompleteSubspace.h"
#include "interpreter/CallFrame.h"
#include "interpreter/Interpreter.h"
#include "parser/SourceCode.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/error/ExceptionFuzz.h"
#include "runtime/function/Construct.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSBoundFunction.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Symbol.h"
#include "runtime/options/Options.h"
#include "runtime/tests/HostFunctionStubs.h"

#include <cmath>
#include <limits>

namespace ZVN {
namespace {

// Hands the stand-in stack capture a fake stack of script frames for the
// duration of the object.
class FakeStack {
public:
    explicit FakeStack(size_t frames)
    {
        for (size_t i = 0; i < frames; ++i)
            m_frames.append(StackTraceFrame::script(nullptr, nullptr, static_cast<uint32_t>(i)));
        Interpreter::setStackForTesting(&m_frames);
    }
    ~FakeStack() { Interpreter::setStackForTesting(nullptr); }

private:
    Vector<StackTraceFrame> m_frames;
};

class ErrorInstanceTest : public ObjectModelTest {
protected:
    void TearDown() override { vm().clearPendingException(); }

    static ErrorInstance* asError(JSValue value)
    {
        auto* error = value.isCell() ? jsDynamicCast<ErrorInstance>(value.asCell()) : nullptr;
        EXPECT_TRUE(error);
        return error;
    }
    static ErrorInstance* pendingError()
    {
        Exception* exception = vm().exception();
        EXPECT_TRUE(exception);
        return exception ? asError(exception->value()) : nullptr;
    }
    static bool hasOwn(JSObject* object, const char* property)
    {
        return static_cast<bool>(object->getDirect(vm(), name(property)));
    }
    static std::string text(const String& string)
    {
        CString utf8 = string.utf8();
        return std::string(utf8.data(), utf8.length());
    }
    static JSObject* errorConstructor() { return globalObject()->errorConstructor(ErrorType::Error); }
};

TEST_F(ErrorInstanceTest, CreateErrorByNumber)
{
    struct Case {
        uint8_t number;
        bool made;
        ErrorType structureType;
    };
    const Case cases[] = {
        { 0, true, ErrorType::Error },
        { 1, true, ErrorType::EvalError },
        { 2, true, ErrorType::RangeError },
        { 3, true, ErrorType::ReferenceError },
        { 4, true, ErrorType::SyntaxError },
        { 5, true, ErrorType::TypeError },
        { 6, true, ErrorType::URIError },
        { 7, false, ErrorType::Error },
        { 8, false, ErrorType::Error },
        { 9, true, ErrorType::RangeError },
        { 10, false, ErrorType::Error },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.number);
        JSObject* object = createError(globalObject(), static_cast<ErrorType>(test.number), String("text"_s));
        if (!test.made) {
            EXPECT_EQ(object, nullptr);
            continue;
        }
        ErrorInstance* error = asError(JSValue(object));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->structure()->storedPrototype(), globalObject()->errorStructure(test.structureType)->storedPrototype());
        if (test.number == 9) {
            EXPECT_EQ(text(error->message()), "Out of memory");
            EXPECT_TRUE(error->isOutOfMemoryError());
            EXPECT_FALSE(error->isCatchableByWasm());
            continue;
        }
        EXPECT_EQ(error->errorType(), test.structureType);
        EXPECT_EQ(text(error->message()), "text");
        EXPECT_TRUE(error->isCatchableByWasm());
        EXPECT_EQ(error->flags(), ErrorInstance::catchableByWasmFlag);
        unsigned attributes = 0;
        error->getDirect(vm(), vm().propertyNames->message, attributes);
        EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
    }
    EXPECT_FALSE(vm().exception());
}

TEST_F(ErrorInstanceTest, OutOfMemoryAndStackOverflowErrorsKeepWebAssemblyOut)
{
    struct Case {
        JSObject* error;
        const char* message;
        bool outOfMemory;
    };
    const Case cases[] = {
        { createOutOfMemoryError(globalObject()), "Out of memory", true },
        { createOutOfMemoryError(globalObject(), String()), "Out of memory", true },
        { createOutOfMemoryError(globalObject(), String(""_s)), "Out of memory", true },
        { createOutOfMemoryError(globalObject(), String("too big"_s)), "Out of memory: too big", true },
        { createOutOfMemoryError(globalObject(), "Function name is too long"_s), "Out of memory: Function name is too long", true },
        { createStackOverflowError(globalObject()), "Maximum call stack size exceeded.", false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.message);
        ErrorInstance* error = asError(JSValue(test.error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorType(), ErrorType::RangeError);
        EXPECT_EQ(text(error->message()), test.message);
        EXPECT_EQ(error->isOutOfMemoryError(), test.outOfMemory);
        EXPECT_EQ(error->isStackOverflowError(), !test.outOfMemory);
        EXPECT_FALSE(error->isCatchableByWasm());
    }
}

TEST_F(ErrorInstanceTest, ThrowTypeErrorMessagesAndTheExceptionCell)
{
    ThrowScope scope(vm());
    EXPECT_FALSE(throwTypeError(globalObject(), scope, ""_s));
    ErrorInstance* empty = pendingError();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->errorType(), ErrorType::TypeError);
    ASSERT_TRUE(hasOwn(empty, "message"));
    EXPECT_EQ(text(empty->message()), "");
    EXPECT_FALSE(empty->message().isNull());

    // The pending exception is one cell whose value is the new error;
    // throwing that cell again leaves the same cell pending.
    Exception* exception = vm().exception();
    EXPECT_EQ(exception->classInfo(), Exception::info());
    EXPECT_EQ(exception->value(), JSValue(empty));
    vm().clearPendingException();
    EXPECT_EQ(vm().throwException(globalObject(), JSValue(exception)), exception);
    EXPECT_EQ(vm().exception(), exception);
    vm().clearPendingException();

    throwTypeError(globalObject(), scope, ASCIILiteral::null());
    ErrorInstance* none = pendingError();
    ASSERT_TRUE(none);
    EXPECT_FALSE(hasOwn(none, "message"));
    vm().clearPendingException();

    throwTypeError(globalObject(), scope);
    EXPECT_EQ(text(pendingError()->message()), "Type error");
    vm().clearPendingException();

    throwSyntaxError(globalObject(), scope, String("bad token"_s));
    EXPECT_EQ(pendingError()->errorType(), ErrorType::SyntaxError);
    EXPECT_EQ(text(pendingError()->message()), "bad token");
    vm().clearPendingException();

    Exception* thrown = throwCodeGenerationDisallowedError(globalObject(), scope);
    EXPECT_EQ(thrown, vm().exception());
    EXPECT_EQ(pendingError()->errorType(), ErrorType::EvalError);
    EXPECT_EQ(text(pendingError()->message()), "Code generation from strings disallowed for this context");
    EXPECT_EQ(pendingError()->messageAppender(), nullptr);
    vm().clearPendingException();

    throwConstructorCannotBeCalledAsFunctionTypeError(globalObject(), scope, StringView(String("Map"_s)));
    EXPECT_EQ(text(pendingError()->message()), "calling Map constructor without new is invalid");
    vm().clearPendingException();

    throwOutOfMemoryError(globalObject(), scope, String("detail"_s));
    EXPECT_EQ(text(pendingError()->message()), "Out of memory: detail");
    EXPECT_TRUE(pendingError()->isOutOfMemoryError());
    vm().clearPendingException();

    throwStackOverflowError(globalObject(), scope);
    EXPECT_TRUE(pendingError()->isStackOverflowError());
    EXPECT_FALSE(pendingError()->isCatchableByWasm());
    EXPECT_EQ(text(pendingError()->message()), "Maximum call stack size exceeded.");
    vm().clearPendingException();

    EXPECT_EQ(text(static_cast<ErrorInstance*>(createNotEnoughArgumentsError(globalObject()))->message()), "Not enough arguments");
}

TEST_F(ErrorInstanceTest, ANullErrorIsNeverThrown)
{
    EXPECT_DEATH(
        {
            ThrowScope scope(vm());
            throwException(globalObject(), scope, createError(globalObject(), ErrorType::AggregateError, String("x"_s)));
        },
        "");
}

const ClassInfo mapLikeInfo = ZVN_CLASS_INFO("Map", &JSObject::s_info, nullptr, noCellTypeRange(), JSObject);

TEST_F(ErrorInstanceTest, GetterErrorsNameTheClassTwice)
{
    ThrowScope scope(vm());
    JSValue result;
    Exception* exception = throwGetterTypeError(result, globalObject(), scope, &mapLikeInfo, name("size"));
    EXPECT_EQ(result, JSValue(exception));
    EXPECT_EQ(vm().exception(), exception);
    ErrorInstance* error = pendingError();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isNativeGetterTypeError());
    String message = error->message();
    EXPECT_EQ(text(message), "The Map.size getter can only be used on instances of Map");
    EXPECT_EQ(message.length(), 56u);
    EXPECT_TRUE(message.is8Bit());
    vm().clearPendingException();

    const UChar wide[] = { 's', 0x0100, 'z', 'e' };
    Identifier wideName = Identifier::fromCharacters(vm(), std::span<const UChar>(wide, 4));
    throwGetterTypeError(result, globalObject(), scope, &mapLikeInfo, wideName);
    String wideMessage = pendingError()->message();
    EXPECT_FALSE(wideMessage.is8Bit());
    EXPECT_EQ(wideMessage.length(), 56u);
    EXPECT_EQ(text(wideMessage), "The Map.s\xC4\x80ze getter can only be used on instances of Map");
}

TEST_F(ErrorInstanceTest, CopyingAnErrorFromAnotherRealm)
{
    JSObject* dataMessage = plainObject(JSValue(globalObject()->objectPrototype()));
    dataMessage->putDirect(vm(), name("message"), jsNumber(42));
    JSObject* getterMessage = plainObject(jsNull());
    getterMessage->putDirect(vm(), name("message"), JSValue(GetterSetter::create(vm(), globalObject(), plainObject(jsNull()), nullptr)), PropertyAttribute::Accessor);
    JSObject* stringMessage = plainObject(jsNull());
    stringMessage->putDirect(vm(), name("message"), JSValue(string("inner")));
    JSObject* noMessage = plainObject(jsNull());

    struct Case {
        const char* label;
        JSValue value;
        const char* message;
    };
    const Case cases[] = {
        { "data 42", JSValue(dataMessage), "42" },
        { "getter", JSValue(getterMessage), "Error encountered during evaluation" },
        { "string property", JSValue(stringMessage), "inner" },
        { "no property", JSValue(noMessage), "Error encountered during evaluation" },
        { "string", JSValue(string("plain text")), "plain text" },
        { "undefined", jsUndefined(), "undefined" },
        { "number", jsNumber(1.5), "1.5" },
        { "null", jsNull(), "null" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        JSObject* copy = copyErrorAsTypeError(globalObject(), test.value);
        ASSERT_TRUE(copy);
        EXPECT_FALSE(vm().exception());
        ErrorInstance* error = asError(JSValue(copy));
        EXPECT_EQ(error->errorType(), ErrorType::TypeError);
        EXPECT_EQ(text(error->message()), test.message);
    }

    // A symbol cannot become a string: the conversion's exception stays.
    JSObject* symbolMessage = plainObject(jsNull());
    symbolMessage->putDirect(vm(), name("message"), JSValue(Symbol::create(vm())));
    for (JSValue value : { JSValue(Symbol::create(vm())), JSValue(symbolMessage) }) {
        EXPECT_EQ(copyErrorAsTypeError(globalObject(), value), nullptr);
        ASSERT_TRUE(vm().exception());
        EXPECT_EQ(text(pendingError()->message()), "Cannot convert a symbol to a string");
        vm().clearPendingException();
    }
}

TEST_F(ErrorInstanceTest, TheStackTraceLimitBoundsTheCapturedFrames)
{
    FakeStack stack(5);
    JSObject* constructor = errorConstructor();
    JSValue original = constructor->getDirect(vm(), vm().propertyNames->stackTraceLimit);
    ASSERT_EQ(original, jsNumber(Options::defaultErrorStackTraceLimit()));
    // Error.stackTraceLimit is the shared realm's: put back on every way out.
    struct Restore {
        JSObject* constructor;
        JSValue original;
        ~Restore() { constructor->putDirect(vm(), vm().propertyNames->stackTraceLimit, original, PropertyAttribute::None); }
    } restore { constructor, original };

    struct Case {
        const char* label;
        JSValue limit;
        int frames; // -1: no trace at all
    };
    const Case cases[] = {
        { "default", original, 5 },
        { "string", JSValue(string("3")), -1 },
        { "NaN", jsNumber(std::numeric_limits<double>::quiet_NaN()), -1 },
        { "absent", JSValue(), -1 },
        { "zero", jsNumber(0), 0 },
        { "negative", jsNumber(-5), 0 },
        { "fraction", jsNumber(2.9), 2 },
        { "one", jsNumber(1), 1 },
        { "infinity", jsNumber(std::numeric_limits<double>::infinity()), 5 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        if (!test.limit) {
            DeletePropertySlot slot;
            ASSERT_TRUE(constructor->methodTable()->deleteProperty(constructor, globalObject(), vm().propertyNames->stackTraceLimit, slot));
        } else
            constructor->putDirect(vm(), vm().propertyNames->stackTraceLimit, test.limit, PropertyAttribute::None);
        auto* error = static_cast<ErrorInstance*>(createTypeError(globalObject(), String("x"_s)));
        if (test.frames < 0)
            EXPECT_EQ(error->stackTrace(), nullptr);
        else {
            ASSERT_NE(error->stackTrace(), nullptr);
            EXPECT_EQ(error->stackTrace()->size(), static_cast<size_t>(test.frames));
        }
    }
}

TEST_F(ErrorInstanceTest, ConstructorPathMessageAndCause)
{
    Structure* structure = globalObject()->errorStructure(ErrorType::Error);
    auto make = [&](JSValue message, JSValue options) {
        return ErrorInstance::create(globalObject(), structure, message, options, nullptr, 0, ErrorType::Error, true);
    };

    ErrorInstance* noMessage = make(jsUndefined(), jsUndefined());
    ASSERT_TRUE(noMessage);
    EXPECT_FALSE(hasOwn(noMessage, "message"));
    EXPECT_FALSE(hasOwn(noMessage, "cause"));

    ErrorInstance* emptyMessage = make(JSValue(vm().smallStrings.emptyString()), jsNumber(5));
    EXPECT_TRUE(hasOwn(emptyMessage, "message"));
    EXPECT_EQ(text(emptyMessage->message()), "");
    EXPECT_FALSE(hasOwn(emptyMessage, "cause"));

    EXPECT_EQ(text(make(jsNumber(12), jsUndefined())->message()), "12");

    JSObject* undefinedCause = plainObject(jsNull());
    undefinedCause->putDirect(vm(), vm().propertyNames->cause, jsUndefined());
    ErrorInstance* withUndefinedCause = make(jsUndefined(), JSValue(undefinedCause));
    unsigned attributes = 0;
    EXPECT_EQ(withUndefinedCause->getDirect(vm(), vm().propertyNames->cause, attributes), jsUndefined());
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);

    // A cause found on the prototype chain counts.
    JSObject* inherited = plainObject(JSValue(undefinedCause));
    undefinedCause->putDirect(vm(), vm().propertyNames->cause, jsNumber(3));
    EXPECT_EQ(make(jsUndefined(), JSValue(inherited))->getDirect(vm(), vm().propertyNames->cause), jsNumber(3));

    EXPECT_FALSE(hasOwn(make(jsUndefined(), JSValue(plainObject(jsNull()))), "cause"));

    // A message that cannot become a string leaves its exception and no
    // error.
    EXPECT_EQ(make(JSValue(Symbol::create(vm())), jsUndefined()), nullptr);
    EXPECT_TRUE(vm().exception());
}

TEST_F(ErrorInstanceTest, ErrorsFromPartsKeepTheirInformationUnmaterialised)
{
    ErrorInstance* error = ErrorInstance::createFromParts(globalObject(), String("m"_s), ErrorType::SyntaxError, 7, String("file.js"_s),
        String("at f"_s), String("why"_s));
    EXPECT_EQ(error->errorType(), ErrorType::SyntaxError);
    EXPECT_EQ(error->line(), 7u);
    EXPECT_EQ(text(error->sourceURL()), "file.js");
    EXPECT_EQ(text(error->stackString()), "at f");
    EXPECT_TRUE(error->flags() & ErrorInstance::errorInfoComputedFlag);
    EXPECT_EQ(error->stackTrace(), nullptr);
    EXPECT_EQ(text(error->message()), "m");
    EXPECT_TRUE(error->getDirect(vm(), vm().propertyNames->cause).isString());
    EXPECT_FALSE(hasOwn(error, "line"));

    ErrorInstance* bare = ErrorInstance::createFromParts(globalObject(), String(), ErrorType::Error, 0, String(), String(), String());
    EXPECT_FALSE(bare->flags() & ErrorInstance::errorInfoComputedFlag);
    EXPECT_FALSE(hasOwn(bare, "message"));
    EXPECT_FALSE(hasOwn(bare, "cause"));
}

TEST_F(ErrorInstanceTest, ExceptionFramesAreCountedAsTheirMemory)
{
    struct Case {
        size_t frames;
        bool reported;
    };
    const Case cases[] = { { 0, false }, { 8, false }, { 9, true }, { 10, true } };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.frames);
        FakeStack stack(test.frames);
        uint64_t before = vm().heap.extraMemorySize();
        Exception* exception = Exception::create(vm(), jsNumber(1));
        uint64_t reported = vm().heap.extraMemorySize() - before;
        EXPECT_EQ(exception->stack().size(), test.frames);
        EXPECT_EQ(reported, test.reported ? test.frames * 32 : 0);
        EXPECT_EQ(exception->methodTable()->memoryFootprint(exception), CompleteSubspace::cellSize(exception) + test.frames * 32);

        Exception* uncaptured = Exception::create(vm(), jsNumber(1), Exception::NoCapture);
        EXPECT_TRUE(uncaptured->stack().isEmpty());
        EXPECT_FALSE(uncaptured->debuggerNotified());
        EXPECT_FALSE(uncaptured->contextValue());
    }
}

TEST_F(ErrorInstanceTest, AnUncaughtThrowCapturesAtMostTheExceptionLimit)
{
    FakeStack stack(Options::exceptionStackTraceLimit() + 5);
    Exception* exception = vm().throwException(globalObject(), jsNumber(2));
    EXPECT_EQ(exception->stack().size(), Options::exceptionStackTraceLimit());
}

TEST_F(ErrorInstanceTest, TheChosenFuzzCheckThrowsOnce)
{
    bool savedUse = Options::useExceptionFuzz();
    unsigned savedAt = Options::fireExceptionFuzzAt();
    Options::useExceptionFuzz() = true;
    // The count is process-wide: aim at the third check from here.
    Options::fireExceptionFuzzAt() = exceptionFuzzCheckCount() + 3;
    void* returnAddress = reinterpret_cast<void*>(uintptr_t(0x1234abcd));
    ThrowScope scope(vm());
    unsigned depth = vm().heap.deferralDepth();

    testing::internal::CaptureStdout();
    for (int check = 1; check <= 4; ++check) {
        SCOPED_TRACE(check);
        doExceptionFuzzing(globalObject(), scope, "CommonSlowPaths", returnAddress);
        EXPECT_EQ(vm().heap.deferralDepth(), depth);
        if (check != 3) {
            EXPECT_FALSE(vm().exception());
            continue;
        }
        ErrorInstance* error = pendingError();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorType(), ErrorType::Error);
        EXPECT_EQ(text(error->message()), "Exception Fuzz");
        vm().clearPendingException();
    }
    std::string printed = testing::internal::GetCapturedStdout();
    char frame[KTL::pointerTextBufferSize];
    KTL::formatPointerDigits(frame, globalObject());
    EXPECT_EQ(printed, std::string("ZVN EXCEPTION FUZZ: Throwing fuzz exception with call frame ") + frame + ", seen in CommonSlowPaths and return address 000000001234ABCD.\n");

    // The default check number never fires.
    Options::fireExceptionFuzzAt() = 0;
    testing::internal::CaptureStdout();
    for (int check = 0; check < 5; ++check)
        doExceptionFuzzing(globalObject(), scope, "JITOperations", returnAddress);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(vm().exception());

    Options::useExceptionFuzz() = savedUse;
    Options::fireExceptionFuzzAt() = savedAt;
}

// A constructor that answers an object whose one property is the new.target
// it received.
EncodedJSValue constructRecordingNewTarget(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    JSObject* object = JSObject::create(vm, JSObject::createStructure(vm, globalObject, jsNull()));
    object->putDirect(vm, Identifier::fromString(vm, "newTarget"), callFrame->thisValue());
    object->putDirect(vm, Identifier::fromString(vm, "first"), callFrame->argument(0));
    return JSValue::encode(JSValue(object));
}

using HostFunctionStubs::returnsUndefined;

TEST_F(ErrorInstanceTest, ConstructThrowsTheCallersMessageForWhatCannotConstruct)
{
    UnlinkedFunctionExecutable* arrow = UnlinkedFunctionExecutable::create(vm(), SourceParseMode::ArrowFunctionMode, String("a"_s), 0);
    arrow->m_constructAbility = 0x80000000u;
    JSFunction* arrowFunction = JSFunction::create(vm(), FunctionExecutable::create(vm(), arrow, true), plainObject(jsNull()), globalObject());
    JSFunction* hostWithoutConstruct = JSFunction::create(vm(), globalObject(), 0, String("f"_s), returnsUndefined);

    struct Case {
        const char* label;
        JSValue value;
    };
    const Case cases[] = {
        { "number", jsNumber(4) },
        { "undefined", jsUndefined() },
        { "string", JSValue(string("s")) },
        { "plain object", JSValue(plainObject(jsNull())) },
        { "arrow function", JSValue(arrowFunction) },
        { "host function without construct entry", JSValue(hostWithoutConstruct) },
        { "bound function over a non-constructor", JSValue(JSBoundFunction::create(vm(), globalObject(), hostWithoutConstruct, jsUndefined(), {}, 0, nullptr, SourceCode())) },
        { "bound function over an arrow function", JSValue(JSBoundFunction::create(vm(), globalObject(), arrowFunction, jsUndefined(), {}, 0, nullptr, SourceCode())) },
    };
    MarkedArgumentBuffer arguments;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(construct(globalObject(), test.value, test.value, arguments, "not a constructor here"_s), nullptr);
        ErrorInstance* error = pendingError();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorType(), ErrorType::TypeError);
        EXPECT_EQ(text(error->message()), "not a constructor here");
        vm().clearPendingException();
    }
}

TEST_F(ErrorInstanceTest, ConstructPassesNewTargetAndArguments)
{
    JSFunction* constructor = JSFunction::create(vm(), globalObject(), 1, String("C"_s), returnsUndefined, 0, 0, constructRecordingNewTarget);
    JSObject* newTarget = plainObject(jsNull());
    MarkedArgumentBuffer arguments;
    arguments.append(jsNumber(9));
    JSObject* made = construct(globalObject(), JSValue(constructor), JSValue(newTarget), arguments, "unused"_s);
    ASSERT_TRUE(made);
    EXPECT_FALSE(vm().exception());
    EXPECT_EQ(made->getDirect(vm(), name("newTarget")), JSValue(newTarget));
    EXPECT_EQ(made->getDirect(vm(), name("first")), jsNumber(9));
}

TEST_F(ErrorInstanceTest, ConstructOfABoundFunctionConstructsItsTargetAndCachesTheAnswer)
{
    JSFunction* constructor = JSFunction::create(vm(), globalObject(), 1, String("C"_s), returnsUndefined, 0, 0, constructRecordingNewTarget);
    JSValue bound[] = { jsNumber(7) };
    JSBoundFunction* function = JSBoundFunction::create(vm(), globalObject(), constructor, jsUndefined(), bound, 0, nullptr, SourceCode());
    ASSERT_TRUE(function);
    EXPECT_EQ(function->canConstructState(), JSBoundFunction::canConstructUnknown);
    MarkedArgumentBuffer arguments;
    arguments.append(jsNumber(9));
    // new.target that is the bound function reaches the target as the target.
    JSObject* made = construct(globalObject(), JSValue(function), JSValue(function), arguments, "unused"_s);
    ASSERT_TRUE(made);
    EXPECT_FALSE(vm().exception());
    EXPECT_EQ(function->canConstructState(), 1);
    EXPECT_EQ(made->getDirect(vm(), name("newTarget")), JSValue(constructor));
    EXPECT_EQ(made->getDirect(vm(), name("first")), jsNumber(7));
    CallData data = getConstructData(function);
    ASSERT_EQ(data.type, CallData::Type::Native);
    EXPECT_TRUE(data.native.isBoundFunction);
    EXPECT_EQ(data.native.function, boundFunctionConstruct);
}

} // namespace
} // namespace ZVN
