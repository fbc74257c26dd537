#pragma once

// What the end-to-end groups share: a script-style call of a function
// object, and the makers of the objects they call, each counting its own
// checks.

#include "ffi/FFIType.h"
#include "runtime/object/JSValue.h"

#include <initializer_list>

namespace ZVN {
class JSFFICallback;
class JSFFIFunction;
class JSObject;
class MarkedArgumentBuffer;
} // namespace ZVN

namespace ZVN::Korvel {

// Calls callee with this undefined; a callee that cannot be called or an
// exception left pending counts as one failed check, prints its line and
// gives undefined. A successful call counts nothing.
JSValue callFunction(JSValue callee, const MarkedArgumentBuffer& arguments);
JSValue callFunction(JSValue callee, std::initializer_list<JSValue> arguments);

// "!!signature" and "!!function"; the function is protected from collection.
JSFFIFunction* makeFFIFunction(std::initializer_list<FFI::Type> arguments, FFI::Type returnType, const void* target, const char* name);
// "!!signature", "!!callback" and "callback->nativeEntrypoint()"; the
// callback is protected from collection.
JSFFICallback* makeFFICallback(std::initializer_list<FFI::Type> arguments, FFI::Type returnType, JSObject* callable);

} // namespace ZVN::Korvel
