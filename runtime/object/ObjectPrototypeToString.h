#pragma once

// Object.prototype.toString: "[object " + tag + "]". Undefined and null,
// every builtin tag and every structure seen before are answered with
// ready-made or cached string cells, without allocation; the cache keeps the
// whole result per structure behind watchpoints on Symbol.toStringTag along
// the prototype chain.

#include "runtime/object/JSValue.h"

namespace ZVN {

class CallFrame;
class JSGlobalObject;
class JSObject;
class VM;

EncodedJSValue objectProtoFuncToString(JSGlobalObject*, CallFrame*);
// The same for a this value; the empty value with an exception pending.
JSValue objectPrototypeToString(JSGlobalObject*, JSValue thisValue);
// The realm's lazily made "toString" host function (length 0).
JSObject* createObjectProtoToStringFunction(VM&, JSGlobalObject*);

} // namespace ZVN
