#include "ktl/core/Assertions.h"

#include "ktl/core/Allocation.h"
#include "ktl/core/Config.h"
#include "ktl/os/OSServices.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace KTL {

NEVER_INLINE void crash()
{
    abort();
}

NEVER_INLINE void crashWithInfo(int line, const char* file, const char* function)
{
    // Kept in this frame so that a debugger or crash dump shows them.
    volatile int keptLine = line;
    const char* volatile keptFile = file;
    const char* volatile keptFunction = function;
    asm volatile(""
                 :
                 : "r"(&keptLine), "r"(&keptFile), "r"(&keptFunction)
                 : "memory");
    abort();
}

NEVER_INLINE void trapSizedGlobalDelete(void*, size_t)
{
    __builtin_trap();
}

void terminateProcessWithStatus(int exitStatus)
{
    OS::terminateProcess(exitStatus);
    abort();
}

void vprintfStderr(const char* format, va_list arguments)
{
    if (OS::hasDebuggerOutput && OS::isDebuggerAttached()) {
        size_t size = 1024;
        for (;;) {
            char* buffer = static_cast<char*>(mallocOrCrash(size));
            va_list copy;
            va_copy(copy, arguments);
            int length = vsnprintf(buffer, size, format, copy);
            va_end(copy);
            if (length < 0 || static_cast<size_t>(length) < size) {
                if (length >= 0)
                    OS::writeToDebugger(buffer);
                freeMemory(buffer);
                break;
            }
            freeMemory(buffer);
            size *= 2;
        }
    }
    vfprintf(stderr, format, arguments);
}

void printfStderr(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vprintfStderr(format, arguments);
    va_end(arguments);
}

void vprintfStderrWithPrefix(const char* prefix, const char* format, va_list arguments)
{
    size_t prefixLength = prefix ? strlen(prefix) : 0;
    size_t formatLength = format ? strlen(format) : 0;
    size_t total = prefixLength + formatLength + 1;
    if (total >= (static_cast<size_t>(1) << 31))
        abort();
    char* joined = static_cast<char*>(mallocOrCrash(total));
    if (prefixLength)
        memcpy(joined, prefix, prefixLength);
    if (formatLength)
        memcpy(joined + prefixLength, format, formatLength);
    joined[total - 1] = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vprintfStderr(joined, arguments);
#pragma GCC diagnostic pop
    freeMemory(joined);
}

void vprintfStderrWithTrailingNewline(const char* format, va_list arguments)
{
    size_t length = format ? strlen(format) : 0;
    if (length && format[length - 1] == '\n') {
        vprintfStderr(format, arguments);
        return;
    }
    vprintfStderrWithPrefix(format, "\n", arguments);
}

void logAlways(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vprintfStderrWithTrailingNewline(format, arguments);
    va_end(arguments);
}

void reportAssertionFailure(const char* file, int line, const char* function, const char* assertion)
{
    if (assertion)
        printfStderr("ASSERTION FAILED: %s\n", assertion);
    else
        printfStderr("SHOULD NEVER BE REACHED\n");
    printfStderr("%s(%d) : %s\n", file, line, function);
}

void reportAssertionFailureWithMessage(const char* file, int line, const char* function, const char* assertion, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vprintfStderrWithPrefix("ASSERTION FAILED: ", format, arguments);
    va_end(arguments);
    printfStderr("\n%s\n", assertion);
    printfStderr("%s(%d) : %s\n", file, line, function);
}

void crashWithResourceExhaustion(const char* file, int line, const char* function, const char* assertion,
    int exitStatus, const char* category, const char* message)
{
    reportAssertionFailureWithMessage(file, line, function, assertion, "%s: %s", category, message);
    if (g_config.options.exitOnResourceExhaustion)
        terminateProcessWithStatus(exitStatus);
    abort();
}

NEVER_INLINE void captureBacktrace(void** buffer, int* count)
{
    *count = OS::captureReturnAddresses(buffer, *count);
}

NEVER_INLINE StackTrace* captureStackTrace(size_t maximumFrames, size_t framesToSkip)
{
    if (!maximumFrames)
        maximumFrames = 1;
    size_t capacity = maximumFrames + framesToSkip + 2;
    void** block = static_cast<void**>(mallocOrCrash(capacity * sizeof(void*)));
    int captured = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
    captureBacktrace(block, &captured);
    // The first two words held the frames of the capture machinery itself.
    size_t capturedFrames = static_cast<size_t>(captured);
    uint64_t* words = reinterpret_cast<uint64_t*>(block);
    words[0] = capturedFrames >= framesToSkip + 2 ? capturedFrames - framesToSkip - 2 : 0;
    words[1] = capturedFrames > framesToSkip + 2 ? framesToSkip : 0;
    asm volatile("" ::
                     : "memory"); // keep this frame out of a tail call
    return reinterpret_cast<StackTrace*>(block);
}

} // namespace KTL
