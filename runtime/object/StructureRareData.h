#pragma once

// The side cell a structure gains on demand (96 bytes). Only what a
// structure needs so far is built: the previous structure's ID, the offsets
// that do not fit the structure's 16-bit fields, the special-property cache
// (SpecialPropertyCache.h), the object-conversion state and the cached
// property-name enumerator with the watchpoints that guard it, and the
// property-replacement watchpoint sets. The name caches and the poly-proto
// watchpoint box stay null until their operations land.

#include "runtime/object/JSCell.h"
#include "runtime/object/PropertyOffset.h"

namespace ZVN {

class EnumeratorChainWatchpoints;
class ReplacementWatchpointSetMap;
class SpecialPropertyCache;
class WatchpointSet;
class StructureChain;
enum class CachedSpecialPropertyKey : uint8_t;

class StructureRareData : public JSCell {
public:
    DECLARE_INFO;

    static constexpr size_t cellSize = 96;

    static StructureRareData* create(VM&, Structure* previous);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);

    Structure* previousID() const { return m_previous.decode(); }
    void setPreviousID(Structure*);
    void clearPreviousID() { m_previous = StructureID(); }

    PropertyOffset maxOffset() const { return m_maxOffset; }
    void setMaxOffset(PropertyOffset offset) { m_maxOffset = offset; }
    PropertyOffset transitionOffset() const { return m_transitionOffset; }
    void setTransitionOffset(PropertyOffset offset) { m_transitionOffset = offset; }

    void* sharedPolyProtoWatchpoint() const { return m_sharedPolyProtoWatchpoint; }

    // The enumerator cell, with bit 0 set when no watchpoints guard it and
    // users must revalidate it against its prototype chain.
    static constexpr uint64_t enumeratorNeedsRevalidationFlag = 1;
    uint64_t cachedPropertyNameEnumeratorAndFlag() const { return m_cachedPropertyNameEnumeratorAndFlag; }
    void setCachedPropertyNameEnumeratorAndFlag(uint64_t word) { m_cachedPropertyNameEnumeratorAndFlag = word; }
    // Watches every structure of `chain` (the structures of the prototypes
    // of `structure`'s objects) for a transition, replacing the watchpoints
    // installed before. Answers false, installing nothing, when some object
    // keeps its prototype in an inline slot or a chain structure may already
    // have changed unseen (it transitioned while watched, has been a
    // dictionary, or its transition set is invalidated).
    bool installEnumeratorChainWatchpoints(VM&, Structure*, StructureChain*);
    // Any transition on the chain: the enumerator is forgotten and all its
    // watchpoints go.
    void clearCachedPropertyNameEnumerator();
    // The number of installed enumerator chain watchpoints (0 when none).
    unsigned enumeratorChainWatchpointCount() const;

    SpecialPropertyCache* specialPropertyCache() const { return m_specialPropertyCache; }
    SpecialPropertyCache& ensureSpecialPropertyCache();
    // Marks the key given up for this structure (a clear keeps the mark).
    void giveUpOnSpecialPropertyCache(CachedSpecialPropertyKey);
    // Frees the entry's watchpoints and forgets its value.
    void clearCachedSpecialProperty(CachedSpecialPropertyKey);
    // After marking: clears the entries whose conditions hold dead cells.
    void finalizeUnconditionally(VM&);

    // Whether ToPrimitive and ToString of plain objects of the structure may
    // answer the cached Object.prototype.toString result: 0 no, 1 yes, 2
    // (the initial state, and the state after any change of the toString,
    // valueOf, Symbol.toPrimitive or Symbol.toStringTag entries) undecided.
    // The top two bits of the word that counts replacement watchpoint sets.
    // Property-replacement watchpoint sets by offset (StructureWatchpoints.cpp);
    // changed under the owning structure's lock. The count is of the sets
    // created and not yet fired.
    ReplacementWatchpointSetMap* replacementWatchpointSets() const { return m_replacementWatchpointSets; }
    ReplacementWatchpointSetMap& ensureReplacementWatchpointSets();
    uint32_t replacementWatchpointSetCount() const { return m_counts & replacementCountMask; }
    void setReplacementWatchpointSetCount(uint32_t count) { m_counts = (m_counts & ~replacementCountMask) | (count & replacementCountMask); }
    static constexpr uint32_t replacementCountMask = 0x3fffffffu;

    static constexpr uint8_t objectConversionNo = 0;
    static constexpr uint8_t objectConversionYes = 1;
    static constexpr uint8_t objectConversionUndecided = 2;
    uint8_t objectConversionState() const { return m_counts >> 30; }
    void setObjectConversionState(uint8_t state) { m_counts = (m_counts & 0x3fffffffu) | (static_cast<uint32_t>(state) << 30); }

    static void destroy(JSCell*);
    // The previous structure, the cached special-property values, the
    // enumerator and the cached name lists.
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    static constexpr ptrdiff_t offsetOfCachedPropertyNameEnumeratorAndFlag() { return 8; }
    static constexpr ptrdiff_t offsetOfCachedEnumerableStrings() { return 24; }
    static constexpr ptrdiff_t offsetOfCachedStrings() { return 32; }
    static constexpr ptrdiff_t offsetOfCachedSymbols() { return 40; }
    static constexpr ptrdiff_t offsetOfCachedStringsAndSymbols() { return 48; }
    static constexpr ptrdiff_t offsetOfSpecialPropertyCache() { return 64; }

private:
    friend struct StructureLayoutChecks;
    friend struct StructureVisiting;
    StructureRareData(VM&, Structure* previous);

    uint64_t m_cachedPropertyNameEnumeratorAndFlag { 0 };
    EnumeratorChainWatchpoints* m_enumeratorChainWatchpoints { nullptr };
    uint64_t m_cachedEnumerableStrings { 0 };
    uint64_t m_cachedStrings { 0 };
    uint64_t m_cachedSymbols { 0 };
    uint64_t m_cachedStringsAndSymbols { 0 };
    ReplacementWatchpointSetMap* m_replacementWatchpointSets { nullptr };
    SpecialPropertyCache* m_specialPropertyCache { nullptr };
    void* m_sharedPolyProtoWatchpoint { nullptr };
    StructureID m_previous;
    PropertyOffset m_maxOffset { invalidOffset };
    PropertyOffset m_transitionOffset { invalidOffset };
    uint32_t m_counts { static_cast<uint32_t>(objectConversionUndecided) << 30 };
};

} // namespace ZVN
