#pragma once

// The script-visible regular expression object: one compiled pattern (a
// RegExp cell, shared through the VM's pattern cache) and the object's own
// "lastIndex", which is a field rather than a stored property.
//
//   0 header   8 butterfly (null at creation)
//   16 regExpAndFlags: the pattern in bits 3-63; bit 0 "lastIndex" is not
//      writable, bit 1 legacy features are disabled, bit 2 the shared object
//      of a literal site
//   24 lastIndex (int32 0 at creation)
//
// Stand-in until compiled patterns and matching exist: the pattern pointer
// may be null, and making "lastIndex" read-only does not yet fire the
// realm's lastIndex-writable watchpoint set.

#include "runtime/object/JSObject.h"
#include "runtime/object/TypeInfo.h"

namespace ZVN {

class RegExp;

class RegExpObject final : public JSObject {
public:
    using Base = JSObject;
    DECLARE_INFO;

    static constexpr uintptr_t lastIndexIsNotWritableFlag = 1;
    static constexpr uintptr_t legacyFeaturesDisabledFlag = 2;
    static constexpr uintptr_t sharedLiteralObjectFlag = 4;
    static constexpr uintptr_t flagsMask = 7;
    static constexpr uint8_t inlineTypeFlags = HasCustomGetOwnProperty;

    // Legacy features are enabled for RegExp itself, disabled for subclasses.
    static RegExpObject* create(VM&, Structure*, RegExp*, bool areLegacyFeaturesEnabled);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);

    RegExp* regExp() const { return reinterpret_cast<RegExp*>(m_regExpAndFlags & ~flagsMask); }
    bool lastIndexIsWritable() const { return !(m_regExpAndFlags & lastIndexIsNotWritableFlag); }
    bool areLegacyFeaturesEnabled() const { return !(m_regExpAndFlags & legacyFeaturesDisabledFlag); }
    JSValue lastIndex() const { return m_lastIndex; }
    // Stores the value (writable or not: the callers check).
    void setLastIndex(VM&, JSValue);

    static bool put(JSCell*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&);
    static bool deleteProperty(JSCell*, JSGlobalObject*, PropertyName, DeletePropertySlot&);
    static bool getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&);
    static void ownSpecialKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);
    static bool defineOwnProperty(JSObject*, JSGlobalObject*, PropertyName, const PropertyDescriptor&, bool shouldThrow);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    static constexpr ptrdiff_t offsetOfRegExpAndFlags() { return 16; }
    static constexpr ptrdiff_t offsetOfLastIndex() { return 24; }

private:
    friend struct RegExpObjectLayoutChecks;
    RegExpObject(VM&, Structure*, RegExp*, bool areLegacyFeaturesEnabled);

    uintptr_t m_regExpAndFlags;
    JSValue m_lastIndex;
};

// The put-slot setters of "lastIndex": store when writable; otherwise the
// strict one throws "Attempted to assign to readonly property." and both
// answer false.
bool regExpObjectSetLastIndexStrict(JSGlobalObject*, EncodedJSValue thisValue, EncodedJSValue value, PropertyName);
bool regExpObjectSetLastIndexNonStrict(JSGlobalObject*, EncodedJSValue thisValue, EncodedJSValue value, PropertyName);

} // namespace ZVN
