// Defining many plain data properties on a fresh object in a row: the
// transitions for the whole list are walked first, then the out-of-line
// storage grows once, the values are stored and the final structure is
// published once. Whatever cannot go that way is defined one at a time.

#include "heap/DeferGC.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureTransitionTable.h"
#include "runtime/object/StructureWatchpoints.h"
#include "runtime/object/TransitionKind.h"
#include "runtime/vm/VM.h"

#include <cstring>

namespace ZVN {

// Until butterflies and their growth exist, out-of-line storage is grown here
// for objects without indexed storage: a new block with the indexing header
// and the old out-of-line slots copied, published with the nuked-structure
// protocol.
static void growOutOfLineStorageForNamedProperties(VM& vm, JSObject* object, unsigned oldCapacity, unsigned newCapacity)
{
    RELEASE_ASSERT(!(object->indexingMode() & IndexingShapeMask));
    RELEASE_ASSERT(newCapacity > oldCapacity);
    size_t bytes = 8 * (static_cast<size_t>(newCapacity) + 1);
    char* base = static_cast<char*>(vm.heap.auxiliarySpace.allocate(bytes, AllocationFailureMode::Assert));
    memset(base, 0, bytes);
    char* newButterfly = base + bytes;
    if (char* oldButterfly = reinterpret_cast<char*>(object->butterfly())) {
        size_t oldBytes = 8 * (static_cast<size_t>(oldCapacity) + 1);
        memcpy(newButterfly - oldBytes, oldButterfly - oldBytes, oldBytes);
    }
    StructureID id = object->structureID();
    object->setStructureIDDirectly(id.nuke());
    std::atomic_thread_fence(std::memory_order_release);
    object->setButterflyDirectly(reinterpret_cast<Butterfly*>(newButterfly));
    std::atomic_thread_fence(std::memory_order_release);
    object->setStructureIDDirectly(id);
    vm.writeBarrier(object);
}

static void growStorageForStructure(VM& vm, JSObject* object, unsigned oldCapacity, Structure* structure)
{
    unsigned newCapacity = structure->outOfLineCapacity();
    if (newCapacity != oldCapacity)
        growOutOfLineStorageForNamedProperties(vm, object, oldCapacity, newCapacity);
}

static void noteChangeToPossiblePrototype(VM& vm, Structure* structure)
{
    if (structure->hasFlag(StructureFlag::MayBePrototype))
        ++vm.megamorphicCacheEpoch;
}

// One data property with attributes 0: an existing one is overwritten, a
// dictionary grows in place, any other structure transitions.
static void putDirectOneAtATime(VM& vm, JSObject* object, PropertyName name, JSValue value)
{
    DeferGC deferGC(vm.heap);
    Structure* structure = object->structure();
    unsigned attributes = 0;
    PropertyOffset offset = structure->get(vm, name.uid(), attributes);
    if (isValidOffset(offset)) {
        object->putDirectOffset(vm, offset, value);
        return;
    }
    unsigned oldCapacity = structure->outOfLineCapacity();
    if (structure->dictionaryKind() != DictionaryKind::None) {
        offset = structure->add(vm, name, 0);
        growStorageForStructure(vm, object, oldCapacity, structure);
        object->putDirectOffset(vm, offset, value);
    } else {
        DeferredTransitionFire deferred(vm);
        Structure* target = Structure::addPropertyTransition(vm, structure, name, 0, offset);
        growStorageForStructure(vm, object, oldCapacity, target);
        object->putDirectOffset(vm, offset, value);
        object->setStructure(vm, target);
        structure = target;
    }
    noteChangeToPossiblePrototype(vm, structure);
}

static bool canDefineInBatch(Structure* structure, size_t count)
{
    constexpr uint8_t hasCustomGetOwnProperty = 0x08;
    constexpr uint16_t excludedOutOfLineFlags = 0x02 | 0x04;
    if (structure->dictionaryKind() != DictionaryKind::None)
        return false;
    if (structure->hasFlag(StructureFlag::HasAccessorProperties) || structure->hasFlag(StructureFlag::HasProtoProperty))
        return false;
    if ((structure->typeInfoInlineFlags() & hasCustomGetOwnProperty) || (structure->outOfLineTypeFlags() & excludedOutOfLineFlags))
        return false;
    return structure->numberOfSlotsForMaxOffset() + count <= Structure::maxTransitionSlots;
}

void JSObject::putDirectPropertiesBatch(VM& vm, const PropertyName* keys, const JSValue* values, size_t count)
{
    size_t handled = 0;
    Structure* structure = this->structure();
    if (canDefineInBatch(structure, count)) {
        DeferGC deferGC(vm.heap);
        DeferredTransitionFire deferred(vm);
        RELEASE_ASSERT(count < (size_t(1) << 29));
        Vector<PropertyOffset, 16> offsets;
        Structure* target = structure;
        for (; handled < count; ++handled) {
            PropertyName key = keys[handled];
            PropertyOffset offset = invalidOffset;
            if (!target->hasFlag(StructureFlag::HasBeenDictionary)) {
                uint64_t transitionKey = makeTransitionKey(key.uid(), 0, TransitionKind::PropertyAddition);
                if (Structure* next = StructureTransitionTable::get(target->transitionTableWord(), transitionKey)) {
                    target = next;
                    offsets.append(next->transitionOffset());
                    continue;
                }
            }
            unsigned attributes = 0;
            if (target->mayHaveSeen(key.uid()) && isValidOffset(offset = target->get(vm, key.uid(), attributes))) {
                // Overwritten in place. Replacement watchpoint sets are kept
                // by the rare data once property-replacement watching exists.
                offsets.append(offset);
                continue;
            }
            InlineWatchpointSet& transitionSet = target->transitionWatchpointSet();
            if (transitionSet.isFat() && transitionSet.fat()->hadWatchpoints() && transitionSet.isStillValid())
                break;
            if (target->numberOfSlotsForMaxOffset() >= Structure::maxTransitionSlots + 1)
                break;
            target = Structure::addNewPropertyTransition(vm, target, key, 0, offset, 0, &deferred);
            offsets.append(offset);
        }

        if (handled) {
            growStorageForStructure(vm, this, structure->outOfLineCapacity(), target);
            for (size_t i = 0; i < handled; ++i)
                putDirectOffset(vm, offsets[i], values[i]);
            if (target != structure) {
                setStructure(vm, target);
                noteChangeToPossiblePrototype(vm, target);
            }
        }
    }
    for (size_t i = handled; i < count; ++i)
        putDirectOneAtATime(vm, this, keys[i], values[i]);
}

} // namespace ZVN
