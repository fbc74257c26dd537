// Object.seal and Object.freeze of ordinary objects: the elements move into
// the sparse map, where they carry attributes of their own and are made
// non-deletable (and read-only) there, an array's length becomes read-only
// when frozen, then one Seal or Freeze transition rewrites every named
// property's attributes at once.

#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/DataPropertyDefinition.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/SparseArrayValueMap.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureWatchpoints.h"
#include "runtime/object/TransitionKind.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/VM.h"

namespace ZVN {

void JSObject::reifyOnOwnKeys(VM& vm)
{
    Structure* structure = this->structure();
    if (!(structure->outOfLineTypeFlags() & ReifiesOnOwnKeys))
        return;
    JSGlobalObject* realm = structure->realm();
    RELEASE_ASSERT(realm);
    PropertyNameArray names(vm, PropertyNameMode::StringsAndSymbols, PrivateSymbolMode::Exclude);
    methodTable()->ownKeys(this, realm, names, DontEnumPropertiesMode::Include);
    RELEASE_ASSERT(!vm.exception() || vm.isTerminationException(vm.exception()));
    // A class may only list a property it makes on first lookup (a
    // function's "length" and "name"): look each name up, so that every
    // listed property exists before the structure is sealed or frozen.
    for (size_t index = 0; index < names.size() && !vm.exception(); ++index) {
        PropertySlot slot(JSValue(this), PropertySlot::InternalMethodType::GetOwnProperty);
        methodTable()->getOwnProperty(this, realm, PropertyName(names[index]), slot);
    }
}

// The elements, now all in the sparse map, take the attributes the
// transition gives named properties: not deletable, and for freezing
// read-only unless they are accessors.
static bool isArrayObject(JSObject* object)
{
    return object->type() == ArrayType || object->type() == DerivedArrayType;
}

static void sealOrFreezeSparseEntries(JSObject* object, TransitionKind kind)
{
    if (!hasAnyArrayStorage(object->indexingMode()) || !object->butterfly())
        return;
    SparseArrayValueMap* map = object->butterfly()->arrayStorage()->sparseMap();
    if (!map)
        return;
    if (kind == TransitionKind::Freeze && isArrayObject(object))
        map->setLengthIsReadOnly();
    for (const SparseMapEntry& copy : map->entriesInIndexOrder()) {
        SparseMapEntry* entry = map->find(copy.index);
        unsigned attributes = entry->attributes | PropertyAttribute::DontDelete;
        if (kind == TransitionKind::Freeze && !(attributes & PropertyAttribute::Accessor))
            attributes |= PropertyAttribute::ReadOnly;
        entry->setAttributes(map, attributes);
    }
}

// Whether the elements (and an array's length) already have what sealing or
// freezing gives them. A non-extensible object's structure says nothing
// about its elements: preventing extensions moves them into the sparse map
// with their attributes unchanged, so they need the work too.
static bool indexedPropertiesAreDone(JSObject* object, TransitionKind kind)
{
    bool isArray = isArrayObject(object);
    if (!object->butterfly() || !(object->indexingMode() & IndexingShapeMask))
        return !isArray || kind == TransitionKind::Seal;
    if (!hasAnyArrayStorage(object->indexingMode()))
        return false;
    ArrayStorage* storage = object->butterfly()->arrayStorage();
    if (storage->numValuesInVector())
        return false;
    SparseArrayValueMap* map = storage->sparseMap();
    if (!map)
        return !isArray || kind == TransitionKind::Seal;
    if (kind == TransitionKind::Freeze && isArray && !map->lengthIsReadOnly())
        return false;
    for (const SparseMapEntry& entry : map->entriesInIndexOrder()) {
        if (!(entry.attributes & PropertyAttribute::DontDelete))
            return false;
        if (kind == TransitionKind::Freeze && !(entry.attributes & (PropertyAttribute::ReadOnly | PropertyAttribute::Accessor)))
            return false;
    }
    return true;
}

static void sealOrFreeze(VM& vm, JSObject* object, TransitionKind kind)
{
    Structure* structure = object->structure();
    if (structure->hasFlag(StructureFlag::MadePropertiesImmutable))
        return;
    if (structure->hasFlag(StructureFlag::ExtensionsPrevented)) {
        bool done = kind == TransitionKind::Freeze ? structure->isFrozen(vm) : structure->isSealed(vm);
        if (done && indexedPropertiesAreDone(object, kind))
            return;
    }
    object->reifyOnOwnKeys(vm);
    object->enterSparseIndexingMode(vm);
    sealOrFreezeSparseEntries(object, kind);
    {
        DeferredTransitionFire deferred(vm);
        object->setStructureAfterTransition(vm, Structure::nonPropertyTransition(vm, object->structure(), kind, &deferred));
    }
    if (kind == TransitionKind::Freeze)
        noteChangeToPossiblePrototype(vm, object->structure());
}

void JSObject::seal(VM& vm)
{
    sealOrFreeze(vm, this, TransitionKind::Seal);
}

void JSObject::freeze(VM& vm)
{
    sealOrFreeze(vm, this, TransitionKind::Freeze);
}

} // namespace ZVN
