#pragma once

// Crash paths and assertions. A broken invariant ends the process on the spot.

#include "ktl/core/Compiler.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace KTL {

// A captured stack: frame count, first-frame index, then the frame addresses.
// Owned by the caller and released with freeMemory.
struct StackTrace {
    uint64_t frameCount;
    uint64_t firstFrame;
    void* words[1];

    void* const* frames() const { return words + firstFrame; }
    size_t size() const { return frameCount; }
};

[[noreturn]] void crash();
[[noreturn]] void crashWithInfo(int line, const char* file, const char* function);
[[noreturn]] void trapSizedGlobalDelete(void* block, size_t size);
[[noreturn]] void crashWithResourceExhaustion(const char* file, int line, const char* function,
    const char* assertion, int exitStatus, const char* category, const char* message);
[[noreturn]] void terminateProcessWithStatus(int exitStatus);

void vprintfStderr(const char* format, va_list) __attribute__((format(printf, 1, 0)));
void printfStderr(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vprintfStderrWithPrefix(const char* prefix, const char* format, va_list) __attribute__((format(printf, 2, 0)));
void vprintfStderrWithTrailingNewline(const char* format, va_list) __attribute__((format(printf, 1, 0)));
void logAlways(const char* format, ...) __attribute__((format(printf, 1, 2)));
void reportAssertionFailure(const char* file, int line, const char* function, const char* assertion);
void reportAssertionFailureWithMessage(const char* file, int line, const char* function,
    const char* assertion, const char* format, ...) __attribute__((format(printf, 5, 6)));

// Fills buffer with return addresses, innermost first, starting with the
// return address into captureBacktrace itself. count: capacity in, frames out.
void captureBacktrace(void** buffer, int* count);
StackTrace* captureStackTrace(size_t maximumFrames, size_t framesToSkip);

constexpr int resourceExhaustionExitStatus = 31;

} // namespace KTL

using KTL::crash;
using KTL::crashWithInfo;
using KTL::crashWithResourceExhaustion;
using KTL::logAlways;
using KTL::printfStderr;

// Release checks compile to a test and a call that keeps the failing line.
#define RELEASE_ASSERT(condition)                             \
    do {                                                      \
        if (UNLIKELY(!(condition)))                           \
            ::KTL::crashWithInfo(__LINE__, nullptr, nullptr); \
    } while (0)

#define RELEASE_ASSERT_WITH_MESSAGE(condition, ...)                                                                     \
    do {                                                                                                                \
        if (UNLIKELY(!(condition))) {                                                                                   \
            ::KTL::reportAssertionFailureWithMessage(__FILE__, __LINE__, __PRETTY_FUNCTION__, #condition, __VA_ARGS__); \
            ::KTL::crashWithInfo(__LINE__, nullptr, nullptr);                                                           \
        }                                                                                                               \
    } while (0)

#define RELEASE_ASSERT_NOT_REACHED() ::KTL::crashWithInfo(__LINE__, nullptr, nullptr)

#define CRASH() ::KTL::crash()

// Memory-exhaustion report of allocation paths that may not fail.
#define RELEASE_ASSERT_RESOURCE_AVAILABLE(condition, category, message)                 \
    do {                                                                                \
        if (UNLIKELY(!(condition)))                                                     \
            ::KTL::crashWithResourceExhaustion(__FILE__, __LINE__, __PRETTY_FUNCTION__, \
                #condition, ::KTL::resourceExhaustionExitStatus, #category, message);   \
    } while (0)

#ifndef ASSERT_ENABLED
#define ASSERT_ENABLED 0
#endif

#if ASSERT_ENABLED
#define ASSERT(condition)                                                                       \
    do {                                                                                        \
        if (UNLIKELY(!(condition))) {                                                           \
            ::KTL::reportAssertionFailure(__FILE__, __LINE__, __PRETTY_FUNCTION__, #condition); \
            ::KTL::crashWithInfo(__LINE__, nullptr, nullptr);                                   \
        }                                                                                       \
    } while (0)
#define ASSERT_WITH_MESSAGE(condition, ...)                                                                             \
    do {                                                                                                                \
        if (UNLIKELY(!(condition))) {                                                                                   \
            ::KTL::reportAssertionFailureWithMessage(__FILE__, __LINE__, __PRETTY_FUNCTION__, #condition, __VA_ARGS__); \
            ::KTL::crashWithInfo(__LINE__, nullptr, nullptr);                                                           \
        }                                                                                                               \
    } while (0)
#define ASSERT_NOT_REACHED()                                                             \
    do {                                                                                 \
        ::KTL::reportAssertionFailure(__FILE__, __LINE__, __PRETTY_FUNCTION__, nullptr); \
        ::KTL::crashWithInfo(__LINE__, nullptr, nullptr);                                \
    } while (0)
#define ASSERT_UNUSED(variable, condition) ASSERT(condition)
#else
// The condition stays compiled, unevaluated, so that a name or expression that
// only a build with assertions would reject cannot hide here; nothing runs.
#define ASSERT(condition) ((void)sizeof(!(condition)))
#define ASSERT_WITH_MESSAGE(condition, ...) ((void)sizeof(!(condition)))
#define ASSERT_NOT_REACHED() ((void)0)
#define ASSERT_UNUSED(variable, condition) ((void)(variable), (void)sizeof(!(condition)))
#endif
