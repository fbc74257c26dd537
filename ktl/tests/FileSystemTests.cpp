#include "ktl/system/FileSystem.h"
#include "ktl/system/FileSystemPath.h"
#include "ktl/text/ASCIILiteral.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace KTL;
using namespace KTL::FileSystem;

namespace {

// Every test works in a fresh directory under the temporary folder, which is
// also TMPDIR while the test runs so that temporary files land in it.
class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* base = getenv("TMPDIR");
        m_savedTMPDIR = base ? std::string(base) : std::string();
        m_hadTMPDIR = base;
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/ktl-filesystem-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern.data()));
        m_directory = pattern;
        setenv("TMPDIR", m_directory.c_str(), 1);
    }

    void TearDown() override
    {
        if (m_hadTMPDIR)
            setenv("TMPDIR", m_savedTMPDIR.c_str(), 1);
        else
            unsetenv("TMPDIR");
        if (DIR* directory = opendir(m_directory.c_str())) {
            while (dirent* entry = readdir(directory)) {
                if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, ".."))
                    unlink((m_directory + "/" + entry->d_name).c_str());
            }
            closedir(directory);
        }
        rmdir(m_directory.c_str());
    }

    std::string pathOf(const char* name) const { return m_directory + "/" + name; }
    String stringPathOf(const char* name) const { return String::fromUTF8(pathOf(name).c_str()); }

    void writeFile(const char* name, const std::string& contents)
    {
        int fd = ::open(pathOf(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
        ::close(fd);
    }

    std::string readFile(const std::string& path)
    {
        std::string result;
        int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0)
            return "<missing>";
        char buffer[256];
        ssize_t count;
        while ((count = ::read(fd, buffer, sizeof(buffer))) > 0)
            result.append(buffer, count);
        ::close(fd);
        return result;
    }

    size_t entryCount()
    {
        size_t count = 0;
        DIR* directory = opendir(m_directory.c_str());
        while (dirent* entry = readdir(directory))
            count += strcmp(entry->d_name, ".") && strcmp(entry->d_name, "..");
        closedir(directory);
        return count;
    }

    static void writeAll(PlatformFileHandle handle, const char* text)
    {
        ASSERT_EQ(writeToFile(handle, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text), strlen(text))), static_cast<int64_t>(strlen(text)));
    }

    std::string m_directory;
    std::string m_savedTMPDIR;
    bool m_hadTMPDIR { false };
};

bool isTemporaryName(const std::string& name)
{
    if (name.size() != 12 || name.substr(8) != ".tmp")
        return false;
    for (size_t i = 0; i < 8; ++i) {
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'z')))
            return false;
    }
    return true;
}

} // namespace

TEST(FileSystem, FileSystemRepresentationIsUTF8)
{
    EXPECT_EQ(fileSystemRepresentation(String()).length(), 0u);
    EXPECT_STREQ(fileSystemRepresentation(String("/tmp/a b"_s)).data(), "/tmp/a b");
    // Latin-1 text and 16-bit text both come out as UTF-8.
    const LChar latin1[] = { 'x', 0xE9 };
    EXPECT_STREQ(fileSystemRepresentation(String(std::span<const LChar>(latin1))).data(), "x\xC3\xA9");
    const UChar wide[] = { 0x65E5, 0xD800 };
    EXPECT_STREQ(fileSystemRepresentation(String(std::span<const UChar>(wide))).data(), "\xE6\x97\xA5\xEF\xBF\xBD");
}

TEST(FileSystem, PathByAppendingComponent)
{
    struct Case {
        ASCIILiteral path;
        ASCIILiteral component;
        const char* expected;
    } cases[] = {
        { "/tmp"_s, "a.txt"_s, "/tmp/a.txt" },
        { "/tmp/"_s, "a.txt"_s, "/tmp/a.txt" },
        { "/"_s, "a"_s, "/a" },
        { ""_s, "a"_s, "a" },
        { "dir/sub"_s, "x/y"_s, "dir/sub/x/y" },
        { "dir"_s, ""_s, "dir/" },
        // A rooted component replaces the path.
        { "dir"_s, "/etc"_s, "/etc" },
    };
    for (const Case& test : cases) {
        String result = pathByAppendingComponent(StringView(test.path), StringView(test.component));
        EXPECT_STREQ(result.utf8().data(), test.expected) << test.path.characters() << " + " << test.component.characters();
    }
    const UChar wide[] = { 0x65E5 };
    String joined = pathByAppendingComponent(StringView("/d"_s), StringView(std::span<const UChar>(wide)));
    EXPECT_STREQ(joined.utf8().data(), "/d/\xE6\x97\xA5");
}

