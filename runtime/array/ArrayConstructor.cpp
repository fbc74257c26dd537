#include "runtime/array/ArrayConstructor.h"

#include "interpreter/CallFrame.h"
#include "runtime/array/JSArray.h"
#include "runtime/error/Error.h"
#include "runtime/function/BuiltinFunctionObjects.h"
#include "runtime/function/CallData.h"
#include "runtime/function/Construct.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/proxy/ProxyObject.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cmath>

namespace ZVN {

using namespace KTL::StringLiterals;

const ClassInfo ArrayConstructor::s_info = ZVN_CLASS_INFO("Function", &InternalFunction::s_info, nullptr, cellTypeRange(InternalFunctionType, InternalFunctionType), ArrayConstructor);

ArrayConstructor* ArrayConstructor::create(VM& vm, Structure* structure, JSGlobalObject* globalObject, JSObject* arrayPrototype)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::InternalFunction, ArrayConstructor>();
    auto* constructor = new (memory) ArrayConstructor(vm, structure, arrayConstructorCall, arrayConstructorConstruct);
    constructor->finishCreation(vm, globalObject, arrayPrototype);
    return constructor;
}

Structure* ArrayConstructor::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    // The type flags of the realm's builtin constructors.
    return Structure::create(vm, globalObject, prototype, TypeInfo(InternalFunctionType, 0x06, 0x0001), info(), NonArray, 0);
}

void ArrayConstructor::finishCreation(VM& vm, JSGlobalObject* globalObject, JSObject* arrayPrototype)
{
    constexpr unsigned method = PropertyAttribute::DontEnum;
    Base::finishCreation(vm, 1, String(vm.propertyNames->Array.impl()), true);
    putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(arrayPrototype),
        PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    // The realm's shared species accessor of Array; configurable.
    GetterSetter* species = globalObject->speciesGetterSetter(0);
    RELEASE_ASSERT(species);
    putDirectAccessorWithoutTransition(vm, vm.propertyNames->symbolSpecies, reinterpret_cast<JSCell*>(species),
        PropertyAttribute::Accessor | PropertyAttribute::DontEnum | PropertyAttribute::ReadOnly);
    putDirectNativeFunction(vm, globalObject, Identifier::fromString(vm, "of"), 0, arrayConstructorOf, ArrayConstructorOfIntrinsic, method);
    putDirectNativeFunction(vm, globalObject, Identifier::fromString(vm, "isArray"), 1, arrayConstructorIsArray, ArrayIsArrayIntrinsic, method);
    putDirectBuiltinFunction(vm, globalObject, this, Identifier::fromString(vm, "from"), BuiltinFunction::ArrayFrom, method);
    putDirectBuiltinFunction(vm, globalObject, this, Identifier::fromString(vm, "fromAsync"), BuiltinFunction::ArrayFromAsync, method);
}

static bool isRealmArrayConstructor(JSGlobalObject* globalObject, JSValue value)
{
    return value == JSValue(globalObject->arrayConstructor());
}

JSArray* constructArrayFromLengthArgument(JSGlobalObject* globalObject, JSValue value, JSValue newTarget)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (!value.isNumber())
        return constructArrayFromValues(globalObject, &value, 1, newTarget);
    uint32_t length = value.toUInt32(globalObject);
    if (static_cast<double>(length) == value.asNumber())
        return constructArrayOfLength(globalObject, length, newTarget);
    // A subclass's prototype is read (and its realm asked for) before the
    // length is refused, as making the structure would.
    if (newTarget && newTarget.isObject() && !isRealmArrayConstructor(globalObject, newTarget)) {
        JSObject* target = asObject(newTarget);
        JSValue prototype = target->get(globalObject, vm.propertyNames->prototype);
        RETURN_IF_EXCEPTION(scope, nullptr);
        if (!prototype.isObject()) {
            getFunctionRealm(globalObject, target);
            RETURN_IF_EXCEPTION(scope, nullptr);
        }
    }
    throwException(globalObject, scope, createRangeError(globalObject, String("Array length must be a positive integer of safe magnitude."_s)));
    return nullptr;
}

