#include "runtime/bytecode/ConditionSet.h"

#include "ktl/core/Allocation.h"
#include "runtime/object/Structure.h"

#include <cstring>
#include <new>

namespace ZVN {

ConditionSet* ConditionSet::create(const ObjectPropertyCondition* conditions, unsigned count)
{
    void* memory = KTL::mallocOrCrash(sizeof(ConditionSet) + count * sizeof(ObjectPropertyCondition));
    auto* set = new (memory) ConditionSet(count);
    if (count)
        std::memcpy(static_cast<void*>(set->conditions()), conditions, count * sizeof(ObjectPropertyCondition));
    return set;
}

void ConditionSet::deref()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        KTL::freeMemory(this);
}

static ConditionComputations* s_computations;

void setConditionComputationsForTesting(ConditionComputations* computations)
{
    s_computations = computations;
}

ConditionSet* conditionsForPropertyMiss(VM& vm, JSCell* owner, JSGlobalObject* globalObject, Structure* head, KTL::StringImpl* uid)
{
    if (s_computations)
        return s_computations->conditionsForPropertyMiss(vm, owner, globalObject, head, uid);
    return ConditionSet::invalid();
}

ConditionSet* conditionsForPrototypePropertyHit(VM& vm, JSCell* owner, JSGlobalObject* globalObject, Structure* head, JSObject* holder, KTL::StringImpl* uid)
{
    if (s_computations)
        return s_computations->conditionsForPrototypePropertyHit(vm, owner, globalObject, head, holder, uid);
    return ConditionSet::invalid();
}

std::optional<ChainCachingStatus> normalizeChainForCaching(JSGlobalObject* globalObject, JSCell* base, Structure* structure, KTL::StringImpl* uid, JSObject* target)
{
    if (s_computations)
        return s_computations->normalizeChainForCaching(globalObject, base, structure, uid, target);
    return std::nullopt;
}

bool PropertyCondition::canWatchOnStructure(ObjectPropertyCondition::Kind kind, Structure* structure)
{
    uint16_t flags = structure->outOfLineTypeFlags();
    switch (kind) {
    case ObjectPropertyCondition::Presence:
    case ObjectPropertyCondition::Replacement:
    case ObjectPropertyCondition::Equivalence:
    case ObjectPropertyCondition::HasStaticProperty:
        return !(flags & 0x10);
    case ObjectPropertyCondition::Absence:
        return !(flags & (0x10 | 0x80));
    case ObjectPropertyCondition::AbsenceOfSetEffect:
    case ObjectPropertyCondition::AbsenceOfIndexedProperties:
    case ObjectPropertyCondition::HasPrototype:
        return true;
    }
    RELEASE_ASSERT_NOT_REACHED();
}

bool PropertyCondition::isStillValidForStructure(const ObjectPropertyCondition& condition, Structure* structure)
{
    return s_computations && s_computations->isStillValidForStructure(condition, structure);
}

bool PropertyCondition::isWatchable(const ObjectPropertyCondition& condition, Structure* structure)
{
    return s_computations && s_computations->isWatchable(condition, structure);
}

ObjectPropertyCondition PropertyCondition::attemptToMakeEquivalence(const ObjectPropertyCondition& condition)
{
    if (s_computations)
        return s_computations->attemptToMakeEquivalence(condition);
    return {};
}

bool PropertyCondition::isStillLive(const ObjectPropertyCondition&, VM&)
{
    // The stand-in heap never frees a cell.
    return true;
}

bool ObjectPropertyCondition::isWatchableOn(VM&, Structure* structure) const
{
    return PropertyCondition::isStillValidForStructure(*this, structure)
        && PropertyCondition::canWatchOnStructure(kind(), structure)
        && PropertyCondition::isWatchable(*this, structure);
}

} // namespace ZVN
