#pragma once

// The call and construct behaviour of the global Object function, and the
// list of numeric prediction kinds that the prediction fuzzer agents draw
// from.

#include "ktl/containers/Vector.h"
#include "runtime/function/CallData.h"

#include <cstdint>
#include <span>

namespace ZVN {

// Object(value): a new empty object for no argument, undefined or null; the
// wrapper of any other primitive; an object itself.
EncodedJSValue callObjectConstructor(JSGlobalObject*, CallFrame*);
// new Object(value): with a new.target other than the callee (a subclass),
// an empty object of the structure derived for new.target, the argument
// ignored; otherwise as the call. Null with an exception pending when the
// structure cannot be derived.
EncodedJSValue constructWithObjectConstructor(JSGlobalObject*, CallFrame*);

// The five numeric prediction bits, in their fixed order: the two int32
// kinds (bits 37, 38), then the double kinds (bits 42, 41, 43).
void numericPredictionList(Vector<uint64_t>& out);
// Replaces out with exactly the given values, in order; a range of 2^31
// bytes or more ends the process.
void copyToVector(Vector<uint64_t>& out, std::span<const uint64_t> values);

} // namespace ZVN
