// The four operations that tie a realm watchpoint set to a property
// condition. They run only on builtins the realm has just made, so every
// failed requirement is an engine fault and ends the process.

#include "heap/HeapCrash.h"
#include "ktl/containers/Vector.h"
#include "runtime/buffers/BufferMemoryManager.h"
#include "runtime/bytecode/PropertyCondition.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/PropertyChangeAdaptiveWatchpoint.h"
#include "runtime/object/ClassInfo.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMTraps.h"

namespace ZVN {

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
    auto* watchpoint = PropertyChangeAdaptiveWatchpoint::create(this, condition, set);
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

PropertyChangeAdaptiveWatchpoint* PropertyChangeAdaptiveWatchpoint::create(JSGlobalObject* owner, const ObjectPropertyCondition& condition, InlineWatchpointSet& set)
{
    if (condition.kind() != PropertyCondition::Equivalence)
        crashWithReason(41);
    if (set.state() != IsWatched)
        crashWithReason(44);
    return new PropertyChangeAdaptiveWatchpoint(owner, condition, set);
}

bool PropertyChangeAdaptiveWatchpoint::isValid() const
{
    // The realm's destruction unlinks its watchpoints, so one that can
    // still fire has a live owner.
    return m_owner;
}

void PropertyChangeAdaptiveWatchpoint::handleFire(VM& vm, const FireDetail&)
{
    m_set->fireAll(vm, "Object Property is changed.");
}

namespace {

constexpr const char* speciesFailure = "Was not able to set up species watchpoint.";

// The value of an own property as a plain cacheable data property or
// accessor; empty when the lookup finds nothing or something else (a custom
// accessor, an index).
JSValue ownStoredValue(VM& vm, JSGlobalObject* globalObject, JSObject* object, PropertyName name, bool wantAccessor)
{
    PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::VMInquiry, vm);
    JSValue value;
    if (!inquire(vm, globalObject, object, name, slot, value))
        return JSValue();
    if (!slot.isCacheable() || slot.slotBase() != object)
        return JSValue();
    if (slot.attributes() & (PropertyAttribute::CustomAccessor | PropertyAttribute::CustomValue))
        return JSValue();
    if (wantAccessor ? !slot.isAccessor() : !slot.isValue())
        return JSValue();
    return value;
}

bool flattenIfDictionary(VM& vm, JSObject* object)
{
    Structure* structure = object->structure();
    if (structure->dictionaryKind() == DictionaryKind::None)
        return true;
    structure->flattenDictionaryStructure(vm, object);
    return object->structure()->dictionaryKind() == DictionaryKind::None;
}

void destroyOwned(AdaptivePropertyValueWatchpoint*& owner, AdaptivePropertyValueWatchpoint* replacement)
{
    delete std::exchange(owner, replacement);
}

void destroyOwned(Watchpoint*& owner, Watchpoint* replacement)
{
    if (Watchpoint* previous = std::exchange(owner, replacement))
        deleteWatchpoint(previous);
}

bool holdsAndIsWatchable(VM& vm, const ObjectPropertyCondition& condition, bool ensure)
{
    Structure* structure = static_cast<JSObject*>(condition.object)->structure();
    return condition.isStillValidForStructure(vm, structure) && condition.structureFlagsAdmit(structure) && condition.isWatchable(vm, structure, ensure);
}

void ensureReplacementSet(VM& vm, JSObject* object, PropertyName name)
{
    unsigned attributes;
    PropertyOffset offset = object->structure()->get(vm, name.uid(), attributes);
    if (isValidOffset(offset))
        object->structure()->ensurePropertyReplacementWatchpointSet(vm, offset);
}

// Arms a species set that no watchpoint has joined yet and puts the
// watchpoint on the prototype's "constructor" into its owner.
void armSpeciesSet(JSGlobalObject* globalObject, InlineWatchpointSet& set, const ObjectPropertyCondition& constructorCondition,
    AdaptivePropertyValueWatchpoint*& constructorOwner)
{
    VM& vm = globalObject->vm();
    if (set.isFat() && set.fat()->hadWatchpoints())
        crashWithReason(3453);
    set.touch(vm, "Set up species watchpoint.");
    auto* onConstructor = PropertyChangeAdaptiveWatchpoint::create(globalObject, constructorCondition, set);
    destroyOwned(constructorOwner, onConstructor);
    onConstructor->install(vm);
}

} // namespace

