#pragma once

// The realm's BigInt class: the BigInt constructor (callable; constructing
// it throws its own "... is not a constructor" TypeError, so it still counts
// as a constructor) and BigInt.prototype.
//
// Built: BigInt(value), BigInt.prototype.toString and valueOf, and the
// optional math helpers' argument checks. BigInt.asUintN, BigInt.asIntN,
// BigInt.prototype.toLocaleString and the arithmetic of the optional helpers
// throw "BigInt.<name> is not implemented yet" (or
// "BigInt.prototype.<name> ...") until the BigInt arithmetic work builds
// them.

#include "runtime/function/InternalFunction.h"
#include "runtime/object/JSFinalObject.h"

namespace ZVN {

class BigIntConstructor final : public InternalFunction {
public:
    // Record "Function", a child of the internal-function record, with the
    // static table of asUintN and asIntN.
    DECLARE_INFO;

    // Over Function.prototype: InternalFunctionType with the static-table
    // flag.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // The cell with callBigIntConstructor and throwBigIntNotAConstructor,
    // finished with the BigInt prototype.
    static BigIntConstructor* create(VM&, Structure*, JSObject* bigIntPrototype);
    // "length" 1 and "name" "BigInt"; "prototype" (fixed); with
    // useBigIntMathMethods the seven helpers abs, cbrt, max, min, pow, sign
    // and sqrt.
    void finishCreation(VM&, JSObject* bigIntPrototype);

private:
    using InternalFunction::InternalFunction;
};

// BigInt.prototype: a plain object (record "BigInt") whose static table
// holds toString, toLocaleString and valueOf.
class BigIntPrototype final : public JSNonFinalObject {
public:
    DECLARE_INFO;

    // Over Object.prototype: ObjectType with the static-table flag.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static BigIntPrototype* create(VM&, JSGlobalObject*, Structure*);
    // Symbol.toStringTag "BigInt" (read-only, not enumerable); marks the
    // object as a prototype.
    void finishCreation(VM&, JSGlobalObject*);

private:
    using JSNonFinalObject::JSNonFinalObject;
};

EncodedJSValue callBigIntConstructor(JSGlobalObject*, CallFrame*);
// The construct entry: the TypeError "<callee> is not a constructor",
// before any argument is looked at.
EncodedJSValue throwBigIntNotAConstructor(JSGlobalObject*, CallFrame*);
EncodedJSValue bigIntProtoFuncToString(JSGlobalObject*, CallFrame*);
EncodedJSValue bigIntProtoFuncValueOf(JSGlobalObject*, CallFrame*);

} // namespace ZVN
