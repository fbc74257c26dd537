#include "runtime/object/SparseArrayValueMap.h"

#include "ktl/threading/Locker.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <new>

namespace ZVN {

const ClassInfo SparseArrayValueMap::s_info = ZVN_CLASS_INFO("SparseArrayValueMap", nullptr, nullptr, cellTypeRange(CellType, CellType), SparseArrayValueMap);

SparseArrayValueMap::SparseArrayValueMap(VM& vm)
    : JSCell(vm, vm.sparseArrayValueMapStructure)
{
}

Structure* SparseArrayValueMap::createStructure(VM& vm)
{
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(CellType, 0, 0x0200), info());
}

SparseArrayValueMap* SparseArrayValueMap::create(VM& vm)
{
    void* memory = vm.heap.destructibleObjectSpace.allocate(sizeof(SparseArrayValueMap), AllocationFailureMode::Assert);
    auto* map = new (memory) SparseArrayValueMap(vm);
    vm.heap.destructibleObjectSpace.setBlockDestructible(map);
    return map;
}

void SparseArrayValueMap::destroy(JSCell* cell)
{
    static_cast<SparseArrayValueMap*>(cell)->~SparseArrayValueMap();
}

SparseArrayValueMap::AddResult SparseArrayValueMap::add(JSObject*, uint32_t index)
{
    Locker locker { cellLock() };
    SparseMapEntry entry;
    entry.index = index;
    auto result = m_map.add(index, entry);
    return { &result.iterator->value, result.isNewEntry };
}

void SparseArrayValueMap::remove(SparseMapEntry* entry)
{
    remove(entry->index);
}

void SparseArrayValueMap::remove(uint32_t index)
{
    Locker locker { cellLock() };
    m_map.remove(index);
}

SparseMapEntry* SparseArrayValueMap::find(uint32_t index)
{
    Locker locker { cellLock() };
    auto iterator = m_map.find(index);
    if (iterator == m_map.end())
        return nullptr;
    return &iterator->value;
}

unsigned SparseArrayValueMap::size()
{
    Locker locker { cellLock() };
    return m_map.size();
}

Vector<SparseMapEntry> SparseArrayValueMap::entriesInIndexOrder()
{
    Vector<SparseMapEntry> entries;
    {
        Locker locker { cellLock() };
        entries.reserveInitialCapacity(m_map.size());
        for (auto& pair : m_map)
            entries.append(pair.value);
    }
    std::sort(entries.begin(), entries.end(), [](const SparseMapEntry& a, const SparseMapEntry& b) { return a.index < b.index; });
    return entries;
}

void SparseMapEntry::forceSet(VM& vm, SparseArrayValueMap* map, JSValue newValue, unsigned newAttributes)
{
    value = newValue;
    vm.writeBarrier(map, newValue);
    setAttributes(map, newAttributes);
}

void SparseMapEntry::setAttributes(SparseArrayValueMap* map, unsigned newAttributes)
{
    if (newAttributes & PropertyAttribute::Accessor)
        map->noteAccessorEntry();
    attributes = newAttributes;
}

bool SparseMapEntry::put(JSGlobalObject* globalObject, JSValue, SparseArrayValueMap* map, JSValue newValue, bool shouldThrow)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    // An accessor pair answers like a pair without a setter until accessor
    // pairs can call their functions.
    if (attributes & (PropertyAttribute::ReadOnly | PropertyAttribute::Accessor)) {
        if (shouldThrow)
            throwTypeError(globalObject, throwScope, "Attempted to assign to readonly property."_s);
        return false;
    }
    value = newValue;
    vm.writeBarrier(map, newValue);
    return true;
}

bool SparseArrayValueMap::putEntry(JSGlobalObject* globalObject, JSObject* object, uint32_t index, JSValue value, bool shouldThrow)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    AddResult result = add(object, index);
    if (result.isNewEntry && object->structure()->hasFlag(StructureFlag::ExtensionsPrevented)) {
        remove(index);
        if (shouldThrow)
            throwTypeError(globalObject, throwScope, "Attempted to assign to readonly property."_s);
        return false;
    }
    return result.entry->put(globalObject, object, this, value, shouldThrow);
}

bool SparseArrayValueMap::putDirect(JSGlobalObject* globalObject, JSObject* object, uint32_t index, JSValue value, unsigned attributes, unsigned putMode)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    AddResult result = add(object, index);
    if (putMode && result.isNewEntry && object->structure()->hasFlag(StructureFlag::ExtensionsPrevented)) {
        remove(index);
        if (putMode == 2)
            throwTypeError(globalObject, throwScope, "Attempting to define property on object that is not extensible."_s);
        return false;
    }
    if (result.entry->attributes & PropertyAttribute::ReadOnly) {
        if (putMode == 2)
            throwTypeError(globalObject, throwScope, "Attempted to assign to readonly property."_s);
        return false;
    }
    result.entry->forceSet(vm, this, value, attributes);
    return true;
}

} // namespace ZVN
