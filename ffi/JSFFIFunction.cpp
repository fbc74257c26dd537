#include "ffi/JSFFIFunction.h"

#include "ffi/FFIContext.h"
#include "ffi/FFIDiagnostics.h"
#include "ffi/FFIICStub.h"
#include "ffi/FFIInvokeThunk.h"
#include "ffi/FFIValueConversions.h"
#include "ffi/JSFFICallback.h"
#include "heap/SlotVisitorInlines.h"
#include "interpreter/CallFrame.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/error/Error.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/JSGlobalObjectLinkTimeConstants.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSFinalObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSFFIFunction::s_info = ZVN_CLASS_INFO("Function", &JSFunction::s_info, nullptr, cellTypeRange(JSFunctionType, JSFunctionType), JSFFIFunction);

// Read-only, not enumerable, not configurable.
static constexpr unsigned nativePropertyAttributes = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete;

JSFFIFunction::JSFFIFunction(VM& vm, Structure* structure, JSGlobalObject* globalObject, NativeExecutable* executable,
    RefPtr<FFI::Signature>&& signature, void* target, RefPtr<JITCode>&& icStub, JSValue keptValue, const FFICallHooks* callHooks)
    : JSFunction(vm, structure, globalObject, executable)
    , m_signature(std::move(signature))
    , m_target(target)
    , m_icStub(std::move(icStub))
    , m_keptValue(keptValue)
    , m_callHooks(callHooks)
{
}

Structure* JSFFIFunction::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, globalObject, prototype, TypeInfo(JSFunctionType, HasCustomGetOwnProperty | ImplementsOrdinaryHasInstance), info(), NonArray, 0);
}

static Structure* createFunctionStructureForRealm(VM& vm, JSGlobalObject* globalObject)
{
    return JSFFIFunction::createStructure(vm, globalObject, JSValue(globalObject->functionPrototype()));
}

// A new FFICallback prototype (a plain object with "close"), then the
// structure of callback cells over it.
static Structure* createCallbackStructureForRealm(VM& vm, JSGlobalObject* globalObject)
{
    JSObject* prototype = constructEmptyObject(globalObject, globalObject->objectPrototype(), 1);
    JSFunction* close = JSFunction::create(vm, globalObject, 0, "close"_s, ffiCallbackPrototypeClose);
    prototype->putDirect(vm, Identifier::fromString(vm, "close"), JSValue(close), PropertyAttribute::DontEnum);
    prototype->markAsPrototype(vm);
    return Structure::create(vm, globalObject, JSValue(prototype), TypeInfo(ObjectType), JSFFICallback::info(), NonArray, 0);
}

// The realm makes its FFI structures lazily through these, once per realm.
static constexpr FFIStructureCreators structureCreators { createFunctionStructureForRealm, createCallbackStructureForRealm };

Structure* JSFFIFunction::structureForRealm(VM&, JSGlobalObject* globalObject)
{
    [[maybe_unused]] static const bool installed = (setFFIStructureCreators(&structureCreators), true);
    return globalObject->ffiFunctionStructure();
}

// The target address as script sees it: null, a number below 2^53, else an
// unsigned big integer.
static JSValue pointerValue(JSGlobalObject* globalObject, void* target)
{
    return jsValueFromSlot(globalObject, FFI::Type::Pointer, reinterpret_cast<uintptr_t>(target));
}

JSFFIFunction* JSFFIFunction::create(VM& vm, JSGlobalObject* globalObject, Structure* structure, RefPtr<FFI::Signature>&& signature, void* target,
    const String& name, JSValue keptValue, const FFICallHooks* callHooks)
{
    ThrowScope scope(vm);
    if (!Options::useJIT()) {
        throwTypeError(globalObject, scope, "vek:ffi requires the JIT"_s);
        return nullptr;
    }
    RELEASE_ASSERT(signature);
    unsigned length = signature->argumentCount();
    ensureFFIContext(globalObject);

    NativeExecutable* executable = vm.getHostFunction(callJSFFIFunction, 0, 0, notAConstructorHostFunction, nullptr, length, name);
    RefPtr<JITCode> icStub;
    // The stub's fast path runs no hooks.
    if (!callHooks && Options::useFFIICStub()) {
        icStub = FFI::compileICStub(vm, globalObject, *signature, target);
        if (icStub) {
            executable = NativeExecutable::create(vm, RefPtr<JITCode>(icStub), callJSFFIFunction, RefPtr<JITCode>(executable->constructJITCode()),
                notAConstructorHostFunction, 0, 0, nullptr, length, name);
        }
    }

    if (!structure)
        structure = structureForRealm(vm, globalObject);
    bool hasICStub = !!icStub;
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSFFIFunction, JSFFIFunction>();
    auto* function = new (memory) JSFFIFunction(vm, structure, globalObject, executable, RefPtr<FFI::Signature>(signature), target, std::move(icStub), keptValue, callHooks);
    vm.writeBarrier(function, keptValue);

    JSValue pointer = pointerValue(globalObject, target);
    RETURN_IF_EXCEPTION(scope, nullptr);
    function->putDirect(vm, Identifier::fromString(vm, "ptr"), pointer, nativePropertyAttributes);
    function->putDirect(vm, Identifier::fromString(vm, "native"), JSValue(function), nativePropertyAttributes);

    FFI::logCreatedFunction(name, *signature, target, hasICStub);
    return function;
}

