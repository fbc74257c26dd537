#pragma once

// The Boolean class of a realm: Boolean.prototype (a Boolean object holding
// false, with "toString" and "valueOf") and the Boolean constructor
// ("Boolean", length 1): called it converts its argument, constructed it
// wraps the converted value.

#include "runtime/object/JSValue.h"

namespace ZVN {

class CallFrame;
class JSGlobalObject;
class JSObject;
class VM;

// Adds "toString" and "valueOf" to the Boolean prototype cell.
void finishBooleanPrototype(JSObject* prototype, VM&, JSGlobalObject*);
// The constructor, with its "prototype" (not writable, enumerable or
// configurable).
JSObject* createBooleanConstructor(VM&, JSGlobalObject*, JSObject* prototype);

EncodedJSValue booleanConstructorCall(JSGlobalObject*, CallFrame*);
EncodedJSValue booleanConstructorConstruct(JSGlobalObject*, CallFrame*);
EncodedJSValue booleanProtoFuncToString(JSGlobalObject*, CallFrame*);
EncodedJSValue booleanProtoFuncValueOf(JSGlobalObject*, CallFrame*);

} // namespace ZVN
