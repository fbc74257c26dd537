#include "runtime/error/Error.h"

#include "ktl/text/StringBuilder.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo ErrorInstance::s_info = ZVN_CLASS_INFO("Error", &JSObject::s_info, nullptr, cellTypeRange(ErrorInstanceType, ErrorInstanceType), ErrorInstance);

ErrorInstance::ErrorInstance(VM& vm, Structure* structure, ErrorType type, String&& message)
    : JSObject(vm, structure)
    , m_message(std::move(message))
    , m_errorType(type)
{
}

ErrorInstance* ErrorInstance::create(VM& vm, Structure* structure, ErrorType type, String message)
{
    // The stand-in keeps its message where inline slots would start.
    RELEASE_ASSERT(!structure->inlineCapacity());
    void* memory = vm.heap.destructibleObjectSpace.allocate(sizeof(ErrorInstance), AllocationFailureMode::Assert);
    return new (memory) ErrorInstance(vm, structure, type, std::move(message));
}

void ErrorInstance::finishCreation(VM& vm, const String& message, JSValue, SourceAppender, uint16_t, bool)
{
    if (message.isNull())
        return;
    m_message = message;
    putDirect(vm, vm.propertyNames->message, JSString::create(vm, message), PropertyAttribute::DontEnum);
}

void ErrorInstance::destroy(JSCell* cell)
{
    static_cast<ErrorInstance*>(cell)->~ErrorInstance();
}

JSObject* createError(JSGlobalObject* globalObject, ErrorType type, String message)
{
    return ErrorInstance::create(globalObject->vm(), globalObject->errorStructure(type), type, std::move(message));
}

JSObject* createTypeError(JSGlobalObject* globalObject, String message)
{
    return createError(globalObject, ErrorType::TypeError, std::move(message));
}

JSObject* createNotAnObjectError(JSGlobalObject* globalObject, JSValue value)
{
    // The description of null and undefined, the only values that get here.
    const char* message = value.isNull() ? "null is not an object" : "undefined is not an object";
    return createTypeError(globalObject, String(message));
}

void throwNotAnObjectError(JSGlobalObject* globalObject, JSValue value)
{
    ThrowScope scope(globalObject->vm());
    throwException(globalObject, scope, createNotAnObjectError(globalObject, value));
}

// A description of the value: a function by its name; other values by their
// kind until values can be described in full.
static void appendValueDescription(StringBuilder& builder, JSGlobalObject* globalObject, JSValue value)
{
    if (auto* function = value.isCell() ? jsDynamicCast<JSFunction>(value.asCell()) : nullptr) {
        String name = function->nameWithoutCells(globalObject->vm());
        builder.append(name.isEmpty() ? String("function") : name);
    } else if (value.isUndefined())
        builder.append("undefined"_s);
    else if (value.isNull())
        builder.append("null"_s);
    else if (value.isObject())
        builder.append("Object"_s);
    else
        builder.append("Value"_s);
}

static JSObject* createDescribedTypeError(JSGlobalObject* globalObject, JSValue value, ASCIILiteral ending)
{
    StringBuilder builder;
    appendValueDescription(builder, globalObject, value);
    builder.append(ending);
    return createTypeError(globalObject, builder.toString());
}

JSObject* createNotAConstructorError(JSGlobalObject* globalObject, JSValue value)
{
    return createDescribedTypeError(globalObject, value, " is not a constructor"_s);
}

JSObject* createNotAFunctionError(JSGlobalObject* globalObject, JSValue value)
{
    return createDescribedTypeError(globalObject, value, " is not a function"_s);
}

JSObject* createInvalidHasInstanceError(JSGlobalObject* globalObject, JSValue constructor)
{
    return createDescribedTypeError(globalObject, constructor, "[Symbol.hasInstance] is not a function, undefined, or null"_s);
}

JSValue throwException(JSGlobalObject* globalObject, ThrowScope& scope, JSObject* error)
{
    scope.vm().throwException(globalObject, JSValue(error));
    return JSValue();
}

JSValue throwTypeError(JSGlobalObject* globalObject, ThrowScope& scope, ASCIILiteral message)
{
    return throwException(globalObject, scope, createTypeError(globalObject, String(message.characters())));
}

JSValue throwTypeError(JSGlobalObject* globalObject, ThrowScope& scope, String message)
{
    return throwException(globalObject, scope, createTypeError(globalObject, std::move(message)));
}

JSValue throwNotImplementedYet(JSGlobalObject* globalObject, ThrowScope& scope, ASCIILiteral what)
{
    StringBuilder builder;
    builder.append(what);
    builder.append(" is not implemented yet"_s);
    return throwTypeError(globalObject, scope, builder.toString());
}

JSObject* createOutOfMemoryError(JSGlobalObject* globalObject)
{
    return createError(globalObject, ErrorType::RangeError, String("Out of memory"));
}

JSObject* createOutOfMemoryError(JSGlobalObject* globalObject, ASCIILiteral detail)
{
    if (!detail.length())
        return createOutOfMemoryError(globalObject);
    StringBuilder builder;
    builder.append("Out of memory: "_s);
    builder.append(detail);
    return createError(globalObject, ErrorType::RangeError, builder.toString());
}

JSValue throwOutOfMemoryError(JSGlobalObject* globalObject, ThrowScope& scope)
{
    return throwException(globalObject, scope, createOutOfMemoryError(globalObject));
}

JSValue throwStackOverflowError(JSGlobalObject* globalObject, ThrowScope& scope)
{
    return throwException(globalObject, scope, createError(globalObject, ErrorType::RangeError, String("Maximum call stack size exceeded.")));
}

} // namespace ZVN
