// Defining many plain data properties on a fresh object in a row: the
// transitions for the whole list are walked first, then the out-of-line
// storage grows once, the values are stored and the final structure is
// published once. Whatever cannot go that way is defined one at a time.

#include "heap/DeferGC.h"
#include "runtime/object/DataPropertyDefinition.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureTransitionTable.h"
#include "runtime/object/StructureWatchpoints.h"
#include "runtime/object/TransitionKind.h"
#include "runtime/vm/VM.h"

namespace ZVN {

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
                // Overwritten in place.
                target->didReplaceProperty(offset);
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
            growOutOfLineStorageForStructure(vm, this, structure->outOfLineCapacity(), target);
            for (size_t i = 0; i < handled; ++i)
                putDirectOffset(vm, offsets[i], values[i]);
            if (target != structure) {
                setStructure(vm, target);
                noteChangeToPossiblePrototype(vm, target);
            }
        }
    }
    for (size_t i = handled; i < count; ++i)
        putDirect(vm, keys[i], values[i], 0);
}

} // namespace ZVN
