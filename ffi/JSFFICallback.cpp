#include "ffi/JSFFICallback.h"

#include "ffi/FFIContext.h"
#include "ffi/FFIDiagnostics.h"
#include "ffi/FFIValueConversions.h"
#include "ffi/JSFFIFunction.h"
#include "heap/SlotVisitorInlines.h"
#include "interpreter/CallFrame.h"
#include "interpreter/CallVariants.h"
#include "interpreter/Interpreter.h"
#include "runtime/error/Error.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cstring>
#include <new>
#include <utility>

namespace ZVN {

const ClassInfo JSFFICallback::s_info = ZVN_CLASS_INFO("FFICallback", &JSNonFinalObject::s_info, nullptr, cellTypeRange(ObjectType, ObjectType), JSFFICallback);

// Read-only, not enumerable, not configurable.
static constexpr unsigned callbackPropertyAttributes = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete;

JSFFICallback::JSFFICallback(VM& vm, Structure* structure, JSObject* callable, RefPtr<FFI::Signature>&& signature)
    : JSNonFinalObject(vm, structure)
    , m_callable(callable)
    , m_signature(std::move(signature))
{
}

JSFFICallback::~JSFFICallback()
{
    FFI::releaseCallbackThunk(std::move(m_code));
}

void FFI::releaseCallbackThunk(RefPtr<ExecutableMemoryHandle>&& code)
{
    RefPtr<ExecutableMemoryHandle> released = std::move(code);
    if (released && released->refCount() == 1)
        memset(released->start(), 0xCC, released->sizeInBytes());
}

Structure* JSFFICallback::structureForRealm(VM& vm, JSGlobalObject* globalObject)
{
    JSFFIFunction::structureForRealm(vm, globalObject);
    return globalObject->ffiCallbackStructure();
}

JSFFICallback* JSFFICallback::create(VM& vm, JSGlobalObject* globalObject, Structure* structure, JSObject* callable, RefPtr<FFI::Signature>&& signature, bool threadsafe)
{
    ThrowScope scope(vm);
    ensureFFIContext(globalObject);
    if (!Options::useJIT()) {
        throwTypeError(globalObject, scope, "vek:ffi requires the JIT"_s);
        return nullptr;
    }
    if (threadsafe) {
        throwTypeError(globalObject, scope, "vek:ffi: no threadsafe dispatch registered (FFIContext::setThreadsafeDispatch)"_s);
        return nullptr;
    }
    RELEASE_ASSERT(signature && callable);
    if (!structure)
        structure = structureForRealm(vm, globalObject);

    void* memory = vm.heapClient.allocateCell<ClassSpace::JSFFICallback, JSFFICallback>();
    auto* callback = new (memory) JSFFICallback(vm, structure, callable, std::move(signature));
    vm.writeBarrier(callback, JSValue(callable));

    FFI::CallbackThunk thunk = FFI::generateCallbackThunk(vm, callback);
    callback->m_entry = thunk.entry;
    FFI::releaseCallbackThunk(std::exchange(callback->m_code, std::move(thunk.code)));
    if (!callback->m_entry) {
        throwException(globalObject, scope, createOutOfMemoryError(globalObject));
        return nullptr;
    }
    FFI::logCreatedCallback(callback, *callback->m_signature, callback->m_entry);

    JSValue pointer = jsValueFromSlot(globalObject, FFI::Type::Pointer, reinterpret_cast<uintptr_t>(callback->m_entry));
    RETURN_IF_EXCEPTION(scope, nullptr);
    callback->putDirect(vm, Identifier::fromString(vm, "ptr"), pointer, callbackPropertyAttributes);
    callback->putDirect(vm, Identifier::fromString(vm, "threadsafe"), jsBoolean(callback->m_threadsafe), callbackPropertyAttributes);
    RETURN_IF_EXCEPTION(scope, nullptr);
    ensureFFIContext(globalObject).keepAlive(globalObject, callback);
    return callback;
}

void JSFFICallback::close()
{
    if (m_closed)
        return;
    m_closed = true;
    JSGlobalObject* globalObject = structure()->realm();
    ensureFFIContext(globalObject).removeKeptCell(globalObject, this);
    VM& vm = globalObject->vm();
    putDirect(vm, Identifier::fromString(vm, "ptr"), jsNull(), callbackPropertyAttributes);
}

const char* JSFFICallback::storeReturnedCString(std::span<const char> bytes)
{
    RELEASE_ASSERT(bytes.size() < (1u << 31));
    m_returnedString.clear();
    m_returnedString.shrinkToFit();
    m_returnedString.append(bytes.data(), bytes.size());
    m_returnedString.append('\0');
    return m_returnedString.data();
}

void JSFFICallback::destroy(JSCell* cell)
{
    static_cast<JSFFICallback*>(cell)->~JSFFICallback();
}

void JSFFICallback::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSNonFinalObject::markChildren(cell, visitor);
    visitor.append(JSValue(static_cast<JSFFICallback*>(cell)->m_callable));
}

