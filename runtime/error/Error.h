#pragma once

// Error objects and throwing them. Every script error the engine makes is an
// ErrorInstance: an object with the error's kind, its flags, and its error
// information (the stack trace captured at creation; line, column, source URL
// and the stack text), which stays in the cell until first read. Every throw
// wraps the error in an exception cell once and hands it to the VM.
//
// Line, column, source URL and the stack text are not yet made into
// properties on first read, and the failing expression's source text is not
// yet looked up, so a message appender is stored but never called.

#include "ktl/containers/Vector.h"
#include "ktl/text/ASCIILiteral.h"
#include "ktl/text/String.h"
#include "ktl/text/StringView.h"
#include "runtime/error/StackTraceFrame.h"
#include "runtime/object/JSObject.h"

#include <memory>

namespace ZVN {

class CallLinkInfo;
class Exception;
class ThrowScope;

// The kind of an error; the number selects the realm's structure.
enum class ErrorType : uint8_t {
    Error,
    EvalError,
    RangeError,
    ReferenceError,
    SyntaxError,
    TypeError,
    URIError,
    AggregateError,
    SuppressedError,
    // Accepted by createError(JSGlobalObject*, ErrorType, ...) only: the
    // out-of-memory RangeError.
    OutOfMemoryError,
};

// The runtime-type bits of the value that caused a TypeError.
using RuntimeType = uint16_t;
enum RuntimeTypeBits : RuntimeType {
    TypeFunction = 1,
    TypeUndefined = 2,
    TypeNull = 4,
    TypeBoolean = 8,
    TypeAnyInt = 16,
    TypeNumber = 32,
    TypeString = 64,
    TypeObject = 128,
    TypeSymbol = 256,
    TypeBigInt = 512,
};

// Whether quoted source text is exactly the failing expression.
enum class SourceTextPrecision : uint8_t {
    ExactSource = 0,
    ApproximateSource = 1,
};

class ErrorInstance : public JSObject {
public:
    DECLARE_INFO;

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    // Rewrites a runtime error's message with the failing expression's text.
    using MessageAppender = String (*)(const String& message, StringView sourceText, RuntimeType, SourceTextPrecision);
    using StackTrace = Vector<StackTraceFrame>;

    // Flag bits.
    static constexpr uint8_t stackOverflowErrorFlag = 1 << 0;
    static constexpr uint8_t outOfMemoryErrorFlag = 1 << 1;
    static constexpr uint8_t errorInfoMaterializedFlag = 1 << 2;
    static constexpr uint8_t errorInfoComputedFlag = 1 << 3;
    static constexpr uint8_t stackCapturedExplicitlyFlag = 1 << 4;
    static constexpr uint8_t nativeGetterTypeErrorFlag = 1 << 5;
    static constexpr uint8_t catchableByWasmFlag = 1 << 7;
    // Second flag byte.
    static constexpr uint8_t stackStringLacksHeaderFlag = 1 << 0;

    // The path of the error constructors: the message value (undefined for
    // none) is converted to a string and "cause" read from an options
    // object; null with the exception pending when either throws.
    static ErrorInstance* create(JSGlobalObject*, Structure*, JSValue message, JSValue options, MessageAppender, RuntimeType, ErrorType,
        bool useCurrentFrame, JSObject* caller = nullptr);
    // An error whose error information is already known; no stack is
    // captured.
    static ErrorInstance* createFromParts(JSGlobalObject*, const String& message, ErrorType, unsigned line, const String& sourceURL,
        const String& stackString, const String& cause);
    // A constructed error without stack, message or cause: finishCreation
    // (or the caller) completes it.
    static ErrorInstance* allocate(VM&, Structure*, ErrorType);

    // Captures the stack up to the realm's Error.stackTraceLimit and defines
    // the not-enumerable "message" (when the message is not null) and
    // "cause" (when the cause is not the empty value).
    void finishCreation(VM&, const String& message, JSValue cause, MessageAppender, RuntimeType, bool useCurrentFrame, JSObject* caller = nullptr);
    // The same on behalf of a call site described by a call-link record; no
    // appender.
    void finishCreationForCallLinkInfo(VM&, const String& message, JSValue cause, JSCell* callLinkOwner, CallLinkInfo*);

