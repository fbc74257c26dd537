#pragma once

#include "heap/SlotVisitor.h"
#include "runtime/object/JSValue.h"

namespace ZVN {

// The abstract visitor's appends, under the names that root visiting code
// shares with the marking visitor, so one template visits for both.
class AbstractAppender {
public:
    explicit AbstractAppender(AbstractSlotVisitor& visitor)
        : m_visitor(visitor)
    {
    }
    void appendUnbarriered(const JSCell* cell) { m_visitor.appendIfUnmarked(const_cast<JSCell*>(cell)); }
    void appendUnbarriered(JSValue value)
    {
        if (value.isCell())
            m_visitor.appendIfUnmarked(value.asCell());
    }

private:
    AbstractSlotVisitor& m_visitor;
};

} // namespace ZVN
