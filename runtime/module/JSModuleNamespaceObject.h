#pragma once

// The namespace object of a module: its exports as read-only properties.
//
// Stand-in: the class record and the realm's structure only; creation and
// the exotic property protocol are not built yet.

#include "runtime/object/JSObject.h"

namespace ZVN {

class JSModuleNamespaceObject final : public JSObject {
public:
    DECLARE_INFO;
    // Without a prototype.
    static Structure* createStructure(VM&, JSGlobalObject*);
};

} // namespace ZVN
