#pragma once

// The console object: logging, counting, timing, grouping and profiling
// methods, each turning its call into one operation on the realm's console
// sink and returning undefined. The realm has no console sink until the
// inspector installs one, so every method returns undefined at once and
// evaluates nothing; the sink operations come with the inspector's sink.

#include "runtime/object/JSFinalObject.h"

namespace ZVN {

class JSConsole final : public JSNonFinalObject {
public:
    DECLARE_INFO;

    // Over the given prototype: cell type 33, no inline slots.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSConsole* create(VM&, Structure*);
    // The methods in their order, then Symbol.toStringTag "console".
    void finishCreation(VM&, JSGlobalObject*);

private:
    using JSNonFinalObject::JSNonFinalObject;
};

} // namespace ZVN
