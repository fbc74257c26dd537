#pragma once

// A property descriptor as [[DefineOwnProperty]] and [[GetOwnProperty]] see
// it: a value, a getter and a setter (each the empty value when absent), the
// attribute bits (read-only, not enumerable, not deletable, accessor) and
// which of writable, enumerable and configurable were given. A fresh
// descriptor is read-only, not enumerable and not deletable with nothing
// given, so an absent boolean reads as false.

#include "runtime/object/Identifier.h"
#include "runtime/object/JSValue.h"
#include "runtime/object/PropertyAttribute.h"

#include <cstdint>

namespace ZVN {

class GetterSetter;
class JSObject;
class PropertySlot;

class PropertyDescriptor {
public:
    static constexpr unsigned defaultAttributes = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete;
    static constexpr uint8_t WritablePresent = 1;
    static constexpr uint8_t EnumerablePresent = 2;
    static constexpr uint8_t ConfigurablePresent = 4;

    PropertyDescriptor() = default;
    // A data descriptor giving every field.
    PropertyDescriptor(JSValue value, unsigned attributes)
        : m_value(value)
        , m_attributes(attributes & ~PropertyAttribute::Accessor)
        , m_present(WritablePresent | EnumerablePresent | ConfigurablePresent)
    {
    }

    JSValue value() const { return m_value; }
    JSValue getter() const { return m_getter; }
    JSValue setter() const { return m_setter; }
    unsigned attributes() const { return m_attributes; }
    uint8_t presentBits() const { return m_present; }

    bool writable() const { return !(m_attributes & PropertyAttribute::ReadOnly); }
    bool enumerable() const { return !(m_attributes & PropertyAttribute::DontEnum); }
    bool configurable() const { return !(m_attributes & PropertyAttribute::DontDelete); }
    bool writablePresent() const { return m_present & WritablePresent; }
    bool enumerablePresent() const { return m_present & EnumerablePresent; }
    bool configurablePresent() const { return m_present & ConfigurablePresent; }

    bool isAccessorDescriptor() const { return m_getter || m_setter; }
    bool isDataDescriptor() const { return m_value || writablePresent(); }
    bool isGenericDescriptor() const { return !isAccessorDescriptor() && !isDataDescriptor(); }
    // No value, getter, setter or boolean given.
    bool isEmpty() const { return !m_value && !m_getter && !m_setter && !m_present; }

    void setValue(JSValue value) { m_value = value; }
    void setWritable(bool);
    void setEnumerable(bool);
    void setConfigurable(bool);
    // Giving a getter or setter makes an accessor descriptor.
    void setGetter(JSValue);
    void setSetter(JSValue);
    // A data property as stored: value and attributes, every field given.
    void setDescriptor(JSValue value, unsigned attributes);
    // An accessor property as stored: the pair's functions (the realm's null
    // getter and null setter read as undefined), enumerable and configurable
    // given.
    void setAccessorDescriptor(JSGlobalObject*, GetterSetter*, unsigned attributes);
    // A native accessor as script sees it: the given functions (undefined for
    // a missing half), enumerable and configurable given.
    void setCustomAccessorDescriptor(JSValue getter, JSValue setter, unsigned attributes);

    // The bits of the attributes this descriptor decides: read-only when
    // writable is given, not-enumerable when enumerable is, not-deletable
    // when configurable is, and accessor for an accessor descriptor.
    unsigned restrictiveFieldMask() const;

    // Both give the same fields with equal values (SameValue for values).
    // May leave an exception pending, which the caller tests.
    bool equals(JSGlobalObject*, const PropertyDescriptor& other) const;
    // Every field the new descriptor gives equals the current one.
    static bool changesNothing(JSGlobalObject*, const PropertyDescriptor& current, const PropertyDescriptor& newDescriptor);
    // The accessor pair of the descriptor; halves that are not objects are
    // left to the realm's null accessors.
    GetterSetter* makeGetterSetter(JSGlobalObject*) const;

private:
    JSValue m_value;
    JSValue m_getter;
    JSValue m_setter;
    unsigned m_attributes { defaultAttributes };
    uint8_t m_present { 0 };
};

// SameValue as descriptor checks use it: NaN equals NaN, 0 and -0 differ.
bool sameValue(JSGlobalObject*, JSValue, JSValue);

// Sets the descriptor from a filled slot; false with an exception pending
// when a custom value getter threw.
bool fillPropertyDescriptorFromSlot(PropertyDescriptor&, JSGlobalObject*, PropertyName, const PropertySlot&);

// The checks of a change to an existing property that the current
// descriptor restricts: the refusal message, or none with whether the
// change still has to be stored (false when it changes nothing that may
// change). A pending exception from a value comparison is the caller's to
// test.
struct PropertyChangeCheck {
    ASCIILiteral message;
    bool apply;
};
PropertyChangeCheck checkPropertyChange(JSGlobalObject*, const PropertyDescriptor& current, const PropertyDescriptor& newDescriptor);

// ValidateAndApplyPropertyDescriptor. A null object asks only whether the
// definition would be allowed.
bool validateAndApplyPropertyDescriptor(JSGlobalObject*, JSObject*, PropertyName, bool isExtensible,
    const PropertyDescriptor&, bool isCurrentDefined, const PropertyDescriptor& current, bool throwException);

} // namespace ZVN
