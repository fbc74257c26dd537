// How structures change: transitions to new structures, dictionaries, and
// the in-place property operations they are built from.

#include "heap/DeferGC.h"
#include "ktl/core/Assertions.h"
#include "ktl/text/StringImpl.h"
#include "ktl/threading/ParkingLotScopedLambda.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureRareData.h"
#include "runtime/object/StructureTransitionTable.h"
#include "runtime/object/Symbol.h"
#include "runtime/object/TransitionKind.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"

namespace ZVN {

// Attributes whose not-deletable form counts as "non-deletable read-only or
// accessor": read-only, accessor, custom accessor, custom value.
static constexpr unsigned readOnlyOrAccessorLikeAttributes = 0x72;

struct StructureTransitionSteps {
    static PropertyTable* ownTable(VM& vm, Structure* structure)
    {
        if (PropertyTable* table = structure->m_propertyTable)
            return table;
        return structure->materializePropertyTable(vm, true);
    }

    static void noteDeletable(Structure* structure, unsigned attributes)
    {
        if (attributes & PropertyAttribute::DontDelete) {
            structure->setFlag(StructureFlag::HasNonDeletableProperties, true);
            if (attributes & readOnlyOrAccessorLikeAttributes)
                structure->setFlag(StructureFlag::HasNonDeletableReadOnlyOrAccessorProperties, true);
        }
    }

    static void cutPreviousLink(Structure* structure)
    {
        if (StructureRareData* rareData = structure->rareData())
            rareData->clearPreviousID();
        else
            structure->m_previousOrRareData = nullptr;
    }

    // Pins and installs a table of the structure's own and starts a new
    // chain there.
    static void pinAsChainHead(VM& vm, Structure* structure, PropertyTable* table)
    {
        Locker locker { structure->m_lock };
        pinAsChainHead(locker, vm, structure, table);
    }
    static void pinAsChainHead(const AbstractLocker&, VM& vm, Structure* structure, PropertyTable* table)
    {
        structure->setFlag(StructureFlag::PropertyTablePinned, true);
        structure->setPropertyTable(vm, table);
        cutPreviousLink(structure);
        structure->setTransitionPropertyName(nullptr);
    }

    // The in-place addition to a table the structure holds, under its lock:
    // flags, the offset (a freed one first), the seen-keys filter, the entry.
    static PropertyOffset addToOwnTable(const AbstractLocker&, VM& vm, Structure* structure, PropertyTable* table, PropertyName name, unsigned attributes)
    {
        StringImpl* key = name.uid();
        if ((attributes & PropertyAttribute::DontEnum) || key->isSymbol())
            structure->setFlag(StructureFlag::OnlyEnumerableStringKeys, false);
        if (attributes & PropertyAttribute::ReadOnly)
            structure->setFlag(StructureFlag::HasReadOnlyOrAccessorProperties, true);
        if (attributes & PropertyAttribute::DontEnum)
            structure->setFlag(StructureFlag::HasNonEnumerableProperties, true);
        noteDeletable(structure, attributes);
        if (key == vm.propertyNames->dunderProto.impl())
            structure->setFlag(StructureFlag::HasProtoProperty, true);
        else if (key == vm.propertyNames->then.impl())
            structure->setFlag(StructureFlag::HasThenProperty, true);

        PropertyOffset offset = table->hasDeletedOffset() ? table->takeDeletedOffset() : offsetForPropertyNumber(table->size(), structure->m_inlineCapacity);
        structure->addSeenProperty(key, key->existingSymbolAwareHash());
        table->add(vm, { key, offset, static_cast<uint8_t>(attributes) });
        if (offset > structure->maxOffset())
            structure->setMaxOffset(vm, offset);
        return offset;
    }

    static PropertyTable* copyOfTable(VM& vm, Structure* source)
    {
        if (PropertyTable* table = source->m_propertyTable)
            return PropertyTable::clone(vm, *table);
        return source->materializePropertyTable(vm, false);
    }

    static bool overCacheableLimit(const Structure* source)
    {
        if (source->maxOffset() >= static_cast<PropertyOffset>(source->inlineCapacity())
            && source->inlineCapacity() + source->outOfLineSize() > Structure::maxCacheableSlots)
            return true;
        return source->previousChainLength() >= Structure::maxCacheableChainLength;
    }

