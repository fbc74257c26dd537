#include "heap/StructureHeap.h"

#include "heap/tests/HeapTestSupport.h"
#include "ktl/print/StringPrintStream.h"
#include "ktl/tests/ChildCheck.h"
#include "ktl/tests/ProcessStatus.h"
#include "ktl/text/CString.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>

// The region is reserved once per process, so every scenario runs in a child.

namespace ZVN {
namespace {

constexpr uint64_t GiB = uint64_t(1) << 30;

char* blockAt(uint64_t index)
{
    return reinterpret_cast<char*>(g_config.structureHeapBase + index * structureBlockSize);
}

TEST(StructureHeapDeathTest, RegionIsAlignedToItsSizeAndIDsDecode)
{
    // The child needs a process that never reserved or set up what it
    // checks, whatever ran before in this one: it re-runs the program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* kilobytes;
        uint64_t size;
    };
    for (Case c : { Case { "0", 4 * GiB }, Case { "1048576", GiB } }) {
        SCOPED_TRACE(c.kilobytes);
        EXPECT_EXIT({
            reserveStructureHeapOfKB(c.kilobytes);
            uint64_t base = g_config.structureHeapBase;
            CHILD_CHECK(g_config.structureHeapSize == c.size);
            CHILD_CHECK(base && !(base % c.size));
            CHILD_CHECK(g_config.structureIDBase == (base & ~uint64_t(0xffffffff)));
            if (c.size == 4 * GiB)
                CHILD_CHECK(g_config.structureIDBase == base);

            StructureBlockAllocator allocator;
            char* block = static_cast<char*>(allocator.allocateAligned(structureBlockSize, structureBlockSize));
            CHILD_CHECK(block == blockAt(1));
            // Committed read-write.
            memset(block, 0x5a, structureBlockSize);
            for (uint64_t offset : { uint64_t(0), uint64_t(16), structureBlockSize - 16 }) {
                void* structure = block + offset;
                uint32_t id = structureIDFromAddress(structure);
                CHILD_CHECK(id);
                CHILD_CHECK(structureAddressFromID(id) == reinterpret_cast<uintptr_t>(structure));
                // A nuked ID (bit 0 set) decodes to the same structure.
                CHILD_CHECK(structureAddressFromID(id | 1) == reinterpret_cast<uintptr_t>(structure));
            }
            _exit(0);
        },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(StructureHeapDeathTest, BlocksGoOutLowestFirstUntilTheRegionIsFull)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        reserveStructureHeapOfKB("1048576");
        StructureBlockAllocator allocator;
        uint64_t count = 0;
        while (void* block = allocator.allocateAligned(1, 1)) {
            ++count;
            CHILD_CHECK(block == blockAt(count));
        }
        CHILD_CHECK(count == 65535);
        CHILD_CHECK(!allocator.allocateAligned(structureBlockSize, structureBlockSize));

        // A freed block is the next one handed out, and reads as zero again.
        memset(blockAt(5), 0x77, structureBlockSize);
        allocator.freeAligned(blockAt(5));
        char* again = static_cast<char*>(allocator.allocateAligned(structureBlockSize, structureBlockSize));
        CHILD_CHECK(again == blockAt(5));
        for (uint64_t i = 0; i < structureBlockSize; ++i)
            CHILD_CHECK(!again[i]);
        CHILD_CHECK(!allocator.allocateAligned(structureBlockSize, structureBlockSize));
        _exit(0);
    },
        ::testing::ExitedWithCode(0), "");
}

TEST(StructureHeapDeathTest, HalvesTheRequestWhileTheSystemRefuses)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        setenv("ZVN_structureHeapSizeInKB", "0", 1);
        initializeOptionsForTesting();
        // Room for an aligned 512 MiB reservation (which needs up to twice
        // that), not for an aligned 1 GiB one.
        rlimit limit;
        CHILD_CHECK(!getrlimit(RLIMIT_AS, &limit));
        limit.rlim_cur = statusFieldInKilobytes("VmSize") * 1024 + 1536 * (uint64_t(1) << 20);
        CHILD_CHECK(!setrlimit(RLIMIT_AS, &limit));
        reserveStructureHeap();
        CHILD_CHECK(g_config.structureHeapSize == 512 * (uint64_t(1) << 20));
        CHILD_CHECK(!(g_config.structureHeapBase % g_config.structureHeapSize));
        _exit(0);
    },
        ::testing::ExitedWithCode(0), "");
}

TEST(StructureHeapDeathTest, SizeThatIsNotAPowerOfTwoEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_CRASH_REASON(reserveStructureHeapOfKB("3000"), 110);
}

char* g_blockInUse;

void printReasonAndWhetherBlockSurvived(int reason)
{
    fprintf(stderr, "crash reason %d, block %s\n", reason, g_blockInUse[0] == 0x42 ? "intact" : "lost");
}

TEST(StructureHeapDeathTest, BadAddressesAreRefusedBeforeAnythingIsDecommitted)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        uint64_t offset; // from the region's base
        bool pastTheEnd;
        const char* expected;
    };
    const Case cases[] = {
        { structureBlockSize + 8, false, "crash reason 221, block intact\n" },
        { structureBlockSize + 4096, false, "crash reason 221, block intact\n" },
        { 0, true, "crash reason 220, block intact\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EXIT({
            reserveStructureHeapOfKB("1048576");
            StructureBlockAllocator allocator;
            g_blockInUse = static_cast<char*>(allocator.allocateAligned(structureBlockSize, structureBlockSize));
            memset(g_blockInUse, 0x42, structureBlockSize);
            setCrashReasonObserverForTesting(printReasonAndWhetherBlockSurvived);
            uint64_t address = g_config.structureHeapBase + c.offset + (c.pastTheEnd ? g_config.structureHeapSize : 0);
            allocator.freeAligned(reinterpret_cast<void*>(address));
        },
            ::testing::KilledBySignal(SIGABRT), c.expected);
    }
    EXPECT_EXIT({
        reserveStructureHeapOfKB("1048576");
        setCrashReasonObserverForTesting(printCrashReason);
        StructureBlockAllocator().freeAligned(reinterpret_cast<void*>(g_config.structureHeapBase - structureBlockSize));
    },
        ::testing::KilledBySignal(SIGABRT), "crash reason 220\n");
}

TEST(StructureHeapDeathTest, PlainMemoryIsNeverServed)
{
    StructureBlockAllocator allocator;
    EXPECT_EQ(allocator.allocate(16), nullptr);
    int local = 0;
    EXPECT_CRASH_REASON(allocator.free(&local), 81);
    EXPECT_CRASH_REASON(allocator.reallocate(&local, 32), 87);
}

TEST(StructureHeapTest, DumpNamesTheAllocatorByAddress)
{
    StructureBlockAllocator allocator;
    KTL::StringPrintStream out;
    allocator.dump(out);
    char expected[64];
    snprintf(expected, sizeof(expected), "Structure(0x%016llX)", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&allocator)));
    EXPECT_EQ(std::string(out.toCString().data()), expected);
}

} // namespace
} // namespace ZVN
