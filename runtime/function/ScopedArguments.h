#pragma once

// The mapped arguments object of a function whose named parameters live in
// its lexical environment. A named index reads and writes the environment's
// variable that the table gives for it; the arguments passed beyond the
// named ones live in an overflow storage of the object's own.
//
//   0 header   8 butterfly   16 modifiedArgumentsDescriptor
//   24 overrodeThings (u8)   25 anyIndexUnmapped (u8)   28 totalLength (u32)
//   32 callee   40 table   48 scope   56 storage
//
// Generated code reads these fields directly. The table is shared by every
// call of the function until one object unmaps a named index: that object
// then takes a private copy.

#include "runtime/function/GenericArguments.h"

namespace ZVN {

class CallFrame;
class JSArray;
class JSLexicalEnvironment;
class ScopedArgumentsTable;

class ScopedArguments final : public GenericArguments<ScopedArguments> {
public:
    DECLARE_INFO;

    static constexpr uint8_t inlineTypeFlags = 0x08;
    static constexpr uint16_t outOfLineTypeFlags = 0x0502;

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // The overflow slots are not written: the caller stores every one
    // before anything else allocates.
    static ScopedArguments* allocateUninitialized(VM&, Structure*, JSObject* callee, ScopedArgumentsTable*, JSLexicalEnvironment* scope, uint32_t totalLength);
    // The named arguments are in the scope already; the overflow ones are
    // copied from the frame. Until the realm holds its arguments structure
    // the caller passes it.
    static ScopedArguments* createFromFrameCopy(JSGlobalObject*, CallFrame*, ScopedArgumentsTable*, JSLexicalEnvironment* scope, Structure*);

    // A new array of the values of indices start .. start + count - 1, or
    // null when the fast copy does not apply (over 99999 values, anything
    // overridden or unmapped, a range past the length, a realm having a bad
    // time, or no memory for the array).
    static JSArray* tryMakeArrayFromRange(JSGlobalObject*, ScopedArguments*, uint32_t start, uint32_t count);
    static constexpr uint32_t maximumFastArrayLength = 99999;

    JSObject* callee() const { return m_callee; }
    ScopedArgumentsTable* table() const { return m_table; }
    JSLexicalEnvironment* scope() const { return m_scope; }
    uint32_t totalLength() const { return m_totalLength; }
    bool anyIndexUnmapped() const { return m_anyIndexUnmapped; }
    // The number of overflow values: those past the named arguments.
    uint32_t overflowLength() const;
    JSValue* overflowStorage() const { return m_storage; }

    bool isOverridden() const { return m_overrodeThings; }
    bool isMappedIndex(uint32_t index) const;
    JSValue readMappedIndex(uint32_t index) const;
    void writeMappedIndex(VM&, uint32_t index, JSValue);
    uint32_t descriptorLength() const;
    uint32_t mappableLength() const { return m_totalLength; }
    JSValue calleeValue() const { return JSValue(m_callee); }
    uint32_t internalLength() const { return m_totalLength; }
    void overrideSpecialProperties(JSGlobalObject*);
    void unmapIndex(JSGlobalObject*, uint32_t index);
    void copyRangeToArgumentList(JSGlobalObject*, JSValue* destination, uint32_t offset, uint32_t count);
    bool allowsFastIteration() const;

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    static constexpr ptrdiff_t offsetOfOverrodeThings() { return 24; }
    static constexpr ptrdiff_t offsetOfAnyIndexUnmapped() { return 25; }
    static constexpr ptrdiff_t offsetOfTotalLength() { return 28; }
    static constexpr ptrdiff_t offsetOfCallee() { return 32; }
    static constexpr ptrdiff_t offsetOfTable() { return 40; }
    static constexpr ptrdiff_t offsetOfScope() { return 48; }
    static constexpr ptrdiff_t offsetOfStorage() { return 56; }
    static constexpr size_t allocationSize() { return 64; }

private:
    friend class GenericArguments<ScopedArguments>;
    ScopedArguments(VM&, Structure*, uint32_t totalLength, JSValue* storage);
    static void assertLayout();

    template<typename Visitor>
    static void visitFields(ScopedArguments*, Visitor&);

    uint8_t m_overrodeThings { 0 };
    uint8_t m_anyIndexUnmapped { 0 };
    uint32_t m_totalLength;
    JSObject* m_callee { nullptr };
    ScopedArgumentsTable* m_table { nullptr };
    JSLexicalEnvironment* m_scope { nullptr };
    JSValue* m_storage;
};

} // namespace ZVN
