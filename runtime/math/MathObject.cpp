#include "runtime/math/MathObject.h"

#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/NamespaceObjectSupport.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/typedarray/JSTypedArrayClasses.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include <new>

namespace ZVN {

const ClassInfo MathObject::s_info = ZVN_CLASS_INFO("Math", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), MathObject);

namespace {

constexpr double quietNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr char mathOwner[] = "Math.";

// Argument i as a number: NaN when missing; cells through ToNumber, which
// may throw (the caller tests).
ALWAYS_INLINE double numberArgument(JSGlobalObject* globalObject, CallFrame* callFrame, unsigned i)
{
    if (i >= callFrame->argumentCount())
        return quietNaN;
    JSValue value = callFrame->argument(i);
    if (value.isNumber())
        return value.asNumber();
    return value.toNumber(globalObject);
}

// The result stored as an int32 when it is exactly one (not -0).
ALWAYS_INLINE EncodedJSValue canonical(double value) { return JSValue::encode(jsNumber(value)); }
// The result always stored as a double.
ALWAYS_INLINE EncodedJSValue asDouble(double value) { return JSValue::encode(jsDoubleNumber(value)); }

// One-argument functions of the math library family.
template<double (*function)(double), bool storeCanonical = false>
EncodedJSValue unaryMath(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    ThrowScope scope(globalObject->vm());
    double x = numberArgument(globalObject, callFrame, 0);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return storeCanonical ? canonical(function(x)) : asDouble(function(x));
}

double absOf(double x) { return std::fabs(x); }
double ceilOf(double x) { return std::ceil(x); }
double floorOf(double x) { return std::floor(x); }
double truncOf(double x) { return std::trunc(x); }
double roundOf(double x)
{
    double r = std::ceil(x);
    if (x < r - 0.5)
        r -= 1;
    return r;
}
double sqrtOf(double x) { return std::sqrt(x); }
double froundOf(double x) { return static_cast<double>(static_cast<float>(x)); }

double f16roundOf(double x)
{
    if (std::isnan(x))
        return x;
    double magnitude = std::fabs(x);
    double sign = std::signbit(x) ? -1.0 : 1.0;
    if (magnitude >= 65536.0)
        return sign * infinity;
    if (magnitude >= 0x1p-14) {
        // Keep 10 of the 52 mantissa bits, ties to even.
        uint64_t bits = std::bit_cast<uint64_t>(magnitude);
        constexpr unsigned dropped = 42;
        uint64_t half = uint64_t(1) << (dropped - 1);
        uint64_t rest = bits & ((uint64_t(1) << dropped) - 1);
        bits >>= dropped;
        if (rest > half || (rest == half && (bits & 1)))
            ++bits;
        double rounded = std::bit_cast<double>(bits << dropped);
        return sign * (rounded > 65504.0 ? infinity : rounded);
    }
    // Subnormal binary16: 2^28 added puts the unit of the last place of the
    // sum at 2^-24, the subnormal step, and the addition rounds to even.
    double sum = magnitude + 0x1p28;
    return sign * (sum - 0x1p28);
}

// ToInt32 of a double.
int32_t toInt32(double x)
{
    return static_cast<int32_t>(toUInt32Double(x));
}

EncodedJSValue mathSign(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    ThrowScope scope(globalObject->vm());
    double x = numberArgument(globalObject, callFrame, 0);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    if (std::isnan(x))
        return asDouble(quietNaN);
    if (!x)
        return std::signbit(x) ? asDouble(-0.0) : canonical(0);
    return canonical(std::signbit(x) ? -1 : 1);
}

EncodedJSValue mathClz32(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    ThrowScope scope(globalObject->vm());
    double x = numberArgument(globalObject, callFrame, 0);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return JSValue::encode(jsNumber(static_cast<int32_t>(std::countl_zero(toUInt32Double(x)))));
}

EncodedJSValue mathIMul(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    ThrowScope scope(globalObject->vm());
    int32_t a = callFrame->argumentCount() >= 1 ? toInt32(numberArgument(globalObject, callFrame, 0)) : 0;
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    int32_t b = callFrame->argumentCount() >= 2 ? toInt32(numberArgument(globalObject, callFrame, 1)) : 0;
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return JSValue::encode(jsNumber(static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b))));
}

EncodedJSValue mathATan2(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    ThrowScope scope(globalObject->vm());
    double y = numberArgument(globalObject, callFrame, 0);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    double x = numberArgument(globalObject, callFrame, 1);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    if (std::isinf(x) && std::isinf(y)) {
        double angle = x > 0 ? std::numbers::pi / 4 : 3 * std::numbers::pi / 4;
        return asDouble(y > 0 ? angle : -angle);
    }
    return asDouble(std::atan2(y, x));
}

