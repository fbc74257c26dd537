// Direct reads and definitions of named own properties: the runtime's own
// way of reading and giving an object a property, with no getters or
// setters, no prototype chain and no checks.
//
// The out-of-line storage grown here is the named half of a butterfly only:
// an object with indexed storage is not grown here yet (it ends the process).

#include "heap/DeferGC.h"
#include "ktl/core/Assertions.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureWatchpoints.h"
#include "runtime/vm/VM.h"

#include <cstring>

namespace ZVN {

// The butterfly pointer sits above the out-of-line slots and the 8-byte
// indexing header: slot offset 64 is 16 bytes below it.
static constexpr size_t indexingHeaderSize = 8;

void JSObject::growOutOfLineStorage(VM& vm, unsigned oldCapacity, unsigned newCapacity)
{
    if (newCapacity <= oldCapacity)
        return;
    RELEASE_ASSERT(!(indexingMode() & IndexingShapeMask));
    size_t newBytes = 8 * static_cast<size_t>(newCapacity) + indexingHeaderSize;
    char* base = static_cast<char*>(vm.heap.auxiliarySpace.allocate(newBytes, AllocationFailureMode::Assert));
    char* newButterfly = base + newBytes;
    if (m_butterfly) {
        size_t oldBytes = 8 * static_cast<size_t>(oldCapacity) + indexingHeaderSize;
        memcpy(newButterfly - oldBytes, reinterpret_cast<char*>(m_butterfly) - oldBytes, oldBytes);
    }
    m_butterfly = reinterpret_cast<Butterfly*>(newButterfly);
    vm.writeBarrier(this);
}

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

void JSObject::putDirect(VM& vm, PropertyName name, JSValue value, unsigned attributes)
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
        return;
    }

    if (structure->dictionaryKind() != DictionaryKind::None) {
        putDirectWithoutTransition(vm, name, value, attributes);
        return;
    }

    DeferGC deferGC(vm.heap);
    DeferredTransitionFire deferred(vm);
    unsigned oldCapacity = structure->outOfLineCapacity();
    Structure* target = Structure::addPropertyTransition(vm, structure, name, attributes, offset);
    growOutOfLineStorage(vm, oldCapacity, target->outOfLineCapacity());
    setStructure(vm, target);
    putDirectOffset(vm, offset, value);
}

void JSObject::putDirectWithoutTransition(VM& vm, PropertyName name, JSValue value, unsigned attributes)
{
    Structure* structure = this->structure();
    DeferGC deferGC(vm.heap);
    unsigned oldCapacity = structure->outOfLineCapacity();
    PropertyOffset offset = structure->add(vm, name, attributes);
    growOutOfLineStorage(vm, oldCapacity, structure->outOfLineCapacity());
    putDirectOffset(vm, offset, value);
}

} // namespace ZVN
