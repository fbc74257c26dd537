#include "ktl/print/BufferedLogPrinter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace KTL {
namespace {

// Records what reaches it, and whether it arrived inside begin/end.
class RecordingStream final : public PrintStream {
public:
    void vprintf(const char* format, va_list arguments) final
    {
        char buffer[4096];
        vsnprintf(buffer, sizeof(buffer), format, arguments);
        events.push_back(std::string(depth ? "inside:" : "outside:") + buffer);
    }
    void flush() final { events.push_back("flush"); }
    PrintStream& begin() final
    {
        ++depth;
        events.push_back("begin");
        return *this;
    }
    void end() final
    {
        --depth;
        events.push_back("end");
    }

    int depth { 0 };
    std::vector<std::string> events;
};

TEST(BufferedLogPrinter, HandsTheTextOverInOnePieceWhenDestroyed)
{
    RecordingStream target;
    std::string longText(300, 'z');
    {
        BufferedLogPrinter printer(target);
        printer.print("Generated ", 42, " ");
        printer.printf("%s.", longText.c_str());
        EXPECT_TRUE(target.events.empty());
        EXPECT_EQ(printer.length(), strlen("Generated 42 ") + 301);
    }
    std::vector<std::string> expected { "begin", "inside:Generated 42 " + longText + ".", "end", "flush" };
    EXPECT_EQ(target.events, expected);
}

TEST(BufferedLogPrinter, DiscardedOrEmptyTextOnlyFlushes)
{
    RecordingStream target;
    {
        BufferedLogPrinter printer(target);
        printer.print("gone");
        printer.discard();
    }
    {
        BufferedLogPrinter printer(target);
    }
    std::vector<std::string> expected { "flush", "flush" };
    EXPECT_EQ(target.events, expected);
}

} // namespace
} // namespace KTL
