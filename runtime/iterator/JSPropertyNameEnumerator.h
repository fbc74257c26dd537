#pragma once

// The prepared walk of one for-in loop: the candidate names of an object and
// its prototypes (own names first, no duplicates), split into indices to try
// first, names straight from the object's structure and the rest, and the
// structure the list was made for. Each step tests its name again against the
// live object, unless the name came from the structure and the object still
// has that structure.
//
// Generated code reads the fields at fixed offsets:
//    8 cachedPropertyNamesVector (JSString* [endGenericPropertyIndex])
//   16 cachedStructureID   20 indexLength   24 endStructurePropertyIndex
//   28 endGenericPropertyIndex   32 cachedInlineCapacity   36 flags
// flags: bit 0 indexLength != 0, bit 1 endStructurePropertyIndex != 0, bit 2
// endGenericPropertyIndex != endStructurePropertyIndex; the loop's mode
// values are tested against them.
//
// The class record's two marking operations run visitChildren with the
// marking or the abstract visitor.

#include "runtime/object/JSCell.h"
#include "runtime/object/StructureID.h"

#include <cstdint>

namespace ZVN {

class JSString;
class PropertyNameArray;

enum class ForInMode : uint8_t {
    Initial = 0,
    Indexed = 1,
    StructureNames = 2,
    GenericNames = 4,
};

class JSPropertyNameEnumerator final : public JSCell {
public:
    DECLARE_INFO;

    static constexpr uint32_t hasIndexedNamesFlag = 1;
    static constexpr uint32_t hasStructureNamesFlag = 2;
    static constexpr uint32_t hasGenericNamesFlag = 4;
    // Prototypes beyond this many make the collection throw the stack
    // overflow error.
    static constexpr unsigned maximumPrototypeChainLength = 40000;

    // Null when the name buffer cannot be allocated (the caller throws the
    // out-of-memory error). The structure may be null.
    static JSPropertyNameEnumerator* create(VM&, Structure*, uint32_t indexLength, uint32_t endStructurePropertyIndex, PropertyNameArray&);
    static Structure* createStructure(VM&);

    // Fills the collector with the candidate names of base and its prototype
    // chain. On entry indexLength is the caller's enumerable indexed length
    // and endStructurePropertyIndex 0; both may change. Returns early, with
    // the collector partly filled, when an exception is pending.
    static void gatherForInNames(JSGlobalObject*, JSObject* base, PropertyNameArray&, uint32_t& indexLength, uint32_t& endStructurePropertyIndex);

    // One step of the loop: the next name, or null when the loop is done,
    // when an exception is pending, or when the next name is an index and no
    // string was asked for (the caller then reads the index).
    JSString* nextName(JSGlobalObject*, JSObject* base, uint32_t& index, ForInMode&, bool shouldAllocateIndexedNameString);

    JSString* const* cachedPropertyNamesVector() const { return m_cachedPropertyNamesVector; }
    JSString* nameAt(uint32_t index) const { return m_cachedPropertyNamesVector[index]; }
    StructureID cachedStructureID() const { return m_cachedStructureID; }
    uint32_t indexLength() const { return m_indexLength; }
    uint32_t endStructurePropertyIndex() const { return m_endStructurePropertyIndex; }
    uint32_t endGenericPropertyIndex() const { return m_endGenericPropertyIndex; }
    uint32_t cachedInlineCapacity() const { return m_cachedInlineCapacity; }
    uint32_t flags() const { return m_flags; }

    // The structure, the name buffer (auxiliary), each name and the cached
    // structure.
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    static constexpr ptrdiff_t offsetOfCachedPropertyNamesVector() { return 8; }
    static constexpr ptrdiff_t offsetOfCachedStructureID() { return 16; }
    static constexpr ptrdiff_t offsetOfIndexLength() { return 20; }
    static constexpr ptrdiff_t offsetOfEndStructurePropertyIndex() { return 24; }
    static constexpr ptrdiff_t offsetOfEndGenericPropertyIndex() { return 28; }
    static constexpr ptrdiff_t offsetOfCachedInlineCapacity() { return 32; }
    static constexpr ptrdiff_t offsetOfFlags() { return 36; }

private:
    friend struct JSPropertyNameEnumeratorLayoutChecks;
    JSPropertyNameEnumerator(VM&, JSString** names, Structure*, uint32_t indexLength, uint32_t endStructurePropertyIndex, uint32_t endGenericPropertyIndex);

    JSString** m_cachedPropertyNamesVector;
    StructureID m_cachedStructureID;
    uint32_t m_indexLength;
    uint32_t m_endStructurePropertyIndex;
    uint32_t m_endGenericPropertyIndex;
    uint32_t m_cachedInlineCapacity;
    uint32_t m_flags;
};

template<typename Visitor>
void JSPropertyNameEnumerator::visitChildren(JSCell* cell, Visitor& visitor)
{
    auto* enumerator = static_cast<JSPropertyNameEnumerator*>(cell);
    visitor.appendUnbarriered(reinterpret_cast<JSCell*>(enumerator->structure()));
    visitor.markAuxiliary(enumerator->m_cachedPropertyNamesVector);
    for (uint32_t i = 0; i < enumerator->m_endGenericPropertyIndex; ++i)
        visitor.appendUnbarriered(reinterpret_cast<JSCell*>(enumerator->m_cachedPropertyNamesVector[i]));
    if (enumerator->m_cachedStructureID)
        visitor.appendUnbarriered(reinterpret_cast<JSCell*>(enumerator->m_cachedStructureID.decode()));
}

} // namespace ZVN
