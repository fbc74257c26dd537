#pragma once

// The read-only table of a class's static properties: entries found by name
// through a chained index, reified into ordinary own properties on first
// use. A class record points to its table; the object model consults the
// tables of an object's class chain when a name is not an own property, as
// long as the object's structure does not say that every static property
// has been reified.
//
// Tables are made once at start-up by StaticPropertyTableData from an array
// of entries: the index has the smallest power of two of head slots that is
// at least twice the entry count, and collisions chain through overflow
// slots in table order. The index uses the 24-bit hash that string bodies
// carry.

#include "runtime/object/PropertySlot.h"

#include <cstddef>
#include <cstdint>

namespace KTL {
class StringImpl;
}

namespace ZVN {

struct ClassInfo;
class FunctionExecutable;
class Identifier;
class JSGlobalObject;
class JSObject;
class PropertyName;
class PropertyNameArray;
enum class DontEnumPropertiesMode : uint8_t;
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
    static constexpr unsigned DOMAttributeKind = 0x4000;
    static constexpr unsigned DOMJITAttributeKind = 0x8000;
    static constexpr unsigned DOMJITFunctionKind = 0x10000;
    static constexpr unsigned ConstructibleHostFunctionKind = 0x20000;
    // The kinds that a lookup reifies before it answers.
    static constexpr unsigned ReifiedOnLookupKinds = 0x10 | HostFunctionKind | BuiltinKind | LazyCellKind | LazyClassKind | PropertyCallbackKind;

    // What the first value of the builtin and property-callback kinds is.
    using BuiltinGenerator = FunctionExecutable* (*)(VM&);
    using PropertyCallback = EncodedJSValue (*)(VM&, JSObject*);

    const char* name;
    uint64_t nameLengthPlusOne; // 0: never matches
    uint32_t attributes;
    uint8_t intrinsic;
    uint64_t firstValue;
    uint64_t secondValue;

    // The attributes of the property that reification defines.
    unsigned propertyAttributes() const { return attributes & 0xff; }
    bool hasKind(unsigned bits) const { return attributes & bits; }
};

struct StaticPropertyTable {
    // Flags. Bit 0: some entry is read-only or a custom accessor with a
    // setter. The others tell new structures of the class which kinds of
    // entries exist; no table built here sets them.
    static constexpr uint8_t HasSetterOrReadOnlyEntries = 0x01;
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
    const StaticPropertyIndexSlot* indexSlots() const { return static_cast<const StaticPropertyIndexSlot*>(index); }
    // The entry of a string key, or null (symbols never match).
    const StaticPropertyEntry* entry(const KTL::StringImpl* key) const;
};

// The nameLengthPlusOne of an entry named by a literal.
constexpr uint64_t staticPropertyNameLengthPlusOne(const char* name)
{
    uint64_t length = 0;
    while (name[length])
        ++length;
    return length + 1;
}

// The index mask of a table of count entries: index size minus one.
constexpr int32_t staticPropertyIndexMask(size_t count)
{
    size_t size = 2;
    while (size < 2 * count)
        size *= 2;
    return static_cast<int32_t>(size - 1);
}

// Fills an index of (mask + 1) head slots and count overflow slots, and
// answers the table's flags.
uint8_t buildStaticPropertyIndex(const StaticPropertyEntry*, size_t count, int32_t indexMask, StaticPropertyIndexSlot*);

// A table with its index, built at start-up from its entries, which must
// outlive it (a static array).
template<size_t count>
class StaticPropertyTableData {
public:
    explicit StaticPropertyTableData(const StaticPropertyEntry (&entries)[count], const ClassInfo* classForThis = nullptr)
        : table { static_cast<int32_t>(count), staticPropertyIndexMask(count), buildStaticPropertyIndex(entries, count, staticPropertyIndexMask(count), m_index), classForThis, entries, m_index }
    {
    }

    const StaticPropertyTable table;

private:
    StaticPropertyIndexSlot m_index[staticPropertyIndexMask(count) + 1 + count];
};

// The first entry of the key along the class chain with its table; both
// null when no table has the key.
struct StaticPropertyLookup {
    const StaticPropertyTable* table { nullptr };
    const StaticPropertyEntry* entry { nullptr };
};
StaticPropertyLookup findStaticPropertyEntry(const ClassInfo*, const KTL::StringImpl* key);
// The first entry of the key along the class chain, or null.
inline const StaticPropertyEntry* findStaticProperty(const ClassInfo* classInfo, const KTL::StringImpl* key)
{
    return findStaticPropertyEntry(classInfo, key).entry;
}

// Looks a name up in one table for an object and fills the slot: entries
// that are functions, accessors or lazily made values are reified first;
// constant integers and custom accessors answer from the table. False when
// the table has no such entry, when all static properties of the object are
// reified already, or when reification threw (the exception pending).
bool getStaticPropertySlotFromTable(VM&, const ClassInfo* classForThis, const StaticPropertyTable&, JSObject*, PropertyName, PropertySlot&);

// Defines the own property of one entry on the object.
void reifyStaticEntry(VM&, const ClassInfo* classForThis, PropertyName, const StaticPropertyEntry&, JSObject&);
// An accessor entry: a getter function, no setter. Defines nothing when the
// getter's name cannot be made.
void reifyStaticGetter(VM&, const StaticPropertyEntry&, JSObject&, PropertyName);
// Reifies the entry unless the object has the property already, then fills
// the slot from the own property. False when all static properties were
// reified already or reification threw; a reification that defines nothing
// ends the process.
bool reifyStaticEntryForSlot(VM&, const ClassInfo* classForThis, const StaticPropertyEntry&, JSObject&, PropertyName, PropertySlot&);
// The name of an entry: single characters through the VM's shared strings.
Identifier staticPropertyEntryIdentifier(VM&, const StaticPropertyEntry&);
// Adds the names of the object's static entries in table order, class by
// class up the chain, reified or not (the collector drops repeats), unless
// the structure says every entry is reified and so listed with the
// structure's names. With Exclude, entries that are not enumerable, in the
// table or as redefined since, are left out. for-in gathers names this way
// without reifying anything.
void collectStaticPropertyNames(VM&, JSObject*, PropertyNameArray&, DontEnumPropertiesMode);
// "Static hashtable initialiation for <name> did not produce a property."
void reportStaticPropertyInitializationFailure(PropertyName);

} // namespace ZVN
