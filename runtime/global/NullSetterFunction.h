#pragma once

// The realm's null setters: the setter an accessor pair holds when it was
// given none. One ignores the assignment (returns undefined), the other
// throws "Attempted to assign to readonly property.". Accessor pairs
// recognise both by their cell type.

#include "runtime/function/JSFunction.h"

namespace ZVN {

class NullSetterFunction final : public JSFunction {
public:
    DECLARE_INFO;

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // No construct operation, length 0, the empty name.
    static NullSetterFunction* create(VM&, Structure*, bool ignoresAssignment);

private:
    NullSetterFunction(VM&, Structure*, JSObject* scope, JSCell* executable);
};

} // namespace ZVN