template<bool isMax>
EncodedJSValue mathMinMax(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    ThrowScope scope(globalObject->vm());
    unsigned count = callFrame->argumentCount();
    if (!count)
        return asDouble(isMax ? -infinity : infinity);
    double result = numberArgument(globalObject, callFrame, 0);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    for (unsigned i = 1; i < count; ++i) {
        double value = numberArgument(globalObject, callFrame, i);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
        if (std::isnan(value) || std::isnan(result))
            result = value + result;
        else if (!value && !result && std::signbit(value) != std::signbit(result))
            result = isMax ? 0.0 : -0.0;
        else
            result = isMax ? std::max(result, value) : std::min(result, value);
    }
    return canonical(result);
}

double powOf(double base, double exponent)
{
    if (std::isnan(exponent))
        return quietNaN;
    if (std::fabs(base) == 1 && std::isinf(exponent))
        return quietNaN;
    if (exponent == 0.5) {
        if (!base)
            return 0;
        if (std::isinf(base))
            return infinity;
        return std::sqrt(base);
    }
    if (exponent == -0.5) {
        if (!base)
            return infinity;
        if (std::isinf(base))
            return 0;
        return 1 / std::sqrt(base);
    }
    if (exponent >= 0 && exponent <= 1000 && std::trunc(exponent) == exponent) {
        unsigned remaining = static_cast<unsigned>(exponent);
        double result = 1;
        while (remaining) {
            if (remaining & 1)
                result *= base;
            remaining >>= 1;
            base *= base;
        }
        return result;
    }
    return std::pow(base, exponent);
}

EncodedJSValue mathPow(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    ThrowScope scope(globalObject->vm());
    double base = numberArgument(globalObject, callFrame, 0);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    double exponent = numberArgument(globalObject, callFrame, 1);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    if (callFrame->argumentCount() < 2)
        return canonical(quietNaN);
    return canonical(powOf(base, exponent));
}

EncodedJSValue mathHypot(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    ThrowScope scope(globalObject->vm());
    unsigned count = callFrame->argumentCount();
    double values[3];
    if (count <= 3) {
        for (unsigned i = 0; i < count; ++i) {
            values[i] = numberArgument(globalObject, callFrame, i);
            RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
        }
    }
    switch (count) {
    case 0:
        return asDouble(0);
    case 1:
        return asDouble(std::fabs(values[0]));
    case 2:
        if (std::isinf(values[0]) || std::isinf(values[1]))
            return asDouble(infinity);
        return asDouble(std::hypot(values[0], values[1]));
    case 3: {
        for (double value : values) {
            if (std::isinf(value))
                return asDouble(infinity);
        }
        for (double value : values) {
            if (std::isnan(value))
                return asDouble(quietNaN);
        }
        double a = std::fabs(values[0]), b = std::fabs(values[1]), c = std::fabs(values[2]);
        if (b > a)
            std::swap(a, b);
        if (c > a)
            std::swap(a, c);
        if (b <= a * 0x1p-52 && c <= a * 0x1p-52)
            return asDouble(a);
        return asDouble(a * std::sqrt((b / a) * (b / a) + 1 + (c / a) * (c / a)));
    }
    default:
        break;
    }
    bool sawInfinity = false;
    bool sawNaN = false;
    double maximum = 0;
    double sum = 0;
    for (unsigned i = 0; i < count; ++i) {
        double x = numberArgument(globalObject, callFrame, i);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
        if (std::isinf(x)) {
            sawInfinity = true;
            continue;
        }
        if (std::isnan(x)) {
            sawNaN = true;
            continue;
        }
        double v = std::fabs(x);
        if (v > maximum) {
            double r = maximum / v;
            double square = r * r;
            sum = std::fma(sum, square, 1);
            maximum = v;
        } else if (maximum) {
            double r = v / maximum;
            sum = std::fma(r, r, sum);
        }
    }
    if (sawInfinity)
        return asDouble(infinity);
    if (sawNaN)
        return asDouble(quietNaN);
    return asDouble(maximum ? maximum * std::sqrt(sum) : 0);
}

EncodedJSValue mathRandom(JSGlobalObject* globalObject, CallFrame*)
{
    return asDouble(globalObject->weakRandom().get());
}

struct MathFunction {
    const char* name;
    unsigned length;
    NativeFunction function;
    Intrinsic intrinsic;
};

#define ZVN_LIBRARY_FUNCTION(name) \
    double name##Of(double x) { return std::name(x); }
ZVN_LIBRARY_FUNCTION(acos)
ZVN_LIBRARY_FUNCTION(acosh)
ZVN_LIBRARY_FUNCTION(asin)
ZVN_LIBRARY_FUNCTION(asinh)
ZVN_LIBRARY_FUNCTION(atan)
ZVN_LIBRARY_FUNCTION(atanh)
ZVN_LIBRARY_FUNCTION(cbrt)
ZVN_LIBRARY_FUNCTION(cos)
ZVN_LIBRARY_FUNCTION(cosh)
ZVN_LIBRARY_FUNCTION(exp)
ZVN_LIBRARY_FUNCTION(expm1)
ZVN_LIBRARY_FUNCTION(log)
ZVN_LIBRARY_FUNCTION(log10)
ZVN_LIBRARY_FUNCTION(log1p)
ZVN_LIBRARY_FUNCTION(log2)
ZVN_LIBRARY_FUNCTION(sin)
ZVN_LIBRARY_FUNCTION(sinh)
ZVN_LIBRARY_FUNCTION(tan)
ZVN_LIBRARY_FUNCTION(tanh)
#undef ZVN_LIBRARY_FUNCTION

