#pragma once

// The growable byte buffer that machine code is assembled into.
//
// Storage starts on a 128-byte inline area and grows by half its capacity at a
// time. Each thread keeps the largest heap storage it has seen (within the
// option limits) so that the next compilation on that thread starts with it.
// Emitters reserve 16 bytes once per instruction (ensureSpace) and then store
// their bytes without further checks.

#include "ktl/core/Compiler.h"

#include <cstdint>
#include <cstring>

namespace ZVN {

class AssemblerData {
public:
    static constexpr uint32_t inlineCapacity = 128;

    AssemblerData()
        : m_buffer(m_inlineBuffer)
        , m_capacity(inlineCapacity)
    {
    }
    // Frees heap storage; the per-thread cache is the buffer's business.
    ~AssemblerData();

    AssemblerData(const AssemblerData&) = delete;
    AssemblerData& operator=(const AssemblerData&) = delete;

    uint8_t* buffer() const { return m_buffer; }
    uint32_t capacity() const { return m_capacity; }
    bool isInline() const { return m_buffer == m_inlineBuffer; }

    // One growth step: capacity + capacity / 2. Ends the process when the
    // capacity would wrap or the allocation fails.
    void grow();

    // Takes over other's heap storage, leaving other on its inline area.
    // Our own heap storage, if any, is freed first.
    void takeStorage(AssemblerData& other);
    // Frees heap storage and goes back to the inline area.
    void freeStorage();

private:
    uint8_t* m_buffer;
    uint8_t m_inlineBuffer[inlineCapacity];
    uint32_t m_capacity;
};

class AssemblerBuffer {
public:
    static constexpr uint32_t maxInstructionSize = 16;

    // Starts with the thread's cached storage when it is larger than the
    // inline area.
    AssemblerBuffer();
    // Offers the storage to the thread's cache (see AssemblerData's limits).
    ~AssemblerBuffer();

    AssemblerBuffer(const AssemblerBuffer&) = delete;
    AssemblerBuffer& operator=(const AssemblerBuffer&) = delete;

    uint32_t codeSize() const { return m_size; }
    uint32_t capacity() const { return m_storage.capacity(); }
    uint8_t* data() const { return m_storage.buffer(); }
    bool isInline() const { return m_storage.isInline(); }

    ALWAYS_INLINE void ensureSpace(uint32_t space)
    {
        while (UNLIKELY(static_cast<uint64_t>(m_size) + space > m_storage.capacity()))
            m_storage.grow();
    }

    // A lone legacy prefix: grows once when the buffer is exactly full.
    ALWAYS_INLINE void putPrefixByte(uint8_t byte)
    {
        if (UNLIKELY(m_size >= m_storage.capacity()))
            m_storage.grow();
        m_storage.buffer()[m_size++] = byte;
    }

    ALWAYS_INLINE void putByteUnchecked(uint8_t byte) { m_storage.buffer()[m_size++] = byte; }
    ALWAYS_INLINE void putIntUnchecked(int32_t value)
    {
        memcpy(m_storage.buffer() + m_size, &value, 4);
        m_size += 4;
    }
    ALWAYS_INLINE void putShortUnchecked(int16_t value)
    {
        memcpy(m_storage.buffer() + m_size, &value, 2);
        m_size += 2;
    }
    ALWAYS_INLINE void putInt64Unchecked(int64_t value)
    {
        memcpy(m_storage.buffer() + m_size, &value, 8);
        m_size += 8;
    }
    // Bytes already reserved with ensureSpace.
    ALWAYS_INLINE void putBytesUnchecked(const uint8_t* bytes, uint32_t count)
    {
        memcpy(m_storage.buffer() + m_size, bytes, count);
        m_size += count;
    }

    // Overwrites 4 bytes that were emitted earlier.
    void setInt32(uint32_t offset, int32_t value) { memcpy(m_storage.buffer() + offset, &value, 4); }
    int32_t int32At(uint32_t offset) const
    {
        int32_t value;
        memcpy(&value, m_storage.buffer() + offset, 4);
        return value;
    }

    // For tests: the capacity the calling thread's cache holds (128 when it
    // holds nothing on the heap).
    static uint32_t cachedCapacityForTesting();

private:
    AssemblerData m_storage;
    uint32_t m_size { 0 };
};

} // namespace ZVN
