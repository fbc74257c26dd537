#pragma once

// The realm's Array constructor: [[Call]] and [[Construct]] (new.target in
// the this slot of a construct frame), the one-argument length form shared
// with the interpreter, Array.of and Array.isArray.

#include "runtime/function/InternalFunction.h"
#include "runtime/object/JSValue.h"

namespace ZVN {

class CallFrame;
class JSArray;
class JSGlobalObject;

// The constructor object: an internal function "Array" of length 1 with
// "prototype", the realm's Array species accessor, "of", "isArray", and the
// builtins "from" and "fromAsync".
class ArrayConstructor final : public InternalFunction {
public:
    using Base = InternalFunction;
    DECLARE_INFO;

    // The realm set-up's road: Array's call and construct entries over the
    // structure, finished with Array.prototype.
    static ArrayConstructor* create(VM&, Structure*, JSGlobalObject*, JSObject* arrayPrototype);
    // Over Function.prototype.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    void finishCreation(VM&, JSGlobalObject*, JSObject* arrayPrototype);

private:
    using InternalFunction::InternalFunction;
};

// One argument: a number must be a uint32 length, anything else becomes the
// only element. Null after throwing.
JSArray* constructArrayFromLengthArgument(JSGlobalObject*, JSValue argument, JSValue newTarget);

EncodedJSValue arrayConstructorCall(JSGlobalObject*, CallFrame*);
EncodedJSValue arrayConstructorConstruct(JSGlobalObject*, CallFrame*);
EncodedJSValue arrayConstructorOf(JSGlobalObject*, CallFrame*);
EncodedJSValue arrayConstructorIsArray(JSGlobalObject*, CallFrame*);

} // namespace ZVN
