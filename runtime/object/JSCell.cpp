#include "runtime/object/JSCell.h"

#include "heap/BlockDirectory.h"
#include "heap/CompleteSubspace.h"
#include "heap/Heap.h"
#include "heap/SlotVisitor.h"
#include "heap/SlotVisitorInlines.h"
#include "ktl/core/Assertions.h"
#include "ktl/print/PrintStream.h"
#include "ktl/threading/LockAlgorithm.h"
#include "runtime/function/CallData.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <cstring>

namespace ZVN {

struct JSCellLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(JSCell, m_structureID) == JSCell::offsetOfStructureID()); // "JSCell_structureID", "JSCell_header"
    static_assert(ZVN_FIELD_OFFSET(JSCell, m_indexingTypeAndMisc) == JSCell::offsetOfIndexingTypeAndMisc()); // "JSCell_indexingTypeAndMisc", "JSCell_usefulBytes"
    static_assert(ZVN_FIELD_OFFSET(JSCell, m_type) == JSCell::offsetOfTypeInfoType()); // "JSCell_typeInfoType"
    static_assert(ZVN_FIELD_OFFSET(JSCell, m_flags) == JSCell::offsetOfTypeInfoFlags()); // "JSCell_typeInfoFlags"
    static_assert(ZVN_FIELD_OFFSET(JSCell, m_cellState) == JSCell::offsetOfCellState()); // "JSCell_cellState"
};

static_assert(offsetof(ClassInfo, className) == 0);
static_assert(offsetof(ClassInfo, classNameSize) == 8);
static_assert(offsetof(ClassInfo, parentClass) == ClassInfo::offsetOfParentClass()); // "ClassInfo_parentClass"
static_assert(offsetof(ClassInfo, staticPropHashTable) == 24);
static_assert(offsetof(ClassInfo, reserved) == 32);
static_assert(offsetof(ClassInfo, typeRange) == 40);
static_assert(offsetof(ClassInfo, methodTable) == ClassInfo::offsetOfMethodTable());
static_assert(offsetof(ClassInfo, staticClassSize) == 240);
static_assert(offsetof(CellOperations, getOwnProperty) == 7 * sizeof(void*));
static_assert(offsetof(CellOperations, dumpCell) == 17 * sizeof(void*));
static_assert(offsetof(CellOperations, markOutputsAbstract) == 23 * sizeof(void*));

// The cell lock is the foundation's lock algorithm on bits 6 and 7 of the
// indexing byte; every step keeps bits 0-5.
struct CellLockAcquisition {
    static constexpr uint8_t acquired(uint8_t value) { return value | JSCell::cellLockHeldBit; }
};
using CellLockAlgorithm = KTL::LockAlgorithm<uint8_t, CellLockAcquisition, JSCell::cellLockHeldBit, JSCell::cellLockParkedBit>;

JSCell::JSCell(VM&, Structure* structure)
    : m_structureID(structure->id())
{
    setHeaderBytes(structure->headerWordForCells());
}

void JSCell::setHeaderBytes(uint32_t usefulBytes)
{
    // One 32-bit store of bytes 4-7, as generated code does.
    memcpy(reinterpret_cast<char*>(this) + offsetOfIndexingTypeAndMisc(), &usefulBytes, sizeof(usefulBytes));
}

void JSCell::setStructure(VM& vm, Structure* structure)
{
    m_type = structure->typeInfoType();
    m_flags = (m_flags & 0x80) | structure->typeInfoInlineFlags();
    setStructureIDDirectly(structure->id());
    setIndexingMode(structure->indexingModeIncludingHistory());
    vm.writeBarrier(this);
}

void JSCell::setIndexingMode(IndexingType mode)
{
    uint8_t value = m_indexingTypeAndMisc.load(std::memory_order_relaxed);
    while (!m_indexingTypeAndMisc.compare_exchange_weak(value, (value & cellLockBits) | (mode & AllIndexingBits))) { }
}

bool JSCell::compareAndSwapIndexingMode(IndexingType expected, IndexingType newMode)
{
    uint8_t value = m_indexingTypeAndMisc.load(std::memory_order_relaxed);
    for (;;) {
        if ((value & AllIndexingBits) != (expected & AllIndexingBits))
            return false;
        if (m_indexingTypeAndMisc.compare_exchange_weak(value, (value & cellLockBits) | (newMode & AllIndexingBits)))
            return true;
    }
}

void JSCellLock::lockSlow()
{
    CellLockAlgorithm::lockSlow(m_indexingTypeAndMisc);
}

void JSCellLock::unlockSlow()
{
    CellLockAlgorithm::unlockSlow(m_indexingTypeAndMisc, KTL::Fairness::Unfair);
}

void JSCellLock::unlockFairly()
{
    uint8_t value = m_indexingTypeAndMisc.load(std::memory_order_relaxed);
    while ((value & cellLockBits) == cellLockHeldBit) {
        if (m_indexingTypeAndMisc.compare_exchange_weak(value, value & ~cellLockBits, std::memory_order_release))
            return;
    }
    CellLockAlgorithm::unlockSlow(m_indexingTypeAndMisc, KTL::Fairness::Fair);
}

String JSCell::getString(JSGlobalObject* globalObject) const
{
    if (!isString())
        return String();
    return static_cast<const JSString*>(this)->value(globalObject);
}

void reportBadDowncast()
{
    crashWithInfo(__LINE__, "TypeCasts", "downcast");
}

