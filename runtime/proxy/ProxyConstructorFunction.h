#pragma once

// The Proxy constructor: "length" 2, "name" "Proxy" and Proxy.revocable; no
// "prototype". Calling it without new throws; new Proxy(target, handler)
// makes a proxy of one of the realm's two proxy structures whatever
// new.target is.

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

EncodedJSValue proxyConstructorCall(JSGlobalObject*, CallFrame*);
EncodedJSValue proxyConstructorConstruct(JSGlobalObject*, CallFrame*);
EncodedJSValue proxyRevocable(JSGlobalObject*, CallFrame*);

} // namespace ZVN
