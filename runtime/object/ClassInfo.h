#pragma once

// The class record of a cell class: one static, read-only record per class,
// compared by identity. A cell reaches its class through its structure;
// behaviour that differs between classes goes through the record's 24
// operation slots rather than through virtual functions.

#include "runtime/object/JSType.h"

#include <cstddef>
#include <cstdint>

namespace KTL {
class PrintStream;
}

namespace ZVN {

using KTL::PrintStream;

class AbstractSlotVisitor;
class DeletePropertySlot;
class HeapAnalyzer;
class JSCell;
class JSGlobalObject;
class JSObject;
class JSValue;
class PropertyDescriptor;
class PropertyName;
class PropertyNameArray;
class PropertySlot;
class PutPropertySlot;
class SlotVisitor;
struct CallData;
struct StaticPropertyTable;

enum class DontEnumPropertiesMode : uint8_t { Exclude,
    Include };

// The operation table, slots in their fixed order. A class that does not
// define an operation inherits its parent's (CREATE_METHOD_TABLE takes the
// closest definition by ordinary name lookup), so the table is always complete.
struct CellOperations {
    using DestroyFunction = void (*)(JSCell*);
    using CallTargetForFunction = void (*)(JSCell*, CallData&);
    using PutFunction = bool (*)(JSCell*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&);
    using PutIndexFunction = bool (*)(JSCell*, JSGlobalObject*, uint32_t, JSValue, bool shouldThrow);
    using DeletePropertyFunction = bool (*)(JSCell*, JSGlobalObject*, PropertyName, DeletePropertySlot&);
    using DeleteIndexFunction = bool (*)(JSCell*, JSGlobalObject*, uint32_t);
    using GetOwnPropertyFunction = bool (*)(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&);
    using GetOwnIndexFunction = bool (*)(JSObject*, JSGlobalObject*, uint32_t, PropertySlot&);
    using OwnKeysFunction = void (*)(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);
    using InstanceOfHookFunction = bool (*)(JSObject*, JSGlobalObject*, JSValue value, JSValue prototype);
    using DefineOwnPropertyFunction = bool (*)(JSObject*, JSGlobalObject*, PropertyName, const PropertyDescriptor&, bool shouldThrow);
    using PreventExtensionsFunction = bool (*)(JSObject*, JSGlobalObject*);
    using IsExtensibleFunction = bool (*)(JSObject*, JSGlobalObject*);
    using SetPrototypeOfFunction = bool (*)(JSObject*, JSGlobalObject*, JSValue prototype, bool shouldThrow);
    using GetPrototypeOfFunction = JSValue (*)(JSObject*, JSGlobalObject*);
    using DumpCellFunction = void (*)(const JSCell*, PrintStream&);
    using ReportHeapEdgesFunction = void (*)(JSCell*, HeapAnalyzer&);
    using MemoryFootprintFunction = size_t (*)(JSCell*);
    using MarkChildrenFunction = void (*)(JSCell*, SlotVisitor&);
    using MarkChildrenAbstractFunction = void (*)(JSCell*, AbstractSlotVisitor&);

    DestroyFunction destroy;
    CallTargetForFunction callTargetFor;
    CallTargetForFunction constructTargetFor;
    PutFunction put;
    PutIndexFunction putIndex;
    DeletePropertyFunction deleteProperty;
    DeleteIndexFunction deleteIndex;
    GetOwnPropertyFunction getOwnProperty;
    GetOwnIndexFunction getOwnIndex;
    OwnKeysFunction ownKeys;
    OwnKeysFunction ownSpecialKeys;
    InstanceOfHookFunction instanceOfHook;
    DefineOwnPropertyFunction defineOwnProperty;
    PreventExtensionsFunction preventExtensions;
    IsExtensibleFunction isExtensible;
    SetPrototypeOfFunction setPrototypeOf;
    GetPrototypeOfFunction getPrototypeOf;
    DumpCellFunction dumpCell;
    ReportHeapEdgesFunction reportHeapEdges;
    MemoryFootprintFunction memoryFootprint;
    MarkChildrenFunction markChildren;
    MarkChildrenAbstractFunction markChildrenAbstract;
    MarkChildrenFunction markOutputs;
    MarkChildrenAbstractFunction markOutputsAbstract;
};
static_assert(sizeof(CellOperations) == 24 * sizeof(void*));

#define CREATE_METHOD_TABLE(ClassName)        \
    ::ZVN::CellOperations                     \
    {                                         \
        &ClassName::destroy,                  \
            &ClassName::callTargetFor,        \
            &ClassName::constructTargetFor,   \
            &ClassName::put,                  \
            &ClassName::putIndex,             \
            &ClassName::deleteProperty,       \
            &ClassName::deleteIndex,          \
            &ClassName::getOwnProperty,       \
            &ClassName::getOwnIndex,          \
            &ClassName::ownKeys,              \
            &ClassName::ownSpecialKeys,       \
            &ClassName::instanceOfHook,       \
            &ClassName::defineOwnProperty,    \
            &ClassName::preventExtensions,    \
            &ClassName::isExtensible,         \
            &ClassName::setPrototypeOf,       \
            &ClassName::getPrototypeOf,       \
            &ClassName::dumpCell,             \
            &ClassName::reportHeapEdges,      \
            &ClassName::memoryFootprint,      \
            &ClassName::markChildren,         \
            &ClassName::markChildrenAbstract, \
            &ClassName::markOutputs,          \
            &ClassName::markOutputsAbstract,  \
    }

// Byte 0 the first JSType of the class's instances, byte 1 the last, byte 2
// whether the range is recorded.
struct CellTypeRange {
    JSType first { CellType };
    JSType last { CellType };
    uint8_t recorded { 0 };
    uint8_t unused[5] {};
};
static_assert(sizeof(CellTypeRange) == 8);

inline constexpr CellTypeRange cellTypeRange(JSType first, JSType last) { return { first, last, 1, {} }; }
inline constexpr CellTypeRange noCellTypeRange() { return {}; }

struct ClassInfo {
    const char* className;
    uint64_t classNameSize; // the name's length plus 1
    const ClassInfo* parentClass;
    const StaticPropertyTable* staticPropHashTable;
    const void* reserved;
    CellTypeRange typeRange;
    CellOperations methodTable;
    uint64_t staticClassSize;

    bool isSubClassOf(const ClassInfo* other) const
    {
        for (const ClassInfo* info = this; info; info = info->parentClass) {
            if (info == other)
                return true;
        }
        return false;
    }

    // "0x", the record's address, ":[", the class name and "]", as the
    // compilers' graph dumps show class operands.
    void dump(PrintStream&) const;

    static constexpr ptrdiff_t offsetOfParentClass() { return 16; }
    static constexpr ptrdiff_t offsetOfMethodTable() { return 48; }
};

// The record of a class, with its name size and instance size filled in.
#define ZVN_CLASS_INFO(name, parent, staticTable, range, ClassName) \
    ::ZVN::ClassInfo                                                \
    {                                                               \
        name, sizeof(name), parent, staticTable, nullptr, range,    \
            CREATE_METHOD_TABLE(ClassName), sizeof(ClassName)       \
    }

#define DECLARE_INFO                      \
    static const ::ZVN::ClassInfo s_info; \
    static constexpr const ::ZVN::ClassInfo* info() { return &s_info; }

} // namespace ZVN
