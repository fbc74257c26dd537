#pragma once

// The hidden class shared by the cells of one shape. A structure is itself a
// cell (JSType 1) whose own structure is the VM's structure of structures, and
// every tier of generated code reads its fields at these fixed positions:
//    8 indexing mode   9 type   10 inline type flags   11 initial cell state
//   12 out-of-line type flags   14 inline capacity   15 lock   16 bit field
//   20 transition attributes   21 variant   22 transition offset   24 max offset
//   28 property hash   32 seen properties   40 realm   48 prototype
//   56 cached prototype chain   64 previous or rare data
//   72 transition property name   80 class record   88 transition table
//   96 property table   104 transition watchpoint set
// Bytes 8-11 are laid out like bytes 4-7 of a cell header: a new cell takes
// them in one 32-bit store.

#include "ktl/containers/Vector.h"
#include "ktl/core/Ref.h"
#include "ktl/threading/Lock.h"
#include "runtime/object/ClassInfo.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"
#include "runtime/object/PropertyOffset.h"
#include "runtime/object/TypeInfo.h"

#include <cstdint>

namespace KTL {
class StringImpl;
template<typename Signature>
class ScopedLambda;
} // namespace KTL

namespace ZVN {

using KTL::StringImpl;

class DeferredTransitionFire;
class InlineWatchpointSet;
class WatchpointSet;
class PropertyName;
class PropertyTable;
struct PropertyMapEntry;
class StructureChain;
enum class TransitionKind : uint8_t;
class StructureRareData;
class Symbol;
class JSPropertyNameEnumerator;
class StructureShape;
struct StaticPropertyLookup;
class PropertySlot;
enum class CachedSpecialPropertyKey : uint8_t;

enum class StructureVariant : uint8_t {
    Plain = 0,
    Branded = 1,
    WebAssemblyGC = 2,
};

// Bits of the structure's bit field.
namespace StructureFlag {
constexpr uint32_t DictionaryKindMask = 0x3;
constexpr uint32_t PropertyTablePinned = 1u << 2;
constexpr uint32_t HasAccessorProperties = 1u << 3;
constexpr uint32_t HasReadOnlyOrAccessorProperties = 1u << 4;
constexpr uint32_t OnlyEnumerableStringKeys = 1u << 5;
constexpr uint32_t HasNonEnumerableProperties = 1u << 6;
constexpr uint32_t HasThenProperty = 1u << 7;
constexpr uint32_t MadePropertiesImmutable = 1u << 10;
constexpr unsigned TransitionKindShift = 13;
constexpr uint32_t TransitionKindMask = 0x1fu << TransitionKindShift;
constexpr uint32_t HasReplacementWatchpoints = 1u << 18;
constexpr uint32_t MayBePrototype = 1u << 19;
constexpr uint32_t ExtensionsPrevented = 1u << 20;
constexpr uint32_t CreatedByTransition = 1u << 21;
constexpr uint32_t StaticPropertiesReified = 1u << 22;
constexpr uint32_t FlattenedBefore = 1u << 23;
constexpr uint32_t WatchingInternalProperties = 1u << 24;
constexpr uint32_t TransitionedWhileWatched = 1u << 25;
constexpr uint32_t HasBeenDictionary = 1u << 26;
constexpr uint32_t PropertyTableProtected = 1u << 27;
constexpr uint32_t HasProtoProperty = 1u << 28;
constexpr uint32_t HasNonDeletableProperties = 1u << 29;
constexpr uint32_t HasNonDeletableReadOnlyOrAccessorProperties = 1u << 30;

// What a successor keeps of its predecessor's bits.
constexpr uint32_t InheritedBySuccessor = DictionaryKindMask | HasAccessorProperties | HasReadOnlyOrAccessorProperties
    | OnlyEnumerableStringKeys | HasNonEnumerableProperties | HasThenProperty | MadePropertiesImmutable | MayBePrototype
    | ExtensionsPrevented | StaticPropertiesReified | FlattenedBefore | HasBeenDictionary | HasProtoProperty
    | HasNonDeletableProperties | HasNonDeletableReadOnlyOrAccessorProperties;
} // namespace StructureFlag

enum class DictionaryKind : uint8_t {
    None = 0,
    Dictionary = 1,
    UncacheableDictionary = 2,
};

class Structure : public JSCell {
public:
    DECLARE_INFO;

