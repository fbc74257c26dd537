#include "runtime/object/StructureRareData.h"

#include "runtime/object/SpecialPropertyCache.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo StructureRareData::s_info = ZVN_CLASS_INFO("StructureRareData", nullptr, nullptr, noCellTypeRange(), StructureRareData);

StructureRareData::StructureRareData(VM& vm, Structure* previous)
    : JSCell(vm, vm.structureRareDataStructure)
{
    if (previous)
        m_previous = previous->id();
}

StructureRareData* StructureRareData::create(VM& vm, Structure* previous)
{
    void* memory = vm.heap.structureRareDataSpace.allocate(cellSize, AllocationFailureMode::Assert);
    return new (memory) StructureRareData(vm, previous);
}

Structure* StructureRareData::createStructure(VM& vm, JSGlobalObject* realm, JSValue prototype)
{
    return Structure::create(vm, realm, prototype, TypeInfo(CellType), info());
}

void StructureRareData::setPreviousID(Structure* structure)
{
    m_previous = structure ? structure->id() : StructureID();
}

void StructureRareData::destroy(JSCell* cell)
{
    auto* rareData = static_cast<StructureRareData*>(cell);
    delete rareData->m_specialPropertyCache;
    rareData->m_specialPropertyCache = nullptr;
}

} // namespace ZVN
