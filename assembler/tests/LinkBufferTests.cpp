#include "assembler/LinkBuffer.h"

#include "assembler/Probe.h"
#include "assembler/ThunkLabelRegistry.h"
#include "assembler/tests/AssemblerTestSupport.h"
#include "assembler/tests/ExecutableMemoryTestSupport.h"
#include "ktl/os/ThreadOS.h"
#include "ktl/print/StringPrintStream.h"
#include "ktl/tests/ChildCheck.h"
#include "runtime/options/Options.h"
#include "tools/PerfLog.h"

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
using TrustedImm32 = MacroAssembler::TrustedImm32;

using IntFunction = int (*)();

void emitReturn(MacroAssembler& masm, int32_t value)
{
    masm.move(TrustedImm32(value), X86Registers::rax);
    masm.ret();
}

// Exactly count bytes: a return of 42 padded with one-byte no-ops before it.
void emitCodeOfSize(MacroAssembler& masm, uint32_t count)
{
    while (masm.codeSize() + 6 < count)
        masm.nop();
    emitReturn(masm, 42);
    ASSERT_EQ(masm.codeSize(), count);
}

TEST(LinkBuffer, LinkedCodeRuns)
{
    ensureExecutablePool();
    MacroAssembler masm;
    emitReturn(masm, 42);
    LinkBuffer linkBuffer(masm, nullptr, LinkBuffer::CodeKind::Thunk, JITCompilationMayFail);
    ASSERT_TRUE(linkBuffer.isValid());
    CodeRef code = linkBuffer.finalize("answer", 7);
    EXPECT_EQ(code.code().toFunction<IntFunction>()(), 42);
    EXPECT_TRUE(ExecutableAllocator::isJITPC(code.code().untaggedPtr()));
    EXPECT_EQ(code.size(), 32u);
}

TEST(LinkBuffer, CodeIsPaddedToThe32ByteGranuleWithBreakpoints)
{
    ensureExecutablePool();
    const uint32_t sizes[] = { 100, 32, 33, 1 };
    for (uint32_t size : sizes) {
        SCOPED_TRACE(size);
        MacroAssembler masm;
        if (size >= 6)
            emitCodeOfSize(masm, size);
        else
            masm.ret();
        LinkBuffer linkBuffer(masm, nullptr, LinkBuffer::CodeKind::Thunk, JITCompilationMayFail);
        ASSERT_TRUE(linkBuffer.isValid());
        uint32_t padded = (size + 31) / 32 * 32;
        EXPECT_EQ(linkBuffer.size(), padded);
        EXPECT_EQ(linkBuffer.executableMemory()->sizeInBytes(), padded);
        auto* bytes = static_cast<const uint8_t*>(linkBuffer.codeStart());
        for (uint32_t i = size; i < padded; ++i)
            EXPECT_EQ(bytes[i], 0xCC) << i;
        EXPECT_EQ(bytes[size - 1], 0xC3);
        CodeRef code = linkBuffer.finalize("", 0);
        if (size >= 6) {
            EXPECT_EQ(code.code().toFunction<IntFunction>()(), 42);
        }
    }
}

TEST(LinkBuffer, CallerSuppliedRegions)
{
    struct Case {
        size_t regionSize;
        uint32_t codeSize;
        bool fits;
    };
    const Case cases[] = {
        { 64, 40, true },
        { 32, 40, false },
        { 40, 40, true },
        { 8, 7, true },
    };
    for (auto& entry : cases) {
        SCOPED_TRACE(entry.regionSize);
        std::vector<uint8_t> region(entry.regionSize, 0xEE);
        MacroAssembler masm;
        emitCodeOfSize(masm, entry.codeSize);
        LinkBuffer linkBuffer(masm, region.data(), region.size(), LinkBuffer::CodeKind::InlineCache);
        EXPECT_EQ(linkBuffer.isValid(), entry.fits);
        EXPECT_EQ(linkBuffer.executableMemory(), nullptr);
        if (!entry.fits) {
            for (uint8_t byte : region)
                EXPECT_EQ(byte, 0xEE);
            continue;
        }
        EXPECT_EQ(region[entry.codeSize - 1], 0xC3);
        // The rest of the region is filled with no-ops, which decode to
        // exactly its length: a 24-byte fill is a 15-byte and a 9-byte no-op.
        std::vector<uint8_t> expectedFill;
        MacroAssembler nops;
        nops.fillNops(static_cast<uint32_t>(entry.regionSize - entry.codeSize));
        expectedFill.assign(nops.codeBytes(), nops.codeBytes() + nops.codeSize());
        std::vector<uint8_t> fill(region.begin() + entry.codeSize, region.end());
        EXPECT_EQ(fill, expectedFill);
        CodeRef code = linkBuffer.finalize("region", 7);
        EXPECT_EQ(code.code().untaggedPtr(), region.data());
        EXPECT_EQ(code.executableMemory(), nullptr);
    }
}

