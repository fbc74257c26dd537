#include "ktl/core/Assertions.h"

#include "ktl/core/Allocation.h"
#include "ktl/core/Config.h"

#include <csignal>
#include <cstdarg>
#include <execinfo.h>
#include <gtest/gtest.h>
#include <string>

namespace {

template<typename Function>
std::string stderrOf(Function function)
{
    ::testing::internal::CaptureStderr();
    function();
    return ::testing::internal::GetCapturedStderr();
}

void printWithPrefix(const char* prefix, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    KTL::vprintfStderrWithPrefix(prefix, format, arguments);
    va_end(arguments);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-zero-length"
#pragma GCC diagnostic ignored "-Wformat"

TEST(Assertions, LogAlwaysEndsWithOneNewline)
{
    struct Case {
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        { "abc", "abc\n" },
        { "abc\n", "abc\n" },
        { "two\n\n", "two\n\n" },
        { "", "\n" },
        { nullptr, "\n" },
        { "\n", "\n" },
    };
    for (const Case& testCase : cases) {
        const char* format = testCase.format;
        EXPECT_EQ(stderrOf([&] { logAlways(format); }), testCase.expected) << (format ? format : "(null)");
    }
    EXPECT_EQ(stderrOf([] { logAlways("%d items of %s", 3, "text"); }), "3 items of text\n");
    EXPECT_EQ(stderrOf([] { logAlways("%s\n", "done"); }), "done\n");
}

TEST(Assertions, PrefixIsJoinedToTheFormat)
{
    EXPECT_EQ(stderrOf([] { printWithPrefix("pre: ", "%d-%s", 7, "x"); }), "pre: 7-x");
    EXPECT_EQ(stderrOf([] { printWithPrefix(nullptr, "%d", 7); }), "7");
    EXPECT_EQ(stderrOf([] { printWithPrefix("only", nullptr); }), "only");
    EXPECT_EQ(stderrOf([] { printfStderr("%s=%u", "count", 12u); }), "count=12");
}

#pragma GCC diagnostic pop

TEST(Assertions, AssertionReports)
{
    EXPECT_EQ(stderrOf([] { KTL::reportAssertionFailure("File.cpp", 12, "void f()", "x == y"); }),
        "ASSERTION FAILED: x == y\nFile.cpp(12) : void f()\n");
    EXPECT_EQ(stderrOf([] { KTL::reportAssertionFailure("File.cpp", 3, "g", nullptr); }),
        "SHOULD NEVER BE REACHED\nFile.cpp(3) : g\n");
    EXPECT_EQ(stderrOf([] { KTL::reportAssertionFailureWithMessage("A.cpp", 40, "h", "ok", "bad %d", 5); }),
        "ASSERTION FAILED: bad 5\nok\nA.cpp(40) : h\n");
}

// The expected report of crashWithResourceExhaustion, as a whole-output pattern.
const char* const exhaustionReport = "^ASSERTION FAILED: MemoryExhaustion: Crash intentionally because memory is exhausted\\.\n"
                                     "cell\n"
                                     "Heap\\.cpp\\(77\\) : allocate\n$";

[[noreturn]] void reportExhaustion(bool exitOnResourceExhaustion)
{
    g_config.options.exitOnResourceExhaustion = exitOnResourceExhaustion;
    crashWithResourceExhaustion("Heap.cpp", 77, "allocate", "cell", KTL::resourceExhaustionExitStatus,
        "MemoryExhaustion", "Crash intentionally because memory is exhausted.");
}

using AssertionsDeathTest = ::testing::Test;

TEST(AssertionsDeathTest, ResourceExhaustionExitsOrAborts)
{
    EXPECT_EXIT(reportExhaustion(true), ::testing::ExitedWithCode(31), exhaustionReport);
    EXPECT_EXIT(reportExhaustion(false), ::testing::KilledBySignal(SIGABRT), exhaustionReport);
}

TEST(AssertionsDeathTest, CrashesPrintNothing)
{
    EXPECT_EXIT(crash(), ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(crashWithInfo(12, "File.cpp", "f"), ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(crashWithInfo(12, nullptr, nullptr), ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(RELEASE_ASSERT(1 + 1 == 3), ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(KTL::trapSizedGlobalDelete(nullptr, 8), ::testing::KilledBySignal(SIGILL), "^$");
}

TEST(AssertionsDeathTest, TerminateUsesTheStatus)
{
    EXPECT_EXIT(KTL::terminateProcessWithStatus(7), ::testing::ExitedWithCode(7), "^$");
    EXPECT_EXIT(KTL::terminateProcessWithStatus(0), ::testing::ExitedWithCode(0), "^$");
}

TEST(AssertionsDeathTest, DebugAssertionsReport)
{
#if ASSERT_ENABLED
    EXPECT_EXIT(ASSERT(2 + 2 == 5), ::testing::KilledBySignal(SIGABRT), "^ASSERTION FAILED: 2 \\+ 2 == 5\n.*AssertionsTests\\.cpp\\([0-9]+\\) : ");
    EXPECT_EXIT(ASSERT_NOT_REACHED(), ::testing::KilledBySignal(SIGABRT), "^SHOULD NEVER BE REACHED\n");
#else
    ASSERT(2 + 2 == 5);
    ASSERT_NOT_REACHED();
#endif
}

// The stack as seen from here: the return address into this function's caller
// and further out. Compared with what captureStackTrace records when called
// from the same frame.
struct Capture {
    KTL::StackTrace* trace;
    void* outer[8];
    int outerCount;
};

NEVER_INLINE Capture captureHere(size_t maximumFrames, size_t framesToSkip)
{
    Capture capture;
    capture.trace = KTL::captureStackTrace(maximumFrames, framesToSkip);
    capture.outerCount = backtrace(capture.outer, 8);
    asm volatile("" ::
                     : "memory");
    return capture;
}

TEST(Assertions, StackTraceStartsAtTheCaller)
{
    Capture capture = captureHere(6, 0);
    ASSERT_GE(capture.outerCount, 5);
    KTL::StackTrace* trace = capture.trace;
    EXPECT_EQ(trace->size(), 6u);
    EXPECT_EQ(trace->firstFrame, 0u);
    // Frame 0 is inside captureHere, after its call of captureStackTrace and
    // before its call of backtrace; from frame 1 on the frames are
    // captureHere's callers.
    EXPECT_GT(trace->frames()[0], reinterpret_cast<void*>(&captureHere));
    EXPECT_LT(trace->frames()[0], capture.outer[0]);
    for (unsigned i = 1; i < 5; ++i)
        EXPECT_EQ(trace->frames()[i], capture.outer[i]) << i;
    freeMemory(trace);
}

TEST(Assertions, StackTraceSkipsFrames)
{
    Capture capture = captureHere(3, 2);
    KTL::StackTrace* trace = capture.trace;
    EXPECT_EQ(trace->size(), 3u);
    EXPECT_EQ(trace->firstFrame, 2u);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(trace->frames()[i], capture.outer[i + 2]) << i;
    freeMemory(trace);
}

TEST(Assertions, StackTraceEdgeSizes)
{
    // A maximum of 0 counts as 1.
    Capture capture = captureHere(0, 0);
    EXPECT_EQ(capture.trace->size(), 1u);
    EXPECT_EQ(capture.trace->firstFrame, 0u);
    freeMemory(capture.trace);

    // Skipping more frames than the stack has leaves an empty trace.
    capture = captureHere(4, 100000);
    EXPECT_EQ(capture.trace->size(), 0u);
    EXPECT_EQ(capture.trace->firstFrame, 0u);
    freeMemory(capture.trace);
}

TEST(Assertions, BacktraceStartsInsideTheCapture)
{
    void* frames[4];
    int count = 4;
    KTL::captureBacktrace(frames, &count);
    EXPECT_EQ(count, 4);
    void* mine[2];
    ASSERT_EQ(backtrace(mine, 2), 2);
    // The first frame is the return address into captureBacktrace itself (a
    // short function); the second is the return address into this test body,
    // right after the call of captureBacktrace and so before our own call of
    // backtrace; the third is the same caller as ours.
    auto* captureStart = reinterpret_cast<char*>(&KTL::captureBacktrace);
    EXPECT_GT(static_cast<char*>(frames[0]), captureStart);
    EXPECT_LT(static_cast<char*>(frames[0]), captureStart + 256);
    EXPECT_LT(frames[1], mine[0]);
    EXPECT_EQ(frames[2], mine[1]);
    count = 0;
    KTL::captureBacktrace(frames, &count);
    EXPECT_EQ(count, 0);
}

} // namespace
