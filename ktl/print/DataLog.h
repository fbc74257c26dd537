#pragma once

// The process-wide data log: standard error, unbuffered, behind a lock that
// is recursive per thread. One dataLog call holds the lock for all of its
// values, so the pieces of one call never interleave with another thread's
// output; separate calls can.

#include "ktl/print/PrintStream.h"

#include <cstdarg>
#include <cstdint>

namespace KTL {

class String;

// The data log's stream, set up on first use.
PrintStream& dataLogStream();

void dataLogF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dataLogFV(const char* format, va_list) __attribute__((format(printf, 1, 0)));

template<typename... Types>
void dataLog(const Types&... values)
{
    dataLogStream().print(values...);
}

template<typename... Types>
void dataLogLn(const Types&... values)
{
    dataLogStream().print(values..., "\n");
}

// Out-of-line forms of the most common calls.
void dataLog(const char*);
void dataLog(const char*, const char*);
// A literal printed with "%s" followed by a string of the string library.
void dataLog(const char* literal, const String&);
void dataLog(unsigned);
void dataLog(const char*, uint8_t, const char*);
void dataLog(const char*, int, const char*);

} // namespace KTL

using KTL::dataLog;
using KTL::dataLogF;
using KTL::dataLogFV;
using KTL::dataLogLn;
using KTL::dataLogStream;
