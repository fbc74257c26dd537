#include "runtime/object/DataPropertyDefinition.h"

#include "runtime/object/JSObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

namespace ZVN {

void growOutOfLineStorageForStructure(VM& vm, JSObject* object, unsigned oldCapacity, Structure* structure)
{
    unsigned newCapacity = structure->outOfLineCapacity();
    if (newCapacity == oldCapacity)
        return;
    StructureID id = object->structureID();
    object->nukeStructureAndSetButterfly(vm, id, object->growOutOfLineStorage(vm, oldCapacity, newCapacity));
    object->setStructureIDDirectly(id);
}

void noteChangeToPossiblePrototype(VM& vm, Structure* structure)
{
    if (structure->hasFlag(StructureFlag::MayBePrototype))
        ++vm.megamorphicCacheEpoch;
}

} // namespace ZVN
