#include "ktl/pellheap/PellheapEntryPoints.h"

#include "ktl/core/ProcessConfig.h"
#include "ktl/os/OSMemory.h"
#include "ktl/pellheap/PellheapEnvironment.h"
#include "ktl/pellheap/PellheapMutex.h"
#include "ktl/pellheap/SystemHeap.h"

#include "ktl/tests/ChildCheck.h"
#include "ktl/tests/MemoryTestSupport.h"
#include "ktl/tests/ProcessStatus.h"
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <mimalloc.h>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using MemoryTestSupport::bytes;
using MemoryTestSupport::isAllZero;
using MemoryTestSupport::page;

using pellheap::CompactAllocationMode;
using pellheap::HeapKind;
namespace api = pellheap::api;

const char* const allEnvironmentVariables[] = {
    "BrindleSystemHeapOverrideEnablement",
    "BrindleMallocForceEnabled",
    "Malloc",
    "MallocLogFile",
    "MallocGuardEdges",
    "MallocDoNotProtectPrelude",
    "MallocDoNotProtectPostlude",
    "MallocScribble",
    "MallocCheckHeapStart",
    "MallocCheckHeapEach",
    "MallocCheckHeapSleep",
    "MallocCheckHeapAbort",
    "MallocErrorAbort",
    "MallocCorruptionAbort",
    "MallocHelp",
    "MallocStackLogging",
    "VESK_INSERT_LIBRARIES",
};

void unsetAllEnvironmentVariables()
{
    for (const char* name : allEnvironmentVariables)
        unsetenv(name);
}

bool isAligned(const void* pointer, size_t alignment)
{
    return !(reinterpret_cast<uintptr_t>(pointer) % alignment);
}

void* largeZeroed(size_t alignment, size_t size)
{
    return api::tryLargeZeroedMemalignVirtual(alignment, size, CompactAllocationMode::NonCompact, HeapKind::Primary);
}

void freeLarge(void* block)
{
    api::freeLargeVirtual(block, 0, HeapKind::Primary);
}

