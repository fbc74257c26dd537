#pragma once

// The RegExp constructor of a realm (an internal function "RegExp", length
// 2) with "prototype", RegExp.escape, Symbol.species and the legacy static
// accessors (input, multiline, lastMatch, lastParen, leftContext,
// rightContext, $1-$9 and their short aliases), which accept only this
// realm's constructor as their this value.
//
// Skeleton until compiled patterns exist: calling and constructing throw
// "RegExp is not implemented yet"; RegExp.escape works. The legacy
// accessors check their receiver; input and the match accessors read the
// empty string while no match has been recorded (nothing records one yet),
// multiline reads false, and setting input or multiline throws.

#include "runtime/function/InternalFunction.h"

namespace ZVN {

class RegExpConstructor final : public InternalFunction {
public:
    using Base = InternalFunction;
    DECLARE_INFO;

    // A constructor is a function with a static property table.
    static constexpr uint8_t inlineTypeFlags = 0x26;
    static constexpr uint16_t outOfLineTypeFlags = 0x0001;

    // The realm set-up's road: the built-in function with RegExp's call and
    // construct entries over the structure, finished with the prototype.
    static RegExpConstructor* create(VM&, Structure*, JSObject* regExpPrototype);
    // Over Function.prototype.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // length 2, name "RegExp", "prototype", "escape" and Symbol.species (the
    // realm's species accessor for RegExp, or a new one when the realm has
    // none yet).
    void finishCreation(VM&, JSObject* regExpPrototype);

private:
    using InternalFunction::InternalFunction;
};

EncodedJSValue callRegExpConstructor(JSGlobalObject*, CallFrame*);
EncodedJSValue constructWithRegExpConstructor(JSGlobalObject*, CallFrame*);
EncodedJSValue regExpEscape(JSGlobalObject*, CallFrame*);

} // namespace ZVN
