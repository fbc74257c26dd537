#pragma once

// What a function object keeps once it needs more than its executable: the
// executable itself, the object allocation profile `new` uses for its `this`
// object, the structures cached for derived construction and for bound
// functions, and which lazy own properties have been created.
//
// Not yet: the class-field count of the constructor chain (class-field lists
// do not exist yet) and the clearing watchpoint on the executable's
// poly-proto set (executables have no such set yet), so the profile is only
// cleared by clearAllocationProfiles, which stores to "prototype" call.

#include "runtime/object/JSCell.h"
#include "runtime/object/StructureID.h"
#include "runtime/object/Watchpoint.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

class JSGlobalObject;
class JSObject;
class LocalAllocator;
class Structure;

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
    static void destroy(JSCell*);

    // Makes the profile for objects `new` makes with this prototype: starts
    // watching the profile's set, raises the inferred capacity by the class
    // fields of the constructor chain, then fills the profile.
    void setUpObjectAllocationProfile(VM&, JSGlobalObject* realm, JSObject* prototype, unsigned inferredInlineCapacity, JSObject* constructor);
    // Empties the profile and the internal-function structure (not the
    // bound-function one) and fires the profile's set with the reason.
    void clearAllocationProfiles(VM&, const char* reason);

    // The most inline slots a profiled allocation gets.
    static constexpr unsigned maxProfiledInlineCapacity = 62;
    // The inline capacity of objects that `new` of a function with this
    // prototype makes, before the size class's slack: an inferred capacity of
    // 6 or more is kept (at most 62); a smaller one is raised by the
    // prototype's own properties that do not hold functions (none for the
    // realm's Object.prototype) and then kept between 1 and 6 (0 becomes 6);
    // poly-proto objects take one more slot for their prototype.
    static unsigned inlineCapacityBeforeSlack(VM&, JSGlobalObject* realm, JSObject* prototype, unsigned inferred, bool isPolyProto);

    // The fields generated code reads.
    static constexpr ptrdiff_t offsetOfAllocator() { return 8; }
    static constexpr ptrdiff_t offsetOfStructure() { return 16; }
    static constexpr ptrdiff_t offsetOfPrototype() { return 24; }
    static constexpr ptrdiff_t offsetOfAllocationProfileWatchpointSet() { return 32; }
    static constexpr ptrdiff_t offsetOfInternalFunctionAllocationProfileStructureID() { return 40; }
    static constexpr ptrdiff_t offsetOfExecutable() { return 48; }

    LocalAllocator* allocator() const { return m_allocator; }
    Structure* objectAllocationStructure() const { return m_structure; }
    JSObject* objectAllocationPrototype() const { return m_prototype; }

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

    friend struct FunctionRareDataLayoutChecks;

    void fillObjectAllocationProfile(VM&, JSGlobalObject* realm, JSObject* prototype, unsigned inferredInlineCapacity, JSObject* constructor);

    // Generated code reads the first six by offset: their order and widths
    // are fixed.
    LocalAllocator* m_allocator { nullptr };
    Structure* m_structure { nullptr };
    JSObject* m_prototype { nullptr };
    uint64_t m_allocationProfileWatchpointSetWord { InlineWatchpointSet::clearWord };
    StructureID m_internalFunctionAllocationStructureID;
    uint32_t m_boundFunctionStructureID { 0 };
    JSCell* m_executable;
    // Always null until executables carry a poly-proto watchpoint set.
    Watchpoint* m_allocationProfileClearingWatchpoint { nullptr };
    uint8_t m_flags { 0 };
};

} // namespace ZVN
