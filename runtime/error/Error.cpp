#include "runtime/error/Error.h"

#include "interpreter/CallFrame.h"
#include "interpreter/Interpreter.h"
#include "ktl/text/StringBuilder.h"
#include "ktl/text/StringConcatenate.h"
#include "ktl/threading/Locker.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cmath>
#include <new>
#include <optional>

namespace ZVN {

const ClassInfo ErrorInstance::s_info = ZVN_CLASS_INFO("Error", &JSObject::s_info, nullptr, cellTypeRange(ErrorInstanceType, ErrorInstanceType), ErrorInstance);

// The callees of the captured frames are kept as long as the error: the
// frames name them until the stack is formatted, and nothing formats it when
// one of them dies. The traces are swapped under the cell lock.
template<typename Visitor>
void ErrorInstance::visitChildren(JSCell* cell, Visitor& visitor)
{
    auto* error = static_cast<ErrorInstance*>(cell);
    Locker locker { error->cellLock() };
    for (const StackTrace* trace : { error->m_stackTrace.get(), error->m_capturedStackTrace.get() }) {
        if (!trace)
            continue;
        for (const StackTraceFrame& frame : *trace)
            visitor.appendUnbarriered(frame.callee());
    }
}

ZVN_DEFINE_MARK_CHILDREN(ErrorInstance, JSObject)

ErrorInstance::ErrorInstance(VM& vm, Structure* structure, ErrorType type)
    : JSObject(vm, structure)
    , m_errorType(type)
{
}

ErrorInstance* ErrorInstance::allocate(VM& vm, Structure* structure, ErrorType type)
{
    // The fields follow the object header where inline slots would start.
    RELEASE_ASSERT(!structure->inlineCapacity());
    void* memory = vm.heapClient.allocateCell<ClassSpace::ErrorInstance, ErrorInstance>();
    return new (memory) ErrorInstance(vm, structure, type);
}

String errorMessageFromValue(JSGlobalObject* globalObject, JSValue message)
{
    if (message.isUndefined())
        return String();
    if (message.isString())
        return asString(message)->value(globalObject);
    return message.toKTLString(globalObject);
}

ErrorInstance* ErrorInstance::create(JSGlobalObject* globalObject, Structure* structure, JSValue message, JSValue options, MessageAppender appender,
    RuntimeType runtimeType, ErrorType type, bool useCurrentFrame, JSObject* caller)
{
    VM& vm = globalObject->vm();
    String messageText = errorMessageFromValue(globalObject, message);
    if (vm.exceptionAfterServicingTraps())
        return nullptr;

    JSValue cause;
    if (options.isObject()) {
        JSObject* optionsObject = asObject(options);
        PropertySlot slot(options, PropertySlot::InternalMethodType::Get);
        bool found = optionsObject->getPropertySlot(globalObject, vm.propertyNames->cause, slot);
        if (vm.exceptionAfterServicingTraps())
            return nullptr;
        if (found) {
            cause = slot.getValue(globalObject, vm.propertyNames->cause);
            if (vm.exceptionAfterServicingTraps())
                return nullptr;
        }
    }

    ErrorInstance* error = allocate(vm, structure, type);
    error->finishCreation(vm, messageText, cause, appender, runtimeType, useCurrentFrame, caller);
    return error;
}

ErrorInstance* ErrorInstance::createFromParts(JSGlobalObject* globalObject, const String& message, ErrorType type, unsigned line,
    const String& sourceURL, const String& stackString, const String& cause)
{
    VM& vm = globalObject->vm();
    ErrorInstance* error = allocate(vm, globalObject->errorStructure(type), type);
    error->m_line = line;
    error->m_sourceURL = sourceURL;
    {
        Locker locker { error->cellLock() };
        error->m_stackString = stackString;
    }
    if (!stackString.isNull())
        error->m_flags |= errorInfoComputedFlag;
    if (!message.isNull())
        error->putDirect(vm, vm.propertyNames->message, JSValue(jsString(vm, message)), PropertyAttribute::DontEnum);
    if (!cause.isNull())
        error->putDirect(vm, vm.propertyNames->cause, JSValue(jsString(vm, cause)), PropertyAttribute::DontEnum);
    return error;
}

// The number of frames an error of the realm captures; none at all (not even
// an empty trace) when Error.stackTraceLimit is not a number.
static std::optional<size_t> stackTraceLimit(VM& vm, JSGlobalObject* realm)
{
    JSObject* constructor = realm ? realm->errorClass().constructorInitializedOnMainThread() : nullptr;
    if (!constructor)
        return Options::defaultErrorStackTraceLimit();
    JSValue limit = constructor->getDirect(vm, vm.propertyNames->stackTraceLimit);
    if (!limit.isNumber())
        return std::nullopt;
    double number = limit.asNumber();
    if (std::isnan(number))
        return std::nullopt;
    if (number >= 4294967295.0)
        return 4294967295u;
    if (number > 0)
        return static_cast<size_t>(number);
    return 0;
}

// Installs a new frame vector under the cell's lock (the collector reads it
// concurrently); the old one is freed after the lock is released.
static void installStackTrace(VM& vm, ErrorInstance* error, std::unique_ptr<ErrorInstance::StackTrace>& slot, std::unique_ptr<ErrorInstance::StackTrace> trace)
{
    {
        Locker locker { error->cellLock() };
        std::swap(slot, trace);
    }
    vm.writeBarrier(error);
}

static void defineMessageAndCause(VM& vm, ErrorInstance* error, const String& message, JSValue cause)
{
    if (!message.isNull())
        error->putDirect(vm, vm.propertyNames->message, JSValue(jsString(vm, message)), PropertyAttribute::DontEnum);
    if (cause)
        error->putDirect(vm, vm.propertyNames->cause, cause, PropertyAttribute::DontEnum);
}

void ErrorInstance::finishCreation(VM& vm, const String& message, JSValue cause, MessageAppender appender, RuntimeType runtimeType,
    bool useCurrentFrame, JSObject* caller)
{
    m_messageAppender = appender;
    m_runtimeType = runtimeType;

    std::unique_ptr<StackTrace> trace;
    if (std::optional<size_t> limit = stackTraceLimit(vm, structure()->realm())) {
        trace = std::make_unique<StackTrace>();
        if (*limit)
            Interpreter::getStackTrace(vm, this, *trace, useCurrentFrame ? 0 : 1, *limit, caller);
    }
    installStackTrace(vm, this, m_stackTrace, std::move(trace));

    // The failing expression's source text is found through the code block
    // of the error site; no script frame has one yet, so the appender stays
    // stored and the message plain.
    defineMessageAndCause(vm, this, message, cause);
}

void ErrorInstance::finishCreationForCallLinkInfo(VM& vm, const String& message, JSValue cause, JSCell* callLinkOwner, CallLinkInfo* callLinkInfo)
{
    std::unique_ptr<StackTrace> trace;
    if (std::optional<size_t> limit = stackTraceLimit(vm, structure()->realm())) {
        trace = std::make_unique<StackTrace>();
        if (*limit)
            Interpreter::getStackTrace(vm, this, *trace, 0, *limit, nullptr, callLinkOwner, callLinkInfo);
    }
    installStackTrace(vm, this, m_stackTrace, std::move(trace));
    defineMessageAndCause(vm, this, message, cause);
}

String ErrorInstance::message() const
{
    auto* self = const_cast<ErrorInstance*>(this);
    VM& vm = self->vm();
    unsigned attributes = 0;
    JSValue value = self->getDirect(vm, vm.propertyNames->message, attributes);
    if (!value.isString())
        return String();
    StringImpl* impl = asString(value)->tryGetValueImpl();
    return impl ? String(impl) : String();
}

void ErrorInstance::destroy(JSCell* cell)
{
    static_cast<ErrorInstance*>(cell)->~ErrorInstance();
}

// Creation.

static JSObject* createErrorOfType(JSGlobalObject* globalObject, ErrorType type, const String& message, ErrorInstance::MessageAppender appender,
    RuntimeType runtimeType = 0)
{
    VM& vm = globalObject->vm();
    Structure* structure = globalObject->errorStructure(type);
    ErrorInstance* error = ErrorInstance::allocate(vm, structure, type);
    error->finishCreation(vm, message, JSValue(), appender, runtimeType, true);
    return error;
}

JSObject* createError(JSGlobalObject* globalObject, const String& message, ErrorInstance::MessageAppender appender)
{
    return createErrorOfType(globalObject, ErrorType::Error, message, appender);
}

JSObject* createEvalError(JSGlobalObject* globalObject, const String& message, ErrorInstance::MessageAppender appender)
{
    return createErrorOfType(globalObject, ErrorType::EvalError, message, appender);
}

JSObject* createRangeError(JSGlobalObject* globalObject, const String& message, ErrorInstance::MessageAppender appender)
{
    return createErrorOfType(globalObject, ErrorType::RangeError, message, appender);
}

JSObject* createReferenceError(JSGlobalObject* globalObject, const String& message, ErrorInstance::MessageAppender appender)
{
    return createErrorOfType(globalObject, ErrorType::ReferenceError, message, appender);
}

JSObject* createSyntaxError(JSGlobalObject* globalObject, const String& message, ErrorInstance::MessageAppender appender)
{
    return createErrorOfType(globalObject, ErrorType::SyntaxError, message, appender);
}

JSObject* createTypeError(JSGlobalObject* globalObject, const String& message, ErrorInstance::MessageAppender appender, RuntimeType runtimeType)
{
    return createErrorOfType(globalObject, ErrorType::TypeError, message, appender, runtimeType);
}

JSObject* createURIError(JSGlobalObject* globalObject, const String& message, ErrorInstance::MessageAppender appender)
{
    return createErrorOfType(globalObject, ErrorType::URIError, message, appender);
}

JSObject* createError(JSGlobalObject* globalObject, ErrorType type, const String& message)
{
    switch (type) {
    case ErrorType::Error:
    case ErrorType::EvalError:
    case ErrorType::RangeError:
    case ErrorType::ReferenceError:
    case ErrorType::SyntaxError:
    case ErrorType::TypeError:
    case ErrorType::URIError:
        return createErrorOfType(globalObject, type, message, nullptr);
    case ErrorType::OutOfMemoryError:
        return createOutOfMemoryError(globalObject);
    case ErrorType::AggregateError:
    case ErrorType::SuppressedError:
        return nullptr;
    }
    return nullptr;
}

JSObject* createNotAnObjectError(JSGlobalObject* globalObject, JSValue value)
{
    // The description of null and undefined, the only values that get here.
    ASCIILiteral message = value.isNull() ? "null is not an object"_s : "undefined is not an object"_s;
    return createTypeError(globalObject, String(message));
}

void throwNotAnObjectError(JSGlobalObject* globalObject, JSValue value)
{
    ThrowScope scope(globalObject->vm());
    throwException(globalObject, scope, createNotAnObjectError(globalObject, value));
}

// A description of the value: a function by its name; other values by their
// kind until values can be described in full.
static void appendValueDescription(StringBuilder& builder, JSGlobalObject* globalObject, JSValue value)
{
    if (auto* function = value.isCell() ? jsDynamicCast<JSFunction>(value.asCell()) : nullptr) {
        String name = function->nameWithoutCells(globalObject->vm());
        builder.append(name.isEmpty() ? String("function") : name);
    } else if (value.isUndefined())
        builder.append("undefined"_s);
    else if (value.isNull())
        builder.append("null"_s);
    else if (value.isObject())
        builder.append("Object"_s);
    else
        builder.append("Value"_s);
}

static JSObject* createDescribedTypeError(JSGlobalObject* globalObject, JSValue value, ASCIILiteral ending)
{
    StringBuilder builder;
    appendValueDescription(builder, globalObject, value);
    builder.append(ending);
    return createTypeError(globalObject, builder.toString());
}

JSObject* createNotAConstructorError(JSGlobalObject* globalObject, JSValue value)
{
    return createDescribedTypeError(globalObject, value, " is not a constructor"_s);
}

JSObject* createNotAFunctionError(JSGlobalObject* globalObject, JSValue value)
{
    return createDescribedTypeError(globalObject, value, " is not a function"_s);
}

JSObject* createInvalidHasInstanceError(JSGlobalObject* globalObject, JSValue constructor)
{
    return createDescribedTypeError(globalObject, constructor, "[Symbol.hasInstance] is not a function, undefined, or null"_s);
}

JSObject* createNotEnoughArgumentsError(JSGlobalObject* globalObject)
{
    return createTypeError(globalObject, String("Not enough arguments"_s));
}

JSObject* copyErrorAsTypeError(JSGlobalObject* globalObject, JSValue value)
{
    VM& vm = globalObject->vm();
    String message("Error encountered during evaluation"_s);
    if (value.isString())
        message = asString(value)->value(globalObject);
    else if (value.isObject()) {
        JSObject* object = asObject(value);
        JSType type = object->type();
        if (type != GlobalProxyType && type != ProxyObjectType) {
            PropertySlot slot(value, PropertySlot::InternalMethodType::GetOwnProperty);
            bool found = object->methodTable()->getOwnProperty(object, globalObject, vm.propertyNames->message, slot);
            if (vm.exceptionAfterServicingTraps())
                return nullptr;
            if (found && slot.isValue()) {
                JSValue messageValue = slot.plainValue();
                message = messageValue.isString() ? asString(messageValue)->value(globalObject) : messageValue.toKTLString(globalObject);
            }
        }
    } else
        message = value.toKTLString(globalObject);
    if (vm.exceptionAfterServicingTraps())
        return nullptr;
    return createTypeError(globalObject, message);
}

JSObject* createOutOfMemoryError(JSGlobalObject* globalObject)
{
    return createOutOfMemoryError(globalObject, String());
}

JSObject* createOutOfMemoryError(JSGlobalObject* globalObject, const String& detail)
{
    String message = detail.isEmpty() ? String("Out of memory"_s) : makeString("Out of memory: "_s, detail);
    auto* error = static_cast<ErrorInstance*>(createRangeError(globalObject, message));
    error->setOutOfMemoryError();
    return error;
}

JSObject* createOutOfMemoryError(JSGlobalObject* globalObject, ASCIILiteral detail)
{
    return createOutOfMemoryError(globalObject, detail.isEmpty() ? String() : String(detail));
}

JSObject* createStackOverflowError(JSGlobalObject* globalObject)
{
    auto* error = static_cast<ErrorInstance*>(createRangeError(globalObject, String("Maximum call stack size exceeded."_s)));
    error->setStackOverflowError();
    return error;
}

// Throwing.

// Every helper's last step: wrap once and hand to the VM.
static Exception* throwError(JSGlobalObject* globalObject, ThrowScope& scope, JSObject* error)
{
    RELEASE_ASSERT(error);
    return scope.vm().throwException(globalObject, JSValue(error));
}

JSValue throwException(JSGlobalObject* globalObject, ThrowScope& scope, JSObject* error)
{
    throwError(globalObject, scope, error);
    return JSValue();
}

JSValue throwTypeError(JSGlobalObject* globalObject, ThrowScope& scope)
{
    return throwTypeError(globalObject, scope, "Type error"_s);
}

JSValue throwTypeError(JSGlobalObject* globalObject, ThrowScope& scope, ASCIILiteral message)
{
    // The literal's characters are used without a copy.
    return throwException(globalObject, scope, createTypeError(globalObject, String(message)));
}

JSValue throwTypeError(JSGlobalObject* globalObject, ThrowScope& scope, String message)
{
    return throwException(globalObject, scope, createTypeError(globalObject, message));
}

JSValue throwOutOfMemoryError(JSGlobalObject* globalObject, ThrowScope& scope)
{
    return throwException(globalObject, scope, createOutOfMemoryError(globalObject));
}

JSValue throwOutOfMemoryError(JSGlobalObject* globalObject, ThrowScope& scope, const String& detail)
{
    return throwException(globalObject, scope, createOutOfMemoryError(globalObject, detail));
}

JSValue throwStackOverflowError(JSGlobalObject* globalObject, ThrowScope& scope)
{
    // Outside any VM entry there are no entry-based limits to widen: the
    // runtime's own recursion guards throw this error there too.
    std::optional<ErrorCreationStackReserveScope> reserve;
    if (scope.vm().stackPointerAtVMEntry)
        reserve.emplace(scope.vm());
    return throwException(globalObject, scope, createStackOverflowError(globalObject));
}

Exception* throwSyntaxError(JSGlobalObject* globalObject, ThrowScope& scope, const String& message)
{
    return throwError(globalObject, scope, createSyntaxError(globalObject, message));
}

Exception* throwConstructorCannotBeCalledAsFunctionTypeError(JSGlobalObject* globalObject, ThrowScope& scope, StringView constructorName)
{
    return throwError(globalObject, scope, createTypeError(globalObject, makeString("calling "_s, constructorName, " constructor without new is invalid"_s)));
}

Exception* throwGetterTypeError(JSValue& result, JSGlobalObject* globalObject, ThrowScope& scope, const ClassInfo* classInfo, PropertyName propertyName)
{
    ASCIILiteral className = ASCIILiteral::fromLiteralUnsafe(classInfo->className, classInfo->classNameSize);
    StringView property = propertyName.uid() ? StringView(*propertyName.uid()) : StringView();
    String message = makeString("The "_s, className, "."_s, property, " getter can only be used on instances of "_s, className);
    auto* error = static_cast<ErrorInstance*>(createTypeError(globalObject, message));
    error->setNativeGetterTypeError();
    Exception* exception = throwError(globalObject, scope, error);
    result = JSValue(exception);
    return exception;
}

Exception* throwCodeGenerationDisallowedError(JSGlobalObject* globalObject, ThrowScope& scope)
{
    return throwError(globalObject, scope, createEvalError(globalObject, String("Code generation from strings disallowed for this context"_s)));
}

JSValue throwNotImplementedYet(JSGlobalObject* globalObject, ThrowScope& scope, ASCIILiteral what)
{
    return throwTypeError(globalObject, scope, makeString(what, " is not implemented yet"_s));
}

EncodedJSValue throwNotImplementedForCallee(JSGlobalObject* globalObject, CallFrame* callFrame, const char* owner)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    StringBuilder message;
    message.append(String::fromUTF8(owner));
    if (auto* callee = jsDynamicCast<JSFunction>(callFrame->jsCallee()))
        message.append(callee->name(vm));
    message.append(" is not implemented yet"_s);
    return JSValue::encode(throwTypeError(globalObject, scope, message.toString()));
}

ErrorCreationStackReserveScope::ErrorCreationStackReserveScope(VM& vm)
    : m_vm(vm)
    , m_savedSoftReservedZoneSize(vm.currentSoftReservedZoneSize())
{
    RELEASE_ASSERT(vm.stackPointerAtVMEntry);
    vm.setCurrentSoftReservedZoneSize(Options::reservedZoneSize());
    vm.updateStackLimits();
}

ErrorCreationStackReserveScope::~ErrorCreationStackReserveScope()
{
    RELEASE_ASSERT(m_vm.stackPointerAtVMEntry);
    m_vm.setCurrentSoftReservedZoneSize(m_savedSoftReservedZoneSize);
    m_vm.updateStackLimits();
}

} // namespace ZVN
