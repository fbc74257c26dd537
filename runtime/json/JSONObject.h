#pragma once

// The JSON namespace object. Skeleton: parse, stringify, rawJSON and
// isRawJSON have their real names, lengths and attributes and throw a "not
// implemented yet" TypeError until the JSON work completes them.

#include "runtime/object/JSFinalObject.h"

namespace ZVN {

class JSONObject final : public JSNonFinalObject {
public:
    DECLARE_INFO;

    // Over the given prototype: cell type 33, no inline slots.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSONObject* create(VM&, Structure*);
    void finishCreation(VM&, JSGlobalObject*);

private:
    using JSNonFinalObject::JSNonFinalObject;
};

} // namespace ZVN
