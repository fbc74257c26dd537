#pragma once

// The realm's null setters: the setter an accessor pair holds when it was
// given none. One ignores the assignment (returns undefined), the other
// throws "Attempted to assign to readonly property.". Both are internal
// function cells without a construct operation; accessor pairs recognise
// them by their cell type.

#include "runtime/function/InternalFunction.h"

namespace ZVN {

class NullSetterFunction final : public InternalFunction {
public:
    DECLARE_INFO;

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // Length 0, the empty name.
    static NullSetterFunction* create(VM&, Structure*, bool ignoresAssignment);

private:
    NullSetterFunction(VM&, Structure*, NativeFunction call);
};

} // namespace ZVN
