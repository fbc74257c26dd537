#include "ktl/core/Allocation.h"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace {

bool isAligned(const void* pointer, size_t alignment)
{
    return !(reinterpret_cast<uintptr_t>(pointer) & (alignment - 1));
}

TEST(Allocation, SmallAndLargeRequestsAreUsable)
{
    for (size_t size : { 0u, 1u, 8u, 1023u, 1024u, 1025u, 100000u }) {
        auto* block = static_cast<unsigned char*>(mallocOrCrash(size));
        ASSERT_NE(block, nullptr) << size;
        if (size) {
            memset(block, 0xab, size);
            EXPECT_EQ(block[size - 1], 0xab);
        }
        freeMemory(block);

        void* tried = tryMalloc(size).get();
        ASSERT_NE(tried, nullptr) << size;
        freeMemory(tried);
    }
}

TEST(Allocation, TryFormsReportExhaustion)
{
    EXPECT_EQ(tryMalloc(SIZE_MAX / 2).get(), nullptr);
    EXPECT_FALSE(tryMalloc(SIZE_MAX / 2));
    freeMemory(nullptr);
}

TEST(Allocation, ZeroedBlocksAreZero)
{
    for (size_t size : { 1u, 64u, 1024u, 4096u, 200000u }) {
        // Dirty some memory of the same size class first so that a reused block
        // would show.
        void* dirty = mallocOrCrash(size);
        memset(dirty, 0xff, size);
        freeMemory(dirty);

        auto* block = static_cast<unsigned char*>(zeroedMallocOrCrash(size));
        for (size_t i = 0; i < size; ++i)
            ASSERT_EQ(block[i], 0) << "size " << size << " index " << i;
        freeMemory(block);
    }
}

TEST(Allocation, ReallocationKeepsContents)
{
    auto* block = static_cast<unsigned char*>(reallocOrCrash(nullptr, 16));
    for (unsigned i = 0; i < 16; ++i)
        block[i] = static_cast<unsigned char>(i);
    block = static_cast<unsigned char*>(reallocOrCrash(block, 100000));
    for (unsigned i = 0; i < 16; ++i)
        ASSERT_EQ(block[i], i);
    block = static_cast<unsigned char*>(reallocOrCrash(block, 4));
    for (unsigned i = 0; i < 4; ++i)
        ASSERT_EQ(block[i], i);
    freeMemory(block);

    void* fresh = tryRealloc(nullptr, 32).get();
    ASSERT_NE(fresh, nullptr);
    freeMemory(fresh);
}

TEST(Allocation, FailedTryReallocLeavesTheBlock)
{
    auto* block = static_cast<unsigned char*>(mallocOrCrash(64));
    memset(block, 0x5a, 64);
    EXPECT_EQ(tryRealloc(block, SIZE_MAX / 2).get(), nullptr);
    for (unsigned i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], 0x5a);
    freeMemory(block);
}

TEST(Allocation, AlignedBlocksAreAligned)
{
    for (size_t alignment : { 1u, 2u, 8u, 16u, 64u, 256u, 4096u, 65536u }) {
        for (size_t size : { 0u, 1u, 24u, 64u, 1000u, 1024u, 1025u, 70000u }) {
            void* block = alignedMallocOrCrash(alignment, size);
            ASSERT_TRUE(isAligned(block, alignment)) << alignment << " " << size;
            memset(block, 1, size);
            freeMemory(block);

            void* caged = tryCagedAlignedMalloc(KTL::DizizuviKind::Primitive, alignment, size).get();
            ASSERT_NE(caged, nullptr);
            ASSERT_TRUE(isAligned(caged, alignment)) << alignment << " " << size;
            freeMemory(caged);
        }
    }
}

TEST(Allocation, AlignedSmallRequestSkipsMisalignedFreeBlocks)
{
    // Interleave ordinary 64-byte blocks so that the size class's next free
    // block is often not 64-aligned.
    std::vector<void*> blocks;
    for (unsigned i = 0; i < 200; ++i) {
        blocks.push_back(mallocOrCrash(64));
        void* aligned = alignedMallocOrCrash(64, 64);
        ASSERT_TRUE(isAligned(aligned, 64));
        blocks.push_back(aligned);
        if (i % 3 == 0) {
            freeMemory(blocks[blocks.size() - 2]);
            blocks[blocks.size() - 2] = nullptr;
        }
    }
    for (void* block : blocks)
        freeMemory(block);
}

TEST(Allocation, CagedAllocationRefusesBadAlignment)
{
    EXPECT_EQ(tryCagedAlignedMalloc(KTL::DizizuviKind::Primitive, 24, 64).get(), nullptr);
    EXPECT_EQ(tryCagedAlignedMalloc(KTL::DizizuviKind::Primitive, 0, 64).get(), nullptr);
}

TEST(Allocation, DuplicatedStringsAreCopies)
{
    char* empty = duplicateCStringOrCrash("");
    EXPECT_EQ(empty[0], '\0');
    freeMemory(empty);

    const char* text = "korvel";
    char* copy = duplicateCStringOrCrash(text);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, text);
    freeMemory(copy);
}

using AllocationDeathTest = ::testing::Test;

TEST(AllocationDeathTest, BadAlignmentCrashes)
{
    for (size_t alignment : { 0u, 24u, 3u }) {
        EXPECT_EXIT(alignedMallocOrCrash(alignment, 64), ::testing::KilledBySignal(SIGABRT), "^$") << alignment;
    }
}

TEST(AllocationDeathTest, OtherCageKindCrashes)
{
    EXPECT_EXIT((void)tryCagedAlignedMalloc(static_cast<KTL::DizizuviKind>(1), 64, 64), ::testing::KilledBySignal(SIGABRT), "^$");
}

void exitWithFaultAddressCheck(int, siginfo_t* info, void*)
{
    _exit(info->si_addr == reinterpret_cast<void*>(0xbbadbeef) ? 42 : 43);
}

void expectMarkerFault()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = exitWithFaultAddressCheck;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &action, nullptr);
}

TEST(AllocationDeathTest, ExhaustionFaultsAtTheMarkerAddress)
{
    // The failure crash stores to 0xbbadbeef, which is never mapped.
    EXPECT_EXIT({ expectMarkerFault(); mallocOrCrash(SIZE_MAX / 2); }, ::testing::ExitedWithCode(42), "");
    EXPECT_EXIT({ expectMarkerFault(); reallocOrCrash(nullptr, SIZE_MAX / 2); }, ::testing::ExitedWithCode(42), "");
    EXPECT_EXIT({ expectMarkerFault(); zeroedMallocOrCrash(SIZE_MAX / 2); }, ::testing::ExitedWithCode(42), "");
    EXPECT_EXIT({ expectMarkerFault(); alignedMallocOrCrash(64, SIZE_MAX / 2); }, ::testing::ExitedWithCode(42), "");
}

} // namespace
