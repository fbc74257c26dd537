#pragma once

// The 8-byte header of every garbage-collected cell. Generated code reads and
// writes these bytes directly, so their positions are fixed:
//   0  StructureID (32-bit)
//   4  indexing byte: bits 0-5 the IndexingType, bit 6 the cell lock is held,
//      bit 7 threads are parked on the cell lock
//   5  JSType
//   6  inline type flags (copied from the structure)
//   7  the collector's colour
// The indexing byte changes only by compare-and-swap, so that a lock step and
// an indexing change never lose each other.

#include "ktl/core/Compiler.h"
#include "ktl/text/String.h"
#include "runtime/object/ClassInfo.h"
#include "runtime/object/IndexingType.h"
#include "runtime/object/JSType.h"
#include "runtime/object/JSValue.h"
#include "runtime/object/StructureID.h"

#include <atomic>
#include <cstdint>

namespace ZVN {

class JSCellLock;
class Structure;
class VM;

class JSCell {
public:
    static constexpr uint8_t cellLockHeldBit = 0x40;
    static constexpr uint8_t cellLockParkedBit = 0x80;
    static constexpr uint8_t cellLockBits = cellLockHeldBit | cellLockParkedBit;

    StructureID structureID() const { return m_structureID; }
    Structure* structure() const { return m_structureID.decode(); }
    JSType type() const { return m_type; }
    uint8_t inlineTypeFlags() const { return m_flags; }
    uint8_t cellState() const { return m_cellState; }
    IndexingType indexingMode() const { return m_indexingTypeAndMisc.load(std::memory_order_relaxed) & AllIndexingBits; }
    uint8_t indexingTypeAndMisc() const { return m_indexingTypeAndMisc.load(std::memory_order_relaxed); }

    bool isObject() const { return isObjectType(m_type); }
    bool isString() const { return m_type == StringType; }
    bool isHeapBigInt() const { return m_type == HeapBigIntType; }
    bool isSymbol() const { return m_type == SymbolType; }
    bool isStructure() const { return m_type == StructureType; }

    const ClassInfo* classInfo() const;
    bool inherits(const ClassInfo* info) const { return classInfo()->isSubClassOf(info); }
    const CellOperations* methodTable() const { return &classInfo()->methodTable; }

    // Compare-and-swaps bits 0-5 of the indexing byte, keeping the lock bits.
    void setIndexingMode(IndexingType);
    bool compareAndSwapIndexingMode(IndexingType expected, IndexingType newMode);

    // Replaces the structure (with its header word) of an existing cell.
    void setStructure(VM&, Structure*);
    // Release stores: a thread that reads the ID with acquire also sees the
    // butterfly and structure published before it.
    void setStructureIDDirectly(StructureID id) { std::atomic_ref<StructureID>(m_structureID).store(id, std::memory_order_release); }
    StructureID structureIDConcurrently() const { return std::atomic_ref<StructureID>(const_cast<StructureID&>(m_structureID)).load(std::memory_order_acquire); }

    void setCellState(uint8_t state) { m_cellState = state; }

    JSCellLock& cellLock() { return *reinterpret_cast<JSCellLock*>(this); }

    // The VM whose heap holds the cell, found from the cell's block.
    VM& vm() const;

    // Conversions of cells (see JSValue).
    JSValue toPrimitive(JSGlobalObject*, PreferredPrimitiveType) const;
    double toNumber(JSGlobalObject*) const;
    JSString* toStringSlowCase(JSGlobalObject*) const;
    JSObject* toObjectSlow(JSGlobalObject*) const;

    // A string cell's characters (a rope resolved first); the null string for
    // any other cell.
    String getString(JSGlobalObject*) const;