TEST(FileSystem, FilesystemPathConversionsRoundTrip)
{
    const UChar wide[] = { '/', 'a', 0xE9, 0x65E5 };
    String original { std::span<const UChar>(wide) };
    std::filesystem::path converted = toFilesystemPath(original);
    EXPECT_EQ(converted.native(), "/a\xC3\xA9\xE6\x97\xA5");
    String back = fromFilesystemPath(converted);
    EXPECT_TRUE(back == original);
    EXPECT_TRUE(fromFilesystemPath(std::filesystem::path("bad\xFF")).isNull());
}

TEST_F(FileSystemTest, OpenModes)
{
    // Read of a missing file fails; ReadWrite and Truncate create it.
    EXPECT_EQ(openFile(stringPathOf("missing"), FileOpenMode::Read), invalidPlatformFileHandle);
    EXPECT_EQ(readFile(pathOf("missing")), "<missing>");

    writeFile("f", "0123456789");
    PlatformFileHandle reader = openFile(stringPathOf("f"), FileOpenMode::Read);
    ASSERT_TRUE(isHandleValid(reader));
    char buffer[4];
    EXPECT_EQ(::read(reader, buffer, 4), 4);
    EXPECT_EQ(::write(reader, "x", 1), -1); // read access only
    closeFile(reader);

    // ReadWrite keeps an existing file's contents.
    PlatformFileHandle readWrite = openFile(stringPathOf("f"), FileOpenMode::ReadWrite);
    ASSERT_TRUE(isHandleValid(readWrite));
    writeAll(readWrite, "ab");
    closeFile(readWrite);
    EXPECT_EQ(readFile(pathOf("f")), "ab23456789");

    // Truncate empties it and gives write access only.
    PlatformFileHandle truncating = openFile(stringPathOf("f"), FileOpenMode::Truncate);
    ASSERT_TRUE(isHandleValid(truncating));
    EXPECT_EQ(readFile(pathOf("f")), "");
    EXPECT_EQ(::read(truncating, buffer, 1), -1);
    closeFile(truncating);

    for (FileOpenMode mode : { FileOpenMode::Truncate, FileOpenMode::ReadWrite }) {
        std::string name = "new" + std::to_string(static_cast<int>(mode));
        PlatformFileHandle created = openFile(stringPathOf(name.c_str()), mode);
        EXPECT_TRUE(isHandleValid(created));
        closeFile(created);
        EXPECT_EQ(readFile(pathOf(name.c_str())), "");
    }

    // A mode outside the three opens nothing.
    EXPECT_EQ(openFile(stringPathOf("other"), static_cast<FileOpenMode>(3)), invalidPlatformFileHandle);
    EXPECT_EQ(readFile(pathOf("other")), "<missing>");
    // A path with a NUL inside names no file.
    const LChar withNul[] = { 'a', 0, 'b' };
    EXPECT_EQ(openFile(String(std::span<const LChar>(withNul)), FileOpenMode::ReadWrite), invalidPlatformFileHandle);
}

TEST_F(FileSystemTest, FailIfExistsCreatesNewOnly)
{
    writeFile("f", "keep");
    for (FileOpenMode mode : { FileOpenMode::Read, FileOpenMode::Truncate, FileOpenMode::ReadWrite })
        EXPECT_EQ(openFile(stringPathOf("f"), mode, FailIfFileExists::Yes), invalidPlatformFileHandle);
    EXPECT_EQ(readFile(pathOf("f")), "keep");

    PlatformFileHandle created = openFile(stringPathOf("g"), FileOpenMode::ReadWrite, FailIfFileExists::Yes);
    ASSERT_TRUE(isHandleValid(created));
    writeAll(created, "new");
    closeFile(created);
    EXPECT_EQ(readFile(pathOf("g")), "new");
}

