#pragma once

// The read-only table of a class's static properties: entries found by name
// through a chained index, reified into ordinary own properties on first use.
//
// Stand-in until the classes with such tables exist: the lookup scans the
// entries rather than following the index, and reification knows only the
// constant-integer and host-function kinds (any other kind ends the process).

#include <cstdint>

namespace KTL {
class StringImpl;
}

namespace ZVN {

struct ClassInfo;
class JSGlobalObject;
class JSObject;
class VM;

struct StaticPropertyIndexSlot {
    int16_t value; // the entry number, -1 for none
    int16_t next; // the index slot that continues the chain, -1 at the end
};

struct StaticPropertyEntry {
    // Kind bits above the attribute byte.
    static constexpr unsigned HostFunctionKind = 0x100;
    static constexpr unsigned BuiltinKind = 0x200;
    static constexpr unsigned ConstantIntegerKind = 0x400;
    static constexpr unsigned LazyCellKind = 0x800;
    static constexpr unsigned LazyClassKind = 0x1000;
    static constexpr unsigned PropertyCallbackKind = 0x2000;

    const char* name;
    uint64_t nameLengthPlusOne; // 0: never matches
    uint32_t attributes;
    uint8_t intrinsic;
    uint64_t firstValue;
    uint64_t secondValue;
};

struct StaticPropertyTable {
    // Flag bits that tell new structures which kinds of entries exist.
    static constexpr uint8_t HasReadOnlyEntries = 0x02;
    static constexpr uint8_t HasNonEnumerableEntries = 0x04;
    static constexpr uint8_t HasNonDeletableEntries = 0x08;
    static constexpr uint8_t HasAccessorEntries = 0x70;

    int32_t numberOfValues;
    int32_t indexMask;
    uint8_t flags;
    const ClassInfo* classForThis;
    const void* values;
    const void* index;

    const StaticPropertyEntry* entries() const { return static_cast<const StaticPropertyEntry*>(values); }
    // The entry of a string key, or null.
    const StaticPropertyEntry* entry(const KTL::StringImpl* key) const;
};

// The first entry of the key along the class chain, or null.
const StaticPropertyEntry* findStaticProperty(const ClassInfo*, const KTL::StringImpl* key);
// Defines the entry as an own property of the object; false when the
// definition was refused.
bool reifyStaticProperty(VM&, JSGlobalObject*, JSObject*, const KTL::StringImpl* key, const StaticPropertyEntry&);

} // namespace ZVN
