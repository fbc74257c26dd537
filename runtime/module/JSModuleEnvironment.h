#pragma once

// The scope of a module's top-level bindings, including its imports.
//
// Stand-in: the class record and the realm's structure only; creation and
// the import bindings are not built yet.

#include "runtime/function/JSLexicalEnvironment.h"

namespace ZVN {

class JSModuleEnvironment final : public JSLexicalEnvironment {
public:
    DECLARE_INFO;
    // Without a prototype.
    static Structure* createStructure(VM&, JSGlobalObject*);
};

} // namespace ZVN
