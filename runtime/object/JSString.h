#pragma once

// The script string cell: the header and one word holding its string body.
// A word with bit 0 set would mark a rope; ropes are not built yet, so every
// string cell made here holds its body.

#include "ktl/text/String.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"

namespace ZVN {

class JSString : public JSCell {
public:
    DECLARE_INFO;

    static constexpr uintptr_t isRopeInPointer = 0x1;
    static constexpr size_t cellSize = 16;

    // A new cell holding the body (which must not be null).
    static JSString* create(VM&, String);

    bool isRope() const { return m_fiber & isRopeInPointer; }
    // The body, or null for a rope.
    StringImpl* tryGetValueImpl() const { return isRope() ? nullptr : reinterpret_cast<StringImpl*>(m_fiber); }
    unsigned length() const;
    // The characters as a string; ropes would be resolved first.
    String value(JSGlobalObject*) const;
    bool is8Bit() const;

    // Equality of the characters of two string cells.
    static bool equal(JSGlobalObject*, JSString*, JSString*);
    static bool equalSlowCase(JSGlobalObject*, JSString*, JSString*);

    // The string's own "length" and index properties.
    bool getStringPropertySlot(JSGlobalObject*, PropertyName, PropertySlot&);

    static constexpr ptrdiff_t offsetOfValue() { return 8; }

private:
    friend struct JSStringLayoutChecks;
    JSString(VM&, StringImpl*);

    uintptr_t m_fiber;
};
static_assert(sizeof(JSString) == 16);

JSString* jsString(VM&, String);
JSString* jsEmptyString(VM&);
// The VM's shared cell for a character below 256, a new cell otherwise.
JSString* jsSingleCharacterString(VM&, char16_t);

inline JSString* asString(JSValue value) { return static_cast<JSString*>(value.asCell()); }

} // namespace ZVN
