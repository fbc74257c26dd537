#pragma once

// The global this value of a realm: a small object that stands for the
// realm's global object and passes every property operation on to it.
// Script never holds the global object itself.
//
//   0 header   8 butterfly (null)   16 target (the global object)

#include "runtime/object/JSObject.h"

namespace ZVN {

class JSGlobalProxy final : public JSObject {
public:
    DECLARE_INFO;

    // Inline and out-of-line type flags of the realm's proxy structure.
    static constexpr uint8_t inlineTypeFlags = 0x18;
    static constexpr uint16_t outOfLineTypeFlags = 0x2502;

    // The proxy's structure: the realm as realm, the given prototype, no
    // indexing and no inline capacity.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSGlobalProxy* create(VM&, Structure*, JSGlobalObject* target);

    JSGlobalObject* target() const { return m_target; }
    static constexpr ptrdiff_t offsetOfTarget() { return 16; }

    // Forwarded to the same operation of the target's class.
    static bool put(JSCell*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&);
    static bool putIndex(JSCell*, JSGlobalObject*, uint32_t, JSValue, bool shouldThrow);
    static bool deleteProperty(JSCell*, JSGlobalObject*, PropertyName, DeletePropertySlot&);
    static bool deleteIndex(JSCell*, JSGlobalObject*, uint32_t);
    static bool getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&);
    static bool getOwnIndex(JSObject*, JSGlobalObject*, uint32_t, PropertySlot&);
    static void ownKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);
    static bool defineOwnProperty(JSObject*, JSGlobalObject*, PropertyName, const PropertyDescriptor&, bool shouldThrow);
    static bool preventExtensions(JSObject*, JSGlobalObject*);
    static bool isExtensible(JSObject*, JSGlobalObject*);
    static bool setPrototypeOf(JSObject*, JSGlobalObject*, JSValue prototype, bool shouldThrow);
    static JSValue getPrototypeOf(JSObject*, JSGlobalObject*);

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

private:
    friend struct JSGlobalProxyLayoutChecks;
    JSGlobalProxy(VM&, Structure*, JSGlobalObject* target);

    JSGlobalObject* m_target;
};

} // namespace ZVN
