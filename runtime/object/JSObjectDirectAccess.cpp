// Direct reads and definitions of named own properties: the runtime's own
// way of reading and giving an object a property, with no getters or
// setters, no prototype chain and no checks.

#include "heap/DeferGC.h"
#include "ktl/core/Assertions.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureWatchpoints.h"
#include "runtime/vm/VM.h"

#include <cstring>

namespace ZVN {

JSValue JSObject::getDirect(VM& vm, PropertyName name)
{
    unsigned attributes = 0;
    return getDirect(vm, name, attributes);
}

JSValue JSObject::getDirect(VM& vm, PropertyName name, unsigned& attributes)
{
    if (name.isNull())
        return JSValue();
    PropertyOffset offset = structure()->get(vm, name.uid(), attributes);
    if (offset == invalidOffset)
        return JSValue();
    return getDirect(offset);
}

bool JSObject::putDirect(VM& vm, PropertyName name, JSValue value, unsigned attributes)
{
    Structure* structure = this->structure();
    unsigned currentAttributes = 0;
    PropertyOffset offset = structure->get(vm, name.uid(), currentAttributes);
    if (offset != invalidOffset) {
        if (currentAttributes != attributes) {
            DeferredTransitionFire deferred(vm);
            setStructure(vm, Structure::attributeChangeTransition(vm, structure, name, attributes, &deferred));
        }
        putDirectOffset(vm, offset, value);
        return true;
    }

    if (structure->dictionaryKind() != DictionaryKind::None) {
        putDirectWithoutTransition(vm, name, value, attributes);
        return true;
    }

    // A new property: the structure of the transition, with room made in the
    // butterfly first when the out-of-line capacity grows. The value is in
    // place before the structure that names it is published.
    DeferGC deferGC(vm.heap);
    DeferredTransitionFire deferred(vm);
    Structure* target = Structure::addNewPropertyTransition(vm, structure, name, attributes, offset, 0, &deferred);
    unsigned oldCapacity = structure->outOfLineCapacity();
    unsigned newCapacity = target->outOfLineCapacity();
    if (newCapacity != oldCapacity) {
        Butterfly* grown = growOutOfLineStorage(vm, oldCapacity, newCapacity);
        *reinterpret_cast<JSValue*>(reinterpret_cast<char*>(grown) + outOfLineSlotByteOffset(offset)) = value;
        nukeStructureAndSetButterfly(vm, structure->id(), grown);
    } else
        *locationForOffset(offset) = value;
    vm.writeBarrier(this, value);
    setStructure(vm, target);
    return true;
}

void JSObject::putDirectWithoutTransition(VM& vm, PropertyName name, JSValue value, unsigned attributes)
{
    Structure* structure = this->structure();
    DeferGC deferGC(vm.heap);
    unsigned oldCapacity = structure->outOfLineCapacity();
    PropertyOffset offset = structure->add(vm, name, attributes);
    unsigned newCapacity = structure->outOfLineCapacity();
    if (newCapacity != oldCapacity) {
        Butterfly* grown = growOutOfLineStorage(vm, oldCapacity, newCapacity);
        nukeStructureAndSetButterfly(vm, structure->id(), grown);
        setStructure(vm, structure);
    }
    putDirectOffset(vm, offset, value);
}

} // namespace ZVN
