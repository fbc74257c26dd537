#include "runtime/date/DateConstructor.h"

#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSType.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

const ClassInfo DateInstance::s_info = ZVN_CLASS_INFO("Date", &JSObject::s_info, nullptr, cellTypeRange(JSDateType, JSDateType), DateInstance);
const ClassInfo DatePrototype::s_info = ZVN_CLASS_INFO("Object", &JSObject::s_info, nullptr, noCellTypeRange(), DatePrototype);
const ClassInfo DateConstructor::s_info = ZVN_CLASS_INFO("Function", &InternalFunction::s_info, nullptr, cellTypeRange(InternalFunctionType, InternalFunctionType), DateConstructor);

namespace {

struct DateMethod {
    const char* name;
    unsigned length;
};

// The prototype's methods, in the order they are defined.
constexpr DateMethod prototypeMethods[] = {
    { "toString", 0 },
    { "toISOString", 0 },
    { "toDateString", 0 },
    { "toTimeString", 0 },
    { "toLocaleString", 0 },
    { "toLocaleDateString", 0 },
    { "toLocaleTimeString", 0 },
    { "valueOf", 0 },
    { "getTime", 0 },
    { "getFullYear", 0 },
    { "getUTCFullYear", 0 },
    { "getMonth", 0 },
    { "getUTCMonth", 0 },
    { "getDate", 0 },
    { "getUTCDate", 0 },
    { "getDay", 0 },
    { "getUTCDay", 0 },
    { "getHours", 0 },
    { "getUTCHours", 0 },
    { "getMinutes", 0 },
    { "getUTCMinutes", 0 },
    { "getSeconds", 0 },
    { "getUTCSeconds", 0 },
    { "getMilliseconds", 0 },
    { "getUTCMilliseconds", 0 },
    { "getTimezoneOffset", 0 },
    { "setTime", 1 },
    { "setMilliseconds", 1 },
    { "setUTCMilliseconds", 1 },
    { "setSeconds", 2 },
    { "setUTCSeconds", 2 },
    { "setMinutes", 3 },
    { "setUTCMinutes", 3 },
    { "setHours", 4 },
    { "setUTCHours", 4 },
    { "setDate", 1 },
    { "setUTCDate", 1 },
    { "setMonth", 2 },
    { "setUTCMonth", 2 },
    { "setFullYear", 3 },
    { "setUTCFullYear", 3 },
    { "setYear", 1 },
    { "getYear", 0 },
    { "toJSON", 1 },
    { "toUTCString", 0 },
    { "toTemporalInstant", 0 },
};

EncodedJSValue notImplemented(JSGlobalObject* globalObject, ASCIILiteral message)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    throwTypeError(globalObject, scope, message);
    return JSValue::encode(JSValue());
}

EncodedJSValue callDate(JSGlobalObject* globalObject, CallFrame*) { return notImplemented(globalObject, "Date is not implemented yet"_s); }
EncodedJSValue dateNow(JSGlobalObject* globalObject, CallFrame*) { return notImplemented(globalObject, "Date.now is not implemented yet"_s); }
EncodedJSValue dateParse(JSGlobalObject* globalObject, CallFrame*) { return notImplemented(globalObject, "Date.parse is not implemented yet"_s); }
EncodedJSValue dateUTC(JSGlobalObject* globalObject, CallFrame*) { return notImplemented(globalObject, "Date.UTC is not implemented yet"_s); }
EncodedJSValue datePrototypeMethod(JSGlobalObject* globalObject, CallFrame*)
{
    return notImplemented(globalObject, "Date.prototype methods are not implemented yet"_s);
}

} // namespace

void DatePrototype::finishCreation(JSObject* prototype, VM& vm, JSGlobalObject* globalObject)
{
    for (const DateMethod& method : prototypeMethods)
        prototype->putDirectNativeFunction(vm, globalObject, Identifier::fromString(vm, method.name), method.length, datePrototypeMethod, 0, PropertyAttribute::DontEnum);
}

InternalFunction* DateConstructor::create(VM& vm, JSGlobalObject* globalObject, Structure* structure, JSObject* prototype)
{
    InternalFunction* constructor = InternalFunction::create(vm, structure, callDate, callDate);
    constructor->finishCreation(vm, 7, "Date"_s, true);
    constructor->putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(prototype),
        PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    constructor->putDirectNativeFunction(vm, globalObject, Identifier::fromString(vm, "now"), 0, dateNow, 0, PropertyAttribute::DontEnum);
    constructor->putDirectNativeFunction(vm, globalObject, Identifier::fromString(vm, "parse"), 1, dateParse, 0, PropertyAttribute::DontEnum);
    constructor->putDirectNativeFunction(vm, globalObject, Identifier::fromString(vm, "UTC"), 7, dateUTC, 0, PropertyAttribute::DontEnum);
    return constructor;
}

} // namespace ZVN
