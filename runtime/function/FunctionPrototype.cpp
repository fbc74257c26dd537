#include "runtime/function/FunctionPrototype.h"

#include "interpreter/CallFrame.h"
#include "ktl/text/StringConcatenate.h"
#include "parser/SourceProvider.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/error/Error.h"
#include "runtime/function/BuiltinFunctionObjects.h"
#include "runtime/function/CallData.h"
#include "runtime/function/FunctionRareData.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSBoundFunction.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/CustomGetterSetter.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cmath>

namespace ZVN {

const ClassInfo FunctionPrototypeObject::s_info = ZVN_CLASS_INFO("Function", &InternalFunction::s_info, nullptr, cellTypeRange(InternalFunctionType, InternalFunctionType), FunctionPrototypeObject);

EncodedJSValue callFunctionPrototype(JSGlobalObject*, CallFrame*)
{
    return JSValue::encode(jsUndefined());
}

Structure* FunctionPrototypeObject::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(InternalFunctionType, ImplementsOrdinaryHasInstance), info(), NonArray, 0);
}

FunctionPrototypeObject* FunctionPrototypeObject::create(VM& vm, Structure* structure)
{
    auto* object = static_cast<FunctionPrototypeObject*>(InternalFunction::create(vm, structure, callFunctionPrototype, nullptr));
    object->finishCreation(vm, 0, String(""_s), true);
    return object;
}

static bool isCallableValue(JSValue value)
{
    return getCallData(value).type != CallData::Type::None;
}

bool isLegacyVisibleFunction(JSValue value)
{
    if (!value.isCell() || value.asCell()->type() != JSFunctionType)
        return false;
    auto* function = static_cast<JSFunction*>(value.asCell());
    if (function->isHostFunction() || jsDynamicCast<JSBoundFunction>(function))
        return false;
    FunctionExecutable* executable = function->jsExecutable();
    if (!executable)
        return false;
    UnlinkedFunctionExecutable* unlinked = executable->unlinkedExecutable();
    if (unlinked->isBuiltinFunction() || unlinked->implementationVisibility())
        return false;
    if (unlinked->parseMode() != SourceParseMode::NormalFunctionMode)
        return false;
    uint8_t constructorKind = unlinked->constructorKind();
    if (constructorKind == 1 || constructorKind == 2)
        return false;
    return !executable->isInStrictContext();
}

static constexpr ASCIILiteral legacyAccessMessage = "'arguments', 'callee', and 'caller' cannot be accessed in this context."_s;

// No script frame can be found on the stack yet: the stack walk over script
// frames comes with the interpreter, so a visible function reads null.
static EncodedJSValue argumentsGetter(JSGlobalObject* globalObject, EncodedJSValue thisValue, PropertyName)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (!isLegacyVisibleFunction(JSValue::decode(thisValue)))
        return JSValue::encode(throwTypeError(globalObject, scope, legacyAccessMessage));
    return JSValue::encode(jsNull());
}

static EncodedJSValue callerGetter(JSGlobalObject* globalObject, EncodedJSValue thisValue, PropertyName)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (!isLegacyVisibleFunction(JSValue::decode(thisValue)))
        return JSValue::encode(throwTypeError(globalObject, scope, legacyAccessMessage));
    return JSValue::encode(jsNull());
}

static bool legacyAccessorSetter(JSGlobalObject* globalObject, EncodedJSValue thisValue, EncodedJSValue, PropertyName)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (isLegacyVisibleFunction(JSValue::decode(thisValue)))
        return true;
    throwTypeError(globalObject, scope, legacyAccessMessage);
    return false;
}

void FunctionPrototypeObject::defineFunctionMethods(VM& vm, JSGlobalObject* globalObject, JSFunction** callFunction, JSFunction** applyFunction,
    JSFunction** hasInstanceFunction)
{
    constexpr unsigned method = PropertyAttribute::DontEnum;
    CommonIdentifiers& names = *vm.propertyNames;
    putDirectNativeFunction(vm, globalObject, names.toString, 0, functionProtoFuncToString, FunctionToStringIntrinsic, method);
    *applyFunction = putDirectBuiltinFunction(vm, globalObject, this, Identifier::fromString(vm, "apply"), BuiltinFunction::FunctionPrototypeApply, method);
    *callFunction = putDirectBuiltinFunction(vm, globalObject, this, Identifier::fromString(vm, "call"), BuiltinFunction::FunctionPrototypeCall, method);
    putDirectNativeFunction(vm, globalObject, names.bind, 1, functionProtoFuncBind, FunctionBindIntrinsic, method);
    putDirectWithoutTransition(vm, names.arguments, JSValue(CustomGetterSetter::create(vm, argumentsGetter, legacyAccessorSetter)),
        PropertyAttribute::DontEnum | PropertyAttribute::CustomAccessor);
    putDirectWithoutTransition(vm, names.caller, JSValue(CustomGetterSetter::create(vm, callerGetter, legacyAccessorSetter)),
        PropertyAttribute::DontEnum | PropertyAttribute::CustomAccessor);
    JSFunction* hasInstance = JSFunction::create(vm, globalObject, 1, String("[Symbol.hasInstance]"_s), functionProtoFuncHasInstanceSymbol);
    putDirectWithoutTransition(vm, names.symbolHasInstance, JSValue(hasInstance),
        PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    *hasInstanceFunction = hasInstance;
}

static JSString* nativeCodeText(JSGlobalObject* globalObject, const String& name)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    String text = tryMakeString(ASCIILiteral("function "), name, ASCIILiteral("() { [native code] }"));
    if (text.isNull()) {
        throwOutOfMemoryError(globalObject, scope);
        return nullptr;
    }
    return JSString::create(vm, std::move(text));
}

