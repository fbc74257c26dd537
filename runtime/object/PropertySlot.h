#pragma once

// The out-parameters of the get and put operations. A slot lives on the stack
// of one operation; the inline caches read what it records (where the
// property was found and whether the answer may be cached).

#include "runtime/object/Identifier.h"
#include "runtime/object/JSValue.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyOffset.h"

#include <cstdint>

namespace ZVN {

class GetterSetter;
class VM;
struct ClassInfo;

// A custom accessor's getter and setter, called with the engine's own
// (System V) argument registers.
using GetValueFunc = EncodedJSValue (*)(JSGlobalObject*, EncodedJSValue thisValue, PropertyName);
using PutValueFunc = bool (*)(JSGlobalObject*, EncodedJSValue thisValue, EncodedJSValue value, PropertyName);

class PropertySlot {
public:
    enum class InternalMethodType : uint8_t {
        Get = 0,
        HasProperty = 1,
        GetOwnProperty = 2,
        // An inquiry on the engine's own behalf that must run no script.
        VMInquiry = 3,
    };

    enum class PropertyType : uint8_t {
        Unset = 0,
        Value = 1,
        Getter = 2,
        Custom = 3,
    };

    // Attribute 0x20 on a custom accessor: its getter receives the this value
    // rather than the slot base.
    static constexpr unsigned CustomAccessorReceivesThis = PropertyAttribute::CustomAccessor;

    explicit PropertySlot(JSValue thisValue, InternalMethodType type)
        : m_thisValue(thisValue)
        , m_internalMethodType(type)
    {
    }
    // A slot that forbids calling into script while it lives.
    PropertySlot(JSValue thisValue, InternalMethodType, VM&);
    ~PropertySlot();

    PropertySlot(const PropertySlot&) = delete;
    PropertySlot& operator=(const PropertySlot&) = delete;

    void setValue(JSObject* slotBase, unsigned attributes, JSValue value, PropertyOffset offset)
    {
        m_result[0] = JSValue::encode(value);
        m_result[1] = 0;
        m_attributes = attributes;
        m_offset = offset;
        m_slotBase = slotBase;
        m_propertyType = PropertyType::Value;
        m_cacheability = 1;
    }
    // A value that no object holds (a primitive answering for itself).
    void setValueWithoutBase(unsigned attributes, JSValue value)
    {
        m_result[0] = JSValue::encode(value);
        m_result[1] = 0;
        m_attributes = attributes;
        m_offset = invalidOffset;
        m_slotBase = nullptr;
        m_propertyType = PropertyType::Value;
        m_cacheability = 0;
    }
    void setGetterSlot(JSObject* slotBase, unsigned attributes, GetterSetter* accessor, PropertyOffset offset)
    {
        m_result[0] = reinterpret_cast<uint64_t>(accessor);
        m_result[1] = 0;
        m_attributes = attributes;
        m_offset = offset;
        m_slotBase = slotBase;
        m_propertyType = PropertyType::Getter;
        m_cacheability = 1;
    }
    void setCustom(JSObject* slotBase, unsigned attributes, GetValueFunc getter, PutValueFunc setter, PropertyOffset offset)
    {
        m_result[0] = reinterpret_cast<uint64_t>(getter);
        m_result[1] = reinterpret_cast<uint64_t>(setter);
        m_attributes = attributes;
        m_offset = offset;
        m_slotBase = slotBase;
        m_propertyType = PropertyType::Custom;
        m_cacheability = 1;
    }
    void setDOMAttribute(const ClassInfo* classInfo, const void* extra)
    {
        m_isDOMAttribute = 1;
        m_domAttributeClass = classInfo;
        m_domAttributeExtra = extra;
    }
    // Fills the slot from a value stored at an offset of the slot base: a
    // plain value, an accessor pair or a custom accessor cell.
    void setFromStoredValue(JSObject* slotBase, unsigned attributes, JSValue stored, PropertyOffset);

    void disableCaching() { m_cacheability = 0; }
    void setIsOpaque() { m_isOpaque = 1; }

    // The value of a filled slot: runs a getter or a custom getter when the
    // property is an accessor; undefined after an exception.
    JSValue getValue(JSGlobalObject*, PropertyName) const;
    JSValue getValue(JSGlobalObject*, uint32_t index) const;

