// HasProperty and its enumerable form: the prototype-chain walk of the get
// protocol with a slot that tells the classes what is asked, without reading
// the value.

#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

// An index name takes the index walk from the object the query was made on;
// getPropertySlot does that for every name parseIndex accepts.
bool JSObject::hasProperty(JSGlobalObject* globalObject, PropertyName name)
{
    PropertySlot slot(this, PropertySlot::InternalMethodType::HasProperty);
    if (std::optional<uint32_t> index = parseIndex(name))
        return getPropertySlot(globalObject, *index, slot);
    return getPropertySlot(globalObject, name, slot);
}

bool JSObject::hasPropertyAtIndex(JSGlobalObject* globalObject, uint32_t index)
{
    PropertySlot slot(this, PropertySlot::InternalMethodType::HasProperty);
    return getPropertySlot(globalObject, index, slot);
}

bool JSObject::hasPropertyAt64BitIndex(JSGlobalObject* globalObject, uint64_t index)
{
    if (index <= maxArrayIndex)
        return hasPropertyAtIndex(globalObject, static_cast<uint32_t>(index));
    VM& vm = globalObject->vm();
    Identifier name = index == 0xffffffffull ? Identifier::from(vm, static_cast<unsigned>(index)) : Identifier::from(vm, static_cast<double>(index));
    return hasProperty(globalObject, name);
}

// A found property counts as enumerable unless it is marked DontEnum; a
// class whose own lookup may leave DontEnum out is believed either way.
static bool isEnumerableResult(bool found, const PropertySlot& slot)
{
    if (!found)
        return false;
    if (!(slot.attributes() & PropertyAttribute::DontEnum))
        return true;
    JSObject* base = slot.slotBase();
    return base && (base->structure()->outOfLineTypeFlags() & GetOwnPropertyMayMissDontEnum);
}

bool JSObject::hasEnumerableProperty(JSGlobalObject* globalObject, PropertyName name)
{
    ThrowScope scope(globalObject->vm());
    PropertySlot slot(this, PropertySlot::InternalMethodType::GetOwnProperty);
    bool found;
    if (std::optional<uint32_t> index = parseIndex(name))
        found = getPropertySlot(globalObject, *index, slot);
    else
        found = getPropertySlot(globalObject, name, slot);
    RETURN_IF_EXCEPTION(scope, false);
    return isEnumerableResult(found, slot);
}

bool JSObject::hasEnumerablePropertyAtIndex(JSGlobalObject* globalObject, uint32_t index)
{
    ThrowScope scope(globalObject->vm());
    PropertySlot slot(this, PropertySlot::InternalMethodType::GetOwnProperty);
    bool found = getPropertySlot(globalObject, index, slot);
    RETURN_IF_EXCEPTION(scope, false);
    return isEnumerableResult(found, slot);
}

} // namespace ZVN
