#pragma once

// The output stream interface of all diagnostic printing. A composite print is
// bracketed by begin() and end(): a locked stream holds its lock across all the
// pieces of one call, and begin() answers the stream the pieces go to.
//
// Values print through printInternal(PrintStream&, value) overloads. Types of
// other parts of the library add their own overloads next to the type (found by
// argument-dependent lookup); any type with a dump(PrintStream&) const member
// prints through it.

#include "ktl/core/Compiler.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KTL {

class PrintStream {
public:
    PrintStream() = default;
    PrintStream(const PrintStream&) = delete;
    PrintStream& operator=(const PrintStream&) = delete;

    // Slot order is fixed: destructor, vprintf, flush, truncatesLongStrings, begin, end.
    virtual ~PrintStream();
    virtual void vprintf(const char* format, va_list) __attribute__((format(printf, 2, 0))) = 0;
    virtual void flush();
    // Whether the string printers cut texts longer than 5,000,000 bytes.
    virtual bool truncatesLongStrings();
    virtual PrintStream& begin();
    virtual void end();

    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // For formats built at run time; no compile-time format check.
    void printfVariableFormat(const char* format, ...);

    template<typename... Types>
    void print(const Types&... values);

    template<typename... Types>
    void println(const Types&... values);
};

// Writes "0x" and the address as 16 upper-case hexadecimal digits, and a NUL,
// into buffer (19 bytes). Formatted here rather than by the C library, whose
// "%p" has its own prefix and prints null as "(nil)".
void formatPointerWithPrefix(char* buffer, const void*);
// The same without the "0x" (17 bytes).
void formatPointerDigits(char* buffer, const void*);
constexpr size_t pointerTextBufferSize = 19;

void printInternal(PrintStream&, const char*);
void printInternal(PrintStream&, char*);
void printInternal(PrintStream&, bool);
void printInternal(PrintStream&, char);
void printInternal(PrintStream&, signed char);
void printInternal(PrintStream&, unsigned char);
void printInternal(PrintStream&, short);
void printInternal(PrintStream&, unsigned short);
void printInternal(PrintStream&, int);
void printInternal(PrintStream&, unsigned);
void printInternal(PrintStream&, long);
void printInternal(PrintStream&, unsigned long);
void printInternal(PrintStream&, long long);
void printInternal(PrintStream&, unsigned long long);
void printInternal(PrintStream&, float);
void printInternal(PrintStream&, double);
void printInternal(PrintStream&, std::nullptr_t);
void printInternal(PrintStream&, const void*);

// Any other object pointer prints as an address.
template<typename T>
requires(!std::is_same_v<std::remove_cv_t<T>, char>) void printInternal(PrintStream& out, T* pointer)
{
    printInternal(out, static_cast<const void*>(pointer));
}

// Objects that know how to dump themselves.
template<typename T>
requires requires(const T& value, PrintStream& out) { value.dump(out); }
void printInternal(PrintStream& out, const T& value)
{
    value.dump(out);
}

// Enumerations print their underlying number unless they have their own printer.
template<typename T>
requires std::is_enum_v<T>
void printInternal(PrintStream& out, T value)
{
    printInternal(out, static_cast<std::underlying_type_t<T>>(value));
}

// Prints an address explicitly, for pointers to character data.
struct RawPointer {
    explicit RawPointer(const void* pointer)
        : value(pointer)
    {
    }
    void dump(PrintStream& out) const { printInternal(out, value); }
    const void* value;
};

template<typename... Types>
void PrintStream::print(const Types&... values)
{
    PrintStream& out = begin();
    (printInternal(out, values), ...);
    end();
}

template<typename... Types>
void PrintStream::println(const Types&... values)
{
    print(values..., "\n");
}

} // namespace KTL

using KTL::PrintStream;
using KTL::RawPointer;
