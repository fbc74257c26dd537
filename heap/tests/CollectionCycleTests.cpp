// A collection cycle on a heap of its own: the access word, requests and
// their tickets, the phases run on the requesting thread, and the roots a
// full collection finds (handles, stacks, registers, other threads).

#include "heap/ConservativeRoots.h"
#include "heap/HandleSet.h"
#include "heap/HeapCollector.h"
#include "heap/MarkingConstraint.h"
#include "heap/MarkingConstraintSet.h"
#include "heap/WeakBlock.h"
#include "heap/tests/DeadStack.h"
#include "heap/tests/HeapTestSupport.h"
#include "heap/tests/MarkingTestSupport.h"
#include "ktl/threading/Thread.h"
#include "runtime/object/JSString.h"
#include "runtime/object/JSType.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/NumericStrings.h"

#include <atomic>

namespace ZVN {

// Hidden from the conservative scan until the test needs the pointer.
static constexpr uintptr_t hidingKey = 0x5a5a5a5a5a5a5a50;

// The cells of the exact-reachability test, kept only hidden: the test's
// frame, which lives through its collections, never holds their addresses in
// the clear, neither in a slot (the optimiser drops a store of null to a
// variable nothing reads again, leaving the old address in its spill slot) nor
// in a callee-saved register.
struct ReachabilityCells {
    uintptr_t handled;
    uintptr_t child;
    uintptr_t local;
    uintptr_t inRegister;
    uintptr_t forThread;
    uintptr_t unreachable;
};

class CollectionCycleTest : public CollectingHeapTest {
protected:
    bool isMarked(const void* cell)
    {
        if (PreciseAllocation::isPreciseCell(cell))
            return PreciseAllocation::fromCell(cell)->isMarked();
        return MarkedBlock::blockFor(cell)->isMarked(space().markingVersion(), cell);
    }

    // Asked in a frame of its own, so that the revealed address goes with it.
    NEVER_INLINE bool isMarkedHidden(uintptr_t hidden) { return isMarked(reinterpret_cast<void*>(hidden ^ hidingKey)); }

