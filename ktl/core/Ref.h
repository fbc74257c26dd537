#pragma once

// Ref<T>: a non-null counted reference to an intrusively counted object (one
// with ref() and deref()). adoptRef takes over a reference the caller already
// owns, such as the one a new object starts with.

#include "ktl/core/Assertions.h"
#include "ktl/core/Compiler.h"

#include <utility>

namespace KTL {

template<typename T>
class Ref;
template<typename T>
class RefPtr;
template<typename T>
Ref<T> adoptRef(T&);

template<typename T>
class Ref {
public:
    Ref(T& object)
        : m_ptr(&object)
    {
        object.ref();
    }

    Ref(const Ref& other)
        : m_ptr(other.m_ptr)
    {
        m_ptr->ref();
    }

    template<typename U>
    Ref(const Ref<U>& other)
        : m_ptr(other.ptr())
    {
        m_ptr->ref();
    }

    Ref(Ref&& other)
        : m_ptr(&other.leakRef())
    {
    }

    template<typename U>
    Ref(Ref<U>&& other)
        : m_ptr(&other.leakRef())
    {
    }

    ~Ref()
    {
        if (m_ptr)
            m_ptr->deref();
    }

    Ref& operator=(const Ref& other)
    {
        Ref copy = other;
        swap(copy);
        return *this;
    }

    Ref& operator=(Ref&& other)
    {
        Ref moved = std::move(other);
        swap(moved);
        return *this;
    }

    Ref& operator=(T& object)
    {
        Ref copy = object;
        swap(copy);
        return *this;
    }

    void swap(Ref& other) { std::swap(m_ptr, other.m_ptr); }

    // A moved-from Ref is empty and may only be destroyed or assigned to.
    bool isHashTableDeletedValue() const { return !m_ptr; }

    T* operator->() const
    {
        ASSERT(m_ptr);
        return m_ptr;
    }
    T& get() const
    {
        ASSERT(m_ptr);
        return *m_ptr;
    }
    T* ptr() const
    {
        ASSERT(m_ptr);
        return m_ptr;
    }
    operator T&() const { return get(); }
    bool operator!() const { return false; }

    // Hands the reference to the caller, leaving this Ref empty.
    T& leakRef()
    {
        ASSERT(m_ptr);
        T* result = m_ptr;
        m_ptr = nullptr;
        return *result;
    }

private:
    friend Ref adoptRef<T>(T&);
    template<typename U>
    friend class Ref;

    enum AdoptTag { Adopt };
    Ref(T& object, AdoptTag)
        : m_ptr(&object)
    {
    }

    T* m_ptr;
};

template<typename T>
inline Ref<T> adoptRef(T& object)
{
    return Ref<T>(object, Ref<T>::Adopt);
}

template<typename T, typename U>
inline bool operator==(const Ref<T>& a, const Ref<U>& b)
{
    return a.ptr() == b.ptr();
}

template<typename T, typename U>
inline bool operator==(const Ref<T>& a, const U* b)
{
    return a.ptr() == b;
}

} // namespace KTL

using KTL::adoptRef;
using KTL::Ref;
