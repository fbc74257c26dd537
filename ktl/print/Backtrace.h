#pragma once

// Printing the current stack. No symbol names are resolved: each line shows
// the return address and "(null)".

#include "ktl/print/PrintStream.h"

namespace KTL {

constexpr int maxBacktraceFrames = 33;

// To standard error (and an attached debugger).
NEVER_INLINE void reportBacktrace();
// To the given stream, each line led by prefix (which may be null).
NEVER_INLINE void dumpBacktrace(PrintStream&, const char* prefix);

} // namespace KTL

using KTL::dumpBacktrace;
using KTL::reportBacktrace;
