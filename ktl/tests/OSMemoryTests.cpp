#include "ktl/os/OSMemory.h"

#include "ktl/core/ProcessConfig.h"
#include "ktl/print/DataLog.h"

#include "ktl/tests/ChildCheck.h"
#include "ktl/tests/MemoryTestSupport.h"
#include "ktl/tests/ProcessStatus.h"
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using MemoryTestSupport::bytes;
using MemoryTestSupport::isAllZero;
using MemoryTestSupport::page;

// Whether every page of the range has the protection.
bool pagesHaveProtection(const void* start, size_t size, const char* protection)
{
    for (size_t offset = 0; offset < size; offset += page()) {
        if (protectionAt(static_cast<const char*>(start) + offset) != protection)
            return false;
    }
    return true;
}

// A range of address space that is reserved nowhere: reserved, then released.
void* freeAddress(size_t size)
{
    void* start = SystemMemory::reserveAligned(size, page(), nullptr, true, false);
    SystemMemory::releaseReservation(start, size);
    return start;
}

TEST(OSMemory, ReservationsAreAlignedAndInaccessible)
{
    const size_t alignments[] = { 1, 8, page(), 16 * page(), 1u << 20, 32u << 20 };
    for (size_t alignment : alignments) {
        SCOPED_TRACE(alignment);
        // Three pages and a byte cover four pages.
        size_t size = 3 * page() + 1;
        void* start = SystemMemory::reserveAligned(size, alignment, nullptr, true, false);
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(start) % std::max(alignment, page()), 0u);
        EXPECT_TRUE(pagesHaveProtection(start, 4 * page(), "---p"));
        SystemMemory::releaseReservation(start, size);
        EXPECT_EQ(protectionAt(start), "");
    }
}

TEST(OSMemory, ReservationRefusals)
{
    // No size, an alignment that is not a power of two, sizes past the end of
    // the address space.
    EXPECT_EQ(SystemMemory::reserveAligned(0, page(), nullptr, true, false), nullptr);
    EXPECT_EQ(SystemMemory::reserveAligned(page(), 3 * page(), nullptr, true, false), nullptr);
    EXPECT_EQ(SystemMemory::reserveAligned(page(), 0, nullptr, true, false), nullptr);
    EXPECT_EQ(SystemMemory::reserveAligned(SIZE_MAX, page(), nullptr, true, false), nullptr);
    EXPECT_EQ(SystemMemory::reserveAligned(SIZE_MAX - 4 * page(), 64 * page(), nullptr, true, false), nullptr);
}

TEST(OSMemory, HintPlacesTheReservationThereOrNowhere)
{
    void* hint = freeAddress(4 * page());
    void* start = SystemMemory::reserveAligned(4 * page(), page(), hint, false, false);
    EXPECT_EQ(start, hint);
    // The place is taken now.
    EXPECT_EQ(SystemMemory::reserveAligned(page(), page(), bytes(hint) + page(), false, false), nullptr);
    EXPECT_EQ(protectionAt(bytes(hint) + page()), "---p");
    SystemMemory::releaseReservation(start, 4 * page());

    void* committed = SystemMemory::reserveAndCommit(2 * page(), hint, true, false);
    EXPECT_EQ(committed, hint);
    EXPECT_TRUE(pagesHaveProtection(committed, 2 * page(), "rw-p"));
    SystemMemory::releaseReservation(committed, 2 * page());
}

TEST(OSMemory, CommitProtectDecommitCycle)
{
    size_t size = 8 * page();
    void* start = SystemMemory::reserveAligned(size, page(), nullptr, true, false);
    ASSERT_NE(start, nullptr);

    ASSERT_TRUE(SystemMemory::setAccess(start, size, true, true));
    EXPECT_TRUE(pagesHaveProtection(start, size, "rw-p"));
    EXPECT_TRUE(isAllZero(start, size));
    memset(start, 0x5a, size);

    // Inaccessible and then readable again: the contents stay.
    ASSERT_TRUE(SystemMemory::setAccess(start, size, false, false));
    EXPECT_TRUE(pagesHaveProtection(start, size, "---p"));
    ASSERT_TRUE(SystemMemory::setAccess(start, size, true, false));
    EXPECT_TRUE(pagesHaveProtection(start, size, "r--p"));
    EXPECT_EQ(bytes(start)[0], 0x5a);
    EXPECT_EQ(bytes(start)[size - 1], 0x5a);

    // Decommitted pages come back zero-filled; the neighbours keep theirs.
    SystemMemory::decommit(bytes(start) + 2 * page(), 3 * page());
    EXPECT_TRUE(pagesHaveProtection(bytes(start) + 2 * page(), 3 * page(), "---p"));
    ASSERT_TRUE(SystemMemory::setAccess(start, size, true, true));
    EXPECT_TRUE(isAllZero(bytes(start) + 2 * page(), 3 * page()));
    EXPECT_EQ(bytes(start)[2 * page() - 1], 0x5a);
    EXPECT_EQ(bytes(start)[5 * page()], 0x5a);

    SystemMemory::decommit(start, 0);
    SystemMemory::releaseReservation(start, size);
}