    ErrorType errorType() const { return m_errorType; }
    uint8_t flags() const { return m_flags; }
    uint8_t secondFlags() const { return m_secondFlags; }
    bool isStackOverflowError() const { return m_flags & stackOverflowErrorFlag; }
    bool isOutOfMemoryError() const { return m_flags & outOfMemoryErrorFlag; }
    bool isNativeGetterTypeError() const { return m_flags & nativeGetterTypeErrorFlag; }
    bool isCatchableByWasm() const { return m_flags & catchableByWasmFlag; }
    // Both also keep WebAssembly catch handlers from catching the error.
    void setStackOverflowError() { m_flags = (m_flags | stackOverflowErrorFlag) & ~catchableByWasmFlag; }
    void setOutOfMemoryError() { m_flags = (m_flags | outOfMemoryErrorFlag) & ~catchableByWasmFlag; }
    void setNativeGetterTypeError() { m_flags |= nativeGetterTypeErrorFlag; }

    MessageAppender messageAppender() const { return m_messageAppender; }
    RuntimeType runtimeType() const { return m_runtimeType; }
    // The frames captured at creation; null when the stack-trace limit was
    // not a number.
    const StackTrace* stackTrace() const { return m_stackTrace.get(); }
    const StackTrace* capturedStackTrace() const { return m_capturedStackTrace.get(); }
    unsigned line() const { return m_line; }
    unsigned column() const { return m_column; }
    const String& sourceURL() const { return m_sourceURL; }
    const String& stackString() const { return m_stackString; }

    // The own "message" when it is a plain string; the null String otherwise.
    String message() const;

    static void destroy(JSCell*);

private:
    ErrorInstance(VM&, Structure*, ErrorType);

