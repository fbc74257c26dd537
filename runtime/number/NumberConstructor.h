#pragma once

// The realm's Number class: the Number constructor (a native function with
// the Number intrinsic), Number.prototype (a Number object holding int32 0)
// and the helpers the number and BigInt methods share.
//
// Built: Number called and constructed, the Number.is* functions, the
// constants, valueOf and toString. toLocaleString, toFixed, toExponential
// and toPrecision throw "Number.prototype.<name> is not implemented yet"
// until the number formatting work builds them.

#include "runtime/function/JSFunction.h"

namespace ZVN {

class NumberObject;

class NumberConstructor final : public JSFunction {
public:
    // Record "Function", a child of the ordinary function record, whose
    // static table holds isFinite, isNaN and isSafeInteger.
    DECLARE_INFO;

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // The function cell over the VM's host-function record (Number, length
    // 1), finished with its own properties: "prototype", the eight
    // constants, "parseInt" and "parseFloat" (the realm's global functions)
    // and "isInteger".
    static NumberConstructor* create(VM&, Structure*, JSObject* numberPrototype);

private:
    NumberConstructor(VM&, Structure*, JSObject* scope, JSCell* executable);
    void finishCreation(VM&, JSGlobalObject*, JSObject* numberPrototype);
};

// Number.prototype. Its cells are NumberObject cells; only the class record
// (named "Number", child of NumberObject's, with the static table of
// toLocaleString, valueOf, toFixed, toExponential and toPrecision) differs.
class NumberPrototype {
public:
    static const ClassInfo s_info;
    static constexpr const ClassInfo* info() { return &s_info; }

    // Over the given prototype (Object.prototype): NumberObjectType with the
    // static-table flag.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // The cell holding int32 0, with "toString" (the realm's shared
    // Number.prototype.toString function, not enumerable), marked as a
    // prototype.
    static NumberObject* create(VM&, JSGlobalObject*, Structure*);

    NumberPrototype() = delete;
};

// The number a Number method was called on: an int32 or double this, or the
// internal number of a Number object. Otherwise throws the TypeError
// "thisNumberValue called on incompatible <typeof this>"; nothing is then
// returned.
std::optional<double> thisNumberValue(JSGlobalObject*, JSValue thisValue);

// The radix of a toString(radix) call: 10 for undefined, else the argument
// as an integer from 2 to 36. 0 with an exception pending: a conversion
// threw or the RangeError "toString() radix argument must be between 2 and
// 36" was thrown.
unsigned toStringRadixFromArgument(JSGlobalObject*, JSValue);

// The host functions.
EncodedJSValue callNumberConstructor(JSGlobalObject*, CallFrame*);
EncodedJSValue constructNumberConstructor(JSGlobalObject*, CallFrame*);
EncodedJSValue numberConstructorFuncIsFinite(JSGlobalObject*, CallFrame*);
EncodedJSValue numberConstructorFuncIsNaN(JSGlobalObject*, CallFrame*);
EncodedJSValue numberConstructorFuncIsSafeInteger(JSGlobalObject*, CallFrame*);
EncodedJSValue numberConstructorFuncIsInteger(JSGlobalObject*, CallFrame*);
EncodedJSValue numberProtoFuncValueOf(JSGlobalObject*, CallFrame*);
// The body of the realm's shared Number.prototype.toString function
// ("toString", length 1, NumberPrototypeToStringIntrinsic).
EncodedJSValue numberProtoFuncToString(JSGlobalObject*, CallFrame*);

} // namespace ZVN
