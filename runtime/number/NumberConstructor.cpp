#include "runtime/number/NumberConstructor.h"

#include "interpreter/CallFrame.h"
#include "ktl/text/StringConcatenate.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/error/Error.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/JSGlobalObjectFunctions.h"
#include "runtime/global/NamespaceObjectSupport.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/object/TypeofAndPrototypeChain.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cmath>
#include <limits>
#include <new>

namespace ZVN {

static constexpr char numberPrototypeOwner[] = "Number.prototype.";

static const StaticPropertyEntry numberConstructorEntries[] = {
    staticHostFunctionEntry("isFinite", numberConstructorFuncIsFinite, 1, NumberIsFiniteIntrinsic),
    staticHostFunctionEntry("isNaN", numberConstructorFuncIsNaN, 1, NumberIsNaNIntrinsic),
    staticHostFunctionEntry("isSafeInteger", numberConstructorFuncIsSafeInteger, 1, NumberIsSafeIntegerIntrinsic),
};
static const StaticPropertyTableData<std::size(numberConstructorEntries)> numberConstructorTable { numberConstructorEntries };

static const StaticPropertyEntry numberPrototypeEntries[] = {
    staticHostFunctionEntry("toLocaleString", notImplementedNative<numberPrototypeOwner>, 0),
    staticHostFunctionEntry("valueOf", numberProtoFuncValueOf, 0),
    staticHostFunctionEntry("toFixed", notImplementedNative<numberPrototypeOwner>, 1),
    staticHostFunctionEntry("toExponential", notImplementedNative<numberPrototypeOwner>, 1),
    staticHostFunctionEntry("toPrecision", notImplementedNative<numberPrototypeOwner>, 1),
};
static const StaticPropertyTableData<std::size(numberPrototypeEntries)> numberPrototypeTable { numberPrototypeEntries };

const ClassInfo NumberConstructor::s_info = ZVN_CLASS_INFO("Function", JSFunction::info(), &numberConstructorTable.table, noCellTypeRange(), NumberConstructor);
const ClassInfo NumberPrototype::s_info = ZVN_CLASS_INFO("Number", NumberObject::info(), &numberPrototypeTable.table, cellTypeRange(NumberObjectType, NumberObjectType), NumberObject);

static constexpr unsigned fixed = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete;

NumberConstructor::NumberConstructor(VM& vm, Structure* structure, JSObject* scope, JSCell* executable)
    : JSFunction(vm, structure, scope, executable)
{
}

Structure* NumberConstructor::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(JSFunctionType, HasCustomGetOwnProperty | ImplementsOrdinaryHasInstance | UsesStaticPropertyTable), info(), NonArray, 0);
}

NumberConstructor* NumberConstructor::create(VM& vm, Structure* structure, JSObject* numberPrototype)
{
    JSGlobalObject* globalObject = structure->realm();
    RELEASE_ASSERT(globalObject);
    NativeExecutable* executable = vm.getHostFunction(callNumberConstructor, 0, NumberConstructorIntrinsic, constructNumberConstructor, nullptr, 1, String("Number"_s));
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSFunction, NumberConstructor>();
    auto* constructor = new (memory) NumberConstructor(vm, structure, globalObject, executable);
    constructor->finishCreation(vm, globalObject, numberPrototype);
    return constructor;
}