    // What a structure keeps alive: its realm, prototype, cached prototype
    // chain, previous structure or rare data, property table, the brand or
    // display structures of its variant and its single inline transition.
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    static constexpr size_t plainSize = 112;
    static constexpr size_t brandedSize = 128;
    static constexpr size_t webAssemblyGCSize = 144;

    // 16-bit offset fields: 0xfffe stands for -1, 0xffff sends the reader to
    // the rare data; anything else is the offset itself.
    static constexpr uint16_t shortInvalidOffset = 0xfffe;
    static constexpr uint16_t useRareDataFlag = 0xffff;

    // The initial structure value of an inline transition watchpoint set:
    // inline, watched.
    static constexpr uint64_t inlineWatchedSetWord = 3;
    static constexpr uint64_t inlineInvalidatedSetWord = 5;
    // A transition table that holds no transition.
    static constexpr uint64_t emptyTransitionTableWord = 1;

    // A structure with no history, allocated in "structureSpace".
    static Structure* create(VM&, JSGlobalObject*, JSValue prototype, const TypeInfo&, const ClassInfo*,
        IndexingType = NonArray, unsigned inlineCapacity = 0);
    // The VM's structure of structures: a structure whose own header names itself.
    static Structure* createStructureStructure(VM&);
    // The start of every transition: a copy of the previous structure's
    // identity with no properties of its own recorded yet.
    static Structure* createSuccessor(VM&, Structure* previous, void* deferredWatchpointFire = nullptr);

    StructureID id() const { return StructureID::encode(this); }

    IndexingType indexingModeIncludingHistory() const { return m_indexingModeIncludingHistory; }
    JSType typeInfoType() const { return m_typeForCells; }
    uint8_t typeInfoInlineFlags() const { return m_inlineTypeFlags; }
    uint16_t outOfLineTypeFlags() const { return m_outOfLineTypeFlags; }
    TypeInfo typeInfo() const { return TypeInfo(m_typeForCells, m_inlineTypeFlags, m_outOfLineTypeFlags); }
    unsigned inlineCapacity() const { return m_inlineCapacity; }
    StructureVariant variant() const { return static_cast<StructureVariant>(m_variant); }
    uint32_t bitField() const { return m_bitField; }
    bool hasFlag(uint32_t flag) const { return m_bitField & flag; }
    void setFlag(uint32_t flag, bool value) { m_bitField = value ? (m_bitField | flag) : (m_bitField & ~flag); }
    DictionaryKind dictionaryKind() const { return static_cast<DictionaryKind>(m_bitField & StructureFlag::DictionaryKindMask); }
    unsigned transitionKind() const { return (m_bitField & StructureFlag::TransitionKindMask) >> StructureFlag::TransitionKindShift; }
    uint32_t propertyHash() const { return m_propertyHash; }
    uint64_t seenProperties() const { return m_seenProperties; }
    // True when the key may have been added; false means certainly absent.
    bool mayHaveSeen(const StringImpl* key) const
    {
        uint64_t bits = reinterpret_cast<uintptr_t>(key);
        return (bits & m_seenProperties) == bits;
    }
    void addSeenProperty(const StringImpl* key, unsigned hash)
    {
        m_seenProperties |= reinterpret_cast<uintptr_t>(key);
        m_propertyHash ^= hash;
    }

