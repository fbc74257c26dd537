#include "assembler/ExecutableAllocator.h"
#include "assembler/tests/ExecutableMemoryTestSupport.h"
#include "ktl/core/ProcessConfig.h"
#include "ktl/print/StringPrintStream.h"
#include "ktl/tests/ChildCheck.h"
#include "ktl/tests/ProcessStatus.h"
#include "ktl/threading/Locker.h"
#include "runtime/options/Options.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

namespace ZVN {
namespace {

using ::testing::ExitedWithCode;
using ::testing::KilledBySignal;

uint64_t page() { return KTL::pageSize(); }

struct ReservationCase {
    uint32_t option;
    uint64_t expectedSize; // 0: the process aborts
};

TEST(ExecutableAllocatorDeathTest, ReservationSizeFollowsTheOption)
{
    const ReservationCase cases[] = {
        { 0, 0x40000000 },
        { 1, 0 /* two pages, below */ },
        { 0x80000000, 0x80000000 },
        { 5000, 0 /* rounded up to pages, below */ },
    };
    for (auto& entry : cases) {
        SCOPED_TRACE(entry.option);
        EXPECT_EXIT({
            Options::jitMemoryReservationSize() = entry.option;
            ExecutableAllocator::initialize();
            auto* pool = ExecutableAllocator::pool();
            CHILD_CHECK(pool && ExecutableAllocator::isValid());
            uint64_t expected = entry.expectedSize;
            if (entry.option == 1)
                expected = 2 * page();
            if (entry.option == 5000)
                expected = (5000 + page() - 1) / page() * page();
            CHILD_CHECK(pool->reservationSize() == expected);
            auto base = reinterpret_cast<uint64_t>(pool->reservationBase());
            // Nothing is taken for unwinding: the whole reservation is usable.
            CHILD_CHECK(g_config.jitRegionStart == base && g_config.jitRegionEnd == base + expected);
            CHILD_CHECK(g_config.executableRegionStart == base && g_config.executableRegionEnd == base + expected);
            CHILD_CHECK(pool->poolBytes() == expected);
            CHILD_CHECK(pool->committed() == 0);
            CHILD_CHECK(protectionAt(pool->reservationBase()) == "---p");
            _exit(0);
        },
            ExitedWithCode(0), "");
    }
}

TEST(ExecutableAllocatorDeathTest, ReservationAboveTwoGigabytesAborts)
{
    EXPECT_EXIT({
        Options::jitMemoryReservationSize() = 0x80001000;
        ExecutableAllocator::initialize();
        _exit(0);
    },
        KilledBySignal(SIGABRT), "");
}

TEST(ExecutableAllocatorDeathTest, SecondInitializationCrashes)
{
    EXPECT_EXIT({
        Options::jitMemoryReservationSize() = 1;
        ExecutableAllocator::initialize();
        ExecutableAllocator::initialize();
        _exit(0);
    },
        KilledBySignal(SIGABRT), "");
}

TEST(ExecutableAllocatorDeathTest, RequestedAddressIsHonouredOrCrashes)
{
    EXPECT_EXIT({
        // Find a free place, then ask for exactly it.
        void* probe = mmap(nullptr, 64 * page(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        CHILD_CHECK(probe != MAP_FAILED);
        munmap(probe, 64 * page());
        Options::jitMemoryReservationSize() = 16 * page();
        Options::jitMemoryReservationAddress() = reinterpret_cast<uint64_t>(probe);
        ExecutableAllocator::initialize();
        CHILD_CHECK(ExecutableAllocator::pool()->reservationBase() == probe);
        _exit(0);
    },
        ExitedWithCode(0), "");

    EXPECT_EXIT({
        // A place that is taken.
        void* taken = mmap(nullptr, 64 * page(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        Options::jitMemoryReservationSize() = 16 * page();
        Options::jitMemoryReservationAddress() = reinterpret_cast<uint64_t>(taken);
        ExecutableAllocator::initialize();
        _exit(0);
    },
        KilledBySignal(SIGABRT), "");
}

TEST(ExecutableAllocatorDeathTest, VerboseReservationLine)
{
    EXPECT_EXIT({
        Options::jitMemoryReservationSize() = 1;
        Options::verboseExecutablePoolAllocation() = true;
        ExecutableAllocator::initialize();
        _exit(0);
    },
        ExitedWithCode(0), "^[0-9]+: Got executable pool reservation at 0x[0-9A-F]{16}\\.\\.\\.0x[0-9A-F]{16}, while I'm at 0x[0-9A-F]{16}\n$");
}

TEST(ExecutableAllocatorDeathTest, NoPoolGivesNoMemory)
{
    EXPECT_EXIT({
        CHILD_CHECK(!ExecutableAllocator::allocate(64, JITCompilationMustSucceed));
        CHILD_CHECK(!ExecutableAllocator::isValid());
        // Without a pool, the allocator's own lock stands in.
        CHILD_CHECK(&ExecutableAllocator::getLock() != nullptr);
        _exit(0);
    },
        ExitedWithCode(0), "");
}

TEST(ExecutableAllocatorDeathTest, CanFailRequestsKeepTheLastQuarter)
{
    EXPECT_EXIT({
        Options::jitMemoryReservationSize() = 64 * page();
        ExecutableAllocator::initialize();
        uint64_t available = 64 * page() * 3 / 4;
        auto first = ExecutableAllocator::allocate(available - 32, JITCompilationMayFail);
        CHILD_CHECK(first);
        // Exactly up to 75% is allowed ...
        auto second = ExecutableAllocator::allocate(32, JITCompilationMayFail);
        CHILD_CHECK(second);
        // ... one granule more is not, though free space remains.
        CHILD_CHECK(!ExecutableAllocator::allocate(32, JITCompilationMayFail));
        auto forced = ExecutableAllocator::allocate(32, JITCompilationMustSucceed);
        CHILD_CHECK(forced);
        second = nullptr;
        forced = nullptr;
        CHILD_CHECK(ExecutableAllocator::allocate(32, JITCompilationMayFail));
        _exit(0);
    },
        ExitedWithCode(0), "");
}

TEST(ExecutableAllocatorDeathTest, MustSucceedWithoutRoomAborts)
{
    EXPECT_EXIT({
        Options::jitMemoryReservationSize() = 2 * page();
        ExecutableAllocator::initialize();
        auto all = ExecutableAllocator::allocate(2 * page(), JITCompilationMustSucceed);
        CHILD_CHECK(all);
        ExecutableAllocator::allocate(32, JITCompilationMustSucceed);
        _exit(0);
    },
        KilledBySignal(SIGABRT), "^Ran out of executable memory while allocating 32 bytes.\n$");

    EXPECT_EXIT({
        Options::jitMemoryReservationSize() = 2 * page();
        ExecutableAllocator::initialize();
        CHILD_CHECK(!ExecutableAllocator::allocate(0, JITCompilationMayFail));
        ExecutableAllocator::allocate(0, JITCompilationMustSucceed);
        _exit(0);
    },
        KilledBySignal(SIGABRT), "Ran out of executable memory while allocating 0 bytes.");
}

struct FuzzCase {
    uint32_t at;
    uint32_t atOrAfter;
    const char* expected; // one letter per can-fail allocation: 'y' got memory, 'n' refused
};

TEST(ExecutableAllocatorDeathTest, FuzzerFailsTheChosenAllocations)
{
    const FuzzCase cases[] = {
        { 3, 0, "yynyy" },
        { 0, 3, "yynnn" },
        { 1, 4, "nyynn" },
        { 0, 0, "yyyyy" },
    };
    for (auto& entry : cases) {
        SCOPED_TRACE(entry.expected);
        EXPECT_EXIT({
            Options::jitMemoryReservationSize() = 64 * page();
            Options::useExecutableAllocationFuzz() = true;
            Options::fireExecutableAllocationFuzzAt() = entry.at;
            Options::fireExecutableAllocationFuzzAtOrAfter() = entry.atOrAfter;
            ExecutableAllocator::initialize();
            for (size_t i = 0; i < strlen(entry.expected); ++i) {
                // Must-succeed requests are neither counted nor fuzzed.
                CHILD_CHECK(ExecutableAllocator::allocate(64, JITCompilationMustSucceed));
                bool got = !!ExecutableAllocator::allocate(64, JITCompilationMayFail);
                CHILD_CHECK(got == (entry.expected[i] == 'y'));
            }
            _exit(0);
        },
            ExitedWithCode(0), "");
    }
}

TEST(ExecutableAllocatorDeathTest, RandomFuzzerWithZeroProbabilityNeverFails)
{
    EXPECT_EXIT({
        Options::jitMemoryReservationSize() = 64 * page();
        Options::useExecutableAllocationFuzz() = true;
        Options::fireExecutableAllocationFuzzRandomly() = true;
        Options::fireExecutableAllocationFuzzRandomlyProbability() = 0;
        Options::fireExecutableAllocationFuzzAt() = 1;
        ExecutableAllocator::initialize();
        for (int i = 0; i < 50; ++i)
            CHILD_CHECK(ExecutableAllocator::allocate(64, JITCompilationMayFail));
        Options::fireExecutableAllocationFuzzRandomlyProbability() = 1;
        for (int i = 0; i < 50; ++i)
            CHILD_CHECK(!ExecutableAllocator::allocate(64, JITCompilationMayFail));
        _exit(0);
    },
        ExitedWithCode(0), "");
}

TEST(ExecutableAllocatorDeathTest, AllocationLogLines)
{
    EXPECT_EXIT({
        Options::jitMemoryReservationSize() = 8 * page();
        ExecutableAllocator::initialize();
        Options::logExecutableAllocation() = true;
        auto first = ExecutableAllocator::allocate(100, JITCompilationMayFail);
        ExecutableAllocator::allocate(8 * page(), JITCompilationMayFail);
        _exit(0);
    },
        ExitedWithCode(0), "^Allocating 100 bytes of executable memory with 0 bytes allocated, [0-9]+ bytes reserved, and 0 committed.\n"
                           "Allocating [0-9]+ bytes of executable memory with 128 bytes allocated, [0-9]+ bytes reserved, and [0-9]+ committed.\n"
                           "Allocation failed because bytes allocated [0-9]+ > [0-9]+ bytes available.\n$");
}

// Shared pool of the test process from here on.

TEST(ExecutableAllocator, PiecesAreRoundedAndInsideTheRegion)
{
    ensureExecutablePool();
    const size_t sizes[] = { 1, 31, 32, 33, 100, 4096, 5000 };
    for (size_t size : sizes) {
        auto handle = ExecutableAllocator::allocate(size, JITCompilationMayFail);
        ASSERT_TRUE(handle) << size;
        EXPECT_EQ(handle->sizeInBytes(), (size + 31) / 32 * 32) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(handle->start()) % 32, 0u);
        EXPECT_TRUE(ExecutableAllocator::isJITPC(handle->start()));
        EXPECT_TRUE(ExecutableAllocator::isJITPC(static_cast<char*>(handle->end()) - 1));
        // Writable and executable.
        memset(handle->start(), 0xC3, size);
        EXPECT_EQ(protectionAt(handle->start()), "rwxp");
    }
}

TEST(ExecutableAllocator, ReleasingTheLastPieceOnAPageDecommitsIt)
{
    ensureExecutablePool();
    auto* pool = ExecutableAllocator::pool();
    uint64_t committedBefore;
    {
        KTL::Locker locker { pool->poolLock() };
        committedBefore = pool->committed();
    }
    // A whole page of its own, so that no other test's piece shares it.
    auto first = ExecutableAllocator::allocate(page(), JITCompilationMayFail);
    ASSERT_TRUE(first);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(first->start()) % page(), 0u);
    void* start = first->start();
    memset(start, 0xAB, page());
    {
        KTL::Locker locker { pool->poolLock() };
        EXPECT_EQ(pool->committed(), committedBefore + page());
        EXPECT_EQ(pool->committed(), pool->committedBytes());
        EXPECT_TRUE(pool->isConsistent());
    }
    // A second reference keeps the piece.
    auto second = first;
    first = nullptr;
    EXPECT_EQ(protectionAt(start), "rwxp");
    second = nullptr;
    EXPECT_EQ(protectionAt(start), "---p");
    {
        KTL::Locker locker { pool->poolLock() };
        EXPECT_EQ(pool->committed(), committedBefore);
        EXPECT_EQ(pool->committed(), pool->committedBytes());
        EXPECT_TRUE(pool->isConsistent());
    }
    // Committed again, the page reads as zeros.
    auto again = ExecutableAllocator::allocate(page(), JITCompilationMayFail);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->start(), start);
    EXPECT_EQ(static_cast<unsigned char*>(start)[0], 0);
    EXPECT_EQ(static_cast<unsigned char*>(start)[page() - 1], 0);
}

TEST(ExecutableAllocator, CodeReferencesKeepMemoryAlive)
{
    ensureExecutablePool();
    auto handle = ExecutableAllocator::allocate(64, JITCompilationMayFail);
    ASSERT_TRUE(handle);
    CodePtr code(handle->start());
    CodeRef ref(code, RefPtr<ExecutableMemoryHandle>(handle));
    EXPECT_EQ(handle->refCount(), 2u);
    CodeRef copy = ref;
    EXPECT_EQ(handle->refCount(), 3u);
    EXPECT_EQ(copy.code(), code);
    EXPECT_EQ(copy.size(), 64u);
    ref = CodeRef();
    copy = CodeRef();
    EXPECT_EQ(handle->refCount(), 1u);
}

TEST(CodePointerDump, Forms)
{
    struct Case {
        const void* executable;
        const void* data;
        const char* expected;
    };
    const Case cases[] = {
        { nullptr, nullptr, "CodePtr(null)" },
        { reinterpret_cast<void*>(0x1234), reinterpret_cast<void*>(0x1234), "CodePtr(0x0000000000001234)" },
        { reinterpret_cast<void*>(0xAB), reinterpret_cast<void*>(0xCD), "CodePtr(executable = 0x00000000000000AB, dataLocation = 0x00000000000000CD)" },
    };
    for (auto& entry : cases) {
        StringPrintStream out;
        dumpCodePointer(entry.executable, entry.data, "CodePtr", out);
        EXPECT_STREQ(out.data(), entry.expected);
    }
}

} // namespace
} // namespace ZVN