TEST(Pellheap, MutexExcludes)
{
    pellheap::Mutex mutex;
    EXPECT_TRUE(mutex.tryLock());
    EXPECT_TRUE(mutex.isHeld());
    EXPECT_FALSE(mutex.tryLock());
    mutex.unlock();
    EXPECT_FALSE(mutex.isHeld());

    // More threads than can all spin: the ones that yield must get the lock too.
    constexpr unsigned threadCount = 6;
    constexpr unsigned iterations = 20000;
    uint64_t counter = 0;
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < threadCount; ++i) {
        threads.emplace_back([&] {
            for (unsigned j = 0; j < iterations; ++j) {
                pellheap::LockHolder lock(mutex);
                uint64_t value = counter;
                if (!(j % 64))
                    std::this_thread::yield();
                counter = value + 1;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, uint64_t(threadCount) * iterations);
    EXPECT_FALSE(mutex.isHeld());
}

// Sets the environment variables of one case and restores the previous
// values afterwards.
class PellheapEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : allEnvironmentVariables) {
            const char* value = getenv(name);
            m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }

    void TearDown() override
    {
        for (size_t i = 0; i < m_saved.size(); ++i) {
            if (m_saved[i])
                setenv(allEnvironmentVariables[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(allEnvironmentVariables[i]);
        }
    }

private:
    std::vector<std::optional<std::string>> m_saved;
};

TEST_F(PellheapEnvironment, FlagsFollowTheVariables)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> variables;
        bool permitted;
        bool enabled;
    } cases[] = {
        { {}, true, false },
        // Set to anything, even the empty text.
        { { { "Malloc", "" } }, true, true },
        { { { "MallocStackLogging", "lite" } }, true, true },
        { { { "MallocStackLogging", "full" } }, true, false },
        { { { "MallocStackLogging", "lite2" } }, true, false },
        { { { "VESK_INSERT_LIBRARIES", "/a/libx.so:/b/libtessguard.so" } }, true, true },
        { { { "VESK_INSERT_LIBRARIES", "/a/libx.so" } }, true, false },
        // The override reads as a C integer: only 0 forbids.
        { { { "BrindleSystemHeapOverrideEnablement", "0" }, { "Malloc", "1" } }, false, false },
        { { { "BrindleSystemHeapOverrideEnablement", "abc" }, { "Malloc", "1" } }, false, false },
        { { { "BrindleSystemHeapOverrideEnablement", "0x1" }, { "Malloc", "1" } }, false, false },
        { { { "BrindleSystemHeapOverrideEnablement", " +0" } }, false, false },
        { { { "BrindleSystemHeapOverrideEnablement", "  7" }, { "Malloc", "1" } }, true, true },
        { { { "BrindleSystemHeapOverrideEnablement", "-1" }, { "Malloc", "1" } }, true, true },
        { { { "BrindleSystemHeapOverrideEnablement", "4294967296" }, { "Malloc", "1" } }, true, true },
        { { { "BrindleSystemHeapOverrideEnablement", "1" } }, true, false },
        // Forcing pellheap on keeps the system heap off.
        { { { "BrindleMallocForceEnabled", "1" }, { "MallocScribble", "1" } }, true, false },
        { { { "BrindleMallocForceEnabled", "0" }, { "MallocScribble", "1" } }, true, true },
        { { { "BrindleMallocForceEnabled", "yes" }, { "MallocScribble", "1" } }, true, true },
    };
    for (const Case& testCase : cases) {
        unsetAllEnvironmentVariables();
        std::string description;
        for (auto& [name, value] : testCase.variables) {
            setenv(name, value, 1);
            description += std::string(name) + "=\"" + value + "\" ";
        }
        SCOPED_TRACE(description);
        pellheap::LockHolder lock(pellheap::StaticPerProcess<pellheap::Environment>::mutex());
        pellheap::Environment environment(lock);
        EXPECT_EQ(environment.isSystemHeapPermitted(), testCase.permitted);
        EXPECT_EQ(environment.isSystemHeapEnabled(), testCase.enabled);
    }

    // Each debugging variable alone asks for the system heap.
    for (size_t i = 2; i < std::size(allEnvironmentVariables) - 2; ++i) {
        unsetAllEnvironmentVariables();
        setenv(allEnvironmentVariables[i], "1", 1);
        SCOPED_TRACE(allEnvironmentVariables[i]);
        pellheap::LockHolder lock(pellheap::StaticPerProcess<pellheap::Environment>::mutex());
        EXPECT_TRUE(pellheap::Environment(lock).isSystemHeapEnabled());
    }
}

