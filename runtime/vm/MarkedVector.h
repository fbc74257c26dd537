#pragma once

// A temporary list of values that the collector must see (typed-array code
// and the like fill one). Values start in the inline buffer, which lies on
// the stack with its owner; once they move to an out-of-line buffer that
// holds a cell, the vector registers with the heap that owns the cell, whose
// collector then visits it. A vector that cannot grow sets its overflow flag
// and drops the value; its owner tests the flag.

#include "ktl/containers/HashSet.h"
#include "ktl/core/Compiler.h"
#include "runtime/object/JSValue.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

class MarkedVectorBase {
public:
    static constexpr uint32_t maximumSizeBeforeDoubling = 0x3FFFFFFF;

    MarkedVectorBase(const MarkedVectorBase&) = delete;
    MarkedVectorBase& operator=(const MarkedVectorBase&) = delete;

    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    bool isEmpty() const { return !m_size; }
    bool hasOverflowed() const { return m_overflowed; }
    bool isRegistered() const { return m_markSet; }
    bool isInline() const { return m_buffer == inlineBuffer(); }
    JSValue at(size_t index) const { return JSValue::decode(m_buffer[index]); }

    // Inline while the value fits in the inline buffer; slowAppend otherwise.
    ALWAYS_INLINE void append(JSValue value)
    {
        if (LIKELY(m_size < m_capacity && isInline())) {
            m_buffer[m_size++] = JSValue::encode(value);
            return;
        }
        slowAppend(value);
    }
    void slowAppend(JSValue);

    // Tests: a vector that claims the given size and capacity, with no
    // buffer to write to (only the overflow path may run).
    void setSizeAndCapacityForTesting(uint32_t size, uint32_t capacity)
    {
        m_size = size;
        m_capacity = capacity;
    }

protected:
    explicit MarkedVectorBase(uint32_t inlineCapacity)
        : m_capacity(inlineCapacity)
        , m_buffer(inlineBuffer())
    {
    }
    ~MarkedVectorBase();

private:
    EncodedJSValue* inlineBuffer() const { return reinterpret_cast<EncodedJSValue*>(const_cast<MarkedVectorBase*>(this) + 1); }
    [[nodiscard]] bool expandCapacity(uint64_t newCapacity);
    void registerWith(JSCell*);

    uint8_t m_overflowed { 0 };
    uint32_t m_size { 0 };
    uint32_t m_capacity;
    EncodedJSValue* m_buffer;
    HashSet<void*>* m_markSet { nullptr };
};

static_assert(sizeof(MarkedVectorBase) == 32);

template<unsigned inlineCapacity>
class MarkedVector final : public MarkedVectorBase {
public:
    MarkedVector()
        : MarkedVectorBase(inlineCapacity)
    {
    }

private:
    EncodedJSValue m_inlineBuffer[inlineCapacity];
};

} // namespace ZVN