void NumberConstructor::finishCreation(VM& vm, JSGlobalObject* globalObject, JSObject* numberPrototype)
{
    putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(numberPrototype), fixed);
    // Always doubles, the safe-integer bounds included.
    static constexpr struct {
        const char* name;
        double value;
    } constants[] = {
        { "EPSILON", std::numeric_limits<double>::epsilon() },
        { "MAX_VALUE", std::numeric_limits<double>::max() },
        { "MIN_VALUE", std::numeric_limits<double>::denorm_min() },
        { "MAX_SAFE_INTEGER", 9007199254740991.0 },
        { "MIN_SAFE_INTEGER", -9007199254740991.0 },
        { "NEGATIVE_INFINITY", -std::numeric_limits<double>::infinity() },
        { "POSITIVE_INFINITY", std::numeric_limits<double>::infinity() },
        { "NaN", std::numeric_limits<double>::quiet_NaN() },
    };
    for (const auto& constant : constants)
        putDirectWithoutTransition(vm, Identifier::fromString(vm, constant.name), jsDoubleNumber(constant.value), fixed);

    // The very functions of the global names. Stand-in: a realm that has not
    // registered them yet gets functions of its own here.
    JSObject* parseInt = globalObject->parseIntFunction();
    if (!parseInt)
        parseInt = JSFunction::create(vm, globalObject, 2, String("parseInt"_s), hostParseInt, 0, ParseIntIntrinsic);
    JSObject* parseFloat = globalObject->parseFloatFunction();
    if (!parseFloat)
        parseFloat = JSFunction::create(vm, globalObject, 1, String("parseFloat"_s), hostParseFloat);
    putDirectWithoutTransition(vm, vm.propertyNames->parseInt, JSValue(parseInt), PropertyAttribute::DontEnum);
    putDirectWithoutTransition(vm, vm.propertyNames->parseFloat, JSValue(parseFloat), PropertyAttribute::DontEnum);
    putDirectNativeFunction(vm, globalObject, Identifier::fromString(vm, "isInteger"), 1, numberConstructorFuncIsInteger, NumberIsIntegerIntrinsic, PropertyAttribute::DontEnum);
}

Structure* NumberPrototype::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(NumberObjectType, UsesStaticPropertyTable), info(), NonArray, 0);
}

NumberObject* NumberPrototype::create(VM& vm, JSGlobalObject* globalObject, Structure* structure)
{
    NumberObject* prototype = NumberObject::create(vm, structure, jsNumber(0));
    if (JSObject* toString = globalObject->numberPrototypeToStringFunction())
        prototype->putDirectWithoutTransition(vm, vm.propertyNames->toString, JSValue(toString), PropertyAttribute::DontEnum);
    prototype->markAsPrototype(vm);
    return prototype;
}

std::optional<double> thisNumberValue(JSGlobalObject* globalObject, JSValue thisValue)
{
    if (thisValue.isNumber())
        return thisValue.asNumber();
    if (thisValue.isCell()) {
        if (auto* wrapper = jsDynamicCast<NumberObject>(thisValue.asCell()))
            return wrapper->internalValue().asNumber();
    }
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSString* type = jsTypeStringForValue(vm, globalObject, thisValue);
    String typeText = type ? type->value(globalObject) : String("object"_s);
    throwTypeError(globalObject, scope, makeString("thisNumberValue called on incompatible "_s, typeText));
    return std::nullopt;
}

unsigned toStringRadixFromArgument(JSGlobalObject* globalObject, JSValue argument)
{
    if (argument.isUndefined())
        return 10;
    if (argument.isInt32()) {
        int32_t radix = argument.asInt32();
        if (radix >= 2 && radix <= 36)
            return radix;
    }
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    double number = argument.toNumber(globalObject);
    RETURN_IF_EXCEPTION(scope, 0);
    double integer = std::isnan(number) ? 0 : std::trunc(number);
    if (integer >= 2 && integer <= 36)
        return static_cast<unsigned>(integer);
    throwException(globalObject, scope, createRangeError(globalObject, "toString() radix argument must be between 2 and 36"_s));
    return 0;
}

// ToNumeric of Number's argument, a BigInt made a Number; empty with an
// exception pending after a throw.
static JSValue numberFromArgument(JSGlobalObject* globalObject, JSValue value)
{
    if (value.isNumber())
        return value;
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (value.isCell() && !value.isBigInt() && !value.asCell()->isString()) {
        value = value.toPrimitive(globalObject, PreferNumber);
        RETURN_IF_EXCEPTION(scope, JSValue());
    }
    if (value.isBigInt())
        return JSBigInt::toNumber(static_cast<JSBigInt*>(value.asCell()));
    double number = value.toNumber(globalObject);
    RETURN_IF_EXCEPTION(scope, JSValue());
    return jsNumber(number);
}