TEST(LinkBuffer, LinkTasksRunAtFinalisation)
{
    ensureExecutablePool();
    MacroAssembler target;
    emitReturn(target, 7);
    LinkBuffer targetBuffer(target, nullptr, LinkBuffer::CodeKind::Thunk);
    CodeRef targetCode = targetBuffer.finalize("target", 7);

    // A jump to a fixed address, patched only once the code is in place.
    MacroAssembler masm;
    masm.jump(targetCode.code().untaggedPtr());
    EXPECT_EQ(masm.linkTasks().size(), 1u);
    LinkBuffer linkBuffer(masm, nullptr, LinkBuffer::CodeKind::Thunk);
    EXPECT_TRUE(masm.linkTasks().isEmpty());
    CodeRef code = linkBuffer.finalize("jumper", 7);
    EXPECT_EQ(code.code().toFunction<IntFunction>()(), 7);
}

void failedAllocationKeepsTheAssemblerWhole()
{
    Options::jitMemoryReservationSize() = 64 * 4096;
    Options::useExecutableAllocationFuzz() = true;
    Options::fireExecutableAllocationFuzzAt() = 1;
    ExecutableAllocator::initialize();
    MacroAssembler target;
    emitReturn(target, 1);
    MacroAssembler masm;
    masm.jump(reinterpret_cast<void*>(0x1000));
    LinkBuffer linkBuffer(masm, nullptr, LinkBuffer::CodeKind::Thunk, JITCompilationMayFail);
    CHILD_CHECK(!linkBuffer.isValid());
    CHILD_CHECK(!linkBuffer.executableMemory());
    CHILD_CHECK(masm.linkTasks().size() == 1);
    _exit(0);
}

TEST(LinkBufferDeathTest, FailedAllocationTakesNothing)
{
    EXPECT_EXIT(failedAllocationKeepsTheAssemblerWhole(), ExitedWithCode(0), "");
}

TEST(LinkBuffer, CommentsAtOneAddressAreJoined)
{
    ensureExecutablePool();
    CodeCommentRegistry::initialize();
    Options::needDisassemblySupport() = true;
    MacroAssembler masm;
    masm.nop();
    masm.comment("first");
    masm.comment("second");
    masm.nop();
    masm.comment("third");
    emitReturn(masm, 0);
    Options::needDisassemblySupport() = false;

    size_t rangesBefore = CodeCommentRegistry::singleton()->rangeCount();
    LinkBuffer linkBuffer(masm, nullptr, LinkBuffer::CodeKind::Thunk);
    auto* start = static_cast<uint8_t*>(linkBuffer.codeStart());
    auto text = [](const KTL::String& string) {
        KTL::CString utf8 = string.utf8();
        return std::string(utf8.data(), utf8.length());
    };
    // Copied only while the option holds.
    EXPECT_EQ(CodeCommentRegistry::singleton()->rangeCount(), rangesBefore);

    Options::needDisassemblySupport() = true;
    MacroAssembler again;
    again.nop();
    again.comment("first");
    again.comment("second");
    again.nop();
    again.comment("third");
    emitReturn(again, 0);
    LinkBuffer withComments(again, nullptr, LinkBuffer::CodeKind::Thunk);
    Options::needDisassemblySupport() = false;
    start = static_cast<uint8_t*>(withComments.codeStart());
    auto* registry = CodeCommentRegistry::singleton();
    EXPECT_EQ(registry->rangeCount(), rangesBefore + 1);
    EXPECT_EQ(text(registry->commentAt(start + 1)), "first\n; second");
    EXPECT_EQ(text(registry->commentAt(start + 2)), "third");
    EXPECT_TRUE(registry->commentAt(start).isNull());
    EXPECT_TRUE(registry->commentAt(start + 3).isNull());
}

