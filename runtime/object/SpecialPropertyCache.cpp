#include "runtime/object/SpecialPropertyCache.h"

#include "heap/DeferGC.h"
#include "runtime/bytecode/ConditionSet.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"

namespace ZVN {

static_assert(SpecialPropertyCache::offsetOfCachedToStringTagValue() == offsetof(SpecialPropertyCacheEntry, cachedValue));

const Identifier& cachedSpecialPropertyName(VM& vm, CachedSpecialPropertyKey key)
{
    const CommonIdentifiers& names = *vm.propertyNames;
    switch (key) {
    case CachedSpecialPropertyKey::ToStringTag:
        return names.symbolToStringTag;
    case CachedSpecialPropertyKey::ToString:
        return names.toString;
    case CachedSpecialPropertyKey::ValueOf:
        return names.valueOf;
    case CachedSpecialPropertyKey::ToPrimitive:
        return names.symbolToPrimitive;
    case CachedSpecialPropertyKey::ToJSON:
        return names.toJSON;
    }
    RELEASE_ASSERT_NOT_REACHED();
}

// Any key that is none of the other four is Symbol.toPrimitive.
static CachedSpecialPropertyKey keyForCondition(VM& vm, const ObjectPropertyCondition& condition)
{
    const CommonIdentifiers& names = *vm.propertyNames;
    StringImpl* uid = condition.uid();
    if (uid == names.symbolToStringTag.impl())
        return CachedSpecialPropertyKey::ToStringTag;
    if (uid == names.toString.impl())
        return CachedSpecialPropertyKey::ToString;
    if (uid == names.valueOf.impl())
        return CachedSpecialPropertyKey::ValueOf;
    if (uid == names.toJSON.impl())
        return CachedSpecialPropertyKey::ToJSON;
    return CachedSpecialPropertyKey::ToPrimitive;
}

static void freeConditionWatchpoints(SpecialPropertyCacheEntry& entry)
{
    SpecialPropertyConditionWatchpoint* watchpoint = entry.conditionWatchpoints;
    while (watchpoint) {
        SpecialPropertyConditionWatchpoint* next = watchpoint->next();
        delete watchpoint; // Unlinks it from its set first.
        watchpoint = next;
    }
    entry.conditionWatchpoints = nullptr;
}

SpecialPropertyCache::~SpecialPropertyCache()
{
    for (unsigned i = numberOfCachedSpecialPropertyKeys; i--;) {
        delete m_entries[i].equivalenceWatchpoint;
        m_entries[i].equivalenceWatchpoint = nullptr;
        freeConditionWatchpoints(m_entries[i]);
    }
}

// Whether the rare data owning a cache entry survived the collection that
// may be under way.
static bool ownerIsLive(const StructureRareData*)
{
    // The stand-in heap never frees the rare data that owns a watchpoint.
    return true;
}

// The condition holds for the object with this structure and the structure
// can guarantee it (impure properties aside).
static bool isInstallableOn(VM& vm, const ObjectPropertyCondition& condition, Structure* structure)
{
    return !condition.isEmpty() && condition.isWatchableOn(vm, structure);
}

void SpecialPropertyConditionWatchpoint::install(VM& vm)
{
    Structure* structure = static_cast<JSCell*>(m_condition.object)->structure();
    RELEASE_ASSERT(isInstallableOn(vm, m_condition, structure));
    // Adding watches the set.
    structure->transitionWatchpointSet().add(this);
}

void SpecialPropertyConditionWatchpoint::fireInternal(VM& vm, const FireDetail&)
{
    auto* owner = m_owner.get<StructureRareData>();
    if (!ownerIsLive(owner))
        return;
    auto* object = static_cast<JSCell*>(m_condition.object);
    if (isInstallableOn(vm, m_condition, object->structure())) {
        install(vm);
        return;
    }
    // Frees this watchpoint with the rest of the entry.
    owner->clearCachedSpecialProperty(keyForCondition(vm, m_condition));
}

bool SpecialPropertyValueWatchpoint::isValid() const
{
    return ownerIsLive(m_owner);
}

void SpecialPropertyValueWatchpoint::handleFire(VM& vm, const FireDetail&)
{
    // Destroys this watchpoint.
    m_owner->clearCachedSpecialProperty(keyForCondition(vm, key()));
}

SpecialPropertyCache& StructureRareData::ensureSpecialPropertyCache()
{
    if (!m_specialPropertyCache)
        m_specialPropertyCache = new SpecialPropertyCache;
    return *m_specialPropertyCache;
}

void StructureRareData::giveUpOnSpecialPropertyCache(CachedSpecialPropertyKey key)
{
    ensureSpecialPropertyCache().entry(key).cachedValue = specialPropertyGivenUp;
    setObjectConversionState(objectConversionUndecided);
}

void StructureRareData::clearCachedSpecialProperty(CachedSpecialPropertyKey key)
{
    if (key != CachedSpecialPropertyKey::ToJSON)
        setObjectConversionState(objectConversionUndecided);
    if (!m_specialPropertyCache)
        return;
    SpecialPropertyCacheEntry& entry = m_specialPropertyCache->entry(key);
    freeConditionWatchpoints(entry);
    delete entry.equivalenceWatchpoint;
    entry.equivalenceWatchpoint = nullptr;
    if (entry.cachedValue != specialPropertyGivenUp)
        entry.cachedValue = specialPropertyNotCached;
}

void StructureRareData::finalizeUnconditionally(VM& vm)
{
    if (!m_specialPropertyCache)
        return;
    for (unsigned i = 0; i < numberOfCachedSpecialPropertyKeys; ++i) {
        auto key = static_cast<CachedSpecialPropertyKey>(i);
        SpecialPropertyCacheEntry& entry = m_specialPropertyCache->entry(key);
        bool live = !entry.equivalenceWatchpoint || PropertyCondition::isStillLive(entry.equivalenceWatchpoint->key(), vm);
        for (auto* watchpoint = entry.conditionWatchpoints; live && watchpoint; watchpoint = watchpoint->next())
            live = PropertyCondition::isStillLive(watchpoint->condition(), vm);
        if (!live)
            clearCachedSpecialProperty(key);
    }
}

static bool structureProhibitsSpecialPropertyCaching(Structure* structure)
{
    uint16_t flags = structure->outOfLineTypeFlags();
    return structure->dictionaryKind() == DictionaryKind::UncacheableDictionary
        || (flags & 0x08) || (flags & 0x30) == 0x10
        || structure->typeInfoType() == GlobalProxyType || structure->typeInfoType() == ProxyObjectType;
}

void Structure::cacheSpecialProperty(JSGlobalObject* globalObject, VM& vm, JSValue value, CachedSpecialPropertyKey key, const PropertySlot& slot)
{
    StructureRareData* rareData = ensureRareData(vm);
    if (SpecialPropertyCache* cache = rareData->specialPropertyCache()) {
        if (cache->entry(key).cachedValue == specialPropertyGivenUp)
            return;
    }
    cacheSpecialPropertySlow(globalObject, vm, value, key, slot);
}

void Structure::cacheSpecialPropertySlow(JSGlobalObject* globalObject, VM& vm, JSValue value, CachedSpecialPropertyKey key, const PropertySlot& slot)
{
    DeferGC deferGC(vm.heap);
    StructureRareData* rareData = ensureRareData(vm);
    StringImpl* uid = cachedSpecialPropertyName(vm, key).impl();

    if (structureProhibitsSpecialPropertyCaching(this)) {
        rareData->giveUpOnSpecialPropertyCache(key);
        return;
    }

    ConditionSet* conditions;
    if (slot.propertyType() == PropertySlot::PropertyType::Unset) {
        if ((outOfLineTypeFlags() & 0x80) || !normalizeChainForCaching(globalObject, nullptr, this, uid, nullptr)) {
            rareData->giveUpOnSpecialPropertyCache(key);
            return;
        }
        conditions = conditionsForPropertyMiss(vm, rareData, globalObject, this, uid);
    } else if (slot.isValue() && slot.isCacheable() && slot.slotBase() && slot.slotBase()->structure() != this) {
        if (!normalizeChainForCaching(globalObject, nullptr, this, uid, slot.slotBase())) {
            rareData->giveUpOnSpecialPropertyCache(key);
            return;
        }
        conditions = conditionsForPrototypePropertyHit(vm, rareData, globalObject, this, slot.slotBase(), uid);
    } else {
        // Getters, custom accessors, uncacheable values and own properties
        // are looked up again each time, without giving up.
        return;
    }

    auto release = [&] {
        if (conditions)
            conditions->deref();
    };

    ObjectPropertyCondition equivalence;
    if (conditions) {
        if (!conditions->isValid()) {
            release();
            rareData->giveUpOnSpecialPropertyCache(key);
            return;
        }
        for (const ObjectPropertyCondition& original : *conditions) {
            ObjectPropertyCondition condition = original;
            if (condition.kind() == ObjectPropertyCondition::Presence) {
                condition = PropertyCondition::attemptToMakeEquivalence(condition);
                if (condition.isEmpty()) {
                    release();
                    rareData->giveUpOnSpecialPropertyCache(key);
                    return;
                }
                equivalence = condition;
            }
            if (!condition.uid() || !condition.object || !condition.isWatchableOn(vm, static_cast<JSCell*>(condition.object)->structure())) {
                release();
                rareData->giveUpOnSpecialPropertyCache(key);
                return;
            }
        }
    }

    SpecialPropertyCacheEntry& entry = rareData->ensureSpecialPropertyCache().entry(key);
    if (conditions) {
        for (const ObjectPropertyCondition& condition : *conditions) {
            if (condition.kind() == ObjectPropertyCondition::Presence) {
                auto* watchpoint = new SpecialPropertyValueWatchpoint(equivalence, rareData);
                delete entry.equivalenceWatchpoint;
                entry.equivalenceWatchpoint = watchpoint;
                watchpoint->install(vm);
                continue;
            }
            auto* watchpoint = new SpecialPropertyConditionWatchpoint(rareData, condition);
            watchpoint->setNext(entry.conditionWatchpoints);
            entry.conditionWatchpoints = watchpoint;
            watchpoint->install(vm);
        }
    }
    entry.cachedValue = JSValue::encode(value);
    if (value.isCell())
        vm.writeBarrier(rareData, value);
    release();
}

} // namespace ZVN