    JSGlobalObject* realm() const { return m_realm; }
    // Only for a structure made before its realm existed (the global
    // object's own); the caller applies the write barrier.
    void setRealm(JSGlobalObject* realm) { m_realm = realm; }
    // 0 (the empty value) when each object keeps its prototype in inline slot 0.
    JSValue storedPrototype() const { return m_prototype; }
    bool hasPolyProto() const { return m_prototype.isEmpty(); }
    // The prototype of an object of this structure, read directly.
    JSValue prototypeForObject(const JSObject*) const;
    const ClassInfo* classInfoForCells() const { return m_classInfo; }
    StructureChain* cachedPrototypeChain() const { return m_cachedPrototypeChain; }
    PropertyTable* propertyTableOrNull() const { return m_propertyTable; }
    StringImpl* transitionPropertyName() const { return m_transitionPropertyName; }
    unsigned transitionPropertyAttributes() const { return m_transitionPropertyAttributes; }
    uint64_t transitionWatchpointSetWord() const { return m_transitionWatchpointSet; }
    uint64_t transitionTableWord() const { return m_transitionTable; }
    KTL::Lock& lock() { return m_lock; }

    // The previous structure, wherever it is kept.
    Structure* previous() const;
    // The previous structure or the rare data, whichever the word holds.
    JSCell* previousOrRareData() const { return m_previousOrRareData; }
    bool hasRareData() const;
    StructureRareData* rareData() const;
    StructureRareData* ensureRareData(VM&);
    // Caches the enumerator for objects of this structure, guarded by
    // watchpoints on the chain's structures when they can be watched; when
    // they cannot, the cached word carries the flag that makes users
    // revalidate it. A null enumerator forgets the cached one.
    void setCachedPropertyNameEnumerator(VM&, JSPropertyNameEnumerator*, StructureChain*);
    void setPreviousStructure(VM&, Structure*);

    PropertyOffset maxOffset() const;
    void setMaxOffset(VM&, PropertyOffset);
    PropertyOffset transitionOffset() const;
    void setTransitionOffset(VM&, PropertyOffset);
    uint16_t rawMaxOffset() const { return m_maxOffset; }
    uint16_t rawTransitionOffset() const { return m_transitionOffset; }

    unsigned numberOfSlotsForMaxOffset() const { return ZVN::numberOfSlotsForMaxOffset(maxOffset(), m_inlineCapacity); }
    unsigned outOfLineSize() const { return numberOfOutOfLineSlotsForMaxOffset(maxOffset()); }
    unsigned outOfLineCapacity() const { return outOfLineCapacityForSize(outOfLineSize()); }
    unsigned inlineSize() const { return numberOfInlineSlotsForMaxOffset(maxOffset(), m_inlineCapacity); }
    bool isEmpty() const { return maxOffset() == invalidOffset; }

    // The offset and attributes of an own property recorded in this
    // structure, or invalidOffset. The seen-properties filter rejects most
    // absent keys before any table is touched.
    PropertyOffset get(VM&, const StringImpl* key, unsigned& attributes);

    // The four header bytes a new cell receives.
    uint32_t headerWordForCells() const;

    static void destroy(JSCell*);
    static void dumpCell(const JSCell*, PrintStream&);
    void dump(PrintStream&) const;

    static constexpr ptrdiff_t offsetOfIndexingModeIncludingHistory() { return 8; }
    static constexpr ptrdiff_t offsetOfOutOfLineTypeFlags() { return 12; }
    static constexpr ptrdiff_t offsetOfInlineCapacity() { return 14; }
    static constexpr ptrdiff_t offsetOfBitField() { return 16; }
    static constexpr ptrdiff_t offsetOfPropertyHash() { return 28; }
    static constexpr ptrdiff_t offsetOfSeenProperties() { return 32; }
    static constexpr ptrdiff_t offsetOfRealm() { return 40; }
    static constexpr ptrdiff_t offsetOfPrototype() { return 48; }
    static constexpr ptrdiff_t offsetOfPreviousOrRareData() { return 64; }
    static constexpr ptrdiff_t offsetOfClassInfo() { return 80; }