TEST(OSMemory, SetAccessCoversEveryTouchedPageAndSpansRegions)
{
    void* start = SystemMemory::reserveAligned(6 * page(), page(), nullptr, true, false);
    ASSERT_NE(start, nullptr);
    // Two pages from the middle of the first page touch three pages.
    ASSERT_TRUE(SystemMemory::setAccess(bytes(start) + 100, 2 * page(), true, false));
    EXPECT_TRUE(pagesHaveProtection(start, 3 * page(), "r--p"));
    EXPECT_EQ(protectionAt(bytes(start) + 3 * page()), "---p");

    // Now a read-only region and an inaccessible one: one call commits both.
    ASSERT_TRUE(SystemMemory::setAccess(start, 6 * page(), true, true));
    EXPECT_TRUE(pagesHaveProtection(start, 6 * page(), "rw-p"));
    memset(start, 1, 6 * page());

    // Committed pages followed by reserved ones are all made inaccessible by
    // one call, keeping the contents. (Linux has no cheap query for where a
    // region of one state ends, so this is not refused as a range longer
    // than its first region.)
    SystemMemory::decommit(bytes(start) + 4 * page(), 2 * page());
    ASSERT_TRUE(SystemMemory::setAccess(start, 6 * page(), false, false));
    EXPECT_TRUE(pagesHaveProtection(start, 6 * page(), "---p"));
    ASSERT_TRUE(SystemMemory::setAccess(start, page(), true, false));
    EXPECT_EQ(bytes(start)[0], 1);
    SystemMemory::releaseReservation(start, 6 * page());
}

TEST(OSMemory, SetAccessRefusals)
{
    // Size 0 asks nothing of the system, wherever it points.
    EXPECT_TRUE(SystemMemory::setAccess(nullptr, 0, true, true));
    EXPECT_TRUE(SystemMemory::setAccess(freeAddress(page()), 0, true, false));

    void* start = SystemMemory::reserveAligned(4 * page(), page(), nullptr, true, false);
    ASSERT_NE(start, nullptr);
    // Writable without readable is no protection at all.
    EXPECT_FALSE(SystemMemory::setAccess(start, page(), false, true));
    EXPECT_EQ(protectionAt(start), "---p");

    // A range that runs past its reservation is refused and left as it was.
    SystemMemory::releaseReservation(bytes(start) + 3 * page(), page());
    EXPECT_FALSE(SystemMemory::setAccess(start, 4 * page(), true, true));
    EXPECT_TRUE(pagesHaveProtection(start, 3 * page(), "---p"));
    EXPECT_FALSE(SystemMemory::setAccess(start, 4 * page(), false, false));
    // Commits need a reservation.
    EXPECT_FALSE(SystemMemory::setAccess(bytes(start) + 3 * page(), page(), true, false));
    SystemMemory::releaseReservation(start, 3 * page());
}

TEST(OSMemory, MakingFreeRangesInaccessibleReservesThem)
{
    void* start = freeAddress(3 * page());
    ASSERT_TRUE(SystemMemory::setAccess(start, 3 * page(), false, false));
    EXPECT_TRUE(pagesHaveProtection(start, 3 * page(), "---p"));
    // Reserved now, so it can be committed.
    ASSERT_TRUE(SystemMemory::setAccess(start, 3 * page(), true, true));
    bytes(start)[0] = 1;

    // A range that is partly free is not one region.
    SystemMemory::releaseReservation(bytes(start) + page(), 2 * page());
    EXPECT_FALSE(SystemMemory::setAccess(bytes(start) + page(), 3 * page(), false, false));
    EXPECT_FALSE(SystemMemory::setAccess(start, 2 * page(), false, false));
    EXPECT_EQ(protectionAt(start), "rw-p");
    SystemMemory::releaseReservation(start, page());
}