    // The successor of a property transition before its own change.
    static Structure* propertySuccessor(VM& vm, Structure* source, StringImpl* key, unsigned attributes, TransitionKind kind,
        DeferredTransitionFire* deferred)
    {
        Structure* target = Structure::createSuccessor(vm, source, deferred);
        target->m_cachedPrototypeChain = source->m_cachedPrototypeChain;
        vm.writeBarrier(target);
        {
            Locker locker { target->m_lock };
            target->setFlag(StructureFlag::PropertyTableProtected, true);
        }
        target->m_indexingModeIncludingHistory = source->m_indexingModeIncludingHistory & ~CopyOnWrite;
        target->setTransitionPropertyName(key);
        target->setTransitionPropertyAttributes(attributes);
        target->setTransitionKind(static_cast<unsigned>(kind));
        target->setPropertyTable(vm, source->takeOrClonePropertyTable(vm));
        target->setMaxOffset(vm, source->maxOffset());
        return target;
    }

    static void record(VM& vm, Structure* source, Structure* target)
    {
        DeferGC deferGC(vm.heap);
        Locker locker { source->m_lock };
        StructureTransitionTable::add(vm, source, target);
    }

    // Records the change's offset, lets the table go unprotected, remembers
    // the transition and checks both structures.
    static Structure* finishPropertyTransition(VM& vm, Structure* source, Structure* target, PropertyOffset offset)
    {
        target->setTransitionOffset(vm, offset);
        target->setFlag(StructureFlag::PropertyTableProtected, false);
        if (!source->hasFlag(StructureFlag::HasBeenDictionary))
            record(vm, source, target);
        target->checkOffsetConsistency();
        source->checkOffsetConsistency();
        return target;
    }

    static Structure* lookup(const Structure* source, uint64_t key)
    {
        return StructureTransitionTable::get(source->m_transitionTable, key);
    }

