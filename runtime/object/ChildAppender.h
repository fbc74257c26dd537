#pragma once

// The two visitors' appends under the names a class's visitChildren template
// uses, so that one list of a class's edges serves the marking visitor (its
// inline appends) and the abstract visitor (append when unmarked).
//
// ZVN_DEFINE_MARK_CHILDREN(Class, Parent) defines the class's two marking
// cell operations from it: the parent's first, then the class's own edges.
// Only a .cpp includes this (with heap/SlotVisitorInlines.h).

#include "heap/SlotVisitor.h"
#include "heap/SlotVisitorInlines.h"
#include "runtime/object/JSValue.h"

#include <type_traits>

namespace ZVN {

template<typename Visitor>
class ChildAppender {
public:
    explicit ChildAppender(Visitor& visitor)
        : m_visitor(visitor)
    {
    }

    void appendUnbarriered(const JSCell* cell)
    {
        if constexpr (std::is_same_v<Visitor, SlotVisitor>)
            m_visitor.appendUnbarriered(cell);
        else if (cell)
            m_visitor.appendIfUnmarked(const_cast<JSCell*>(cell));
    }
    void appendUnbarriered(JSValue value)
    {
        if constexpr (std::is_same_v<Visitor, SlotVisitor>)
            m_visitor.appendUnbarriered(value);
        else if (value.isCell())
            m_visitor.appendIfUnmarked(value.asCell());
    }
    void markAuxiliary(const void* memory)
    {
        if (memory)
            m_visitor.markAuxiliaryCell(memory);
    }
    Visitor& visitor() { return m_visitor; }

private:
    Visitor& m_visitor;
};

#define ZVN_DEFINE_MARK_CHILDREN(Class, Parent)                                  \
    void Class::markChildren(JSCell* cell, SlotVisitor& visitor)                 \
    {                                                                            \
        Parent::markChildren(cell, visitor);                                     \
        ChildAppender<SlotVisitor> appender(visitor);                            \
        visitChildren(cell, appender);                                           \
    }                                                                            \
    void Class::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor) \
    {                                                                            \
        Parent::markChildrenAbstract(cell, visitor);                             \
        ChildAppender<AbstractSlotVisitor> appender(visitor);                    \
        visitChildren(cell, appender);                                           \
    }

} // namespace ZVN