TEST(OSMemory, ReserveAndCommitProtections)
{
    struct Case {
        bool writable;
        bool executable;
        const char* protection;
    } cases[] = {
        { false, false, "r--p" },
        { true, false, "rw-p" },
        { false, true, "r-xp" },
        { true, true, "rwxp" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.protection);
        void* start = SystemMemory::reserveAndCommit(page() + 1, nullptr, testCase.writable, testCase.executable);
        EXPECT_TRUE(pagesHaveProtection(start, 2 * page(), testCase.protection));
        EXPECT_TRUE(isAllZero(start, 2 * page()));
        SystemMemory::releaseReservation(start, page() + 1);
    }
}

TEST(OSMemory, DiscardedContentsKeepThePagesUsable)
{
    void* start = SystemMemory::reserveAndCommit(4 * page(), nullptr, true, false);
    memset(start, 7, 4 * page());
    EXPECT_TRUE(SystemMemory::discardContents(start, 4 * page()));
    EXPECT_TRUE(pagesHaveProtection(start, 4 * page(), "rw-p"));
    memset(start, 8, 4 * page());
    EXPECT_EQ(bytes(start)[4 * page() - 1], 8);
    // Nothing but whole pages inside the range is discarded.
    EXPECT_TRUE(SystemMemory::discardContents(bytes(start) + 1, page()));
    EXPECT_EQ(bytes(start)[0], 8);
    EXPECT_EQ(bytes(start)[page()], 8);
    SystemMemory::releaseReservation(start, 4 * page());
}

class OSMemoryDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(OSMemoryDeathTest, ReservationTrimsWhatItReservedExtra)
{
    // A 64 MiB range aligned to 64 MiB reserves 64 MiB, not twice as much.
    EXPECT_EXIT({
        size_t size = 64u << 20;
        uint64_t before = statusFieldInKilobytes("VmSize");
        void* start = SystemMemory::reserveAligned(size, size, nullptr, true, false);
        CHILD_CHECK(start);
        CHILD_CHECK(statusFieldInKilobytes("VmSize") - before == size / 1024);
        SystemMemory::releaseReservation(start, size);
        CHILD_CHECK(statusFieldInKilobytes("VmSize") == before);
        _exit(0);
    },
        ::testing::ExitedWithCode(0), "^$");
}

