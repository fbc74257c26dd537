#include "runtime/vm/MarkedVector.h"

#include "heap/MarkedBlock.h"
#include "heap/PreciseAllocation.h"
#include "ktl/core/Allocation.h"
#include "runtime/vm/VM.h"

#include <cstring>

namespace ZVN {

MarkedVectorBase::~MarkedVectorBase()
{
    if (m_markSet)
        m_markSet->remove(this);
    if (!isInline())
        KTL::freeMemory(m_buffer);
}

void MarkedVectorBase::registerWith(JSCell* cell)
{
    VM* vm = PreciseAllocation::isPreciseCell(cell) ? PreciseAllocation::fromCell(cell)->vm() : MarkedBlock::blockFor(cell)->vm();
    m_markSet = &vm->heap.markedVectorSet();
    m_markSet->add(this);
}

bool MarkedVectorBase::expandCapacity(uint64_t newCapacity)
{
    KTL::TryAllocationResult result = KTL::tryMalloc(newCapacity * sizeof(EncodedJSValue));
    auto* newBuffer = static_cast<EncodedJSValue*>(result.get());
    if (!newBuffer)
        return false;
    memcpy(newBuffer, m_buffer, m_size * sizeof(EncodedJSValue));
    bool wasInline = isInline();
    if (!wasInline)
        KTL::freeMemory(m_buffer);
    m_buffer = newBuffer;
    m_capacity = static_cast<uint32_t>(newCapacity);
    // Off the stack, cells already held are no longer found by the stack
    // scan: register for them now.
    if (wasInline && !m_markSet) {
        for (uint32_t i = 0; i < m_size; ++i) {
            JSValue value = JSValue::decode(m_buffer[i]);
            if (value.isCell()) {
                registerWith(value.asCell());
                break;
            }
        }
    }
    return true;
}

void MarkedVectorBase::slowAppend(JSValue value)
{
    if (m_size == m_capacity) {
        if (m_size > maximumSizeBeforeDoubling || !expandCapacity(m_size ? static_cast<uint64_t>(m_size) * 2 : 1)) {
            m_overflowed = 1;
            return;
        }
    }
    m_buffer[m_size++] = JSValue::encode(value);
    if (isInline() || m_markSet)
        return;
    if (value.isCell())
        registerWith(value.asCell());
}

} // namespace ZVN
