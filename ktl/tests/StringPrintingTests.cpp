#include "ktl/print/DataLog.h"
#include "ktl/print/FilePrintStream.h"
#include "ktl/print/LockedPrintStream.h"
#include "ktl/print/StringPrintStream.h"
#include "ktl/print/StringPrinting.h"
#include "ktl/text/AtomString.h"
#include "ktl/text/StringImpl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Collects what is printed, counting the formatted writes.
class CollectingStream final : public PrintStream {
public:
    explicit CollectingStream(bool truncates = true)
        : m_truncates(truncates)
    {
    }
    void vprintf(const char* format, va_list arguments) final __attribute__((format(printf, 2, 0)))
    {
        va_list copy;
        va_copy(copy, arguments);
        int length = vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        std::vector<char> buffer(length + 1);
        vsnprintf(buffer.data(), buffer.size(), format, arguments);
        text.append(buffer.data(), length);
        ++writes;
    }
    bool truncatesLongStrings() final { return m_truncates; }

    std::string text;
    unsigned writes { 0 };

private:
    bool m_truncates;
};

String latin1String(const std::string& bytes)
{
    return String(std::span<const LChar>(reinterpret_cast<const LChar*>(bytes.data()), bytes.size()));
}

String utf16String(const std::u16string& units)
{
    return String(std::span<const UChar>(units.data(), units.size()));
}

std::string printed(const auto& value, bool truncates = true)
{
    CollectingStream stream(truncates);
    stream.print(value);
    return stream.text;
}

