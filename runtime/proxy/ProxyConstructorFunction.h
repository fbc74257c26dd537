#pragma once

// The Proxy constructor: "length" 2, "name" "Proxy" and Proxy.revocable.
// Calling it without new throws. Skeleton: construction and
// Proxy.revocable throw a "not implemented yet" TypeError until the proxy
// objects exist.

#include "runtime/function/InternalFunction.h"

namespace ZVN {

class ProxyConstructorFunction final : public InternalFunction {
public:
    DECLARE_INFO;

    // Over Function.prototype: cell type 37, class record "Proxy".
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static ProxyConstructorFunction* create(VM&, Structure*);

private:
    using InternalFunction::InternalFunction;
    void finishCreation(VM&, JSGlobalObject*);
};

} // namespace ZVN
