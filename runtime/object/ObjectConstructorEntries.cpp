#include "runtime/object/ObjectConstructorEntries.h"

#include "interpreter/CallFrame.h"
#include "ktl/core/Assertions.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <array>

namespace ZVN {

static JSObject* objectForValue(JSGlobalObject* globalObject, JSValue value)
{
    if (value.isUndefinedOrNull())
        return JSObject::create(globalObject->vm(), globalObject->plainObjectStructure());
    if (value.isObject())
        return asObject(value);
    return value.toObject(globalObject);
}

EncodedJSValue callObjectConstructor(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return JSValue::encode(JSValue(objectForValue(globalObject, callFrame->argument(0))));
}

EncodedJSValue constructWithObjectConstructor(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue newTarget = callFrame->thisValue();
    if (newTarget.isObject() && newTarget != callFrame->calleeValue()) {
        JSGlobalObject* realm = getFunctionRealm(asObject(newTarget));
        if (!realm)
            realm = globalObject;
        Structure* structure = InternalFunction::createSubclassStructure(globalObject, asObject(newTarget), realm->plainObjectStructure());
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
        return JSValue::encode(JSValue(JSObject::create(vm, structure)));
    }
    return JSValue::encode(JSValue(objectForValue(globalObject, callFrame->argument(0))));
}

void copyToVector(Vector<uint64_t>& out, std::span<const uint64_t> values)
{
    RELEASE_ASSERT(values.size_bytes() < (size_t(1) << 31));
    out.clear();
    out.reserveInitialCapacity(values.size());
    for (uint64_t value : values)
        out.append(value);
}

void numericPredictionList(Vector<uint64_t>& out)
{
    static constexpr auto bit = [](unsigned n) { return uint64_t(1) << n; };
    static const std::array<uint64_t, 5> list { bit(37), bit(38), bit(42), bit(41), bit(43) };
    copyToVector(out, list);
}

} // namespace ZVN
