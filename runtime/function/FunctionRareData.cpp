#include "runtime/function/FunctionRareData.h"

#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <algorithm>

namespace ZVN {

// The allocation profile's structures are kept: the profile is only a hint,
// but a structure ID whose cell was freed would decode to another cell.
template<typename Visitor>
void FunctionRareData::visitChildren(JSCell* cell, Visitor& visitor)
{
    auto* rareData = static_cast<FunctionRareData*>(cell);
    for (StructureID id : { rareData->m_internalFunctionAllocationStructureID, StructureID(rareData->m_boundFunctionStructureID) }) {
        if (id)
            visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(id.decontaminate().decode()));
    }
    visitor.appendUnbarriered(rareData->m_executable);
}

ZVN_DEFINE_MARK_CHILDREN(FunctionRareData, JSCell)

static unsigned countNonFunctionProperties(VM& vm, JSObject* prototype)
{
    PropertyTable* table = prototype->structure()->ensurePropertyTableIfNotEmpty(vm);
    if (!table)
        return 0;
    unsigned count = 0;
    table->forEachProperty([&](const PropertyMapEntry& entry) {
        JSValue value = prototype->getDirect(entry.offset);
        if (!value.isCell() || value.asCell()->type() != JSFunctionType)
            ++count;
        return true;
    });
    return count;
}

unsigned FunctionRareData::inlineCapacityBeforeSlack(VM& vm, JSGlobalObject* realm, JSObject* prototype, unsigned inferred, bool isPolyProto)
{
    constexpr unsigned defaultCapacity = 6;
    unsigned capacity;
    if (inferred >= defaultCapacity)
        capacity = std::min(inferred, maxProfiledInlineCapacity);
    else {
        capacity = inferred;
        if (prototype && realm && prototype != realm->objectPrototype())
            capacity += countNonFunctionProperties(vm, prototype);
        if (!capacity || capacity > defaultCapacity)
            capacity = defaultCapacity;
    }
    if (isPolyProto)
        capacity = std::min(capacity + 1, maxProfiledInlineCapacity);
    return capacity;
}

} // namespace ZVN
