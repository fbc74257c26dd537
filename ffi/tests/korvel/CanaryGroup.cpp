// testCanaries(): generated FFI code keeps the calling convention at its
// edges. An invoke thunk and callback entry points must leave the
// callee-saved registers (rbx, r12-r15) as they found them, also when the
// callback's script target allocates enough to collect, and must call
// native code on a 16-byte aligned stack.

#include "ffi/FFIInvokeThunk.h"
#include "ffi/FFISignature.h"
#include "ffi/JSFFICallback.h"
#include "ffi/NativeFixtures.h"
#include "ffi/tests/korvel/KorvelDriver.h"
#include "ffi/tests/korvel/KorvelGroups.h"
#include "ffi/tests/korvel/KorvelReport.h"
#include "heap/Heap.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSFinalObject.h"
#include "runtime/vm/VM.h"

#include <bit>

namespace ZVN::Korvel {

using T = FFI::Type;

static struct {
    void* thunk;
    void* target;
    uint64_t slots[3];
} s_canaryInvokeState;

uint32_t s_hostCanaryHits;
bool s_collectInAllocatingCanaryTarget;

// The invoke thunk from a native caller. Its convention is System V, the
// platform's own here, so this is a plain call: the canary sees whatever
// the thunk does to rbx and r12-r15.
static void canaryTrampoline()
{
    reinterpret_cast<FFI::InvokeThunk>(s_canaryInvokeState.thunk)(s_canaryInvokeState.target, s_canaryInvokeState.slots);
}

static EncodedJSValue canaryTarget(JSGlobalObject*, CallFrame*)
{
    ++s_hostCanaryHits;
    return JSValue::encode(jsUndefined());
}

EncodedJSValue canaryTargetAllocating(JSGlobalObject* globalObject, CallFrame*)
{
    ++s_hostCanaryHits;
    VM& vm = globalObject->vm();
    JSObject* last = nullptr;
    for (int32_t i = 0; i < 200; ++i) {
        last = constructEmptyObject(globalObject, globalObject->objectPrototype(), 1);
        last->putDirect(vm, Identifier::fromString(vm, "length"), jsNumber(i), 0);
        if (i == 100 && s_collectInAllocatingCanaryTarget)
            vm.heap.collectImmediately();
    }
    return JSValue::encode(JSValue(last));
}

static RefPtr<FFI::Signature> signatureOf(std::initializer_list<T> arguments, T returnType)
{
    return FFI::Signature::tryCreate(std::span<const T>(arguments.begin(), arguments.size()), returnType);
}

static JSFFICallback* makeCallback(RefPtr<FFI::Signature>&& signature, JSObject* target)
{
    JSFFICallback* callback = JSFFICallback::create(*s_vm, s_globalObject, nullptr, target, std::move(signature), false);
    if (!callback)
        s_vm->clearPendingException();
    return callback;
}

void testCanaries()
{
    VM& vm = *s_vm;
    do {
        RefPtr<FFI::Signature> signature = signatureOf({ T::Int64, T::Int64 }, T::Int64);
        CHECK(!!signature);
        if (!signature)
            break;
        void* thunk = signature->ensureInvokeThunk();
        CHECK(!!thunk);
        if (!thunk)
            break;
        s_canaryInvokeState = { thunk, reinterpret_cast<void*>(ffi_add_i64), { 40, 2, 0 } };
        int32_t mask = static_cast<int32_t>(ffi_canary_call(canaryTrampoline));
        CHECK_EQ(mask, 0);
        CHECK_EQ_SLOT(s_canaryInvokeState.slots[2], 42);
    } while (false);

    JSFunction* canaryTargetFunction = JSFunction::create(vm, s_globalObject, 0, "canaryTarget"_s, canaryTarget);
    JSFunction* canaryTargetAllocatingFunction = JSFunction::create(vm, s_globalObject, 0, "canaryTargetAllocating"_s, canaryTargetAllocating);

    do {
        RefPtr<FFI::Signature> voidSignature = signatureOf({}, T::Void);
        CHECK(!!voidSignature);
        if (!voidSignature)
            break;
        JSFFICallback* trivialCallback = makeCallback(std::move(voidSignature), canaryTargetFunction);
        CHECK(!!trivialCallback);
        if (!trivialCallback)
            break;
        vm.heap.protect(trivialCallback);
        CHECK(trivialCallback->nativeEntrypoint());
        if (!trivialCallback->nativeEntrypoint())
            break;
        auto entry = reinterpret_cast<void (*)()>(trivialCallback->nativeEntrypoint());
        s_hostCanaryHits = 0;
        int32_t mask = static_cast<int32_t>(ffi_canary_call(entry));
        CHECK_EQ(mask, 0);
        CHECK_EQ(s_hostCanaryHits, 1u);
        entry();
        CHECK_EQ(s_hostCanaryHits, 2u);
        CHECK_EQ(ffi_align_probe_0(), 1.0);
    } while (false);

    do {
        RefPtr<FFI::Signature> objectSignature = signatureOf({}, T::JSValue);
        CHECK(!!objectSignature);
        if (!objectSignature)
            break;
        JSFFICallback* allocatingCallback = makeCallback(std::move(objectSignature), canaryTargetAllocatingFunction);
        CHECK(!!allocatingCallback);
        if (!allocatingCallback)
            break;
        vm.heap.protect(allocatingCallback);
        s_hostCanaryHits = 0;
        int32_t mask = static_cast<int32_t>(ffi_canary_call(reinterpret_cast<void (*)()>(allocatingCallback->nativeEntrypoint())));
        CHECK_EQ(mask, 0);
        CHECK_EQ(s_hostCanaryHits, 1u);
        vm.heap.unprotect(allocatingCallback);
    } while (false);

    do {
        RefPtr<FFI::Signature> nineSignature = signatureOf({ T::Int32, T::Int32, T::Int32, T::Int32, T::Int32, T::Int32, T::Int32, T::Int32, T::Int32 }, T::Double);
        RefPtr<FFI::Signature> zeroSignature = signatureOf({}, T::Double);
        CHECK(!!nineSignature);
        CHECK(!!zeroSignature);
        if (!nineSignature || !zeroSignature)
            break;
        void* nineThunk = nineSignature->ensureInvokeThunk();
        void* zeroThunk = zeroSignature->ensureInvokeThunk();
        CHECK(!!nineThunk);
        CHECK(!!zeroThunk);
        if (!nineThunk || !zeroThunk)
            break;
        uint64_t nineSlots[10] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 0 };
        reinterpret_cast<FFI::InvokeThunk>(nineThunk)(reinterpret_cast<void*>(ffi_align_probe_9), nineSlots);
        CHECK_EQ(std::bit_cast<double>(nineSlots[9]), 1.0);
        uint64_t zeroSlots[1] = { 0 };
        reinterpret_cast<FFI::InvokeThunk>(zeroThunk)(reinterpret_cast<void*>(ffi_align_probe_0), zeroSlots);
        CHECK_EQ(std::bit_cast<double>(zeroSlots[0]), 1.0);
    } while (false);
}

} // namespace ZVN::Korvel
