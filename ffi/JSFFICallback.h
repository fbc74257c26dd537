#pragma once

// A callback object: native code calls a script function through it. It
// wraps a callable and an FFI signature and owns a generated entry point (the
// callback thunk) that native code calls like any function of that
// signature. Script sees an object with the read-only properties "ptr" (the
// entry point's address, null once closed) and "threadsafe", and the
// prototype method "close". Until closed, the realm's FFIContext keeps the
// object alive, so native code may keep calling the entry point.

#include "assembler/ExecutableAllocator.h"
#include "ffi/FFISignature.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/RefPtr.h"
#include "runtime/object/JSFinalObject.h"

#include <cstdint>
#include <span>

namespace ZVN {

class AbstractSlotVisitor;
class SlotVisitor;

class JSFFICallback final : public JSNonFinalObject {
public:
    DECLARE_INFO;

    // Null with an exception pending: "vek:ffi requires the JIT" without the
    // JIT, the no-threadsafe-dispatch TypeError when threadsafe is asked
    // for, the out-of-memory error without executable memory. The structure
    // is the realm's (structureForRealm) when null.
    static JSFFICallback* create(VM&, JSGlobalObject*, Structure*, JSObject* callable, RefPtr<FFI::Signature>&&, bool threadsafe);
    static Structure* structureForRealm(VM&, JSGlobalObject*);

    JSObject* callable() const { return m_callable; }
    void* nativeEntrypoint() const { return m_entry; }
    FFI::Signature& signature() const { return *m_signature; }
    bool isClosed() const { return m_closed; }

    // Stops keeping the object alive and hides its address ("ptr" becomes
    // null); the entry point keeps working while the object lives.
    // Idempotent.
    void close();

    // Copies the bytes and a NUL into the callback's own buffer and returns
    // it; valid until the callback returns a string again or dies.
    const char* storeReturnedCString(std::span<const char>);

    static void destroy(JSCell*);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

private:
    JSFFICallback(VM&, Structure*, JSObject* callable, RefPtr<FFI::Signature>&&);
    ~JSFFICallback();

    JSObject* m_callable;
    RefPtr<FFI::Signature> m_signature;
    Vector<char, 64> m_returnedString;
    void* m_entry { nullptr };
    RefPtr<ExecutableMemoryHandle> m_code;
    bool m_threadsafe { false };
    bool m_closed { false };
};

// The host function behind FFICallback.prototype.close.
EncodedJSValue ffiCallbackPrototypeClose(JSGlobalObject*, CallFrame*);

// The callback thunks' runtime entry (System V registers): converts the
// slots into script values, calls the callable with this undefined and
// writes the result slot (slot n). On any failure the result slot is 0 and
// the exception stays pending; while one is pending, later callbacks do not
// run their script function. Returns the script result and the VM's
// exception slot.
struct FFICallbackResult {
    EncodedJSValue value;
    EncodedJSValue exception;
};
extern "C" FFICallbackResult operationFFICallback(JSFFICallback*, uint64_t* slots);

namespace FFI {

// The native entry point of one callback object, System V convention, and
// the memory that holds it; both null without executable memory.
struct CallbackThunk {
    void* entry;
    RefPtr<ExecutableMemoryHandle> code;
};
CallbackThunk generateCallbackThunk(VM&, JSFFICallback*);
// Drops a callback thunk's memory; the last holder fills it with breakpoints
// first, so that a stale native call into it traps instead of running code
// that reads a dead object.
void releaseCallbackThunk(RefPtr<ExecutableMemoryHandle>&&);

} // namespace FFI
} // namespace ZVN
