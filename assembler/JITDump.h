#pragma once

// The JIT dump file for external profilers (the Linux perf jitdump format,
// version 1, x86-64): a 40-byte header, then per piece of finished code its
// JIT_CODE_DEBUG_INFO records, when line information is attached, and one
// JIT_CODE_LOAD record with its name and bytes. Finalisation only queues a
// job (PerfLog::logCodeLoad); the perf log's queue thread opens the file on
// its first job and writes every record.

#include "ktl/containers/Vector.h"
#include "ktl/core/RefPtr.h"
#include "ktl/text/CString.h"
#include "ktl/text/String.h"

#include <cstdint>
#include <memory>
#include <span>

namespace ZVN {

// The compiler's IR listing for a piece of code, written to a text file of its
// own that the debug entries point at.
struct IRDumpInfo {
    KTL_MAKE_FAST_ALLOCATED;

public:
    struct Line {
        // With its terminating NUL counted in length; null for a block header.
        const char* text { nullptr };
        uint64_t length { 0 };
        uint32_t blockIndex { 0 };
    };
    struct Mapping {
        uint32_t codeOffset;
        uint32_t lineIndex; // 0-based
    };

    KTL::CString name;
    KTL::Vector<Line> lines;
    KTL::Vector<Mapping> mappings;
};

// What source debug entries need of the script's source: implemented by the
// parser's source providers (no provider implements it yet, and no compiler
// attaches source debug info yet).
class SourceFileForDebugInfo {
public:
    virtual ~SourceFileForDebugInfo();
    virtual void ref() = 0;
    virtual void deref() = 0;
    // The path (UTF-8) of a file holding the source text, written into
    // directory (or a temporary file when it is empty) unless the source is a
    // file already; the null CString when none can be made.
    virtual KTL::CString sourceFilePathForDebugInfo(const KTL::String& directory) = 0;
};

struct SourceDebugInfo {
    KTL_MAKE_FAST_ALLOCATED;

public:
    struct Entry {
        uint32_t codeOffset;
        uint32_t line;
        uint32_t discriminator;
        KTL::RefPtr<SourceFileForDebugInfo> source;
    };
    KTL::Vector<Entry> entries;
};

namespace JITDump {

constexpr uint32_t magic = 0x4A695444;
constexpr uint32_t version = 1;
constexpr uint32_t headerSize = 40;
constexpr uint32_t elfMachineX86_64 = 62;
constexpr uint32_t codeLoadRecordID = 0;
constexpr uint32_t debugInfoRecordID = 2;
constexpr uint32_t recordPrefixSize = 16;
constexpr uint32_t codeLoadFixedSize = 56;
constexpr uint32_t debugInfoFixedSize = 32;

// The file name an IR dump named name gets: separators and control
// characters replaced, at most maximumIRDumpNameLength bytes of the name.
constexpr size_t maximumIRDumpNameLength = 128;
KTL::CString irDumpFileName(std::span<const char> name, int32_t processID, uint64_t timestamp);

} // namespace JITDump

} // namespace ZVN