void JSFFICallback::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSNonFinalObject::markChildrenAbstract(cell, visitor);
    visitor.appendIfUnmarked(static_cast<JSFFICallback*>(cell)->m_callable);
}

EncodedJSValue ffiCallbackPrototypeClose(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue thisValue = callFrame->thisValue();
    if (!thisValue.isCell() || thisValue.asCell()->classInfo() != JSFFICallback::info())
        return JSValue::encode(throwTypeError(globalObject, scope, "FFICallback.prototype.close called on an incompatible receiver"_s));
    static_cast<JSFFICallback*>(thisValue.asCell())->close();
    return JSValue::encode(jsUndefined());
}

// Writes 0 to the result slot and answers undefined: every failure of a
// callback ends this way, with its exception left pending.
static FFICallbackResult failedCallback(VM& vm, uint64_t& out)
{
    out = 0;
    return { JSValue::encode(jsUndefined()), JSValue::encode(vm.exception() ? JSValue(reinterpret_cast<JSCell*>(vm.exception())) : JSValue()) };
}

extern "C" FFICallbackResult operationFFICallback(JSFFICallback* callback, uint64_t* slots)
{
    JSGlobalObject* globalObject = callback->structure()->realm();
    VM& vm = globalObject->vm();
    Ref<VM> protectedVM(vm);
    ApiLockHolder locker(vm);

    FFI::Signature& signature = callback->signature();
    unsigned argumentCount = signature.argumentCount();
    uint64_t& out = slots[argumentCount];
    // An earlier callback of the same native call threw: nothing runs until
    // script has seen that exception.
    if (vm.exception())
        return failedCallback(vm, out);
    FFIContext& context = ensureFFIContext(globalObject);

    MarkedArgumentBuffer arguments;
    for (unsigned i = 0; i < argumentCount; ++i) {
        JSValue value = jsValueFromSlot(globalObject, signature.argumentType(i), slots[i]);
        if (vm.exception())
            return failedCallback(vm, out);
        arguments.append(value);
    }
    ThrowScope scope(vm);
    if (arguments.hasOverflowed()) {
        throwOutOfMemoryError(globalObject, scope);
        return failedCallback(vm, out);
    }
    JSObject* callable = callback->callable();
    CallData callData = Interpreter::callDataForFunctionObject(callable);
    if (callData.type == CallData::Type::None) {
        throwTypeError(globalObject, scope, "FFI callback target is not callable"_s);
        return failedCallback(vm, out);
    }
    JSValue result = JSValue::decode(profiledCall(globalObject, 0, JSValue(callable), callData, jsUndefined(), arguments));
    if (vm.exception())
        return failedCallback(vm, out);

    FFI::Type returnType = signature.returnType();
    if (returnType == FFI::Type::Void)
        return { JSValue::encode(result), JSValue::encode(JSValue()) };
    if (returnType == FFI::Type::CString && result.isString()) {
        String text = static_cast<JSString*>(result.asCell())->value(globalObject);
        if (vm.exception())
            return failedCallback(vm, out);
        CString bytes = text.utf8();
        out = reinterpret_cast<uintptr_t>(callback->storeReturnedCString(std::span<const char>(bytes.data(), bytes.length())));
        return { JSValue::encode(result), JSValue::encode(JSValue()) };
    }
    if (!writeSlotFromJSValue(globalObject, context, returnType, result, out, nullptr))
        return failedCallback(vm, out);
    return { JSValue::encode(result), JSValue::encode(JSValue()) };
}

} // namespace ZVN
