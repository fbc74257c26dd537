// Conversions of values to 64-bit integers and numbers that the typed arrays,
// WebAssembly and the compilers use, and property puts on a primitive base.

#include "runtime/bigint/JSBigInt.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/JSValue.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cmath>
#include <limits>

namespace ZVN {

namespace {
constexpr ASCIILiteral readOnlyAssignmentMessage = "Attempted to assign to readonly property."_s;
}

uint64_t JSValue::toBigUint64(JSGlobalObject* globalObject) const
{
    ThrowScope scope(globalObject->vm());
    JSValue bigInt = toBigInt(globalObject);
    RETURN_IF_EXCEPTION(scope, 0);
    // Only the lowest digit counts: the value modulo 2^64.
    return JSBigInt::toBigUInt64(static_cast<JSBigInt*>(bigInt.asCell()));
}

int64_t JSValue::toBigInt64(JSGlobalObject* globalObject) const
{
    return static_cast<int64_t>(toBigUint64(globalObject));
}

std::optional<double> JSValue::toNumberFromPrimitive() const
{
    if (isEmpty() || isCell())
        return std::nullopt;
    if (isInt32())
        return asInt32();
    if (isDouble())
        return asDouble();
    if (isTrue())
        return 1.0;
    if (isUndefined())
        return std::numeric_limits<double>::quiet_NaN();
    // False and null.
    return 0.0;
}

bool JSValue::putToPrimitive(JSGlobalObject* globalObject, PropertyName name, JSValue value, PutPropertySlot& slot) const
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (std::optional<uint32_t> index = parseIndex(name)) {
        scope.release();
        return putToPrimitiveByIndex(globalObject, *index, value, slot.isStrictMode());
    }
    // A string's own "length" is read-only; a primitive has no other own
    // property to write.
    if (isString() && name == PropertyName(vm.propertyNames->length)) {
        if (slot.isStrictMode())
            throwTypeError(globalObject, scope, readOnlyAssignmentMessage);
        return false;
    }
    JSObject* prototype = synthesizePrototype(globalObject);
    RETURN_IF_EXCEPTION(scope, false);
    // The prototype chain's setters and read-only properties decide; a put
    // that reaches the receiver fails, as a primitive cannot hold it.
    scope.release();
    return JSObject::putInlineSlow(prototype, globalObject, name, value, slot);
}

bool JSValue::putToPrimitiveByIndex(JSGlobalObject* globalObject, uint32_t index, JSValue value, bool shouldThrow) const
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    // 2^32 - 1 is no array index: a named put.
    if (index == std::numeric_limits<uint32_t>::max()) {
        PutPropertySlot slot(*this, shouldThrow);
        Identifier name = Identifier::from(vm, index);
        scope.release();
        return putToPrimitive(globalObject, PropertyName(name), value, slot);
    }

    JSObject* prototype = synthesizePrototype(globalObject);
    RETURN_IF_EXCEPTION(scope, false);
    bool putResult = false;
    bool decided = JSObject::interceptIndexedPutOnHole(prototype, globalObject, *this, index, value, shouldThrow, putResult);
    RETURN_IF_EXCEPTION(scope, false);
    if (decided)
        return putResult;

    if (shouldThrow)
        throwTypeError(globalObject, scope, readOnlyAssignmentMessage);
    return false;
}

} // namespace ZVN
