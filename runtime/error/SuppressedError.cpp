#include "runtime/error/SuppressedError.h"

#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"

namespace ZVN {

ErrorInstance* createSuppressedError(JSGlobalObject* globalObject, VM& vm, Structure* structure, JSValue error, JSValue suppressed,
    JSValue message, ErrorInstance::MessageAppender appender, uint16_t runtimeType, bool useCurrentFrame)
{
    // The message is owned here until the end, whichever way this returns.
    String messageText = errorMessageFromValue(globalObject, message);
    if (vm.exceptionAfterServicingTraps())
        return nullptr;

    ErrorInstance* result = ErrorInstance::allocate(vm, structure, ErrorType::SuppressedError);
    result->finishCreation(vm, messageText, JSValue(), appender, runtimeType, useCurrentFrame);

    result->putDirect(vm, vm.propertyNames->error, error, PropertyAttribute::DontEnum);
    if (vm.exceptionAfterServicingTraps())
        return nullptr;
    result->putDirect(vm, vm.propertyNames->suppressed, suppressed, PropertyAttribute::DontEnum);
    if (vm.exceptionAfterServicingTraps())
        return nullptr;
    return result;
}

} // namespace ZVN
