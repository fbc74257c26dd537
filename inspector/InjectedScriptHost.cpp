#include "inspector/InjectedScriptHost.h"

#include "ktl/core/Assertions.h"

namespace ZVN {

InjectedScriptHost::~InjectedScriptHost() = default;

void InjectedScriptHost::deref()
{
    RELEASE_ASSERT_WITH_MESSAGE(m_refCount, "The injected script host was released once too often");
    if (m_refCount == 1) {
        delete this;
        return;
    }
    --m_refCount;
}

JSValue InjectedScriptHost::subtype(JSGlobalObject*, JSValue)
{
    return jsUndefined();
}

JSValue InjectedScriptHost::getInternalProperties(VM&, JSGlobalObject*, JSValue)
{
    return JSValue();
}

bool InjectedScriptHost::isHTMLAllCollection(VM&, JSValue)
{
    return false;
}

} // namespace ZVN