TEST_F(OSMemoryDeathTest, RefusedChangesEndTheProcess)
{
    // Decommitting what is not reserved.
    EXPECT_EXIT(SystemMemory::decommit(freeAddress(page()), page()), ::testing::KilledBySignal(SIGABRT), "^$");
    // Releasing from the middle of a page.
    EXPECT_EXIT({
        void* start = SystemMemory::reserveAligned(page(), page(), nullptr, false, false);
        SystemMemory::releaseReservation(bytes(start) + 8, page() - 8);
    },
        ::testing::KilledBySignal(SIGABRT), "^$");
    // Committing where something is already mapped.
    EXPECT_EXIT({
        void* start = SystemMemory::reserveAligned(page(), page(), nullptr, false, false);
        SystemMemory::reserveAndCommit(page(), start, true, false);
    },
        ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(SystemMemory::reserveAndCommit(0, nullptr, true, false), ::testing::KilledBySignal(SIGABRT), "^$");
}

TEST_F(OSMemoryDeathTest, SetAccessOrCrashReportsTheSystemError)
{
    void* start = SystemMemory::reserveAligned(2 * page(), page(), nullptr, true, false);
    ASSERT_NE(start, nullptr);
    SystemMemory::setAccessOrCrash(start, page(), true, true);
    bytes(start)[0] = 1;
    EXPECT_EXIT(SystemMemory::setAccessOrCrash(start, page(), false, true), ::testing::KilledBySignal(SIGABRT), "^mprotect failed: 22\n$");
    EXPECT_EXIT(SystemMemory::setAccessOrCrash(freeAddress(page()), page(), true, false), ::testing::KilledBySignal(SIGABRT), "^mprotect failed: 12\n$");
    SystemMemory::releaseReservation(start, 2 * page());
}

TEST_F(OSMemoryDeathTest, AccessBeyondTheModeFaults)
{
    EXPECT_EXIT({
        void* start = SystemMemory::reserveAligned(page(), page(), nullptr, true, false);
        SystemMemory::setAccessOrCrash(start, page(), true, true);
        bytes(start)[0] = 1;
        SystemMemory::decommit(start, page());
        fprintf(stderr, "decommitted\n");
        *static_cast<volatile char*>(start);
    },
        ::testing::KilledBySignal(SIGSEGV), "^decommitted\n$");
    EXPECT_EXIT({
        void* start = SystemMemory::reserveAndCommit(page(), nullptr, true, false);
        SystemMemory::setAccessOrCrash(start, page(), true, false);
        CHILD_CHECK(*static_cast<volatile char*>(start) == 0);
        fprintf(stderr, "read\n");
        *static_cast<volatile char*>(start) = 1;
    },
        ::testing::KilledBySignal(SIGSEGV), "^read\n$");
}

TEST_F(OSMemoryDeathTest, CommitThatStaysShortOfMemoryFails)
{
    // A data limit just above what the process uses makes every writable
    // commit fail for lack of memory; after its retries setAccess gives up
    // with the system's out-of-memory error.
    EXPECT_EXIT({
        dataLogStream();
        size_t size = 64u << 20;
        void* start = SystemMemory::reserveAligned(size, page(), nullptr, true, false);
        CHILD_CHECK(start);
        rlimit limit;
        CHILD_CHECK(!getrlimit(RLIMIT_DATA, &limit));
        limit.rlim_cur = (statusFieldInKilobytes("VmData") + 1024) * 1024;
        CHILD_CHECK(!setrlimit(RLIMIT_DATA, &limit));
        // Read-only commits are not data and still work.
        CHILD_CHECK(SystemMemory::setAccess(start, size, true, false));
        SystemMemory::setAccessOrCrash(start, size, true, true);
    },
        ::testing::KilledBySignal(SIGABRT), "^mprotect failed: 12\n$");
}

// The system call a thread of this process is blocked in, or -1. Reads with
// plain system calls: the caller may be short of memory.
long blockingSystemCallOf(pid_t thread)
{
    char path[64];
    snprintf(path, sizeof(path), "/proc/self/task/%d/syscall", static_cast<int>(thread));
    int file = open(path, O_RDONLY);
    if (file < 0)
        return -1;
    char text[32] = {};
    ssize_t length = read(file, text, sizeof(text) - 1);
    close(file);
    if (length <= 0 || text[0] < '0' || text[0] > '9')
        return -1;
    return strtol(text, nullptr, 10);
}

TEST_F(OSMemoryDeathTest, CommitShortOfMemoryIsRetriedUntilMemoryComesBack)
{
    // The data limit makes the first writable commit fail for lack of
    // memory; once the caller pauses before trying again, another thread
    // lifts the limit, and the next attempt succeeds.
    EXPECT_EXIT({
        size_t size = 64u << 20;
        void* start = SystemMemory::reserveAligned(size, page(), nullptr, true, false);
        CHILD_CHECK(start);
        rlimit original;
        CHILD_CHECK(!getrlimit(RLIMIT_DATA, &original));
        pid_t caller = gettid();
        std::atomic<bool> lowered { false };
        std::atomic<bool> done { false };
        std::atomic<bool> liftedWhilePausing { false };
        // Made before the limit is lowered: its stack is data too.
        std::thread lifter([&] {
            while (!lowered)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (;;) {
                long call = blockingSystemCallOf(caller);
                if (call == SYS_nanosleep || call == SYS_clock_nanosleep) {
                    liftedWhilePausing = true;
                    break;
                }
                if (done)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            setrlimit(RLIMIT_DATA, &original);
        });
        rlimit limit = original;
        limit.rlim_cur = (statusFieldInKilobytes("VmData") + 1024) * 1024;
        CHILD_CHECK(!setrlimit(RLIMIT_DATA, &limit));
        lowered = true;
        bool committed = SystemMemory::setAccess(start, size, true, true);
        done = true;
        lifter.join();
        CHILD_CHECK(liftedWhilePausing);
        CHILD_CHECK(committed);
        memset(start, 1, size);
        _exit(0);
    },
        ::testing::ExitedWithCode(0), "^$");
}

} // namespace
