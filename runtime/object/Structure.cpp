#include "runtime/object/Structure.h"

#include "heap/DeferGC.h"
#include "ktl/core/Assertions.h"
#include "ktl/print/PrintStream.h"
#include "ktl/text/StringImpl.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/StructureRareData.h"
#include "runtime/object/StructureTransitionTable.h"
#include "runtime/object/TransitionKind.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/vm/VM.h"

#include <atomic>
#include <cstring>
#include <new>

namespace ZVN {

struct StructureLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(Structure, m_indexingModeIncludingHistory) == Structure::offsetOfIndexingModeIncludingHistory()); // "Structure_indexingModeIncludingHistory"
    static_assert(ZVN_FIELD_OFFSET(Structure, m_typeForCells) == 9);
    static_assert(ZVN_FIELD_OFFSET(Structure, m_inlineTypeFlags) == 10);
    static_assert(ZVN_FIELD_OFFSET(Structure, m_initialCellState) == 11);
    static_assert(ZVN_FIELD_OFFSET(Structure, m_outOfLineTypeFlags) == Structure::offsetOfOutOfLineTypeFlags()); // "Structure_outOfLineTypeFlags"
    static_assert(ZVN_FIELD_OFFSET(Structure, m_inlineCapacity) == Structure::offsetOfInlineCapacity()); // "Structure_inlineCapacity"
    static_assert(ZVN_FIELD_OFFSET(Structure, m_lock) == 15);
    static_assert(ZVN_FIELD_OFFSET(Structure, m_bitField) == Structure::offsetOfBitField()); // "Structure_bitField"
    static_assert(ZVN_FIELD_OFFSET(Structure, m_transitionPropertyAttributes) == 20);
    static_assert(ZVN_FIELD_OFFSET(Structure, m_variant) == 21);
    static_assert(ZVN_FIELD_OFFSET(Structure, m_transitionOffset) == 22);
    static_assert(ZVN_FIELD_OFFSET(Structure, m_maxOffset) == 24);
    static_assert(ZVN_FIELD_OFFSET(Structure, m_propertyHash) == Structure::offsetOfPropertyHash()); // "Structure_propertyHash"
    static_assert(ZVN_FIELD_OFFSET(Structure, m_seenProperties) == Structure::offsetOfSeenProperties()); // "Structure_seenProperties"
    static_assert(ZVN_FIELD_OFFSET(Structure, m_realm) == Structure::offsetOfRealm()); // "Structure_realm"
    static_assert(ZVN_FIELD_OFFSET(Structure, m_prototype) == Structure::offsetOfPrototype()); // "Structure_prototype"
    static_assert(ZVN_FIELD_OFFSET(Structure, m_cachedPrototypeChain) == 56);
    static_assert(ZVN_FIELD_OFFSET(Structure, m_previousOrRareData) == Structure::offsetOfPreviousOrRareData()); // "Structure_previousOrRareData"
    static_assert(ZVN_FIELD_OFFSET(Structure, m_transitionPropertyName) == 72);
    static_assert(ZVN_FIELD_OFFSET(Structure, m_classInfo) == Structure::offsetOfClassInfo()); // "Structure_classInfo"
    static_assert(ZVN_FIELD_OFFSET(Structure, m_transitionTable) == 88);
    static_assert(ZVN_FIELD_OFFSET(Structure, m_propertyTable) == 96);
    static_assert(ZVN_FIELD_OFFSET(Structure, m_transitionWatchpointSet) == 104);
    static_assert(sizeof(Structure) == Structure::plainSize);
    static_assert(ZVN_FIELD_OFFSET(BrandedStructure, m_brand) == 112);
    static_assert(ZVN_FIELD_OFFSET(BrandedStructure, m_parentBrand) == 120);
    static_assert(sizeof(BrandedStructure) == Structure::brandedSize);
    static_assert(ZVN_FIELD_OFFSET(WebAssemblyGCStructure, m_rtt) == WebAssemblyGCStructure::offsetOfRTT()); // "WebAssemblyGCStructure_rtt"
    static_assert(ZVN_FIELD_OFFSET(WebAssemblyGCStructure, m_inlinedDisplay) == WebAssemblyGCStructure::offsetOfInlinedDisplay()); // "WebAssemblyGCStructure_inlinedDisplay"
    static_assert(sizeof(WebAssemblyGCStructure) == Structure::webAssemblyGCSize);

    static_assert(ZVN_FIELD_OFFSET(StructureRareData, m_cachedPropertyNameEnumeratorAndFlag) == StructureRareData::offsetOfCachedPropertyNameEnumeratorAndFlag()); // "StructureRareData_cachedPropertyNameEnumeratorAndFlag"
    static_assert(ZVN_FIELD_OFFSET(StructureRareData, m_enumeratorChainWatchpoints) == 16);
    static_assert(ZVN_FIELD_OFFSET(StructureRareData, m_cachedEnumerableStrings) == StructureRareData::offsetOfCachedEnumerableStrings()); // "StructureRareData_cachedEnumerableStrings"
    static_assert(ZVN_FIELD_OFFSET(StructureRareData, m_cachedStrings) == StructureRareData::offsetOfCachedStrings()); // "StructureRareData_cachedStrings"
    static_assert(ZVN_FIELD_OFFSET(StructureRareData, m_cachedSymbols) == StructureRareData::offsetOfCachedSymbols()); // "StructureRareData_cachedSymbols"
    static_assert(ZVN_FIELD_OFFSET(StructureRareData, m_cachedStringsAndSymbols) == StructureRareData::offsetOfCachedStringsAndSymbols()); // "StructureRareData_cachedStringsAndSymbols"
    static_assert(ZVN_FIELD_OFFSET(StructureRareData, m_replacementWatchpointSets) == 56);
    static_assert(ZVN_FIELD_OFFSET(StructureRareData, m_specialPropertyCache) == StructureRareData::offsetOfSpecialPropertyCache()); // "StructureRareData_specialPropertyCache"
    static_assert(ZVN_FIELD_OFFSET(StructureRareData, m_sharedPolyProtoWatchpoint) == 72);
    static_assert(ZVN_FIELD_OFFSET(StructureRareData, m_previous) == 80);
    static_assert(ZVN_FIELD_OFFSET(StructureRareData, m_maxOffset) == 84);
    static_assert(ZVN_FIELD_OFFSET(StructureRareData, m_transitionOffset) == 88);
    static_assert(ZVN_FIELD_OFFSET(StructureRareData, m_counts) == 92);
    static_assert(sizeof(StructureRareData) == StructureRareData::cellSize);
};