    // Property tables: built on demand from the nearest ancestor that keeps
    // one, by replaying the transitions recorded after it.
    PropertyTable* ensurePropertyTableIfNotEmpty(VM&);
    PropertyTable* materializePropertyTable(VM&, bool setPropertyTable = true);
    // A table for a new structure: this one's own table handed over (it is
    // rebuilt here on demand), or a clone when it is pinned.
    PropertyTable* takeOrClonePropertyTable(VM&);
    void setPropertyTable(VM&, PropertyTable*);
    bool isPinnedPropertyTable() const { return hasFlag(StructureFlag::PropertyTablePinned); }
    // Ends the process with a report when the table and the largest offset
    // disagree on the number of slots.
    void checkOffsetConsistency() const;
    void setTransitionKind(unsigned kind)
    {
        m_bitField = (m_bitField & ~StructureFlag::TransitionKindMask) | ((kind << StructureFlag::TransitionKindShift) & StructureFlag::TransitionKindMask);
    }
    // Takes a counted reference to the name (null releases the old one).
    void setTransitionPropertyName(StringImpl*);
    void setTransitionPropertyAttributes(unsigned attributes) { m_transitionPropertyAttributes = static_cast<uint8_t>(attributes); }
    void setTransitionTableWord(uint64_t word) { m_transitionTable = word; }
    // From now on objects keep their prototype in inline slot 0.
    void setPolyProto() { m_prototype = JSValue(); }
    // Replaces the stored prototype in place, for the realm set-up, which
    // makes Function.prototype before Object.prototype exists. The caller
    // writes the barrier.
    void setPrototypeWithoutTransition(JSValue prototype) { m_prototype = prototype; }

    // Transitions: each finds the structure an object moves to, making and
    // recording it when there is none yet; `offset` receives the offset the
    // change concerns. Past the limits the target is a dictionary.
    static constexpr unsigned maxTransitionSlots = 128;
    static constexpr unsigned maxTransitionSlotsForContext1 = 512;
    static constexpr unsigned maxCacheableSlots = 4096;
    static constexpr unsigned maxCacheableChainLength = 128;
    static Structure* addPropertyTransition(VM&, Structure*, PropertyName, unsigned attributes, PropertyOffset&);
    static Structure* addNewPropertyTransition(VM&, Structure*, PropertyName, unsigned attributes, PropertyOffset&,
        uint8_t context = 0, DeferredTransitionFire* = nullptr);
    static Structure* removePropertyTransition(VM&, Structure*, PropertyName, PropertyOffset&, DeferredTransitionFire* = nullptr);
    static Structure* removeNewPropertyTransition(VM&, Structure*, PropertyName, unsigned attributes, PropertyOffset&, DeferredTransitionFire* = nullptr);
    static Structure* attributeChangeTransition(VM&, Structure*, PropertyName, unsigned attributes, DeferredTransitionFire* = nullptr);
    static Structure* nonPropertyTransition(VM&, Structure*, TransitionKind, DeferredTransitionFire* = nullptr);
    static Structure* changePrototypeTransition(VM&, Structure*, JSValue prototype, DeferredTransitionFire* = nullptr);
    static Structure* toDictionaryTransition(VM&, Structure*, DictionaryKind, DeferredTransitionFire* = nullptr);
    // The branded successor that adds the symbol's brand, found or made. An
    // existing one is looked up without a lock: compiler threads hold the
    // source's lock around findSetBrandTransition.
    static Structure* setBrandTransition(VM&, Structure*, Symbol* brand, DeferredTransitionFire* = nullptr);
    static Structure* findSetBrandTransition(const Structure*, const StringImpl* brandKey);
    // After an ordinary lookup of a special-property key (see
    // SpecialPropertyCache.h): caches the value behind watchpoints on the
    // conditions that make it hold, gives up on the key when they cannot be
    // guarded, or leaves the entry alone (own properties, accessors).
    void cacheSpecialPropertySlow(JSGlobalObject*, VM&, JSValue, CachedSpecialPropertyKey, const PropertySlot&);
    // cacheSpecialPropertySlow unless the key was given up here already.
    void cacheSpecialProperty(JSGlobalObject*, VM&, JSValue, CachedSpecialPropertyKey, const PropertySlot&);
    // Renumbers an uncacheable dictionary's properties densely (moving the
    // object's values) and makes either kind an ordinary structure again.
    Structure* flattenDictionaryStructure(VM&, JSObject*);
    // The recorded PropertyAddition transition for exactly this name and
    // these attributes, or null; nothing is made.
    static Structure* existingPropertyAdditionTransition(const Structure*, PropertyName, unsigned attributes);
    // In place, on this structure's own table.
    PropertyOffset add(VM&, PropertyName, unsigned attributes);
    // A dictionary's in-place addition: the table is pinned and kept here,
    // the link to the previous structure dropped, then the name added.
    PropertyOffset addToDictionaryInPlace(VM&, PropertyName, unsigned attributes);
    PropertyOffset remove(VM&, PropertyName);
    PropertyOffset attributeChange(VM&, PropertyName, unsigned attributes);
    // For objects being set up: adds to this structure itself, pinning its
    // table and starting a new chain here, then lets `makeRoom` fit the
    // object's storage (under the structure's lock) for the offset and the
    // new largest offset.
    using StorageForAddition = KTL::ScopedLambda<void(const AbstractLocker&, PropertyOffset offset, PropertyOffset newMaxOffset)>;
    PropertyOffset addPropertyWithoutTransition(VM&, PropertyName, unsigned attributes, const StorageForAddition& makeRoom);
    bool isSealed(VM&);
    bool isFrozen(VM&);
    // The number of structures before this one.
    unsigned previousChainLength() const;
    // Whether indexed accesses to `object` (whose structure this is) may
    // meet something other than plain storage along its prototype chain:
    // indexed accessors, indexed storage on a prototype, or a realm having
    // a bad time.
    bool anyObjectInChainMayInterceptIndexedAccesses(JSObject*) const;

