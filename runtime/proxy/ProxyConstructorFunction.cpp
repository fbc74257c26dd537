#include "runtime/proxy/ProxyConstructorFunction.h"

#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/NamespaceObjectSupport.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/typedarray/JSTypedArrayClasses.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo ProxyConstructorFunction::s_info = ZVN_CLASS_INFO("Proxy", InternalFunction::info(), nullptr, noCellTypeRange(), ProxyConstructorFunction);

static EncodedJSValue proxyConstructorCall(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    throwTypeError(globalObject, scope, "calling Proxy constructor without new is invalid"_s);
    return JSValue::encode(JSValue());
}

static EncodedJSValue proxyConstructorConstruct(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    throwNotImplementedYet(globalObject, scope, "Proxy"_s);
    return JSValue::encode(JSValue());
}

static constexpr NamespaceFunction proxyStaticFunctions[] = {
    { "revocable", 2 },
};

Structure* ProxyConstructorFunction::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, globalObject, prototype, TypeInfo(InternalFunctionType, 0x06, 0x0001), info(), NonArray, 0);
}

ProxyConstructorFunction* ProxyConstructorFunction::create(VM& vm, Structure* structure)
{
    void* memory = vm.heap.cellSpace.allocate(sizeof(ProxyConstructorFunction), AllocationFailureMode::Assert);
    auto* constructor = new (memory) ProxyConstructorFunction(vm, structure, proxyConstructorCall, proxyConstructorConstruct);
    constructor->finishCreation(vm, structure->realm());
    return constructor;
}

void ProxyConstructorFunction::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    InternalFunction::finishCreation(vm, 2, String("Proxy"_s), true);
    putNamespaceFunctions(vm, globalObject, this, proxyStaticFunctions, notImplementedYetHostFunction, PropertyAttribute::DontEnum);
}

} // namespace ZVN