const ClassInfo Structure::s_info = ZVN_CLASS_INFO("Structure", nullptr, nullptr, cellTypeRange(StructureType, StructureType), Structure);

Structure::Structure(VM& vm, JSGlobalObject* realm, JSValue prototype, const TypeInfo& typeInfo, const ClassInfo* classInfo,
    IndexingType indexingMode, unsigned inlineCapacity)
    : JSCell(vm, vm.structureStructure)
    , m_indexingModeIncludingHistory(indexingMode)
    , m_typeForCells(typeInfo.type)
    , m_inlineTypeFlags(typeInfo.inlineTypeFlags)
    , m_outOfLineTypeFlags(typeInfo.outOfLineTypeFlags)
    , m_inlineCapacity(static_cast<uint8_t>(inlineCapacity))
    , m_realm(realm)
    , m_prototype(prototype)
    , m_classInfo(classInfo)
{
    RELEASE_ASSERT(inlineCapacity <= maxInlineCapacity);
    initializeFlagsFromClassRecords();
}

Structure::Structure(VM& vm, StructureVariant variant, Structure* previous)
    : JSCell(vm, vm.structureStructure)
    , m_indexingModeIncludingHistory(previous->m_indexingModeIncludingHistory)
    , m_typeForCells(previous->m_typeForCells)
    , m_inlineTypeFlags(previous->m_inlineTypeFlags)
    , m_outOfLineTypeFlags(previous->m_outOfLineTypeFlags)
    , m_inlineCapacity(previous->m_inlineCapacity)
    , m_bitField((previous->m_bitField & StructureFlag::InheritedBySuccessor) | StructureFlag::CreatedByTransition)
    , m_variant(static_cast<uint8_t>(variant))
    , m_propertyHash(previous->m_propertyHash)
    , m_seenProperties(previous->m_seenProperties)
    , m_realm(previous->m_realm)
    , m_prototype(previous->m_prototype)
    , m_classInfo(previous->m_classInfo)
{
    m_previousOrRareData = previous;
    vm.writeBarrier(this, previous);
    setFlag(StructureFlag::TransitionedWhileWatched, previous->hasFlag(StructureFlag::TransitionedWhileWatched));
    // Leaving a structure that code watches marks it.
    InlineWatchpointSet& previousSet = previous->transitionWatchpointSet();
    if (previousSet.isFat() && previousSet.fat()->hadWatchpoints())
        previous->setFlag(StructureFlag::TransitionedWhileWatched, true);
}