// Dumps go to the log stream; each scenario runs in a child whose standard
// error the test matches.
void dumpThunk(bool logJIT, bool dumpDisassembly, bool headerOnly, bool thunk)
{
    ensureExecutablePool();
    Options::logJIT() = logJIT;
    MacroAssembler masm;
    emitReturn(masm, 0);
    LinkBuffer linkBuffer(masm, nullptr, LinkBuffer::CodeKind::Thunk);
    if (thunk)
        linkBuffer.setIsThunk();
    if (headerOnly)
        linkBuffer.setHeaderOnlyDump();
    CodeRef code = finalizeCode(linkBuffer, dumpDisassembly, "fooThunk", "%s", "foo");
    // A thunk's dump name is its label, once the dump got as far as naming it.
    KTL::CString label = ThunkLabelRegistry::singleton().labelFor(code.code().untaggedPtr());
    if (thunk && (logJIT || dumpDisassembly))
        CHILD_CHECK(label.data() && !strcmp(label.data(), "thunk: foo"));
    else
        CHILD_CHECK(label.isNull());
    _exit(0);
}

TEST(LinkBufferDeathTest, DumpHeaders)
{
    const char* header = "^Generated JIT code for thunk: foo: \\[[0-9A-F]{16}, [0-9A-F]{16}\\) 32 bytes";
    EXPECT_EXIT(dumpThunk(true, false, false, true), ExitedWithCode(0), std::string(header) + "\\.\n$");
    EXPECT_EXIT(dumpThunk(true, true, true, true), ExitedWithCode(0), std::string(header) + "\\.\n$");
    EXPECT_EXIT(dumpThunk(false, true, false, true), ExitedWithCode(0),
        std::string(header) + ":\n    disassembly not available for range [0-9A-F]{16}\\.\\.\\.[0-9A-F]{16}\n$");
    EXPECT_EXIT(dumpThunk(false, true, true, true), ExitedWithCode(0), "^$");
    EXPECT_EXIT(dumpThunk(false, false, false, true), ExitedWithCode(0), "^$");
    EXPECT_EXIT(dumpThunk(true, false, false, false), ExitedWithCode(0),
        "^Generated JIT code for foo: \\[[0-9A-F]{16}, [0-9A-F]{16}\\) 32 bytes\\.\n$");
}

TEST(LinkBuffer, DumpRangeIsTheAllocation)
{
    ensureExecutablePool();
    MacroAssembler masm;
    emitCodeOfSize(masm, 100);
    LinkBuffer linkBuffer(masm, nullptr, LinkBuffer::CodeKind::Thunk);
    ::testing::internal::CaptureStderr();
    Options::logJIT() = true;
    finalizeCode(linkBuffer, false, "hundred", "hundred");
    Options::logJIT() = false;
    std::string output = ::testing::internal::GetCapturedStderr();
    char expected[128];
    auto start = reinterpret_cast<uintptr_t>(linkBuffer.codeStart());
    snprintf(expected, sizeof(expected), "Generated JIT code for hundred: [%016lX, %016lX) 128 bytes.\n",
        static_cast<unsigned long>(start), static_cast<unsigned long>(start + 128));
    EXPECT_EQ(output, expected);
}

class NamedOwner final : public ProfilerNameOwner {
public:
    void dumpProfilerDescription(KTL::PrintStream& out) const final { out.printf("f#ABCDEF:[Baseline]"); }
};

std::vector<std::string> loadedNames(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    size_t offset = 40;
    while (offset + 16 <= bytes.size()) {
        uint32_t id, size;
        memcpy(&id, &bytes[offset], 4);
        memcpy(&size, &bytes[offset + 4], 4);
        if (!size)
            break;
        if (!id)
            names.emplace_back(reinterpret_cast<const char*>(&bytes[offset + 56]));
        offset += size;
    }
    return names;
}

