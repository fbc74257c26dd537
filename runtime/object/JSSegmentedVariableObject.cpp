#include "runtime/object/JSSegmentedVariableObject.h"

#include "heap/HeapCrash.h"
#include "heap/SlotVisitor.h"
#include "ktl/core/Allocation.h"
#include "ktl/threading/Locker.h"
#include "runtime/global/JSGlobalLexicalEnvironment.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/object/SymbolTable.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSSegmentedVariableObject::s_info = ZVN_CLASS_INFO("SegmentedVariableObject", JSSymbolTableObject::info(), nullptr, cellTypeRange(GlobalObjectType, GlobalLexicalEnvironmentType), JSSegmentedVariableObject);

struct JSSegmentedVariableObjectLayout {
    static_assert(GlobalObjectType == 62 && GlobalLexicalEnvironmentType == 63);
    static_assert(ZVN_FIELD_OFFSET(JSSegmentedVariableObject, m_variableCount) == JSSegmentedVariableObject::offsetOfVariableCount());
    static_assert(ZVN_FIELD_OFFSET(JSSegmentedVariableObject, m_segments) == JSSegmentedVariableObject::offsetOfSegments());
    static_assert(sizeof(Vector<JSValue*>) == 16);
};

JSSegmentedVariableObject::JSSegmentedVariableObject(VM& vm, Structure* structure, JSScope* next)
    : JSSymbolTableObject(vm, structure, next, nullptr)
{
}

JSSegmentedVariableObject::~JSSegmentedVariableObject()
{
    for (JSValue* segment : m_segments)
        freeMemory(segment);
}

void JSSegmentedVariableObject::finishCreation(VM& vm)
{
    SymbolTable* table = SymbolTable::create(vm);
    table->notifyCreation(vm, this, "Allocated a scope");
    setSymbolTable(vm, table);
}

Structure* JSSegmentedVariableObject::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(ObjectType), info());
}

JSSegmentedVariableObject* JSSegmentedVariableObject::create(VM& vm, Structure* structure, JSScope* next)
{
    RELEASE_ASSERT(!structure->inlineCapacity());
    // A bare segmented variable object shares the space of the global
    // lexical environment, whose destroy is this class's.
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSGlobalLexicalEnvironment, JSGlobalLexicalEnvironment>();
    auto* object = new (memory) JSSegmentedVariableObject(vm, structure, next);
    object->finishCreation(vm);
    return object;
}

void JSSegmentedVariableObject::destroy(JSCell* cell)
{
    static_cast<JSSegmentedVariableObject*>(cell)->~JSSegmentedVariableObject();
}

uint64_t JSSegmentedVariableObject::addVariables(unsigned count, JSValue initialValue)
{
    RELEASE_ASSERT(count >= 1);
    Locker locker { cellLock() };
    uint64_t oldCount = m_variableCount;
    uint64_t newCount = oldCount + count;
    uint64_t firstSegment = oldCount ? (oldCount - 1) / segmentSize : 0;
    uint64_t lastSegment = (newCount - 1) / segmentSize;
    for (uint64_t segment = firstSegment; segment <= lastSegment; ++segment) {
        if (segment != m_segments.size())
            continue;
        m_segments.append(static_cast<JSValue*>(mallocOrCrash(segmentSize * sizeof(JSValue))));
    }
    m_variableCount = newCount;
    for (uint64_t index = oldCount; index < newCount; ++index) {
        JSValue& slot = m_segments[index / segmentSize][index % segmentSize];
        slot = JSValue();
        slot = initialValue;
        vm().writeBarrier(this, initialValue);
    }
    return oldCount;
}

uint32_t JSSegmentedVariableObject::addSymbolTableVariable(PropertyName name, JSValue initialValue, unsigned attributes)
{
    SymbolTable* table = symbolTable();
    Locker locker { table->lock() };
    uint32_t last = table->maxScopeOffset();
    // The offset after -2 would be the no-offset value.
    if (last == 0xfffffffe)
        crashWithReason(402);
    uint32_t offset = last + 1;
    SymbolTableEntry entry(VarOffset::scope(offset), attributes);
    if (Options::useJIT())
        entry.inflate();
    table->add(locker, name.uid(), std::move(entry));
    if (addVariables(1, initialValue) != offset)
        crashWithReason(2567);
    return offset;
}

bool JSSegmentedVariableObject::symbolTableGet(JSSegmentedVariableObject* object, PropertyName name, PropertySlot& slot)
{
    SymbolTable* table = object->symbolTable();
    uint64_t bits;
    {
        Locker locker { table->lock() };
        SymbolTableEntry* entry = table->get(locker, name.uid());
        if (!entry)
            return false;
        bits = entry->bits();
    }
    VarOffset offset((static_cast<VarKind>((bits >> SymbolTableEntry::kindShift) & 3)), static_cast<uint32_t>(bits >> SymbolTableEntry::offsetShift));
    if (!offset.isScope() || offset.rawOffset() >= object->variableCount())
        return false;
    unsigned attributes = static_cast<unsigned>(bits & (SymbolTableEntry::readOnlyFlag | SymbolTableEntry::dontEnumFlag)) | PropertyAttribute::DontDelete;
    slot.setValue(object, attributes, object->variableAt(offset.rawOffset()), invalidOffset);
    return true;
}

template<typename Visitor>
static void visitVariables(JSSegmentedVariableObject* object, Visitor& visitor)
{
    // The count and the segment list change under the cell lock; the slots
    // are read without it.
    Locker locker { object->cellLock() };
    uint64_t count = object->variableCount();
    for (uint64_t index = 0; index < count; ++index) {
        JSValue value = object->variableAt(index);
        if (value.isCell())
            visitor.appendIfUnmarked(value.asCell());
    }
}

void JSSegmentedVariableObject::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSSymbolTableObject::markChildren(cell, visitor);
    visitVariables(static_cast<JSSegmentedVariableObject*>(cell), visitor);
}

void JSSegmentedVariableObject::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSSymbolTableObject::markChildrenAbstract(cell, visitor);
    visitVariables(static_cast<JSSegmentedVariableObject*>(cell), visitor);
}

} // namespace ZVN
