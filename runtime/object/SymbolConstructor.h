#pragma once

// The Symbol class of a realm: the Symbol constructor (an internal function
// "Symbol", length 0: called it makes a new symbol, constructed it throws)
// with "prototype", the fifteen well-known symbols and, in its static
// table, "for" and "keyFor"; and Symbol.prototype (an ordinary object whose
// static table holds "description", "toString" and "valueOf", plus
// Symbol.toPrimitive and Symbol.toStringTag).

#include "runtime/function/InternalFunction.h"

namespace ZVN {

class SymbolPrototype final : public JSObject {
public:
    using Base = JSObject;
    DECLARE_INFO;

    static constexpr uint8_t inlineTypeFlags = 0x20;

    // The realm set-up's road: the object of the structure (made by
    // createStructure over Object.prototype), finished.
    static SymbolPrototype* create(VM&, JSGlobalObject*, Structure*);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // Symbol.toPrimitive and Symbol.toStringTag; the structure is marked as
    // one that may serve as a prototype.
    void finishCreation(VM&, JSGlobalObject*);
};

class SymbolConstructor final : public InternalFunction {
public:
    using Base = InternalFunction;
    DECLARE_INFO;

    static constexpr uint8_t inlineTypeFlags = 0x26;
    static constexpr uint16_t outOfLineTypeFlags = 0x0001;

    // The realm set-up's road: the built-in function with Symbol's call and
    // construct entries over the structure, finished with the prototype.
    static SymbolConstructor* create(VM&, Structure*, JSObject* symbolPrototype);
    // Over Function.prototype.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // length 0, name "Symbol", "prototype" and the well-known symbols, all
    // read-only, hidden and permanent.
    void finishCreation(VM&, JSObject* symbolPrototype);

    static EncodedJSValue call(JSGlobalObject*, CallFrame*);
    // Throws the "is not a constructor" TypeError.
    static EncodedJSValue construct(JSGlobalObject*, CallFrame*);

private:
    using InternalFunction::InternalFunction;
};

// Host functions over the Symbol builtins of runtime/object/Symbol.h.
EncodedJSValue symbolConstructorKeyFor(JSGlobalObject*, CallFrame*);
EncodedJSValue symbolPrototypeToString(JSGlobalObject*, CallFrame*);
// Also Symbol.prototype[Symbol.toPrimitive].
EncodedJSValue symbolPrototypeValueOf(JSGlobalObject*, CallFrame*);

} // namespace ZVN
