// The language's abstract conversions of values and cells.

#include "runtime/bigint/JSBigInt.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/JSValue.h"
#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/Structure.h"
#include "runtime/object/Symbol.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cmath>
#include <limits>

namespace ZVN {

static constexpr double maxSafeInteger = 9007199254740991.0;

// ToNumber of a word that is not a number.
static double toNumberOfNonNumber(JSGlobalObject* globalObject, JSValue value)
{
    if (value.isCell())
        return value.asCell()->toNumber(globalObject);
    if (value.isTrue())
        return 1;
    if (value.isUndefined())
        return std::numeric_limits<double>::quiet_NaN();
    return 0; // null and false
}

double JSValue::toNumber(JSGlobalObject* globalObject) const
{
    if (isInt32())
        return asInt32();
    if (isDouble())
        return asDouble();
    return toNumberOfNonNumber(globalObject, *this);
}

JSString* JSValue::toString(JSGlobalObject* globalObject) const
{
    if (isString())
        return asString(*this);
    return toStringSlowCase(globalObject, true);
}

JSString* JSValue::toStringSlowCase(JSGlobalObject* globalObject, bool returnEmptyStringOnError) const
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (isInt32())
        return vm.numericStrings.stringCellForInt32(vm, asInt32());
    if (isDouble())
        return vm.numericStrings.stringCellForDouble(vm, asDouble());
    if (isNull())
        return vm.smallStrings.nullString();
    if (isFalse())
        return vm.smallStrings.falseString();
    if (isTrue())
        return vm.smallStrings.trueString();
    if (isUndefined())
        return vm.smallStrings.undefinedString();
    JSCell* cell = asCell();
    JSString* result;
    if (cell->isString())
        return static_cast<JSString*>(cell);
    if (cell->isObject()) {
        // A plain object whose structure proves the built-in conversion
        // answers its cached Object.prototype.toString result: no lookup,
        // no script.
        if (JSString* cached = tryCachedObjectToString(cell->structure(), vm))
            return cached;
        result = asObject(cell)->toStringWithoutCachedAnswer(globalObject);
    } else
        result = cell->toStringSlowCase(globalObject);
    if (UNLIKELY(scope.exception()))
        return returnEmptyStringOnError ? vm.smallStrings.emptyString() : nullptr;
    return result;
}

String JSValue::toKTLString(JSGlobalObject* globalObject) const
{
    if (isString())
        return asString(*this)->value(globalObject);
    return toKTLStringSlowCase(globalObject);
}

String JSValue::toKTLStringSlowCase(JSGlobalObject* globalObject) const
{
    VM& vm = globalObject->vm();
    if (isInt32())
        return vm.numericStrings.add(asInt32());
    if (isDouble())
        return vm.numericStrings.add(asDouble());
    if (isNull())
        return String(vm.propertyNames->keywordNull.impl());
    if (isFalse())
        return String(vm.propertyNames->keywordFalse.impl());
    if (isTrue())
        return String(vm.propertyNames->keywordTrue.impl());
    if (isUndefined())
        return String(vm.propertyNames->keywordUndefined.impl());
    ThrowScope scope(vm);
    JSString* string = isString() ? asString(*this) : toStringSlowCase(globalObject, true);
    RETURN_IF_EXCEPTION(scope, String());
    return string->value(globalObject);
}

static JSObject* throwNotAnObject(JSGlobalObject* globalObject, JSValue value)
{
    ThrowScope scope(globalObject->vm());
    throwException(globalObject, scope, createNotAnObjectError(globalObject, value));
    return nullptr;
}

JSObject* JSValue::toObject(JSGlobalObject* globalObject) const
{
    if (isCell()) {
        if (asCell()->isObject())
            return asObject(asCell());
        return asCell()->toObjectSlow(globalObject);
    }
    return toObjectSlowCase(globalObject);
}

JSObject* JSValue::toObjectSlowCase(JSGlobalObject* globalObject) const
{
    VM& vm = globalObject->vm();
    if (isNumber())
        return NumberObject::create(vm, globalObject->numberObjectStructure(), *this);
    if (isBoolean())
        return BooleanObject::create(vm, globalObject->booleanObjectStructure(), *this);
    if (isUndefinedOrNull())
        return throwNotAnObject(globalObject, *this);
    return toObject(globalObject);
}

JSObject* JSCell::toObjectSlow(JSGlobalObject* globalObject) const
{
    VM& vm = globalObject->vm();
    JSCell* cell = const_cast<JSCell*>(this);
    if (isString())
        return static_cast<JSString*>(cell)->toObject(globalObject);
    if (isHeapBigInt())
        return BigIntObject::create(vm, globalObject->bigIntObjectStructure(), cell);
    return SymbolObject::create(vm, globalObject->symbolObjectStructure(), jsCast<Symbol>(cell));
}