void JSFFIFunction::destroy(JSCell* cell)
{
    static_cast<JSFFIFunction*>(cell)->~JSFFIFunction();
}

void JSFFIFunction::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSFunction::markChildren(cell, visitor);
    JSValue kept = static_cast<JSFFIFunction*>(cell)->m_keptValue;
    if (kept.isCell())
        visitor.append(kept);
}

void JSFFIFunction::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSFunction::markChildrenAbstract(cell, visitor);
    JSValue kept = static_cast<JSFFIFunction*>(cell)->m_keptValue;
    if (kept.isCell())
        visitor.appendIfUnmarked(kept.asCell());
}

// Takes the pending exception out of the VM; null when none is pending.
static Exception* takeException(VM& vm)
{
    Exception* exception = vm.exception();
    if (exception)
        vm.clearPendingException();
    return exception;
}

static JSValue callNative(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    auto* callee = reinterpret_cast<JSFFIFunction*>(callFrame->jsCallee());
    FFI::Signature& signature = callee->signature();
    unsigned argumentCount = signature.argumentCount();
    FFIContext& context = ensureFFIContext(globalObject);
    context.enter();

    JSValue result;
    uint64_t slots[FFI::Signature::maximumArgumentCount + 1];
    bool converted = true;
    for (unsigned i = 0; i < argumentCount; ++i) {
        writeSlotFromJSValue(globalObject, context, signature.argumentType(i), callFrame->argument(i), slots[i], &context.scratch());
        if (UNLIKELY(vm.exceptionAfterServicingTraps())) {
            converted = false;
            break;
        }
    }
    if (converted) {
        slots[argumentCount] = 0;
        auto entry = reinterpret_cast<FFI::InvokeThunk>(signature.ensureInvokeThunk());
        if (UNLIKELY(!entry)) {
            ThrowScope scope(vm);
            throwException(globalObject, scope, createOutOfMemoryError(globalObject, "vek:ffi failed to allocate executable memory for the invoke thunk"_s));
        } else if (const FFICallHooks* hooks = callee->callHooks()) {
            uint64_t cookie = hooks->before ? hooks->before(globalObject, callFrame) : 0;
            Exception* toReport = takeException(vm);
            if (!toReport) {
                entry(callee->target(), slots);
                toReport = takeException(vm);
            }
            if (hooks->after)
                hooks->after(globalObject, callFrame, cookie);
            Exception* fromAfter = takeException(vm);
            if (!toReport)
                toReport = fromAfter;
            if (toReport)
                vm.throwException(globalObject, toReport);
            else
                result = jsValueFromSlot(globalObject, signature.returnType(), slots[argumentCount]);
        } else {
            entry(callee->target(), slots);
            // A callback that threw leaves its exception pending.
            if (!vm.exception())
                result = jsValueFromSlot(globalObject, signature.returnType(), slots[argumentCount]);
        }
    }
    context.leave();
    return result;
}

EncodedJSValue callJSFFIFunction(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return JSValue::encode(callNative(globalObject, callFrame));
}

extern "C" FFIStubCallResult callJSFFIFunctionFromStub(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    vm.topCallFrame = callFrame;
    JSValue result = callNative(globalObject, callFrame);
    Exception* exception = vm.exception();
    return { JSValue::encode(result), JSValue::encode(exception ? JSValue(reinterpret_cast<JSCell*>(exception)) : JSValue()) };
}

} // namespace ZVN