    // Made in a frame of its own: a cell only the handle reaches, with a child
    // only it reaches, and one each for a local variable, a register, another
    // thread's stack and nothing at all.
    NEVER_INLINE ReachabilityCells makeReachabilityCells(HandleSlot slot)
    {
        GraphNode* handled = node();
        GraphNode* child = node();
        handled->edges[0] = child;
        *slot = reinterpret_cast<uint64_t>(handled);
        auto hide = [](GraphNode* cell) { return reinterpret_cast<uintptr_t>(cell) ^ hidingKey; };
        return { hide(handled), hide(child), hide(node()), hide(node()), hide(node()), hide(node()) };
    }
};

TEST_F(CollectionCycleTest, SynchronousFullCollectionRunsOnTheCallingThreadHoldingTheConn)
{
    Heap& heap = collectingHeap();
    std::atomic<uint32_t> stateAtEnd { 0 };
    Thread* threadAtEnd = nullptr;
    CollectionPhase phaseAtEnd = CollectionPhase::Idle;
    heap.collect(true, { CollectionScope::Full, createCollectionEndTask([&] {
                            stateAtEnd = heap.accessState();
                            threadAtEnd = &Thread::current();
                            phaseAtEnd = heap.collector().phase();
                        }),
                           0 });
    EXPECT_EQ(threadAtEnd, &Thread::current());
    EXPECT_TRUE(stateAtEnd & Heap::MutatorHasConn);
    EXPECT_TRUE(stateAtEnd & Heap::HasAccess);
    EXPECT_EQ(phaseAtEnd, CollectionPhase::Finish);
    EXPECT_EQ(heap.collector().phase(), CollectionPhase::Idle);
    EXPECT_EQ(heap.accessState(), Heap::HasAccess);
    EXPECT_EQ(heap.collector().servedTickets(), heap.collector().grantedTickets());
    EXPECT_EQ(heap.lastCollectionScope(), CollectionScope::Full);
    EXPECT_FALSE(heap.collectionScope());
}

TEST_F(CollectionCycleTest, RequestsAndTickets)
{
    Heap& heap = collectingHeap();
    HeapCollector& collector = heap.collector();
    // Two asynchronous requests that let the collector choose: one is
    // queued, and the idle collector gives the requester the conn.
    heap.requestAsyncCollection({});
    heap.requestAsyncCollection({});
    EXPECT_EQ(collector.pendingRequestCount(), 1u);
    EXPECT_EQ(collector.grantedTickets(), 1u);
    EXPECT_TRUE(heap.accessState() & Heap::MutatorHasConn);
    // A request with an end task never has an equivalent.
    EXPECT_TRUE(collector.hasEquivalentRequest({}));
    EXPECT_TRUE(collector.hasEquivalentRequest({ CollectionScope::Eden, nullptr, 0 }));
    EXPECT_FALSE(collector.hasEquivalentRequest({ std::nullopt, createCollectionEndTask([] {}), 0 }));
    // A synchronous request is always queued, and returns served; its poll
    // ran the pending one first.
    bool ran = false;
    heap.collect(true, { std::nullopt, createCollectionEndTask([&] { ran = true; }), 0 });
    EXPECT_EQ(collector.grantedTickets(), 2u);
    EXPECT_EQ(collector.servedTickets(), 2u);
    EXPECT_TRUE(ran);
    EXPECT_EQ(collector.pendingRequestCount(), 0u);
    EXPECT_EQ(heap.accessState(), Heap::HasAccess);
    heap.collect(true, {});
    EXPECT_EQ(collector.grantedTickets(), 3u);
}

TEST_F(CollectionCycleTest, WithoutUseGCCollectDoesNothing)
{
    Heap& heap = collectingHeap();
    Options::useGC() = false;
    bool ran = false;
    heap.collect(true, { CollectionScope::Full, createCollectionEndTask([&] { ran = true; }), 0 });
    EXPECT_FALSE(ran);
    EXPECT_EQ(heap.collector().grantedTickets(), 0u);
    EXPECT_EQ(heap.accessState(), Heap::HasAccess);
}

TEST_F(CollectionCycleTest, AccessMisuseEndsTheProcess)
{
    EXPECT_CRASH_REASON(collectingHeap().takeAccess(), 2080);
    EXPECT_CRASH_REASON(heap().giveUpAccess(), 2109);
    EXPECT_EXIT(heap().giveUpAccess(), ::testing::KilledBySignal(SIGABRT), "FATAL: Attempting to release access but the mutator does not have access.\n");
}

// Keeps the pointer in r12 only across the collection: the scan of the
// captured registers (or of the frames that saved r12) must find it.
NEVER_INLINE static void collectWithCellInRegister(Heap& heap, const uintptr_t* hidden)
{
    asm volatile(
        "movq (%0), %%r12\n\t"
        "xorq %1, %%r12\n\t"
        :
        : "r"(hidden), "r"(hidingKey)
        : "r12", "memory");
    heap.collect(true, { CollectionScope::Full, nullptr, 0 });
    asm volatile("xorq %%r12, %%r12"
                 :
                 :
                 : "r12");
}

NEVER_INLINE static GraphNode* reveal(uintptr_t hidden)
{
    return reinterpret_cast<GraphNode*>(hidden ^ hidingKey);
}

TEST_F(CollectionCycleTest, FullCollectionMarksExactlyTheReachableCells)
{
    Heap& heap = collectingHeap();
    HandleSlot slot = heap.handleSet().allocate();
    ReachabilityCells cells = makeReachabilityCells(slot);
    // Only from a local variable.
    GraphNode* volatile local = reveal(cells.local);
    // Only from another registered thread's stack.
    std::atomic<int> step { 0 };
    RefPtr<Thread> other = Thread::create("other stack", [&] {
        GraphNode* volatile onOtherStack = reveal(cells.forThread);
        heap.threadGroup().addCurrentThread();
        step = 1;
        while (step.load() != 2)
            Thread::yield();
        (void)onOtherStack;
    });
    while (step.load() != 1)
        Thread::yield();

    // Only from a callee-saved register.
    clearDeadStack();
    collectWithCellInRegister(heap, &cells.inRegister);
    step = 2;
    other->waitForCompletion();

    EXPECT_TRUE(isMarkedHidden(cells.handled));
    EXPECT_TRUE(isMarkedHidden(cells.child));
    EXPECT_TRUE(isMarked(local));
    EXPECT_TRUE(isMarkedHidden(cells.inRegister));
    EXPECT_TRUE(isMarkedHidden(cells.forThread));
    EXPECT_FALSE(isMarkedHidden(cells.unreachable));

    // Released, the handle no longer keeps its cells alive.
    heap.handleSet().deallocate(slot);
    clearDeadStack();
    heap.collect(true, { CollectionScope::Full, nullptr, 0 });
    EXPECT_FALSE(isMarkedHidden(cells.handled));
    EXPECT_FALSE(isMarkedHidden(cells.child));
    EXPECT_TRUE(isMarked(local));
}

TEST_F(CollectionCycleTest, WeakHandlesOfUnmarkedCellsDieAtTheEndOfMarking)
{
    Heap& heap = collectingHeap();
    GraphNode* kept = node();
    uintptr_t hiddenDropped = reinterpret_cast<uintptr_t>(node()) ^ hidingKey;
    WeakHandleSlot* toKept = WeakBlock::allocateHandle(heap, reinterpret_cast<JSCell*>(kept), nullptr, nullptr);
    WeakHandleSlot* toDropped = WeakBlock::allocateHandle(heap, reinterpret_cast<JSCell*>(hiddenDropped ^ hidingKey), nullptr, nullptr);
    clearDeadStack();
    heap.collect(true, { CollectionScope::Full, nullptr, 0 });
    EXPECT_TRUE(isMarked(kept));
    EXPECT_EQ(toKept->state(), WeakHandleState::Live);
    EXPECT_NE(toDropped->state(), WeakHandleState::Live);
    WeakBlock::deallocateHandle(toDropped);
    WeakBlock::deallocateHandle(toKept);
}

TEST_F(CollectionCycleTest, FinalizationKeepsOnlyRetainedStringsTheScanFound)
{
    Heap& heap = collectingHeap();
    GraphNode* kept = node();
    // The scan adds live string cells to the keep-set.
    reinterpret_cast<uint8_t*>(kept)[5] = StringType;
    uintptr_t dropped = reinterpret_cast<uintptr_t>(node()) ^ hidingKey;
    heap.addRetainedString(kept, RefPtr<StringImpl>(String("kept").impl()));
    heap.addRetainedString(reinterpret_cast<JSCell*>(dropped ^ hidingKey), RefPtr<StringImpl>(String("dropped").impl()));
    clearDeadStack();
    heap.collect(true, { CollectionScope::Full, nullptr, 0 });
    ASSERT_EQ(heap.retainedStringCount(), 1u);
    EXPECT_EQ(heap.retainedStringCell(0), kept);
    reinterpret_cast<uint8_t*>(kept)[5] = CellType;
}

TEST_F(CollectionCycleTest, CoreConstraintsDependOnTheJIT)
{
    bool savedJIT = Options::useJIT();
    for (bool useJIT : { true, false }) {
        Options::useJIT() = useJIT;
        auto constraints = heap().buildCoreConstraints();
        Vector<String> names;
        for (auto& constraint : constraints)
            names.append(constraint->name());
        Vector<String> expected { String("Conservative Scan"), String("Misc Small Roots"), String("Strong Handles"), String("Debugger"), String("Weak Sets"), String("Output"), String("Pinball Completions") };
        if (useJIT)
            expected.append(String("JIT Worklist"));
        expected.append(String("CodeBlocks"));
        expected.append(String("Mark Stack Merging"));
        EXPECT_EQ(names, expected) << "useJIT " << useJIT;
    }
    Options::useJIT() = savedJIT;
}

// Counts what a constraint appends through the abstract visitor.
class CountingVisitor final : public AbstractSlotVisitor {
public:
    void appendConservativeRoots(const void* const*, size_t count) final { conservativeRoots += count; }
    void appendIfUnmarked(JSCell*) final { ++appended; }
    bool isFirstVisit() const final { return true; }
    bool isMarked(const PreciseAllocation&) const final { return false; }
    bool isMarked(const MarkedBlock&, const void*) const final { return false; }
    bool isMarked(const void*) const final { return false; }
    void appendUnreportedIfUnmarked(JSCell*) final { ++appended; }
    void queueConstraintTask(RefPtr<SharedMarkingTask>) final { }
    void markAuxiliaryCell(const void*) final { }
    void countExtraMemory(size_t) final { }
    void countExternalMemory(size_t) final { }
    bool isDriverVisitor() const final { return false; }
    void noteVisitRace(const VisitRaceKey&) final { }
    void visitChildrenNow(JSCell*) final { }

