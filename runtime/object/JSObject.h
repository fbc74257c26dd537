#pragma once

// An object is the cell header, a butterfly pointer and inline property slots
// (slot i at byte 16 + 8 x i). The butterfly points between the out-of-line
// named properties (stored downwards) and the indexed elements.
//
// Only the get protocol and what it reads are here so far: named puts,
// definitions, deletion, indexed storage and butterflies come with their own
// operations, and until then the root object class keeps the cell defaults
// for them (which end the process).

#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"
#include "runtime/object/PropertyOffset.h"

namespace ZVN {

class Butterfly;

class JSObject : public JSCell {
public:
    DECLARE_INFO;

    static constexpr ptrdiff_t inlineStorageOffset = 16;

    static size_t allocationSize(unsigned inlineCapacity) { return inlineStorageOffset + 8 * static_cast<size_t>(inlineCapacity); }
    // An object with the structure's inline capacity and no butterfly.
    static JSObject* create(VM&, Structure*);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype, unsigned inlineCapacity = 6);

    Butterfly* butterfly() const { return m_butterfly; }
    void setButterflyDirectly(Butterfly* butterfly) { m_butterfly = butterfly; }

    JSValue* inlineStorage() { return reinterpret_cast<JSValue*>(reinterpret_cast<char*>(this) + inlineStorageOffset); }
    const JSValue* inlineStorage() const { return reinterpret_cast<const JSValue*>(reinterpret_cast<const char*>(this) + inlineStorageOffset); }
    JSValue* locationForOffset(PropertyOffset);
    JSValue getDirect(PropertyOffset offset) { return *locationForOffset(offset); }
    // Stores at an offset the structure already records, with a write barrier.
    void putDirectOffset(VM&, PropertyOffset, JSValue);

    // The prototype as the structure gives it: the stored one, or inline slot
    // 0 when the structure stores none. No hook runs.
    JSValue getPrototypeDirect() const;
    // Through the class's getPrototypeOf when the inline flags ask for it.
    JSValue getPrototype(JSGlobalObject*);

    bool getPropertySlot(JSGlobalObject*, PropertyName, PropertySlot&);
    bool getPropertySlot(JSGlobalObject*, uint32_t index, PropertySlot&);
    JSValue get(JSGlobalObject*, PropertyName);
    JSValue get(JSGlobalObject*, uint64_t index);
    // The own indexed property only; the empty value when there is none.
    JSValue getDirectIndex(JSGlobalObject*, uint32_t index);
    // The side-effect-free read of indexed storage; empty when nothing is stored.
    JSValue tryGetIndexQuickly(uint32_t index) const;

    // Looks the key up in the structure's own records: the property table,
    // then the static tables of the class chain. Fills the slot on a hit.
    bool getOwnNonIndexPropertyFromStructure(VM&, Structure*, PropertyName, PropertySlot&);

    static bool getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&);
    static bool getOwnIndex(JSObject*, JSGlobalObject*, uint32_t, PropertySlot&);
    static JSValue getPrototypeOf(JSObject*, JSGlobalObject*);

    // HasProperty along the prototype chain; false also when an exception
    // is pending. The enumerable forms answer whether the first object that
    // has the name has it as enumerable.
    bool hasProperty(JSGlobalObject*, PropertyName);
    bool hasPropertyAtIndex(JSGlobalObject*, uint32_t index);
    bool hasPropertyAt64BitIndex(JSGlobalObject*, uint64_t index);
    bool hasEnumerableProperty(JSGlobalObject*, PropertyName);
    bool hasEnumerablePropertyAtIndex(JSGlobalObject*, uint32_t index);

    // Own property names (see OwnPropertyNames.h). A plain object has no
    // special names.
    // The ordinary own keys: indexed names, then the other names.
    static void ownKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);
    static void ownSpecialKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);
    static void getOwnIndexedPropertyNames(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);
    static void getOwnNonIndexPropertyNames(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);
    // The ownKeys of the object and of each prototype, into one collector.
    static void getPropertyNamesAlongChain(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);

    // OrdinaryToPrimitive and ToString of an object.
    JSValue toPrimitive(JSGlobalObject*, PreferredPrimitiveType = NoPreference) const;
    JSString* toString(JSGlobalObject*) const;

    static constexpr ptrdiff_t offsetOfButterfly() { return 8; }

    // Root object class defaults for the named operations.
    static bool deleteProperty(JSCell*, JSGlobalObject*, PropertyName, DeletePropertySlot&);
    static bool preventExtensions(JSObject*, JSGlobalObject*);
    static bool isExtensible(JSObject*, JSGlobalObject*);
    static bool setPrototypeOf(JSObject*, JSGlobalObject*, JSValue prototype, bool shouldThrow);
    static size_t memoryFootprint(JSCell*);
    // Stores a null or object prototype without checks: in inline slot 0 for
    // a poly-proto structure, else by a prototype transition.
    void setPrototypeDirect(VM&, JSValue prototype);
    // Moves the object to a structure made from its current one.
    void setStructureAfterTransition(VM&, Structure*);
    // Before an object serves as a prototype its structure says so, which
    // lets caches of objects inheriting from it be shared.
    void markAsPrototype(VM&);

protected:
    JSObject(VM&, Structure*, Butterfly* = nullptr);

private:
    friend struct JSObjectLayoutChecks;
    bool getPropertySlotSlowWalk(JSGlobalObject*, JSObject* first, JSObject* current, PropertyName, PropertySlot&);

    Butterfly* m_butterfly;
};
static_assert(sizeof(JSObject) == 16);

inline JSObject* asObject(JSCell* cell) { return static_cast<JSObject*>(cell); }
inline JSObject* asObject(JSValue value) { return static_cast<JSObject*>(value.asCell()); }

} // namespace ZVN
