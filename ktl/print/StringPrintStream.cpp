#include "ktl/print/StringPrintStream.h"

#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/text/CString.h"
#include "ktl/text/StringImpl.h"

#include <cstdio>
#include <cstring>

namespace KTL {

StringPrintStream::StringPrintStream()
    : m_buffer(m_inlineBuffer)
    , m_capacity(inlineCapacity)
{
    m_inlineBuffer[0] = 0;
}

StringPrintStream::~StringPrintStream()
{
    if (m_buffer != m_inlineBuffer)
        freeMemory(m_buffer);
}

CString StringPrintStream::toCString() const
{
    return CString(m_buffer, m_length);
}

String StringPrintStream::toString() const
{
    return StringImpl::create(std::span<const LChar>(reinterpret_cast<const LChar*>(m_buffer), m_length));
}

void StringPrintStream::reset()
{
    m_length = 0;
    m_buffer[0] = 0;
}

void StringPrintStream::growToFit(size_t needed)
{
    size_t newCapacity = (m_length + needed + 1) * 2;
    RELEASE_ASSERT(newCapacity > m_length + needed);
    char* newBuffer = static_cast<char*>(mallocOrCrash(newCapacity));
    memcpy(newBuffer, m_buffer, m_length + 1);
    if (m_buffer != m_inlineBuffer)
        freeMemory(m_buffer);
    m_buffer = newBuffer;
    m_capacity = newCapacity;
}

void StringPrintStream::vprintf(const char* format, va_list arguments)
{
    va_list copy;
    va_copy(copy, arguments);
    size_t available = m_capacity - m_length;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int written = vsnprintf(m_buffer + m_length, available, format, copy);
    va_end(copy);
    RELEASE_ASSERT(written >= 0);
    size_t needed = static_cast<size_t>(written);
    if (needed >= available) {
        // The text did not fit: the partial output was cut, so grow and format again.
        m_buffer[m_length] = 0;
        growToFit(needed);
        written = vsnprintf(m_buffer + m_length, m_capacity - m_length, format, arguments);
        RELEASE_ASSERT(written >= 0 && static_cast<size_t>(written) == needed);
    }
#pragma GCC diagnostic pop
    m_length += needed;
}

} // namespace KTL
