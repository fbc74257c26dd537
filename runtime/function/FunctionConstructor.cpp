#include "runtime/function/FunctionConstructor.h"

#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo FunctionConstructor::s_info = ZVN_CLASS_INFO("Function", InternalFunction::info(), nullptr, noCellTypeRange(), FunctionConstructor);

static constexpr char functionOwner[] = "Function";

Structure* FunctionConstructor::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(InternalFunctionType, 0x06, 0x0001), info(), NonArray, 0);
}

FunctionConstructor* FunctionConstructor::create(VM& vm, Structure* structure, JSObject* functionPrototype)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::InternalFunction, FunctionConstructor>();
    auto* constructor = new (memory) FunctionConstructor(vm, structure, call, construct);
    constructor->finishCreation(vm, functionPrototype);
    return constructor;
}

void FunctionConstructor::finishCreation(VM& vm, JSObject* functionPrototype)
{
    InternalFunction::finishCreation(vm, 1, String("Function"_s), true);
    putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(functionPrototype), PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
}

EncodedJSValue FunctionConstructor::call(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return notImplementedNative<functionOwner>(globalObject, callFrame);
}

EncodedJSValue FunctionConstructor::construct(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return notImplementedNative<functionOwner>(globalObject, callFrame);
}

} // namespace ZVN
