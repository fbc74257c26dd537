#pragma once

// Expected: a value-or-error result. One slot holding either the value or the
// error, followed by a one-byte has-value flag.

#include "ktl/core/Assertions.h"
#include "ktl/core/Compiler.h"

#include <new>
#include <type_traits>
#include <utility>

namespace KTL {

template<typename E>
class Unexpected {
public:
    explicit Unexpected(const E& error)
        : m_error(error)
    {
    }
    explicit Unexpected(E&& error)
        : m_error(std::move(error))
    {
    }
    const E& error() const& { return m_error; }
    E& error() & { return m_error; }
    E&& error() && { return std::move(m_error); }

private:
    E m_error;
};

template<typename E>
Unexpected(E) -> Unexpected<E>;

template<typename E>
Unexpected<std::decay_t<E>> makeUnexpected(E&& error)
{
    return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

template<typename T, typename E>
class [[nodiscard]] Expected {
public:
    Expected() requires std::is_default_constructible_v<T>
        : m_value(), m_hasValue(true)
    {
    }
    template<typename U = T>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Expected> && !std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>>)
        Expected(U&& value)
        : m_value(std::forward<U>(value))
        , m_hasValue(true)
    {
    }
    template<typename G>
    Expected(const Unexpected<G>& unexpected)
        : m_error(unexpected.error())
        , m_hasValue(false)
    {
    }
    template<typename G>
    Expected(Unexpected<G>&& unexpected)
        : m_error(std::move(unexpected).error())
        , m_hasValue(false)
    {
    }
    Expected(const Expected& other)
        : m_hasValue(other.m_hasValue)
    {
        if (m_hasValue)
            new (&m_value) T(other.m_value);
        else
            new (&m_error) E(other.m_error);
    }
    Expected(Expected&& other)
        : m_hasValue(other.m_hasValue)
    {
        if (m_hasValue)
            new (&m_value) T(std::move(other.m_value));
        else
            new (&m_error) E(std::move(other.m_error));
    }
    Expected& operator=(Expected other)
    {
        destroyContents();
        m_hasValue = other.m_hasValue;
        if (m_hasValue)
            new (&m_value) T(std::move(other.m_value));
        else
            new (&m_error) E(std::move(other.m_error));
        return *this;
    }
    ~Expected() { destroyContents(); }

    bool has_value() const { return m_hasValue; }
    explicit operator bool() const { return m_hasValue; }

    T& value() &
    {
        RELEASE_ASSERT(m_hasValue);
        return m_value;
    }
    const T& value() const&
    {
        RELEASE_ASSERT(m_hasValue);
        return m_value;
    }
    T&& value() &&
    {
        RELEASE_ASSERT(m_hasValue);
        return std::move(m_value);
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const&
    {
        RELEASE_ASSERT(!m_hasValue);
        return m_error;
    }
    E& error() &
    {
        RELEASE_ASSERT(!m_hasValue);
        return m_error;
    }

private:
    void destroyContents()
    {
        if (m_hasValue)
            m_value.~T();
        else
            m_error.~E();
    }

    union {
        T m_value;
        E m_error;
    };
    bool m_hasValue;
};

// What a done Expected<void, E> holds in the value's place: nothing.
struct ExpectedNoValue { };

// Done, or failed with an error; the error is alive only in the failed state.
// It is the general Expected over an empty value, with value() returning
// nothing, so the two share their construction, copying and error access.
template<typename E>
class [[nodiscard]] Expected<void, E> : private Expected<ExpectedNoValue, E> {
    using Base = Expected<ExpectedNoValue, E>;

public:
    Expected() = default;
    using Base::Base;

    using Base::has_value;
    using Base::operator bool;
    void value() const { RELEASE_ASSERT(has_value()); }

    using Base::error;
};

} // namespace KTL

using KTL::Expected;
using KTL::makeUnexpected;
using KTL::Unexpected;
