#include "runtime/regexp/RegExpObject.h"

#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo RegExpObject::s_info = ZVN_CLASS_INFO("RegExp", &JSObject::s_info, nullptr, cellTypeRange(RegExpObjectType, RegExpObjectType), RegExpObject);

ZVN_DEFINE_MARK_CHILDREN(RegExpObject, JSObject)

struct RegExpObjectLayoutChecks {
    static_assert(sizeof(RegExpObject) == 32);
    static_assert(ZVN_FIELD_OFFSET(RegExpObject, m_regExpAndFlags) == RegExpObject::offsetOfRegExpAndFlags());
    static_assert(ZVN_FIELD_OFFSET(RegExpObject, m_lastIndex) == RegExpObject::offsetOfLastIndex());
};

namespace {

constexpr ASCIILiteral readOnlyMessage = "Attempted to assign to readonly property."_s;

bool isLastIndex(VM& vm, PropertyName name)
{
    return name.uid() == vm.propertyNames->lastIndex.impl();
}

bool reject(JSGlobalObject* globalObject, bool shouldThrow, ASCIILiteral message)
{
    if (shouldThrow) {
        ThrowScope scope(globalObject->vm());
        throwTypeError(globalObject, scope, message);
    }
    return false;
}

bool setLastIndex(JSGlobalObject* globalObject, EncodedJSValue thisValue, EncodedJSValue value, bool shouldThrow)
{
    auto* object = static_cast<RegExpObject*>(JSValue::decode(thisValue).asCell());
    if (!object->lastIndexIsWritable())
        return reject(globalObject, shouldThrow, readOnlyMessage);
    object->setLastIndex(globalObject->vm(), JSValue::decode(value));
    return true;
}

} // namespace

template<typename Visitor>
void RegExpObject::visitChildren(JSCell* cell, Visitor& visitor)
{
    auto* object = static_cast<RegExpObject*>(cell);
    if (RegExp* regExp = object->regExp())
        visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(regExp));
    visitor.appendUnbarriered(object->m_lastIndex);
}

RegExpObject::RegExpObject(VM& vm, Structure* structure, RegExp* regExp, bool areLegacyFeaturesEnabled)
    : JSObject(vm, structure)
    , m_regExpAndFlags(reinterpret_cast<uintptr_t>(regExp) | (areLegacyFeaturesEnabled ? 0 : legacyFeaturesDisabledFlag))
    , m_lastIndex(jsNumber(0))
{
}

RegExpObject* RegExpObject::create(VM& vm, Structure* structure, RegExp* regExp, bool areLegacyFeaturesEnabled)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::RegExpObject, RegExpObject>();
    auto* object = new (memory) RegExpObject(vm, structure, regExp, areLegacyFeaturesEnabled);
    if (regExp)
        vm.writeBarrier(object);
    return object;
}

Structure* RegExpObject::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(RegExpObjectType, inlineTypeFlags), info(), NonArray, 0);
}

void RegExpObject::setLastIndex(VM& vm, JSValue value)
{
    m_lastIndex = value;
    vm.writeBarrier(this, value);
}

bool RegExpObject::getOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, PropertySlot& slot)
{
    auto* thisObject = static_cast<RegExpObject*>(object);
    if (isLastIndex(globalObject->vm(), name)) {
        unsigned attributes = PropertyAttribute::DontEnum | PropertyAttribute::DontDelete;
        if (!thisObject->lastIndexIsWritable())
            attributes |= PropertyAttribute::ReadOnly;
        slot.setValue(thisObject, attributes, thisObject->m_lastIndex, invalidOffset);
        return true;
    }
    return JSObject::getOwnProperty(object, globalObject, name, slot);
}

bool RegExpObject::put(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    VM& vm = globalObject->vm();
    auto* thisObject = static_cast<RegExpObject*>(cell);
    if (!isLastIndex(vm, name))
        return JSObject::put(cell, globalObject, name, value, slot);
    if (!thisObject->lastIndexIsWritable())
        return reject(globalObject, slot.isStrictMode(), readOnlyMessage);
    if (slot.thisValue() != JSValue(thisObject))
        return JSObject::finishPutOnReceiver(globalObject, name, value, slot);
    // The put slot stays uncacheable: it has no custom-value kind yet for
    // the lastIndex setters.
    thisObject->setLastIndex(vm, value);
    return !vm.exception();
}

bool RegExpObject::deleteProperty(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, DeletePropertySlot& slot)
{
    if (isLastIndex(globalObject->vm(), name))
        return false;
    return JSObject::deleteProperty(cell, globalObject, name, slot);
}

void RegExpObject::ownSpecialKeys(JSObject*, JSGlobalObject* globalObject, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    if (mode == DontEnumPropertiesMode::Include && names.includeStringProperties())
        names.add(globalObject->vm().propertyNames->lastIndex);
}

bool RegExpObject::defineOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, const PropertyDescriptor& descriptor, bool shouldThrow)
{
    VM& vm = globalObject->vm();
    if (!isLastIndex(vm, name))
        return JSObject::defineOwnProperty(object, globalObject, name, descriptor, shouldThrow);
    ThrowScope scope(vm);
    auto* thisObject = static_cast<RegExpObject*>(object);
    if (descriptor.configurablePresent() && descriptor.configurable())
        return reject(globalObject, shouldThrow, "Attempting to change configurable attribute of unconfigurable property."_s);
    if (descriptor.enumerablePresent() && descriptor.enumerable())
        return reject(globalObject, shouldThrow, "Attempting to change enumerable attribute of unconfigurable property."_s);
    if (descriptor.isAccessorDescriptor())
        return reject(globalObject, shouldThrow, "Attempting to change access mechanism for an unconfigurable property."_s);
    if (!thisObject->lastIndexIsWritable()) {
        if (descriptor.writablePresent() && descriptor.writable())
            return reject(globalObject, shouldThrow, "Attempting to change writable attribute of unconfigurable property."_s);
        if (!descriptor.value())
            return true;
        if (descriptor.value() == thisObject->m_lastIndex)
            return !vm.exception();
        bool same = sameValue(globalObject, descriptor.value(), thisObject->m_lastIndex);
        RETURN_IF_EXCEPTION(scope, false);
        if (same)
            return true;
        return reject(globalObject, shouldThrow, "Attempting to change value of a readonly property."_s);
    }
    if (descriptor.value()) {
        thisObject->setLastIndex(vm, descriptor.value());
        RETURN_IF_EXCEPTION(scope, false);
    }
    if (descriptor.writablePresent() && !descriptor.writable())
        thisObject->m_regExpAndFlags |= lastIndexIsNotWritableFlag;
    return true;
}

bool regExpObjectSetLastIndexStrict(JSGlobalObject* globalObject, EncodedJSValue thisValue, EncodedJSValue value, PropertyName)
{
    return setLastIndex(globalObject, thisValue, value, true);
}

bool regExpObjectSetLastIndexNonStrict(JSGlobalObject* globalObject, EncodedJSValue thisValue, EncodedJSValue value, PropertyName)
{
    return setLastIndex(globalObject, thisValue, value, false);
}

} // namespace ZVN
