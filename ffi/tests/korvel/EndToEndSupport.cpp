#include "ffi/tests/korvel/EndToEndSupport.h"

#include "ffi/FFISignature.h"
#include "ffi/JSFFICallback.h"
#include "ffi/JSFFIFunction.h"
#include "ffi/tests/korvel/KorvelDriver.h"
#include "ffi/tests/korvel/KorvelReport.h"
#include "interpreter/Interpreter.h"
#include "ktl/print/DataLog.h"
#include "runtime/error/Error.h"
#include "runtime/function/CallData.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/VM.h"

#include <vector>

namespace ZVN::Korvel {

static JSValue notCallable()
{
    countCheck(false);
    dataLog("    FAIL: value is not callable\n");
    return jsUndefined();
}

JSValue callFunction(JSValue callee, const MarkedArgumentBuffer& arguments)
{
    if (!callee.isCell() || !callee.asCell()->isObject())
        return notCallable();
    JSObject* object = asObject(callee);
    CallData callData = Interpreter::callDataForFunctionObject(object);
    if (callData.type == CallData::Type::None)
        return notCallable();
    JSValue result = Interpreter::executeCall(s_globalObject, object, callData, jsUndefined(), arguments);
    if (Exception* exception = s_vm->exception()) {
        JSValue thrown = exception->value();
        bool isError = thrown.isCell() && jsDynamicCast<ErrorInstance>(thrown.asCell());
        s_vm->clearPendingException();
        countCheck(false);
        dataLog(isError ? "    FAIL: unexpected exception from JSFFIFunction call (an Error instance)\n"
                        : "    FAIL: unexpected exception from JSFFIFunction call (a non-Error value)\n");
        return jsUndefined();
    }
    return result;
}

JSValue callFunction(JSValue callee, std::initializer_list<JSValue> arguments)
{
    MarkedArgumentBuffer list;
    for (JSValue argument : arguments)
        list.append(argument);
    return callFunction(callee, list);
}

JSFFIFunction* makeFFIFunction(std::initializer_list<FFI::Type> arguments, FFI::Type returnType, const void* target, const char* name)
{
    std::vector<FFI::Type> types(arguments);
    RefPtr<FFI::Signature> signature = FFI::Signature::tryCreate(std::span<const FFI::Type>(types.data(), types.size()), returnType);
    CHECK(!!signature);
    if (!signature)
        return nullptr;
    JSFFIFunction* function = JSFFIFunction::create(*s_vm, s_globalObject, JSFFIFunction::structureForRealm(*s_vm, s_globalObject), std::move(signature),
        const_cast<void*>(target), String::fromUTF8(name));
    CHECK(!!function);
    if (!function) {
        s_vm->clearPendingException();
        return nullptr;
    }
    s_vm->heap.protect(function);
    return function;
}

JSFFICallback* makeFFICallback(std::initializer_list<FFI::Type> arguments, FFI::Type returnType, JSObject* callable)
{
    std::vector<FFI::Type> types(arguments);
    RefPtr<FFI::Signature> signature = FFI::Signature::tryCreate(std::span<const FFI::Type>(types.data(), types.size()), returnType);
    CHECK(!!signature);
    if (!signature)
        return nullptr;
    JSFFICallback* callback = JSFFICallback::create(*s_vm, s_globalObject, JSFFICallback::structureForRealm(*s_vm, s_globalObject), callable, std::move(signature), false);
    CHECK(!!callback);
    if (!callback) {
        s_vm->clearPendingException();
        return nullptr;
    }
    s_vm->heap.protect(callback);
    CHECK(callback->nativeEntrypoint());
    if (!callback->nativeEntrypoint())
        return nullptr;
    return callback;
}

} // namespace ZVN::Korvel
