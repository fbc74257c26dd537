#pragma once

// A print stream that collects its text and hands it to a target stream in one
// piece when it is destroyed: between the target's begin and end, so that no
// other thread's output lands inside it, then flushes the target.

#include "ktl/print/StringPrintStream.h"

namespace KTL {

class BufferedLogPrinter final : public PrintStream {
public:
    explicit BufferedLogPrinter(PrintStream& target);
    ~BufferedLogPrinter() final;

    void vprintf(const char* format, va_list) final __attribute__((format(printf, 2, 0)));

    // The text collected so far.
    const char* data() const { return m_buffer.data(); }
    size_t length() const { return m_buffer.length(); }
    // Drops the collected text: nothing reaches the target.
    void discard() { m_buffer.reset(); }

private:
    PrintStream& m_target;
    StringPrintStream m_buffer;
};

} // namespace KTL

using KTL::BufferedLogPrinter;