void JSGlobalObject::setUpSpeciesWatchpoint(JSObject* prototype, JSObject* constructor, AdaptivePropertyValueWatchpoint*& constructorOwner,
    AdaptivePropertyValueWatchpoint*& speciesOwner, InlineWatchpointSet& speciesSet, GetterSetter* expected)
{
    VM& vm = this->vm();
    if (constructorOwner)
        crashWithReason(3369);
    if (speciesOwner)
        crashWithReason(3370);
    DeferTerminationScope deferTermination(vm);
    if (!flattenIfDictionary(vm, prototype))
        crashWithReason(3383);
    const Identifier& constructorName = vm.propertyNames->constructor;
    const Identifier& speciesName = vm.propertyNames->symbolSpecies;
    JSValue constructorValue = ownStoredValue(vm, this, prototype, constructorName, false);
    JSValue speciesValue = constructorValue == JSValue(constructor) ? ownStoredValue(vm, this, constructor, speciesName, true) : JSValue();
    if (!expected || speciesValue != JSValue(expected)) {
        speciesSet.invalidate(vm, speciesFailure);
        return;
    }
    ensureReplacementSet(vm, prototype, constructorName);
    ensureReplacementSet(vm, constructor, speciesName);
    ObjectPropertyCondition constructorCondition = ObjectPropertyCondition::equivalence(prototype, constructorName.impl(), JSValue(constructor));
    ObjectPropertyCondition speciesCondition = ObjectPropertyCondition::equivalence(constructor, speciesName.impl(), JSValue(expected));
    if (!holdsAndIsWatchable(vm, constructorCondition, true) || !holdsAndIsWatchable(vm, speciesCondition, true)) {
        speciesSet.invalidate(vm, speciesFailure);
        return;
    }
    armSpeciesSet(this, speciesSet, constructorCondition, constructorOwner);
    auto* onSpecies = PropertyChangeAdaptiveWatchpoint::create(this, speciesCondition, speciesSet);
    destroyOwned(speciesOwner, onSpecies);
    onSpecies->install(vm);
    vm.writeBarrier(this);
}

InlineWatchpointSet& JSGlobalObject::arrayBufferSpeciesWatchpointSet(BufferSharing sharing)
{
    return inlineWatchpointSet(sharing == BufferSharing::Shared ? 36 : 35);
}

void JSGlobalObject::setUpArrayBufferSpeciesWatchpoint(BufferSharing sharing)
{
    bool shared = sharing == BufferSharing::Shared;
    LazyClassSlot& slot = shared ? m_sharedArrayBufferClass : m_standardClasses[ArrayBufferClass];
    Structure* structure = slot.structure(this);
    JSObject* constructor = slot.constructor(this);
    JSValue prototype = structure ? structure->storedPrototype() : JSValue();
    InlineWatchpointSet& set = arrayBufferSpeciesWatchpointSet(sharing);
    if (!prototype.isObject() || !constructor) {
        set.invalidate(vm(), speciesFailure);
        return;
    }
    unsigned which = shared ? 4 : 3;
    setUpSpeciesWatchpoint(asObject(prototype), constructor, speciesWatchpointOwner(which, false), speciesWatchpointOwner(which, true),
        set, m_speciesGetterSetters[shared ? 2 : 1]);
}

