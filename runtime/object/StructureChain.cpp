#include "runtime/object/StructureChain.h"

#include "heap/CompleteSubspace.h"
#include "ktl/core/Assertions.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <cstring>
#include <new>

namespace ZVN {

const ClassInfo StructureChain::s_info = ZVN_CLASS_INFO("StructureChain", nullptr, nullptr, noCellTypeRange(), StructureChain);

StructureChain::StructureChain(VM& vm, StructureID* vector)
    : JSCell(vm, vm.structureChainStructure)
    , m_vector(vector)
{
}

Structure* StructureChain::createStructure(VM& vm)
{
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(CellType), info());
}

StructureChain* StructureChain::create(VM& vm, JSObject* head)
{
    size_t count = 0;
    for (JSValue current = head ? JSValue(head) : JSValue(); current.isObject(); current = asObject(current)->getPrototypeDirect())
        ++count;
    RELEASE_ASSERT(count < (size_t(1) << 62));
    size_t bytes = (count + 1) * sizeof(StructureID);
    auto* vector = static_cast<StructureID*>(vm.heap.auxiliarySpace.allocate(bytes, AllocationFailureMode::Assert));
    memset(static_cast<void*>(vector), 0, bytes);

    auto* chain = new (vm.heapClient.allocateCell<ClassSpace::StructureChain, StructureChain>()) StructureChain(vm, vector);
    size_t i = 0;
    for (JSValue current = head ? JSValue(head) : JSValue(); current.isObject(); current = asObject(current)->getPrototypeDirect())
        vector[i++] = asObject(current)->structureID().decontaminate();
    vm.writeBarrier(chain);
    return chain;
}

} // namespace ZVN
