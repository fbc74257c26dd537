#include "heap/DeferGC.h"
#include "heap/PreciseAllocation.h"
#include "heap/tests/HeapTestSupport.h"
#include "ktl/threading/Locker.h"
#include "ktl/time/TimeZoneEpoch.h"
#include "runtime/date/DateCache.h"
#include "runtime/intl/IntlCache.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/promise/Microtask.h"
#include "runtime/promise/MicrotaskRunQueue.h"
#include "runtime/tests/ObjectModelTestSupport.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/Initialization.h"
#include "runtime/vm/VMEntryScope.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZVN {
namespace {

// Logs its run and its destruction.
class EntryExitLoggingTask final : public VMExitTask {
public:
    EntryExitLoggingTask(std::vector<std::string>& log, std::string name, std::function<void()> body = nullptr)
        : m_log(log)
        , m_name(std::move(name))
        , m_body(std::move(body))
    {
    }
    ~EntryExitLoggingTask() final { m_log.push_back("~" + m_name); }
    void run() final
    {
        m_log.push_back(m_name);
        if (m_body)
            m_body();
    }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
    std::function<void()> m_body;
};

class VMEntryExitTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        // The shared VM has no watchdog or profiler: no service is due.
        ASSERT_EQ(vm().entryServiceFlags(), 0u);
    }

    // Scratch buffers stay with their VM: a VM of its own keeps the shared
    // one without them.
    static VM& ownVM()
    {
        static VM* vm = VM::create(VMType::Default, HeapType::Small, nullptr, nullptr);
        return *vm;
    }

    static std::unique_ptr<VMExitTask> task(std::vector<std::string>& log, std::string name, std::function<void()> body = nullptr)
    {
        return std::make_unique<EntryExitLoggingTask>(log, std::move(name), std::move(body));
    }
};

TEST_F(VMEntryExitTest, NothingDueRunsNoService)
{
    // A VM's first entry always has work: its date cache has seen no
    // time-zone epoch yet.
    {
        VMEntryScope scope(ownVM(), nullptr);
    }
    ScratchBufferRecord* buffer = ownVM().scratchBufferForSize(64);
    buffer->activeLength = 5;
    uint64_t entries = ownVM().didEnterVMCount;
    uint64_t exits = ownVM().didExitVMCount;
    {
        VMEntryScope scope(ownVM(), nullptr);
    }
    EXPECT_EQ(ownVM().didEnterVMCount, entries);
    EXPECT_EQ(ownVM().didExitVMCount, exits);
    EXPECT_EQ(buffer->activeLength, 5u);

    // A new locale epoch makes the entry service run once; it catches up, so
    // the exit has nothing to do.
    bumpLocaleEpoch();
    {
        VMEntryScope scope(ownVM(), nullptr);
        EXPECT_EQ(ownVM().didEnterVMCount, entries + 1);
    }
    EXPECT_EQ(ownVM().didExitVMCount, exits);
    {
        VMEntryScope scope(ownVM(), nullptr);
    }
    EXPECT_EQ(ownVM().didEnterVMCount, entries + 1);
    buffer->activeLength = 0;
}

TEST_F(VMEntryExitTest, EntryFiresThePrimitiveGigacageWatchpointAndDropsStaleFormatters)
{
    InlineWatchpointSet& set = ownVM().primitiveDizizuviWatchpoint();
    ASSERT_EQ(set.state(), IsWatched);
    // Nothing due: the set stays watched.
    {
        VMEntryScope scope(ownVM(), nullptr);
    }
    EXPECT_EQ(set.state(), IsWatched);

    class Prepared : public IntlPreparedDateTimeFormat { };
    ownVM().intlCache().insertDateTimeFormat({ std::nullopt, 0, 1, 7 }, adoptRef(new Prepared));
    ASSERT_EQ(ownVM().intlCache().dateTimeFormatCount(), 1u);
    ownVM().setEntryServiceFlag(VM::DizizuviWatchpointService);
    bumpLocaleEpoch();
    {
        VMEntryScope scope(ownVM(), nullptr);
        EXPECT_EQ(set.state(), IsInvalidated);
        EXPECT_EQ(ownVM().intlCache().dateTimeFormatCount(), 0u);
    }
    EXPECT_EQ(ownVM().entryServiceFlags(), 0u);
}

