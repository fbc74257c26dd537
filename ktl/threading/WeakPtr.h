#pragma once

// WeakPtr<T>: a weak reference to a ThreadSafeWeakRefCounted object. It holds
// one weak count on the object's control block, so the block outlives the
// object, and answers null once the object is gone. The referenced object may
// die on any thread; one WeakPtr value itself is not meant to be changed by
// two threads at once (the locked weak reference of the locks does that).

#include "ktl/core/RefPtr.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <utility>

namespace KTL {

template<typename T>
class WeakPtr {
public:
    WeakPtr() = default;
    WeakPtr(std::nullptr_t) { }

    WeakPtr(T* object)
    {
        if (!object)
            return;
        m_block = &object->controlBlock();
        m_block->weakRef();
        m_object = object;
    }
    WeakPtr(T& object)
        : WeakPtr(&object)
    {
    }

    WeakPtr(const WeakPtr& other)
        : m_block(other.m_block)
        , m_object(other.m_object)
    {
        if (m_block)
            m_block->weakRef();
    }

    WeakPtr(WeakPtr&& other)
        : m_block(std::exchange(other.m_block, nullptr))
        , m_object(std::exchange(other.m_object, nullptr))
    {
    }

    ~WeakPtr()
    {
        if (m_block)
            m_block->weakDeref();
    }

    WeakPtr& operator=(const WeakPtr& other)
    {
        WeakPtr copy = other;
        swap(copy);
        return *this;
    }

    WeakPtr& operator=(WeakPtr&& other)
    {
        WeakPtr moved = std::move(other);
        swap(moved);
        return *this;
    }

    void swap(WeakPtr& other)
    {
        std::swap(m_block, other.m_block);
        std::swap(m_object, other.m_object);
    }

    void clear() { *this = nullptr; }

    // A strong reference to the object, or null once it is gone (or being
    // destroyed).
    RefPtr<T> get() const
    {
        if (!m_block || !m_block->tryStrongRef())
            return nullptr;
        return adoptRef(m_object);
    }

    bool expired() const { return !m_block || !m_block->objectIsAlive(); }
    explicit operator bool() const { return m_block; }
    WeakPtrControlBlock* controlBlock() const { return m_block; }

private:
    WeakPtrControlBlock* m_block { nullptr };
    T* m_object { nullptr };
};

} // namespace KTL

using KTL::WeakPtr;
