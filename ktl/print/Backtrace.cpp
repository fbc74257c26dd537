#include "ktl/print/Backtrace.h"

#include "ktl/core/Assertions.h"
#include "ktl/print/FilePrintStream.h"

namespace KTL {

// The first two frames are the capture routine and the printing function.
static constexpr int framesToSkip = 2;

static void printFrames(PrintStream& out, void* const* frames, int count, const char* prefix)
{
    for (int i = framesToSkip; i < count; ++i) {
        char address[pointerTextBufferSize];
        formatPointerDigits(address, frames[i]);
        out.printf("%s%-3d %s %s\n", prefix, i - framesToSkip + 1, address, "(null)");
    }
}

void reportBacktrace()
{
    void* frames[maxBacktraceFrames];
    int count = maxBacktraceFrames;
    captureBacktrace(frames, &count);
    StderrPrintStream out;
    if (count < 3)
        out.printf("no stacktrace available");
    else
        printFrames(out, frames, count, "");
    out.end();
}

void dumpBacktrace(PrintStream& stream, const char* prefix)
{
    void* frames[maxBacktraceFrames];
    int count = maxBacktraceFrames;
    captureBacktrace(frames, &count);
    if (!prefix)
        prefix = "";
    PrintStream& out = stream.begin();
    if (count < 3)
        out.printf("%sno stacktrace available", prefix);
    else
        printFrames(out, frames, count, prefix);
    stream.end();
}

} // namespace KTL