TEST_F(VMEntryExitTest, AnEpochRaisedOnAnotherThreadIsCaughtUpAtTheNextEntry)
{
    {
        VMEntryScope scope(ownVM(), nullptr);
    }
    uint64_t entries = ownVM().didEnterVMCount;
    std::atomic<bool> done { false };
    std::thread raiser([&] {
        for (unsigned i = 0; i < 200; ++i)
            bumpLocaleEpoch();
        done.store(true, std::memory_order_release);
    });
    // Entries while the epoch moves: each one that sees a new epoch runs the
    // entry service, which catches up.
    while (!done.load(std::memory_order_acquire)) {
        VMEntryScope scope(ownVM(), nullptr);
    }
    raiser.join();
    {
        VMEntryScope scope(ownVM(), nullptr);
    }
    uint64_t caughtUp = ownVM().didEnterVMCount;
    EXPECT_GT(caughtUp, entries);
    {
        VMEntryScope scope(ownVM(), nullptr);
    }
    EXPECT_EQ(ownVM().didEnterVMCount, caughtUp);
}

TEST_F(VMEntryExitTest, ExitEmptiesEveryScratchBufferWhateverTheFlags)
{
    ScratchBufferRecord* small = ownVM().scratchBufferForSize(8);
    ScratchBufferRecord* large = ownVM().scratchBufferForSize(ownVM().sizeOfLastScratchBuffer() + 8);
    ASSERT_NE(small, large);
    small->activeLength = 3;
    large->activeLength = 9;
    ownVM().didExitVM();
    EXPECT_EQ(small->activeLength, 0u);
    EXPECT_EQ(large->activeLength, 0u);

    small->activeLength = 3;
    ownVM().setEntryServiceFlag(VM::ClearScratchBuffersService);
    {
        VMEntryScope scope(ownVM(), nullptr);
    }
    EXPECT_EQ(small->activeLength, 0u);
    EXPECT_EQ(ownVM().entryServiceFlags(), 0u);
}

TEST_F(VMEntryExitTest, ExitTasksWaitForTheOutermostExitAndRunInOrder)
{
    std::vector<std::string> log;
    vm().queueExitTask(task(log, "idle"));
    EXPECT_EQ(log, (std::vector<std::string> { "idle", "~idle" }));

    log.clear();
    {
        VMEntryScope scope(vm(), globalObject());
        vm().queueExitTask(task(log, "a"));
        vm().queueExitTask(task(log, "b"));
        EXPECT_TRUE(log.empty());
        EXPECT_TRUE(vm().entryServiceFlags() & VM::ExitListenersService);
    }
    EXPECT_EQ(log, (std::vector<std::string> { "a", "b", "~a", "~b" }));
    EXPECT_EQ(vm().exitTaskCount(), 0u);
    EXPECT_EQ(vm().entryServiceFlags(), 0u);
}

TEST_F(VMEntryExitTest, ATaskQueuedByAnExitTaskRunsAtTheNextExit)
{
    std::vector<std::string> log;
    {
        VMEntryScope scope(vm(), globalObject());
        vm().queueExitTask(task(log, "first", [&] { vm().queueExitTask(task(log, "second")); }));
    }
    EXPECT_EQ(log, (std::vector<std::string> { "first", "~first" }));
    EXPECT_EQ(vm().exitTaskCount(), 1u);
    // Its request stands, so the very next exit runs it.
    EXPECT_TRUE(vm().entryServiceFlags() & VM::ExitListenersService);
    {
        VMEntryScope scope(vm(), globalObject());
        EXPECT_EQ(log.size(), 2u);
    }
    EXPECT_EQ(log, (std::vector<std::string> { "first", "~first", "second", "~second" }));
    EXPECT_EQ(vm().entryServiceFlags(), 0u);
}

TEST_F(VMEntryExitTest, TasksStillQueuedDieUnrunWithTheVM)
{
    std::vector<std::string> log;
    VM* other = VM::create(VMType::Default, HeapType::Small, nullptr, nullptr);
    {
        VMEntryScope scope(*other, nullptr);
        other->queueExitTask(task(log, "first", [&] { other->queueExitTask(task(log, "second")); }));
    }
    EXPECT_EQ(other->exitTaskCount(), 1u);
    other->deref();
    EXPECT_EQ(log, (std::vector<std::string> { "first", "~first", "~second" }));
}