JSValue JSValue::toPrimitive(JSGlobalObject* globalObject, PreferredPrimitiveType hint) const
{
    if (!isCell())
        return *this;
    return asCell()->toPrimitive(globalObject, hint);
}

JSValue JSCell::toPrimitive(JSGlobalObject* globalObject, PreferredPrimitiveType hint) const
{
    if (isString() || isHeapBigInt() || isSymbol())
        return const_cast<JSCell*>(this);
    return jsCast<JSObject>(const_cast<JSCell*>(this))->toPrimitive(globalObject, hint);
}

double JSCell::toNumber(JSGlobalObject* globalObject) const
{
    ThrowScope scope(globalObject->vm());
    if (isSymbol()) {
        throwTypeError(globalObject, scope, "Cannot convert a symbol to a number"_s);
        return 0;
    }
    if (isHeapBigInt()) {
        throwTypeError(globalObject, scope, "Conversion from 'BigInt' to 'number' is not allowed."_s);
        return 0;
    }
    if (isString())
        return static_cast<const JSString*>(this)->toNumber(globalObject);
    JSValue primitive = jsCast<JSObject>(const_cast<JSCell*>(this))->toPrimitive(globalObject, PreferNumber);
    RETURN_IF_EXCEPTION(scope, 0);
    return primitive.toNumber(globalObject);
}

JSString* JSCell::toStringSlowCase(JSGlobalObject* globalObject) const
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (isHeapBigInt()) {
        auto* bigInt = static_cast<const JSBigInt*>(this);
        if (bigInt->isZero())
            return vm.smallStrings.isInitialized() ? vm.smallStrings.singleCharacterString('0') : jsString(vm, String("0"));
        String text = bigInt->toString(globalObject, 10);
        RETURN_IF_EXCEPTION(scope, vm.smallStrings.emptyString());
        if (text.isNull()) {
            throwOutOfMemoryError(globalObject, scope);
            return vm.smallStrings.emptyString();
        }
        return jsString(vm, std::move(text));
    }
    if (isSymbol()) {
        throwTypeError(globalObject, scope, "Cannot convert a symbol to a string"_s);
        return vm.smallStrings.emptyString();
    }
    RELEASE_ASSERT_NOT_REACHED();
}

JSValue JSValue::toBigInt(JSGlobalObject* globalObject) const
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue primitive = toPrimitive(globalObject, PreferNumber);
    RETURN_IF_EXCEPTION(scope, JSValue());
    if (primitive.isTrue())
        return JSBigInt::createFrom(globalObject, 1);
    if (primitive.isFalse())
        return vm.heapBigIntConstantZero;
    if (primitive.isString()) {
        StringView view = asString(primitive)->view(globalObject);
        RETURN_IF_EXCEPTION(scope, JSValue());
        JSBigInt* result = JSBigInt::parseString(globalObject, view, BigIntParseFailure::ThrowSyntaxError);
        if (!result)
            return JSValue();
        return result;
    }
    if (primitive.isHeapBigInt())
        return primitive;
    throwTypeError(globalObject, scope, "Invalid argument type in ToBigInt operation"_s);
    return jsUndefined();
}

uint64_t JSValue::toLength(JSGlobalObject* globalObject) const
{
    if (isInt32())
        return asInt32() < 1 ? 0 : static_cast<uint64_t>(asInt32());
    double number = toNumber(globalObject);
    if (std::isnan(number))
        return 0;
    number = std::trunc(number);
    if (number <= 0)
        return 0;
    return static_cast<uint64_t>(std::min(number, maxSafeInteger));
}

double JSValue::toIntegerOrInfinity(JSGlobalObject* globalObject) const
{
    if (isInt32())
        return asInt32();
    double number = toNumber(globalObject);
    if (std::isnan(number))
        return 0;
    // trunc(-0.5) is -0; adding 0 turns it into +0.
    return std::trunc(number) + 0.0;
}

uint32_t toUInt32Double(double number)
{
    if (std::fabs(number) < 9223372036854775808.0)
        return static_cast<uint32_t>(static_cast<int64_t>(number));
    uint64_t bits = std::bit_cast<uint64_t>(number);
    int exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    if (exponent < 52 || exponent > 83)
        return 0;
    uint64_t mantissa = (bits & ((1ull << 52) - 1)) | (1ull << 52);
    uint32_t result = exponent - 52 >= 64 ? 0 : static_cast<uint32_t>(mantissa << (exponent - 52));
    return (bits >> 63) ? 0u - result : result;
}

uint32_t JSValue::toUInt32(JSGlobalObject* globalObject) const
{
    if (isInt32())
        return static_cast<uint32_t>(asInt32());
    return toUInt32Double(toNumber(globalObject));
}

} // namespace ZVN