    // Watched (3) from construction until the first transition leaves the
    // structure; inflated once code adds a watchpoint.
    InlineWatchpointSet& transitionWatchpointSet() { return *reinterpret_cast<InlineWatchpointSet*>(&m_transitionWatchpointSet); }
    // Run for the source of every new transition: fires the set, or with a
    // deferred record, moves its watchpoints there.
    void fireTransitionWatchpoint(VM&, DeferredTransitionFire*);

    // Per-offset property-replacement watchpoint sets, kept in the rare data
    // and created on request: null for -1, an offset beyond the largest, or
    // one between the inline capacity and the first out-of-line offset. A
    // fired set stays in the map invalidated.
    WatchpointSet* ensurePropertyReplacementWatchpointSet(VM&, PropertyOffset);
    // The existing set, or null; nothing is made.
    WatchpointSet* propertyReplacementWatchpointSet(PropertyOffset);
    void firePropertyReplacementWatchpointSet(VM&, PropertyOffset, const char* reason);
    // The firing for a put that replaced the value at `offset`.
    void propertyReplaced(PropertyOffset);
    // What every put that overwrites a property in place runs: nothing unless
    // some replacement set exists.
    ALWAYS_INLINE void didReplaceProperty(PropertyOffset offset)
    {
        if (UNLIKELY(m_bitField & StructureFlag::HasReplacementWatchpoints))
            propertyReplaced(offset);
    }
    // The set for `key`'s offset, or null when the key is not a property here.
    WatchpointSet* watchPropertyReplacement(VM&, PropertyName);
    // Watches "toString" and "valueOf" unless the structure is an uncacheable
    // dictionary, and records that it did.
    void watchInternalPropertyReplacement(VM&);

    // Queries that compiler threads may run: they walk the history holding
    // one structure lock at a time and never change anything.
    PropertyOffset getConcurrently(const StringImpl* key, unsigned& attributes);
    Vector<PropertyMapEntry> getPropertiesConcurrently();
    Structure* findRemovePropertyTransitionConcurrently(const StringImpl* key, PropertyOffset&);
    Structure* findAttributeChangeTransitionConcurrently(const StringImpl* key, unsigned attributes, PropertyOffset&);
    // Offers the property names to the collector in table order, strings
    // before symbols, DontEnum ones only with the include mode (materialising
    // and keeping the table when needed).
    void collectPropertyNames(VM&, PropertyNameArray&, DontEnumPropertiesMode);
    // The first static property entry of the key along the class chain,
    // with its table; symbols never match. Both null when nothing matches.
    StaticPropertyLookup findStaticPropertyEntry(const StringImpl* key) const;
    // The type profiler's record of this shape and of the prototypes' shapes
    // along the chain of `value`; sets `sawPolyProto` for a structure that
    // keeps its prototype in the object.
    Ref<StructureShape> buildStructureShape(JSValue, bool& sawPolyProto);
    // "%" short name ":" class name, and the indexing shape when there is one.
    void dumpBrief(PrintStream&, const char* shortName) const;

protected:
    Structure(VM&, JSGlobalObject*, JSValue prototype, const TypeInfo&, const ClassInfo*, IndexingType, unsigned inlineCapacity);
    Structure(VM&, StructureVariant, Structure* previous);
    Structure(VM&, CreatingSelfDescribedCellTag);

private:
    friend class StructureRareData;
    friend struct StructureLayoutChecks;
    friend struct StructureTransitionSteps;
    friend struct StructureVisiting;