// Operations that only objects have: a non-object cell never reaches them
// unless an invariant broke.
[[noreturn]] static void objectOperationOnNonObject()
{
    RELEASE_ASSERT_NOT_REACHED();
}

void JSCell::destroy(JSCell*) { }

void JSCell::callTargetFor(JSCell*, CallData& callData)
{
    callData.type = CallData::Type::None;
}

void JSCell::constructTargetFor(JSCell*, CallData& callData)
{
    callData.type = CallData::Type::None;
}

static bool isPrimitiveCell(const JSCell* cell)
{
    return cell->type() >= StringType && cell->type() <= SymbolType;
}

// A string, BigInt or symbol cell as the base of a delete: its wrapper object
// in the given realm, made for this one operation.
static JSObject* wrapperForDelete(JSCell* cell, JSGlobalObject* globalObject)
{
    if (!isPrimitiveCell(cell))
        reportBadDowncast();
    return cell->toObjectSlow(globalObject);
}

bool JSCell::put(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    if (cell->isObject())
        return cell->methodTable()->put(cell, globalObject, name, value, slot);
    if (isPrimitiveCell(cell))
        return JSValue(cell).putToPrimitive(globalObject, name, value, slot);
    reportBadDowncast();
}

bool JSCell::putIndex(JSCell* cell, JSGlobalObject* globalObject, uint32_t index, JSValue value, bool shouldThrow)
{
    if (cell->isObject())
        return cell->methodTable()->putIndex(cell, globalObject, index, value, shouldThrow);
    if (isPrimitiveCell(cell)) {
        Identifier name = Identifier::from(globalObject->vm(), index);
        PutPropertySlot slot(JSValue(cell), shouldThrow);
        return JSValue(cell).putToPrimitive(globalObject, PropertyName(name), value, slot);
    }
    reportBadDowncast();
}

bool JSCell::deleteProperty(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, DeletePropertySlot& slot)
{
    if (cell->isObject())
        return cell->methodTable()->deleteProperty(cell, globalObject, name, slot);
    JSObject* wrapper = wrapperForDelete(cell, globalObject);
    if (!wrapper)
        return false;
    return wrapper->methodTable()->deleteProperty(wrapper, globalObject, name, slot);
}

bool JSCell::deleteIndex(JSCell* cell, JSGlobalObject* globalObject, uint32_t index)
{
    if (cell->isObject())
        return cell->methodTable()->deleteIndex(cell, globalObject, index);
    JSObject* wrapper = wrapperForDelete(cell, globalObject);
    if (!wrapper)
        return false;
    return wrapper->methodTable()->deleteIndex(wrapper, globalObject, index);
}

bool JSCell::getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&) { objectOperationOnNonObject(); }
bool JSCell::getOwnIndex(JSObject*, JSGlobalObject*, uint32_t, PropertySlot&) { objectOperationOnNonObject(); }
void JSCell::ownKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode) { objectOperationOnNonObject(); }
void JSCell::ownSpecialKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode) { objectOperationOnNonObject(); }
bool JSCell::instanceOfHook(JSObject*, JSGlobalObject*, JSValue, JSValue) { objectOperationOnNonObject(); }
bool JSCell::defineOwnProperty(JSObject*, JSGlobalObject*, PropertyName, const PropertyDescriptor&, bool) { objectOperationOnNonObject(); }
bool JSCell::preventExtensions(JSObject*, JSGlobalObject*) { objectOperationOnNonObject(); }
bool JSCell::isExtensible(JSObject*, JSGlobalObject*) { objectOperationOnNonObject(); }
bool JSCell::setPrototypeOf(JSObject*, JSGlobalObject*, JSValue, bool) { objectOperationOnNonObject(); }
JSValue JSCell::getPrototypeOf(JSObject*, JSGlobalObject*) { objectOperationOnNonObject(); }

void JSCell::dumpCell(const JSCell* cell, PrintStream& out)
{
    // "%p": the address's 16 hexadecimal digits without a prefix.
    char pointer[KTL::pointerTextBufferSize];
    KTL::formatPointerDigits(pointer, cell);
    out.printf("<%s, %s>", pointer, cell->classInfo()->className);
}

void JSCell::reportHeapEdges(JSCell*, HeapAnalyzer&) { }

size_t JSCell::memoryFootprint(JSCell* cell)
{
    return CompleteSubspace::cellSize(cell);
}

// A cell's own reference is its structure; classes that hold more mark
// them in their own operations.
void JSCell::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    if (StructureID id = cell->structureIDConcurrently())
        visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(id.decontaminate().decode()));
}

void JSCell::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    if (StructureID id = cell->structureIDConcurrently())
        visitor.appendIfUnmarked(reinterpret_cast<JSCell*>(id.decontaminate().decode()));
}
void JSCell::markOutputs(JSCell*, SlotVisitor&) { }
void JSCell::markOutputsAbstract(JSCell*, AbstractSlotVisitor&) { RELEASE_ASSERT_NOT_REACHED(); }

VM& JSCell::vm() const
{
    // Complete and per-class subspaces alike: the precise allocation's, or
    // the one of the block's directory.
    Subspace* subspace = CompleteSubspace::isPreciseAllocation(this)
        ? PreciseAllocation::fromCell(this)->subspace()
        : MarkedBlock::blockFor(this)->handle().directory()->subspace();
    return *subspace->heap().vm();
}

} // namespace ZVN
