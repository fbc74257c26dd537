#include "ktl/print/BufferedLogPrinter.h"

namespace KTL {

BufferedLogPrinter::BufferedLogPrinter(PrintStream& target)
    : m_target(target)
{
}

BufferedLogPrinter::~BufferedLogPrinter()
{
    if (m_buffer.length()) {
        PrintStream& out = m_target.begin();
        out.printf("%s", m_buffer.data());
        m_target.end();
    }
    m_target.flush();
}

void BufferedLogPrinter::vprintf(const char* format, va_list arguments)
{
    m_buffer.vprintf(format, arguments);
}

} // namespace KTL