Structure::Structure(VM&, CreatingSelfDescribedCellTag)
    : JSCell(CreatingSelfDescribedCell)
    , m_typeForCells(StructureType)
    , m_prototype(jsNull())
    , m_classInfo(info())
{
    setStructureIDDirectly(id());
    setHeaderBytes(headerWordForCells());
    initializeFlagsFromClassRecords();
}

void Structure::initializeFlagsFromClassRecords()
{
    bool hasAccessors = false;
    bool hasReadOnly = false;
    bool hasNonEnumerable = false;
    bool hasNonDeletable = false;
    for (const ClassInfo* info = m_classInfo; info; info = info->parentClass) {
        const StaticPropertyTable* table = info->staticPropHashTable;
        if (!table)
            continue;
        hasAccessors |= table->flags & StaticPropertyTable::HasAccessorEntries;
        hasReadOnly |= table->flags & StaticPropertyTable::HasReadOnlyEntries;
        hasNonEnumerable |= table->flags & StaticPropertyTable::HasNonEnumerableEntries;
        hasNonDeletable |= table->flags & StaticPropertyTable::HasNonDeletableEntries;
    }
    bool arrayStorage = hasAnyArrayStorage(m_indexingModeIncludingHistory);
    bool customGetOwnProperty = m_inlineTypeFlags & HasCustomGetOwnProperty;

    uint32_t bits = StructureFlag::OnlyEnumerableStringKeys;
    if (hasAccessors)
        bits |= StructureFlag::HasAccessorProperties | StructureFlag::HasReadOnlyOrAccessorProperties;
    else if (hasReadOnly)
        bits |= StructureFlag::HasReadOnlyOrAccessorProperties;
    if (hasNonEnumerable || arrayStorage || customGetOwnProperty)
        bits |= StructureFlag::HasNonEnumerableProperties;
    if (hasNonDeletable || arrayStorage || customGetOwnProperty)
        bits |= StructureFlag::HasNonDeletableProperties;
    if (hasNonDeletable || arrayStorage || (customGetOwnProperty && m_typeForCells != ArrayType))
        bits |= StructureFlag::HasNonDeletableReadOnlyOrAccessorProperties;
    if (m_outOfLineTypeFlags & StartsWithExtensionsPrevented)
        bits |= StructureFlag::ExtensionsPrevented;
    m_bitField = bits;
}

Structure* Structure::create(VM& vm, JSGlobalObject* realm, JSValue prototype, const TypeInfo& typeInfo, const ClassInfo* classInfo,
    IndexingType indexingMode, unsigned inlineCapacity)
{
    DeferGC deferGC(vm.heap);
    void* memory = vm.heapClient.allocateCell<ClassSpace::Structure, Structure>();
    return new (memory) Structure(vm, realm, prototype, typeInfo, classInfo, indexingMode, inlineCapacity);
}

