#pragma once

// `CString`: the NUL-terminated byte string for text that leaves the engine's
// own string world (names for the operating system and ICU, file names, UTF-8
// output). A cheaply copied handle on one reference-counted block that holds
// the header, the bytes and a terminating NUL. The count is not atomic: a
// CString and its copies belong to one thread.

#include "ktl/core/Assertions.h"
#include "ktl/core/Compiler.h"
#include "ktl/core/Expected.h"
#include "ktl/text/ASCIILiteral.h"
#include "ktl/text/CharacterTypes.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace KTL {

// One block: count, length, the bytes, then the terminator.
class CStringBuffer {
public:
    static constexpr size_t headerSize = 16;

    int32_t refCount() const { return m_refCount; }
    size_t length() const { return m_length; }
    char* data() { return reinterpret_cast<char*>(this) + headerSize; }
    const char* data() const { return reinterpret_cast<const char*>(this) + headerSize; }

    void ref() { ++m_refCount; }
    void deref()
    {
        if (!--m_refCount)
            destroy(this);
    }

    // A block for `length` bytes with its terminator written and a count of
    // 1. A length whose block size would wrap around ends the process.
    static CStringBuffer* createUninitialized(size_t length);

    static constexpr ptrdiff_t offsetOfRefCount() { return 0; }
    static constexpr ptrdiff_t offsetOfLength() { return 8; }

private:
    CStringBuffer(size_t length)
        : m_refCount(1)
        , m_length(length)
    {
    }
    NEVER_INLINE static void destroy(CStringBuffer*);

    int32_t m_refCount;
    uint64_t m_length;
};

static_assert(sizeof(CStringBuffer) == CStringBuffer::headerSize);

class CString {
public:
    // The null CString: no buffer (different from the empty CString).
    CString() = default;
    CString(std::nullptr_t) { }
    // A literal of size 0 gives the null CString.
    CString(ASCIILiteral);
    // The bytes up to the first NUL; a null pointer gives the null CString.
    CString(const char*);
    // A copy of the bytes; a null pointer gives the null CString whatever the
    // count, a non-null one with count 0 the empty CString.
    CString(std::span<const char>);
    CString(std::span<const LChar> bytes)
        : CString(std::span<const char>(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
    {
    }
    CString(const char* bytes, size_t length)
        : CString(std::span<const char>(bytes, length))
    {
    }

    CString(const CString& other)
        : m_buffer(other.m_buffer)
    {
        if (m_buffer)
            m_buffer->ref();
    }
    CString(CString&& other)
        : m_buffer(std::exchange(other.m_buffer, nullptr))
    {
    }
    ~CString()
    {
        if (CStringBuffer* buffer = std::exchange(m_buffer, nullptr))
            buffer->deref();
    }
    CString& operator=(const CString& other)
    {
        CStringBuffer* buffer = other.m_buffer;
        if (buffer)
            buffer->ref();
        if (CStringBuffer* old = std::exchange(m_buffer, buffer))
            old->deref();
        return *this;
    }
    CString& operator=(CString&& other)
    {
        CStringBuffer* buffer = std::exchange(other.m_buffer, nullptr);
        if (CStringBuffer* old = std::exchange(m_buffer, buffer))
            old->deref();
        return *this;
    }

    // A fresh buffer of `length` bytes, terminator already written; `bytes`
    // receives the address and length for the caller to fill before the
    // handle is shared.
    static CString newUninitialized(size_t length, std::span<char>& bytes);

    // Gives this handle a buffer of its own when the buffer is shared, so
    // that its bytes may be written.
    void makeBufferExclusive();

    bool isNull() const { return !m_buffer; }
    // Null for the null CString.
    const char* data() const { return m_buffer ? m_buffer->data() : nullptr; }
    // Only after makeBufferExclusive (or on a fresh buffer).
    char* mutableData() { return m_buffer ? m_buffer->data() : nullptr; }
    size_t length() const { return m_buffer ? m_buffer->length() : 0; }
    std::span<const char> span() const { return { data(), length() }; }
    std::span<const LChar> span8() const { return { reinterpret_cast<const LChar*>(data()), length() }; }
    // The bytes and their terminator.
    std::span<const char> spanIncludingNullTerminator() const { return m_buffer ? std::span<const char>(data(), length() + 1) : std::span<const char>(); }
    CStringBuffer* buffer() const { return m_buffer; }

private:
    // Stores a new buffer for `length` bytes, releasing any previous one.
    char* initializeBuffer(size_t length);

    CStringBuffer* m_buffer { nullptr };
};

static_assert(sizeof(CString) == sizeof(void*));

// Byte equality; the null CString equals only itself.
bool operator==(const CString&, const CString&);
bool operator==(const CString&, const char*);

} // namespace KTL

using KTL::CString;
using KTL::CStringBuffer;
