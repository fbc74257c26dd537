#include "assembler/ExecutableAllocator.h"
#include "assembler/JITDump.h"
#include "assembler/tests/ExecutableMemoryTestSupport.h"
#include "ktl/os/OSServices.h"
#include "ktl/os/ThreadOS.h"
#include "ktl/tests/ChildCheck.h"
#include "runtime/options/Options.h"
#include "tools/PerfLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace ZVN {
namespace {

using ::testing::ExitedWithCode;

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template<typename T>
T readAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    T value {};
    if (offset + sizeof(T) <= bytes.size())
        memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

std::string makeDirectory()
{
    char pattern[] = "/tmp/korvel-jitdump-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "";
}

// Code of size bytes (a recognisable pattern) in executable memory.
CodeRef makeCode(size_t size)
{
    auto handle = ExecutableAllocator::allocate(size, JITCompilationMustSucceed);
    for (size_t i = 0; i < handle->sizeInBytes(); ++i)
        static_cast<uint8_t*>(handle->start())[i] = static_cast<uint8_t>(i * 7);
    CodePtr start(handle->start());
    return CodeRef(start, std::move(handle));
}

void drainPerfLogQueue()
{
    PerfLog::singleton().queue().dispatchSync([] {});
}

uint32_t perfLogThreadID()
{
    uint32_t id = 0;
    PerfLog::singleton().queue().dispatchSync([&] { id = KTL::OS::currentThreadID(); });
    return id;
}

class FixedPathSource final : public SourceFileForDebugInfo {
public:
    explicit FixedPathSource(const char* path)
        : m_path(path)
    {
    }
    void ref() final { ++m_count; }
    void deref() final
    {
        if (!--m_count)
            delete this;
    }
    KTL::CString sourceFilePathForDebugInfo(const KTL::String&) final { return m_path ? KTL::CString(m_path) : KTL::CString(); }

private:
    const char* m_path;
    unsigned m_count { 1 };
};

// The records of a dump file after the header: offset of each.
std::vector<size_t> recordOffsets(const std::vector<uint8_t>& bytes)
{
    std::vector<size_t> offsets;
    size_t offset = JITDump::headerSize;
    while (offset + 16 <= bytes.size()) {
        offsets.push_back(offset);
        uint32_t size = readAt<uint32_t>(bytes, offset + 4);
        if (!size)
            break;
        offset += size;
    }
    return offsets;
}

void writeHeaderAndLoadRecords()
{
    std::string directory = makeDirectory();
    CHILD_CHECK(!directory.empty());
    Options::jitMemoryReservationSize() = 64 * 4096;
    ExecutableAllocator::initialize();
    Options::useJITDump() = true;
    Options::jitDumpDirectory() = strdup(directory.c_str());

    // An older, longer file of the same name must not leave its tail.
    uint32_t tid = perfLogThreadID();
    std::string path = directory + "/jit-" + std::to_string(tid) + "-" + std::to_string(getpid()) + ".dump";
    {
        std::ofstream old(path, std::ios::binary);
        std::string junk(100000, 'x');
        old << junk;
    }

    CodeRef first = makeCode(100);
    CodeRef second = makeCode(40);
    CodeRef third = makeCode(32);
    PerfLog::logCodeLoad(KTL::CString("ZVN-Thunk: x"), first, nullptr, nullptr);
    PerfLog::logCodeLoad(KTL::CString("ZVN-Thunk: second"), second, nullptr, nullptr);
    // Code without memory writes nothing.
    PerfLog::logCodeLoad(KTL::CString("ZVN-Thunk: none"), CodeRef::createSelfManagedCodeRef(CodePtr(&directory)), nullptr, nullptr);
    PerfLog::logCodeLoad(KTL::CString(""), third, nullptr, nullptr);
    drainPerfLogQueue();

    auto bytes = readFile(path);
    CHILD_CHECK(bytes.size() == 40u + (56 + 13 + 128) + (56 + 18 + 64) + (56 + 1 + 32));
    CHILD_CHECK(readAt<uint32_t>(bytes, 0) == 0x4A695444);
    CHILD_CHECK(!memcmp(bytes.data(), "DTiJ", 4));
    CHILD_CHECK(readAt<uint32_t>(bytes, 4) == 1);
    CHILD_CHECK(readAt<uint32_t>(bytes, 8) == 40);
    CHILD_CHECK(readAt<uint32_t>(bytes, 12) == 62);
    CHILD_CHECK(readAt<uint32_t>(bytes, 16) == 0);
    CHILD_CHECK(readAt<int32_t>(bytes, 20) == getpid());
    CHILD_CHECK(readAt<uint64_t>(bytes, 32) == 0);

    auto offsets = recordOffsets(bytes);
    CHILD_CHECK(offsets.size() == 3);
    const CodeRef* codes[] = { &first, &second, &third };
    const char* names[] = { "ZVN-Thunk: x", "ZVN-Thunk: second", "" };
    uint64_t previousTimestamp = readAt<uint64_t>(bytes, 24);
    for (size_t i = 0; i < 3; ++i) {
        size_t at = offsets[i];
        uint64_t size = codes[i]->size();
        size_t nameLength = strlen(names[i]);
        CHILD_CHECK(readAt<uint32_t>(bytes, at) == 0);
        CHILD_CHECK(readAt<uint32_t>(bytes, at + 4) == 56 + nameLength + 1 + size);
        uint64_t timestamp = readAt<uint64_t>(bytes, at + 8);
        CHILD_CHECK(timestamp >= previousTimestamp || i == 0);
        previousTimestamp = timestamp;
        CHILD_CHECK(readAt<int32_t>(bytes, at + 16) == getpid());
        CHILD_CHECK(readAt<uint32_t>(bytes, at + 20) == KTL::OS::currentThreadID());
        CHILD_CHECK(readAt<uint64_t>(bytes, at + 24) == codes[i]->code().address());
        CHILD_CHECK(readAt<uint64_t>(bytes, at + 32) == codes[i]->code().address());
        CHILD_CHECK(readAt<uint64_t>(bytes, at + 40) == size);
        CHILD_CHECK(readAt<uint64_t>(bytes, at + 48) == i);
        CHILD_CHECK(!memcmp(bytes.data() + at + 56, names[i], nameLength + 1));
        CHILD_CHECK(!memcmp(bytes.data() + at + 57 + nameLength, codes[i]->code().untaggedPtr(), size));
    }
    CHILD_CHECK(readAt<uint32_t>(bytes, offsets[0] + 4) == 197);
    std::filesystem::remove_all(directory);
    _exit(0);
}

TEST(JITDumpDeathTest, FileHeaderAndCodeLoadRecords)
{
    EXPECT_EXIT(writeHeaderAndLoadRecords(), ExitedWithCode(0), "");
}

void writeDebugInfoRecords()
{
    std::string directory = makeDirectory();
    std::string irDirectory = makeDirectory();
    Options::jitMemoryReservationSize() = 64 * 4096;
    ExecutableAllocator::initialize();
    Options::useJITDump() = true;
    Options::jitDumpDirectory() = strdup(directory.c_str());
    Options::useIRDump() = true;
    Options::irDumpDirectory() = strdup(irDirectory.c_str());
    Options::useSourceCodeDump() = true;
    uint32_t tid = perfLogThreadID();
    std::string path = directory + "/jit-" + std::to_string(tid) + "-" + std::to_string(getpid()) + ".dump";

    CodeRef code = makeCode(64);
    auto ir = std::make_unique<IRDumpInfo>();
    // The name comes from script: it must stay one path component.
    ir->name = KTL::CString("../f/g\n");
    static const char add[] = "Add @1, @2";
    static const char ret[] = "Ret @3";
    ir->lines.append(IRDumpInfo::Line { nullptr, 0, 0 });
    ir->lines.append(IRDumpInfo::Line { add, sizeof(add), 0 });
    ir->lines.append(IRDumpInfo::Line { nullptr, 0, 7 });
    ir->lines.append(IRDumpInfo::Line { ret, sizeof(ret), 0 });
    ir->mappings.append(IRDumpInfo::Mapping { 0, 1 });
    ir->mappings.append(IRDumpInfo::Mapping { 8, 3 });
    ir->mappings.append(IRDumpInfo::Mapping { 16, 0 });

    auto source = std::make_unique<SourceDebugInfo>();
    auto* withPath = new FixedPathSource("/tmp/abcdefghijk.jsx"); // 20 bytes
    auto* withoutPath = new FixedPathSource(nullptr);
    source->entries.append(SourceDebugInfo::Entry { 0, 10, 1, KTL::adoptRef<SourceFileForDebugInfo>(withPath) });
    source->entries.append(SourceDebugInfo::Entry { 4, 11, 0, KTL::adoptRef<SourceFileForDebugInfo>(withoutPath) });
    source->entries.append(SourceDebugInfo::Entry { 8, 12, 2, KTL::RefPtr<SourceFileForDebugInfo>(withPath) });
    source->entries.append(SourceDebugInfo::Entry { 12, 13, 3, KTL::RefPtr<SourceFileForDebugInfo>(withPath) });
    PerfLog::logCodeLoad(KTL::CString("ZVN-FTL: f"), code, std::move(ir), std::move(source));
    drainPerfLogQueue();

    auto bytes = readFile(path);
    auto offsets = recordOffsets(bytes);
    CHILD_CHECK(offsets.size() == 3);
    uint64_t start = code.code().address();

    // The IR record first; its path names the listing file.
    size_t at = offsets[0];
    CHILD_CHECK(readAt<uint32_t>(bytes, at) == 2);
    uint64_t count = readAt<uint64_t>(bytes, at + 24);
    CHILD_CHECK(count == 3);
    CHILD_CHECK(readAt<uint64_t>(bytes, at + 16) == start);
    std::string irPath(reinterpret_cast<const char*>(bytes.data() + at + 32 + 16));
    CHILD_CHECK(readAt<uint32_t>(bytes, at + 4) == 32 + 3 * (16 + irPath.size() + 1));
    CHILD_CHECK(irPath.rfind(irDirectory + "/irdump-.._f_g_-", 0) == 0);
    CHILD_CHECK(irPath.size() > 4 && irPath.substr(irPath.size() - 4) == ".txt");
    const uint32_t offsetsExpected[] = { 0, 8, 16 };
    const uint32_t linesExpected[] = { 2, 4, 1 };
    size_t entry = at + 32;
    for (unsigned i = 0; i < 3; ++i) {
        CHILD_CHECK(readAt<uint64_t>(bytes, entry) == start + offsetsExpected[i]);
        CHILD_CHECK(readAt<uint32_t>(bytes, entry + 8) == linesExpected[i]);
        CHILD_CHECK(readAt<uint32_t>(bytes, entry + 12) == 0);
        CHILD_CHECK(std::string(reinterpret_cast<const char*>(bytes.data() + entry + 16)) == irPath);
        entry += 16 + irPath.size() + 1;
    }
    auto listing = readFile(irPath);
    CHILD_CHECK(std::string(listing.begin(), listing.end()) == "BB#0\n  Add @1, @2\nBB#7\n  Ret @3\n");

    // Then the source record, without the entry that has no path: three
    // entries with a 20-byte path.
    at = offsets[1];
    CHILD_CHECK(readAt<uint32_t>(bytes, at) == 2);
    CHILD_CHECK(readAt<uint32_t>(bytes, at + 4) == 143);
    CHILD_CHECK(readAt<uint64_t>(bytes, at + 24) == 3);
    CHILD_CHECK(readAt<uint32_t>(bytes, at + 32 + 8) == 10);
    CHILD_CHECK(readAt<uint32_t>(bytes, at + 32 + 12) == 1);
    CHILD_CHECK(readAt<uint64_t>(bytes, at + 32 + 37) == start + 8);

    // Then the load record, all three with one timestamp.
    CHILD_CHECK(readAt<uint32_t>(bytes, offsets[2]) == 0);
    CHILD_CHECK(readAt<uint64_t>(bytes, offsets[0] + 8) == readAt<uint64_t>(bytes, offsets[2] + 8));
    CHILD_CHECK(readAt<uint64_t>(bytes, offsets[1] + 8) == readAt<uint64_t>(bytes, offsets[2] + 8));
    std::filesystem::remove_all(directory);
    std::filesystem::remove_all(irDirectory);
    _exit(0);
}

TEST(JITDumpDeathTest, DebugInfoRecords)
{
    EXPECT_EXIT(writeDebugInfoRecords(), ExitedWithCode(0), "");
}

void dumpWithoutDirectory()
{
    std::string directory = makeDirectory();
    setenv("TMPDIR", directory.c_str(), 1);
    Options::jitMemoryReservationSize() = 64 * 4096;
    ExecutableAllocator::initialize();
    Options::useJITDump() = true;
    CodeRef code = makeCode(32);
    PerfLog::logCodeLoad(KTL::CString("ZVN-Thunk: t"), code, nullptr, nullptr);
    drainPerfLogQueue();
    // One file: eight random characters and ".tmp".
    std::string found;
    FILE* list = popen(("ls " + directory).c_str(), "r");
    char line[256];
    while (fgets(line, sizeof(line), list))
        found += line;
    pclose(list);
    CHILD_CHECK(found.size() == 13 && found.substr(8) == ".tmp\n");
    auto bytes = readFile(directory + "/" + found.substr(0, 12));
    CHILD_CHECK(bytes.size() == 40 + 56 + 13 + 32);
    std::filesystem::remove_all(directory);
    _exit(0);
}

TEST(JITDumpDeathTest, WithoutADirectoryTheDumpGoesToATemporaryFile)
{
    EXPECT_EXIT(dumpWithoutDirectory(), ExitedWithCode(0), "");
}

void dumpIntoMissingDirectory()
{
    Options::jitMemoryReservationSize() = 64 * 4096;
    ExecutableAllocator::initialize();
    Options::jitDumpDirectory() = "/nonexistent/korvel/directory";
    CodeRef code = makeCode(32);
    PerfLog::logCodeLoad(KTL::CString("x"), code, nullptr, nullptr);
    drainPerfLogQueue();
    _exit(0);
}

TEST(JITDumpDeathTest, AnUnopenableDumpFileCrashes)
{
    EXPECT_EXIT(dumpIntoMissingDirectory(), ::testing::KilledBySignal(SIGABRT), "");
}

TEST(JITDump, IRDumpFileNamesStayOneComponent)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        { "f", "irdump-f-12-34" },
        { "../../etc/passwd", "irdump-.._.._etc_passwd-12-34" },
        { "a\\b\tc\x7f", "irdump-a_b_c_-12-34" },
        { "", "irdump--12-34" },
    };
    for (auto& entry : cases) {
        auto name = JITDump::irDumpFileName(std::span<const char>(entry.name, strlen(entry.name)), 12, 34);
        EXPECT_STREQ(name.data(), entry.expected);
    }
    std::string longName(1000, 'n');
    auto name = JITDump::irDumpFileName(std::span<const char>(longName.data(), longName.size()), 1, 2);
    EXPECT_EQ(name.length(), strlen("irdump-") + JITDump::maximumIRDumpNameLength + strlen("-1-2"));
}

} // namespace
} // namespace ZVN
