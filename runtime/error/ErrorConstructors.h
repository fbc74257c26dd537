#pragma once

// The pieces of the error classes that the realm assembles: the prototypes'
// finishing, the constructors' classes and finishing, and their host
// functions.
//
// Stand-in until the Error constructors are built: calling or constructing
// AggregateError and Error.captureStackTrace on an object throw the
// TypeError "... is not implemented yet".

#include "runtime/error/Error.h"
#include "runtime/function/InternalFunction.h"

namespace ZVN {

// The type's name ("Error" .. "OutOfMemoryError").
ASCIILiteral errorTypeName(ErrorType);

// Error.prototype's class: an ordinary object class named "Object" whose
// static table holds "toString".
class ErrorPrototypeObject : public JSObject {
public:
    DECLARE_INFO;
};

// "name" (the name as a string) and "message" (the empty string), not
// enumerable, added without transitions.
void finishErrorPrototype(JSObject* prototype, VM&, const String& name);
void finishAggregateErrorPrototype(JSObject* prototype, VM&);
void finishSuppressedErrorPrototype(JSObject* prototype, VM&);

class ErrorConstructorFunction : public InternalFunction {
public:
    DECLARE_INFO;
    static ErrorConstructorFunction* create(VM&, Structure*);
    // "length" 1, "name", "prototype", "stackTraceLimit", "captureStackTrace"
    // and "isError".
    void finishCreation(VM&, JSObject* prototype);

    // Used by create only.
    ErrorConstructorFunction(VM& vm, Structure* structure, NativeFunction call, NativeFunction construct)
        : InternalFunction(vm, structure, call, construct)
    {
    }
};

// EvalError .. URIError.
class NativeErrorConstructorFunction : public InternalFunction {
public:
    DECLARE_INFO;
    static NativeErrorConstructorFunction* create(VM&, Structure*, ErrorType);
    void finishCreation(VM&, JSObject* prototype, ErrorType);

    // Used by create only.
    NativeErrorConstructorFunction(VM& vm, Structure* structure, NativeFunction call, NativeFunction construct)
        : InternalFunction(vm, structure, call, construct)
    {
    }
};

class AggregateErrorConstructorFunction : public InternalFunction {
public:
    DECLARE_INFO;
    static AggregateErrorConstructorFunction* create(VM&, Structure*);
    void finishCreation(VM&, JSObject* prototype);

    // Used by create only.
    AggregateErrorConstructorFunction(VM& vm, Structure* structure, NativeFunction call, NativeFunction construct)
        : InternalFunction(vm, structure, call, construct)
    {
    }
};

class SuppressedErrorConstructorFunction : public InternalFunction {
public:
    DECLARE_INFO;
    static SuppressedErrorConstructorFunction* create(VM&, Structure*);
    void finishCreation(VM&, JSObject* prototype);

    // Used by create only.
    SuppressedErrorConstructorFunction(VM& vm, Structure* structure, NativeFunction call, NativeFunction construct)
        : InternalFunction(vm, structure, call, construct)
    {
    }
};

EncodedJSValue callErrorConstructor(JSGlobalObject*, CallFrame*);
EncodedJSValue constructErrorConstructor(JSGlobalObject*, CallFrame*);
// The pair of a native error type (EvalError .. URIError).
NativeFunction callNativeErrorConstructor(ErrorType);
NativeFunction constructNativeErrorConstructor(ErrorType);
EncodedJSValue callAggregateErrorConstructor(JSGlobalObject*, CallFrame*);
EncodedJSValue constructAggregateErrorConstructor(JSGlobalObject*, CallFrame*);
EncodedJSValue callSuppressedErrorConstructor(JSGlobalObject*, CallFrame*);
EncodedJSValue constructSuppressedErrorConstructor(JSGlobalObject*, CallFrame*);
// Throws "captureStackTrace expects the first argument to be an object" for
// a non-object.
EncodedJSValue errorConstructorCaptureStackTrace(JSGlobalObject*, CallFrame*);
// Error.prototype.toString: "<name>: <message>", with "Error" for an
// undefined name and either part alone when the other is empty; the
// TypeError "Type error" for a this value that is not an object.
EncodedJSValue hostErrorToString(JSGlobalObject*, CallFrame*);
// Whether the argument is an error instance.
EncodedJSValue errorConstructorIsError(JSGlobalObject*, CallFrame*);

} // namespace ZVN
