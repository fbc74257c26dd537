#include "runtime/math/MathObject.h"

#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/NamespaceObjectSupport.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/typedarray/JSTypedArrayClasses.h"
#include "runtime/vm/VM.h"

#include <cmath>
#include <numbers>

#include <new>

namespace ZVN {

const ClassInfo MathObject::s_info = ZVN_CLASS_INFO("Math", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), MathObject);

static constexpr NamespaceFunction mathObjectFunctions[] = {
    { "abs", 1 },
    { "acos", 1 },
    { "acosh", 1 },
    { "asin", 1 },
    { "asinh", 1 },
    { "atan", 1 },
    { "atanh", 1 },
    { "atan2", 2 },
    { "cbrt", 1 },
    { "ceil", 1 },
    { "clz32", 1 },
    { "cos", 1 },
    { "cosh", 1 },
    { "exp", 1 },
    { "expm1", 1 },
    { "floor", 1 },
    { "fround", 1 },
    { "f16round", 1 },
    { "hypot", 2 },
    { "imul", 2 },
    { "log", 1 },
    { "log1p", 1 },
    { "log10", 1 },
    { "log2", 1 },
    { "max", 2 },
    { "min", 2 },
    { "pow", 2 },
    { "random", 0 },
    { "round", 1 },
    { "sign", 1 },
    { "sin", 1 },
    { "sinh", 1 },
    { "sqrt", 1 },
    { "sumPrecise", 1 },
    { "tan", 1 },
    { "tanh", 1 },
    { "trunc", 1 },
};

Structure* MathObject::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createNamespaceStructure(vm, globalObject, prototype, info(), 0);
}

MathObject* MathObject::create(VM& vm, Structure* structure)
{
    return new (allocateNamespaceCell(vm)) MathObject(vm, structure);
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

    putNamespaceFunctions(vm, globalObject, this, mathObjectFunctions, notImplementedYetHostFunction, PropertyAttribute::DontEnum);
    putToStringTag(vm, this, "Math");
}

} // namespace ZVN
