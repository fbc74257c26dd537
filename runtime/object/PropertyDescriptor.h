#pragma once

// A property descriptor: the value, getter and setter (the empty value when
// absent), the attribute bits, and which boolean fields were given. An
// accessor descriptor has a getter or a setter; a data descriptor a value or
// a given writable field; any other is generic.
//
// Stand-in until the descriptor operations of the Object builtins exist: the
// record, SameValue, equalTo and changesNothing, and validation with
// application as ValidateAndApplyPropertyDescriptor defines them; reading a
// descriptor from a script object is not built.

#include "runtime/object/JSValue.h"
#include "runtime/object/PropertyAttribute.h"

#include <cstdint>

namespace ZVN {

class JSObject;
class PropertyName;

class PropertyDescriptor {
public:
    static constexpr uint32_t WritablePresent = 1;
    static constexpr uint32_t EnumerablePresent = 2;
    static constexpr uint32_t ConfigurablePresent = 4;

    PropertyDescriptor() = default;
    // A data descriptor with every boolean field given.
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
    bool writablePresent() const { return m_present & WritablePresent; }
    bool enumerablePresent() const { return m_present & EnumerablePresent; }
    bool configurablePresent() const { return m_present & ConfigurablePresent; }
    bool writable() const { return !(m_attributes & PropertyAttribute::ReadOnly); }
    bool enumerable() const { return !(m_attributes & PropertyAttribute::DontEnum); }
    bool configurable() const { return !(m_attributes & PropertyAttribute::DontDelete); }

    bool isAccessorDescriptor() const { return m_getter || m_setter; }
    bool isDataDescriptor() const { return m_value || writablePresent(); }
    bool isGenericDescriptor() const { return !isAccessorDescriptor() && !isDataDescriptor(); }
    bool isEmpty() const { return !m_value && !m_getter && !m_setter && !m_present; }

    void setValue(JSValue value) { m_value = value; }
    void setGetter(JSValue getter)
    {
        m_getter = getter;
        m_attributes = (m_attributes | PropertyAttribute::Accessor) & ~PropertyAttribute::ReadOnly;
    }
    void setSetter(JSValue setter)
    {
        m_setter = setter;
        m_attributes = (m_attributes | PropertyAttribute::Accessor) & ~PropertyAttribute::ReadOnly;
    }
    void setWritable(bool writable) { setBit(PropertyAttribute::ReadOnly, !writable, WritablePresent); }
    void setEnumerable(bool enumerable) { setBit(PropertyAttribute::DontEnum, !enumerable, EnumerablePresent); }
    void setConfigurable(bool configurable) { setBit(PropertyAttribute::DontDelete, !configurable, ConfigurablePresent); }
    // The current state of a property: attributes as stored, every boolean
    // field given (writable only for a data property).
    void setDescriptor(JSValue value, unsigned attributes);
    void setAccessorDescriptor(JSValue getter, JSValue setter, unsigned attributes);

    // Every field of this descriptor equals the other's.
    bool equalTo(JSGlobalObject*, const PropertyDescriptor& other) const;
    // Every field the new descriptor gives equals the current one's.
    static bool changesNothing(JSGlobalObject*, const PropertyDescriptor& current, const PropertyDescriptor& proposed);

private:
    void setBit(unsigned bit, bool set, uint32_t present)
    {
        m_attributes = set ? m_attributes | bit : m_attributes & ~bit;
        m_present |= present;
    }

    JSValue m_value;
    JSValue m_getter;
    JSValue m_setter;
    // A boolean field not given reads as false.
    uint32_t m_attributes { PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete };
    uint32_t m_present { 0 };
};

// SameValue.
bool sameValue(JSGlobalObject*, JSValue, JSValue);

// Checks `descriptor` against the current state of the property and, with an
// object, applies it. True when allowed; false when refused (after a
// TypeError when shouldThrow) or when an exception is pending.
bool validateAndApplyPropertyDescriptor(JSGlobalObject*, JSObject* object, PropertyName, bool isExtensible,
    const PropertyDescriptor& descriptor, bool currentIsDefined, const PropertyDescriptor& current, bool shouldThrow);

} // namespace ZVN
