#pragma once

// The Reflect namespace object. Skeleton: its functions have their real
// names, lengths and attributes and throw a "not implemented yet" TypeError
// until the Object/Reflect work completes them.

#include "runtime/object/JSFinalObject.h"

namespace ZVN {

class ReflectObject final : public JSNonFinalObject {
public:
    DECLARE_INFO;

    // Over the given prototype: cell type 33, no inline slots.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static ReflectObject* create(VM&, Structure*);
    void finishCreation(VM&, JSGlobalObject*);

private:
    using JSNonFinalObject::JSNonFinalObject;
};

} // namespace ZVN
