#pragma once

// The Math namespace object: its constants, Symbol.toStringTag and its
// functions, each a native function with its intrinsic. Every function
// behaves except Math.sumPrecise, which throws "Math.sumPrecise is not
// implemented yet" until the exact summation is built. Math.random draws
// from the realm's weak random generator.

#include "runtime/function/CallData.h"
#include "runtime/object/JSFinalObject.h"

namespace ZVN {

class MathObject final : public JSNonFinalObject {
public:
    DECLARE_INFO;

    // Over the given prototype: cell type 33, no inline slots.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static MathObject* create(VM&, Structure*);
    void finishCreation(VM&, JSGlobalObject*);

private:
    using JSNonFinalObject::JSNonFinalObject;
};

// Math.min's body, which the realm's link-time "min" function shares: the
// least argument after converting every one in order; +Infinity for none,
// NaN when any is NaN, -0 below +0.
EncodedJSValue mathMin(JSGlobalObject*, CallFrame*);

} // namespace ZVN