    // Operation defaults that every root cell class inherits.
    static void destroy(JSCell*);
    static void callTargetFor(JSCell*, CallData&);
    static void constructTargetFor(JSCell*, CallData&);
    static bool put(JSCell*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&);
    static bool putIndex(JSCell*, JSGlobalObject*, uint32_t, JSValue, bool shouldThrow);
    static bool deleteProperty(JSCell*, JSGlobalObject*, PropertyName, DeletePropertySlot&);
    static bool deleteIndex(JSCell*, JSGlobalObject*, uint32_t);
    [[noreturn]] static bool getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&);
    [[noreturn]] static bool getOwnIndex(JSObject*, JSGlobalObject*, uint32_t, PropertySlot&);
    [[noreturn]] static void ownKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);
    [[noreturn]] static void ownSpecialKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);
    [[noreturn]] static bool instanceOfHook(JSObject*, JSGlobalObject*, JSValue, JSValue);
    [[noreturn]] static bool defineOwnProperty(JSObject*, JSGlobalObject*, PropertyName, const PropertyDescriptor&, bool);
    [[noreturn]] static bool preventExtensions(JSObject*, JSGlobalObject*);
    [[noreturn]] static bool isExtensible(JSObject*, JSGlobalObject*);
    [[noreturn]] static bool setPrototypeOf(JSObject*, JSGlobalObject*, JSValue, bool);
    [[noreturn]] static JSValue getPrototypeOf(JSObject*, JSGlobalObject*);
    static void dumpCell(const JSCell*, PrintStream&);
    static void reportHeapEdges(JSCell*, HeapAnalyzer&);
    static size_t memoryFootprint(JSCell*);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    static void markOutputs(JSCell*, SlotVisitor&);
    static void markOutputsAbstract(JSCell*, AbstractSlotVisitor&);

    static constexpr ptrdiff_t offsetOfStructureID() { return 0; }
    static constexpr ptrdiff_t offsetOfIndexingTypeAndMisc() { return 4; }
    static constexpr ptrdiff_t offsetOfTypeInfoType() { return 5; }
    static constexpr ptrdiff_t offsetOfTypeInfoFlags() { return 6; }
    static constexpr ptrdiff_t offsetOfCellState() { return 7; }

protected:
    // Writes the header from the structure: its ID, then its four header
    // bytes in one 32-bit store.
    JSCell(VM&, Structure*);
    // For the structure of structures, whose header names itself.
    enum CreatingSelfDescribedCellTag { CreatingSelfDescribedCell };
    explicit JSCell(CreatingSelfDescribedCellTag) { }

    void setHeaderBytes(uint32_t usefulBytes);

private:
    friend class JSCellLock;
    friend struct JSCellLayoutChecks;
    friend class Structure;

    StructureID m_structureID;
    std::atomic<uint8_t> m_indexingTypeAndMisc { 0 };
    JSType m_type { CellType };
    uint8_t m_flags { 0 };
    uint8_t m_cellState { 0 };
};
static_assert(sizeof(JSCell) == 8);

// The per-cell lock: bits 6 and 7 of the header's indexing byte. The
// uncontended paths are one compare-and-swap each and stay inline; the
// contention paths spin up to 40 yields, then park (unlocks are unfair unless
// asked, and the parking lot makes them fair from time to time).
class JSCellLock : public JSCell {
public:
    ALWAYS_INLINE void lock()
    {
        uint8_t value = m_indexingTypeAndMisc.load(std::memory_order_relaxed);
        while (!(value & cellLockHeldBit)) {
            if (LIKELY(m_indexingTypeAndMisc.compare_exchange_weak(value, value | cellLockHeldBit, std::memory_order_acquire)))
                return;
        }
        lockSlow();
    }

    ALWAYS_INLINE bool tryLock()
    {
        uint8_t value = m_indexingTypeAndMisc.load(std::memory_order_relaxed);
        while (!(value & cellLockHeldBit)) {
            if (m_indexingTypeAndMisc.compare_exchange_weak(value, value | cellLockHeldBit, std::memory_order_acquire))
                return true;
        }
        return false;
    }

    ALWAYS_INLINE void unlock()
    {
        uint8_t value = m_indexingTypeAndMisc.load(std::memory_order_relaxed);
        while ((value & cellLockBits) == cellLockHeldBit) {
            if (LIKELY(m_indexingTypeAndMisc.compare_exchange_weak(value, value & ~cellLockBits, std::memory_order_release)))
                return;
        }
        unlockSlow();
    }

    bool isLocked() const { return m_indexingTypeAndMisc.load(std::memory_order_relaxed) & cellLockHeldBit; }

    NEVER_INLINE void lockSlow();
    NEVER_INLINE void unlockSlow();
    // Hands the lock directly to a parked thread, if there is one.
    NEVER_INLINE void unlockFairly();
};
static_assert(sizeof(JSCellLock) == sizeof(JSCell));

// Converting a cell to a more specific class verifies its class first; a
// mismatch ends the process.
[[noreturn]] void reportBadDowncast();

template<typename To>
ALWAYS_INLINE To* jsCast(JSCell* cell)
{
    if (UNLIKELY(!cell || !cell->inherits(To::info())))
        reportBadDowncast();
    return static_cast<To*>(cell);
}

template<typename To>
ALWAYS_INLINE To* jsDynamicCast(JSCell* cell)
{
    if (!cell || !cell->inherits(To::info()))
        return nullptr;
    return static_cast<To*>(cell);
}

} // namespace ZVN
