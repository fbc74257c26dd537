#pragma once

// The scope a with statement puts on the chain: names resolve through the
// object it wraps.
//
// Stand-in: creation and the wrapped object only; marking is not written yet.

#include "runtime/function/JSScope.h"

namespace ZVN {

class JSWithScope : public JSScope {
public:
    DECLARE_INFO;

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    static Structure* createStructure(VM&, JSGlobalObject*);
    static JSWithScope* create(VM&, Structure*, JSScope* next, JSObject* object);

    JSObject* object() const { return m_object; }

    static constexpr ptrdiff_t offsetOfObject() { return 24; }

private:
    JSWithScope(VM&, Structure*, JSScope* next, JSObject*);

    JSObject* m_object;
};

} // namespace ZVN
