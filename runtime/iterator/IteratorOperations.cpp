#include "runtime/iterator/IteratorOperations.h"

#include "interpreter/Interpreter.h"
#include "runtime/error/Error.h"
#include "runtime/function/CallData.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

JSObject* createIteratorResultObject(JSGlobalObject* globalObject, JSValue value, bool done)
{
    VM& vm = globalObject->vm();
    JSObject* result = JSObject::create(vm, globalObject->iteratorResultObjectStructure());
    result->putDirectOffset(vm, JSGlobalObject::iteratorResultValueOffset, value);
    result->putDirectOffset(vm, JSGlobalObject::iteratorResultDoneOffset, jsBoolean(done));
    return result;
}

IterationRecord iteratorForIterable(JSGlobalObject* globalObject, JSValue iterable)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    JSValue method = iterable.get(globalObject, vm.propertyNames->symbolIterator);
    RETURN_IF_EXCEPTION(throwScope, {});
    if (getCallData(method).type == CallData::Type::None) {
        throwTypeError(globalObject, throwScope, "Symbol.iterator property is not callable"_s);
        return {};
    }
    MarkedArgumentBuffer noArguments;
    JSValue iterator = call(globalObject, method, iterable, noArguments, "Symbol.iterator property is not callable"_s);
    RETURN_IF_EXCEPTION(throwScope, {});
    if (!iterator.isObject()) {
        throwTypeError(globalObject, throwScope, "Iterator result interface is not an object."_s);
        return {};
    }
    JSValue nextMethod = iterator.get(globalObject, vm.propertyNames->next);
    RETURN_IF_EXCEPTION(throwScope, {});
    return { iterator, nextMethod };
}

JSValue iteratorStep(JSGlobalObject* globalObject, const IterationRecord& record)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    MarkedArgumentBuffer noArguments;
    JSValue result = call(globalObject, record.nextMethod, record.iterator, noArguments, "Type error"_s);
    RETURN_IF_EXCEPTION(throwScope, JSValue());
    if (!result.isObject())
        return throwTypeError(globalObject, throwScope, "Iterator result interface is not an object."_s);
    bool done = result.get(globalObject, vm.propertyNames->done).toBoolean(globalObject);
    RETURN_IF_EXCEPTION(throwScope, JSValue());
    return done ? jsBoolean(false) : result;
}

JSValue iteratorValue(JSGlobalObject* globalObject, JSValue result)
{
    return result.get(globalObject, globalObject->vm().propertyNames->value);
}

void iteratorClose(JSGlobalObject* globalObject, JSValue iterator)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    Exception* abrupt = vm.exception();
    if (abrupt) {
        if (vm.isTerminationException(abrupt))
            return;
        // "return" runs as if nothing were thrown; what it does is ignored.
        vm.clearPendingException();
        JSValue method = iterator.get(globalObject, vm.propertyNames->keywordReturn);
        if (!vm.exception() && !method.isUndefinedOrNull()) {
            MarkedArgumentBuffer noArguments;
            call(globalObject, method, iterator, noArguments, "Type error"_s);
        }
        if (vm.isTerminationException(vm.exception()))
            return;
        vm.clearPendingException();
        vm.throwException(globalObject, abrupt);
        return;
    }
    JSValue method = iterator.get(globalObject, vm.propertyNames->keywordReturn);
    RETURN_IF_EXCEPTION(throwScope, void());
    if (method.isUndefinedOrNull())
        return;
    MarkedArgumentBuffer noArguments;
    JSValue result = call(globalObject, method, iterator, noArguments, "Type error"_s);
    RETURN_IF_EXCEPTION(throwScope, void());
    if (!result.isObject())
        throwTypeError(globalObject, throwScope, "Iterator result interface is not an object."_s);
}

} // namespace ZVN
