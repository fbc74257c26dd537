#pragma once

// Conversions the global object's functions share with the rest of the
// runtime.

#include "ktl/text/StringView.h"
#include "runtime/object/JSValue.h"

namespace ZVN {

// StringToNumber: white space trimmed, an empty or all-white-space text is 0,
// "Infinity" with an optional sign (that spelling only), unsigned 0x/0o/0b
// integers (correctly rounded however long), otherwise a decimal literal; NaN
// for anything else. Never throws, never allocates.
double jsToNumber(StringView);

// The white space and line terminators that StringToNumber trims.
bool isStrWhiteSpace(UChar);
// The view without that leading and trailing white space.
StringView trimStrWhiteSpace(StringView);

} // namespace ZVN

namespace ZVN {

class CallFrame;
class JSGlobalObject;

// The host functions behind Object.prototype's "__proto__" accessor, the
// shared "get [Symbol.species]", the throw-type-error function and the
// builtins' link-time "enqueueJob". A `this` that is a scope object counts
// as undefined.
EncodedJSValue globalFuncProtoGetter(JSGlobalObject*, CallFrame*);
EncodedJSValue globalFuncProtoSetter(JSGlobalObject*, CallFrame*);
EncodedJSValue globalFuncSpeciesGetter(JSGlobalObject*, CallFrame*);
EncodedJSValue globalFuncThrowTypeError(JSGlobalObject*, CallFrame*);
EncodedJSValue globalFuncEnqueueJob(JSGlobalObject*, CallFrame*);

// The two null setters: the one that ignores the assignment and the one
// that throws.
EncodedJSValue callNullSetterIgnoring(JSGlobalObject*, CallFrame*);
EncodedJSValue callNullSetterThrowing(JSGlobalObject*, CallFrame*);

} // namespace ZVN
