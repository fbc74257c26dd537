#pragma once

// The FFI's verbose lines (option verboseFFI), one locked data-log line each,
// so that lines of threads creating signatures at the same time stay whole.

namespace KTL {
class String;
}

namespace ZVN::FFI {

class Signature;

// "FFI: interned signature f64(i32,f64)", printed when verboseFFI holds.
void logInternedSignature(const Signature&);
// "[FFI] generated invoke thunk for i64(i64,i64)", once the thunk is linked.
void logGeneratedInvokeThunk(const Signature&);
// "FFI: generated invoke thunk for i64(i64,i64) at 0x...", before the
// signature publishes the thunk.
void logPublishedInvokeThunk(const Signature&, const void* entry);

// "FFI: created JSFFIFunction 'add' i32(i32,i32) target=0x... icStub=false".
void logCreatedFunction(const KTL::String& name, const Signature&, const void* target, bool hasICStub);

// "FFI: created JSFFICallback 0x... signature i32(i32) entrypoint 0x...".
void logCreatedCallback(const void* callback, const Signature&, const void* entry);

} // namespace ZVN::FFI