const MathFunction mathFunctions[] = {
    { "abs", 1, unaryMath<absOf, true>, AbsIntrinsic },
    { "acos", 1, unaryMath<acosOf>, ACosIntrinsic },
    { "asin", 1, unaryMath<asinOf>, ASinIntrinsic },
    { "atan", 1, unaryMath<atanOf>, ATanIntrinsic },
    { "acosh", 1, unaryMath<acoshOf>, ACoshIntrinsic },
    { "asinh", 1, unaryMath<asinhOf>, ASinhIntrinsic },
    { "atanh", 1, unaryMath<atanhOf>, ATanhIntrinsic },
    { "atan2", 2, mathATan2, NoIntrinsic },
    { "cbrt", 1, unaryMath<cbrtOf>, CbrtIntrinsic },
    { "ceil", 1, unaryMath<ceilOf, true>, CeilIntrinsic },
    { "clz32", 1, mathClz32, Clz32Intrinsic },
    { "cos", 1, unaryMath<cosOf>, CosIntrinsic },
    { "cosh", 1, unaryMath<coshOf>, CoshIntrinsic },
    { "exp", 1, unaryMath<expOf>, ExpIntrinsic },
    { "expm1", 1, unaryMath<expm1Of>, Expm1Intrinsic },
    { "floor", 1, unaryMath<floorOf, true>, FloorIntrinsic },
    { "fround", 1, unaryMath<froundOf>, FRoundIntrinsic },
    { "hypot", 2, mathHypot, NoIntrinsic },
    { "log", 1, unaryMath<logOf>, LogIntrinsic },
    { "log10", 1, unaryMath<log10Of>, Log10Intrinsic },
    { "log1p", 1, unaryMath<log1pOf>, Log1pIntrinsic },
    { "log2", 1, unaryMath<log2Of>, Log2Intrinsic },
    { "max", 2, mathMinMax<true>, MaxIntrinsic },
    { "min", 2, mathMinMax<false>, MinIntrinsic },
    { "pow", 2, mathPow, PowIntrinsic },
    { "random", 0, mathRandom, RandomIntrinsic },
    { "round", 1, unaryMath<roundOf, true>, RoundIntrinsic },
    { "sign", 1, mathSign, NoIntrinsic },
    { "sin", 1, unaryMath<sinOf>, SinIntrinsic },
    { "sinh", 1, unaryMath<sinhOf>, SinhIntrinsic },
    { "sqrt", 1, unaryMath<sqrtOf>, SqrtIntrinsic },
    { "tan", 1, unaryMath<tanOf>, TanIntrinsic },
    { "tanh", 1, unaryMath<tanhOf>, TanhIntrinsic },
    { "trunc", 1, unaryMath<truncOf, true>, TruncIntrinsic },
    { "imul", 2, mathIMul, IMulIntrinsic },
    { "f16round", 1, unaryMath<f16roundOf>, F16RoundIntrinsic },
    { "sumPrecise", 1, notImplementedNative<mathOwner>, NoIntrinsic },
};

} // namespace

EncodedJSValue mathMin(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return mathMinMax<false>(globalObject, callFrame);
}

Structure* MathObject::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createNamespaceStructure(vm, globalObject, prototype, info(), 0);
}

MathObject* MathObject::create(VM& vm, Structure* structure)
{
    return new (allocateNamespaceCell<MathObject>(vm)) MathObject(vm, structure);
}

void MathObject::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    // The constants: read-only, not enumerable, not deletable.
    static constexpr struct {
        const char* name;
        double value;
    } constants[] = {
        { "E", std::numbers::e },
        { "LN2", std::numbers::ln2 },
        { "LN10", std::numbers::ln10 },
        { "LOG2E", std::numbers::log2e },
        { "LOG10E", std::numbers::log10e },
        { "PI", std::numbers::pi },
        { "SQRT1_2", 0.5 * std::numbers::sqrt2 },
        { "SQRT2", std::numbers::sqrt2 },
    };
    for (const auto& constant : constants)
        putDirectWithoutTransition(vm, Identifier::fromString(vm, constant.name), jsDoubleNumber(constant.value), PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);

    putToStringTag(vm, this, "Math");
    for (const MathFunction& function : mathFunctions)
        putDirectNativeFunction(vm, globalObject, Identifier::fromString(vm, function.name), function.length, function.function, function.intrinsic, PropertyAttribute::DontEnum);
}

} // namespace ZVN
