// The root object class's defaults for deletion, extensibility, prototype
// changes and memory accounting.

#include "heap/DeferGC.h"
#include "ktl/core/Assertions.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/DataPropertyDefinition.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/IndexingType.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/SparseArrayValueMap.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureWatchpoints.h"
#include "runtime/object/TransitionKind.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include "heap/CompleteSubspace.h"

#include <bit>

namespace ZVN {

void JSObject::setStructureAfterTransition(VM& vm, Structure* structure)
{
    setStructure(vm, structure);
}

void JSObject::markAsPrototype(VM& vm)
{
    Structure* structure = this->structure();
    if (!structure->hasFlag(StructureFlag::MayBePrototype)) {
        DeferredTransitionFire deferred(vm);
        setStructureAfterTransition(vm, Structure::nonPropertyTransition(vm, structure, TransitionKind::BecomePrototype, &deferred));
    }
    // A global proxy stands for its target, which then serves as a prototype too.
    if (type() == GlobalProxyType) {
        JSValue target = inlineStorage()[0];
        if (target.isCell() && target.asCell()->isObject())
            asObject(target)->markAsPrototype(vm);
    }
}

static bool hasOwnPropertyForInquiry(JSObject* object, JSGlobalObject* globalObject, PropertyName name)
{
    PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::VMInquiry, globalObject->vm());
    if (std::optional<uint32_t> index = parseIndex(name))
        return object->methodTable()->getOwnIndex(object, globalObject, *index, slot);
    return object->methodTable()->getOwnProperty(object, globalObject, name, slot);
}

bool JSObject::deleteIndex(JSCell* cell, JSGlobalObject* globalObject, uint32_t index)
{
    VM& vm = globalObject->vm();
    auto* object = static_cast<JSObject*>(cell);
    if (object->structure()->hasFlag(StructureFlag::MadePropertiesImmutable)) {
        PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty, vm);
        return !object->methodTable()->getOwnIndex(object, globalObject, index, slot);
    }
    // Not an array index: it lives among the named properties.
    if (index == 0xffffffffu) {
        DeletePropertySlot slot;
        return object->methodTable()->deleteProperty(object, globalObject, Identifier::from(vm, index), slot);
    }

    IndexingType mode = object->indexingMode();
    IndexingType shape = mode & IndexingShapeMask;
    if (shape == NoIndexingShape || shape == UndecidedShape)
        return true;
    if (mode & CopyOnWrite) {
        // Nothing to delete past the shared vector; anything else needs a
        // vector of the object's own.
        if (index >= object->butterfly()->vectorLength())
            return true;
        object->convertFromCopyOnWrite(vm);
    }
    Butterfly* butterfly = object->butterfly();
    switch (shape) {
    case Int32Shape:
    case ContiguousShape:
        if (index < butterfly->vectorLength())
            butterfly->contiguous()[index] = JSValue();
        return true;
    case DoubleShape:
        if (index < butterfly->vectorLength())
            butterfly->contiguousDouble()[index] = std::bit_cast<double>(doubleHoleBits);
        return true;
    case ArrayStorageShape:
    case SlowPutArrayStorageShape: {
        ArrayStorage* storage = butterfly->arrayStorage();
        if (index < storage->vectorLength()) {
            JSValue& element = storage->vector()[index];
            if (element) {
                element = JSValue();
                storage->setNumValuesInVector(storage->numValuesInVector() - 1);
            }
            return true;
        }
        if (SparseArrayValueMap* map = storage->sparseMap()) {
            if (SparseMapEntry* entry = map->find(index)) {
                if (entry->attributes & PropertyAttribute::DontDelete)
                    return false;
                map->remove(entry);
            }
        }
        return true;
    }
    default:
        RELEASE_ASSERT_NOT_REACHED();
    }
}

bool JSObject::deleteProperty(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, DeletePropertySlot& slot)
{
    VM& vm = globalObject->vm();
    auto* object = static_cast<JSObject*>(cell);
    Structure* structure = object->structure();

    if (structure->hasFlag(StructureFlag::MadePropertiesImmutable))
        return !hasOwnPropertyForInquiry(object, globalObject, name);

    if (!name.isNull()) {
        if (std::optional<uint32_t> index = parseIndex(name))
            return object->methodTable()->deleteIndex(object, globalObject, *index);
    }

    // Static properties are reified before any of them can be deleted.
    if ((structure->typeInfoInlineFlags() & UsesStaticPropertyTable) && !structure->hasFlag(StructureFlag::StaticPropertiesReified)) {
        object->reifyStaticEntries(vm);
        if (vm.exception())
            return false;
        structure = object->structure();
    }

    if (name.isNull()) {
        slot.setMiss();
        return true;
    }

    unsigned attributes = 0;
    PropertyOffset offset = structure->get(vm, name.uid(), attributes);
    if (offset == invalidOffset) {
        slot.setMiss();
        return true;
    }
    if (attributes & PropertyAttribute::DontDelete) {
        slot.setNonconfigurable();
        return false;
    }

    if (structure->dictionaryKind() == DictionaryKind::UncacheableDictionary) {
        {
            DeferGC deferGC(vm.heap);
            PropertyOffset removed = structure->remove(vm, name);
            ASSERT_UNUSED(removed, removed == offset);
        }
        structure->setPreviousStructure(vm, nullptr);
        structure->setTransitionTableWord(Structure::emptyTransitionTableWord);
    } else {
        DeferredTransitionFire deferred(vm);
        PropertyOffset removed;
        Structure* target = Structure::removePropertyTransition(vm, structure, name, removed, &deferred);
        slot.setHit(removed);
        object->setStructureAfterTransition(vm, target);
        structure = target;
    }
    *object->locationForOffset(offset) = JSValue();
    noteChangeToPossiblePrototype(vm, structure);
    return true;
}

