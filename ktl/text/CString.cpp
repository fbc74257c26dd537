#include "ktl/text/CString.h"

#include "ktl/core/Allocation.h"

#include <cstring>

namespace KTL {

CStringBuffer* CStringBuffer::createUninitialized(size_t length)
{
    // Header, bytes and terminator in one block; a size that wraps is absurd.
    size_t size;
    if (UNLIKELY(__builtin_add_overflow(length, headerSize + 1, &size)))
        crash();
    CStringBuffer* buffer = new (mallocOrCrash(size)) CStringBuffer(length);
    buffer->data()[length] = 0;
    return buffer;
}

void CStringBuffer::destroy(CStringBuffer* buffer)
{
    freeMemory(buffer);
}

char* CString::initializeBuffer(size_t length)
{
    CStringBuffer* buffer = CStringBuffer::createUninitialized(length);
    if (CStringBuffer* old = std::exchange(m_buffer, buffer))
        old->deref();
    return buffer->data();
}

static void copyIntoBuffer(CStringBuffer* buffer, const char* bytes, size_t length)
{
    if (UNLIKELY(length > buffer->length()))
        crashWithInfo(__LINE__, __FILE__, nullptr);
    if (length)
        memcpy(buffer->data(), bytes, length);
}

CString::CString(ASCIILiteral literal)
{
    if (literal.isNull())
        return;
    initializeBuffer(literal.length());
    copyIntoBuffer(m_buffer, literal.characters(), literal.length());
}

CString::CString(const char* bytes)
{
    if (!bytes)
        return;
    size_t length = strlen(bytes);
    initializeBuffer(length);
    copyIntoBuffer(m_buffer, bytes, length);
}

CString::CString(std::span<const char> bytes)
{
    if (!bytes.data())
        return;
    initializeBuffer(bytes.size());
    copyIntoBuffer(m_buffer, bytes.data(), bytes.size());
}

CString CString::newUninitialized(size_t length, std::span<char>& bytes)
{
    CString result;
    char* data = result.initializeBuffer(length);
    bytes = std::span<char>(data, length);
    return result;
}

void CString::makeBufferExclusive()
{
    if (!m_buffer || m_buffer->refCount() == 1)
        return;
    CStringBuffer* shared = m_buffer;
    size_t length = shared->length();
    CStringBuffer* copy = CStringBuffer::createUninitialized(length);
    memcpy(copy->data(), shared->data(), length + 1);
    m_buffer = copy;
    shared->deref();
}

bool operator==(const CString& a, const CString& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a.length() == b.length() && !memcmp(a.data(), b.data(), a.length());
}

bool operator==(const CString& a, const char* b)
{
    if (a.isNull() || !b)
        return a.isNull() == !b;
    size_t length = strlen(b);
    return a.length() == length && !memcmp(a.data(), b, length);
}

} // namespace KTL
