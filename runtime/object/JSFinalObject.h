#pragma once

// Plain objects. Every ordinary object made with a given prototype, by the
// runtime's construct paths, the Object constructor or code called from
// optimized code, is a final object: the cell header, a null butterfly and
// its inline property slots, all empty at first.

#include "runtime/object/JSObject.h"

namespace ZVN {

// The record of objects that other classes may extend.
class JSNonFinalObject : public JSObject {
public:
    DECLARE_INFO;

protected:
    using JSObject::JSObject;
};

class JSFinalObject final : public JSNonFinalObject {
public:
    DECLARE_INFO;

    static constexpr unsigned maxInlineCapacity = 64;

    // The size of an object with that many inline slots, in 16-byte steps.
    static constexpr size_t allocationSizeStep(unsigned inlineCapacity) { return (inlineCapacity * 8 + 31) / 16; }

private:
    friend JSObject* constructEmptyObject(JSGlobalObject*, JSObject*, unsigned);
    using JSNonFinalObject::JSNonFinalObject;
};

// A new plain object of the realm with the given prototype (an object or
// null) and inline capacity (at most 64). Objects made with the same
// prototype and capacity share the realm's cached structure. Never null:
// exhausted memory ends the process.
JSObject* constructEmptyObject(JSGlobalObject*, JSObject* prototype, unsigned inlineCapacity);

} // namespace ZVN
