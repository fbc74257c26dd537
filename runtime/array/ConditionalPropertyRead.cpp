// HasProperty and Get in one walk of the prototype chain: the slot found in
// the has-property mode already holds the value (or the accessor to call).
// Only a lookup that an opaque object such as a proxy took part in repeats
// the access as a full Get.

#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

JSValue JSObject::getIfPresent(JSGlobalObject* globalObject, PropertyName name)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    PropertySlot slot(this, PropertySlot::InternalMethodType::HasProperty);
    bool found = getPropertySlot(globalObject, name, slot);
    RETURN_IF_EXCEPTION(scope, JSValue());
    if (!found)
        return JSValue();
    if (slot.isTaintedByOpaqueObject())
        return get(globalObject, name);
    JSValue value = slot.getValue(globalObject, name);
    RETURN_IF_EXCEPTION(scope, JSValue());
    return value;
}

JSValue JSObject::getIfPresent(JSGlobalObject* globalObject, uint64_t index)
{
    if (index > maxArrayIndex) {
        VM& vm = globalObject->vm();
        Identifier name = index == 0xffffffffull ? Identifier::from(vm, static_cast<unsigned>(index)) : Identifier::from(vm, static_cast<double>(index));
        return getIfPresent(globalObject, PropertyName(name));
    }
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    uint32_t index32 = static_cast<uint32_t>(index);
    PropertySlot slot(this, PropertySlot::InternalMethodType::HasProperty);
    bool found = getPropertySlot(globalObject, index32, slot);
    RETURN_IF_EXCEPTION(scope, JSValue());
    if (!found)
        return JSValue();
    if (slot.isTaintedByOpaqueObject())
        return get(globalObject, index);
    JSValue value = slot.getValue(globalObject, index32);
    RETURN_IF_EXCEPTION(scope, JSValue());
    return value;
}

} // namespace ZVN
