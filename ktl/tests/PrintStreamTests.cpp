#include "ktl/print/FilePrintStream.h"
#include "ktl/print/LockedPrintStream.h"
#include "ktl/print/PrintStream.h"
#include "ktl/print/StringPrintStream.h"
#include "ktl/text/CString.h"
#include "ktl/text/String.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

TEST(StringPrintStream, GrowsFromItsInlineBufferAndKeepsTheText)
{
    StringPrintStream out;
    EXPECT_TRUE(out.usesInlineBuffer());
    EXPECT_EQ(out.capacity(), 128u);
    EXPECT_STREQ(out.data(), "");

    out.printf("%s", std::string(100, 'a').c_str());
    EXPECT_TRUE(out.usesInlineBuffer());
    EXPECT_EQ(out.length(), 100u);
    // 27 more bytes still fit with the NUL; one more does not.
    out.printf("%s", std::string(27, 'b').c_str());
    EXPECT_TRUE(out.usesInlineBuffer());
    out.printf("%d", 7);
    EXPECT_FALSE(out.usesInlineBuffer());
    EXPECT_EQ(out.capacity(), 2u * (127 + 1 + 1));
    EXPECT_EQ(out.length(), 128u);
    EXPECT_EQ(std::string(out.data()), std::string(100, 'a') + std::string(27, 'b') + "7");

    std::string big(5000, 'z');
    out.printf("[%s]", big.c_str());
    EXPECT_EQ(out.length(), 128u + 5002);
    EXPECT_EQ(std::string(out.data()).substr(128), "[" + big + "]");
    EXPECT_TRUE(out.truncatesLongStrings());

    CString copy = out.toCString();
    EXPECT_EQ(copy.length(), out.length());
    EXPECT_EQ(std::string(copy.data()), std::string(out.data()));
    String string = out.toString();
    EXPECT_EQ(string.length(), out.length());

    out.reset();
    EXPECT_EQ(out.length(), 0u);
    out.print("again ", 1u);
    EXPECT_STREQ(out.data(), "again 1");
}

TEST(StringPrintStream, OneLargePrintMovesToTwiceItsSizePlusOne)
{
    StringPrintStream out;
    out.printf("%s", std::string(200, 'q').c_str());
    EXPECT_FALSE(out.usesInlineBuffer());
    EXPECT_EQ(out.capacity(), 402u);
    EXPECT_EQ(out.length(), 200u);
    EXPECT_EQ(out.data()[200], 0);
}

TEST(PrintStream, ValuePrinters)
{
    struct Case {
        std::string expected;
        void (*print)(PrintStream&);
    };
    const Case cases[] = {
        { "true", [](PrintStream& out) { out.print(true); } },
        { "false", [](PrintStream& out) { out.print(false); } },
        { "0x0000000000001234", [](PrintStream& out) { out.print(reinterpret_cast<void*>(0x1234)); } },
        { "0x0000000000000000", [](PrintStream& out) { out.print(static_cast<int*>(nullptr)); } },
        { "0xFFFFFFFFFFFFFFFF", [](PrintStream& out) { out.print(reinterpret_cast<void*>(~uintptr_t(0))); } },
        { "0x00007FFF0000ABCD", [](PrintStream& out) { out.print(RawPointer(reinterpret_cast<const char*>(0x7fff0000abcd))); } },
        { "text 42 -3 4294967295 18446744073709551615 x", [](PrintStream& out) { out.print("text ", 42, " ", -3, " ", 4294967295u, " ", ~0ull, " ", 'x'); } },
        { "200 -5", [](PrintStream& out) { out.print(static_cast<uint8_t>(200), " ", static_cast<int8_t>(-5)); } },
        { "1.500000", [](PrintStream& out) { out.print(1.5); } },
        { "ok\n", [](PrintStream& out) { out.println("ok"); } },
    };
    for (const Case& testCase : cases) {
        StringPrintStream out;
        testCase.print(out);
        EXPECT_EQ(std::string(out.data()), testCase.expected);
    }
    char buffer[KTL::pointerTextBufferSize];
    KTL::formatPointerDigits(buffer, reinterpret_cast<void*>(0xABCDEF));
    EXPECT_STREQ(buffer, "0000000000ABCDEF");
}

// Records how the stream is used, to check the bracketing of one print call.
class RecordingStream final : public PrintStream {
public:
    void vprintf(const char* format, va_list arguments) final __attribute__((format(printf, 2, 0)))
    {
        text.vprintf(format, arguments);
        if (depth == 0)
            ++unbracketedWrites;
    }
    PrintStream& begin() final
    {
        ++depth;
        ++begins;
        return *this;
    }
    void end() final
    {
        --depth;
        ++ends;
    }
    StringPrintStream text;
    int depth { 0 };
    int begins { 0 };
    int ends { 0 };
    int unbracketedWrites { 0 };
};

struct Dumpable {
    void dump(PrintStream& out) const { out.print("<", value, ">"); }
    int value;
};

TEST(PrintStream, OnePrintCallIsOneBracketAndDumpMethodsNest)
{
    RecordingStream out;
    out.print("a", Dumpable { 5 }, true);
    EXPECT_STREQ(out.text.data(), "a<5>true");
    EXPECT_EQ(out.depth, 0);
    EXPECT_EQ(out.unbracketedWrites, 0);
    // The outer print, the dump's own print and the bool printer.
    EXPECT_EQ(out.begins, 3);
    EXPECT_EQ(out.ends, 3);
}

bool fileDescriptorIsOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

TEST(FilePrintStream, AdoptClosesBorrowLeavesOpenAndNothingIsTruncated)
{
    char path[] = "/tmp/ktl-print-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* file = fdopen(fd, "w");
    {
        FilePrintStream borrowed(file, FilePrintStream::Borrow);
        borrowed.print("borrowed ");
        EXPECT_FALSE(borrowed.truncatesLongStrings());
    }
    EXPECT_TRUE(fileDescriptorIsOpen(fd));
    {
        FilePrintStream adopted(file, FilePrintStream::Adopt);
        adopted.printf("%s", "adopted");
    }
    EXPECT_FALSE(fileDescriptorIsOpen(fd));

    auto reopened = FilePrintStream::open(path, "r");
    ASSERT_TRUE(reopened);
    char contents[64] = {};
    fread(contents, 1, sizeof(contents) - 1, reopened->file());
    EXPECT_STREQ(contents, "borrowed adopted");
    reopened = nullptr;
    unlink(path);
    EXPECT_FALSE(FilePrintStream::open("/nonexistent-directory/file", "w"));
}

TEST(LockedPrintStream, ForwardsToItsTargetUnderARecursiveLock)
{
    auto* target = new RecordingStream;
    LockedPrintStream locked { std::unique_ptr<PrintStream>(target) };
    EXPECT_TRUE(locked.truncatesLongStrings());
    PrintStream& inner = locked.begin();
    EXPECT_EQ(&inner, target);
    EXPECT_NE(locked.ownerForTesting(), 0u);
    locked.begin();
    EXPECT_EQ(locked.recursionCountForTesting(), 2u);
    locked.printf("%d", 3);
    locked.end();
    locked.end();
    EXPECT_EQ(locked.ownerForTesting(), 0u);
    EXPECT_EQ(locked.recursionCountForTesting(), 0u);
    locked.print("x", Dumpable { 1 });
    EXPECT_STREQ(target->text.data(), "3x<1>");
}

} // namespace
