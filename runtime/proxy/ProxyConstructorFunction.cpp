#include "runtime/proxy/ProxyConstructorFunction.h"

#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/proxy/ProxyObject.h"
#include "runtime/proxy/ProxyRevoke.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo ProxyConstructorFunction::s_info = ZVN_CLASS_INFO("Proxy", InternalFunction::info(), nullptr, noCellTypeRange(), ProxyConstructorFunction);

EncodedJSValue proxyConstructorCall(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    throwConstructorCannotBeCalledAsFunctionTypeError(globalObject, scope, "Proxy"_s);
    return JSValue::encode(JSValue());
}

EncodedJSValue proxyConstructorConstruct(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return JSValue::encode(ProxyObject::create(globalObject, callFrame->argument(0), callFrame->argument(1)));
}

EncodedJSValue proxyRevocable(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (callFrame->argumentCount() < 2) {
        throwTypeError(globalObject, scope, "Proxy.revocable needs to be called with two arguments: the target and the handler"_s);
        return JSValue::encode(JSValue());
    }
    ProxyObject* proxy = ProxyObject::create(globalObject, callFrame->argument(0), callFrame->argument(1));
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    ProxyRevoke* revoke = ProxyRevoke::create(vm, globalObject->proxyRevokeStructure(), proxy);
    JSObject* result = JSObject::create(vm, globalObject->plainObjectStructure());
    result->putDirect(vm, Identifier::fromLiteral(vm, "proxy"_s), JSValue(proxy));
    result->putDirect(vm, Identifier::fromLiteral(vm, "revoke"_s), JSValue(revoke));
    return JSValue::encode(result);
}

Structure* ProxyConstructorFunction::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, globalObject, prototype, TypeInfo(InternalFunctionType, 0x06, 0x0001), info(), NonArray, 0);
}

ProxyConstructorFunction* ProxyConstructorFunction::create(VM& vm, Structure* structure)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::InternalFunction, ProxyConstructorFunction>();
    auto* constructor = new (memory) ProxyConstructorFunction(vm, structure, proxyConstructorCall, proxyConstructorConstruct);
    constructor->finishCreation(vm, structure->realm());
    return constructor;
}

void ProxyConstructorFunction::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    InternalFunction::finishCreation(vm, 2, String("Proxy"_s), true);
    putDirectNativeFunction(vm, globalObject, Identifier::fromLiteral(vm, "revocable"_s), 2, proxyRevocable, 0, PropertyAttribute::DontEnum);
}

} // namespace ZVN
