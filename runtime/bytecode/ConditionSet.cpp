#include "runtime/bytecode/ConditionSet.h"

#include "ktl/containers/Vector.h"
#include "ktl/core/Allocation.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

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

// Where caching a fact about a structure's objects is out of the question.
static bool structureProhibitsCaching(Structure* structure)
{
    uint16_t flags = structure->outOfLineTypeFlags();
    JSType type = structure->typeInfoType();
    return (flags & 0x08) || (flags & 0x30) == 0x10 || type == ProxyObjectType || type == GlobalProxyType;
}

// The next object on the chain after an object of `structure`, as the
// generators walk it: false when the walk must fail, null at the end.
static bool nextOnChain(Structure* structure, JSObject*& next)
{
    JSType type = structure->typeInfoType();
    if (type == ProxyObjectType || type == GlobalProxyType)
        return false;
    JSValue prototype = structure->storedPrototype();
    // Each object keeps its own prototype, or a primitive's prototype is
    // the realm's (not walked yet).
    if (prototype.isEmpty() || type < ObjectType)
        return false;
    next = prototype.isObject() ? asObject(prototype) : nullptr;
    return !next || next->structure()->dictionaryKind() == DictionaryKind::None;
}

static uint64_t prototypeWord(Structure* structure)
{
    JSValue prototype = structure->storedPrototype();
    return prototype.isObject() ? reinterpret_cast<uintptr_t>(asObject(prototype)) : 0;
}

// One condition about `object` for `owner`, or the empty condition when it
// cannot be made or does not hold now.
static ObjectPropertyCondition buildCondition(VM& vm, JSCell* owner, JSObject* object, Structure* structure, KTL::StringImpl* uid, PropertyCondition::Kind kind)
{
    unsigned attributes = 0;
    PropertyOffset offset = uid && structure->mayHaveSeen(uid) ? structure->get(vm, uid, attributes) : invalidOffset;
    ObjectPropertyCondition condition;
    switch (kind) {
    case PropertyCondition::Presence:
        if (!isValidOffset(offset))
            return {};
        condition = ObjectPropertyCondition::make(object, uid, kind, static_cast<uint32_t>(offset) | (static_cast<uint64_t>(attributes) << 32));
        break;
    case PropertyCondition::Absence:
        if (structure->storedPrototype().isEmpty())
            return {};
        condition = ObjectPropertyCondition::make(object, uid, kind, prototypeWord(structure));
        break;
    case PropertyCondition::Equivalence: {
        JSValue value = isValidOffset(offset) ? object->getDirect(offset) : JSValue();
        if (!value)
            return {};
        condition = ObjectPropertyCondition::make(object, uid, kind, JSValue::encode(value));
        break;
    }
    default:
        // The other kinds are not needed by any cache yet.
        return {};
    }
    if (owner)
        vm.writeBarrier(owner, JSValue(object));
    if (condition.isEmpty() || !condition.isStillValidForStructure(vm, object->structure()))
        return {};
    return condition;
}

// Absence on each prototype before the holder, then Presence at the holder
// (or, with no holder, absence up to the end of the chain).
static ConditionSet* generateConditions(VM& vm, JSCell* owner, Structure* head, JSObject* holder, KTL::StringImpl* uid)
{
    Vector<ObjectPropertyCondition, 8> conditions;
    Structure* structure = head;
    for (;;) {
        JSObject* object;
        if (!nextOnChain(structure, object))
            return ConditionSet::invalid();
        if (!object)
            break;
        structure = object->structure();
        ObjectPropertyCondition condition = buildCondition(vm, owner, object, structure, uid, object == holder ? PropertyCondition::Presence : PropertyCondition::Absence);
        if (condition.isEmpty())
            return ConditionSet::invalid();
        conditions.append(condition);
        if (object == holder)
            return ConditionSet::create(conditions.data(), conditions.size());
    }
    if (holder)
        return ConditionSet::invalid();
    return conditions.isEmpty() ? nullptr : ConditionSet::create(conditions.data(), conditions.size());
}

