#pragma once

// Sets of property conditions, the facts a cache relies on along a prototype
// chain (a key absent from each object before the holder, present at the
// holder), and the questions asked of single conditions.
//
// Tests may install a ConditionComputations that answers every operation
// instead. Stand-in until inline caches need more: only the main thread's
// property-miss and prototype-hit sets are generated (no setter, custom,
// indexed or instanceof sets, no compiler-thread variants), chains through
// primitives' prototypes and the typed-array shortcut for numeric names are
// not walked (they answer "cannot cache"), and cells are always live.

#include "runtime/bytecode/WatchpointClients.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace ZVN {

class JSCell;
class JSGlobalObject;
class JSObject;

// A shared block: reference count, number of conditions, the conditions. A
// null pointer is the empty set (valid, nothing to watch); a block with no
// condition is the invalid set.
class ConditionSet {
public:
    static ConditionSet* create(const ObjectPropertyCondition*, unsigned count);
    static ConditionSet* invalid() { return create(nullptr, 0); }

    void ref() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void deref();

    bool isValid() const { return m_count; }
    unsigned size() const { return m_count; }
    const ObjectPropertyCondition& at(unsigned i) const { return conditions()[i]; }
    const ObjectPropertyCondition* begin() const { return conditions(); }
    const ObjectPropertyCondition* end() const { return conditions() + m_count; }

private:
    explicit ConditionSet(unsigned count)
        : m_count(count)
    {
    }
    ObjectPropertyCondition* conditions() { return reinterpret_cast<ObjectPropertyCondition*>(this + 1); }
    const ObjectPropertyCondition* conditions() const { return reinterpret_cast<const ObjectPropertyCondition*>(this + 1); }

    std::atomic<uint32_t> m_refCount { 1 };
    uint32_t m_count;
};
static_assert(sizeof(ConditionSet) == 8);

struct ChainCachingStatus {
    bool usesPolyProto { false };
    bool didFlattenDictionary { false };
};

// The answers of the stand-in; tests install one that computes real ones.
class ConditionComputations {
public:
    virtual ~ConditionComputations() = default;
    virtual ConditionSet* conditionsForPropertyMiss(VM&, JSCell* owner, JSGlobalObject*, Structure* head, KTL::StringImpl* uid) = 0;
    virtual ConditionSet* conditionsForPrototypePropertyHit(VM&, JSCell* owner, JSGlobalObject*, Structure* head, JSObject* holder, KTL::StringImpl* uid) = 0;
    virtual std::optional<ChainCachingStatus> normalizeChainForCaching(JSGlobalObject*, JSCell* base, Structure*, KTL::StringImpl* uid, JSObject* target) = 0;
    virtual bool isStillValidForStructure(const ObjectPropertyCondition&, Structure*) = 0;
    virtual bool isWatchable(const ObjectPropertyCondition&, Structure*) = 0;
    virtual ObjectPropertyCondition attemptToMakeEquivalence(const ObjectPropertyCondition&) = 0;
};
// Null restores the stand-in's own answers.
void setConditionComputationsForTesting(ConditionComputations*);

ConditionSet* conditionsForPropertyMiss(VM&, JSCell* owner, JSGlobalObject*, Structure* head, KTL::StringImpl* uid);
ConditionSet* conditionsForPrototypePropertyHit(VM&, JSCell* owner, JSGlobalObject*, Structure* head, JSObject* holder, KTL::StringImpl* uid);
std::optional<ChainCachingStatus> normalizeChainForCaching(JSGlobalObject*, JSCell* base, Structure*, KTL::StringImpl* uid, JSObject* target);

} // namespace ZVN
