#pragma once

// An in-memory print stream: the text collects in a 128-byte inline buffer
// that moves to the heap when it outgrows it.

#include "ktl/print/PrintStream.h"

namespace KTL {

class CString;
class String;

class StringPrintStream final : public PrintStream {
public:
    static constexpr size_t inlineCapacity = 128;

    StringPrintStream();
    ~StringPrintStream() final;

    void vprintf(const char* format, va_list) final __attribute__((format(printf, 2, 0)));

    // The text so far, NUL-terminated; valid until the next print.
    const char* data() const { return m_buffer; }
    size_t length() const { return m_length; }
    size_t capacity() const { return m_capacity; }
    bool usesInlineBuffer() const { return m_buffer == m_inlineBuffer; }

    // Copies of the text (include ktl/text/CString.h or ktl/text/String.h to call).
    CString toCString() const;
    String toString() const;

    // Forgets the text, keeping the buffer.
    void reset();

private:
    void growToFit(size_t needed);

    char m_inlineBuffer[inlineCapacity];
    char* m_buffer;
    size_t m_capacity;
    size_t m_length { 0 };
};

} // namespace KTL

using KTL::StringPrintStream;
