#pragma once

// The growable list of values that runtime code fills before it calls or
// constructs a function, also used as a scratch list by builtins. It lives
// where the collector's marking cannot see it (the native stack, inside
// other objects), so at the first cell it holds it registers with its VM's
// heap, which marks every value of every registered buffer; it leaves the
// heap's set when it dies. A buffer is neither copied nor moved.
//
// Growth doubles the capacity from the 8 inline values; appending to a full
// buffer of more than 2^30 - 1 values, or failing to allocate, sets the
// overflow flag instead, which whoever finishes filling the buffer tests
// (throwing "Out of memory" rather than using it).

#include "ktl/containers/HashSet.h"
#include "ktl/core/Compiler.h"
#include "runtime/object/JSValue.h"

#include <cstdint>

namespace ZVN {

class MarkedArgumentBuffer {
public:
    static constexpr uint32_t inlineCapacity = 8;
    static constexpr uint32_t maximumSize = (1u << 30) - 1;

    MarkedArgumentBuffer() = default;
    ~MarkedArgumentBuffer();
    MarkedArgumentBuffer(const MarkedArgumentBuffer&) = delete;
    MarkedArgumentBuffer& operator=(const MarkedArgumentBuffer&) = delete;

    uint32_t size() const { return m_size; }
    uint32_t capacity() const { return m_capacity; }
    bool isEmpty() const { return !m_size; }
    bool hasOverflowed() const { return m_overflowed; }
    // Registered with the heap: the buffer has held a cell.
    bool isRegistered() const { return m_markSet; }
    HashSet<MarkedArgumentBuffer*>* markSet() const { return m_markSet; }

    JSValue at(uint32_t index) const { return index < m_size ? m_buffer[index] : jsUndefined(); }
    const JSValue* data() const { return m_buffer; }

    ALWAYS_INLINE void append(JSValue value)
    {
        if (UNLIKELY(m_size >= m_capacity)) {
            if (slowAppend(value))
                m_overflowed = true;
            return;
        }
        if (value.isCell() && !m_markSet)
            registerWithHeap(value.asCell());
        m_buffer[m_size++] = value;
    }
    void removeLast()
    {
        if (m_size)
            --m_size;
    }
    void clear() { m_size = 0; }
    // For owners that reuse one buffer for many calls, or refuse a count
    // before appending anything.
    void setOverflowed(bool overflowed) { m_overflowed = overflowed; }

    // Makes room for the count of values a caller knows it will append.
    void ensureCapacity(uint32_t requested)
    {
        if (requested > m_capacity && expandCapacity(requested))
            m_overflowed = true;
    }

    // 0 on success; 1 when the new storage could not be allocated (the
    // buffer is then unchanged).
    int expandCapacity(uint32_t newCapacity);
    // Appends to a full buffer, doubling it; 1 when the buffer cannot grow.
    int slowAppend(JSValue);

    static constexpr ptrdiff_t offsetOfOverflowed() { return 0; }
    static constexpr ptrdiff_t offsetOfSize() { return 4; }
    static constexpr ptrdiff_t offsetOfCapacity() { return 8; }
    static constexpr ptrdiff_t offsetOfBuffer() { return 16; }
    static constexpr ptrdiff_t offsetOfMarkSet() { return 24; }
    static constexpr ptrdiff_t offsetOfInlineBuffer() { return 32; }

private:
    friend struct MarkedArgumentBufferLayoutChecks;
    friend class MarkedArgumentBufferTest;

    void registerWithHeap(JSCell*);
    bool usesInlineBuffer() const { return m_buffer == m_inlineBuffer; }

    uint8_t m_overflowed { 0 };
    uint32_t m_size { 0 };
    uint32_t m_capacity { inlineCapacity };
    JSValue* m_buffer { m_inlineBuffer };
    HashSet<MarkedArgumentBuffer*>* m_markSet { nullptr };
    JSValue m_inlineBuffer[inlineCapacity];
};

} // namespace ZVN
