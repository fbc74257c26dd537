#pragma once

// The last step of every code generator: places a finished MacroAssembler's
// bytes in executable memory (or in a region the caller supplies), takes over
// its link tasks and, on finalisation, runs them, hands back a CodeRef,
// registers the code with external profilers and, on request, prints a header
// line for it. A link buffer lives on its creator's stack for one compilation
// and is used by one thread.

#include "assembler/ExecutableAllocator.h"
#include "assembler/JITDump.h"
#include "assembler/LinkTask.h"
#include "assembler/MacroAssembler.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/RefPtr.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace KTL {
class PrintStream;
}

namespace ZVN {

// What profiler names say about the code's owner: implemented by code blocks
// (their short description), compiled regular expressions and WebAssembly
// callees, none of which exists yet.
class ProfilerNameOwner {
public:
    virtual void dumpProfilerDescription(KTL::PrintStream&) const = 0;

protected:
    ~ProfilerNameOwner() = default;
};

class LinkBuffer {
public:
    enum class CodeKind : uint32_t {
        Baseline = 0,
        DFG = 1,
        FTL = 2,
        DFGOSREntry = 3,
        DFGOSRExit = 4,
        FTLOSRExit = 5,
        InlineCache = 6,
        JumpIsland = 7,
        Thunk = 8,
        LLIntThunk = 9,
        DFGThunk = 10,
        FTLThunk = 11,
        WasmThunk = 12,
        ExtraCTIThunk = 13,
        WasmOMG = 14,
        WasmBBQ = 15,
        YarrJIT = 16,
        CSSJIT = 17,
        Uncategorized = 18,
        Total = 19,
    };
    static constexpr uint32_t numberOfCodeKinds = 20;
    // The kind's name; a kind of 20 or more crashes.
    static const char* codeKindName(CodeKind);

    // Places the code in new executable memory.
    LinkBuffer(MacroAssembler&, const ProfilerNameOwner* owner, CodeKind, JITAllocationEffort = JITCompilationMustSucceed);
    // Places the code in [codeStart, codeStart + size), which the caller owns.
    LinkBuffer(MacroAssembler&, void* codeStart, size_t size, CodeKind, JITAllocationEffort = JITCompilationMustSucceed);
    ~LinkBuffer();
    LinkBuffer(const LinkBuffer&) = delete;
    LinkBuffer& operator=(const LinkBuffer&) = delete;

    // The code is in place; when not, the code generator reports its own
    // failure and finalises nothing.
    bool isValid() const { return m_linked; }
    bool didFailToAllocate() const { return !m_linked; }

    void* codeStart() const { return m_codeStart; }
    size_t size() const { return m_codeSize; }
    ExecutableMemoryHandle* executableMemory() const { return m_memory.get(); }
    // Where code at offset landed.
    void* locationOf(uint32_t offset) const { return static_cast<uint8_t*>(m_codeStart) + offset; }

    void setIsThunk() { m_thunk = true; }
    void setHeaderOnlyDump() { m_headerOnlyDump = true; }
    void setNoProfilerRegistration() { m_noProfilerRegistration = true; }
    void attachIRDumpInfo(std::unique_ptr<IRDumpInfo> info) { m_irDumpInfo = std::move(info); }
    void attachSourceDebugInfo(std::unique_ptr<SourceDebugInfo> info) { m_sourceDebugInfo = std::move(info); }

    // The simple name is a literal given with its length, NUL counted.
    CodeRef finalize(const char* simpleName, size_t simpleNameLength);
    // Finalises, then prints the "Generated JIT code for " header (and, when
    // dumpDisassembly asks for the full dump, the disassembly line). Callers
    // call it only when dumpDisassembly or logJIT holds.
    CodeRef finalizeWithDump(bool dumpDisassembly, const char* simpleName, size_t simpleNameLength, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

private:
    void placeCode(MacroAssembler&, JITAllocationEffort);
    void copyCode(const uint8_t* bytes, size_t size);
    void takeComments(MacroAssembler&);
    void runLinkTasks();
    CodeRef makeCodeRef();
    void logJITCodeForProfilers(const CodeRef&, const char* simpleName, size_t simpleNameLength);
    void dump(bool dumpDisassembly, const char* format, va_list);

    RefPtr<ExecutableMemoryHandle> m_memory;
    size_t m_codeSize { 0 };
    const ProfilerNameOwner* m_owner { nullptr };
    bool m_linked { false };
    bool m_headerOnlyDump { false };
    bool m_thunk { false };
    bool m_noProfilerRegistration { false };
    CodeKind m_codeKind;
    void* m_codeStart { nullptr };
    KTL::Vector<RefPtr<LinkTask>> m_linkTasks;
    KTL::Vector<RefPtr<LinkTask>> m_lateLinkTasks;
    std::unique_ptr<IRDumpInfo> m_irDumpInfo;
    std::unique_ptr<SourceDebugInfo> m_sourceDebugInfo;
};

// The macro assembler's typed finalize operation: links through
// finalizeWithDump with at most one format argument.
template<size_t simpleNameLength>
CodeRef finalizeCode(LinkBuffer& linkBuffer, bool dumpDisassembly, const char (&simpleName)[simpleNameLength], const char* format)
{
    // The extra argument is never read: it only keeps the format a format.
    return linkBuffer.finalizeWithDump(dumpDisassembly, simpleName, simpleNameLength, format, 0);
}
template<size_t simpleNameLength, typename Argument>
CodeRef finalizeCode(LinkBuffer& linkBuffer, bool dumpDisassembly, const char (&simpleName)[simpleNameLength], const char* format, Argument argument)
{
    return linkBuffer.finalizeWithDump(dumpDisassembly, simpleName, simpleNameLength, format, argument);
}

// The process's map of code ranges to assembler comments, filled only with
// needDisassemblySupport. Made by engine initialisation before any code is
// linked; never cleared.
class CodeCommentRegistry {
public:
    static void initialize();
    static CodeCommentRegistry* singleton();

    // A copy of the comment at address, or the null String.
    KTL::String commentAt(const void* address);
    size_t rangeCount();

    struct Range;

private:
    friend class LinkBuffer;
    CodeCommentRegistry();
    // Takes the comments; a range already registered with that start keeps
    // its own.
    void registerRange(uintptr_t start, uintptr_t end, KTL::HashMap<uint64_t, KTL::String>&& comments);

    KTL::Lock m_lock;
    void* m_ranges;
};

// Prints the condition's name; a value that names no condition crashes.
void printInternal(KTL::PrintStream&, MacroAssembler::DoubleCondition);

// Registers code for debuggers when useGdbJITInfo holds. No interface to a
// debugger exists here yet: it registers nothing.
void registerCodeWithGdbJITInterface(const KTL::CString& name, const CodeRef&);

} // namespace ZVN