    static void setIndexingMode(Structure* structure, IndexingType mode) { structure->m_indexingModeIncludingHistory = mode; }
    static void setPrototype(VM& vm, Structure* structure, JSValue prototype)
    {
        structure->m_prototype = prototype;
        vm.writeBarrier(structure, prototype);
    }
    static void setBitField(Structure* structure, uint32_t bits) { structure->m_bitField = bits; }
};

using Steps = StructureTransitionSteps;

unsigned Structure::previousChainLength() const
{
    unsigned length = 0;
    for (Structure* structure = previous(); structure; structure = structure->previous())
        ++length;
    return length;
}

PropertyOffset Structure::add(VM& vm, PropertyName name, unsigned attributes)
{
    PropertyTable* table = Steps::ownTable(vm, this);
    Locker locker { m_lock };
    DeferGC deferGC(vm.heap);
    setPropertyTable(vm, table);
    return Steps::addToOwnTable(locker, vm, this, table, name, attributes);
}

PropertyOffset Structure::addPropertyWithoutTransition(VM& vm, PropertyName name, unsigned attributes, const StorageForAddition& makeRoom)
{
    PropertyTable* table = Steps::ownTable(vm, this);
    Locker locker { m_lock };
    DeferGC deferGC(vm.heap);
    // The table now holds what no transition records, so it can never be
    // rebuilt from the chain: it stays here and the chain starts again.
    Steps::pinAsChainHead(locker, vm, this, table);
    PropertyOffset offset = Steps::addToOwnTable(locker, vm, this, table, name, attributes);
    makeRoom(locker, offset, maxOffset());
    return offset;
}

Structure* Structure::existingPropertyAdditionTransition(const Structure* source, PropertyName name, unsigned attributes)
{
    return Steps::lookup(source, makeTransitionKey(name.uid(), attributes, TransitionKind::PropertyAddition));
}

PropertyOffset Structure::addToDictionaryInPlace(VM& vm, PropertyName name, unsigned attributes)
{
    ASSERT(dictionaryKind() != DictionaryKind::None);
    Steps::pinAsChainHead(vm, this, Steps::ownTable(vm, this));
    return add(vm, name, attributes);
}

PropertyOffset Structure::remove(VM& vm, PropertyName name)
{
    PropertyTable* table = Steps::ownTable(vm, this);
    Locker locker { m_lock };
    DeferGC deferGC(vm.heap);
    setPropertyTable(vm, table);
    PropertyTableLookup removed = table->remove(vm, name.uid());
    if (removed.offset == invalidOffset)
        return invalidOffset;
    setFlag(StructureFlag::OnlyEnumerableStringKeys, false);
    table->addDeletedOffset(removed.offset);
    return removed.offset;
}

PropertyOffset Structure::attributeChange(VM& vm, PropertyName name, unsigned attributes)
{
    PropertyTable* table = Steps::ownTable(vm, this);
    Locker locker { m_lock };
    PropertyTableLookup found = table->get(name.uid());
    if (found.offset == invalidOffset)
        return invalidOffset;
    table->setAttributes(name.uid(), attributes);
    if (attributes & PropertyAttribute::DontEnum) {
        setFlag(StructureFlag::OnlyEnumerableStringKeys, false);
        setFlag(StructureFlag::HasNonEnumerableProperties, true);
    }
    Steps::noteDeletable(this, attributes);
    if (attributes & PropertyAttribute::ReadOnly)
        setFlag(StructureFlag::HasReadOnlyOrAccessorProperties, true);
    return found.offset;
}

Structure* Structure::addPropertyTransition(VM& vm, Structure* source, PropertyName name, unsigned attributes, PropertyOffset& offset)
{
    if (!source->hasFlag(StructureFlag::HasBeenDictionary)) {
        if (Structure* target = Steps::lookup(source, makeTransitionKey(name.uid(), attributes, TransitionKind::PropertyAddition))) {
            offset = target->transitionOffset();
            return target;
        }
    }
    return addNewPropertyTransition(vm, source, name, attributes, offset);
}

Structure* Structure::addNewPropertyTransition(VM& vm, Structure* source, PropertyName name, unsigned attributes, PropertyOffset& offset,
    uint8_t context, DeferredTransitionFire* deferred)
{
    unsigned limit = context == 1 ? maxTransitionSlotsForContext1 : maxTransitionSlots;
    if (source->numberOfSlotsForMaxOffset() > limit) {
        Structure* dictionary = toDictionaryTransition(vm, source, DictionaryKind::Dictionary, deferred);
        offset = dictionary->add(vm, name, attributes);
        return dictionary;
    }

    Structure* target = Steps::propertySuccessor(vm, source, name.uid(), attributes, TransitionKind::PropertyAddition, deferred);
    offset = target->add(vm, name, attributes);
    return Steps::finishPropertyTransition(vm, source, target, offset);
}

Structure* Structure::removePropertyTransition(VM& vm, Structure* source, PropertyName name, PropertyOffset& offset,
    DeferredTransitionFire* deferred)
{
    unsigned attributes = 0;
    PropertyOffset current = source->get(vm, name.uid(), attributes);
    if (current != invalidOffset && !source->hasFlag(StructureFlag::HasBeenDictionary)) {
        if (Structure* target = Steps::lookup(source, makeTransitionKey(name.uid(), attributes, TransitionKind::PropertyDeletion))) {
            offset = target->transitionOffset();
            return target;
        }
    }
    return removeNewPropertyTransition(vm, source, name, attributes, offset, deferred);
}

Structure* Structure::removeNewPropertyTransition(VM& vm, Structure* source, PropertyName name, unsigned attributes, PropertyOffset& offset,
    DeferredTransitionFire* deferred)
{
    if (Steps::overCacheableLimit(source)) {
        Structure* dictionary = toDictionaryTransition(vm, source, DictionaryKind::UncacheableDictionary, deferred);
        offset = dictionary->remove(vm, name);
        return dictionary;
    }
    Structure* target = Steps::propertySuccessor(vm, source, name.uid(), attributes, TransitionKind::PropertyDeletion, deferred);
    offset = target->remove(vm, name);
    return Steps::finishPropertyTransition(vm, source, target, offset);
}

Structure* Structure::attributeChangeTransition(VM& vm, Structure* source, PropertyName name, unsigned attributes,
    DeferredTransitionFire* deferred)
{
    if (source->dictionaryKind() == DictionaryKind::UncacheableDictionary) {
        PropertyTable* table = Steps::ownTable(vm, source);
        Steps::pinAsChainHead(vm, source, table);
        source->attributeChange(vm, name, attributes);
        source->checkOffsetConsistency();
        return source;
    }
    if (!source->hasFlag(StructureFlag::HasBeenDictionary)) {
        if (Structure* target = Steps::lookup(source, makeTransitionKey(name.uid(), attributes, TransitionKind::PropertyAttributeChange))) {
            target->checkOffsetConsistency();
            return target;
        }
    }
    if (Steps::overCacheableLimit(source)) {
        Structure* dictionary = toDictionaryTransition(vm, source, DictionaryKind::UncacheableDictionary, deferred);
        dictionary->attributeChange(vm, name, attributes);
        return dictionary;
    }
    Structure* target = Steps::propertySuccessor(vm, source, name.uid(), attributes, TransitionKind::PropertyAttributeChange, deferred);
    return Steps::finishPropertyTransition(vm, source, target, target->attributeChange(vm, name, attributes));
}

IndexingType indexingModeAfterTransition(TransitionKind kind, IndexingType mode)
{
    auto withShape = [&](IndexingType shape) { return static_cast<IndexingType>((mode & 0xe1) + shape); };
    switch (kind) {
    case TransitionKind::AllocateUndecided:
        return mode | UndecidedShape;
    case TransitionKind::AllocateInt32:
        return withShape(Int32Shape);
    case TransitionKind::AllocateDouble:
        return withShape(DoubleShape);
    case TransitionKind::AllocateContiguous:
        return withShape(ContiguousShape);
    case TransitionKind::AllocateArrayStorage:
        return withShape(ArrayStorageShape);
    case TransitionKind::AllocateSlowPutArrayStorage:
    case TransitionKind::SwitchToSlowPutArrayStorage:
        return withShape(SlowPutArrayStorageShape);
    case TransitionKind::AddIndexedAccessors:
        return mode | MayHaveIndexedAccessors;
    case TransitionKind::MakePropertiesImmutable: {
        IndexingType shape = mode & IndexingShapeMask;
        if ((mode & IsArray) && (shape == Int32Shape || shape == DoubleShape || shape == ContiguousShape))
            return mode | CopyOnWrite;
        return mode;
    }
    default:
        return mode;
    }
}

Structure* Structure::nonPropertyTransition(VM& vm, Structure* source, TransitionKind kind, DeferredTransitionFire* deferred)
{
    IndexingType mode = indexingModeAfterTransition(kind, source->m_indexingModeIncludingHistory);
    bool isDictionary = source->dictionaryKind() != DictionaryKind::None;
    if (!isDictionary) {
        if (Structure* target = Steps::lookup(source, makeTransitionKey(nullptr, 0, kind)))
            return target;
    }

    DeferGC deferGC(vm.heap);
    Structure* target = createSuccessor(vm, source, deferred);
    target->setTransitionKind(static_cast<unsigned>(kind));
    Steps::setIndexingMode(target, mode);

    auto setNonDeletableBits = [&] {
        target->setFlag(StructureFlag::HasNonEnumerableProperties, true);
        target->setFlag(StructureFlag::HasNonDeletableProperties, true);
        target->setFlag(StructureFlag::HasNonDeletableReadOnlyOrAccessorProperties, true);
    };
    unsigned kindNumber = static_cast<unsigned>(kind);
    if (kindNumber >= 4 && kindNumber <= 11) {
        IndexingType shape = mode & IndexingShapeMask;
        if (shape == ArrayStorageShape || shape == SlowPutArrayStorageShape)
            setNonDeletableBits();
    }
    switch (kind) {
    case TransitionKind::PreventExtensions:
    case TransitionKind::Seal:
    case TransitionKind::Freeze:
        target->setFlag(StructureFlag::ExtensionsPrevented, true);
        break;
    case TransitionKind::MakePropertiesImmutable:
        target->setFlag(StructureFlag::ExtensionsPrevented, true);
        target->setFlag(StructureFlag::TransitionedWhileWatched, false);
        target->setFlag(StructureFlag::MadePropertiesImmutable, true);
        target->setFlag(StructureFlag::CreatedByTransition, source->hasFlag(StructureFlag::CreatedByTransition));
        break;
    case TransitionKind::BecomePrototype:
        target->setFlag(StructureFlag::MayBePrototype, true);
        break;
    default:
        break;
    }

    if (kind == TransitionKind::Seal || kind == TransitionKind::Freeze) {
        PropertyTable* table = Steps::copyOfTable(vm, source);
        RELEASE_ASSERT(table);
        {
            Locker locker { target->m_lock };
            target->setFlag(StructureFlag::PropertyTablePinned, true);
            target->setPropertyTable(vm, table);
            target->setTransitionPropertyName(nullptr);
        }
        target->setMaxOffset(vm, source->maxOffset());
        if (kind == TransitionKind::Seal)
            table->seal();
        else
            table->freeze();
        setNonDeletableBits();
        if (kind == TransitionKind::Freeze && table->size())
            target->setFlag(StructureFlag::HasReadOnlyOrAccessorProperties, true);
    } else {
        target->setPropertyTable(vm, source->takeOrClonePropertyTable(vm));
        target->setMaxOffset(vm, source->maxOffset());
    }

    if (isDictionary) {
        PropertyTable* table = Steps::ownTable(vm, target);
        Steps::pinAsChainHead(vm, target, table);
    } else
        Steps::record(vm, source, target);
    target->checkOffsetConsistency();
    return target;
}

Structure* Structure::changePrototypeTransition(VM& vm, Structure* source, JSValue prototype, DeferredTransitionFire* deferred)
{
    DeferGC deferGC(vm.heap);
    bool cacheable = !source->m_prototype.isEmpty() && source->typeInfoType() != GlobalObjectType
        && !source->hasFlag(StructureFlag::HasBeenDictionary);
    if (cacheable) {
        uint64_t key = makeTransitionKey(prototype.isCell() ? prototype.asCell() : nullptr, 0, TransitionKind::ChangePrototype);
        if (Structure* target = Steps::lookup(source, key))
            return target;
    }

    Structure* target = createSuccessor(vm, source, deferred);
    Steps::pinAsChainHead(vm, target, Steps::copyOfTable(vm, source));
    Steps::setPrototype(vm, target, prototype);
    target->setTransitionKind(static_cast<unsigned>(TransitionKind::ChangePrototype));
    target->setMaxOffset(vm, source->maxOffset());
    if (cacheable)
        Steps::record(vm, source, target);
    target->checkOffsetConsistency();
    source->checkOffsetConsistency();
    return target;
}

Structure* Structure::toDictionaryTransition(VM& vm, Structure* source, DictionaryKind kind, DeferredTransitionFire* deferred)
{
    DeferGC deferGC(vm.heap);
    Structure* target = createSuccessor(vm, source, deferred);
    Steps::pinAsChainHead(vm, target, Steps::copyOfTable(vm, source));
    target->setMaxOffset(vm, source->maxOffset());
    uint32_t bits = target->bitField() & ~(StructureFlag::DictionaryKindMask | StructureFlag::HasBeenDictionary);
    Steps::setBitField(target, bits | static_cast<uint32_t>(kind) | StructureFlag::HasBeenDictionary);
    target->checkOffsetConsistency();
    return target;
}

Structure* Structure::findSetBrandTransition(const Structure* source, const StringImpl* brandKey)
{
    if (source->hasFlag(StructureFlag::HasBeenDictionary))
        return nullptr;
    return Steps::lookup(source, makeTransitionKey(brandKey, 0, TransitionKind::SetBrand));
}

Structure* Structure::setBrandTransition(VM& vm, Structure* source, Symbol* brand, DeferredTransitionFire* deferred)
{
    StringImpl* brandKey = &brand->uid();
    if (Structure* target = findSetBrandTransition(source, brandKey))
        return target;

    DeferGC deferGC(vm.heap);
    Structure* target = BrandedStructure::create(vm, source, brandKey, deferred);
    target->setTransitionKind(static_cast<unsigned>(TransitionKind::SetBrand));
    target->m_cachedPrototypeChain = source->m_cachedPrototypeChain;
    vm.writeBarrier(target);
    Steps::setIndexingMode(target, source->m_indexingModeIncludingHistory);
    target->setTransitionPropertyName(brandKey);
    target->setTransitionPropertyAttributes(0);
    target->setPropertyTable(vm, source->takeOrClonePropertyTable(vm));
    target->setMaxOffset(vm, source->maxOffset());
    if (source->dictionaryKind() != DictionaryKind::None)
        Steps::pinAsChainHead(vm, target, Steps::ownTable(vm, target));
    else
        Steps::record(vm, source, target);
    target->checkOffsetConsistency();
    return target;
}

bool Structure::isSealed(VM& vm)
{
    if (!hasFlag(StructureFlag::ExtensionsPrevented))
        return false;
    PropertyTable* table = ensurePropertyTableIfNotEmpty(vm);
    return !table || table->isSealed();
}

bool Structure::isFrozen(VM& vm)
{
    if (!hasFlag(StructureFlag::ExtensionsPrevented))
        return false;
    PropertyTable* table = ensurePropertyTableIfNotEmpty(vm);
    return !table || table->isFrozen();
}

Structure* Structure::flattenDictionaryStructure(VM& vm, JSObject* object)
{
    checkOffsetConsistency();
    DeferGC deferGC(vm.heap);
    unsigned oldCapacity = outOfLineCapacity();
    bool uncacheable = dictionaryKind() == DictionaryKind::UncacheableDictionary;
    PropertyTable* table = Steps::ownTable(vm, this);

    unsigned newCapacity = oldCapacity;
    if (uncacheable) {
        unsigned count = table->size();
        newCapacity = count ? outOfLineCapacityForSize(numberOfOutOfLineSlotsForMaxOffset(offsetForPropertyNumber(count - 1, m_inlineCapacity))) : 0;
    }
    bool capacityChanges = newCapacity != oldCapacity;
    if (capacityChanges)
        object->cellLock().lock();

    {
        Locker locker { m_lock };
        StructureID plainID = id();
        object->setStructureIDDirectly(plainID.nuke());

        if (uncacheable) {
            RELEASE_ASSERT(table->size() < (1u << 28));
            Vector<JSValue> values;
            values.reserveInitialCapacity(table->size());
            PropertyOffset newMaxOffset = table->compactOffsets(object, m_inlineCapacity, values);
            setMaxOffset(vm, newMaxOffset);
            for (unsigned i = 0; i < values.size(); ++i)
                object->putDirectOffset(vm, offsetForPropertyNumber(i, m_inlineCapacity), values[i]);
            JSValue* inlineSlots = object->inlineStorage();
            for (unsigned i = inlineSize(); i < m_inlineCapacity; ++i)
                inlineSlots[i] = JSValue();
            if (object->butterfly() && object->type() != WebAssemblyGCObjectType) {
                for (unsigned i = outOfLineSize(); i < oldCapacity; ++i)
                    *object->locationForOffset(firstOutOfLineOffset + static_cast<PropertyOffset>(i)) = JSValue();
            }
            checkOffsetConsistency();
        }

        m_bitField = (m_bitField & ~StructureFlag::DictionaryKindMask) | StructureFlag::FlattenedBefore;

        if (capacityChanges && object->butterfly() && object->type() != WebAssemblyGCObjectType) {
            // A butterfly left with neither properties nor elements is
            // dropped; any other one shrinks to the new capacity.
            if (!newCapacity && !(m_indexingModeIncludingHistory & IndexingShapeMask) && !isTypedArrayType(object->type())) {
                object->setButterflyDirectly(nullptr);
                vm.writeBarrier(object);
            } else
                object->shrinkOutOfLineStorageAfterFlattening(vm, this, newCapacity);
        }

        object->setStructureIDDirectly(plainID);
        vm.writeBarrier(object);
    }
    if (capacityChanges)
        object->cellLock().unlock();
    return this;
}

} // namespace ZVN
