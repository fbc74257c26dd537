#pragma once

// A scope object of the scope chain: the object part, then the next scope
// outwards at byte 16. Also the four walks over a chain: planning how linked
// code reaches a variable, finding the object that holds a name, finding
// where a sloppy eval hoists a function, and collecting lexical names.

#include "ktl/containers/HashMap.h"
#include "ktl/containers/HashSet.h"
#include "ktl/text/StringHashTraits.h"
#include "runtime/function/ResolvePlan.h"
#include "runtime/object/JSObject.h"

namespace ZVN {

class Identifier;

class JSScope : public JSObject {
public:
    DECLARE_INFO;

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    JSScope* next() const { return m_next; }

    static constexpr ptrdiff_t offsetOfNext() { return 16; }

    // Module environments are answered as not holding the name and the
    // global object's own properties are planned without caching until
    // module records and the global object's variable storage exist.
    static ResolvePlan planResolution(JSGlobalObject*, unsigned depthOffset, JSScope*, const Identifier&, AccessKind, ResolveKind requested, InitializationKind);
    // The object that holds the name, the outermost scope's object when none
    // does, or null with an exception pending.
    static JSObject* resolve(JSGlobalObject*, JSScope*, const Identifier&);
    // Where a sloppy eval hoists a function declaration: the variable
    // object, undefined when hoisting is blocked, or null with an exception
    // pending.
    static JSValue resolveForHoisting(JSGlobalObject*, JSScope*, const Identifier&);

    using TDZNameSet = HashSet<RefPtr<StringImpl>, UniqueStringIdentityHash>;
    using PrivateNameMap = HashMap<RefPtr<StringImpl>, uint16_t, UniqueStringIdentityHash>;
    // Adds the lexical names and private names visible from the scope.
    // Module environments add their symbol tables only until module records
    // exist.
    static void collectTDZVariables(JSScope*, TDZNameSet&, PrivateNameMap&);

    // Whether a with-scope hides the name through Symbol.unscopables.
    static bool isBlockedByUnscopables(JSGlobalObject*, JSScope*, JSObject* scopeObject, const Identifier&);

    // The object a with-scope wraps; the scope itself for other scopes.
    JSObject* scopeObject();

protected:
    JSScope(VM& vm, Structure* structure, JSScope* next)
        : JSObject(vm, structure)
        , m_next(next)
    {
    }

private:
    JSScope* m_next;
};

} // namespace ZVN
