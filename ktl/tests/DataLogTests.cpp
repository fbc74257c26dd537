#include "ktl/print/Backtrace.h"
#include "ktl/print/DataLog.h"
#include "ktl/print/StringPrintStream.h"
#include "ktl/text/String.h"
#include "ktl/threading/Thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Sends file descriptor 2 to a temporary file for the life of the object.
class CapturedStderr {
public:
    CapturedStderr()
    {
        dataLogStream(); // make standard error unbuffered first
        char path[] = "/tmp/ktl-datalog-XXXXXX";
        m_fd = mkstemp(path);
        unlink(path);
        m_saved = dup(2);
        dup2(m_fd, 2);
    }
    ~CapturedStderr() { restore(); }

    std::string text()
    {
        restore();
        std::string result;
        lseek(m_fd, 0, SEEK_SET);
        char buffer[4096];
        for (ssize_t n; (n = read(m_fd, buffer, sizeof(buffer))) > 0;)
            result.append(buffer, static_cast<size_t>(n));
        return result;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
    }

    int m_fd { -1 };
    int m_saved { -1 };
};

TEST(DataLog, FormatsValuesOnStandardError)
{
    CapturedStderr captured;
    dataLog("value ", 17u, " ", reinterpret_cast<void*>(0x1234), " ", false, "\n");
    dataLogF("%s-%d\n", "formatted", -2);
    dataLogLn("line ", static_cast<uint8_t>(255));
    dataLog("two ", "strings\n");
    EXPECT_EQ(captured.text(), "value 17 0x0000000000001234 false\nformatted--2\nline 255\ntwo strings\n");
}

TEST(DataLog, LiteralAndString)
{
    const LChar latin1[] = { 'c', 'a', 'f', 0xe9 };
    CapturedStderr captured;
    dataLog("name: ", String(std::span<const LChar>(latin1, 4)));
    dataLog("null: ", String());
    dataLog("\n");
    EXPECT_EQ(captured.text(), "name: caf\xC3\xA9null: \n");
}

struct LogsWhenDestroyed {
    ~LogsWhenDestroyed() { dataLog("late\n"); }
    void touch() { }
};

// A thread-local destroyed after the thread's exit processing logs: that must
// not give the exiting thread a new, registered record.
TEST(DataLog, LoggingLateInAThreadsExitMakesNoNewRecord)
{
    CapturedStderr captured;
    std::atomic<uint32_t> id { 0 };
    std::thread foreign([&] {
        // Made before the thread's record, so destroyed after its exit hook.
        static thread_local LogsWhenDestroyed late;
        late.touch();
        dataLog("early\n");
        id = Thread::current().id();
    });
    foreign.join();
    bool stillRegistered = false;
    Thread::forEachRegisteredThread([&](Thread& thread) {
        stillRegistered |= thread.id() == id.load();
    });
    EXPECT_FALSE(stillRegistered);
    EXPECT_EQ(captured.text(), "early\nlate\n");
}

TEST(DataLog, ItsFileStreamDoesNotTruncate)
{
    PrintStream& stream = dataLogStream();
    EXPECT_EQ(&dataLogStream(), &stream);
    PrintStream& target = stream.begin();
    EXPECT_NE(&target, &stream);
    EXPECT_FALSE(target.truncatesLongStrings());
    stream.end();
}

struct LogsWhilePrinted {
    void dump(PrintStream& out) const
    {
        // The same thread re-enters the data log while it holds it.
        dataLog("(inner)");
        out.print("[dump]");
    }
};

TEST(DataLog, ReentryOnTheSameThreadOnlyDeepensTheLock)
{
    CapturedStderr captured;
    dataLog("outer:", LogsWhilePrinted {}, ":end\n");
    EXPECT_EQ(captured.text(), "outer:(inner)[dump]:end\n");
}

TEST(DataLog, OneCallsValuesStayTogetherAcrossThreads)
{
    CapturedStderr captured;
    constexpr unsigned threadCount = 4;
    constexpr unsigned linesPerThread = 300;
    std::vector<RefPtr<Thread>> threads;
    for (unsigned t = 0; t < threadCount; ++t) {
        threads.push_back(Thread::create("logger", [t] {
            for (unsigned i = 0; i < linesPerThread; ++i)
                dataLog("<", t, ":", i, ":", "a", "b", "c", ">", "\n");
        }));
    }
    for (auto& thread : threads)
        thread->waitForCompletion();
    std::istringstream lines(captured.text());
    std::string line;
    unsigned count = 0;
    std::vector<unsigned> next(threadCount, 0);
    bool wellFormed = true;
    while (std::getline(lines, line)) {
        unsigned t, i;
        char tail[8] = {};
        if (sscanf(line.c_str(), "<%u:%u:%4s", &t, &i, tail) != 3 || strcmp(tail, "abc>") || t >= threadCount || i != next[t]) {
            wellFormed = false;
            ADD_FAILURE() << "interleaved line: " << line;
            break;
        }
        ++next[t];
        ++count;
    }
    EXPECT_TRUE(wellFormed);
    EXPECT_EQ(count, threadCount * linesPerThread);
}

NEVER_INLINE void recurseThenDump(int depth, PrintStream& out)
{
    if (depth > 0) {
        recurseThenDump(depth - 1, out);
        asm volatile("" ::
                         : "memory"); // not a tail call
        return;
    }
    dumpBacktrace(out, "  ");
}

TEST(DataLog, BacktracesPrintAtMostThirtyOneNumberedFrames)
{
    StringPrintStream out;
    recurseThenDump(50, out);
    std::istringstream lines(out.data());
    std::string line;
    int number = 0;
    std::regex frame("  ([0-9]+) +[0-9A-F]{16} \\(null\\)");
    while (std::getline(lines, line)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, frame)) << line;
        EXPECT_EQ(std::stoi(match[1]), ++number);
    }
    EXPECT_EQ(number, KTL::maxBacktraceFrames - 2);
    // The number takes three columns, left-aligned.
    EXPECT_EQ(std::string(out.data()).substr(0, 6), "  1   ");

    CapturedStderr captured;
    reportBacktrace();
    std::string report = captured.text();
    EXPECT_EQ(report.substr(0, 4), "1   ");
    EXPECT_NE(report.find(" (null)\n"), std::string::npos);
}

} // namespace
