#pragma once

// The mapped arguments object that keeps the argument values inside the
// cell. While an index is mapped, reading or writing it reads or writes the
// argument slot itself.
//
//   0 header   8 butterfly   16 modifiedArgumentsDescriptor   24 callee
//   32 length (u32)   36 minCapacity (u32)   40 mappedArguments   48 storage
//
// Generated code reads these fields directly. The object is overridden
// ("length", "callee" and Symbol.iterator are ordinary own properties)
// exactly when `mappedArguments` is set.

#include "runtime/function/GenericArguments.h"

namespace ZVN {

class CallFrame;

class DirectArguments final : public GenericArguments<DirectArguments> {
public:
    DECLARE_INFO;

    static constexpr uint8_t inlineTypeFlags = 0x08;
    static constexpr uint16_t outOfLineTypeFlags = 0x0502;

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // Storage for max(length, capacity) values, not written: the caller
    // stores every slot before anything else allocates.
    static DirectArguments* allocateUninitialized(VM&, Structure*, uint32_t length, uint32_t capacity);
    // Until the realm holds its arguments structure the caller passes it.
    static DirectArguments* createFromFrameCopy(JSGlobalObject*, CallFrame*, Structure*);

    static constexpr size_t allocationSize(uint32_t capacity) { return (offsetOfStorage() + 8 * static_cast<size_t>(capacity) + 15) & ~static_cast<size_t>(15); }

    JSObject* callee() const { return m_callee; }
    void setCallee(VM&, JSObject*);
    uint32_t internalLength() const { return m_length; }
    uint32_t minCapacity() const { return m_minCapacity; }
    uint32_t storageCapacity() const { return m_length > m_minCapacity ? m_length : m_minCapacity; }
    const uint8_t* mappedArguments() const { return m_mappedArguments; }
    JSValue* storage() { return reinterpret_cast<JSValue*>(reinterpret_cast<char*>(this) + offsetOfStorage()); }
    const JSValue* storage() const { return reinterpret_cast<const JSValue*>(reinterpret_cast<const char*>(this) + offsetOfStorage()); }

    bool isOverridden() const { return m_mappedArguments; }
    bool isMappedIndex(uint32_t index) const { return index < m_length && (!m_mappedArguments || !m_mappedArguments[index]); }
    JSValue readMappedIndex(uint32_t index) const { return storage()[index]; }
    void writeMappedIndex(VM&, uint32_t index, JSValue);
    uint32_t descriptorLength() const { return m_length; }
    uint32_t mappableLength() const { return m_length; }
    JSValue calleeValue() const { return JSValue(m_callee); }
    void overrideSpecialProperties(JSGlobalObject*);
    void unmapIndex(JSGlobalObject*, uint32_t index);
    void copyRangeToArgumentList(JSGlobalObject*, JSValue* destination, uint32_t offset, uint32_t count);
    bool allowsFastIteration() const;

    static size_t memoryFootprint(JSCell*);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    static constexpr ptrdiff_t offsetOfCallee() { return 24; }
    static constexpr ptrdiff_t offsetOfLength() { return 32; }
    static constexpr ptrdiff_t offsetOfMinCapacity() { return 36; }
    static constexpr ptrdiff_t offsetOfMappedArguments() { return 40; }
    static constexpr ptrdiff_t offsetOfStorage() { return 48; }

private:
    friend class GenericArguments<DirectArguments>;
    DirectArguments(VM&, Structure*, uint32_t length, uint32_t capacity);
    static void assertLayout();

    template<typename Visitor>
    static void visitFields(DirectArguments*, Visitor&);

    JSObject* m_callee { nullptr };
    uint32_t m_length;
    uint32_t m_minCapacity;
    uint8_t* m_mappedArguments { nullptr };
};

} // namespace ZVN