ConditionSet* conditionsForPropertyMiss(VM& vm, JSCell* owner, JSGlobalObject* globalObject, Structure* head, KTL::StringImpl* uid)
{
    if (s_computations)
        return s_computations->conditionsForPropertyMiss(vm, owner, globalObject, head, uid);
    return generateConditions(vm, owner, head, nullptr, uid);
}

ConditionSet* conditionsForPrototypePropertyHit(VM& vm, JSCell* owner, JSGlobalObject* globalObject, Structure* head, JSObject* holder, KTL::StringImpl* uid)
{
    if (s_computations)
        return s_computations->conditionsForPrototypePropertyHit(vm, owner, globalObject, head, holder, uid);
    return generateConditions(vm, owner, head, holder, uid);
}

std::optional<ChainCachingStatus> normalizeChainForCaching([[maybe_unused]] JSGlobalObject* globalObject, JSCell* base, Structure* structure, [[maybe_unused]] KTL::StringImpl* uid, JSObject* target)
{
    if (s_computations)
        return s_computations->normalizeChainForCaching(globalObject, base, structure, uid, target);
    ChainCachingStatus status;
    JSCell* current = base;
    for (;;) {
        if (structure->dictionaryKind() != DictionaryKind::None) {
            if (!current || !current->isObject())
                return std::nullopt;
            if (structure->hasFlag(StructureFlag::FlattenedBefore)) {
                if (structure->dictionaryKind() == DictionaryKind::UncacheableDictionary || structureProhibitsCaching(structure) || current != target)
                    return std::nullopt;
                return status;
            }
            structure = structure->flattenDictionaryStructure(current->vm(), static_cast<JSObject*>(current));
            if (structure->dictionaryKind() == DictionaryKind::UncacheableDictionary)
                return std::nullopt;
            status.didFlattenDictionary = true;
        }
        if (structureProhibitsCaching(structure))
            return std::nullopt;
        if (current && current == target)
            return status;
        JSValue prototype = structure->storedPrototype();
        // A primitive's prototype is the realm's; not walked yet.
        if (structure->typeInfoType() < ObjectType)
            return std::nullopt;
        if (prototype.isEmpty()) {
            if (!current || !current->isObject())
                return std::nullopt;
            prototype = structure->prototypeForObject(static_cast<JSObject*>(current));
            status.usesPolyProto = true;
        }
        if (!prototype.isObject())
            return target ? std::nullopt : std::optional<ChainCachingStatus>(status);
        current = asObject(prototype);
        structure = current->structure();
    }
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
    if (s_computations)
        return s_computations->isStillValidForStructure(condition, structure);
    return condition.isStillValidForStructure(structure->vm(), structure);
}

bool PropertyCondition::isWatchable(const ObjectPropertyCondition& condition, Structure* structure)
{
    if (s_computations)
        return s_computations->isWatchable(condition, structure);
    // Callers ask right before installing, so the replacement set an
    // equivalence needs is made ready here.
    return condition.isWatchable(structure->vm(), structure, true);
}

ObjectPropertyCondition PropertyCondition::attemptToMakeEquivalence(const ObjectPropertyCondition& condition)
{
    if (s_computations)
        return s_computations->attemptToMakeEquivalence(condition);
    auto* object = static_cast<JSObject*>(condition.object);
    if (!object || condition.kind() != PropertyCondition::Presence)
        return {};
    // An accessor's answer depends on its call: never a value to assume.
    if (static_cast<unsigned>(condition.data >> 32) & (PropertyAttribute::Accessor | PropertyAttribute::CustomAccessor | PropertyAttribute::CustomValue))
        return {};
    Structure* structure = object->structure();
    return buildCondition(structure->vm(), nullptr, object, structure, condition.uid(), PropertyCondition::Equivalence);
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
