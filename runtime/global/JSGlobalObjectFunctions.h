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

// The global functions. "parseInt" (length 2, ParseIntIntrinsic) and
// "parseFloat" (length 1) read a number from the start of their argument's
// text; the four URI functions (length 1) code percent-escaped UTF-8 and
// throw a URIError on malformed input; "escape" and "unescape" (length 1)
// code single code units and never fail on their input.
EncodedJSValue hostParseInt(JSGlobalObject*, CallFrame*);
EncodedJSValue hostParseFloat(JSGlobalObject*, CallFrame*);
EncodedJSValue hostDecodeURI(JSGlobalObject*, CallFrame*);
EncodedJSValue hostDecodeURIComponent(JSGlobalObject*, CallFrame*);
EncodedJSValue hostEncodeURI(JSGlobalObject*, CallFrame*);
EncodedJSValue hostEncodeURIComponent(JSGlobalObject*, CallFrame*);
EncodedJSValue hostEscape(JSGlobalObject*, CallFrame*);
EncodedJSValue hostUnescape(JSGlobalObject*, CallFrame*);
// "isNaN" and "isFinite" (length 1): argument 0 as a number, NaN without
// one. A conversion that throws leaves the exception pending.
EncodedJSValue hostIsNaN(JSGlobalObject*, CallFrame*);
EncodedJSValue hostIsFinite(JSGlobalObject*, CallFrame*);
// The builtins' private "toIntegerOrInfinity" and "toLength" (length 1): an
// int32 argument answers without conversion; otherwise NaN counts as +0,
// the number is truncated and -0 becomes +0; toLength clamps to
// [0, 2^53 - 1]. Results that fit are int32s.
EncodedJSValue hostToIntegerOrInfinity(JSGlobalObject*, CallFrame*);
EncodedJSValue hostToLength(JSGlobalObject*, CallFrame*);

// The global "eval" (length 1): no argument gives undefined and anything
// but a string is returned unchanged. Evaluating program text needs the
// compiler and throws "eval is not implemented yet" until it exists.
EncodedJSValue hostEval(JSGlobalObject*, CallFrame*);

// Private functions of the builtins. "makeTypeError" (length 0) returns,
// without throwing, a TypeError whose message is argument 0;
// "setPrototypeDirect" (length 2) gives the this object argument 0 as its
// prototype when that is an object or null, and ignores anything else.
EncodedJSValue hostMakeTypeError(JSGlobalObject*, CallFrame*);
EncodedJSValue hostSetPrototypeDirect(JSGlobalObject*, CallFrame*);

} // namespace ZVN
