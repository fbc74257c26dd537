#include "assembler/JITDump.h"

#include "assembler/ExecutableAllocator.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/os/OSServices.h"
#include "ktl/os/ThreadOS.h"
#include "ktl/system/FileSystem.h"
#include "ktl/text/StringConcatenate.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/Locker.h"
#include "runtime/options/Options.h"
#include "tools/PerfLog.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace ZVN {

using KTL::CString;
using KTL::Locker;
using KTL::String;
using KTL::Vector;
namespace FileSystem = KTL::FileSystem;

SourceFileForDebugInfo::~SourceFileForDebugInfo() = default;

namespace {

struct CodeLoadJob {
    KTL_MAKE_FAST_ALLOCATED;

public:
    ~CodeLoadJob()
    {
        // The order the sources were attached in, undone.
        sourceDebugInfo = nullptr;
        irDumpInfo = nullptr;
        memory = nullptr;
        name = CString();
    }

    CString name;
    void* code { nullptr };
    RefPtr<ExecutableMemoryHandle> memory;
    uint32_t threadID { 0 };
    uint64_t timestamp { 0 };
    std::unique_ptr<IRDumpInfo> irDumpInfo;
    std::unique_ptr<SourceDebugInfo> sourceDebugInfo;
};

// Made by the first job, on the queue's thread.
struct DumpWriter {
    FileSystem::PlatformFileHandle file { FileSystem::invalidPlatformFileHandle };
    String irDumpDirectory;
    String sourceDumpDirectory;
    uint64_t codeIndex { 0 };
    KTL::Lock lock;
};

// A record under construction, little-endian as the machine is.
class RecordBytes {
public:
    template<typename T>
    void append(T value)
    {
        uint8_t bytes[sizeof(T)];
        memcpy(bytes, &value, sizeof(T));
        m_bytes.append(bytes, sizeof(T));
    }
    void appendBytes(const void* data, size_t length) { m_bytes.append(static_cast<const uint8_t*>(data), length); }
    void appendZeroTerminated(std::span<const char> text)
    {
        appendBytes(text.data(), text.size());
        append<uint8_t>(0);
    }
    size_t size() const { return m_bytes.size(); }
    std::span<const uint8_t> span() const { return m_bytes.span(); }

private:
    Vector<uint8_t> m_bytes;
};

struct DebugEntry {
    uint32_t codeOffset;
    uint32_t line;
    uint32_t discriminator;
    CString path;
};

} // namespace

static String stringFromOption(const char* value)
{
    return value ? String::fromUTF8(value) : String();
}

static void writeOrCrash(FileSystem::PlatformFileHandle file, std::span<const uint8_t> bytes)
{
    if (FileSystem::writeToFile(file, bytes) != static_cast<int64_t>(bytes.size()))
        crashWithInfo(__LINE__, nullptr, nullptr);
}

static DumpWriter& dumpWriter()
{
    static std::once_flag once;
    static DumpWriter* writer;
    std::call_once(once, [] {
        writer = new (KTL::mallocOrCrash(sizeof(DumpWriter))) DumpWriter;
        char name[64];
        snprintf(name, sizeof(name), "jit-%u-%d", KTL::OS::currentThreadID(), KTL::OS::currentProcessID());
        // An existing file of that name is emptied: its old tail would
        // otherwise follow the new records.
        writer->file = FileSystem::openFileInDirectory(stringFromOption(Options::jitDumpDirectory()),
            String::fromUTF8(name), String::fromUTF8(".dump"));
        if (!FileSystem::isHandleValid(writer->file))
            crashWithInfo(__LINE__, nullptr, nullptr);
        if (Options::useIRDump())
            writer->irDumpDirectory = stringFromOption(Options::irDumpDirectory());
        if (Options::useSourceCodeDump())
            writer->sourceDumpDirectory = stringFromOption(Options::sourceCodeDumpDirectory());

        Locker locker { writer->lock };
        RecordBytes header;
        header.append<uint32_t>(JITDump::magic);
        header.append<uint32_t>(JITDump::version);
        header.append<uint32_t>(JITDump::headerSize);
        header.append<uint32_t>(JITDump::elfMachineX86_64);
        header.append<uint32_t>(0);
        header.append<int32_t>(KTL::OS::currentProcessID());
        header.append<uint64_t>(monotonicTimeNanoseconds());
        header.append<uint64_t>(0);
        writeOrCrash(writer->file, header.span());
    });
    return *writer;
}

CString JITDump::irDumpFileName(std::span<const char> name, int32_t processID, uint64_t timestamp)
{
    // Compilers take IR dump names from script function names: keep them to
    // one plain path component.
    Vector<char> text;
    const char prefix[] = "irdump-";
    text.append(prefix, sizeof(prefix) - 1);
    size_t length = std::min(name.size(), maximumIRDumpNameLength);
    for (size_t i = 0; i < length; ++i) {
        unsigned char character = static_cast<unsigned char>(name[i]);
        bool unsafe = character < 0x20 || character == 0x7F || character == '/' || character == '\\';
        text.append(unsafe ? '_' : static_cast<char>(character));
    }
    char suffix[64];
    int suffixLength = snprintf(suffix, sizeof(suffix), "-%d-%llu", processID, static_cast<unsigned long long>(timestamp));
    text.append(suffix, static_cast<size_t>(suffixLength));
    return CString(text.data(), text.size());
}

