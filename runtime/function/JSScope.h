#pragma once

// A scope object of the scope chain: the object part, then the next scope
// outwards at byte 16.
//
// Stand-in until scopes are built: the layout and the next-scope link only.

#include "runtime/object/JSObject.h"

namespace ZVN {

class JSScope : public JSObject {
public:
    DECLARE_INFO;

    JSScope* next() const { return m_next; }

    static constexpr ptrdiff_t offsetOfNext() { return 16; }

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