    size_t conservativeRoots { 0 };
    size_t appended { 0 };
};

TEST_F(CollectionCycleTest, ConservativeScanRunsOncePerPhase)
{
    Heap& heap = collectingHeap();
    auto constraints = heap.buildCoreConstraints();
    MarkingConstraint& scan = *constraints[0];
    ASSERT_EQ(scan.name(), String("Conservative Scan"));
    // The constraint's last phase starts at 0: let a collection move on.
    heap.collect(true, { CollectionScope::Full, nullptr, 0 });

    // A registered thread holds a cell on its stack.
    std::atomic<int> step { 0 };
    uintptr_t hidden = reinterpret_cast<uintptr_t>(node()) ^ hidingKey;
    RefPtr<Thread> other = Thread::create("scan once", [&] {
        GraphNode* volatile onStack = reinterpret_cast<GraphNode*>(hidden ^ hidingKey);
        heap.threadGroup().addCurrentThread();
        step = 1;
        while (step.load() != 2)
            Thread::yield();
        (void)onStack;
    });
    while (step.load() != 1)
        Thread::yield();
    space().stopAllocating();
    CountingVisitor first;
    scan.executeImplAbstract(first);
    CountingVisitor second;
    scan.executeImplAbstract(second);
    space().resumeAllocating();
    step = 2;
    other->waitForCompletion();
    EXPECT_GE(first.conservativeRoots, 1u);
    EXPECT_EQ(second.conservativeRoots, 0u);
}

TEST_F(CollectionCycleTest, ConservativeCandidates)
{
    Heap& heap = collectingHeap();
    // One-atom Auxiliary cells until one ends exactly at its block's end.
    void* last = nullptr;
    for (unsigned i = 0; i < 4000 && !last; ++i) {
        void* cell = auxiliary(16);
        if ((reinterpret_cast<uintptr_t>(cell) + 16) % MarkedBlock::blockSize == 0)
            last = cell;
    }
    ASSERT_TRUE(last);
    GraphNode* object = node(64);
    GraphNode* string = node();
    reinterpret_cast<uint8_t*>(string)[5] = StringType;
    // Cells still on a free list after allocation stops are dead.
    void* dead = nullptr;
    {
        GraphNode* probe = node(64);
        dead = reinterpret_cast<char*>(probe) + 64;
    }
    space().stopAllocating();

    auto rootsFor = [&](uintptr_t word) {
        auto roots = std::make_unique<ConservativeRoots>(heap);
        uint64_t words[1] = { word };
        roots->add(words, words + 1);
        Vector<void*> result;
        for (size_t i = 0; i < roots->size(); ++i)
            result.append(roots->roots()[i]);
        return result;
    };
    uintptr_t blockEnd = reinterpret_cast<uintptr_t>(last) + 16;
    EXPECT_EQ(rootsFor(blockEnd + 8), Vector<void*> { last });
    EXPECT_EQ(rootsFor(reinterpret_cast<uintptr_t>(object) + 40), Vector<void*> { object });
    EXPECT_TRUE(rootsFor(reinterpret_cast<uintptr_t>(dead)).isEmpty());
    EXPECT_FALSE(heap.retainedStringKeepSetContains(object));
    EXPECT_EQ(rootsFor(reinterpret_cast<uintptr_t>(string)), Vector<void*> { string });
    EXPECT_TRUE(heap.retainedStringKeepSetContains(string));
    reinterpret_cast<uint8_t*>(string)[5] = CellType;
    space().resumeAllocating();
}

TEST_F(CollectionCycleTest, ConservativeRangesMustBeAligned)
{
    Heap& heap = collectingHeap();
    uint64_t words[2] = {};
    ConservativeRoots roots(heap);
    roots.add(words, words);
    EXPECT_EQ(roots.size(), 0u);
    EXPECT_CRASH_REASON(roots.add(reinterpret_cast<char*>(words) + 1, words + 2), 220);
}

TEST(HandleSetTest, BlocksFillRetireAndComeBack)
{
    HandleSet set(nullptr);
    Vector<HandleSlot> slots;
    for (unsigned i = 0; i < HandleSetBlock::slotCount; ++i)
        slots.append(set.allocate());
    HandleSetBlock* firstBlock = HandleSetBlock::blockFor(slots[0]);
    EXPECT_EQ(slots.last(), firstBlock->end() - 1);
    EXPECT_EQ(set.blockCount(), 1u);
    HandleSlot next = set.allocate();
    EXPECT_NE(HandleSetBlock::blockFor(next), firstBlock);
    EXPECT_EQ(set.blockCount(), 2u);
    EXPECT_EQ(firstBlock->reuseThreshold(), HandleSetBlock::retiredReuseThreshold);

    for (unsigned i = 0; i < 63; ++i)
        set.deallocate(slots[i]);
    EXPECT_FALSE(firstBlock->isOnReusableList());
    set.deallocate(slots[63]);
    EXPECT_TRUE(firstBlock->isOnReusableList());
    EXPECT_EQ(set.firstReusableBlock(), firstBlock);
}

TEST(HandleSetTest, RetainedStringBuckets)
{
    using Place = std::pair<int, uint64_t>;
    EXPECT_EQ(Heap::retainedStringPlace(9), (Place { -1, 9 }));
    EXPECT_EQ(Heap::retainedStringPlace(10), (Place { 0, 0 }));
    EXPECT_EQ(Heap::retainedStringPlace(265), (Place { 0, 255 }));
    EXPECT_EQ(Heap::retainedStringPlace(266), (Place { 1, 0 }));
    EXPECT_EQ(Heap::retainedStringPlace(778), (Place { 2, 0 }));
}

TEST_F(CollectionCycleTest, StrongHandlesSkipNumbersAndFreedSlots)
{
    Heap& heap = collectingHeap();
    HandleSet& set = heap.handleSet();
    HandleSlot number = set.allocate();
    *number = JSValue::encode(jsNumber(7));
    HandleSlot cell = set.allocate();
    *cell = reinterpret_cast<uint64_t>(node());
    HandleSlot freed = set.allocate();
    *freed = reinterpret_cast<uint64_t>(node());
    set.deallocate(freed);
    CountingVisitor visitor;
    set.markStrongHandles(visitor);
    EXPECT_EQ(visitor.appended, 1u);
    set.deallocate(number);
    set.deallocate(cell);
}

} // namespace ZVN