// Writes the IR listing; the path of its file, or the null CString when the
// file could not be made.
static CString writeIRDumpFile(const DumpWriter& writer, const IRDumpInfo& info, uint64_t timestamp)
{
    CString fileName = JITDump::irDumpFileName(info.name.span(), KTL::OS::currentProcessID(), timestamp);
    String path;
    FileSystem::PlatformFileHandle file;
    if (writer.irDumpDirectory.isEmpty()) {
        auto [temporaryPath, handle] = FileSystem::openTemporaryFile();
        path = temporaryPath;
        file = handle;
    } else {
        path = FileSystem::pathByAppendingComponent(writer.irDumpDirectory, String::fromUTF8(fileName.data(), fileName.length()));
        path = KTL::makeString(path, ".txt"_s);
        // Never through a link, never over an existing file.
        file = FileSystem::openFile(path, FileSystem::FileOpenMode::Truncate, FileSystem::FailIfFileExists::Yes);
    }
    if (!FileSystem::isHandleValid(file))
        return CString();

    for (auto& line : info.lines) {
        RecordBytes text;
        if (!line.text) {
            char header[32];
            int length = snprintf(header, sizeof(header), "BB#%u\n", line.blockIndex);
            text.appendBytes(header, static_cast<size_t>(length));
        } else {
            text.appendBytes("  ", 2);
            text.appendBytes(line.text, line.length ? line.length - 1 : 0);
            text.appendBytes("\n", 1);
        }
        FileSystem::writeToFile(file, text.span());
    }
    FileSystem::closeFile(file);
    return FileSystem::fileSystemRepresentation(path);
}

static void appendDebugInfoRecord(RecordBytes& record, uint64_t timestamp, uint64_t codeStart, const Vector<DebugEntry>& entries)
{
    uint64_t total = JITDump::debugInfoFixedSize;
    for (auto& entry : entries)
        total += 16 + entry.path.length() + 1;
    record.append<uint32_t>(JITDump::debugInfoRecordID);
    record.append<uint32_t>(static_cast<uint32_t>(total));
    record.append<uint64_t>(timestamp);
    record.append<uint64_t>(codeStart);
    record.append<uint64_t>(entries.size());
    for (auto& entry : entries) {
        record.append<uint64_t>(codeStart + entry.codeOffset);
        record.append<uint32_t>(entry.line);
        record.append<uint32_t>(entry.discriminator);
        record.appendZeroTerminated(entry.path.span());
    }
}

static void writeCodeLoad(CodeLoadJob& job)
{
    DumpWriter& writer = dumpWriter();
    if (!job.memory || !job.memory->sizeInBytes())
        return;
    uint64_t codeStart = reinterpret_cast<uint64_t>(job.code);
    uint64_t codeSize = job.memory->sizeInBytes();

    Vector<DebugEntry> irEntries;
    if (job.irDumpInfo) {
        CString path = writeIRDumpFile(writer, *job.irDumpInfo, job.timestamp);
        if (!path.isNull()) {
            for (auto& mapping : job.irDumpInfo->mappings)
                irEntries.append(DebugEntry { mapping.codeOffset, mapping.lineIndex + 1, 0, path });
        }
    }

    Vector<DebugEntry> sourceEntries;
    if (job.sourceDebugInfo) {
        for (auto& entry : job.sourceDebugInfo->entries) {
            if (!entry.source)
                continue;
            CString path = entry.source->sourceFilePathForDebugInfo(writer.sourceDumpDirectory);
            if (path.isNull())
                continue;
            sourceEntries.append(DebugEntry { entry.codeOffset, entry.line, entry.discriminator, path });
        }
    }

    Locker locker { writer.lock };
    if (!irEntries.isEmpty()) {
        RecordBytes record;
        appendDebugInfoRecord(record, job.timestamp, codeStart, irEntries);
        writeOrCrash(writer.file, record.span());
    }
    if (!sourceEntries.isEmpty()) {
        RecordBytes record;
        appendDebugInfoRecord(record, job.timestamp, codeStart, sourceEntries);
        writeOrCrash(writer.file, record.span());
    }
    RecordBytes record;
    record.append<uint32_t>(JITDump::codeLoadRecordID);
    record.append<uint32_t>(static_cast<uint32_t>(JITDump::codeLoadFixedSize + job.name.length() + 1 + codeSize));
    record.append<uint64_t>(job.timestamp);
    record.append<int32_t>(KTL::OS::currentProcessID());
    record.append<uint32_t>(job.threadID);
    record.append<uint64_t>(codeStart);
    record.append<uint64_t>(codeStart);
    record.append<uint64_t>(codeSize);
    record.append<uint64_t>(writer.codeIndex++);
    record.appendZeroTerminated(job.name.span());
    record.appendBytes(job.code, codeSize);
    writeOrCrash(writer.file, record.span());
}

void PerfLog::logCodeLoad(CString&& name, const CodeRef& code, std::unique_ptr<IRDumpInfo> irDumpInfo, std::unique_ptr<SourceDebugInfo> sourceDebugInfo)
{
    auto job = std::make_unique<CodeLoadJob>();
    job->timestamp = monotonicTimeNanoseconds();
    job->threadID = KTL::OS::currentThreadID();
    job->name = std::move(name);
    job->code = code.code().untaggedPtr();
    job->memory = code.executableMemory();
    job->irDumpInfo = std::move(irDumpInfo);
    job->sourceDebugInfo = std::move(sourceDebugInfo);
    PerfLog::singleton().dispatch([job = std::move(job)] {
        writeCodeLoad(*job);
    });
}

} // namespace ZVN