TEST_F(FileSystemTest, TemporaryFilesAreNewAndUniquelyNamed)
{
    auto [firstPath, first] = openTemporaryFile();
    auto [secondPath, second] = openTemporaryFile();
    ASSERT_TRUE(isHandleValid(first));
    ASSERT_TRUE(isHandleValid(second));
    EXPECT_FALSE(firstPath == secondPath);
    for (const String& path : { firstPath, secondPath }) {
        std::string bytes = path.utf8().data();
        ASSERT_EQ(bytes.rfind(m_directory + "/", 0), 0u) << bytes;
        EXPECT_TRUE(isTemporaryName(bytes.substr(m_directory.size() + 1))) << bytes;
    }
    // Open for reading and writing.
    writeAll(first, "temp");
    ASSERT_EQ(::lseek(first, 0, SEEK_SET), 0);
    char buffer[8] = {};
    EXPECT_EQ(::read(first, buffer, sizeof(buffer)), 4);
    EXPECT_STREQ(buffer, "temp");
    closeFile(first);
    closeFile(second);
    EXPECT_EQ(entryCount(), 2u);
}

TEST_F(FileSystemTest, TemporaryFileFailsWithoutAFolder)
{
    std::string missing = pathOf("no-such-folder");
    setenv("TMPDIR", missing.c_str(), 1);
    auto [path, handle] = openTemporaryFile();
    EXPECT_TRUE(path.isNull());
    EXPECT_EQ(handle, invalidPlatformFileHandle);
}

TEST_F(FileSystemTest, OpenFileInDirectory)
{
    String directory = String::fromUTF8(m_directory.c_str());
    PlatformFileHandle handle = openFileInDirectory(directory, "marker-1"_s, ".txt"_s);
    ASSERT_TRUE(isHandleValid(handle));
    writeAll(handle, "a long first run of text");
    closeFile(handle);
    EXPECT_EQ(readFile(pathOf("marker-1.txt")), "a long first run of text");

    // Reusing the name starts from an empty file: nothing of the old one
    // stays after the new content.
    handle = openFileInDirectory(directory, "marker-1"_s, ".txt"_s);
    ASSERT_TRUE(isHandleValid(handle));
    writeAll(handle, "short");
    closeFile(handle);
    EXPECT_EQ(readFile(pathOf("marker-1.txt")), "short");

    // A separator already at the end of the directory is harmless.
    handle = openFileInDirectory(String::fromUTF8((m_directory + "/").c_str()), "x"_s, ""_s);
    EXPECT_TRUE(isHandleValid(handle));
    closeFile(handle);
    EXPECT_EQ(readFile(pathOf("x")), "");

    // 16-bit pieces.
    const UChar wide[] = { 0x65E5 };
    handle = openFileInDirectory(directory, StringView(std::span<const UChar>(wide)), ".log"_s);
    EXPECT_TRUE(isHandleValid(handle));
    closeFile(handle);
    EXPECT_EQ(readFile(pathOf("\xE6\x97\xA5.log")), "");

    EXPECT_EQ(openFileInDirectory(String::fromUTF8(pathOf("missing-dir").c_str()), "a"_s, ""_s), invalidPlatformFileHandle);
}

TEST_F(FileSystemTest, OpenFileInDirectoryWithoutDirectoryOpensATemporaryFile)
{
    size_t before = entryCount();
    PlatformFileHandle handle = openFileInDirectory(StringView(), "marker-1"_s, ".txt"_s);
    ASSERT_TRUE(isHandleValid(handle));
    closeFile(handle);
    EXPECT_EQ(entryCount(), before + 1);
    DIR* directory = opendir(m_directory.c_str());
    bool sawTemporary = false;
    while (dirent* entry = readdir(directory))
        sawTemporary |= isTemporaryName(entry->d_name);
    closedir(directory);
    EXPECT_TRUE(sawTemporary);
}