TEST(Pellheap, LargeZeroedBlocksAreWholeZeroedPages)
{
    // Size 1 is one whole page.
    void* block = largeZeroed(1, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(isAligned(block, page()));
    EXPECT_TRUE(isAllZero(block, page()));
    memset(block, 0xee, page());
    freeLarge(block);

    for (size_t alignment : { page(), 4 * page(), size_t(1) << 20 }) {
        SCOPED_TRACE(alignment);
        block = largeZeroed(alignment, 5 * page() - 3);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(isAligned(block, alignment));
        EXPECT_TRUE(isAllZero(block, 5 * page()));
        freeLarge(block);
    }

    // Dirtied, freed and taken again: zero-filled again.
    for (unsigned round = 0; round < 4; ++round) {
        block = largeZeroed(page(), 16 * page());
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(isAllZero(block, 16 * page()));
        memset(block, 0x77, 16 * page());
        freeLarge(block);
    }

    // Size 0 is a block of its own that can be freed.
    block = largeZeroed(page(), 0);
    EXPECT_NE(block, nullptr);
    freeLarge(block);
    freeLarge(nullptr);

    block = KTL::tryCagedZeroedVirtualPages(KTL::DizizuviKind::Primitive, 3 * page());
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(isAligned(block, page()));
    EXPECT_TRUE(isAllZero(block, 3 * page()));
    freeLarge(block);
}

TEST(Pellheap, CommittedPagesAreReadWrite)
{
    void* start = SystemMemory::reserveAligned(4 * page(), page(), nullptr, true, false);
    ASSERT_NE(start, nullptr);
    api::commitAlignedPhysical(start, 4 * page(), HeapKind::Primary);
    EXPECT_EQ(protectionAt(start), "rw-p");
    EXPECT_EQ(protectionAt(bytes(start) + 3 * page()), "rw-p");
    memset(start, 3, 4 * page());
    // Discardable but still committed and usable.
    api::decommitAlignedPhysical(start, 4 * page(), HeapKind::Primary);
    EXPECT_EQ(protectionAt(start), "rw-p");
    memset(start, 4, 4 * page());
    SystemMemory::releaseReservation(start, 4 * page());
}

TEST(Pellheap, OutOfLineEntryPoints)
{
    char* block = static_cast<char*>(api::mallocOutOfLine(2000, CompactAllocationMode::Compact, HeapKind::Primary));
    memset(block, 'a', 2000);
    block = static_cast<char*>(api::reallocOutOfLine(block, 100000));
    EXPECT_EQ(block[1999], 'a');
    // A failed reallocation leaves the block as it was.
    EXPECT_EQ(api::tryReallocOutOfLine(block, SIZE_MAX / 2), nullptr);
    EXPECT_EQ(block[0], 'a');
    block = static_cast<char*>(api::tryReallocOutOfLine(block, 10));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[9], 'a');
    api::freeOutOfLine(block, HeapKind::Primary);

    // Scavenging works on a thread that has never allocated.
    std::thread([] {
        api::scavengeThisThread(true);
        api::scavengeThisThreadOnIdle();
    }).join();
    api::scavengeThisThread(false);
    api::enableMiniMode(true);
    api::disableScavenger();
    api::forceEnablePGM(1);
}

class PellheapDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(PellheapDeathTest, WithoutDebuggingVariablesLargeBlocksComeFromMimalloc)
{
    EXPECT_EXIT({
        unsetAllEnvironmentVariables();
        CHILD_CHECK(pellheap::systemHeapCache.load() == 0);
        api::scavenge();
        // The system heap exists, since it is permitted, but is not used.
        pellheap::SystemHeap* heap = pellheap::SystemHeap::tryGet();
        CHILD_CHECK(heap);
        CHILD_CHECK(pellheap::systemHeapCache.load() == reinterpret_cast<uintptr_t>(heap));
        CHILD_CHECK(api::isEnabled(HeapKind::Primary));
        void* block = largeZeroed(page(), 8 * page());
        // Owned by this thread's heap (mi_is_in_heap_region would depend on
        // where mimalloc could place its segments, which a sanitizer's shadow
        // memory can take).
        CHILD_CHECK(block && mi_check_owned(block));
        CHILD_CHECK(!heap->recordedSize(block));
        freeLarge(block);
        _exit(0);
    },
        ::testing::ExitedWithCode(0), "^$");
}

