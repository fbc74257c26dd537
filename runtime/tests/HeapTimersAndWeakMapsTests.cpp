// The heap's run-loop timers and the VM's weak maps, on a VM that collects.

#include "heap/BlockDirectory.h"
#include "heap/HeapCollector.h"
#include "heap/HeapTimers.h"
#include "heap/tests/DeadStack.h"
#include "runtime/buffers/ArrayBuffer.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/object/Symbol.h"
#include "runtime/options/Options.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/JSRunLoopTimer.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMWeakMap.h"

#include "runtime/tests/VMTestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace ZVN {
namespace {

constexpr uintptr_t hidingKey = 0x5a5a5a5a5a5a5a50;

// The VM leaves the timer manager before it is destroyed.
class CollectingVMTest : public FreshCollectingVMTest {
protected:
    void TearDown() override
    {
        m_holder.reset();
        JSRunLoopTimer::Manager::instance().removeVM(*m_vm);
        FreshCollectingVMTest::TearDown();
    }
};

// Fills the map with new symbols, none of them reachable once this returns
// except the one protected.
NEVER_INLINE static void fillWithSymbols(VM& vm, VMWeakMap<uint64_t, JSCell>& map, unsigned count, uintptr_t& hiddenSurvivor)
{
    for (unsigned i = 1; i <= count; ++i)
        map.set(i, Symbol::create(vm));
    JSCell* survivor = map.get(1);
    vm.heap.protect(survivor);
    hiddenSurvivor = reinterpret_cast<uintptr_t>(survivor) ^ hidingKey;
}

TEST_F(CollectingVMTest, WeakMapValuesAreClearedAtEdenAndRemovedAtFullCollections)
{
    if (!Options::useGenerationalGC() || !Options::useJIT() || Options::forceMiniVMMode())
        GTEST_SKIP() << "every collection is full";
    VMWeakMap<uint64_t, JSCell> map(vm());
    EXPECT_TRUE(heap().isWeakMapRegistered(&map));
    uintptr_t survivor = 0;
    fillWithSymbols(vm(), map, 40, survivor);
    EXPECT_EQ(map.capacity(), 64u);
    clearDeadStack();

    heap().collect(true, { CollectionScope::Eden, nullptr, 0 });
    // The keys stay; only the values of dead symbols are gone.
    EXPECT_EQ(map.size(), 40u);
    EXPECT_EQ(map.get(1), reinterpret_cast<JSCell*>(survivor ^ hidingKey));
    unsigned cleared = 0;
    for (uint64_t key = 1; key <= 40; ++key)
        cleared += !map.get(key);
    // A stale copy on the stack may keep the odd one alive.
    EXPECT_GE(cleared, 36u);

    heap().collect(true, { CollectionScope::Full, nullptr, 0 });
    EXPECT_EQ(map.size(), 40u - cleared);
    EXPECT_EQ(map.get(1), reinterpret_cast<JSCell*>(survivor ^ hidingKey));
    EXPECT_LE(map.capacity(), 16u);
    EXPECT_TRUE(heap().unprotect(reinterpret_cast<JSCell*>(survivor ^ hidingKey)));
}

// Fills the buffer past its inline area so that its cells live only in
// storage off the stack: one symbol among numbers, entered in the map at
// key 1; keys 2-21 hold symbols that nothing holds.
NEVER_INLINE static void fillArgumentBuffer(VM& vm, MarkedArgumentBuffer& buffer, VMWeakMap<uint64_t, JSCell>& map)
{
    for (int i = 0; i < 12; ++i)
        buffer.append(jsNumber(i));
    Symbol* held = Symbol::create(vm);
    buffer.append(JSValue(held));
    map.set(1, held);
    for (uint64_t key = 2; key <= 21; ++key)
        map.set(key, Symbol::create(vm));
}

TEST_F(CollectingVMTest, ACellHeldOnlyByAnArgumentBufferSurvivesAFullCollection)
{
    VMWeakMap<uint64_t, JSCell> map(vm());
    MarkedArgumentBuffer buffer;
    fillArgumentBuffer(vm(), buffer, map);
    ASSERT_TRUE(buffer.isRegistered());
    clearDeadStack();

    heap().collect(true, { CollectionScope::Full, nullptr, 0 });
    ASSERT_TRUE(map.get(1));
    EXPECT_EQ(JSValue(map.get(1)), buffer.at(12));
    unsigned collected = 0;
    for (uint64_t key = 2; key <= 21; ++key)
        collected += !map.get(key);
    // The collection did run: a stale copy on the stack may keep the odd
    // unheld symbol alive, not most of them.
    EXPECT_GE(collected, 16u);
}

TEST_F(CollectingVMTest, WeakMapsLeaveTheHeapWithTheirOwner)
{
    void* address;
    {
        VMWeakMap<uint64_t, JSCell> map(vm());
        address = &map;
        EXPECT_TRUE(heap().isWeakMapRegistered(address));
    }
    EXPECT_FALSE(heap().isWeakMapRegistered(address));
}

static bool hasUnsweptBlock(Heap& heap)
{
    for (BlockDirectory* directory = heap.objectSpace().firstDirectory(); directory; directory = directory->nextDirectory()) {
        for (unsigned index = 0; index < directory->numberOfBlockEntries(); ++index) {
            if (directory->blockAt(index) && directory->bit(BlockBit::Unswept, index))
                return true;
        }
    }
    return false;
}

TEST_F(CollectingVMTest, TheSweeperSweepsEveryBlockThenGoesIdle)
{
    for (unsigned i = 0; i < 2000; ++i)
        Symbol::create(vm());
    heap().collect(true, { CollectionScope::Full, nullptr, 0 });
    SweepTimer& sweeper = *heap().sweepTimer();
    EXPECT_EQ(sweeper.directoryToSweep(), heap().objectSpace().firstDirectory());
    EXPECT_TRUE(sweeper.isScheduled());
    EXPECT_TRUE(hasUnsweptBlock(heap()));

    // A requested reschedule only arms the timer again.
    sweeper.setRescheduleRequested(true);
    sweeper.doWork(vm());
    EXPECT_FALSE(sweeper.rescheduleRequested());
    EXPECT_TRUE(hasUnsweptBlock(heap()));

    for (unsigned firing = 0; firing < 1000 && sweeper.directoryToSweep(); ++firing)
        sweeper.doWork(vm());
    EXPECT_EQ(sweeper.directoryToSweep(), nullptr);
    EXPECT_FALSE(sweeper.isScheduled());
    EXPECT_FALSE(hasUnsweptBlock(heap()));
}

TEST_F(CollectingVMTest, ActivityTimersRequestNothingWhileCollectionsAreDeferred)
{
    for (CollectionTimer* timer : { heap().fullActivityTimer(), heap().edenActivityTimer() }) {
        uint64_t before = heap().collector().grantedTickets();
        timer->delay = 5;
        heap().incrementDeferralDepth();
        timer->doWork(vm());
        heap().decrementDeferralDepth();
        EXPECT_EQ(heap().collector().grantedTickets(), before);
        // It fires again at once instead.
        EXPECT_EQ(timer->delay, 0.0);
        EXPECT_TRUE(timer->isScheduled());

        // Disabled, it does nothing at all.
        timer->enabled = false;
        timer->delay = 5;
        timer->doWork(vm());
        EXPECT_EQ(timer->delay, 5.0);
        EXPECT_EQ(heap().collector().grantedTickets(), before);
        timer->enabled = true;

        timer->doWork(vm());
        heap().waitForAllRequests();
        EXPECT_EQ(heap().collector().grantedTickets(), before + 1);
        EXPECT_EQ(heap().lastCollectionScope(), timer == heap().fullActivityTimer() ? CollectionScope::Full : heap().lastCollectionScope());
    }
}

TEST_F(CollectingVMTest, FullTimerFiguresComeFromTheLastFullCollection)
{
    CollectionTimer& timer = *heap().fullActivityTimer();
    heap().collect(true, { CollectionScope::Full, nullptr, 0 });
    double expected = heap().sizeBeforeLastFullCollection() ? (heap().sizeBeforeLastFullCollection() >= heap().sizeAfterLastFullCollection() ? 1.0 - static_cast<double>(heap().sizeAfterLastFullCollection()) / static_cast<double>(heap().sizeBeforeLastFullCollection()) : 0.0) : 1.0;
    EXPECT_NEAR(timer.fractionFreed(heap()), expected, 1e-12);
    EXPECT_EQ(timer.lastCollectionDuration(heap()), heap().lastFullCollectionDuration());
    EXPECT_GT(heap().lastFullCollectionDuration(), 0.0);
    EXPECT_EQ(timer.timeSliceForBytes(1048576), std::min(Options::percentCPUPerMBForFullTimer(), Options::collectionTimerMaxPercentCPU()));
    // Each full collection starts the timer afresh.
    EXPECT_EQ(timer.delay, CollectionTimer::initialDelay);
}

NEVER_INLINE static void referenceFromNewSymbols(VM& vm, ArrayBuffer& buffer, uint64_t alreadyReported)
{
    vm.heap.addArrayBufferReference(Symbol::create(vm), &buffer, alreadyReported);
    vm.heap.addArrayBufferReference(Symbol::create(vm), &buffer, alreadyReported);
}

TEST_F(CollectingVMTest, ArrayBuffersAreCountedWhileCellsReferenceThem)
{
    RefPtr<ArrayBuffer> buffer = ArrayBuffer::tryCreate(1000, 1);
    ASSERT_TRUE(buffer);
    uint64_t bytesBefore = heap().arrayBufferBytes();
    uint64_t pendingBefore = heap().pendingExtraMemory();
    // Its size was reported before: no extra memory, but the heap counts it.
    referenceFromNewSymbols(vm(), *buffer, 1000 + Heap::arrayBufferOverhead);
    EXPECT_EQ(heap().arrayBufferBytes(), bytesBefore + 1000 + Heap::arrayBufferOverhead);
    EXPECT_EQ(heap().pendingExtraMemory(), pendingBefore);
    EXPECT_TRUE(buffer->isHeldByHeap());
    EXPECT_TRUE(buffer->isListedInHeap());
    EXPECT_EQ(heap().referencedArrayBuffers().size(), 1u);
    EXPECT_TRUE(heap().relistedArrayBuffers().isEmpty());

    // Once no referring cell lives, the heap lets go of it.
    clearDeadStack();
    heap().collect(true, { CollectionScope::Full, nullptr, 0 });
    EXPECT_FALSE(buffer->isHeldByHeap());
    EXPECT_FALSE(buffer->isListedInHeap());
    EXPECT_TRUE(heap().referencedArrayBuffers().isEmpty());
    EXPECT_EQ(heap().arrayBufferBytes(), 0u);
    EXPECT_EQ(buffer->refCount(), 1u);
}

} // namespace
} // namespace ZVN
