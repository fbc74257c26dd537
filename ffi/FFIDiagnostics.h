#pragma once

// The FFI's verbose lines (option verboseFFI), one locked data-log line each,
// so that lines of threads creating signatures at the same time stay whole.

namespace ZVN::FFI {

class Signature;

// "FFI: interned signature f64(i32,f64)", printed when verboseFFI holds.
void logInternedSignature(const Signature&);

} // namespace ZVN::FFI
