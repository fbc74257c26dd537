#pragma once

// The special-property cache: per structure, the answer the lookup of each of
// five keys led to (Symbol.toStringTag, "toString", "valueOf",
// Symbol.toPrimitive, "toJSON"), kept in the structure's rare data with
// watchpoints on every condition that made the answer hold. A firing clears
// the entry; a key whose answer cannot be guarded is marked given up so the
// structure never pays for the slow path of that key again.
//
// Readers take the cached value with three loads and no call
// (cachedSpecialProperty); a miss sends them to the ordinary lookup, then to
// Structure::cacheSpecialProperty.

#include "runtime/bytecode/WatchpointClients.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureRareData.h"
#include "runtime/object/Watchpoint.h"

namespace ZVN {

class PropertySlot;

enum class CachedSpecialPropertyKey : uint8_t {
    ToStringTag = 0,
    ToString = 1,
    ValueOf = 2,
    ToPrimitive = 3,
    ToJSON = 4,
};
constexpr unsigned numberOfCachedSpecialPropertyKeys = 5;

// Cached-value words: nothing cached, caching given up; any other word is
// the cached value (undefined when the key was found nowhere).
constexpr uint64_t specialPropertyNotCached = 0;
constexpr uint64_t specialPropertyGivenUp = 1;

// Watches one non-equivalence condition of an entry; kind 5.
class SpecialPropertyConditionWatchpoint final : public Watchpoint {
public:
    SpecialPropertyConditionWatchpoint(StructureRareData* owner, const ObjectPropertyCondition& condition)
        : Watchpoint(WatchpointKind::SpecialPropertyCondition)
        , m_owner(owner)
        , m_condition(condition)
    {
    }
    // Joins the transition set of the structure the condition is about; the
    // condition must hold and be watchable there (the process ends
    // otherwise: the entry is only made after the same checks).
    void install(VM&);
    // Moves to the object's new structure while the condition still holds
    // there, else clears the owner's entry of the condition's key.
    void fireInternal(VM&, const FireDetail&);
    const ObjectPropertyCondition& condition() const { return m_condition; }
    SpecialPropertyConditionWatchpoint* next() const { return m_next; }
    void setNext(SpecialPropertyConditionWatchpoint* next) { m_next = next; }

private:
    PackedOwner m_owner;
    ObjectPropertyCondition m_condition;
    SpecialPropertyConditionWatchpoint* m_next { nullptr };
};

// Guards the holder's value (an Equivalence condition); clears the entry when
// the value may have changed.
class SpecialPropertyValueWatchpoint final : public AdaptivePropertyValueWatchpoint {
public:
    SpecialPropertyValueWatchpoint(const ObjectPropertyCondition& key, StructureRareData* owner)
        : AdaptivePropertyValueWatchpoint(key)
        , m_owner(owner)
    {
    }
    bool isValid() const override;
    void handleFire(VM&, const FireDetail&) override;

private:
    StructureRareData* m_owner;
};

struct SpecialPropertyCacheEntry {
    SpecialPropertyConditionWatchpoint* conditionWatchpoints { nullptr };
    SpecialPropertyValueWatchpoint* equivalenceWatchpoint { nullptr };
    uint64_t cachedValue { specialPropertyNotCached };
};

class SpecialPropertyCache {
    KTL_MAKE_FAST_ALLOCATED;

public:
    SpecialPropertyCache() = default;
    ~SpecialPropertyCache();
    SpecialPropertyCache(const SpecialPropertyCache&) = delete;
    SpecialPropertyCache& operator=(const SpecialPropertyCache&) = delete;

    SpecialPropertyCacheEntry& entry(CachedSpecialPropertyKey key) { return m_entries[static_cast<unsigned>(key)]; }
    const SpecialPropertyCacheEntry& entry(CachedSpecialPropertyKey key) const { return m_entries[static_cast<unsigned>(key)]; }
    // Generated code reads entry 0's value ("SpecialPropertyCache_cachedToStringTagValue").
    static constexpr ptrdiff_t offsetOfCachedToStringTagValue() { return 16; }

private:
    SpecialPropertyCacheEntry m_entries[numberOfCachedSpecialPropertyKeys];
};
static_assert(sizeof(SpecialPropertyCache) == 120);

// The key a cache entry stands for.
const Identifier& cachedSpecialPropertyName(VM&, CachedSpecialPropertyKey);

// The cached value, or the empty value when nothing usable is cached.
inline JSValue cachedSpecialProperty(const Structure* structure, CachedSpecialPropertyKey key)
{
    JSCell* previousOrRareData = structure->previousOrRareData();
    if (!previousOrRareData || previousOrRareData->isStructure())
        return JSValue();
    auto* cache = static_cast<StructureRareData*>(previousOrRareData)->specialPropertyCache();
    if (!cache)
        return JSValue();
    uint64_t word = cache->entry(key).cachedValue;
    if (word <= specialPropertyGivenUp)
        return JSValue();
    return JSValue::decode(word);
}

} // namespace ZVN
