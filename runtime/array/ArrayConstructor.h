#pragma once

// The realm's Array constructor: [[Call]] and [[Construct]] (new.target in
// the this slot of a construct frame), the one-argument length form shared
// with the interpreter, Array.of and Array.isArray.

#include "runtime/object/JSValue.h"

namespace ZVN {

class CallFrame;
class JSArray;
class JSGlobalObject;

// One argument: a number must be a uint32 length, anything else becomes the
// only element. Null after throwing.
JSArray* constructArrayFromLengthArgument(JSGlobalObject*, JSValue argument, JSValue newTarget);

EncodedJSValue arrayConstructorCall(JSGlobalObject*, CallFrame*);
EncodedJSValue arrayConstructorConstruct(JSGlobalObject*, CallFrame*);
EncodedJSValue arrayConstructorOf(JSGlobalObject*, CallFrame*);
EncodedJSValue arrayConstructorIsArray(JSGlobalObject*, CallFrame*);

} // namespace ZVN
