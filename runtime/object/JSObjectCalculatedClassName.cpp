// A human name for an object's kind, for diagnostics: the name of the
// "constructor" function on the object or its prototype, then a string
// Symbol.toStringTag, then the class record's name. Only plain data values
// are read; no getter, proxy trap or other script runs.

#include "ktl/text/ASCIILiteral.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"

namespace ZVN {

static_assert(static_cast<unsigned>(JSFunctionType) == 36 && static_cast<unsigned>(InternalFunctionType) == 37);

static constexpr uint8_t hasCustomGetOwnPropertyFlag = 0x08;
static constexpr uint8_t hasCustomGetPrototypeFlag = 0x10;

static String classRecordName(const ClassInfo* info)
{
    return String(ASCIILiteral::fromLiteralUnsafe(info->className, info->classNameSize));
}

// An own plain data value, or the empty value. Classes that answer their own
// properties themselves are asked when `askClass` holds; any exception is
// cleared.
static JSValue ownPlainValue(VM& vm, JSGlobalObject* globalObject, JSObject* object, PropertyName name, bool askClass)
{
    PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::VMInquiry, vm);
    bool found = askClass ? object->methodTable()->getOwnProperty(object, globalObject, name, slot)
                          : JSObject::getOwnProperty(object, globalObject, name, slot);
    if (vm.exception())
        vm.clearPendingException();
    if (!found || !slot.isValue())
        return JSValue();
    return slot.plainValue();
}

static String constructorNameOf(VM& vm, JSGlobalObject* globalObject, JSObject* holder, bool askClass)
{
    JSValue constructor = ownPlainValue(vm, globalObject, holder, vm.propertyNames->constructor, askClass);
    if (!constructor.isCell() || !constructor.asCell()->isObject())
        return String();
    JSType type = constructor.asCell()->type();
    String name;
    if (type == JSFunctionType)
        name = static_cast<JSFunction*>(constructor.asCell())->calculatedDisplayName(vm);
    else if (type == InternalFunctionType || type == NullSetterFunctionType)
        name = static_cast<InternalFunction*>(constructor.asCell())->calculatedDisplayName(vm);
    if (vm.exception())
        vm.clearPendingException();
    return name;
}

String JSObject::calculatedClassName(JSObject* object)
{
    Structure* structure = object->structure();
    const ClassInfo* info = structure->classInfoForCells();
    JSGlobalObject* globalObject = structure->realm();
    if (!globalObject)
        return classRecordName(info);
    VM& vm = globalObject->vm();

    String constructorName = constructorNameOf(vm, globalObject, object, false);
    if (constructorName.isNull() && !(object->inlineTypeFlags() & hasCustomGetPrototypeFlag)) {
        JSValue prototype = object->getPrototypeDirect();
        if (prototype.isCell() && prototype.asCell()->isObject()) {
            JSObject* prototypeObject = asObject(prototype);
            constructorName = constructorNameOf(vm, globalObject, prototypeObject, prototypeObject->inlineTypeFlags() & hasCustomGetOwnPropertyFlag);
        }
    }
    if (!constructorName.isNull() && constructorName != ASCIILiteral::fromLiteralUnsafe("Object", 7))
        return constructorName;

    // The first object of the chain that has Symbol.toStringTag decides.
    PropertyName tag = vm.propertyNames->symbolToStringTag;
    for (JSObject* current = object; current;) {
        PropertySlot slot(JSValue(current), PropertySlot::InternalMethodType::VMInquiry, vm);
        bool found = current->inlineTypeFlags() & hasCustomGetOwnPropertyFlag
            ? current->methodTable()->getOwnProperty(current, globalObject, tag, slot)
            : JSObject::getOwnProperty(current, globalObject, tag, slot);
        if (vm.exception())
            vm.clearPendingException();
        if (found) {
            if (slot.isValue() && slot.plainValue().isString()) {
                String text = asString(slot.plainValue())->value(globalObject);
                if (vm.exception())
                    vm.clearPendingException();
                else if (!text.isNull())
                    return text;
            }
            break;
        }
        JSValue prototype = current->getPrototype(globalObject);
        if (vm.exception())
            vm.clearPendingException();
        current = prototype.isCell() && prototype.asCell()->isObject() ? asObject(prototype) : nullptr;
    }

    if (info->classNameSize)
        return classRecordName(info);
    if (!constructorName.isNull())
        return constructorName;
    return String(ASCIILiteral::fromLiteralUnsafe("Object", 7));
}

} // namespace ZVN
