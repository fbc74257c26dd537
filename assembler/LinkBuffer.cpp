#include "assembler/LinkBuffer.h"

#include "assembler/ThunkLabelRegistry.h"
#include "ktl/core/Assertions.h"
#include "ktl/print/BufferedLogPrinter.h"
#include "ktl/print/DataLog.h"
#include "ktl/print/PrintStream.h"
#include "ktl/print/StringPrintStream.h"
#include "ktl/text/CString.h"
#include "ktl/text/StringConcatenate.h"
#include "ktl/threading/Locker.h"
#include "runtime/options/Options.h"
#include "tools/PerfLog.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <map>

namespace ZVN {

using KTL::Locker;
using KTL::String;

// Crash reasons.
static constexpr int reasonBadCodeKind = 6828;
static constexpr int reasonCopyPastRegion = 6838;
static constexpr int reasonCommentOutsideCode = 69;
static constexpr int reasonBadCommentRange = 52;
static constexpr int reasonNoCommentRegistry = 4;

static constexpr size_t codeAlignment = 32;

void* linkBufferCodeStart(LinkBuffer& linkBuffer)
{
    return linkBuffer.codeStart();
}

const char* LinkBuffer::codeKindName(CodeKind kind)
{
    static const char* const names[numberOfCodeKinds] = {
        "Baseline",
        "DFG",
        "FTL",
        "DFGOSREntry",
        "DFGOSRExit",
        "FTLOSRExit",
        "InlineCache",
        "JumpIsland",
        "Thunk",
        "LLIntThunk",
        "DFGThunk",
        "FTLThunk",
        "WasmThunk",
        "ExtraCTIThunk",
        "WasmOMG",
        "WasmBBQ",
        "YarrJIT",
        "CSSJIT",
        "Uncategorized",
        "Total",
    };
    auto index = static_cast<uint32_t>(kind);
    if (index >= numberOfCodeKinds)
        crashWithInfo(reasonBadCodeKind, nullptr, nullptr);
    return names[index];
}

LinkBuffer::LinkBuffer(MacroAssembler& macroAssembler, const ProfilerNameOwner* owner, CodeKind kind, JITAllocationEffort effort)
    : m_owner(owner)
    , m_codeKind(kind)
{
    placeCode(macroAssembler, effort);
}

LinkBuffer::LinkBuffer(MacroAssembler& macroAssembler, void* codeStart, size_t size, CodeKind kind, JITAllocationEffort effort)
    : m_codeSize(size)
    , m_codeKind(kind)
    , m_codeStart(codeStart)
{
    placeCode(macroAssembler, effort);
}

LinkBuffer::~LinkBuffer()
{
    m_sourceDebugInfo = nullptr;
    m_irDumpInfo = nullptr;
    m_lateLinkTasks.clear();
    m_linkTasks.clear();
    m_memory = nullptr;
}

void LinkBuffer::placeCode(MacroAssembler& macroAssembler, JITAllocationEffort effort)
{
    // No patchable region may end past the code.
    while (static_cast<int64_t>(macroAssembler.codeSize()) < macroAssembler.tailOfLastWatchpointOffset())
        macroAssembler.nop();

    if (m_codeStart) {
        if (m_codeSize < macroAssembler.codeSize())
            return;
        macroAssembler.fillNops(static_cast<uint32_t>(m_codeSize - macroAssembler.codeSize()));
        m_linked = true;
    } else {
        while (macroAssembler.codeSize() % codeAlignment)
            macroAssembler.breakpoint();
        m_memory = ExecutableAllocator::allocate(macroAssembler.codeSize(), effort);
        if (!m_memory)
            return;
        m_codeStart = m_memory->start();
        m_codeSize = macroAssembler.codeSize();
        m_linked = true;
    }

    copyCode(macroAssembler.codeBytes(), macroAssembler.codeSize());

    m_linkTasks = std::move(macroAssembler.linkTasks());
    m_lateLinkTasks = std::move(macroAssembler.lateLinkTasks());
    macroAssembler.linkTasks().clear();
    macroAssembler.lateLinkTasks().clear();

    if (Options::needDisassemblySupport() && m_memory)
        takeComments(macroAssembler);
}

void LinkBuffer::copyCode(const uint8_t* bytes, size_t size)
{
    auto start = reinterpret_cast<uintptr_t>(m_codeStart);
    if (ExecutableAllocator::isJITPC(m_codeStart)) {
        if (!ExecutableAllocator::pool() || start + size > ExecutableAllocator::regionEnd())
            crashWithInfo(reasonCopyPastRegion, nullptr, nullptr);
        if (const char* path = Options::dumpJITMemoryPath(); path && *path)
            crashWithInfo(__LINE__, nullptr, nullptr);
    }

    switch (size) {
    case 1:
        *static_cast<volatile uint8_t*>(m_codeStart) = bytes[0];
        return;
    case 2: {
        uint16_t value;
        memcpy(&value, bytes, 2);
        *static_cast<volatile uint16_t*>(m_codeStart) = value;
        return;
    }
    case 4: {
        uint32_t value;
        memcpy(&value, bytes, 4);
        *static_cast<volatile uint32_t*>(m_codeStart) = value;
        return;
    }
    case 8: {
        uint64_t value;
        memcpy(&value, bytes, 8);
        *static_cast<volatile uint64_t*>(m_codeStart) = value;
        return;
    }
    default:
        break;
    }
    if (Options::fuzzAtomicJITMemcpy()) {
        auto* target = static_cast<volatile uint8_t*>(m_codeStart);
        for (size_t i = 0; i < size; ++i) {
            target[i] = bytes[i];
            std::atomic_thread_fence(std::memory_order_seq_cst);
        }
    }
    memcpy(m_codeStart, bytes, size);
}

void LinkBuffer::takeComments(MacroAssembler& macroAssembler)
{
    KTL::HashMap<uint64_t, String> comments;
    auto start = reinterpret_cast<uint64_t>(m_codeStart);
    for (auto& comment : macroAssembler.comments()) {
        uint64_t address = start + comment.offset;
        if (address < start || address > start + m_codeSize)
            crashWithInfo(reasonCommentOutsideCode, nullptr, nullptr);
        auto result = comments.add(address, comment.text);
        if (!result.isNewEntry)
            result.iterator->value = KTL::makeString(result.iterator->value, "\n; "_s, comment.text);
    }
    if (comments.isEmpty())
        return;
    CodeCommentRegistry* registry = CodeCommentRegistry::singleton();
    if (!registry)
        crashWithInfo(reasonNoCommentRegistry, nullptr, nullptr);
    registry->registerRange(reinterpret_cast<uintptr_t>(m_memory->start()), reinterpret_cast<uintptr_t>(m_memory->end()), std::move(comments));
}

void LinkBuffer::runLinkTasks()
{
    for (auto& task : m_linkTasks)
        task->run(*this);
    for (auto& task : m_lateLinkTasks)
        task->run(*this);
}

CodeRef LinkBuffer::makeCodeRef()
{
    void* code = m_memory ? m_memory->start() : m_codeStart;
    return CodeRef(CodePtr(code), RefPtr<ExecutableMemoryHandle>(m_memory));
}

CodeRef LinkBuffer::finalize(const char* simpleName, size_t simpleNameLength)
{
    runLinkTasks();
    CodeRef result = makeCodeRef();
    logJITCodeForProfilers(result, simpleName, simpleNameLength);
    return result;
}

CodeRef LinkBuffer::finalizeWithDump(bool dumpDisassembly, const char* simpleName, size_t simpleNameLength, const char* format, ...)
{
    CodeRef result = finalize(simpleName, simpleNameLength);
    va_list arguments;
    va_start(arguments, format);
    dump(dumpDisassembly, format, arguments);
    va_end(arguments);
    return result;
}

void LinkBuffer::logJITCodeForProfilers(const CodeRef& code, const char* simpleName, size_t simpleNameLength)
{
    if (!(Options::useJITDump() || Options::useGdbJITInfo()) || m_noProfilerRegistration)
        return;

    StringPrintStream out;
    out.printf("ZVN-%s: ", codeKindName(m_codeKind));
    bool ownerDescribes = false;
    switch (m_codeKind) {
    case CodeKind::Baseline:
    case CodeKind::DFG:
    case CodeKind::FTL:
    case CodeKind::WasmOMG:
    case CodeKind::WasmBBQ:
    case CodeKind::YarrJIT:
        ownerDescribes = !!m_owner;
        break;
    default:
        break;
    }
    if (ownerDescribes)
        m_owner->dumpProfilerDescription(out);
    else if (simpleNameLength > 1)
        out.printf("%.*s", static_cast<int>(simpleNameLength - 1), simpleName);
    else
        out.printf("unspecified");

    if (Options::useGdbJITInfo())
        registerCodeWithGdbJITInterface(out.toCString(), code);
    if (Options::useJITDump())
        PerfLog::logCodeLoad(out.toCString(), code, std::move(m_irDumpInfo), std::move(m_sourceDebugInfo));
}

void LinkBuffer::dump(bool dumpDisassembly, const char* format, va_list arguments)
{
    bool headerOnly = dumpDisassembly ? m_headerOnlyDump : true;
    bool logJIT = Options::logJIT();
    if (!dumpDisassembly && !logJIT)
        return;

    BufferedLogPrinter out(dataLogStream());
    out.printf("Generated JIT code for ");
    if (m_thunk) {
        StringPrintStream name;
        name.printf("thunk: ");
        name.vprintf(format, arguments);
        out.printf("%s", name.data());
        ThunkLabelRegistry::singleton().add(m_codeStart, name.toCString());
    } else
        out.vprintf(format, arguments);

    size_t allocatedSize = m_memory ? m_memory->sizeInBytes() : 0;
    char start[KTL::pointerTextBufferSize];
    char end[KTL::pointerTextBufferSize];
    KTL::formatPointerDigits(start, m_codeStart);
    KTL::formatPointerDigits(end, static_cast<uint8_t*>(m_codeStart) + allocatedSize);
    out.printf(": [%s, %s) %zu bytes%s\n", start, end, allocatedSize, headerOnly ? "." : ":");
    if (!headerOnly) {
        KTL::formatPointerDigits(end, static_cast<uint8_t*>(m_codeStart) + m_codeSize);
        out.printf("%sdisassembly not available for range %s...%s\n", "    ", start, end);
    }
    if (headerOnly && !logJIT)
        out.discard();
}

void printInternal(KTL::PrintStream& out, MacroAssembler::DoubleCondition condition)
{
    const char* name = nullptr;
    switch (condition) {
    case MacroAssembler::DoubleLessThanOrUnordered:
        name = "DoubleLessThanOrUnordered";
        break;
    case MacroAssembler::DoubleGreaterThanOrEqualAndOrdered:
        name = "DoubleGreaterThanOrEqualAndOrdered";
        break;
    case MacroAssembler::DoubleEqualOrUnordered:
        name = "DoubleEqualOrUnordered";
        break;
    case MacroAssembler::DoubleNotEqualAndOrdered:
        name = "DoubleNotEqualAndOrdered";
        break;
    case MacroAssembler::DoubleLessThanOrEqualOrUnordered:
        name = "DoubleLessThanOrEqualOrUnordered";
        break;
    case MacroAssembler::DoubleGreaterThanAndOrdered:
        name = "DoubleGreaterThanAndOrdered";
        break;
    case MacroAssembler::DoubleGreaterThanOrUnordered:
        name = "DoubleGreaterThanOrUnordered";
        break;
    case MacroAssembler::DoubleLessThanOrEqualAndOrdered:
        name = "DoubleLessThanOrEqualAndOrdered";
        break;
    case MacroAssembler::DoubleGreaterThanOrEqualOrUnordered:
        name = "DoubleGreaterThanOrEqualOrUnordered";
        break;
    case MacroAssembler::DoubleLessThanAndOrdered:
        name = "DoubleLessThanAndOrdered";
        break;
    case MacroAssembler::DoubleEqualAndOrdered:
        name = "DoubleEqualAndOrdered";
        break;
    case MacroAssembler::DoubleNotEqualOrUnordered:
        name = "DoubleNotEqualOrUnordered";
        break;
    }
    RELEASE_ASSERT(name);
    out.printf("%s", name);
}

// The code-comment registry.

struct CodeCommentRegistry::Range {
    uintptr_t end;
    KTL::HashMap<uint64_t, String> comments;
};

// Keyed by the complement of a range's start: the first key at or after the
// complement of an address is the range with the greatest start not above it.
using CommentRanges = std::map<uintptr_t, CodeCommentRegistry::Range*>;

static std::atomic<CodeCommentRegistry*> s_codeCommentRegistry;

CodeCommentRegistry::CodeCommentRegistry()
    : m_ranges(new CommentRanges)
{
}

void CodeCommentRegistry::initialize()
{
    if (s_codeCommentRegistry.load())
        return;
    s_codeCommentRegistry.store(new CodeCommentRegistry);
}

CodeCommentRegistry* CodeCommentRegistry::singleton()
{
    return s_codeCommentRegistry.load();
}

void CodeCommentRegistry::registerRange(uintptr_t start, uintptr_t end, KTL::HashMap<uint64_t, String>&& comments)
{
    Locker locker { m_lock };
    if (start >= end)
        crashWithInfo(reasonBadCommentRange, nullptr, nullptr);
    auto& ranges = *static_cast<CommentRanges*>(m_ranges);
    if (ranges.contains(~start))
        return;
    ranges.emplace(~start, new Range { end, std::move(comments) });
}

String CodeCommentRegistry::commentAt(const void* address)
{
    auto value = reinterpret_cast<uintptr_t>(address);
    Locker locker { m_lock };
    auto& ranges = *static_cast<CommentRanges*>(m_ranges);
    auto iterator = ranges.lower_bound(~value);
    if (iterator == ranges.end() || value >= iterator->second->end)
        return String();
    auto found = iterator->second->comments.find(value);
    if (found == iterator->second->comments.end())
        return String();
    return found->value.isolatedCopy();
}

size_t CodeCommentRegistry::rangeCount()
{
    Locker locker { m_lock };
    return static_cast<CommentRanges*>(m_ranges)->size();
}

void registerCodeWithGdbJITInterface(const KTL::CString&, const CodeRef&)
{
}

} // namespace ZVN
