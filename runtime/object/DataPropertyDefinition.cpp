#include "runtime/object/DataPropertyDefinition.h"

#include "heap/DeferGC.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureWatchpoints.h"
#include "runtime/vm/VM.h"

#include <atomic>
#include <cstring>

namespace ZVN {

// A new block with the indexing header and the old out-of-line slots copied,
// published with the nuked-structure protocol.
static void growOutOfLineStorage(VM& vm, JSObject* object, unsigned oldCapacity, unsigned newCapacity)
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

void growOutOfLineStorageForStructure(VM& vm, JSObject* object, unsigned oldCapacity, Structure* structure)
{
    unsigned newCapacity = structure->outOfLineCapacity();
    if (newCapacity != oldCapacity)
        growOutOfLineStorage(vm, object, oldCapacity, newCapacity);
}

void noteChangeToPossiblePrototype(VM& vm, Structure* structure)
{
    if (structure->hasFlag(StructureFlag::MayBePrototype))
        ++vm.megamorphicCacheEpoch;
}

void putDirectDataProperty(VM& vm, JSObject* object, PropertyName name, JSValue value, unsigned attributes)
{
    DeferGC deferGC(vm.heap);
    DeferredTransitionFire deferred(vm);
    Structure* structure = object->structure();
    unsigned oldCapacity = structure->outOfLineCapacity();
    unsigned currentAttributes = 0;
    PropertyOffset offset = structure->get(vm, name.uid(), currentAttributes);
    Structure* target = structure;
    if (isValidOffset(offset)) {
        if (currentAttributes == attributes) {
            object->putDirectOffset(vm, offset, value);
            return;
        }
        if (structure->dictionaryKind() != DictionaryKind::None)
            structure->attributeChange(vm, name, attributes);
        else
            target = Structure::attributeChangeTransition(vm, structure, name, attributes, &deferred);
    } else if (structure->dictionaryKind() != DictionaryKind::None)
        offset = structure->add(vm, name, attributes);
    else
        target = Structure::addPropertyTransition(vm, structure, name, attributes, offset);
    growOutOfLineStorageForStructure(vm, object, oldCapacity, target);
    object->putDirectOffset(vm, offset, value);
    if (target != structure)
        object->setStructure(vm, target);
    noteChangeToPossiblePrototype(vm, target);
}

} // namespace ZVN