void JSGlobalObject::setUpTypedArraySpeciesWatchpoint(TypedArrayType type)
{
    if (type == NotTypedArray)
        crashWithReason(606);
    if (type > TypeDataView)
        crashWithReason(612);
    VM& vm = this->vm();
    LazyClassSlot& slot = typedArrayClass(type);
    JSObject* prototype = slot.prototype(this);
    JSObject* constructor = slot.constructor(this);
    JSObject* base = typedArrayConstructor();
    InlineWatchpointSet& set = typedArraySpeciesWatchpointSet(type);
    if (!prototype || !constructor || constructor->getPrototypeDirect() != JSValue(base)) {
        set.invalidate(vm, speciesFailure);
        return;
    }
    WatchpointRecord& record = m_watchpointRecords[type - 1];
    if (record.object)
        crashWithReason(3369);
    if (record.first)
        crashWithReason(3370);
    DeferTerminationScope deferTermination(vm);
    if (!flattenIfDictionary(vm, prototype))
        crashWithReason(3383);
    const Identifier& constructorName = vm.propertyNames->constructor;
    const Identifier& speciesName = vm.propertyNames->symbolSpecies;
    if (ownStoredValue(vm, this, prototype, constructorName, false) != JSValue(constructor)) {
        set.invalidate(vm, speciesFailure);
        return;
    }
    {
        PropertySlot speciesSlot(JSValue(constructor), PropertySlot::InternalMethodType::VMInquiry, vm);
        JSValue ignored;
        if (inquire(vm, this, constructor, speciesName, speciesSlot, ignored)) {
            set.invalidate(vm, speciesFailure);
            return;
        }
    }
    ensureReplacementSet(vm, prototype, constructorName);
    ObjectPropertyCondition constructorCondition = ObjectPropertyCondition::equivalence(prototype, constructorName.impl(), JSValue(constructor));
    JSValue constructorPrototype = constructor->getPrototypeDirect();
    ObjectPropertyCondition speciesCondition = ObjectPropertyCondition::absence(constructor, speciesName.impl(),
        constructorPrototype.isObject() ? asObject(constructorPrototype) : nullptr);
    Structure* prototypeStructure = prototype->structure();
    if (!constructorCondition.isStillValidForStructure(vm, prototypeStructure) || (prototypeStructure->outOfLineTypeFlags() & 0x10)
        || !constructorCondition.isWatchable(vm, prototypeStructure, true) || !speciesCondition.isWatchable(vm, constructor->structure(), true)) {
        set.invalidate(vm, speciesFailure);
        return;
    }
    armSpeciesSet(this, set, constructorCondition, record.object);
    if (!holdsAndIsWatchable(vm, speciesCondition, true))
        crashWithReason(62);
    auto* onSpecies = new ObjectPropertyConditionWatchpoint(this, speciesCondition, &set);
    destroyOwned(record.first, onSpecies);
    constructor->structure()->transitionWatchpointSet().add(onSpecies);
    vm.writeBarrier(this);
}

void JSGlobalObject::setUpTypedArrayIteratorProtocolWatchpoint(JSObject* prototype, TypedArrayType type)
{
    VM& vm = this->vm();
    DeferTerminationScope deferTermination(vm);
    const Identifier& iteratorName = vm.propertyNames->symbolIterator;
    {
        PropertySlot slot(JSValue(prototype), PropertySlot::InternalMethodType::VMInquiry, vm);
        JSValue ignored;
        if (inquire(vm, this, prototype, iteratorName, slot, ignored))
            crashWithReason(3602);
        if (slot.isTaintedByOpaqueObject())
            crashWithReason(3604);
    }
    JSObject* base = typedArrayPrototype();
    if (prototype->getPrototypeDirect() != JSValue(base))
        crashWithReason(3605);
    ObjectPropertyCondition condition = ObjectPropertyCondition::absence(prototype, iteratorName.impl(), base);
    if (type == NotTypedArray)
        crashWithReason(592);
    if (type > TypeDataView)
        crashWithReason(598);
    InlineWatchpointSet& set = typedArrayIteratorProtocolWatchpointSet(type);
    if (!holdsAndIsWatchable(vm, condition, true)) {
        set.invalidate(vm, "Was not able to set up iterator protocol watchpoint.");
        return;
    }
    if (set.isFat() && set.fat()->hadWatchpoints())
        crashWithReason(3616);
    set.touch(vm, "Set up iterator protocol watchpoint.");
    if (set.state() != IsWatched)
        crashWithReason(45);
    auto* watchpoint = new ObjectPropertyConditionWatchpoint(this, condition, &set);
    destroyOwned(m_watchpointRecords[type - 1].second, watchpoint);
    prototype->structure()->transitionWatchpointSet().add(watchpoint);
}

