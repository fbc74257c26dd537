#include "runtime/function/MarkedArgumentBuffer.h"

#include "ktl/core/Allocation.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/JSCell.h"
#include "runtime/vm/VM.h"

#include <cstring>

namespace ZVN {

struct MarkedArgumentBufferLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(MarkedArgumentBuffer, m_overflowed) == MarkedArgumentBuffer::offsetOfOverflowed());
    static_assert(ZVN_FIELD_OFFSET(MarkedArgumentBuffer, m_size) == MarkedArgumentBuffer::offsetOfSize());
    static_assert(ZVN_FIELD_OFFSET(MarkedArgumentBuffer, m_capacity) == MarkedArgumentBuffer::offsetOfCapacity());
    static_assert(ZVN_FIELD_OFFSET(MarkedArgumentBuffer, m_buffer) == MarkedArgumentBuffer::offsetOfBuffer());
    static_assert(ZVN_FIELD_OFFSET(MarkedArgumentBuffer, m_markSet) == MarkedArgumentBuffer::offsetOfMarkSet());
    static_assert(ZVN_FIELD_OFFSET(MarkedArgumentBuffer, m_inlineBuffer) == MarkedArgumentBuffer::offsetOfInlineBuffer());
};

MarkedArgumentBuffer::~MarkedArgumentBuffer()
{
    if (m_markSet)
        m_markSet->remove(this);
    if (!usesInlineBuffer())
        freeMemory(m_buffer);
}

void MarkedArgumentBuffer::registerWithHeap(JSCell* cell)
{
    m_markSet = &cell->vm().heap.markListSet();
    m_markSet->add(this);
}

int MarkedArgumentBuffer::expandCapacity(uint32_t newCapacity)
{
    void* memory = tryMalloc(8 * static_cast<size_t>(newCapacity)).get();
    if (!memory)
        return 1;
    auto* newBuffer = static_cast<JSValue*>(memory);
    for (uint32_t i = 0; i < m_size; ++i) {
        JSValue value = m_buffer[i];
        if (!m_markSet && value.isCell())
            registerWithHeap(value.asCell());
        newBuffer[i] = value;
    }
    if (!usesInlineBuffer())
        freeMemory(m_buffer);
    m_buffer = newBuffer;
    m_capacity = newCapacity;
    return 0;
}

int MarkedArgumentBuffer::slowAppend(JSValue value)
{
    if (m_size > maximumSize)
        return 1;
    if (m_size >= m_capacity && expandCapacity(m_capacity * 2))
        return 1;
    if (value.isCell() && !m_markSet)
        registerWithHeap(value.asCell());
    m_buffer[m_size++] = value;
    return 0;
}

} // namespace ZVN
