#pragma once

// The arguments object that holds a copy of the argument values instead of
// aliasing the frame: strict functions, functions with a non-simple
// parameter list, and what a frame produces when asked for its arguments.
//
//   0 header   8 butterfly   16 callee
//
// The elements live in the butterfly; "length" is an ordinary DontEnum
// property at offset 64 (no inline slots). "callee" and Symbol.iterator are
// answered from `callee` until a put, delete, definition or full key listing
// concerns them; then they become own properties and `callee` is cleared.

#include "runtime/object/JSObject.h"

namespace ZVN {

class CallFrame;
class InlineCallFrame;

class ClonedArguments : public JSObject {
public:
    DECLARE_INFO;

    static constexpr uint32_t maximumLength = 1u << 28;

    // Null for a length above 2^28; null after "Out of memory" (thrown only
    // when a realm is given) when storage cannot be had. The elements are
    // left as holes: the caller stores every one, last to first, before
    // anything else allocates.
    static ClonedArguments* allocate(VM&, JSGlobalObject* throwingRealm, Structure*, JSObject* callee, uint32_t length, Butterfly* = nullptr);
    // Mode 0 copies the frame's arguments, mode 1 makes an empty object of
    // length 0, any other mode gives null.
    static ClonedArguments* createFromFrame(JSGlobalObject*, CallFrame*, InlineCallFrame*, unsigned mode);
    static ClonedArguments* createFromValues(JSGlobalObject*, Structure*, const JSValue* values, uint32_t length, JSObject* callee, Butterfly* = nullptr);
    static Structure* makeStructure(VM&, JSGlobalObject*, JSValue prototype, IndexingType);
    // The realm's structure for its current state (slow-put storage once it
    // is having a bad time), made on first use.
    static Structure* structureFor(JSGlobalObject*);

    JSObject* callee() const { return m_callee; }

    // ToLength of "length"; 0 with an exception pending.
    uint64_t length(JSGlobalObject*);
    void copyElements(JSGlobalObject*, JSValue* out, uint32_t first, uint32_t count);
    bool canIterateWithoutSideEffects();
    void materializeSpecialProperties(JSGlobalObject*);

    static bool put(JSCell*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&);
    static bool deleteProperty(JSCell*, JSGlobalObject*, PropertyName, DeletePropertySlot&);
    static bool getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&);
    static void ownSpecialKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);
    static bool defineOwnProperty(JSObject*, JSGlobalObject*, PropertyName, const PropertyDescriptor&, bool shouldThrow);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    static constexpr ptrdiff_t offsetOfCallee() { return 16; }
    static constexpr PropertyOffset lengthOffset = 64;

private:
    ClonedArguments(VM&, Structure*, Butterfly*);

    bool isSpecialName(VM&, PropertyName) const;
    bool hasTransitioned() const;

    JSObject* m_callee { nullptr };
};

} // namespace ZVN