static void watchOwnValue(JSGlobalObject* globalObject, JSObject* object, PropertyName name, AdaptivePropertyValueWatchpoint*& owner, InlineWatchpointSet& set)
{
    VM& vm = globalObject->vm();
    ensureReplacementSet(vm, object, name);
    ObjectPropertyCondition condition;
    globalObject->makeEquivalenceCondition(condition, object, name);
    auto* watchpoint = PropertyChangeAdaptiveWatchpoint::create(globalObject, condition, set);
    destroyOwned(owner, watchpoint);
    watchpoint->install(vm);
    vm.writeBarrier(globalObject);
}

void JSGlobalObject::watchTypedArrayConstructorSpecies(JSObject* typedArrayConstructor)
{
    watchOwnValue(this, typedArrayConstructor, vm().propertyNames->symbolSpecies, m_ownedWatchpoints[10], typedArrayConstructorSpeciesWatchpointSet());
}

void JSGlobalObject::watchTypedArrayPrototypeIterator(JSObject* typedArrayPrototype)
{
    watchOwnValue(this, typedArrayPrototype, vm().propertyNames->symbolIterator, m_ownedWatchpoints[11], typedArrayPrototypeIteratorWatchpointSet());
}

void JSGlobalObject::setUpSetPrototypeWatchpoints(JSObject* setPrototype)
{
    VM& vm = this->vm();
    auto watch = [&](const Identifier& name, InlineWatchpointSet& set) {
        ensureReplacementSet(vm, setPrototype, name);
        ObjectPropertyCondition condition;
        makeEquivalenceCondition(condition, setPrototype, name);
        installEquivalenceWatchpoint(condition, set);
    };
    if (setIteratorProtocolWatchpointSet().isStillValid())
        watch(vm.propertyNames->symbolIterator, setIteratorProtocolWatchpointSet());
    watch(vm.propertyNames->add, setAddWatchpointSet());
    watch(vm.propertyNames->has, setHasAndKeysWatchpointSet());
    watch(vm.propertyNames->keys, setHasAndKeysWatchpointSet());
}

void JSGlobalObject::setUpPropertyDescriptorWatchpointSet()
{
    static constexpr const char* failure = "Was not able to set up property descriptor related names watchpoint set.";
    VM& vm = this->vm();
    DeferTerminationScope deferTermination(vm);
    InlineWatchpointSet& set = propertyDescriptorWatchpointSet();
    if (objectPrototypeChainIsSaneWatchpointSet().hasBeenInvalidated()) {
        set.invalidate(vm, failure);
        return;
    }
    JSObject* prototype = m_objectPrototype;
    const Identifier* names[] = { &vm.propertyNames->get, &vm.propertyNames->set, &vm.propertyNames->enumerable,
        &vm.propertyNames->configurable, &vm.propertyNames->writable };
    Vector<ObjectPropertyCondition, 8> conditions;
    for (const Identifier* name : names) {
        PropertySlot slot(JSValue(prototype), PropertySlot::InternalMethodType::VMInquiry, vm);
        JSValue ignored;
        if (inquire(vm, this, prototype, *name, slot, ignored)) {
            set.invalidate(vm, failure);
            return;
        }
        if (slot.isTaintedByOpaqueObject())
            crashWithReason(3697);
        conditions.append(ObjectPropertyCondition::absence(prototype, name->impl(), nullptr));
    }
    for (const ObjectPropertyCondition& condition : conditions) {
        if (!holdsAndIsWatchable(vm, condition, true)) {
            set.invalidate(vm, failure);
            return;
        }
    }
    if (set.isFat() && set.fat()->hadWatchpoints())
        crashWithReason(3755);
    set.touch(vm, "Set up property descriptor fast path watchpoint set.");
    for (const ObjectPropertyCondition& condition : conditions)
        installAbsenceWatchpoint(condition, set);
}

