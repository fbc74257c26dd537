#pragma once

// A first-in-first-out ring buffer: a start index, an end index and a
// capacity mask over one heap buffer. It is full when one more entry would
// make the end meet the start; it then grows to 16 entries the first time and
// doubles afterwards. Growing past 2^27 entries, and taking from an empty
// deque, end the process. Appending while there is room and taking from the
// front stay inline.

#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/Compiler.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace KTL {

template<typename T>
class Deque {
public:
    static constexpr size_t initialCapacity = 16;
    static constexpr size_t maximumCapacity = size_t(1) << 27;

    Deque() = default;
    ~Deque() { clear(); }
    Deque(const Deque&) = delete;
    Deque& operator=(const Deque&) = delete;

    bool isEmpty() const { return m_start == m_end; }
    size_t size() const { return m_buffer ? ((m_end - m_start) & m_mask) : 0; }
    size_t capacity() const { return m_buffer ? m_mask + 1 : 0; }

    // The entry at position i from the front.
    T& at(size_t index)
    {
        ASSERT(index < size());
        return m_buffer[(m_start + index) & m_mask];
    }
    const T& at(size_t index) const
    {
        ASSERT(index < size());
        return m_buffer[(m_start + index) & m_mask];
    }
    T& first()
    {
        RELEASE_ASSERT(!isEmpty());
        return m_buffer[m_start];
    }

    template<typename U>
    ALWAYS_INLINE void append(U&& value)
    {
        if (UNLIKELY(!m_buffer || ((m_end + 1) & m_mask) == m_start))
            expandCapacity();
        new (&m_buffer[m_end]) T(std::forward<U>(value));
        m_end = (m_end + 1) & m_mask;
    }

    ALWAYS_INLINE T takeFirst()
    {
        RELEASE_ASSERT(!isEmpty());
        T value = std::move(m_buffer[m_start]);
        m_buffer[m_start].~T();
        m_start = (m_start + 1) & m_mask;
        return value;
    }

    // Empties the deque and frees its storage.
    void clear()
    {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            while (!isEmpty())
                takeFirst();
        }
        freeMemory(m_buffer);
        m_buffer = nullptr;
        m_start = 0;
        m_end = 0;
        m_mask = 0;
    }

private:
    NEVER_INLINE void expandCapacity()
    {
        size_t oldCapacity = capacity();
        size_t newCapacity = oldCapacity ? oldCapacity * 2 : initialCapacity;
        RELEASE_ASSERT(oldCapacity < maximumCapacity);
        T* newBuffer = static_cast<T*>(mallocOrCrash(newCapacity * sizeof(T)));
        size_t count = size();
        for (size_t i = 0; i < count; ++i) {
            T& entry = m_buffer[(m_start + i) & m_mask];
            new (&newBuffer[i]) T(std::move(entry));
            entry.~T();
        }
        freeMemory(m_buffer);
        m_buffer = newBuffer;
        m_start = 0;
        m_end = count;
        m_mask = newCapacity - 1;
    }

    size_t m_start { 0 };
    size_t m_end { 0 };
    size_t m_mask { 0 };
    T* m_buffer { nullptr };
};

} // namespace KTL

using KTL::Deque;