EncodedJSValue callNumberConstructor(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    if (!callFrame->argumentCount())
        return JSValue::encode(jsNumber(0));
    JSValue number = numberFromArgument(globalObject, callFrame->argument(0));
    if (number.isEmpty())
        return JSValue::encode(JSValue());
    return JSValue::encode(jsNumber(number.asNumber()));
}

EncodedJSValue constructNumberConstructor(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue number = jsNumber(0);
    if (callFrame->argumentCount()) {
        number = numberFromArgument(globalObject, callFrame->argument(0));
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    }
    Structure* structure = globalObject->numberObjectStructure();
    JSValue newTarget = callFrame->thisValue();
    if (newTarget.isObject() && newTarget != callFrame->calleeValue()) {
        JSGlobalObject* realm = getFunctionRealm(asObject(newTarget));
        if (!realm)
            realm = globalObject;
        structure = InternalFunction::createSubclassStructure(globalObject, asObject(newTarget), realm->numberObjectStructure());
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    }
    return JSValue::encode(JSValue(NumberObject::create(vm, structure, jsNumber(number.asNumber()))));
}

// Number.isFinite and its kind: false for anything but a number, never a
// conversion; int32s pass the test of their value as a double.
template<bool (*test)(double)>
static EncodedJSValue numberPredicate(CallFrame* callFrame)
{
    JSValue value = callFrame->argument(0);
    return JSValue::encode(jsBoolean(value.isNumber() && test(value.asNumber())));
}

static bool isFiniteNumber(double x) { return std::isfinite(x); }
static bool isNaNNumber(double x) { return std::isnan(x); }
static bool isIntegralNumber(double x) { return x - std::trunc(x) == 0; }
static bool isSafeIntegerNumber(double x) { return isIntegralNumber(x) && std::fabs(x) <= 9007199254740991.0; }

EncodedJSValue numberConstructorFuncIsFinite(JSGlobalObject*, CallFrame* callFrame)
{
    return numberPredicate<isFiniteNumber>(callFrame);
}

EncodedJSValue numberConstructorFuncIsNaN(JSGlobalObject*, CallFrame* callFrame)
{
    return numberPredicate<isNaNNumber>(callFrame);
}

EncodedJSValue numberConstructorFuncIsSafeInteger(JSGlobalObject*, CallFrame* callFrame)
{
    return numberPredicate<isSafeIntegerNumber>(callFrame);
}

EncodedJSValue numberConstructorFuncIsInteger(JSGlobalObject*, CallFrame* callFrame)
{
    return numberPredicate<isIntegralNumber>(callFrame);
}

EncodedJSValue numberProtoFuncValueOf(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    std::optional<double> number = thisNumberValue(globalObject, callFrame->thisValue());
    if (!number)
        return JSValue::encode(JSValue());
    return JSValue::encode(jsNumber(*number));
}

// The digits of an integer of magnitude below 2^63 in the radix.
static String integerInRadix(int64_t value, unsigned radix)
{
    static constexpr char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    LChar buffer[66];
    LChar* end = buffer + sizeof(buffer);
    LChar* cursor = end;
    uint64_t magnitude = value < 0 ? -static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        *--cursor = alphabet[magnitude % radix];
        magnitude /= radix;
    } while (magnitude);
    if (value < 0)
        *--cursor = '-';
    return String(std::span<const LChar>(cursor, end - cursor));
}

EncodedJSValue numberProtoFuncToString(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    std::optional<double> number = thisNumberValue(globalObject, callFrame->thisValue());
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    unsigned radix = toStringRadixFromArgument(globalObject, callFrame->argument(0));
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    double x = *number;
    if (radix == 10 || !std::isfinite(x)) {
        JSString* text = jsNumber(x).toString(globalObject);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
        return JSValue::encode(JSValue(text));
    }
    // Integers below 2^51 in magnitude are written digit by digit; other
    // doubles in a radix other than 10 need the shortest-digits writer.
    if (std::trunc(x) == x && std::fabs(x) < 2251799813685248.0)
        return JSValue::encode(JSValue(jsString(vm, integerInRadix(static_cast<int64_t>(x), radix))));
    return throwNotImplementedForCallee(globalObject, callFrame, numberPrototypeOwner);
}

} // namespace ZVN