EncodedJSValue functionProtoFuncToString(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue thisValue = callFrame->thisValue();
    if (!thisValue.isCell())
        return JSValue::encode(throwTypeError(globalObject, scope));
    JSCell* cell = thisValue.asCell();
    JSString* result = nullptr;
    if (cell->type() == JSFunctionType) {
        auto* function = static_cast<JSFunction*>(cell);
        if (jsDynamicCast<JSBoundFunction>(function))
            result = nativeCodeText(globalObject, function->name(vm));
        else if (function->isHostFunction())
            result = function->nativeExecutable()->toString(globalObject);
        else
            result = function->jsExecutable()->asString(globalObject);
    } else if (cell->type() == InternalFunctionType || cell->type() == NullSetterFunctionType)
        result = nativeCodeText(globalObject, static_cast<InternalFunction*>(cell)->name());
    else if (!cell->isObject() || !isCallableValue(thisValue))
        return JSValue::encode(throwTypeError(globalObject, scope));
    else
        result = nativeCodeText(globalObject, String::fromUTF8(cell->classInfo()->className));
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return JSValue::encode(JSValue(result));
}

EncodedJSValue functionProtoFuncBind(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue thisValue = callFrame->thisValue();
    if (!thisValue.isObject() || !isCallableValue(thisValue))
        return JSValue::encode(throwTypeError(globalObject, scope, "|this| is not a function inside Function.prototype.bind"_s));
    JSObject* target = asObject(thisValue);
    uint32_t argumentCount = callFrame->argumentCount();
    JSValue boundThis = callFrame->argument(0);
    // The bound function copies them out of the frame.
    std::span<const JSValue> boundArguments;
    if (argumentCount > 1)
        boundArguments = std::span<const JSValue>(reinterpret_cast<const JSValue*>(callFrame->registers() + CallFrame::firstArgumentSlot + 1), argumentCount - 1);

    double length = std::nan("");
    JSString* name = nullptr;
    auto* targetFunction = jsDynamicCast<JSFunction>(target);
    bool untouched = false;
    if (targetFunction && !jsDynamicCast<JSBoundFunction>(targetFunction)) {
        FunctionRareData* rareData = targetFunction->rareData();
        untouched = !rareData
            || !(rareData->hasFlag(FunctionRareData::hasModifiedLengthForBoundOrNonHostFunction)
                || rareData->hasFlag(FunctionRareData::hasModifiedNameForBoundOrNonHostFunction));
    }
    if (!untouched) {
        length = 0;
        PropertySlot lengthSlot(JSValue(target), PropertySlot::InternalMethodType::GetOwnProperty);
        bool hasLength = target->methodTable()->getOwnProperty(target, globalObject, vm.propertyNames->length, lengthSlot);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
        if (hasLength) {
            JSValue lengthValue = target->get(globalObject, vm.propertyNames->length);
            RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
            if (lengthValue.isNumber()) {
                double integer = lengthValue.toIntegerOrInfinity(globalObject);
                RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
                double bound = boundArguments.size();
                length = integer > bound ? integer - bound : 0;
            }
        }
        JSValue nameValue = target->get(globalObject, vm.propertyNames->name);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
        name = nameValue.isString() ? asString(nameValue) : jsEmptyString(vm);
    }
    SourceCode source(StringSourceProvider::create(String("[bound function]"_s)));
    JSBoundFunction* result = JSBoundFunction::create(vm, globalObject, target, boundThis, boundArguments, length, name, source);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return JSValue::encode(JSValue(result));
}

EncodedJSValue functionProtoFuncHasInstanceSymbol(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue thisValue = callFrame->thisValue();
    JSValue value = callFrame->argument(0);
    if (!thisValue.isObject() || !isCallableValue(thisValue))
        return JSValue::encode(jsBoolean(false));
    JSObject* constructor = asObject(thisValue);
    if (auto* bound = jsDynamicCast<JSBoundFunction>(constructor)) {
        JSObject* target = bound->targetFunction();
        JSValue hasInstance = target->get(globalObject, vm.propertyNames->symbolHasInstance);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
        bool result = target->hasInstance(globalObject, value, hasInstance);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
        return JSValue::encode(jsBoolean(result));
    }
    if (!value.isObject())
        return JSValue::encode(jsBoolean(false));
    JSValue prototype = constructor->get(globalObject, vm.propertyNames->prototype);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    bool result = JSObject::defaultHasInstance(globalObject, value, prototype);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return JSValue::encode(jsBoolean(result));
}

} // namespace ZVN