namespace ZVN {

// Many collections with several markers while a linked list grows: every
// node the handle reaches stays marked, a dropped tail does not.
TEST_F(CollectionCycleTest, RepeatedCollectionsWithParallelMarkers)
{
    Options::numberOfGCMarkers() = 4;
    Heap& heap = collectingHeap();
    HandleSlot root = heap.handleSet().allocate();
    GraphNode* head = node();
    *root = reinterpret_cast<uint64_t>(head);
    std::atomic<int> step { 0 };
    uintptr_t hidden = reinterpret_cast<uintptr_t>(node()) ^ hidingKey;
    RefPtr<Thread> other = Thread::create("stress stack", [&] {
        GraphNode* volatile onStack = reinterpret_cast<GraphNode*>(hidden ^ hidingKey);
        heap.threadGroup().addCurrentThread();
        step = 1;
        while (step.load() != 2)
            (void)onStack->edges[0];
    });
    while (step.load() != 1)
        Thread::yield();

    Vector<uintptr_t> list;
    GraphNode* tail = head;
    for (unsigned round = 0; round < 30; ++round) {
        for (unsigned i = 0; i < 3; ++i) {
            GraphNode* next = node();
            tail->edges[0] = next;
            tail = next;
            list.append(reinterpret_cast<uintptr_t>(next) ^ hidingKey);
        }
        tail = nullptr;
        clearDeadStack();
        heap.collect(true, { CollectionScope::Full, nullptr, 0 });
        tail = reinterpret_cast<GraphNode*>(list.last() ^ hidingKey);
        for (uintptr_t entry : list)
            ASSERT_TRUE(isMarked(reinterpret_cast<void*>(entry ^ hidingKey))) << "round " << round;
        ASSERT_TRUE(isMarked(reinterpret_cast<void*>(hidden ^ hidingKey)));
    }
    // Cut the list after its first node: the rest is garbage.
    head->edges[0] = nullptr;
    tail = nullptr;
    clearDeadStack();
    heap.collect(true, { CollectionScope::Full, nullptr, 0 });
    step = 2;
    other->waitForCompletion();
    EXPECT_TRUE(isMarked(head));
    size_t marked = 0;
    for (uintptr_t entry : list)
        marked += isMarked(reinterpret_cast<void*>(entry ^ hidingKey));
    // The last node's address may linger in this frame's temporaries and
    // root it (and only it) conservatively.
    EXPECT_LE(marked, 1u);
    heap.handleSet().deallocate(root);
}

// A VM's heap collects too: the VM's own cells are roots.
TEST(VMRootsTest, FullCollectionMarksTheVMsCells)
{
    bool savedUseGC = Options::useGC();
    Options::useGC() = true;
    {
        std::unique_ptr<VM> vm = VM::create();
        ApiLockHolder holder(*vm);
        vm->shortAtomStringCache[7] = vm->smallStrings.emptyString();
        JSString* digit = vm->numericStrings.stringCellForInt32(*vm, 7);
        JSString* before = vm->numericStrings.stringCellForInt32(*vm, 1023);
        vm->heap.collect(true, { CollectionScope::Full, nullptr, 0 });
        MarkedSpace& space = vm->heap.objectSpace();
        auto isMarked = [&](const void* cell) {
            if (PreciseAllocation::isPreciseCell(cell))
                return PreciseAllocation::fromCell(cell)->isMarked();
            return MarkedBlock::blockFor(cell)->isMarked(space.markingVersion(), cell);
        };
        EXPECT_TRUE(isMarked(vm->structureStructure));
        EXPECT_TRUE(isMarked(vm->stringStructure));
        EXPECT_TRUE(isMarked(vm->smallStrings.emptyString()));
        EXPECT_TRUE(isMarked(vm->smallStrings.singleCharacterString('a')));
        if (vm->heapBigIntConstantOne) {
            EXPECT_TRUE(isMarked(vm->heapBigIntConstantOne));
        }
        // Raw caches nothing marks are cleared by every collection.
        EXPECT_EQ(vm->shortAtomStringCache[7], nullptr);
        // The numeric-string caches keep their texts but make new cells,
        // except the digits, which are the VM's own single-character strings.
        EXPECT_EQ(vm->numericStrings.stringCellForInt32(*vm, 7), digit);
        JSString* after = vm->numericStrings.stringCellForInt32(*vm, 1023);
        EXPECT_NE(after, before);
        EXPECT_EQ(after->tryGetValueImpl(), before->tryGetValueImpl());
    }
    Options::useGC() = savedUseGC;
}

} // namespace ZVN