void writeProfilerNames()
{
    char directory[] = "/tmp/korvel-linkbuffer-XXXXXX";
    CHILD_CHECK(mkdtemp(directory));
    ensureExecutablePool();
    Options::useJITDump() = true;
    Options::jitDumpDirectory() = directory;
    NamedOwner owner;
    struct Case {
        LinkBuffer::CodeKind kind;
        const ProfilerNameOwner* owner;
        const char* simpleName;
        size_t length;
        bool registered;
    };
    const Case cases[] = {
        { LinkBuffer::CodeKind::Thunk, nullptr, "", 0, true },
        { LinkBuffer::CodeKind::Thunk, nullptr, "", 1, true },
        { LinkBuffer::CodeKind::LLIntThunk, nullptr, "FFICallbackThunk", 17, true },
        { LinkBuffer::CodeKind::Baseline, &owner, "ignored", 8, true },
        { LinkBuffer::CodeKind::Baseline, nullptr, "noOwner", 8, true },
        { LinkBuffer::CodeKind::InlineCache, &owner, "patch", 6, false },
    };
    CodeRef codes[6];
    int index = 0;
    for (auto& entry : cases) {
        MacroAssembler masm;
        emitReturn(masm, index);
        LinkBuffer linkBuffer(masm, entry.owner, entry.kind);
        if (!entry.registered)
            linkBuffer.setNoProfilerRegistration();
        codes[index++] = linkBuffer.finalize(entry.simpleName, entry.length);
    }
    uint32_t tid = 0;
    PerfLog::singleton().queue().dispatchSync([&] { tid = KTL::OS::currentThreadID(); });
    auto names = loadedNames(std::string(directory) + "/jit-" + std::to_string(tid) + "-" + std::to_string(getpid()) + ".dump");
    std::vector<std::string> expected {
        "ZVN-Thunk: unspecified",
        "ZVN-Thunk: unspecified",
        "ZVN-LLIntThunk: FFICallbackThunk",
        "ZVN-Baseline: f#ABCDEF:[Baseline]",
        "ZVN-Baseline: noOwner",
    };
    for (auto& name : names)
        fprintf(stderr, "%s\n", name.c_str());
    CHILD_CHECK(names == expected);
    std::filesystem::remove_all(directory);
    _exit(0);
}

TEST(LinkBufferDeathTest, ProfilerNames)
{
    EXPECT_EXIT(writeProfilerNames(), ExitedWithCode(0), "");
}

TEST(LinkBuffer, CodeKindNames)
{
    EXPECT_STREQ(LinkBuffer::codeKindName(LinkBuffer::CodeKind::Baseline), "Baseline");
    EXPECT_STREQ(LinkBuffer::codeKindName(LinkBuffer::CodeKind::ExtraCTIThunk), "ExtraCTIThunk");
    EXPECT_STREQ(LinkBuffer::codeKindName(LinkBuffer::CodeKind::Total), "Total");
    EXPECT_EXIT(LinkBuffer::codeKindName(static_cast<LinkBuffer::CodeKind>(20)), ::testing::KilledBySignal(SIGABRT), "");
}

TEST(LinkBuffer, DoubleConditionNames)
{
    struct Case {
        MacroAssembler::DoubleCondition condition;
        uint8_t value;
        const char* name;
    };
    const Case cases[] = {
        { MacroAssembler::DoubleLessThanOrUnordered, 2, "DoubleLessThanOrUnordered" },
        { MacroAssembler::DoubleGreaterThanOrUnordered, 18, "DoubleGreaterThanOrUnordered" },
        { MacroAssembler::DoubleEqualAndOrdered, 36, "DoubleEqualAndOrdered" },
        { MacroAssembler::DoubleNotEqualOrUnordered, 37, "DoubleNotEqualOrUnordered" },
        { MacroAssembler::DoubleLessThanAndOrdered, 23, "DoubleLessThanAndOrdered" },
    };
    for (auto& entry : cases) {
        EXPECT_EQ(static_cast<uint8_t>(entry.condition), entry.value);
        StringPrintStream out;
        printInternal(out, entry.condition);
        EXPECT_STREQ(out.data(), entry.name);
    }
    EXPECT_EXIT({
        StringPrintStream out;
        printInternal(out, static_cast<MacroAssembler::DoubleCondition>(8));
    },
        ::testing::KilledBySignal(SIGABRT), "");
}

} // namespace
} // namespace ZVN