TEST(StringPrinting, StringsAsUTF8)
{
    EXPECT_EQ(printed(latin1String("caf\xE9")), "caf\xC3\xA9");
    EXPECT_EQ(printed(utf16String(u"\u20AC \U0001F600")), "\xE2\x82\xAC \xF0\x9F\x98\x80");
    // Unpaired surrogates print as U+FFFD, not as a failure.
    EXPECT_EQ(printed(utf16String(std::u16string(u"a") + char16_t(0xD800) + u"b")), "a\xEF\xBF\xBD"
                                                                                    "b");
    EXPECT_EQ(printed(String()), "");
    EXPECT_EQ(printed(latin1String("")), "");

    EXPECT_EQ(printed(StringView(latin1String("\xE9t\xE9"))), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(printed(StringView()), "");
    EXPECT_EQ(printed("literal"_s), "literal");
    EXPECT_EQ(printed(CString("bytes \xE9"_s)), "bytes \xE9");
    EXPECT_EQ(printed(CString()), "");
    EXPECT_EQ(printed(AtomString("atom"_s)), "atom");

    // Pieces of one print call land in order.
    CollectingStream stream;
    stream.print("n=", 3u, " ", latin1String("x"), StringView(utf16String(u"\u00E9")), CString("!"_s));
    EXPECT_EQ(stream.text, "n=3 x\xC3\xA9!");
}

TEST(StringPrinting, FailureTexts)
{
    CollectingStream stream;
    KTL::printConvertedUTF8(stream, "String", makeUnexpected(Utf8ConversionError::OutOfMemory));
    EXPECT_EQ(stream.text, "(Out of memory while converting String to utf8)");
    EXPECT_EQ(stream.writes, 3u);

    stream.text.clear();
    KTL::printConvertedUTF8(stream, "StringView", makeUnexpected(Utf8ConversionError::InvalidSource));
    EXPECT_EQ(stream.text, "(failed to convert StringView to utf8)");

    // The converted text it was given is released.
    CString held("held"_s);
    stream.text.clear();
    KTL::printConvertedUTF8(stream, "String", KTL::UTF8ConversionResult(held));
    EXPECT_EQ(stream.text, "held");
    EXPECT_EQ(held.buffer()->refCount(), 1);
}

constexpr size_t limit = 5000000;

std::string shortened(const std::string& prefix, size_t totalBytes)
{
    return prefix + "...[" + std::to_string(totalBytes - 1000) + " characters not shown]";
}

TEST(StringPrinting, LongStringsOnTruncatingStreams)
{
    std::string exact(limit, 'a');
    exact[limit - 1] = 'z';
    CollectingStream stream;
    stream.print(latin1String(exact));
    EXPECT_EQ(stream.text, exact);
    EXPECT_EQ(stream.writes, 1u);

    std::string longer(limit + 1, 'b');
    EXPECT_EQ(printed(latin1String(longer)), shortened(std::string(1000, 'b'), limit + 1));
    EXPECT_EQ(printed(latin1String(longer)), std::string(1000, 'b') + "...[4999001 characters not shown]");

    // The limit counts UTF-8 bytes: 2,500,001 characters of two bytes each.
    std::string wide(limit / 2 + 1, '\xE9');
    std::string widePrefix;
    for (unsigned i = 0; i < 500; ++i)
        widePrefix += "\xC3\xA9";
    EXPECT_EQ(printed(latin1String(wide)), shortened(widePrefix, limit + 2));
    EXPECT_EQ(printed(latin1String(std::string(limit / 2, '\xE9'))).size(), limit);
}

TEST(StringPrinting, ShortenedPrefixIsTheValidUTF8OfTheFirst1000Bytes)
{
    // A three-byte character at bytes 998-1000 is cut: the prefix stops
    // before it and stays 8-bit text.
    std::u16string cut(998, u'a');
    cut += u"\u20AC";
    cut.resize(limit, u'c');
    EXPECT_EQ(printed(utf16String(cut)), shortened(std::string(998, 'a'), limit + 2));

    // A two-byte character ending at byte 1000 is kept.
    std::u16string kept(998, u'a');
    kept += u"\u00E9";
    kept.resize(limit, u'c');
    EXPECT_EQ(printed(utf16String(kept)), shortened(std::string(998, 'a') + "\xC3\xA9", limit + 1));

    // A four-byte character inside the prefix comes back whole.
    std::u16string astral(4, u'a');
    astral += u"\U0001F600";
    astral.resize(limit, u'c');
    EXPECT_EQ(printed(utf16String(astral)), shortened("aaaa\xF0\x9F\x98\x80" + std::string(992, 'c'), limit + 2));
}

TEST(StringPrinting, LongCStringsKeepLatin1Prefix)
{
    std::string exact(limit, 'x');
    EXPECT_EQ(printed(CString(exact.c_str())), exact);

    // Each byte above 0x7F of the prefix is taken as a Latin-1 character and
    // so re-encoded as two bytes.
    std::string bytes = "\xC3\xA9";
    bytes.resize(limit + 7, 'y');
    std::string prefix = "\xC3\x83\xC2\xA9" + std::string(998, 'y');
    EXPECT_EQ(printed(CString(bytes.c_str())), shortened(prefix, limit + 7));
}

TEST(StringPrinting, StreamsThatDoNotTruncatePrintWhole)
{
    std::string longer(limit + 1, 'q');
    String text = latin1String(longer);
    EXPECT_EQ(printed(text, false), longer);
    EXPECT_EQ(printed(CString(longer.c_str()), false), longer);

    // A file stream behind a locked stream, as in the data log: the decision
    // belongs to the stream the pieces are printed on.
    char* memory = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&memory, &size);
    ASSERT_NE(file, nullptr);
    {
        LockedPrintStream locked(std::make_unique<FilePrintStream>(file, FilePrintStream::Borrow));
        EXPECT_TRUE(locked.truncatesLongStrings());
        locked.print(text);
        locked.flush();
    }
    fclose(file);
    EXPECT_EQ(std::string(memory, size), longer);
    free(memory);
}

TEST(StringPrintingDeathTest, DataLogNeverTruncates)
{
    std::string longer(limit + 1, 'd');
    String text = latin1String(longer);
    auto printToDataLogAndMeasure = [&] {
        char path[] = "/tmp/stringprintingXXXXXX";
        int fd = mkstemp(path);
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0)
            _exit(2);
        unlink(path);
        dataLog(text);
        off_t written = lseek(fd, 0, SEEK_END);
        _exit(written == static_cast<off_t>(limit + 1) ? 0 : 1);
    };
    EXPECT_EXIT(printToDataLogAndMeasure(), ::testing::ExitedWithCode(0), "");
}

TEST(StringPrinting, ToCString)
{
    CString message = KTL::toCString("failed at stage ", "lowering"_s);
    EXPECT_EQ(std::string(message.data(), message.length()), "failed at stage lowering");

    // Longer than the stream's inline buffer.
    std::string longMessage(300, 'm');
    CString grown = KTL::toCString(longMessage.c_str(), "!"_s);
    EXPECT_EQ(std::string(grown.data(), grown.length()), longMessage + "!");
}

} // namespace