TEST_F(PellheapDeathTest, DebuggingVariablesSendLargeBlocksToTheSystemHeap)
{
    EXPECT_EXIT({
        unsetAllEnvironmentVariables();
        setenv("Malloc", "anything", 1);
        CHILD_CHECK(!api::isEnabled(HeapKind::WasmPrivate));
        // Once the map has its table, a block costs exactly its own pages of
        // address space: what was reserved around it for the alignment is
        // given back.
        freeLarge(largeZeroed(page(), page()));
        uint64_t before = statusFieldInKilobytes("VmSize");
        void* block = largeZeroed(16 * page(), 3 * page() + 1);
        CHILD_CHECK(statusFieldInKilobytes("VmSize") - before == 4 * page() / 1024);
        pellheap::SystemHeap* heap = pellheap::SystemHeap::tryGet();
        CHILD_CHECK(heap && block);
        CHILD_CHECK(!mi_is_in_heap_region(block));
        CHILD_CHECK(isAligned(block, 16 * page()));
        CHILD_CHECK(heap->recordedSize(block) == 4 * page());
        CHILD_CHECK(protectionAt(block) == "rw-p");
        CHILD_CHECK(isAllZero(block, 4 * page()));
        memset(block, 1, 4 * page());
        freeLarge(block);
        CHILD_CHECK(!heap->recordedSize(block));
        CHILD_CHECK(protectionAt(block).empty());

        // Zero-size blocks keep an address of their own.
        void* first = largeZeroed(page(), 0);
        void* second = largeZeroed(page(), 0);
        CHILD_CHECK(first && second && first != second);
        freeLarge(first);
        freeLarge(second);

        // Alignment plus size past the end of the address space.
        CHILD_CHECK(!largeZeroed(2 * page(), SIZE_MAX - 2 * page() + 1));
        _exit(0);
    },
        ::testing::ExitedWithCode(0), "^$");
}

TEST_F(PellheapDeathTest, SystemHeapIsSharedSafelyBetweenThreads)
{
    EXPECT_EXIT({
        unsetAllEnvironmentVariables();
        setenv("MallocStackLogging", "lite", 1);
        std::vector<std::thread> threads;
        std::atomic<bool> failed { false };
        for (unsigned i = 0; i < 4; ++i) {
            threads.emplace_back([&failed, i] {
                for (unsigned j = 0; j < 100; ++j) {
                    void* block = largeZeroed(page(), (i + 1) * page());
                    if (!block || pellheap::SystemHeap::tryGet()->recordedSize(block) != (i + 1) * page() || !isAllZero(block, (i + 1) * page()))
                        failed = true;
                    memset(block, 1, (i + 1) * page());
                    freeLarge(block);
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        CHILD_CHECK(!failed);
        _exit(0);
    },
        ::testing::ExitedWithCode(0), "^$");
}

TEST_F(PellheapDeathTest, OverrideKeepsTheSystemHeapAway)
{
    EXPECT_EXIT({
        unsetAllEnvironmentVariables();
        setenv("Malloc", "1", 1);
        setenv("BrindleSystemHeapOverrideEnablement", "0", 1);
        CHILD_CHECK(api::isEnabled(HeapKind::Primary));
        void* block = largeZeroed(page(), 2 * page());
        CHILD_CHECK(block && mi_check_owned(block));
        CHILD_CHECK(pellheap::systemHeapCache.load() == 1);
        CHILD_CHECK(!pellheap::SystemHeap::tryGet());
        freeLarge(block);
        _exit(0);
    },
        ::testing::ExitedWithCode(0), "^$");
}

TEST_F(PellheapDeathTest, MisuseCrashes)
{
    EXPECT_EXIT(largeZeroed(3, page()), ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(largeZeroed(0, page()), ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(largeZeroed(page(), SIZE_MAX), ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT((void)KTL::tryCagedZeroedVirtualPages(KTL::DizizuviKind::NumberOfKinds, page()), ::testing::KilledBySignal(SIGABRT), "^$");
    // A block that the system heap did not hand out.
    EXPECT_EXIT({
        unsetAllEnvironmentVariables();
        setenv("MallocHelp", "", 1);
        void* block = largeZeroed(page(), page());
        freeLarge(bytes(block) + page());
    },
        ::testing::KilledBySignal(SIGABRT), "^$");
}

TEST_F(PellheapDeathTest, FailedCommitIsMemoryExhaustion)
{
    void* start = SystemMemory::reserveAligned(page(), page(), nullptr, true, false);
    ASSERT_NE(start, nullptr);
    SystemMemory::releaseReservation(start, page());
    EXPECT_EXIT(api::commitAlignedPhysical(start, page(), HeapKind::Primary), ::testing::KilledBySignal(SIGABRT),
        "^ASSERTION FAILED: MemoryExhaustion: Crash intentionally because memory is exhausted\\.\n");
}

} // namespace