static EncodedJSValue constructWithArrayConstructor(JSGlobalObject* globalObject, CallFrame* callFrame, JSValue newTarget)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (callFrame->argumentCount() == 1)
        return JSValue::encode(constructArrayFromLengthArgument(globalObject, callFrame->argument(0), newTarget));
    Structure* structure;
    if (!newTarget || !newTarget.isObject() || isRealmArrayConstructor(globalObject, newTarget))
        structure = globalObject->arrayStructureForIndexingType(IsArray | UndecidedShape);
    else
        structure = subclassArrayStructure(globalObject, asObject(newTarget), IsArray | UndecidedShape);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    MarkedArgumentBuffer arguments;
    for (uint32_t i = 0; i < callFrame->argumentCount(); ++i)
        arguments.append(callFrame->argument(i));
    return JSValue::encode(constructArray(globalObject, structure, arguments));
}

EncodedJSValue arrayConstructorCall(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return constructWithArrayConstructor(globalObject, callFrame, JSValue());
}

EncodedJSValue arrayConstructorConstruct(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return constructWithArrayConstructor(globalObject, callFrame, callFrame->thisValue());
}

static bool isScopeObject(JSValue value)
{
    if (!value.isCell())
        return false;
    JSType type = value.asCell()->type();
    return type >= GlobalObjectType && type <= WithScopeType;
}

static bool canConstruct(JSValue value)
{
    return value.isObject() && getConstructData(value).type != CallData::Type::None;
}

EncodedJSValue arrayConstructorOf(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue thisValue = callFrame->thisValue();
    if (isScopeObject(thisValue))
        thisValue = jsUndefined();
    uint32_t count = callFrame->argumentCount();
    bool isConstructor = canConstruct(thisValue);

    if (!isConstructor || isRealmArrayConstructor(globalObject, thisValue)) {
        if (!count) {
            JSArray* array = constructEmptyArray(globalObject);
            return JSValue::encode(array ? JSValue(array) : JSValue());
        }
        // Built straight in the shape every argument fits.
        IndexingType shape = Int32Shape;
        for (uint32_t i = 0; i < count; ++i) {
            JSValue value = callFrame->argument(i);
            if (value.isInt32())
                continue;
            if (value.isNumber() && !std::isnan(value.asNumber()) && Options::allowDoubleShape())
                shape = shape == ContiguousShape ? ContiguousShape : DoubleShape;
            else
                shape = ContiguousShape;
        }
        Structure* structure = globalObject->arrayStructureForIndexingType(IsArray | shape);
        if (!hasAnyArrayStorage(structure->indexingModeIncludingHistory())) {
            ObjectInitializationScope initialization(vm);
            if (JSArray* array = JSArray::tryCreateUninitialized(initialization, nullptr, structure, count)) {
                for (uint32_t i = 0; i < count; ++i)
                    array->initializeIndex(initialization, i, callFrame->argument(i));
                return JSValue::encode(array);
            }
        }
    }

    JSObject* result;
    if (!isConstructor) {
        result = JSArray::tryCreate(vm, globalObject->arrayStructureForIndexingType(IsArray | UndecidedShape), count, count);
        if (!result)
            return JSValue::encode(throwOutOfMemoryError(globalObject, scope));
    } else {
        MarkedArgumentBuffer lengthArgument;
        lengthArgument.append(jsNumber(count));
        result = construct(globalObject, thisValue, thisValue, lengthArgument, "Array.of did not get a valid constructor"_s);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    }
    for (uint32_t k = 0; k < count; ++k) {
        JSValue value = callFrame->argument(k);
        IndexingType mode = result->indexingMode();
        if (!(mode & CopyOnWrite) && (mode & IndexingShapeMask) >= Int32Shape && k < result->butterfly()->vectorLength())
            result->setIndexQuickly(vm, k, value);
        else
            result->putDirectIndex(globalObject, k, value, 0, PutDirectIndexShouldThrow);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    }
    if (result->type() == ArrayType) {
        JSArray* array = asArray(result);
        if (array->length() != count)
            array->setLength(globalObject, count, true);
    } else {
        PutPropertySlot slot(result, true);
        result->methodTable()->put(result, globalObject, vm.propertyNames->length, jsNumber(count), slot);
    }
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return JSValue::encode(result);
}

EncodedJSValue arrayConstructorIsArray(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    JSValue value = callFrame->argument(0);
    if (!callFrame->argumentCount() || !value.isObject())
        return JSValue::encode(jsBoolean(false));
    if (value.asCell()->type() == ProxyObjectType) {
        ThrowScope scope(globalObject->vm());
        bool result = isArraySlow(globalObject, static_cast<ProxyObject*>(value.asCell()), "Array.isArray"_s);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
        return JSValue::encode(jsBoolean(result));
    }
    return JSValue::encode(jsBoolean(isJSArray(value)));
}

} // namespace ZVN
