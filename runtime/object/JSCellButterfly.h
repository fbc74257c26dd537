#pragma once

// An immutable list of values (used to spread arrays, arguments objects and
// strings) laid out like a butterfly: public and vector length at bytes 8
// and 12, elements from byte 16, so the cell can serve as the storage of a
// copy-on-write array. Header byte 4 gives the element shape.
//

#include "heap/AllocationFailureMode.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"

#include <span>

namespace ZVN {

class JSSet;

class ClonedArguments;
class DirectArguments;
class ScopedArguments;
class JSString;

class JSCellButterfly : public JSCell {
public:
    DECLARE_INFO;

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    static constexpr uint32_t maximumLength = 1u << 28;

    static Structure* createStructure(VM&);
    // One element per code point (a surrogate pair is one); null with an
    // exception pending when the string cannot be resolved or is too long.
    static JSCellButterfly* createFromString(JSGlobalObject*, JSString*);
    // The elements below the object's length in order, holes and missing
    // ones as undefined; null with an exception pending (a throwing length
    // or element getter, or "Out of memory" beyond maximumLength).
    static JSCellButterfly* createFromClonedArguments(JSGlobalObject*, ClonedArguments*);
    // The argument slots in order, for a caller that found the object's
    // fast iteration allowed; null after "Out of memory".
    static JSCellButterfly* createFromDirectArguments(JSGlobalObject*, DirectArguments*);
    // The named arguments through the scope's variables, then the overflow
    // ones, for a caller that found the object's fast iteration allowed;
    // null after "Out of memory".
    static JSCellButterfly* createFromScopedArguments(JSGlobalObject*, ScopedArguments*);
    // The values in order; null for more than maximumLength values.
    static JSCellButterfly* createFromValues(VM&, std::span<const JSValue>);
    // The Set's live entries in iteration order, without holes; null after
    // "Out of memory".
    static JSCellButterfly* createFromSet(JSGlobalObject*, JSSet*);

    // Empty elements (the empty value); null when memory is exhausted.
    static JSCellButterfly* tryCreate(VM&, uint32_t length);
    // An empty copy-on-write butterfly of the given structure (16 bytes, both
    // lengths 0); null when no memory is left.
    static JSCellButterfly* tryCreateEmpty(VM&, Structure*);

    // The bytes of a cell of length elements: 16 + 8 per element. A length of
    // 2^61 or more ends the process.
    static size_t allocationSize(uint64_t length);
    // Makes a cell in memory of allocationSize(length) bytes: the header from
    // the structure, both lengths set, and the elements cleared (the empty
    // value) when the structure's shape is contiguous; other shapes leave
    // them to the caller. A length above maximumLength ends the process.
    static JSCellButterfly* initialize(void* memory, VM&, Structure*, uint32_t length);

    uint32_t publicLength() const { return m_publicLength; }
    uint32_t vectorLength() const { return m_vectorLength; }
    JSValue get(uint32_t index) const { return elements()[index]; }
    // For storage cells that their owner fills: stores with the write barrier.
    void set(VM&, uint32_t index, JSValue);

    static void destroy(JSCell*) { }

    static constexpr ptrdiff_t offsetOfPublicLength() { return 8; }
    static constexpr ptrdiff_t offsetOfVectorLength() { return 12; }
    static constexpr ptrdiff_t offsetOfElements() { return 16; }

private:
    JSCellButterfly(VM&, Structure*, uint32_t length);
    static JSCellButterfly* createUninitialized(VM&, uint32_t length, AllocationFailureMode = AllocationFailureMode::Assert);
    JSValue* elements() { return reinterpret_cast<JSValue*>(reinterpret_cast<char*>(this) + offsetOfElements()); }
    const JSValue* elements() const { return reinterpret_cast<const JSValue*>(reinterpret_cast<const char*>(this) + offsetOfElements()); }

    uint32_t m_publicLength;
    uint32_t m_vectorLength;
};
static_assert(sizeof(JSCellButterfly) == 16);

} // namespace ZVN