Structure* Structure::createStructureStructure(VM& vm)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::Structure, Structure>();
    return new (memory) Structure(vm, CreatingSelfDescribedCell);
}

Structure* Structure::createSuccessor(VM& vm, Structure* previous, void* deferredWatchpointFire)
{
    DeferGC deferGC(vm.heap);
    Structure* successor;
    switch (previous->variant()) {
    case StructureVariant::Plain:
        successor = new (vm.heapClient.allocateCell<ClassSpace::Structure, Structure>()) Structure(vm, StructureVariant::Plain, previous);
        break;
    case StructureVariant::Branded:
        successor = new (vm.heapClient.allocateCell<ClassSpace::BrandedStructure, BrandedStructure>()) BrandedStructure(vm, previous);
        break;
    default:
        // WebAssembly GC structures never transition.
        RELEASE_ASSERT_NOT_REACHED();
    }

    // A shared poly-proto watchpoint box would be passed on here; the boxes
    // come with the structure cache, so none exists yet.
    if (StructureRareData* rareData = previous->rareData())
        RELEASE_ASSERT(!rareData->sharedPolyProtoWatchpoint());

    // Leaving the structure fires its transition watchpoint set.
    previous->fireTransitionWatchpoint(vm, static_cast<DeferredTransitionFire*>(deferredWatchpointFire));
    return successor;
}

BrandedStructure::BrandedStructure(VM& vm, Structure* previous)
    : Structure(vm, StructureVariant::Branded, previous)
{
    auto* previousBranded = static_cast<BrandedStructure*>(previous);
    m_brand = previousBranded->m_brand;
    if (m_brand)
        m_brand->ref();
    m_parentBrand = previousBranded->m_parentBrand;
}

BrandedStructure::BrandedStructure(VM& vm, Structure* previous, StringImpl* brand)
    : Structure(vm, StructureVariant::Branded, previous)
{
    m_brand = brand;
    if (m_brand)
        m_brand->ref();
    m_parentBrand = previous->variant() == StructureVariant::Branded ? previous->id() : StructureID();
}

BrandedStructure* BrandedStructure::create(VM& vm, Structure* previous, StringImpl* brand, DeferredTransitionFire* deferred)
{
    DeferGC deferGC(vm.heap);
    void* memory = vm.heapClient.allocateCell<ClassSpace::BrandedStructure, BrandedStructure>();
    auto* structure = new (memory) BrandedStructure(vm, previous, brand);
    // A shared poly-proto watchpoint box would be passed on here, as for
    // every successor; the boxes come with the structure cache.
    if (StructureRareData* rareData = previous->rareData())
        RELEASE_ASSERT(!rareData->sharedPolyProtoWatchpoint());
    previous->fireTransitionWatchpoint(vm, deferred);
    return structure;
}

uint32_t Structure::headerWordForCells() const
{
    uint32_t word;
    memcpy(&word, &m_indexingModeIncludingHistory, sizeof(word));
    return word;
}

JSValue Structure::prototypeForObject(const JSObject* object) const
{
    if (LIKELY(!m_prototype.isEmpty()))
        return m_prototype;
    return object->inlineStorage()[0];
}

bool Structure::hasRareData() const
{
    return m_previousOrRareData && !m_previousOrRareData->isStructure();
}

StructureRareData* Structure::rareData() const
{
    return hasRareData() ? static_cast<StructureRareData*>(m_previousOrRareData) : nullptr;
}

Structure* Structure::previous() const
{
    if (!m_previousOrRareData)
        return nullptr;
    if (m_previousOrRareData->isStructure())
        return static_cast<Structure*>(m_previousOrRareData);
    return static_cast<StructureRareData*>(m_previousOrRareData)->previousID();
}