namespace ZVN {
namespace {

using Int64Function = int64_t (*)();

struct TrampolineChoice {
    const char* name;
    uint32_t features;
    bool needsAVX;
};

const TrampolineChoice trampolineChoices[] = {
    { "SSE", withSSEOnly, false },
    { "AVX", withAVX, true },
};

TEST(MacroAssemblerProbe, GeneratedProbeSites)
{
    ensureExecutablePool();
    for (auto& choice : trampolineChoices) {
        SCOPED_TRACE(choice.name);
        if (choice.needsAVX && !CPUFeatures::supportsAVX())
            continue;
        ScopedCPUFeatureOverride features(choice.features);

        // Nothing changed: rax and rsp come back as they were.
        {
            int runs = 0;
            MacroAssembler masm;
            masm.move(X86Registers::rsp, X86Registers::rax);
            masm.probe([&](Probe::Context& context) {
                ++runs;
                EXPECT_EQ(context.gpr(Probe::GPR::rax), context.sp());
            });
            masm.sub64(X86Registers::rsp, X86Registers::rax);
            masm.ret();
            LinkBuffer linkBuffer(masm, nullptr, LinkBuffer::CodeKind::Uncategorized);
            CodeRef code = linkBuffer.finalize("probe", 6);
            EXPECT_EQ(code.code().toFunction<Int64Function>()(), 0);
            EXPECT_EQ(code.code().toFunction<Int64Function>()(), 0);
            EXPECT_EQ(runs, 2);
        }

        // A new rip: the code continues there.
        {
            void* alternate = nullptr;
            MacroAssembler masm;
            masm.probe([&](Probe::Context& context) {
                context.pc() = reinterpret_cast<uint64_t>(alternate);
            });
            emitReturn(masm, 1);
            MacroAssembler::Label there = masm.label();
            emitReturn(masm, 2);
            LinkBuffer linkBuffer(masm, nullptr, LinkBuffer::CodeKind::Uncategorized);
            alternate = linkBuffer.locationOf(there.offset());
            CodeRef code = linkBuffer.finalize("probe", 6);
            EXPECT_EQ(code.code().toFunction<Int64Function>()(), 2);
        }

        // A write 64 bytes below rsp reaches the real stack.
        {
            MacroAssembler masm;
            masm.probe([](Probe::Context& context) {
                context.stack().set<uint64_t>(context.sp() - 64, 0x5EEDFACECAFEF00Dull);
            });
            masm.load64(MacroAssembler::Address(X86Registers::rsp, -64), X86Registers::rax);
            masm.ret();
            LinkBuffer linkBuffer(masm, nullptr, LinkBuffer::CodeKind::Uncategorized);
            CodeRef code = linkBuffer.finalize("probe", 6);
            EXPECT_EQ(static_cast<uint64_t>(code.code().toFunction<Int64Function>()()), 0x5EEDFACECAFEF00Dull);
        }
    }
}

} // namespace
} // namespace ZVN

namespace ZVN {
namespace {

TEST(MacroAssemblerProbe, SiteBytes)
{
    MacroAssembler masm;
    masm.probe(Probe::callProbeFunctor, reinterpret_cast<void*>(0x1122334455667788));
    std::string bytes = hexBytes(masm);
    // push rax; push rax; mov rax, trampoline ...
    EXPECT_EQ(bytes.substr(0, 6), "50 50 ");
    // ... push rbx; mov rbx, argument; call rax.
    EXPECT_EQ(bytes.substr(bytes.size() - 38), "53 48 BB 88 77 66 55 44 33 22 11 FF D0");
    EXPECT_NE(bytes.find(" 52 "), std::string::npos);
}

} // namespace
} // namespace ZVN