    void initializeFlagsFromClassRecords();
    PropertyOffset readShortOffset(uint16_t field, PropertyOffset (StructureRareData::*)() const) const;
    void writeShortOffset(VM&, uint16_t& field, PropertyOffset, void (StructureRareData::*)(PropertyOffset));

    uint8_t m_indexingModeIncludingHistory { 0 };
    JSType m_typeForCells { CellType };
    uint8_t m_inlineTypeFlags { 0 };
    uint8_t m_initialCellState { 1 };
    uint16_t m_outOfLineTypeFlags { 0 };
    uint8_t m_inlineCapacity { 0 };
    KTL::Lock m_lock;
    uint32_t m_bitField { 0 };
    uint8_t m_transitionPropertyAttributes { 0 };
    uint8_t m_variant { 0 };
    uint16_t m_transitionOffset { shortInvalidOffset };
    uint16_t m_maxOffset { shortInvalidOffset };
    uint16_t m_unused { 0 };
    uint32_t m_propertyHash { 0 };
    uint64_t m_seenProperties { 0 };
    JSGlobalObject* m_realm { nullptr };
    JSValue m_prototype;
    StructureChain* m_cachedPrototypeChain { nullptr };
    JSCell* m_previousOrRareData { nullptr };
    StringImpl* m_transitionPropertyName { nullptr }; // a counted reference
    const ClassInfo* m_classInfo { nullptr };
    uint64_t m_transitionTable { emptyTransitionTableWord };
    PropertyTable* m_propertyTable { nullptr };
    uint64_t m_transitionWatchpointSet { inlineWatchedSetWord };
};

// The branded variant adds the last brand's key and the structure that
// carried the brand before.
class BrandedStructure : public Structure {
public:
    // The structure that records brand on top of previous (the previous
    // shape, the brand taken with one reference, previous as parent brand
    // when it is branded itself); previous's transition watchpoints fire, or
    // join the deferred firing when one is given.
    static BrandedStructure* create(VM&, Structure* previous, StringImpl* brand, DeferredTransitionFire* = nullptr);

    StringImpl* brand() const { return m_brand; }
    StructureID parentBrandStructureID() const { return m_parentBrand; }

private:
    friend class Structure;
    friend struct StructureVisiting;
    friend struct StructureLayoutChecks;
    BrandedStructure(VM&, Structure* previous);
    BrandedStructure(VM&, Structure* previous, StringImpl* brand);

    StringImpl* m_brand { nullptr }; // a counted reference
    StructureID m_parentBrand;
    uint32_t m_padding { 0 };
};

// The WebAssembly GC variant adds a counted reference to its run-time type
// record and six structure IDs of its type display. Only the layout is here;
// such structures are made, marked and destroyed by the WebAssembly object
// model.
class WebAssemblyGCStructure : public Structure {
public:
    static constexpr unsigned inlinedDisplaySize = 6;

    static constexpr ptrdiff_t offsetOfRTT() { return 112; }
    static constexpr ptrdiff_t offsetOfInlinedDisplay() { return 120; }

private:
    friend struct StructureLayoutChecks;
    WebAssemblyGCStructure() = delete;

    void* m_rtt;
    StructureID m_inlinedDisplay[inlinedDisplaySize];
};

ALWAYS_INLINE const ClassInfo* JSCell::classInfo() const
{
    return m_structureID.decodeNonNull()->classInfoForCells();
}

} // namespace ZVN