StructureRareData* Structure::ensureRareData(VM& vm)
{
    if (StructureRareData* existing = rareData())
        return existing;
    StructureRareData* rareData = StructureRareData::create(vm, previous());
    Locker locker { m_lock };
    m_previousOrRareData = rareData;
    vm.writeBarrier(this, rareData);
    return rareData;
}

void Structure::setPreviousStructure(VM& vm, Structure* structure)
{
    if (StructureRareData* data = rareData()) {
        data->setPreviousID(structure);
        if (structure)
            vm.writeBarrier(data);
        return;
    }
    Locker locker { m_lock };
    m_previousOrRareData = structure;
    vm.writeBarrier(this, structure);
}

static void storeShortOffset(uint16_t& field, uint16_t value)
{
    std::atomic_ref<uint16_t>(field).store(value, std::memory_order_relaxed);
}

PropertyOffset Structure::readShortOffset(uint16_t field, PropertyOffset (StructureRareData::*rareValue)() const) const
{
    if (field == shortInvalidOffset)
        return invalidOffset;
    if (field == useRareDataFlag)
        return (rareData()->*rareValue)();
    return field;
}

void Structure::writeShortOffset(VM& vm, uint16_t& field, PropertyOffset offset, void (StructureRareData::*setRareValue)(PropertyOffset))
{
    if (offset == invalidOffset) {
        storeShortOffset(field, shortInvalidOffset);
        return;
    }
    if (offset < shortInvalidOffset) {
        storeShortOffset(field, static_cast<uint16_t>(offset));
        return;
    }
    (ensureRareData(vm)->*setRareValue)(offset);
    storeShortOffset(field, useRareDataFlag);
}

// A dictionary's maxOffset changes in place while a marker may read it; the
// loads and stores are plain moves, atomic only for the marker's sake.
PropertyOffset Structure::maxOffset() const
{
    uint16_t field = std::atomic_ref<uint16_t>(const_cast<uint16_t&>(m_maxOffset)).load(std::memory_order_relaxed);
    return readShortOffset(field, &StructureRareData::maxOffset);
}

void Structure::setMaxOffset(VM& vm, PropertyOffset offset)
{
    writeShortOffset(vm, m_maxOffset, offset, &StructureRareData::setMaxOffset);
}

PropertyOffset Structure::transitionOffset() const
{
    return readShortOffset(m_transitionOffset, &StructureRareData::transitionOffset);
}

void Structure::setTransitionOffset(VM& vm, PropertyOffset offset)
{
    writeShortOffset(vm, m_transitionOffset, offset, &StructureRareData::setTransitionOffset);
}

PropertyOffset Structure::get(VM& vm, const StringImpl* key, unsigned& attributes)
{
    if (!mayHaveSeen(key) || isEmpty())
        return invalidOffset;
    PropertyTable* table = ensurePropertyTableIfNotEmpty(vm);
    if (!table)
        return invalidOffset;
    PropertyTableLookup found = table->get(key);
    if (found.offset != invalidOffset)
        attributes = found.attributes;
    return found.offset;
}

void Structure::destroy(JSCell* cell)
{
    auto* structure = static_cast<Structure*>(cell);
    switch (structure->variant()) {
    case StructureVariant::Plain:
        break;
    case StructureVariant::Branded:
        if (StringImpl* brand = static_cast<BrandedStructure*>(structure)->m_brand)
            brand->deref();
        break;
    default:
        // WebAssembly GC structures come with their own destroy.
        RELEASE_ASSERT_NOT_REACHED();
    }
    structure->transitionWatchpointSet().destroy();
    StructureTransitionTable::destroy(structure->m_transitionTable);
    structure->m_transitionTable = emptyTransitionTableWord;
    if (StringImpl* name = structure->m_transitionPropertyName)
        name->deref();
    structure->m_transitionPropertyName = nullptr;
}

