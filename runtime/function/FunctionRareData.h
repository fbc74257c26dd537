#pragma once

// What a function object keeps once it needs more than its executable: the
// executable itself and which lazy own properties have been created.
//
// Stand-in until function rare data is completed: only the profile's inline
// capacity rule exists; no allocation profile itself (and so nothing to clear
// on a store to "prototype"), no watchpoints, no marking.

#include "runtime/object/JSCell.h"
#include "runtime/object/StructureID.h"
#include "runtime/object/Watchpoint.h"

#include <cstdint>

namespace ZVN {

class JSGlobalObject;
class JSObject;

class FunctionRareData : public JSCell {
public:
    DECLARE_INFO;

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    // Bits of the flags byte.
    static constexpr uint8_t hasReifiedLength = 0x1;
    static constexpr uint8_t hasReifiedName = 0x2;
    // "length" or "name" was reified or looked up after the function's
    // structure had transitioned.
    static constexpr uint8_t hasModifiedLengthForBoundOrNonHostFunction = 0x4;
    static constexpr uint8_t hasModifiedNameForBoundOrNonHostFunction = 0x8;

    static FunctionRareData* create(VM&, JSCell* executable);

    // The most inline slots a profiled allocation gets.
    static constexpr unsigned maxProfiledInlineCapacity = 62;
    // The inline capacity of objects that `new` of a function with this
    // prototype makes, before the size class's slack: an inferred capacity of
    // 6 or more is kept (at most 62); a smaller one is raised by the
    // prototype's own properties that do not hold functions (none for the
    // realm's Object.prototype) and then kept between 1 and 6 (0 becomes 6);
    // poly-proto objects take one more slot for their prototype.
    static unsigned inlineCapacityBeforeSlack(VM&, JSGlobalObject* realm, JSObject* prototype, unsigned inferred, bool isPolyProto);

    JSCell* executable() const { return m_executable; }
    uint8_t flags() const { return m_flags; }
    bool hasFlag(uint8_t flag) const { return m_flags & flag; }
    // Flags are only ever set.
    void setFlag(uint8_t flag) { m_flags |= flag; }

    // The internal-function allocation profile: the structure last derived
    // for this function as new.target by a builtin constructor (0 for none),
    // guarded by the profile's watchpoint set.
    StructureID internalFunctionAllocationStructureID() const { return m_internalFunctionAllocationStructureID; }
    void setInternalFunctionAllocationStructureID(StructureID id) { m_internalFunctionAllocationStructureID = id; }
    InlineWatchpointSet& allocationProfileWatchpointSet() { return InlineWatchpointSet::fromWord(m_allocationProfileWatchpointSetWord); }
    // The structure last chosen for bound functions of this target (0 for
    // none).
    uint32_t boundFunctionStructureID() const { return m_boundFunctionStructureID; }
    void setBoundFunctionStructureID(uint32_t id) { m_boundFunctionStructureID = id; }

private:
    FunctionRareData(VM&, Structure*, JSCell* executable);

    JSCell* m_executable;
    uint8_t m_flags { 0 };
    StructureID m_internalFunctionAllocationStructureID;
    uint32_t m_boundFunctionStructureID { 0 };
    uint64_t m_allocationProfileWatchpointSetWord { InlineWatchpointSet::clearWord };
};

} // namespace ZVN
