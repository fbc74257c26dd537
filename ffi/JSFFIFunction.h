#pragma once

// A script function object that calls one native function through an FFI
// signature. Its native executable's host function, callJSFFIFunction,
// converts each argument to a 64-bit slot, calls the signature's invoke thunk
// with the native target and the slots, and converts the result slot back.
// Two read-only properties show the native side: "ptr" (the target address as
// a number, a big integer from 2^53 up, null for 0) and "native" (the
// function itself).

#include "ffi/FFISignature.h"
#include "jit/JITCode.h"
#include "ktl/core/RefPtr.h"
#include "runtime/function/JSFunction.h"

#include <cstdint>

namespace ZVN {

class AbstractSlotVisitor;
class SlotVisitor;

// Hooks run around every native call of a function (native convention). The
// before-hook's cookie goes to the after-hook, which runs whatever happened.
struct FFICallHooks {
    uint64_t (*before)(JSGlobalObject*, CallFrame*);
    void (*after)(JSGlobalObject*, CallFrame*, uint64_t cookie);
};

class JSFFIFunction final : public JSFunction {
public:
    DECLARE_INFO;

    // Null with an exception pending: "vek:ffi requires the JIT" without the
    // JIT. The structure is the realm's (createStructure) when null.
    static JSFFIFunction* create(VM&, JSGlobalObject*, Structure*, RefPtr<FFI::Signature>&&, void* target, const String& name,
        JSValue keptValue = JSValue(), const FFICallHooks* = nullptr);
    // The realm's structure of native function objects, made once.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static Structure* structureForRealm(VM&, JSGlobalObject*);

    FFI::Signature& signature() const { return *m_signature; }
    void* target() const { return m_target; }
    JITCode* icStub() const { return m_icStub.get(); }
    JSValue keptValue() const { return m_keptValue; }
    const FFICallHooks* callHooks() const { return m_callHooks; }

    static void destroy(JSCell*);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

private:
    JSFFIFunction(VM&, Structure*, JSGlobalObject*, NativeExecutable*, RefPtr<FFI::Signature>&&, void* target, RefPtr<JITCode>&&,
        JSValue keptValue, const FFICallHooks*);

    RefPtr<FFI::Signature> m_signature;
    void* m_target;
    RefPtr<JITCode> m_icStub;
    JSValue m_keptValue;
    const FFICallHooks* m_callHooks;
};

// The host function of every native function object (System V registers).
EncodedJSValue callJSFFIFunction(JSGlobalObject*, CallFrame*);

// The inline-cache stub's slow path: the same call, which first records the
// frame as the VM's top call frame and returns the VM's exception beside the
// value (rax, rdx).
struct FFIStubCallResult {
    EncodedJSValue value;
    EncodedJSValue exception;
};
extern "C" FFIStubCallResult callJSFFIFunctionFromStub(JSGlobalObject*, CallFrame*);

} // namespace ZVN