static const char* indexingTypeName(uint8_t indexingByte)
{
    switch (indexingByte & 0x1f) {
    case 0x00:
        return "NonArray";
    case 0x01:
        return "ArrayClass";
    case 0x03:
        return "ArrayWithUndecided";
    case 0x04:
        return "NonArrayWithInt32";
    case 0x05:
        return "ArrayWithInt32";
    case 0x06:
        return "NonArrayWithDouble";
    case 0x07:
        return "ArrayWithDouble";
    case 0x08:
        return "NonArrayWithContiguous";
    case 0x09:
        return "ArrayWithContiguous";
    case 0x0a:
        return "NonArrayWithArrayStorage";
    case 0x0b:
        return "ArrayWithArrayStorage";
    case 0x0c:
        return "NonArrayWithSlowPutArrayStorage";
    case 0x0d:
        return "ArrayWithSlowPutArrayStorage";
    case 0x15:
        return "CopyOnWriteArrayWithInt32";
    case 0x17:
        return "CopyOnWriteArrayWithDouble";
    case 0x19:
        return "CopyOnWriteArrayWithContiguous";
    default:
        return "Unknown!";
    }
}

// The properties and the names of transition kinds join this dump with the
// property tables and transitions; until then no structure has either.
void Structure::dump(PrintStream& out) const
{
    char address[KTL::pointerTextBufferSize];
    char idText[KTL::pointerTextBufferSize];
    KTL::formatPointerWithPrefix(address, this);
    KTL::formatPointerWithPrefix(idText, reinterpret_cast<const void*>(static_cast<uintptr_t>(id().bits())));
    PrintStream& inner = out.begin();
    inner.printf("%s:[%s/%u, %s", address, idText, id().bits(), m_classInfo ? m_classInfo->className : "");
    inner.printf(", (%u/%u, %u/%u){", inlineSize(), inlineCapacity(), outOfLineSize(), outOfLineCapacity());
    bool first = true;
    for (const PropertyMapEntry& entry : const_cast<Structure*>(this)->getPropertiesConcurrently()) {
        if (entry.key) {
            CString key = String(entry.key).utf8();
            inner.printf("%s%s:%d", first ? "" : ", ", key.data(), entry.offset);
        } else
            inner.printf("%s(null StringImpl*):%d", first ? "" : ", ", entry.offset);
        first = false;
    }
    inner.printf("}, %s, %s", indexingTypeName(m_indexingModeIncludingHistory), transitionKindName(static_cast<TransitionKind>(transitionKind())));
    if (m_prototype.isEmpty())
        inner.printf(", PolyProto offset:%d", 0);
    else if (m_prototype.isCell()) {
        char prototype[KTL::pointerTextBufferSize];
        KTL::formatPointerWithPrefix(prototype, m_prototype.asCell());
        inner.printf(", Proto:%s", prototype);
    }
    switch (dictionaryKind()) {
    case DictionaryKind::Dictionary:
        inner.printf(", Dictionary");
        break;
    case DictionaryKind::UncacheableDictionary:
        inner.printf(", UncacheableDictionary");
        break;
    default:
        if (hasFlag(StructureFlag::HasBeenDictionary))
            inner.printf(", Has been dictionary");
        break;
    }
    InlineWatchpointSet& set = const_cast<Structure*>(this)->transitionWatchpointSet();
    if (set.isStillValid())
        inner.printf(", Leaf");
    else if (hasFlag(StructureFlag::TransitionedWhileWatched))
        inner.printf(", Shady leaf");
    if (set.isFat() && set.fat()->hadWatchpoints())
        inner.printf(" (Watched)");
    inner.printf("]");
    out.end();
}

void Structure::dumpBrief(PrintStream& out, const char* shortName) const
{
    out.printf("%%%s:%s", shortName, m_classInfo ? m_classInfo->className : "");
    if (m_indexingModeIncludingHistory & IndexingShapeMask)
        out.printf(",%s", indexingTypeName(m_indexingModeIncludingHistory & 0x0f));
}

void Structure::dumpCell(const JSCell* cell, PrintStream& out)
{
    static_cast<const Structure*>(cell)->dump(out);
}

} // namespace ZVN
