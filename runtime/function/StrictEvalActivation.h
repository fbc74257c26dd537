#pragma once

// The scope that holds the variables a strict eval declares.
//
// Stand-in: the class record and the realm's structure only; creating the
// scope for an eval is not built yet.

#include "runtime/function/JSScope.h"

namespace ZVN {

class StrictEvalActivation final : public JSScope {
public:
    DECLARE_INFO;
    // Without a prototype.
    static Structure* createStructure(VM&, JSGlobalObject*);
};

} // namespace ZVN
