#pragma once

// The revoke function of Proxy.revocable: "length" 0, "name" empty, not a
// constructor. Its first call revokes its proxy and lets go of it; later
// calls do nothing.
//
//   0-47 the internal function   48 the proxy (null once used)

#include "runtime/function/InternalFunction.h"

namespace ZVN {

class ProxyObject;

class ProxyRevoke final : public InternalFunction {
public:
    DECLARE_INFO;

    // Over Function.prototype: cell type 37, class record "ProxyRevoke".
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static ProxyRevoke* create(VM&, Structure*, ProxyObject*);

    JSValue proxy() const { return m_proxy; }

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

private:
    friend struct ProxyRevokeLayoutChecks;
    friend EncodedJSValue proxyRevokeCall(JSGlobalObject*, CallFrame*);
    ProxyRevoke(VM&, Structure*, ProxyObject*);

    JSValue m_proxy;
};

EncodedJSValue proxyRevokeCall(JSGlobalObject*, CallFrame*);

} // namespace ZVN
