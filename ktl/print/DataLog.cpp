#include "ktl/print/DataLog.h"

#include "ktl/print/FilePrintStream.h"
#include "ktl/print/LockedPrintStream.h"
#include "ktl/print/StringPrinting.h"
#include "ktl/text/String.h"

#include <cstdio>
#include <mutex>
#include <new>

namespace KTL {

// Both streams live in static storage for the whole process and are never
// destroyed, so threads may log while static destructors run.
alignas(FilePrintStream) static unsigned char s_fileStreamStorage[sizeof(FilePrintStream)];
alignas(LockedPrintStream) static unsigned char s_lockedStreamStorage[sizeof(LockedPrintStream)];
static PrintStream* s_dataLog;

PrintStream& dataLogStream()
{
    static std::once_flag onceFlag;
    std::call_once(onceFlag, [] {
        auto* file = new (s_fileStreamStorage) FilePrintStream(stderr, FilePrintStream::Borrow);
        // Nothing printed may be left in a buffer when the process crashes.
        setvbuf(stderr, nullptr, _IONBF, 0);
        s_dataLog = new (s_lockedStreamStorage) LockedPrintStream(std::unique_ptr<PrintStream>(file));
    });
    return *s_dataLog;
}

void dataLogFV(const char* format, va_list arguments)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    dataLogStream().vprintf(format, arguments);
#pragma GCC diagnostic pop
}

void dataLogF(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    dataLogFV(format, arguments);
    va_end(arguments);
}

void dataLog(const char* string)
{
    dataLogStream().print(string);
}

void dataLog(const char* first, const char* second)
{
    dataLogStream().print(first, second);
}

void dataLog(const char* literal, const String& string)
{
    dataLogStream().print(literal, string);
}

void dataLog(unsigned value)
{
    dataLogStream().print(value);
}

void dataLog(const char* prefix, uint8_t value, const char* suffix)
{
    dataLogStream().print(prefix, value, suffix);
}

void dataLog(const char* prefix, int value, const char* suffix)
{
    dataLogStream().print(prefix, value, suffix);
}

} // namespace KTL
