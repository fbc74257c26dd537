#pragma once

// Creating and throwing error objects.
//
// Stand-in until the error objects are built: an error is an ErrorInstance
// that carries its kind and message (no properties, no stack trace), and
// throwing it stores it, wrapped in an exception cell, as the VM's pending
// exception.

#include "ktl/text/ASCIILiteral.h"
#include "ktl/text/String.h"
#include "runtime/object/JSObject.h"

namespace ZVN {

class ThrowScope;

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
    OutOfMemoryError,
};

class ErrorInstance : public JSObject {
public:
    DECLARE_INFO;

    static ErrorInstance* create(VM&, Structure*, ErrorType, String message);

    // Adds the message to an error's source text where it occurred.
    using SourceAppender = String (*)(const String& originalMessage, const String& sourceText, uint16_t runtimeType, uint8_t occurrence);
    // Defines the not-enumerable "message" property when the message is not
    // null. The stand-in captures no stack and ignores the cause, the source
    // appender, the runtime type and the frame flag.
    void finishCreation(VM&, const String& message, JSValue cause, SourceAppender, uint16_t runtimeType, bool useCurrentFrame);

    ErrorType errorType() const { return m_errorType; }
    const String& message() const { return m_message; }

    static void destroy(JSCell*);

private:
    ErrorInstance(VM&, Structure*, ErrorType, String&&);

    String m_message;
    ErrorType m_errorType;
};

JSObject* createError(JSGlobalObject*, ErrorType, String message);
JSObject* createTypeError(JSGlobalObject*, String message);
JSObject* createNotAnObjectError(JSGlobalObject*, JSValue);
// A description of the value followed by "is not a constructor".
JSObject* createNotAConstructorError(JSGlobalObject*, JSValue);
// A description of the value followed by " is not a function".
JSObject* createNotAFunctionError(JSGlobalObject*, JSValue);
// The description of an instanceof right operand followed by
// "[Symbol.hasInstance] is not a function, undefined, or null".
JSObject* createInvalidHasInstanceError(JSGlobalObject*, JSValue constructor);

// Each makes the error the pending exception and returns the empty value.
JSValue throwException(JSGlobalObject*, ThrowScope&, JSObject* error);
JSValue throwTypeError(JSGlobalObject*, ThrowScope&, ASCIILiteral message);
JSValue throwTypeError(JSGlobalObject*, ThrowScope&, String message);

// Throws the error of createNotAnObjectError; the exception stays pending.
void throwNotAnObjectError(JSGlobalObject*, JSValue);

// The TypeError "<what> is not implemented yet", thrown by the skeletons of
// builtins whose behaviour is not built.
JSValue throwNotImplementedYet(JSGlobalObject*, ThrowScope&, ASCIILiteral what);

// The RangeError "Out of memory".
JSObject* createOutOfMemoryError(JSGlobalObject*);
// "Out of memory: " followed by the detail (the plain form for an empty one).
JSObject* createOutOfMemoryError(JSGlobalObject*, ASCIILiteral detail);
JSValue throwOutOfMemoryError(JSGlobalObject*, ThrowScope&);
// The RangeError "Maximum call stack size exceeded.".
JSValue throwStackOverflowError(JSGlobalObject*, ThrowScope&);

} // namespace ZVN
