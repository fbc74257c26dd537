#include "runtime/bigint/BigIntConstructor.h"

#include "interpreter/CallFrame.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/NamespaceObjectSupport.h"
#include "runtime/number/NumberConstructor.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/options/Options.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cmath>
#include <new>

namespace ZVN {

static constexpr char bigIntOwner[] = "BigInt.";
static constexpr char bigIntPrototypeOwner[] = "BigInt.prototype.";

static const StaticPropertyEntry bigIntConstructorEntries[] = {
    staticHostFunctionEntry("asUintN", notImplementedNative<bigIntOwner>, 2),
    staticHostFunctionEntry("asIntN", notImplementedNative<bigIntOwner>, 2),
};
static const StaticPropertyTableData<std::size(bigIntConstructorEntries)> bigIntConstructorTable { bigIntConstructorEntries };

static const StaticPropertyEntry bigIntPrototypeEntries[] = {
    staticHostFunctionEntry("toString", bigIntProtoFuncToString, 0),
    staticHostFunctionEntry("toLocaleString", notImplementedNative<bigIntPrototypeOwner>, 0),
    staticHostFunctionEntry("valueOf", bigIntProtoFuncValueOf, 0),
};
static const StaticPropertyTableData<std::size(bigIntPrototypeEntries)> bigIntPrototypeTable { bigIntPrototypeEntries };

const ClassInfo BigIntConstructor::s_info = ZVN_CLASS_INFO("Function", InternalFunction::info(), &bigIntConstructorTable.table, noCellTypeRange(), BigIntConstructor);
const ClassInfo BigIntPrototype::s_info = ZVN_CLASS_INFO("BigInt", &JSNonFinalObject::s_info, &bigIntPrototypeTable.table, noCellTypeRange(), BigIntPrototype);

// The inline type flags of constructors, with the static-table flag.
static constexpr uint8_t constructorInlineFlags = 0x06 | UsesStaticPropertyTable;
static constexpr uint16_t constructorOutOfLineFlags = 0x0001;

Structure* BigIntConstructor::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(InternalFunctionType, constructorInlineFlags, constructorOutOfLineFlags), info(), NonArray, 0);
}

BigIntConstructor* BigIntConstructor::create(VM& vm, Structure* structure, JSObject* bigIntPrototype)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::InternalFunction, BigIntConstructor>();
    auto* constructor = new (memory) BigIntConstructor(vm, structure, callBigIntConstructor, throwBigIntNotAConstructor);
    constructor->finishCreation(vm, bigIntPrototype);
    return constructor;
}

// The optional helpers, in their order: each takes BigInts only.
static constexpr NamespaceFunction bigIntMathMethods[] = {
    { "abs", 1 },
    { "cbrt", 1 },
    { "max", 2 },
    { "min", 2 },
    { "pow", 2 },
    { "sign", 1 },
    { "sqrt", 1 },
};

void BigIntConstructor::finishCreation(VM& vm, JSObject* bigIntPrototype)
{
    InternalFunction::finishCreation(vm, 1, String("BigInt"_s), true);
    putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(bigIntPrototype), PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    if (Options::useBigIntMathMethods())
        putNamespaceFunctions(vm, globalObject(), this, bigIntMathMethods, notImplementedNative<bigIntOwner>, PropertyAttribute::DontEnum);
}

Structure* BigIntPrototype::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(ObjectType, UsesStaticPropertyTable), info(), NonArray, 0);
}

BigIntPrototype* BigIntPrototype::create(VM& vm, JSGlobalObject* globalObject, Structure* structure)
{
    void* memory = allocateNamespaceCell<BigIntPrototype>(vm);
    auto* prototype = new (memory) BigIntPrototype(vm, structure);
    prototype->finishCreation(vm, globalObject);
    return prototype;
}

void BigIntPrototype::finishCreation(VM& vm, JSGlobalObject*)
{
    putToStringTag(vm, this, "BigInt");
    markAsPrototype(vm);
}

EncodedJSValue callBigIntConstructor(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue value = callFrame->argument(0);
    if (value.isCell() && !value.isBigInt() && !value.asCell()->isString()) {
        value = value.toPrimitive(globalObject, PreferNumber);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    }
    if (value.isInt32())
        return JSValue::encode(JSValue(JSBigInt::createFromInt32(globalObject, vm, value.asInt32())));
    if (value.isDouble()) {
        double number = value.asDouble();
        if (number - std::trunc(number) != 0) {
            throwException(globalObject, scope, createRangeError(globalObject, "Not an integer"_s));
            return JSValue::encode(JSValue());
        }
        JSBigInt* result;
        if (std::fabs(number) <= 9007199254740991.0)
            result = JSBigInt::createFromDigit(globalObject, static_cast<JSBigInt::Digit>(std::fabs(number)), number < 0);
        else
            result = JSBigInt::createFromDouble(globalObject, number);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
        return JSValue::encode(JSValue(result));
    }
    JSValue result = value.toBigInt(globalObject);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return JSValue::encode(result);
}

EncodedJSValue throwBigIntNotAConstructor(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    ThrowScope scope(globalObject->vm());
    throwException(globalObject, scope, createNotAConstructorError(globalObject, callFrame->calleeValue()));
    return JSValue::encode(JSValue());
}

// The BigInt a method was called on: a BigInt, or the internal value of an
// object whose record is exactly BigIntObject's. Null after the TypeError.
static JSBigInt* thisBigIntValue(JSGlobalObject* globalObject, JSValue thisValue)
{
    if (thisValue.isBigInt())
        return static_cast<JSBigInt*>(thisValue.asCell());
    if (thisValue.isObject() && asObject(thisValue)->classInfo() == BigIntObject::info())
        return static_cast<JSBigInt*>(static_cast<BigIntObject*>(asObject(thisValue))->internalValue().asCell());
    ThrowScope scope(globalObject->vm());
    throwTypeError(globalObject, scope, "'this' value must be a BigInt or BigIntObject"_s);
    return nullptr;
}

EncodedJSValue bigIntProtoFuncToString(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSBigInt* value = thisBigIntValue(globalObject, callFrame->thisValue());
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    unsigned radix = toStringRadixFromArgument(globalObject, callFrame->argument(0));
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    String text = value->toString(globalObject, radix);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return JSValue::encode(JSValue(jsString(vm, text)));
}

EncodedJSValue bigIntProtoFuncValueOf(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    JSBigInt* value = thisBigIntValue(globalObject, callFrame->thisValue());
    return JSValue::encode(value ? JSValue(value) : JSValue());
}

} // namespace ZVN
