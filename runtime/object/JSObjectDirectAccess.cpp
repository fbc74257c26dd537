// Direct reads and definitions of named own properties: the runtime's own
// way of reading and giving an object a property, with no getters or
// setters and no prototype chain. This is where structures transition as
// objects gain properties.

#include "heap/DeferGC.h"
#include "ktl/core/Assertions.h"
#include "ktl/threading/ParkingLotScopedLambda.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/DataPropertyDefinition.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureWatchpoints.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"

namespace ZVN {

using namespace KTL::StringLiterals;

namespace {

constexpr ASCIILiteral readOnlyPropertyMessage = "Attempting to change value of a readonly property."_s;
constexpr ASCIILiteral notExtensibleMessage = "Attempting to define property on object that is not extensible."_s;

// Read-only, accessor or custom accessor: cannot be overwritten as data.
constexpr unsigned notWritableAsDataMask = PropertyAttribute::ReadOnly | PropertyAttribute::Accessor | PropertyAttribute::CustomAccessor;
constexpr unsigned anyAccessorMask = PropertyAttribute::Accessor | PropertyAttribute::CustomAccessor | PropertyAttribute::CustomValue;

enum class DirectPutMode : uint8_t {
    Define,
    Assign,
};

} // namespace

// Stores the value at an offset the new structure records, growing the
// out-of-line storage first when the capacity changes (published behind a
// nuked ID, so that a concurrent marker retries), then publishes the
// structure. The value is in place before the structure that names it.
static void storeAndPublish(VM& vm, JSObject* object, Structure* oldStructure, Structure* newStructure, unsigned oldCapacity,
    PropertyOffset offset, JSValue value)
{
    unsigned newCapacity = newStructure->outOfLineCapacity();
    if (newCapacity != oldCapacity) {
        Butterfly* grown = object->growOutOfLineStorage(vm, oldCapacity, newCapacity);
        object->nukeStructureAndSetButterfly(vm, oldStructure->id(), grown);
    }
    *object->locationForOffset(offset) = value;
    vm.writeBarrier(object, value);
    object->setStructure(vm, newStructure);
}

static void noteReadOnly(Structure* structure, unsigned attributes)
{
    if (attributes & PropertyAttribute::ReadOnly)
        structure->setFlag(StructureFlag::HasReadOnlyOrAccessorProperties, true);
}

// An existing property at `offset`: overwritten; a definition whose attributes
// differ (or name any accessor kind) changes the structure, and then the put
// cannot be cached.
template<DirectPutMode mode>
static ASCIILiteral replaceExisting(VM& vm, JSObject* object, Structure* structure, PropertyName name, JSValue value,
    unsigned attributes, unsigned currentAttributes, PropertyOffset offset, PutPropertySlot& slot)
{
    if constexpr (mode == DirectPutMode::Assign) {
        if (currentAttributes & notWritableAsDataMask)
            return readOnlyPropertyMessage;
    }
    structure->didReplaceProperty(offset);
    object->putDirectOffset(vm, offset, value);
    if (mode == DirectPutMode::Define && ((attributes & anyAccessorMask) || attributes != currentAttributes)) {
        DeferredTransitionFire deferred(vm);
        Structure* changed = Structure::attributeChangeTransition(vm, structure, name, attributes, &deferred);
        object->setStructure(vm, changed);
        noteChangeToPossiblePrototype(vm, changed);
        return {};
    }
    slot.setExistingProperty(object, offset);
    return {};
}

template<DirectPutMode mode>
static ASCIILiteral putDirectNamed(VM& vm, JSObject* object, PropertyName name, JSValue value, unsigned attributes, PutPropertySlot& slot)
{
    ASSERT(!name.isNull());
    Structure* structure = object->structure();
    if (structure->hasFlag(StructureFlag::MadePropertiesImmutable) && (mode == DirectPutMode::Assign || !vm.reificationDepth))
        return readOnlyPropertyMessage;

    bool extensionsPrevented = structure->hasFlag(StructureFlag::ExtensionsPrevented);
    unsigned oldCapacity = structure->outOfLineCapacity();

    bool dictionary = structure->dictionaryKind() != DictionaryKind::None;
    // The common case: an earlier object of this shape took the same
    // transition, so no table is touched.
    if (!dictionary && !structure->hasFlag(StructureFlag::HasBeenDictionary) && !(mode == DirectPutMode::Assign && extensionsPrevented)) {
        if (Structure* target = Structure::existingPropertyAdditionTransition(structure, name, attributes)) {
            PropertyOffset offset = target->transitionOffset();
            storeAndPublish(vm, object, structure, target, oldCapacity, offset, value);
            slot.setNewProperty(object, offset);
            noteChangeToPossiblePrototype(vm, target);
            return {};
        }
    }

    unsigned currentAttributes = 0;
    PropertyOffset offset = structure->get(vm, name.uid(), currentAttributes);
    if (isValidOffset(offset))
        return replaceExisting<mode>(vm, object, structure, name, value, attributes, currentAttributes, offset, slot);
    if (mode == DirectPutMode::Assign && extensionsPrevented)
        return notExtensibleMessage;

    // A new property: a dictionary grows in place, any other structure
    // transitions.
    DeferGC deferGC(vm.heap);
    DeferredTransitionFire deferred(vm);
    Structure* target = structure;
    if (dictionary)
        offset = structure->addToDictionaryInPlace(vm, name, attributes);
    else
        target = Structure::addNewPropertyTransition(vm, structure, name, attributes, offset, slot.context(), &deferred);
    storeAndPublish(vm, object, structure, target, oldCapacity, offset, value);
    slot.setNewProperty(object, offset);
    noteReadOnly(target, attributes);
    noteChangeToPossiblePrototype(vm, target);
    return {};
}

ASCIILiteral JSObject::putDirect(VM& vm, PropertyName name, JSValue value, unsigned attributes, PutPropertySlot& slot)
{
    return putDirectNamed<DirectPutMode::Define>(vm, this, name, value, attributes, slot);
}

ASCIILiteral JSObject::putDirectInternal(VM& vm, PropertyName name, JSValue value, unsigned attributes, PutPropertySlot& slot)
{
    return putDirectNamed<DirectPutMode::Assign>(vm, this, name, value, attributes, slot);
}

bool JSObject::putDirect(VM& vm, PropertyName name, JSValue value, unsigned attributes)
{
    PutPropertySlot slot(JSValue(this));
    return putDirect(vm, name, value, attributes, slot).isNull();
}

PropertyOffset JSObject::getDirectOffsetAndAttributes(VM& vm, PropertyName name, unsigned& attributes)
{
    if (name.isNull())
        return invalidOffset;
    return structure()->get(vm, name.uid(), attributes);
}

PropertyOffset JSObject::getDirectOffset(VM& vm, PropertyName name)
{
    unsigned attributes = 0;
    return getDirectOffsetAndAttributes(vm, name, attributes);
}

JSValue JSObject::getDirect(VM& vm, PropertyName name)
{
    unsigned attributes = 0;
    return getDirect(vm, name, attributes);
}

JSValue JSObject::getDirect(VM& vm, PropertyName name, unsigned& attributes)
{
    PropertyOffset offset = getDirectOffsetAndAttributes(vm, name, attributes);
    if (offset == invalidOffset)
        return JSValue();
    return getDirect(offset);
}

// Adds to the current structure in place, for objects being set up. The
// storage grows behind a nuked ID when the capacity changes.
static PropertyOffset addWithoutTransition(VM& vm, JSObject* object, PropertyName name, unsigned attributes)
{
    Structure* structure = object->structure();
    DeferGC deferGC(vm.heap);
    unsigned oldCapacity = structure->outOfLineCapacity();
    auto makeRoom = [&](const AbstractLocker&, PropertyOffset, PropertyOffset) {
        growOutOfLineStorageForStructure(vm, object, oldCapacity, structure);
    };
    PropertyOffset offset = structure->addPropertyWithoutTransition(vm, name, attributes, Structure::StorageForAddition(makeRoom));
    noteChangeToPossiblePrototype(vm, structure);
    noteReadOnly(structure, attributes);
    return offset;
}

void JSObject::putDirectWithoutTransition(VM& vm, PropertyName name, JSValue value, unsigned attributes)
{
    if (structure()->hasFlag(StructureFlag::MadePropertiesImmutable) && !vm.reificationDepth)
        return;
    putDirectOffset(vm, addWithoutTransition(vm, this, name, attributes), value);
}

static void noteAccessor(VM& vm, Structure* structure, PropertyName name, unsigned attributes)
{
    structure->setFlag(StructureFlag::HasAccessorProperties, true);
    if (name.uid() != vm.propertyNames->dunderProto.impl() || (attributes & PropertyAttribute::ReadOnly))
        structure->setFlag(StructureFlag::HasReadOnlyOrAccessorProperties, true);
}

void JSObject::putDirectAccessorWithoutTransition(VM& vm, PropertyName name, JSCell* accessor, unsigned attributes)
{
    if (structure()->hasFlag(StructureFlag::MadePropertiesImmutable) && !vm.reificationDepth)
        return;
    putDirectOffset(vm, addWithoutTransition(vm, this, name, attributes), JSValue(accessor));
    noteAccessor(vm, structure(), name, attributes);
}

void JSObject::putDirectCustomAccessorWithoutTransition(VM& vm, PropertyName name, JSCell* accessor, unsigned attributes)
{
    putDirectAccessorWithoutTransition(vm, name, accessor, attributes);
}

static bool putDirectNonIndexAccessor(VM& vm, JSObject* object, PropertyName name, JSCell* accessor, unsigned attributes)
{
    PutPropertySlot slot { JSValue(object) };
    if (!object->putDirect(vm, name, JSValue(accessor), attributes, slot).isNull())
        return false;
    noteAccessor(vm, object->structure(), name, attributes);
    return true;
}

bool JSObject::putDirectAccessor(JSGlobalObject* globalObject, PropertyName name, JSCell* accessor, unsigned attributes)
{
    if (std::optional<uint32_t> index = parseIndex(name))
        return putDirectIndex(globalObject, *index, JSValue(accessor), attributes, PutDirectIndexLikePutDirect);
    return putDirectNonIndexAccessor(globalObject->vm(), this, name, accessor, attributes);
}

bool JSObject::putDirectCustomAccessor(VM& vm, PropertyName name, JSCell* accessor, unsigned attributes)
{
    if (!(attributes & PropertyAttribute::CustomAccessor))
        attributes |= PropertyAttribute::CustomValue;
    return putDirectNonIndexAccessor(vm, this, name, accessor, attributes);
}

bool JSObject::putDirectIndexFast(JSGlobalObject* globalObject, uint32_t index, JSValue value, unsigned attributes, PutDirectIndexMode mode)
{
    if (!attributes) {
        IndexingType indexing = indexingMode();
        IndexingType shape = indexing & IndexingShapeMask;
        RELEASE_ASSERT(shape <= SlowPutArrayStorageShape && shape != 0x0e);
        RELEASE_ASSERT(!(shape == UndecidedShape && !(indexing & IsArray)));
        bool quick = shape >= Int32Shape && shape <= SlowPutArrayStorageShape && !(indexing & CopyOnWrite);
        if (quick && index < butterfly()->vectorLength()) {
            setIndexQuickly(globalObject->vm(), index, value);
            return true;
        }
    }
    return putDirectIndex(globalObject, index, value, attributes, mode);
}

} // namespace ZVN