void JSGlobalObject::chainWatchpointSets(InlineWatchpointSet& source, InlineWatchpointSet& target)
{
    auto* watchpoint = new ChainedSetWatchpoint(this, &target);
    if (target.state() != IsWatched) {
        deleteWatchpoint(watchpoint);
        crashWithReason(41);
    }
    WatchpointSet* set = source.inflate();
    if (!set->isStillValid()) {
        // Nothing left to wait for: the target follows at once.
        deleteWatchpoint(watchpoint);
        target.fireAll(vm(), "chained watchpoint is fired.");
        return;
    }
    set->add(watchpoint);
    m_chainedWatchpoints.append(watchpoint);
}

WatchpointSet& JSGlobalObject::ensureReferencedPropertyWatchpointSet(PropertyName name)
{
    Locker locker { m_referencedPropertyLock };
    auto result = m_referencedPropertyWatchpointSets.add(RefPtr<StringImpl>(name.uid()), nullptr);
    if (result.isNewEntry)
        result.iterator->value = WatchpointSet::create(IsWatched);
    return *result.iterator->value;
}

void JSGlobalObject::watchAbsenceOfIndexedProperties(JSObject* object, InlineWatchpointSet& set)
{
    VM& vm = this->vm();
    JSValue prototype = object->getPrototypeDirect();
    ObjectPropertyCondition condition = ObjectPropertyCondition::absenceOfIndexedProperties(object, prototype.isObject() ? asObject(prototype) : nullptr);
    if (!holdsAndIsWatchable(vm, condition, true)) {
        set.invalidate(vm, "Object Property is added.");
        return;
    }
    auto* watchpoint = new ObjectPropertyConditionWatchpoint(this, condition, &set);
    object->structure()->transitionWatchpointSet().add(watchpoint);
    m_absenceWatchpoints.append(watchpoint);
}

