#include "runtime/object/PropertySlot.h"

#include "ktl/core/Assertions.h"
#include "runtime/error/Error.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/CustomGetterSetter.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

PropertySlot::PropertySlot(JSValue thisValue, InternalMethodType type, VM& vm)
    : m_thisValue(thisValue)
    , m_internalMethodType(type)
    , m_vm(&vm)
    , m_disallowsVMEntry(1)
{
    ++vm.disallowVMEntryCount;
}

PropertySlot::~PropertySlot()
{
    if (m_disallowsVMEntry != 1)
        return;
    RELEASE_ASSERT(m_vm->disallowVMEntryCount);
    --m_vm->disallowVMEntryCount;
}

void PropertySlot::setFromStoredValue(JSObject* slotBase, unsigned attributes, JSValue stored, PropertyOffset offset)
{
    if (stored.isCell()) {
        JSCell* cell = stored.asCell();
        if (cell->type() == GetterSetterType) {
            setGetterSlot(slotBase, attributes, reinterpret_cast<GetterSetter*>(cell), offset);
            return;
        }
        if (cell->type() == CustomGetterSetterType) {
            // A custom accessor cell holds its getter and setter right after
            // its header; the DOM-attribute kind adds the class the receiver
            // must have and one more word.
            auto* words = reinterpret_cast<void* const*>(reinterpret_cast<char*>(cell) + 8);
            setCustom(slotBase, attributes, reinterpret_cast<GetValueFunc>(words[0]), reinterpret_cast<PutValueFunc>(words[1]), offset);
            if (cell->classInfo() == DOMAttributeGetterSetter::info())
                setDOMAttribute(static_cast<const ClassInfo*>(words[2]), words[3]);
            return;
        }
    }
    setValue(slotBase, attributes, stored, offset);
}

JSValue PropertySlot::getValue(JSGlobalObject* globalObject, PropertyName name) const
{
    switch (m_propertyType) {
    case PropertyType::Value:
        return plainValue();
    case PropertyType::Custom:
        return customGetterValue(globalObject, name);
    case PropertyType::Getter:
        return getterSetter()->callGetter(globalObject, m_thisValue);
    case PropertyType::Unset:
        break;
    }
    RELEASE_ASSERT_NOT_REACHED();
}

JSValue PropertySlot::getValue(JSGlobalObject* globalObject, uint32_t index) const
{
    if (m_propertyType == PropertyType::Value)
        return plainValue();
    Identifier name = Identifier::from(globalObject->vm(), index);
    return getValue(globalObject, PropertyName(name));
}

JSValue PropertySlot::customGetterValue(JSGlobalObject*, PropertyName name) const
{
    // The getter runs in the realm of the object that holds the property,
    // whoever asks.
    RELEASE_ASSERT(m_slotBase && m_slotBase->structure()->realm());
    JSGlobalObject* realm = m_slotBase->structure()->realm();
    JSValue receiver = (m_attributes & CustomAccessorReceivesThis) ? m_thisValue : JSValue(m_slotBase);
    if (m_isDOMAttribute && !(receiver.isCell() && receiver.asCell()->inherits(m_domAttributeClass))) {
        ThrowScope scope(realm->vm());
        JSValue result;
        throwGetterTypeError(result, realm, scope, m_domAttributeClass, name);
        return result;
    }
    return JSValue::decode(customGetter()(realm, JSValue::encode(receiver), name));
}

} // namespace ZVN