TEST_F(VMEntryExitTest, DiscardingCodeWaitsWhileScriptRuns)
{
    // The heap's discards wait for the collector, which takes heap access.
    ApiLockHolder locker(vm());
    uint64_t discards = vm().compiledCodeDiscardCount();
    uint64_t everything = vm().compiledCodeDiscardEverythingCount();
    vm().discardCompiledCodeWhenIdle();
    EXPECT_EQ(vm().compiledCodeDiscardCount(), discards + 1);
    EXPECT_EQ(vm().compiledCodeDiscardEverythingCount(), everything);
    vm().discardAllCompiledCodeWhenIdle();
    EXPECT_EQ(vm().compiledCodeDiscardCount(), discards + 2);
    EXPECT_EQ(vm().compiledCodeDiscardEverythingCount(), everything + 1);

    {
        VMEntryScope scope(vm(), globalObject());
        vm().discardAllCompiledCodeWhenIdle();
        vm().discardCompiledCodeWhenIdle();
        EXPECT_EQ(vm().compiledCodeDiscardCount(), discards + 2);
    }
    EXPECT_EQ(vm().compiledCodeDiscardCount(), discards + 4);
    EXPECT_EQ(vm().compiledCodeDiscardEverythingCount(), everything + 2);
}

TEST_F(VMEntryExitTest, ExitResetsTheTerminationRequestOnlyWhenNoneIsPending)
{
    VMTraps& traps = vm().traps();
    traps.requestTrap(VMTraps::TerminationTrap);
    ASSERT_TRUE(traps.handleTraps(VMTraps::AsyncTrapMask));
    ASSERT_TRUE(vm().terminationRequested());
    vm().clearPendingException();

    traps.requestTrap(VMTraps::TerminationTrap);
    vm().didExitVM();
    EXPECT_TRUE(vm().terminationRequested());
    EXPECT_TRUE(vm().entryServiceFlags() & VM::ResetTerminationService);

    traps.clearTrapBit(VMTraps::TerminationTrap);
    {
        Locker locker { traps.trapLock() };
        traps.updateStackLimitPoisoning();
    }
    {
        VMEntryScope scope(vm(), globalObject());
    }
    EXPECT_FALSE(vm().terminationRequested());
    EXPECT_EQ(vm().entryServiceFlags(), 0u);
}

// A date object's cell as its class will lay it out: the object header, the
// time value and the local and UTC broken-down words.
struct RawDateCell {
    uint64_t header;
    uint64_t butterfly;
    double internalNumber;
    uint64_t cachedGregorianDateTime;
    uint64_t cachedGregorianDateTimeUTC;
};
static_assert(offsetof(RawDateCell, cachedGregorianDateTime) == dateInstanceCachedGregorianDateTimeOffset);

class VMDateCacheEntryTest : public VMEntryExitTest {
protected:
    void SetUp() override
    {
        VMEntryExitTest::SetUp();
        m_vm = VM::create(VMType::Default, HeapType::Small, nullptr, nullptr);
    }
    void TearDown() override { m_vm->deref(); }

    void enter()
    {
        VMEntryScope scope(*m_vm, nullptr);
    }
    RawDateCell* allocateDateCell(unsigned i)
    {
        auto* cell = static_cast<RawDateCell*>(m_vm->heapClient.allocateCell<ClassSpace::DateInstance, RawDateCell>());
        *cell = { 0, 0, 1000.0 * i, 0x100 + i, 0x200 + i };
        return cell;
    }

    VM* m_vm { nullptr };
};

TEST_F(VMDateCacheEntryTest, TheFirstEntryAndEachNewTimeZoneResetTheDateCache)
{
    DateCache& cache = m_vm->m_dateCache;
    ASSERT_EQ(cache.timeZoneEpoch(), 0u);
    cache.store(1000, 5);
    enter();
    EXPECT_EQ(m_vm->didEnterVMCount, 1u);
    EXPECT_TRUE(std::isnan(cache.lookup(1000)));
    EXPECT_EQ(cache.timeZoneEpoch(), timeZoneEpoch());

    // The same zone: no entry work, the conversions stay.
    cache.store(1000, 5);
    enter();
    EXPECT_EQ(m_vm->didEnterVMCount, 1u);
    EXPECT_EQ(cache.lookup(1000), 5);

    // A new zone, the locale unchanged: the formatters go with the
    // conversions.
    class Prepared : public IntlPreparedDateTimeFormat { };
    m_vm->intlCache().insertDateTimeFormat({ std::nullopt, 0, 1, 7 }, adoptRef(new Prepared));
    ASSERT_EQ(intlCacheLocaleEpoch(*m_vm), g_localeEpoch.load());
    bumpTimeZoneEpoch();
    enter();
    EXPECT_EQ(m_vm->didEnterVMCount, 2u);
    EXPECT_TRUE(std::isnan(cache.lookup(1000)));
    EXPECT_EQ(cache.timeZoneEpoch(), timeZoneEpoch());
    EXPECT_EQ(m_vm->intlCache().dateTimeFormatCount(), 0u);
}

