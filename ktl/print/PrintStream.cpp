#include "ktl/print/PrintStream.h"

#include <cstdio>

namespace KTL {

PrintStream::~PrintStream() = default;

void PrintStream::flush()
{
}

bool PrintStream::truncatesLongStrings()
{
    return true;
}

PrintStream& PrintStream::begin()
{
    return *this;
}

void PrintStream::end()
{
}

void PrintStream::printf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vprintf(format, arguments);
    va_end(arguments);
}

void PrintStream::printfVariableFormat(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vprintf(format, arguments);
#pragma GCC diagnostic pop
    va_end(arguments);
}

void formatPointerDigits(char* buffer, const void* pointer)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    uintptr_t value = reinterpret_cast<uintptr_t>(pointer);
    for (int i = 15; i >= 0; --i) {
        buffer[i] = digits[value & 0xf];
        value >>= 4;
    }
    buffer[16] = 0;
}

void formatPointerWithPrefix(char* buffer, const void* pointer)
{
    buffer[0] = '0';
    buffer[1] = 'x';
    formatPointerDigits(buffer + 2, pointer);
}

void printInternal(PrintStream& out, const char* string)
{
    out.printf("%s", string);
}

void printInternal(PrintStream& out, char* string)
{
    out.printf("%s", string);
}

void printInternal(PrintStream& out, bool value)
{
    PrintStream& inner = out.begin();
    inner.printf("%s", value ? "true" : "false");
    out.end();
}

void printInternal(PrintStream& out, char value)
{
    out.printf("%c", value);
}

void printInternal(PrintStream& out, signed char value)
{
    out.printf("%d", static_cast<int>(value));
}

void printInternal(PrintStream& out, unsigned char value)
{
    out.printf("%u", static_cast<unsigned>(value));
}

void printInternal(PrintStream& out, short value)
{
    out.printf("%d", static_cast<int>(value));
}

void printInternal(PrintStream& out, unsigned short value)
{
    out.printf("%u", static_cast<unsigned>(value));
}

void printInternal(PrintStream& out, int value)
{
    out.printf("%d", value);
}

void printInternal(PrintStream& out, unsigned value)
{
    out.printf("%u", value);
}

void printInternal(PrintStream& out, long value)
{
    out.printf("%ld", value);
}

void printInternal(PrintStream& out, unsigned long value)
{
    out.printf("%lu", value);
}

void printInternal(PrintStream& out, long long value)
{
    out.printf("%lld", value);
}

void printInternal(PrintStream& out, unsigned long long value)
{
    out.printf("%llu", value);
}

void printInternal(PrintStream& out, float value)
{
    printInternal(out, static_cast<double>(value));
}

void printInternal(PrintStream& out, double value)
{
    out.printf("%lf", value);
}

void printInternal(PrintStream& out, std::nullptr_t)
{
    printInternal(out, static_cast<const void*>(nullptr));
}

void printInternal(PrintStream& out, const void* pointer)
{
    char text[pointerTextBufferSize];
    formatPointerWithPrefix(text, pointer);
    out.printf("%s", text);
}

} // namespace KTL
