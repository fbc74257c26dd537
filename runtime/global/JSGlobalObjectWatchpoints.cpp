// The four operations that tie a realm watchpoint set to a property
// condition. They run only on builtins the realm has just made, so every
// failed requirement is an engine fault and ends the process.

#include "heap/HeapCrash.h"
#include "runtime/bytecode/PropertyCondition.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/ClassInfo.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMTraps.h"

namespace ZVN {

namespace {

// Fires its realm set when the watched value can no longer be assumed.
class RealmEquivalenceWatchpoint final : public AdaptivePropertyValueWatchpoint {
public:
    RealmEquivalenceWatchpoint(const ObjectPropertyCondition& key, JSGlobalObject* owner, InlineWatchpointSet& set)
        : AdaptivePropertyValueWatchpoint(key)
        , m_owner(owner)
        , m_set(&set)
    {
    }

    void handleFire(VM& vm, const FireDetail& detail) final { m_set->fireAll(vm, detail); }
    JSGlobalObject* owner() const { return m_owner; }

private:
    JSGlobalObject* m_owner;
    InlineWatchpointSet* m_set;
};

} // namespace

// The property as an inquiry that runs no script sees it: its stored value
// (a plain value, an accessor pair or a custom accessor cell). A static-table
// entry is reified first.
static bool inquire(VM& vm, JSGlobalObject* globalObject, JSObject* object, PropertyName name, PropertySlot& slot, JSValue& value)
{
    Structure* structure = object->structure();
    StringImpl* key = name.uid();
    unsigned attributes;
    PropertyOffset offset = structure->get(vm, key, attributes);
    if (!isValidOffset(offset) && (structure->typeInfoInlineFlags() & UsesStaticPropertyTable)) {
        for (const ClassInfo* info = structure->classInfoForCells(); info; info = info->parentClass) {
            const StaticPropertyTable* table = info->staticPropHashTable;
            const StaticPropertyEntry* entry = table ? table->entry(key) : nullptr;
            if (!entry)
                continue;
            {
                DeferTerminationScope deferTermination(vm);
                reifyStaticEntry(vm, table->classForThis, name, *entry, *object);
            }
            if (vm.exception())
                return false;
            structure = object->structure();
            offset = structure->get(vm, key, attributes);
            break;
        }
    }
    if (isValidOffset(offset)) {
        value = object->getDirect(offset);
        slot.setFromStoredValue(object, attributes, value, offset);
        return true;
    }
    if (std::optional<uint32_t> index = parseIndex(name)) {
        value = object->tryGetIndexQuickly(*index);
        return !!value;
    }
    return false;
}

void JSGlobalObject::makeEquivalenceCondition(ObjectPropertyCondition& out, JSObject* object, PropertyName name)
{
    VM& vm = this->vm();
    DeferTerminationScope deferTermination(vm);
    JSValue value;
    {
        PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::VMInquiry, vm);
        if (!inquire(vm, this, object, name, slot, value) || !value)
            crashWithReason(1021);
    }
    ObjectPropertyCondition condition = ObjectPropertyCondition::equivalence(object, name.uid(), value);
    if (condition.requiredValue() != value)
        crashWithReason(1027);
    Structure* structure = object->structure();
    if (!condition.isStillValidForStructure(vm, structure) || !condition.structureFlagsAdmit(structure) || !condition.isWatchable(vm, structure, true))
        crashWithReason(1030);
    out = condition;
}

void JSGlobalObject::makeAbsenceCondition(ObjectPropertyCondition& out, JSObject* object, PropertyName name, JSObject* expectedPrototype)
{
    VM& vm = this->vm();
    DeferTerminationScope deferTermination(vm);
    {
        PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::VMInquiry, vm);
        JSValue value;
        if (inquire(vm, this, object, name, slot, value))
            crashWithReason(1043);
        if (slot.isTaintedByOpaqueObject())
            crashWithReason(1045);
    }
    JSValue prototype = object->structure()->prototypeForObject(object);
    if (prototype != (expectedPrototype ? JSValue(expectedPrototype) : jsNull()))
        crashWithReason(1046);
    vm.writeBarrier(this);
    ObjectPropertyCondition condition = ObjectPropertyCondition::absence(object, name.uid(), expectedPrototype);
    Structure* structure = object->structure();
    if (!condition.isStillValidForStructure(vm, structure) || !condition.structureFlagsAdmit(structure) || !condition.isWatchable(vm, structure, true))
        crashWithReason(1050);
    out = condition;
}

void JSGlobalObject::installEquivalenceWatchpoint(const ObjectPropertyCondition& condition, InlineWatchpointSet& set)
{
    VM& vm = this->vm();
    if (condition.kind() != PropertyCondition::Equivalence)
        crashWithReason(41);
    auto* watchpoint = new RealmEquivalenceWatchpoint(condition, this, set);
    if (set.state() != IsWatched) {
        delete watchpoint;
        crashWithReason(44);
    }
    watchpoint->install(vm);
    m_equivalenceWatchpoints.append(watchpoint);
    vm.writeBarrier(this);
}

void JSGlobalObject::installAbsenceWatchpoint(const ObjectPropertyCondition& condition, InlineWatchpointSet& set)
{
    VM& vm = this->vm();
    if (condition.kind() == PropertyCondition::Equivalence)
        crashWithReason(42);
    if (!condition.uid())
        crashWithReason(43);
    if (set.state() != IsWatched)
        crashWithReason(45);
    auto* object = static_cast<JSObject*>(condition.object);
    Structure* structure = object->structure();
    if (!condition.isStillValidForStructure(vm, structure) || !condition.structureFlagsAdmit(structure) || !condition.isWatchable(vm, structure, false))
        crashWithReason(62);
    auto* watchpoint = new ObjectPropertyConditionWatchpoint(this, condition, &set);
    structure->transitionWatchpointSet().add(watchpoint);
    m_absenceWatchpoints.append(watchpoint);
}

} // namespace ZVN