void JSGlobalObject::installRealmWatchpoints(VM& vm)
{
    // The builtin properties that the runtime's shortcuts rely on: E, an own
    // property keeps its value; A, an own property stays absent and the
    // object keeps its prototype. In installation order.
    enum Kind : uint8_t { E,
        A };
    enum Owner : uint8_t { ArrayIteratorPrototype,
        ArrayPrototype,
        MapIteratorPrototype,
        IteratorPrototype,
        SetIteratorPrototype,
        StringIteratorPrototype,
        StringPrototype,
        ObjectPrototype,
        RegExpPrototype,
        PromisePrototype,
        PromiseConstructor,
        NoOwner };
    struct Condition {
        Kind kind;
        Owner object;
        const Identifier CommonIdentifiers::*name;
        Owner prototype;
        uint8_t set;
    };
    using N = CommonIdentifiers;
    static constexpr Condition conditions[] = {
        { E, ArrayIteratorPrototype, &N::next, NoOwner, 0 },
        { E, ArrayPrototype, &N::symbolIterator, NoOwner, 0 },
        { E, ArrayPrototype, &N::join, NoOwner, 21 },
        { E, ArrayPrototype, &N::toString, NoOwner, 22 },
        { E, MapIteratorPrototype, &N::next, NoOwner, 1 },
        { E, IteratorPrototype, &N::symbolIterator, NoOwner, 1 },
        { E, SetIteratorPrototype, &N::next, NoOwner, 2 },
        { E, IteratorPrototype, &N::symbolIterator, NoOwner, 2 },
        { E, StringIteratorPrototype, &N::next, NoOwner, 3 },
        { E, StringPrototype, &N::symbolIterator, NoOwner, 3 },
        { E, StringPrototype, &N::toString, NoOwner, 30 },
        { E, StringPrototype, &N::valueOf, NoOwner, 31 },
        { E, ObjectPrototype, &N::valueOf, NoOwner, 32 },
        { A, ArrayPrototype, &N::valueOf, ObjectPrototype, 33 },
        { E, RegExpPrototype, &N::exec, NoOwner, 11 },
        { E, RegExpPrototype, &N::test, NoOwner, 12 },
        { E, RegExpPrototype, &N::flags, NoOwner, 11 },
        { E, RegExpPrototype, &N::dotAll, NoOwner, 11 },
        { E, RegExpPrototype, &N::global, NoOwner, 11 },
        { E, RegExpPrototype, &N::hasIndices, NoOwner, 11 },
        { E, RegExpPrototype, &N::ignoreCase, NoOwner, 11 },
        { E, RegExpPrototype, &N::multiline, NoOwner, 11 },
        { E, RegExpPrototype, &N::sticky, NoOwner, 11 },
        { E, RegExpPrototype, &N::unicode, NoOwner, 11 },
        { E, RegExpPrototype, &N::unicodeSets, NoOwner, 11 },
        { E, RegExpPrototype, &N::symbolReplace, NoOwner, 11 },
        { E, RegExpPrototype, &N::symbolMatch, NoOwner, 11 },
        { E, RegExpPrototype, &N::symbolSearch, NoOwner, 11 },
        { E, RegExpPrototype, &N::symbolMatchAll, NoOwner, 11 },
        { E, RegExpPrototype, &N::symbolSplit, NoOwner, 11 },
        { E, PromisePrototype, &N::then, NoOwner, 15 },
        { A, ObjectPrototype, &N::then, NoOwner, 15 },
        { E, PromiseConstructor, &N::resolve, NoOwner, 16 },
        { A, StringPrototype, &N::symbolMatch, ObjectPrototype, 4 },
        { A, ObjectPrototype, &N::symbolMatch, NoOwner, 4 },
        { A, StringPrototype, &N::symbolSearch, ObjectPrototype, 5 },
        { A, ObjectPrototype, &N::symbolSearch, NoOwner, 5 },
        { A, StringPrototype, &N::symbolMatchAll, ObjectPrototype, 6 },
        { A, ObjectPrototype, &N::symbolMatchAll, NoOwner, 6 },
        { A, StringPrototype, &N::symbolReplace, ObjectPrototype, 7 },
        { A, ObjectPrototype, &N::symbolReplace, NoOwner, 7 },
        { A, StringPrototype, &N::symbolSplit, ObjectPrototype, 8 },
        { A, ObjectPrototype, &N::symbolSplit, NoOwner, 8 },
        { A, StringPrototype, &N::symbolToPrimitive, ObjectPrototype, 9 },
        { A, ObjectPrototype, &N::symbolToPrimitive, NoOwner, 9 },
        { A, ArrayPrototype, &N::symbolToPrimitive, ObjectPrototype, 10 },
        { A, ObjectPrototype, &N::symbolToPrimitive, NoOwner, 10 },
        { A, ArrayPrototype, &N::minusOne, ObjectPrototype, 23 },
        { A, ObjectPrototype, &N::minusOne, NoOwner, 23 },
        { A, ArrayPrototype, &N::symbolIsConcatSpreadable, ObjectPrototype, 24 },
        { A, ObjectPrototype, &N::symbolIsConcatSpreadable, NoOwner, 24 },
        { A, ArrayIteratorPrototype, &N::keywordReturn, IteratorPrototype, 0 },
        { A, MapIteratorPrototype, &N::keywordReturn, IteratorPrototype, 1 },
        { A, MapIteratorPrototype, &N::symbolIterator, IteratorPrototype, 1 },
        { A, SetIteratorPrototype, &N::keywordReturn, IteratorPrototype, 2 },
        { A, SetIteratorPrototype, &N::symbolIterator, IteratorPrototype, 2 },
        { A, StringIteratorPrototype, &N::keywordReturn, IteratorPrototype, 3 },
        { A, IteratorPrototype, &N::keywordReturn, ObjectPrototype, 0 },
        { A, IteratorPrototype, &N::keywordReturn, ObjectPrototype, 1 },
        { A, IteratorPrototype, &N::keywordReturn, ObjectPrototype, 2 },
        { A, IteratorPrototype, &N::keywordReturn, ObjectPrototype, 3 },
        { A, ObjectPrototype, &N::keywordReturn, NoOwner, 0 },
        { A, ObjectPrototype, &N::keywordReturn, NoOwner, 1 },
        { A, ObjectPrototype, &N::keywordReturn, NoOwner, 2 },
        { A, ObjectPrototype, &N::keywordReturn, NoOwner, 3 },
    };
    static_assert(std::size(conditions) == 65);
    JSObject* const owners[] = { m_arrayIteratorPrototype, m_arrayPrototype, m_mapIteratorPrototype, m_iteratorPrototype, m_setIteratorPrototype,
        m_stringIteratorPrototype, m_stringPrototype, m_objectPrototype, m_regExpPrototype, m_promisePrototype, m_promiseConstructor, nullptr };
    for (const Condition& entry : conditions) {
        ObjectPropertyCondition condition;
        PropertyName name = vm.propertyNames.get()->*entry.name;
        if (entry.kind == E) {
            makeEquivalenceCondition(condition, owners[entry.object], name);
            installEquivalenceWatchpoint(condition, inlineWatchpointSet(entry.set));
        } else {
            makeAbsenceCondition(condition, owners[entry.object], name, owners[entry.prototype]);
            installAbsenceWatchpoint(condition, inlineWatchpointSet(entry.set));
        }
    }

    // Species: Array and Promise always, installed once; RegExp only while
    // its constructor's own "[Symbol.species]" is an accessor.
    if (speciesWatchpointOwner(0, false) || speciesWatchpointOwner(0, true))
        RELEASE_ASSERT_NOT_REACHED();
    setUpSpeciesWatchpoint(m_arrayPrototype, m_arrayConstructor, speciesWatchpointOwner(0, false), speciesWatchpointOwner(0, true),
        arraySpeciesWatchpointSet(), m_speciesGetterSetters[0]);
    setUpSpeciesWatchpoint(m_promisePrototype, m_promiseConstructor, speciesWatchpointOwner(1, false), speciesWatchpointOwner(1, true),
        promiseSpeciesWatchpointSet(), m_speciesGetterSetters[4]);
    {
        unsigned attributes = 0;
        JSValue species = m_regExpConstructor->getDirect(vm, vm.propertyNames->symbolSpecies, attributes);
        if (species && (attributes & PropertyAttribute::Accessor) && species.isCell())
            setUpSpeciesWatchpoint(m_regExpPrototype, m_regExpConstructor, speciesWatchpointOwner(2, false), speciesWatchpointOwner(2, true),
                regExpSpeciesWatchpointSet(), static_cast<GetterSetter*>(species.asCell()));
    }

    // Indexed properties on the prototypes that arrays, strings and promises
    // inherit from; Object.prototype's set takes the others with it.
    watchAbsenceOfIndexedProperties(m_arrayPrototype, arrayPrototypeChainIsSaneWatchpointSet());
    watchAbsenceOfIndexedProperties(m_stringPrototype, stringPrototypeChainIsSaneWatchpointSet());
    watchAbsenceOfIndexedProperties(m_promisePrototype, promisePrototypeChainIsSaneWatchpointSet());
    watchAbsenceOfIndexedProperties(m_objectPrototype, objectPrototypeChainIsSaneWatchpointSet());
    chainWatchpointSets(objectPrototypeChainIsSaneWatchpointSet(), arrayPrototypeChainIsSaneWatchpointSet());
    chainWatchpointSets(objectPrototypeChainIsSaneWatchpointSet(), stringPrototypeChainIsSaneWatchpointSet());
    chainWatchpointSets(objectPrototypeChainIsSaneWatchpointSet(), promisePrototypeChainIsSaneWatchpointSet());
}

void JSGlobalObject::setSpeciesGetterSetter(unsigned which, GetterSetter* accessor)
{
    m_speciesGetterSetters[which] = accessor;
    vm().writeBarrier(this);
}

} // namespace ZVN
