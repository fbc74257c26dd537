#include "runtime/object/JSFinalObject.h"

#include "heap/CompleteSubspace.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureCache.h"
#include "runtime/vm/VM.h"

#include <cstring>
#include <new>

namespace ZVN {

const ClassInfo JSNonFinalObject::s_info = ZVN_CLASS_INFO("Object", &JSObject::s_info, nullptr, cellTypeRange(ObjectType, MaxJSType), JSNonFinalObject);
const ClassInfo JSFinalObject::s_info = ZVN_CLASS_INFO("Object", &JSNonFinalObject::s_info, nullptr, cellTypeRange(FinalObjectType, FinalObjectType), JSFinalObject);

JSObject* constructEmptyObject(JSGlobalObject* globalObject, JSObject* prototype, unsigned inlineCapacity)
{
    RELEASE_ASSERT(inlineCapacity <= JSFinalObject::maxInlineCapacity);
    VM& vm = globalObject->vm();
    Structure* structure = globalObject->structureCache().createEmptyStructure(globalObject, prototype, TypeInfo(FinalObjectType),
        JSFinalObject::info(), NonArray, inlineCapacity, false, nullptr);

    size_t size = JSFinalObject::allocationSizeStep(inlineCapacity) * MarkedSpace::sizeStep;
    void* memory = vm.heap.cellSpace.allocate(size, AllocationFailureMode::Assert);
    // The header word is cleared before the structure's ID and bytes go in,
    // so that no stale header is ever seen with the new ID.
    memset(memory, 0, sizeof(uint64_t));
    auto* object = new (memory) JSFinalObject(vm, structure);
    std::fill_n(object->inlineStorage(), inlineCapacity, JSValue());
    return object;
}

} // namespace ZVN
