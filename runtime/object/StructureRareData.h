#pragma once

// The side cell a structure gains on demand (96 bytes). Only what a
// structure needs so far is built: the previous structure's ID and the
// offsets that do not fit the structure's 16-bit fields. The enumerator and
// name caches, replacement watchpoint sets, the special-property cache and
// the poly-proto watchpoint box stay null until their operations land.

#include "runtime/object/JSCell.h"
#include "runtime/object/PropertyOffset.h"

namespace ZVN {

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

    static void destroy(JSCell*);

    static constexpr ptrdiff_t offsetOfCachedPropertyNameEnumeratorAndFlag() { return 8; }
    static constexpr ptrdiff_t offsetOfCachedEnumerableStrings() { return 24; }
    static constexpr ptrdiff_t offsetOfCachedStrings() { return 32; }
    static constexpr ptrdiff_t offsetOfCachedSymbols() { return 40; }
    static constexpr ptrdiff_t offsetOfCachedStringsAndSymbols() { return 48; }
    static constexpr ptrdiff_t offsetOfSpecialPropertyCache() { return 64; }

private:
    friend struct StructureLayoutChecks;
    StructureRareData(VM&, Structure* previous);

    uint64_t m_cachedPropertyNameEnumeratorAndFlag { 0 };
    void* m_enumeratorChainWatchpoints { nullptr };
    uint64_t m_cachedEnumerableStrings { 0 };
    uint64_t m_cachedStrings { 0 };
    uint64_t m_cachedSymbols { 0 };
    uint64_t m_cachedStringsAndSymbols { 0 };
    void* m_replacementWatchpointSets { nullptr };
    void* m_specialPropertyCache { nullptr };
    void* m_sharedPolyProtoWatchpoint { nullptr };
    StructureID m_previous;
    PropertyOffset m_maxOffset { invalidOffset };
    PropertyOffset m_transitionOffset { invalidOffset };
    uint32_t m_counts { 0 };
};

} // namespace ZVN
