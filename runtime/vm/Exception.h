#pragma once

// The cell that carries a thrown value while it is the VM's pending exception.
// Stand-in: it holds the value only; stack traces come with the VM's throw
// operations.

#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"

namespace ZVN {

class Exception : public JSCell {
public:
    DECLARE_INFO;

    static Exception* create(VM&, JSValue thrownValue);
    static Structure* createStructure(VM&);

    JSValue value() const { return m_value; }

    static constexpr ptrdiff_t offsetOfValue() { return 8; }

private:
    friend struct ExceptionLayoutChecks;
    Exception(VM&, JSValue);

    JSValue m_value;
};

} // namespace ZVN
