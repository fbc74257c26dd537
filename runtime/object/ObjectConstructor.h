#pragma once

// The realm's Object constructor: an internal function with Object's call
// and construct entries, its own "length", "name", "prototype" and the
// functions made at creation, and a static table of the rest of the Object
// namespace, reified on first lookup.
//
// Built: getPrototypeOf, setPrototypeOf, isExtensible, create (without a
// properties argument), defineProperty and is. The other functions throw
// "Object.<name> is not implemented yet" until the descriptor, key,
// integrity and copying work builds them.

#include "runtime/function/InternalFunction.h"

namespace ZVN {

class ObjectConstructorFunction final : public InternalFunction {
public:
    // Record "Function", a child of the internal-function record.
    DECLARE_INFO;

    // Over Function.prototype: InternalFunctionType with the static-table
    // flag.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // The cell with callObjectConstructor and constructWithObjectConstructor,
    // finished with the realm's Object prototype.
    static ObjectConstructorFunction* create(VM&, Structure*, JSObject* objectPrototype);
    // "length" 1, "name" "Object", "prototype" (fixed), then getPrototypeOf,
    // getOwnPropertyDescriptor, getOwnPropertyNames, getOwnPropertySymbols,
    // keys, defineProperty, create, values, hasOwn and groupBy, none
    // enumerable, all without transitions.
    void finishCreation(VM&, JSGlobalObject*, JSObject* objectPrototype);

private:
    using InternalFunction::InternalFunction;
};

EncodedJSValue objectConstructorGetPrototypeOf(JSGlobalObject*, CallFrame*);
EncodedJSValue objectConstructorSetPrototypeOf(JSGlobalObject*, CallFrame*);
EncodedJSValue objectConstructorIsExtensible(JSGlobalObject*, CallFrame*);
EncodedJSValue objectConstructorCreate(JSGlobalObject*, CallFrame*);
// Object.is: SameValue of the first two arguments.
EncodedJSValue objectConstructorIs(JSGlobalObject*, CallFrame*);

} // namespace ZVN