TEST_F(FileSystemTest, ReadEntireFile)
{
    EXPECT_FALSE(readEntireFile(invalidPlatformFileHandle));

    writeFile("empty", "");
    PlatformFileHandle handle = openFile(stringPathOf("empty"), FileOpenMode::Read);
    EXPECT_FALSE(readEntireFile(handle));
    closeFile(handle);

    writeFile("ten", "0123456789");
    handle = openFile(stringPathOf("ten"), FileOpenMode::Read);
    auto contents = readEntireFile(handle);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->size(), 10u);
    EXPECT_EQ(contents->capacity(), 10u);
    EXPECT_EQ(std::string(contents->begin(), contents->end()), "0123456789");
    // The read starts at the current position, so a second read comes short.
    EXPECT_FALSE(readEntireFile(handle));
    closeFile(handle);

    // A handle without read access reads nothing.
    handle = openFile(stringPathOf("ten"), FileOpenMode::Truncate);
    writeAll(handle, "abc");
    ASSERT_EQ(::lseek(handle, 0, SEEK_SET), 0);
    EXPECT_FALSE(readEntireFile(handle));
    closeFile(handle);

    std::string large(100000, 'q');
    large[99999] = 'z';
    writeFile("large", large);
    handle = openFile(stringPathOf("large"), FileOpenMode::Read);
    contents = readEntireFile(handle);
    closeFile(handle);
    ASSERT_TRUE(contents);
    EXPECT_EQ(std::string(contents->begin(), contents->end()), large);
}

TEST_F(FileSystemTest, MapFile)
{
    EXPECT_FALSE(mapFile(invalidPlatformFileHandle, MappedFileMode::ReadOnly));

    writeFile("empty", "");
    PlatformFileHandle handle = openFile(stringPathOf("empty"), FileOpenMode::Read);
    auto emptyMapping = mapFile(handle, MappedFileMode::ReadOnly);
    closeFile(handle);
    ASSERT_TRUE(emptyMapping);
    EXPECT_EQ(emptyMapping->size(), 0u);
    EXPECT_EQ(emptyMapping->data(), nullptr);

    writeFile("data", "mapped bytes");
    handle = openFile(stringPathOf("data"), FileOpenMode::Read);
    {
        auto mapping = mapFile(handle, MappedFileMode::ReadOnly);
        ASSERT_TRUE(mapping);
        EXPECT_EQ(mapping->size(), 12u);
        EXPECT_EQ(memcmp(mapping->data(), "mapped bytes", 12), 0);
        // A read-only handle cannot back a writable view.
        EXPECT_FALSE(mapFile(handle, MappedFileMode::ReadWrite));
        EXPECT_FALSE(mapFile(handle, static_cast<MappedFileMode>(3)));
    }
    closeFile(handle);

    // Writable views reach the file.
    for (MappedFileMode mode : { MappedFileMode::Writable, MappedFileMode::ReadWrite }) {
        handle = openFile(stringPathOf("data"), FileOpenMode::ReadWrite);
        {
            auto mapping = mapFile(handle, mode);
            closeFile(handle);
            ASSERT_TRUE(mapping);
            mapping->span()[0] = mode == MappedFileMode::Writable ? 'W' : 'R';
            MappedFileData moved = std::move(*mapping);
            EXPECT_EQ(mapping->data(), nullptr);
            EXPECT_EQ(moved.size(), 12u);
        }
        EXPECT_EQ(readFile(pathOf("data"))[0], mode == MappedFileMode::Writable ? 'W' : 'R');
    }
}

TEST(FileSystemDeathTest, ReadingAFileOfTwoGigabytesEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        const char* base = getenv("TMPDIR");
        std::string path = std::string(base && *base ? base : "/tmp") + "/ktl-filesystem-large-XXXXXX";
        int fd = mkstemp(path.data());
        if (fd < 0)
            _exit(1);
        unlink(path.c_str());
        // A sparse file: no data is written.
        if (ftruncate(fd, off_t(1) << 31))
            _exit(1);
        readEntireFile(fd);
        _exit(2);
    },
        ::testing::KilledBySignal(SIGABRT), "");
}
