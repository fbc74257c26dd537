#include "ktl/print/StringPrintStream.h"
#include "ktl/tests/TestWaiting.h"
#include "ktl/text/CString.h"
#include "ktl/threading/Locker.h"
#include "runtime/buffers/BufferMemoryManager.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace ZVN {
namespace {

using Kind = ReservationResult::Kind;

constexpr uint64_t GiB = 1ull << 30;

std::string dumped(const BufferMemoryManager& manager)
{
    StringPrintStream out;
    manager.dump(out);
    CString text = out.toCString();
    return std::string(text.data(), text.length());
}

TEST(BufferMemoryManager, DumpAfterAFailedMemoryQuery)
{
    // A failed query counts the machine as 1.5 GiB.
    BufferMemoryManager manager(1610612736, 8);
    EXPECT_EQ(dumped(manager), "fast memories =  0/8, bytes = 0/4831838208");
}

TEST(BufferMemoryManager, ReservationResultsPrintTheirKindByName)
{
    StringPrintStream out;
    ReservationResult { reinterpret_cast<void*>(0x7ff012340000), Kind::SuccessAndNotifyMemoryPressure }.dump(out);
    EXPECT_STREQ(out.toCString().data(), "{basePtr = 0x00007FF012340000, kind = SuccessAndNotifyMemoryPressure}");
    EXPECT_STREQ(reservationKindName(static_cast<Kind>(7)), "");
    EXPECT_STREQ(reservationKindName(static_cast<Kind>(255)), "enum out of range");
}

TEST(BufferMemoryManager, FastReservationsAnswerPressureFromHalfTheLimitAndRefuseBeyondIt)
{
    BufferMemoryManager manager(16 * GiB, 8);
    void* bases[8];
    for (unsigned i = 0; i < 8; ++i) {
        SCOPED_TRACE(i + 1);
        ReservationResult result = manager.reserveFastMemory();
        ASSERT_NE(result.basePtr, nullptr);
        EXPECT_EQ(result.kind, i + 1 >= 4 ? Kind::SuccessAndNotifyMemoryPressure : Kind::Success);
        bases[i] = result.basePtr;
    }
    ReservationResult ninth = manager.reserveFastMemory();
    EXPECT_EQ(ninth.basePtr, nullptr);
    EXPECT_EQ(ninth.kind, Kind::SyncTryToReclaimMemory);
    EXPECT_EQ(manager.fastReservationCount(), 8u);

    // The end of a fast reservation counts as inside it.
    // The lowest one: the reservations may lie next to each other.
    auto* base = static_cast<char*>(*std::min_element(bases, bases + 8));
    size_t size = BufferMemoryManager::fastMemorySize();
    EXPECT_TRUE(manager.isInReservedMemory(base));
    EXPECT_TRUE(manager.isInReservedMemory(base + size));
    EXPECT_FALSE(manager.isInReservedMemory(base - 1));

    for (void* reservation : bases)
        manager.releaseFastMemory(reservation);
    EXPECT_EQ(manager.fastReservationCount(), 0u);
    EXPECT_FALSE(manager.isInReservedMemory(base));
    EXPECT_EQ(manager.reserveFastMemory().kind, Kind::Success);
}

TEST(BufferMemoryManager, PhysicalBudgetIsThreeTimesTheMachine)
{
    BufferMemoryManager manager(16 * GiB, 8);
    EXPECT_EQ(manager.physicalLimit(), 48 * GiB);
    EXPECT_EQ(manager.chargePhysicalBytes(20 * GiB), Kind::Success);
    EXPECT_EQ(manager.chargePhysicalBytes(4 * GiB), Kind::SuccessAndNotifyMemoryPressure);
    EXPECT_EQ(manager.chargePhysicalBytes(25 * GiB), Kind::SyncTryToReclaimMemory);
    EXPECT_EQ(manager.chargedPhysicalBytes(), 24 * GiB);
    EXPECT_EQ(manager.chargePhysicalBytes(24 * GiB), Kind::SuccessAndNotifyMemoryPressure);
    manager.refundPhysicalBytes(40 * GiB);
    EXPECT_EQ(manager.chargedPhysicalBytes(), 8 * GiB);
    EXPECT_EQ(manager.chargePhysicalBytes(1), Kind::Success);

    // No limit when three times the machine does not fit in 64 bits.
    BufferMemoryManager unlimited(~0ull / 3 + 1, 8);
    EXPECT_EQ(unlimited.chargePhysicalBytes(~0ull / 2 - 1), Kind::Success);
    EXPECT_EQ(unlimited.chargePhysicalBytes(2), Kind::SuccessAndNotifyMemoryPressure);
    EXPECT_EQ(dumped(unlimited).substr(dumped(unlimited).rfind('/')), "/18446744073709551615");
}

TEST(BufferMemoryManager, GrowableReservationsExcludeTheirEnd)
{
    BufferMemoryManager manager(16 * GiB, 8);
    ReservationResult result = manager.reserveGrowable(3 * 65536);
    ASSERT_NE(result.basePtr, nullptr);
    EXPECT_EQ(result.kind, Kind::Success);
    auto* base = static_cast<char*>(result.basePtr);
    EXPECT_TRUE(manager.isInReservedMemory(base));
    EXPECT_TRUE(manager.isInReservedMemory(base + 3 * 65536 - 1));
    EXPECT_FALSE(manager.isInReservedMemory(base + 3 * 65536));
    manager.releaseGrowable(base, 3 * 65536);
    EXPECT_FALSE(manager.isInReservedMemory(base));
}

struct ResizableCase {
    size_t byteLength;
    size_t maxByteLength;
    size_t committed;
    size_t reserved;
};

TEST(BufferMemoryManager, ResizableMemoryIsReservedForTheMaximumAndCommittedInUnits)
{
    auto& manager = BufferMemoryManager::singleton();
    const ResizableCase cases[] = {
        { 0, 0, 65536, 65536 },
        { 1, 65537, 65536, 131072 },
        { 10, 200000, 65536, 262144 },
        { 65536, 65536, 65536, 65536 },
        { 65537, 1 << 20, 131072, 1 << 20 },
    };
    for (auto& entry : cases) {
        SCOPED_TRACE(entry.maxByteLength);
        size_t charged = manager.chargedPhysicalBytes();
        {
            RefPtr<BufferMemoryHandle> handle = manager.reserveResizableMemory(nullptr, entry.byteLength, entry.maxByteLength);
            ASSERT_TRUE(handle);
            EXPECT_EQ(handle->committedBytes(), entry.committed);
            EXPECT_EQ(handle->reservedBytes(), entry.reserved);
            EXPECT_EQ(handle->initialPageCount(), entry.committed / 65536);
            EXPECT_EQ(handle->maximumPageCount(), entry.reserved / 65536);
            EXPECT_EQ(handle->sharing(), BufferSharing::Shared);
            EXPECT_EQ(handle->kind(), BufferMemoryKind::Bounded);
            EXPECT_EQ(manager.chargedPhysicalBytes(), charged + entry.committed);
            auto* base = static_cast<volatile uint8_t*>(handle->memory());
            base[entry.committed - 1] = 7;
            EXPECT_EQ(base[entry.committed - 1], 7);
            EXPECT_TRUE(manager.isInReservedMemory(const_cast<uint8_t*>(base) + entry.reserved - 1));
        }
        EXPECT_EQ(manager.chargedPhysicalBytes(), charged);
    }
}

TEST(BufferMemoryManager, ResizableMemoryRefusals)
{
    auto& manager = BufferMemoryManager::singleton();
    size_t charged = manager.chargedPhysicalBytes();
    // Above 16 GiB: refused before anything is charged.
    EXPECT_FALSE(manager.reserveResizableMemory(nullptr, 0, 16 * GiB + 1));
    EXPECT_EQ(manager.chargedPhysicalBytes(), charged);
    EXPECT_TRUE(manager.reserveResizableMemory(nullptr, 0, 16 * GiB));

    // A failed commit gives back the reservation and the charge.
    manager.setCommitFailureForTesting(true);
    EXPECT_FALSE(manager.reserveResizableMemory(nullptr, 10, 200000));
    manager.setCommitFailureForTesting(false);
    EXPECT_EQ(manager.chargedPhysicalBytes(), charged);

    // A budget that is spent refuses twice, then nothing stays charged.
    size_t limit = manager.physicalLimit();
    manager.setPhysicalLimitForTesting(charged + 65536);
    EXPECT_FALSE(manager.reserveResizableMemory(nullptr, 65537, 200000));
    EXPECT_EQ(manager.chargedPhysicalBytes(), charged);
    EXPECT_TRUE(manager.reserveResizableMemory(nullptr, 65536, 200000));
    manager.setPhysicalLimitForTesting(limit);
}

// The fault handler's lookup runs on a thread that may hold the manager's
// lock: it must answer without taking it.
TEST(BufferMemoryManager, RangeLookupTakesNoLock)
{
    BufferMemoryManager manager(16 * GiB, 8);
    ReservationResult result = manager.reserveGrowable(65536);
    ASSERT_NE(result.basePtr, nullptr);
    std::atomic<int> answers { 0 };
    {
        KTL::Locker locker { manager.getLock() };
        std::thread thread([&] {
            answers = manager.isInReservedMemory(result.basePtr) ? 1 : 2;
        });
        EXPECT_TRUE(TestWaiting::eventually([&] { return answers.load() != 0; }));
        thread.join();
    }
    EXPECT_EQ(answers.load(), 1);
    manager.releaseGrowable(result.basePtr, 65536);
}

// Lookups racing with reservations and releases see either table whole.
TEST(BufferMemoryManager, RangeLookupsRaceWithChanges)
{
    BufferMemoryManager manager(16 * GiB, 8);
    ReservationResult stable = manager.reserveGrowable(65536);
    ASSERT_NE(stable.basePtr, nullptr);
    std::atomic<bool> done { false };
    std::atomic<unsigned> misses { 0 };
    std::thread reader([&] {
        while (!done.load()) {
            if (!manager.isInReservedMemory(static_cast<char*>(stable.basePtr) + 100))
                ++misses;
        }
    });
    for (unsigned i = 0; i < 200; ++i) {
        ReservationResult result = manager.reserveGrowable(65536);
        ASSERT_NE(result.basePtr, nullptr);
        manager.releaseGrowable(result.basePtr, 65536);
    }
    done = true;
    reader.join();
    EXPECT_EQ(misses.load(), 0u);
    manager.releaseGrowable(stable.basePtr, 65536);
}

class NoClient final : public BufferMemoryObserverClient {
public:
    void memoryGrew(const SharedBufferContents&, void*, size_t, size_t) final { }
};

TEST(BufferMemoryHandle, ObserversAreWeak)
{
    auto& manager = BufferMemoryManager::singleton();
    RefPtr<BufferMemoryHandle> handle = manager.reserveResizableMemory(nullptr, 0, 65536);
    ASSERT_TRUE(handle);
    NoClient client;
    Ref<BufferMemoryObserver> alive = BufferMemoryObserver::create(client);
    {
        Ref<BufferMemoryObserver> dying = BufferMemoryObserver::create(client);
        handle->registerObserver(alive.get());
        handle->registerObserver(dying.get());
        EXPECT_EQ(handle->observerCountForTesting(), 2u);
    }
    // A snapshot takes the live ones and forgets the dead.
    auto snapshot = handle->strongSnapshot();
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(&snapshot[0].get(), &alive.get());
    EXPECT_EQ(handle->observerCountForTesting(), 1u);
}

} // namespace
} // namespace ZVN
