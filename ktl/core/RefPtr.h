#pragma once

// RefPtr<T>: the nullable intrusive counted pointer used everywhere (the object
// provides ref() and deref()). adoptRef(T*) takes over a reference the caller
// already owns.

#include "ktl/core/Ref.h"

#include <cstddef>
#include <utility>

namespace KTL {

template<typename T>
RefPtr<T> adoptRef(T*);

template<typename T>
class RefPtr {
public:
    constexpr RefPtr() = default;
    constexpr RefPtr(std::nullptr_t) { }

    RefPtr(T* pointer)
        : m_ptr(pointer)
    {
        if (pointer)
            pointer->ref();
    }

    RefPtr(T& object)
        : m_ptr(&object)
    {
        object.ref();
    }

    RefPtr(const RefPtr& other)
        : m_ptr(other.m_ptr)
    {
        if (m_ptr)
            m_ptr->ref();
    }

    template<typename U>
    RefPtr(const RefPtr<U>& other)
        : m_ptr(other.get())
    {
        if (m_ptr)
            m_ptr->ref();
    }

    RefPtr(RefPtr&& other)
        : m_ptr(other.leakRef())
    {
    }

    template<typename U>
    RefPtr(RefPtr<U>&& other)
        : m_ptr(other.leakRef())
    {
    }

    template<typename U>
    RefPtr(const Ref<U>& other)
        : m_ptr(other.ptr())
    {
        m_ptr->ref();
    }

    template<typename U>
    RefPtr(Ref<U>&& other)
        : m_ptr(&other.leakRef())
    {
    }

    ~RefPtr()
    {
        if (T* pointer = m_ptr)
            pointer->deref();
    }

    RefPtr& operator=(const RefPtr& other)
    {
        RefPtr copy = other;
        swap(copy);
        return *this;
    }

    RefPtr& operator=(RefPtr&& other)
    {
        RefPtr moved = std::move(other);
        swap(moved);
        return *this;
    }

    template<typename U>
    RefPtr& operator=(Ref<U>&& other)
    {
        RefPtr moved = std::move(other);
        swap(moved);
        return *this;
    }

    RefPtr& operator=(T* pointer)
    {
        RefPtr copy = pointer;
        swap(copy);
        return *this;
    }

    RefPtr& operator=(std::nullptr_t)
    {
        clear();
        return *this;
    }

    void clear()
    {
        if (T* pointer = std::exchange(m_ptr, nullptr))
            pointer->deref();
    }

    void swap(RefPtr& other) { std::swap(m_ptr, other.m_ptr); }

    T* get() const { return m_ptr; }
    T* operator->() const
    {
        ASSERT(m_ptr);
        return m_ptr;
    }
    T& operator*() const
    {
        ASSERT(m_ptr);
        return *m_ptr;
    }
    explicit operator bool() const { return m_ptr; }
    bool operator!() const { return !m_ptr; }

    // Hands the reference to the caller, leaving this RefPtr null.
    T* leakRef() { return std::exchange(m_ptr, nullptr); }

    // A non-null RefPtr as a Ref (moves the reference).
    Ref<T> releaseNonNull()
    {
        ASSERT(m_ptr);
        return adoptRef(*leakRef());
    }

private:
    friend RefPtr adoptRef<T>(T*);

    enum AdoptTag { Adopt };
    RefPtr(T* pointer, AdoptTag)
        : m_ptr(pointer)
    {
    }

    T* m_ptr { nullptr };
};

template<typename T>
inline RefPtr<T> adoptRef(T* pointer)
{
    return RefPtr<T>(pointer, RefPtr<T>::Adopt);
}

template<typename T, typename U>
inline bool operator==(const RefPtr<T>& a, const RefPtr<U>& b)
{
    return a.get() == b.get();
}

template<typename T, typename U>
inline bool operator==(const RefPtr<T>& a, U* b)
{
    return a.get() == b;
}

template<typename T>
inline bool operator==(const RefPtr<T>& a, std::nullptr_t)
{
    return !a.get();
}

} // namespace KTL

using KTL::RefPtr;