TEST_F(VMDateCacheEntryTest, ANewTimeZoneZeroesTheLocalWordOfEveryLiveDateCell)
{
    enter();
    DeferGC deferGC(m_vm->heap);
    // The space's first cells live outside blocks, the later ones in a
    // block: both walks are covered.
    std::vector<RawDateCell*> cells;
    for (unsigned i = 0; i < 12; ++i)
        cells.push_back(allocateDateCell(i));
    ASSERT_TRUE(PreciseAllocation::isPreciseCell(cells.front()));
    ASSERT_FALSE(PreciseAllocation::isPreciseCell(cells.back()));

    // No date object said it cached local fields: nothing is walked.
    bumpTimeZoneEpoch();
    enter();
    for (unsigned i = 0; i < cells.size(); ++i)
        EXPECT_EQ(cells[i]->cachedGregorianDateTime, 0x100 + i) << i;

    // The flag alone, with the zone unchanged, does no work either.
    m_vm->m_dateCellsHaveCachedFields = 1;
    enter();
    EXPECT_EQ(m_vm->m_dateCellsHaveCachedFields, 1);
    EXPECT_EQ(cells.back()->cachedGregorianDateTime, 0x100 + cells.size() - 1);

    bumpTimeZoneEpoch();
    enter();
    EXPECT_EQ(m_vm->m_dateCellsHaveCachedFields, 0);
    for (unsigned i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i]->cachedGregorianDateTime, 0u) << i;
        EXPECT_EQ(cells[i]->cachedGregorianDateTimeUTC, 0x200 + i) << i;
        EXPECT_EQ(cells[i]->internalNumber, 1000.0 * i) << i;
    }

    // After the walk the allocators carry on in the blocks they had.
    EXPECT_FALSE(m_vm->heap.objectSpace().isAllocationStopped());
    RawDateCell* later = allocateDateCell(12);
    EXPECT_EQ(std::find(cells.begin(), cells.end(), later), cells.end());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(later) & MarkedBlock::blockMask, reinterpret_cast<uintptr_t>(cells.back()) & MarkedBlock::blockMask);
}

// Script entered from inside the VM (here the microtask drain) opens no
// entry scope: a zone change waits for the next outermost entry.
TEST_F(VMEntryExitTest, ANestedEntryLeavesANewTimeZoneToTheNextOutermostEntry)
{
    {
        VMEntryScope scope(vm(), globalObject());
    }
    static double conversionSeenByTheJob;
    static uint64_t entryWorkSeenByTheJob;
    setMicrotaskJobRunnerForTesting([](JSGlobalObject*, VM& vm, uint8_t, uint8_t, std::span<const JSValue, 4>, MicrotaskPreparedCalls*) {
        conversionSeenByTheJob = vm.m_dateCache.lookup(1000);
        entryWorkSeenByTheJob = vm.didEnterVMCount;
    });
    uint64_t entries = vm().didEnterVMCount;
    uint64_t exits = vm().didExitVMCount;
    {
        VMEntryScope scope(vm(), globalObject());
        vm().m_dateCache.store(1000, 5);
        bumpTimeZoneEpoch();
        vm().microtaskQueue->enqueue(QueuedTask(globalObject(), 0, 0, { JSValue(), JSValue(), JSValue(), JSValue() }));
        vm().runPendingMicrotasks();
    }
    setMicrotaskJobRunnerForTesting(nullptr);
    EXPECT_EQ(conversionSeenByTheJob, 5);
    EXPECT_EQ(entryWorkSeenByTheJob, entries);
    // The outermost exit saw the stale zone too.
    EXPECT_EQ(vm().didExitVMCount, exits + 1);
    EXPECT_EQ(vm().m_dateCache.lookup(1000), 5);

    {
        VMEntryScope scope(vm(), globalObject());
    }
    EXPECT_EQ(vm().didEnterVMCount, entries + 1);
    EXPECT_TRUE(std::isnan(vm().m_dateCache.lookup(1000)));
}

// The heap shuts down only once the VM is no longer entered.
TEST_F(VMEntryExitTest, ShuttingTheHeapDownWhileTheVMIsEnteredEndsTheProcess)
{
    auto shutDownWhileEntered = [this] {
        VMEntryScope scope(vm(), globalObject());
        vm().heap.shutdown();
    };
    EXPECT_CRASH_REASON(shutDownWhileEntered(), 458);
}

} // namespace
} // namespace ZVN
