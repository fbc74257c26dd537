#include "assembler/AssemblerBuffer.h"

#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/Config.h"
#include "ktl/threading/ThreadSpecific.h"

namespace ZVN {

AssemblerData::~AssemblerData()
{
    if (!isInline())
        freeMemory(m_buffer);
}

NEVER_INLINE void AssemblerData::grow()
{
    uint32_t newCapacity = m_capacity + m_capacity / 2;
    if (UNLIKELY(newCapacity < m_capacity))
        crashWithInfo(__LINE__, nullptr, nullptr);
    uint8_t* newBuffer;
    if (isInline()) {
        newBuffer = static_cast<uint8_t*>(mallocOrCrash(newCapacity));
        memcpy(newBuffer, m_inlineBuffer, inlineCapacity);
    } else
        newBuffer = static_cast<uint8_t*>(reallocOrCrash(m_buffer, newCapacity));
    m_buffer = newBuffer;
    m_capacity = newCapacity;
}

void AssemblerData::takeStorage(AssemblerData& other)
{
    ASSERT(!other.isInline());
    freeStorage();
    m_buffer = other.m_buffer;
    m_capacity = other.m_capacity;
    other.m_buffer = other.m_inlineBuffer;
    other.m_capacity = inlineCapacity;
}

void AssemblerData::freeStorage()
{
    if (!isInline())
        freeMemory(m_buffer);
    m_buffer = m_inlineBuffer;
    m_capacity = inlineCapacity;
}

namespace {

// The per-thread cache: its storage is freed with it at thread exit.
struct CachedAssemblerData {
    KTL_MAKE_FAST_ALLOCATED;

public:
    AssemblerData data;
};

ThreadSpecific<CachedAssemblerData>& threadCache()
{
    static ThreadSpecific<CachedAssemblerData>* cache = new ThreadSpecific<CachedAssemblerData>;
    return *cache;
}

} // namespace

AssemblerBuffer::AssemblerBuffer()
{
    AssemblerData& cached = threadCache()->data;
    if (!cached.isInline() && cached.capacity() > AssemblerData::inlineCapacity)
        m_storage.takeStorage(cached);
}

AssemblerBuffer::~AssemblerBuffer()
{
    if (m_storage.isInline())
        return;
    const auto& options = g_config.options;
    if (options.useCachedAssemblerDataCapacityLimit && m_storage.capacity() > options.maximumCachedAssemblerDataCapacity)
        return; // freed with m_storage
    if (options.maximumCachedAssemblerBufferSize && m_storage.capacity() > options.maximumCachedAssemblerBufferSize)
        return;
    AssemblerData& cached = threadCache()->data;
    if (cached.capacity() < m_storage.capacity())
        cached.takeStorage(m_storage);
}

uint32_t AssemblerBuffer::cachedCapacityForTesting()
{
    return threadCache()->data.capacity();
}

} // namespace ZVN