    bool isValue() const { return m_propertyType == PropertyType::Value; }
    bool isAccessor() const { return m_propertyType == PropertyType::Getter; }
    bool isCustom() const { return m_propertyType == PropertyType::Custom; }
    bool isCacheable() const { return m_cacheability; }
    bool isOpaque() const { return m_isOpaque; }
    bool isVMInquiry() const { return m_internalMethodType == InternalMethodType::VMInquiry; }
    bool isTaintedByOpaqueObject() const { return isVMInquiry() && m_isOpaque; }
    PropertyType propertyType() const { return m_propertyType; }
    InternalMethodType internalMethodType() const { return m_internalMethodType; }
    JSValue plainValue() const { return JSValue::decode(m_result[0]); }
    GetterSetter* getterSetter() const { return reinterpret_cast<GetterSetter*>(m_result[0]); }
    GetValueFunc customGetter() const { return reinterpret_cast<GetValueFunc>(m_result[0]); }
    PutValueFunc customSetter() const { return reinterpret_cast<PutValueFunc>(m_result[1]); }
    unsigned attributes() const { return m_attributes; }
    PropertyOffset cachedOffset() const { return m_offset; }
    JSValue thisValue() const { return m_thisValue; }
    JSObject* slotBase() const { return m_slotBase; }
    bool isDOMAttribute() const { return m_isDOMAttribute; }
    const ClassInfo* domAttributeClass() const { return m_domAttributeClass; }
    const void* domAttributeExtra() const { return m_domAttributeExtra; }

private:
    JSValue customGetterValue(JSGlobalObject*, PropertyName) const;

    uint64_t m_result[2] { 0, 0 };
    unsigned m_attributes { 0 };
    PropertyOffset m_offset { invalidOffset };
    JSValue m_thisValue;
    JSObject* m_slotBase { nullptr };
    void* m_additionalData { nullptr };
    uint8_t m_cacheability { 0 };
    PropertyType m_propertyType { PropertyType::Unset };
    InternalMethodType m_internalMethodType;
    uint8_t m_isDOMAttribute { 0 };
    uint8_t m_isOpaque { 0 };
    VM* m_vm { nullptr };
    uint8_t m_disallowsVMEntry { 0 };
    const ClassInfo* m_domAttributeClass { nullptr };
    const void* m_domAttributeExtra { nullptr };
};

class PutPropertySlot {
public:
    explicit PutPropertySlot(JSValue thisValue, bool isStrictMode = false)
        : m_thisValue(thisValue)
        , m_isStrictMode(isStrictMode)
    {
    }

    JSObject* base() const { return m_base; }
    JSValue thisValue() const { return m_thisValue; }
    PropertyOffset cachedOffset() const { return m_offset; }
    bool isStrictMode() const { return m_isStrictMode & 1; }
    // Bit 1 of the flags: the put initialises a binding (a `const` may be
    // written once).
    bool isInitialization() const { return m_isStrictMode & 2; }
    void setIsInitialization() { m_isStrictMode |= 2; }
    // Bit 2 of the flags: a store on a receiver other than the searched
    // object must go through the receiver's own definition, even when its
    // class keeps the default one.
    bool requiresReceiverDefinition() const { return m_isStrictMode & 4; }
    void setRequiresReceiverDefinition() { m_isStrictMode |= 4; }

    // What a put did, for the inline caches: nothing cacheable, an existing
    // property replaced, or a new one added.
    enum Type : uint8_t {
        Uncachable = 0,
        ExistingProperty = 1,
        NewProperty = 2,
        SetterProperty = 3,
        CustomValue = 4,
        CustomAccessor = 5,
    };
    Type type() const { return static_cast<Type>(m_type); }
    uint8_t context() const { return m_context; }
    bool isCacheable() const { return m_type != Uncachable; }
    void setExistingProperty(JSObject* base, PropertyOffset offset)
    {
        m_type = ExistingProperty;
        m_base = base;
        m_offset = offset;
    }
    void setNewProperty(JSObject* base, PropertyOffset offset)
    {
        m_type = NewProperty;
        m_base = base;
        m_offset = offset;
    }

    // A setter, or a custom value's or custom accessor's setter, ran for
    // the property of base at offset (-1 for a static-table entry).
    void setSetterProperty(JSObject* base, PropertyOffset offset)
    {
        m_type = SetterProperty;
        m_base = base;
        m_offset = offset;
    }
    void setCustomSetter(Type type, JSObject* base, PropertyOffset offset, void* customSetter)
    {
        m_type = type;
        m_base = base;
        m_offset = offset;
        m_customSetter = customSetter;
    }
    void* customSetter() const { return m_customSetter; }

private:
    JSObject* m_base { nullptr };
    JSValue m_thisValue;
    PropertyOffset m_offset { invalidOffset };
    uint8_t m_isStrictMode { 0 };
    uint8_t m_type { 0 };
    uint8_t m_context { 0 };
    uint8_t m_isInitialization { 1 };
    void* m_customSetter { nullptr };
};

} // namespace ZVN