bool JSObject::isExtensible(JSObject* object, JSGlobalObject*)
{
    return !object->structure()->hasFlag(StructureFlag::ExtensionsPrevented);
}

bool JSObject::preventExtensions(JSObject* object, JSGlobalObject* globalObject)
{
    Structure* structure = object->structure();
    if (structure->hasFlag(StructureFlag::ExtensionsPrevented))
        return true;
    VM& vm = globalObject->vm();
    // Indexed storage moves to array storage in dictionary indexing mode.
    object->enterSparseIndexingMode(vm);
    structure = object->structure();
    DeferredTransitionFire deferred(vm);
    object->setStructureAfterTransition(vm, Structure::nonPropertyTransition(vm, structure, TransitionKind::PreventExtensions, &deferred));
    return true;
}

void JSObject::setPrototypeDirect(VM& vm, JSValue prototype)
{
    if (structure()->hasFlag(StructureFlag::MadePropertiesImmutable))
        return;
    if (prototype.isCell() && prototype.asCell()->isObject())
        asObject(prototype)->markAsPrototype(vm);
    else if (!prototype.isNull())
        return;

    bool mayBePrototype = structure()->hasFlag(StructureFlag::MayBePrototype);
    bool interceptedBefore = mayBePrototype && needsSlowPutIndexing();

    Structure* structure = this->structure();
    if (structure->hasPolyProto()) {
        inlineStorage()[0] = prototype;
        vm.writeBarrier(this, prototype);
    } else {
        DeferredTransitionFire deferred(vm);
        setStructureAfterTransition(vm, Structure::changePrototypeTransition(vm, structure, prototype, &deferred));
        noteChangeToPossiblePrototype(vm, this->structure());
    }

    if (!needsSlowPutIndexing())
        return;
    // Objects that inherit from this one may now see indexed accessors: the
    // realm stops trusting its fast array shapes. An ordinary object just
    // stops storing holes quickly.
    if (mayBePrototype) {
        if (interceptedBefore)
            return;
        JSGlobalObject* realm = this->structure()->realm();
        RELEASE_ASSERT(realm);
        realm->haveABadTime(vm);
        return;
    }
    IndexingType shape = indexingMode() & IndexingShapeMask;
    if (shape != NoIndexingShape && shape != SlowPutArrayStorageShape)
        switchToSlowPutArrayStorage(vm);
}

bool JSObject::setPrototypeOf(JSObject* object, JSGlobalObject* globalObject, JSValue prototype, bool shouldThrow)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    Structure* structure = object->structure();

    bool immutablePrototype = structure->outOfLineTypeFlags() & ImmutablePrototype;
    if (immutablePrototype || structure->hasFlag(StructureFlag::MadePropertiesImmutable)) {
        JSValue current = immutablePrototype ? object->getPrototype(globalObject) : object->getPrototypeDirect();
        if (throwScope.exception())
            return false;
        if (current == prototype)
            return true;
        if (shouldThrow) {
            throwTypeError(globalObject, throwScope, immutablePrototype ? "Cannot set prototype of immutable prototype object"_s : "Cannot set prototype of object with immutable properties"_s);
        }
        return false;
    }

    if (prototype == object->getPrototypeDirect())
        return true;

    bool extensible = object->methodTable()->isExtensible(object, globalObject);
    if (throwScope.exception())
        return false;
    if (!extensible) {
        if (shouldThrow)
            throwTypeError(globalObject, throwScope, "Attempted to assign to readonly property."_s);
        return false;
    }

    if (prototype.isNull()) {
        object->setPrototypeDirect(vm, prototype);
        return true;
    }
    if (!prototype.isObject()) {
        if (shouldThrow)
            throwTypeError(globalObject, throwScope, "Prototype value can only be an object or null"_s);
        return false;
    }
    for (JSValue next = prototype; next.isObject();) {
        JSObject* link = asObject(next);
        if (link == object) {
            if (shouldThrow)
                throwTypeError(globalObject, throwScope, "cyclic __proto__ value"_s);
            return false;
        }
        if (link->type() == ProxyObjectType)
            break;
        next = link->getPrototypeDirect();
    }
    object->setPrototypeDirect(vm, prototype);
    return true;
}

// The allocation plus 8 bytes for each out-of-line property.
size_t JSObject::memoryFootprint(JSCell* cell)
{
    auto* object = static_cast<JSObject*>(cell);
    size_t size = CompleteSubspace::cellSize(cell);
    if (object->butterfly())
        size += 8 * static_cast<size_t>(object->structure()->outOfLineSize());
    return size;
}

} // namespace ZVN