    MessageAppender m_messageAppender { nullptr };
    std::unique_ptr<StackTrace> m_stackTrace;
    std::unique_ptr<StackTrace> m_capturedStackTrace;
    uint32_t m_line { 0 };
    uint32_t m_column { 0 };
    String m_sourceURL;
    String m_stackString;
    RuntimeType m_runtimeType { 0 };
    ErrorType m_errorType;
    uint8_t m_flags { catchableByWasmFlag };
    uint8_t m_secondFlags { 0 };
};

// The message of an error made from a script value: the null String for
// undefined, else the value as a string (which may run script and throw).
String errorMessageFromValue(JSGlobalObject*, JSValue message);

// Creation in the realm, with the realm's structure for the kind; a null
// message defines no "message". None of these fail.
JSObject* createError(JSGlobalObject*, const String& message, ErrorInstance::MessageAppender = nullptr);
JSObject* createEvalError(JSGlobalObject*, const String& message, ErrorInstance::MessageAppender = nullptr);
JSObject* createRangeError(JSGlobalObject*, const String& message, ErrorInstance::MessageAppender = nullptr);
JSObject* createReferenceError(JSGlobalObject*, const String& message, ErrorInstance::MessageAppender = nullptr);
JSObject* createSyntaxError(JSGlobalObject*, const String& message, ErrorInstance::MessageAppender = nullptr);
JSObject* createTypeError(JSGlobalObject*, const String& message, ErrorInstance::MessageAppender = nullptr, RuntimeType = 0);
JSObject* createURIError(JSGlobalObject*, const String& message, ErrorInstance::MessageAppender = nullptr);
// By number: 0-6 as above, 9 the out-of-memory error, null for anything else.
JSObject* createError(JSGlobalObject*, ErrorType, const String& message);

JSObject* createNotAnObjectError(JSGlobalObject*, JSValue);
// A description of the value followed by "is not a constructor".
JSObject* createNotAConstructorError(JSGlobalObject*, JSValue);
// A description of the value followed by " is not a function".
JSObject* createNotAFunctionError(JSGlobalObject*, JSValue);
// The description of an instanceof right operand followed by
// "[Symbol.hasInstance] is not a function, undefined, or null".
JSObject* createInvalidHasInstanceError(JSGlobalObject*, JSValue constructor);
// The TypeError "Not enough arguments".
JSObject* createNotEnoughArgumentsError(JSGlobalObject*);
// A TypeError of this realm carrying the message of a value from another
// realm; null with the exception pending when converting it throws.
JSObject* copyErrorAsTypeError(JSGlobalObject*, JSValue);

// The RangeError "Out of memory", flagged so that WebAssembly does not catch
// it.
JSObject* createOutOfMemoryError(JSGlobalObject*);
// "Out of memory: " followed by the detail (the plain form for an empty one).
JSObject* createOutOfMemoryError(JSGlobalObject*, const String& detail);
JSObject* createOutOfMemoryError(JSGlobalObject*, ASCIILiteral detail);
// The RangeError "Maximum call stack size exceeded.", flagged likewise.
JSObject* createStackOverflowError(JSGlobalObject*);

// Each makes the error pending, wrapped in an exception cell unless it is
// one, and returns the empty value. A null error is an invariant failure.
JSValue throwException(JSGlobalObject*, ThrowScope&, JSObject* error);
// "Type error".
JSValue throwTypeError(JSGlobalObject*, ThrowScope&);
// No literal (the null literal) defines no "message".
JSValue throwTypeError(JSGlobalObject*, ThrowScope&, ASCIILiteral message);
JSValue throwTypeError(JSGlobalObject*, ThrowScope&, String message);
JSValue throwOutOfMemoryError(JSGlobalObject*, ThrowScope&);
JSValue throwOutOfMemoryError(JSGlobalObject*, ThrowScope&, const String& detail);
// Made and thrown with the stack room of ErrorCreationStackReserveScope.
JSValue throwStackOverflowError(JSGlobalObject*, ThrowScope&);

// These return the exception cell thrown.
Exception* throwSyntaxError(JSGlobalObject*, ThrowScope&, const String& message);
// "calling <name> constructor without new is invalid".
Exception* throwConstructorCannotBeCalledAsFunctionTypeError(JSGlobalObject*, ThrowScope&, StringView constructorName);
// "The <class>.<property> getter can only be used on instances of <class>",
// flagged as a native getter's error; the exception is also stored in
// result.
Exception* throwGetterTypeError(JSValue& result, JSGlobalObject*, ThrowScope&, const ClassInfo*, PropertyName);
// The EvalError "Code generation from strings disallowed for this context".
Exception* throwCodeGenerationDisallowedError(JSGlobalObject*, ThrowScope&);

// Throws the error of createNotAnObjectError; the exception stays pending.
void throwNotAnObjectError(JSGlobalObject*, JSValue);

// The TypeError "<what> is not implemented yet", thrown by the skeletons of
// builtins whose behaviour is not built.
JSValue throwNotImplementedYet(JSGlobalObject*, ThrowScope&, ASCIILiteral what);

// The whole body of a skeleton native: throws the TypeError "<owner><name>
// is not implemented yet", where <name> is the called function's own name,
// so one native serves every method of a skeleton class. `owner` is the
// prefix the message names the method by, such as "String.prototype.".
// Declare a native per owner with NotImplementedNative below.
EncodedJSValue throwNotImplementedForCallee(JSGlobalObject*, CallFrame*, const char* owner);

template<const char* owner>
EncodedJSValue notImplementedNative(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return throwNotImplementedForCallee(globalObject, callFrame, owner);
}

// Lends error creation the stack between the hard and the soft reserved
// zones: while it lives the VM's soft reserve is reservedZoneSize. The VM
// must be entered.
class ErrorCreationStackReserveScope {
public:
    explicit ErrorCreationStackReserveScope(VM&);
    ~ErrorCreationStackReserveScope();
    ErrorCreationStackReserveScope(const ErrorCreationStackReserveScope&) = delete;
    ErrorCreationStackReserveScope& operator=(const ErrorCreationStackReserveScope&) = delete;

private:
    VM& m_vm;
    size_t m_savedSoftReservedZoneSize;
};

} // namespace ZVN
