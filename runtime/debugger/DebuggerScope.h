#pragma once

// The scope objects the debugger hands out for the scopes of a paused
// frame.
//
// Stand-in: the class record and the realm's structure only; wrapping a
// scope and reading its variables are not built yet.

#include "runtime/object/JSObject.h"

namespace ZVN {

class DebuggerScope final : public JSObject {
public:
    DECLARE_INFO;
    // Without a prototype.
    static Structure* createStructure(VM&, JSGlobalObject*);
};

} // namespace ZVN
