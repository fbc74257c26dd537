#pragma once

// What the mapped arguments objects share: which indices still alias their
// argument slot, which carry a descriptor of their own in the ordinary
// indexed storage, and when "length", "callee" and Symbol.iterator stop
// being answered from the object's fields. `Type` supplies the storage:
//
//   bool isOverridden() const;
//   bool isMappedIndex(uint32_t) const;
//   JSValue readMappedIndex(uint32_t) const;
//   void writeMappedIndex(VM&, uint32_t, JSValue);
//   uint32_t descriptorLength() const;    // bytes of the modified flags
//   uint32_t mappableLength() const;      // indices that may be mapped
//   JSValue calleeValue() const;
//   uint32_t internalLength() const;
//   void overrideSpecialProperties(JSGlobalObject*);
//   void unmapIndex(JSGlobalObject*, uint32_t);
//
// The cell operations live here once; each class instantiates them in its
// own .cpp through GenericArgumentsInlines.h.

#include "runtime/object/JSObject.h"

namespace ZVN {

class PropertyDescriptor;

template<typename Type>
class GenericArguments : public JSObject {
public:
    bool hasModifiedDescriptor(uint32_t index) const
    {
        return m_modifiedArgumentsDescriptor && index < type()->descriptorLength() && m_modifiedArgumentsDescriptor[index];
    }
    void markDescriptorModified(JSGlobalObject*, uint32_t index);
    void allocateModifiedDescriptorFlags(JSGlobalObject*, uint32_t descriptorLength);
    const uint8_t* modifiedArgumentsDescriptor() const { return m_modifiedArgumentsDescriptor; }

    // "length" while not overridden, else ToUint32 of Get "length" (0 with
    // an exception pending).
    uint32_t length(JSGlobalObject*);

    static bool getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&);
    static bool getOwnIndex(JSObject*, JSGlobalObject*, uint32_t, PropertySlot&);
    static bool put(JSCell*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&);
    static bool putIndex(JSCell*, JSGlobalObject*, uint32_t, JSValue, bool shouldThrow);
    static bool deleteProperty(JSCell*, JSGlobalObject*, PropertyName, DeletePropertySlot&);
    static bool deleteIndex(JSCell*, JSGlobalObject*, uint32_t);
    static bool defineOwnProperty(JSObject*, JSGlobalObject*, PropertyName, const PropertyDescriptor&, bool shouldThrow);
    static void ownKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);

    static constexpr ptrdiff_t offsetOfModifiedArgumentsDescriptor() { return 16; }

protected:
    GenericArguments(VM& vm, Structure* structure)
        : JSObject(vm, structure, nullptr)
    {
    }

    template<typename Visitor>
    void visitModifiedDescriptor(Visitor& visitor) const
    {
        if (m_modifiedArgumentsDescriptor)
            visitor.markAuxiliaryCell(m_modifiedArgumentsDescriptor);
    }

    static bool isSpecialName(VM&, PropertyName);

    // Values offset .. offset + count - 1 into destination: a mapped index
    // from its slot, any other by an ordinary Get. Stops at the first
    // exception.
    void copyMappedOrGet(JSGlobalObject*, JSValue* destination, uint32_t offset, uint32_t count);
    // The realm's iteration guards hold and the object keeps the shape it
    // was created with; the class adds its own overridden and unmapped state.
    bool shapeAllowsFastIteration() const;

private:
    Type* type() { return static_cast<Type*>(this); }
    const Type* type() const { return static_cast<const Type*>(this); }

    uint8_t* m_modifiedArgumentsDescriptor { nullptr };
};

} // namespace ZVN
