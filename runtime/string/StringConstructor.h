#pragma once

// The String constructor of a realm (a host function object named "String",
// length 1): called it converts its argument to a string (a symbol gives its
// descriptive string), constructed it makes a string object. Its static
// table holds fromCharCode, fromCodePoint and raw.
//
// Skeleton until the static methods are built: they throw
// "String.<name> is not implemented yet"; calling and constructing work.

#include "runtime/function/JSFunction.h"

namespace ZVN {

class StringPrototype;

class StringConstructor final : public JSFunction {
public:
    using Base = JSFunction;
    DECLARE_INFO;

    static constexpr uint8_t inlineTypeFlags = 0x2e;
    static constexpr uint16_t outOfLineTypeFlags = 0x0405;

    // The constructor, with "prototype" (not writable, enumerable or
    // configurable) added without a transition; its scope is the structure's
    // realm.
    static StringConstructor* create(VM&, Structure*, StringPrototype*);
    // Over Function.prototype.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);

private:
    using JSFunction::JSFunction;
};

EncodedJSValue callString(JSGlobalObject*, CallFrame*);
EncodedJSValue constructString(JSGlobalObject*, CallFrame*);

// The one-code-point string; null with a RangeError pending for a code point
// of 0x110000 or more.
JSString* stringFromCodePoint(JSGlobalObject*, uint32_t codePoint);

} // namespace ZVN
