// Direct definition of functions and accessor pairs on objects being set up,
// the replacement of an existing property of an object that cannot be
// extended, and the read of a property that must hold a callable.

#include "ktl/text/StringConcatenate.h"
#include "runtime/error/Error.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

using namespace KTL::StringLiterals;

// A function defined under a symbol key (or no key) is "anonymous".
static String nativeFunctionName(VM& vm, PropertyName name)
{
    if (name.isNull() || name.isSymbol())
        return String(vm.propertyNames->anonymous.impl());
    return String(name.uid());
}

JSObject* JSObject::putDirectNativeFunction(VM& vm, JSGlobalObject* globalObject, const Identifier& name, unsigned length, NativeFunction function, uint8_t intrinsic, unsigned attributes)
{
    JSFunction* result = JSFunction::create(vm, globalObject, length, nativeFunctionName(vm, name), function, 0, intrinsic);
    putDirectWithoutTransition(vm, name, JSValue(result), attributes);
    return result;
}

bool JSObject::putDirectNativeFunction(VM& vm, JSGlobalObject* globalObject, PropertyName name, unsigned length, NativeFunction function,
    uint8_t implementationVisibility, uint8_t intrinsic, unsigned attributes, const SignatureRecord* signature)
{
    JSFunction* result = JSFunction::create(vm, globalObject, length, nativeFunctionName(vm, name), function, implementationVisibility, intrinsic,
        notAConstructorHostFunction, signature);
    PutPropertySlot slot(JSValue(this));
    return putDirect(vm, name, JSValue(result), attributes, slot).isNull();
}

void JSObject::putDirectNativeFunctionWithoutTransition(VM& vm, JSGlobalObject* globalObject, PropertyName name, unsigned length, NativeFunction function,
    uint8_t implementationVisibility, uint8_t intrinsic, unsigned attributes)
{
    JSFunction* result = JSFunction::create(vm, globalObject, length, nativeFunctionName(vm, name), function, implementationVisibility, intrinsic);
    putDirectWithoutTransition(vm, name, JSValue(result), attributes);
}

void JSObject::putDirectNativeGetter(VM& vm, JSGlobalObject* globalObject, PropertyName name, NativeFunction function, uint8_t intrinsic, unsigned attributes)
{
    String getterName = makeString("get "_s, name.isNull() ? String() : String(name.uid()));
    JSFunction* getter = JSFunction::create(vm, globalObject, 0, getterName, function, 0, intrinsic);
    GetterSetter* accessor = GetterSetter::create(vm, globalObject, getter, nullptr);
    putDirectAccessorWithoutTransition(vm, name, accessor, attributes);
}

JSFunction* JSObject::putDirectBuiltinFunctionWithoutTransition(VM& vm, JSGlobalObject* globalObject, PropertyName name, FunctionExecutable* executable,
    unsigned attributes)
{
    JSFunction* function = JSFunction::create(vm, executable, globalObject, JSFunction::selectStructure(globalObject, executable));
    putDirectWithoutTransition(vm, name, JSValue(function), attributes);
    return function;
}

bool JSObject::putDirectReturningSuccess(VM& vm, PropertyName name, JSValue value, unsigned attributes)
{
    return putDirect(vm, name, value, attributes);
}

ASCIILiteral JSObject::replaceExistingOwnProperty(VM& vm, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    Structure* structure = this->structure();
    unsigned attributes = 0;
    PropertyOffset offset = structure->get(vm, name.uid(), attributes);
    if (!isValidOffset(offset))
        return "Attempting to define property on object that is not extensible."_s;
    if (attributes & (PropertyAttribute::ReadOnly | PropertyAttribute::Accessor | PropertyAttribute::CustomAccessor))
        return "Attempting to change value of a readonly property."_s;
    putDirectOffset(vm, offset, value);
    structure->didReplaceProperty(offset);
    slot.setExistingProperty(this, offset);
    return {};
}

JSValue JSObject::getCallableProperty(JSGlobalObject* globalObject, CallData& callData, PropertyName name, ASCIILiteral message)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue value = get(globalObject, name);
    if (scope.exception())
        return JSValue();
    if (value.isUndefinedOrNull())
        return jsUndefined();
    callData = getCallData(value);
    if (callData.type == CallData::Type::None) {
        throwTypeError(globalObject, scope, message);
        return jsUndefined();
    }
    return value;
}

} // namespace ZVN
