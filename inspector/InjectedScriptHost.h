#pragma once

// The native side of the injected script's host object: one per realm
// inspector, owned (counted) by the injected script registry and by every
// wrapper cell made for it. An embedder that knows more kinds of object
// overrides the three questions.
//
// Stand-in: no wrapper cell (JSInjectedScriptHost) or host function exists
// yet: there is no wrapper table, and clearing the wrappers does nothing.

#include "ktl/core/Allocation.h"
#include "ktl/text/String.h"
#include "runtime/object/JSValue.h"

#include <cstdint>
#include <optional>

namespace ZVN {

class JSGlobalObject;
class VM;

class InjectedScriptHost {
    KTL_MAKE_FAST_ALLOCATED;

public:
    InjectedScriptHost() = default;
    virtual ~InjectedScriptHost();
    InjectedScriptHost(const InjectedScriptHost&) = delete;
    InjectedScriptHost& operator=(const InjectedScriptHost&) = delete;

    // A plain count, starting at 1; the host deletes itself when it drops
    // from 1.
    void ref() { ++m_refCount; }
    void deref();
    uint32_t refCount() const { return m_refCount; }

    // The base answers nothing: undefined, the empty value and false.
    virtual JSValue subtype(JSGlobalObject*, JSValue);
    virtual JSValue getInternalProperties(VM&, JSGlobalObject*, JSValue);
    virtual bool isHTMLAllCollection(VM&, JSValue);

    // Lets the collector reclaim the wrapper cells made so far.
    void clearWrappers() { }

    // Unset at first; set (possibly to a null string) by the runtime
    // domain's "setSavedResultAlias".
    const std::optional<String>& savedResultAlias() const { return m_savedResultAlias; }
    void setSavedResultAlias(const String& alias) { m_savedResultAlias = alias; }

private:
    uint32_t m_refCount { 1 };
    std::optional<String> m_savedResultAlias;
};

} // namespace ZVN
