#include "heap/WeakBlock.h"
#include "heap/WeakBlockInlines.h"
#include "heap/tests/BlockTestSupport.h"

#include <string>
#include <vector>

namespace ZVN {
namespace {

class CountingOwner final : public WeakOwner {
public:
    // Reachable when the handle's context is the word 1.
    bool isReachable(JSValue, void* context, AbstractSlotVisitor&, const char** reason) final
    {
        ++reachabilityQuestions;
        if (reason)
            *reason = "test root";
        return context == reinterpret_cast<void*>(1);
    }
    void finalize(WeakHandleSlot& slot, void* context) final
    {
        finalized.push_back(&slot);
        contexts.push_back(context);
    }

    int reachabilityQuestions { 0 };
    std::vector<WeakHandleSlot*> finalized;
    std::vector<void*> contexts;
};

// Stands in for the marking visitor: it records what the visit marks.
class RecordingVisitor {
public:
    explicit RecordingVisitor(Heap& heap)
        : m_heap(heap)
    {
    }

    bool isAnalyzingHeap() const { return analyzing; }
    bool isMarkedForWeakVisit(uintptr_t container, const JSCell* cell) { return WeakBlock::isMarked(m_heap, container, cell); }
    void enterOpaqueRootContext() { EXPECT_EQ(contextDepth++, 0); }
    void exitOpaqueRootContext() { --contextDepth; }
    // The owners here never look at the visitor.
    AbstractSlotVisitor& asAbstractVisitor() { return *reinterpret_cast<AbstractSlotVisitor*>(this); }
    void appendFromWeakHandle(uintptr_t, const JSCell* cell, const char* reason)
    {
        appended.push_back(cell);
        reasons.push_back(reason ? reason : "(none)");
    }

    bool analyzing { false };
    int contextDepth { 0 };
    std::vector<const JSCell*> appended;
    std::vector<std::string> reasons;

private:
    Heap& m_heap;
};

class WeakBlockTest : public BlockTest {
protected:
    void SetUp() override
    {
        BlockTest::SetUp();
        m_block = &addBlock(makeDirectory(32));
    }

    MarkedBlock::Handle& block() { return *m_block; }
    JSCell* cell(unsigned index) { return reinterpret_cast<JSCell*>(cellAt(block(), index)); }
    static JSValue value(JSCell* cell) { return JSValue::decode(reinterpret_cast<EncodedJSValue>(cell)); }
    uintptr_t container() { return WeakBlock::containerFor(cell(0)); }
    WeakSet& weakSet() { return block().weakSet(); }

    WeakHandleSlot* makeHandle(JSCell* target, WeakOwner* owner, void* context = nullptr)
    {
        return weakSet().findAllocator(heap(), container())->allocate(value(target), owner, context);
    }

    // Marks the cell at the space's current marking version.
    void mark(unsigned index)
    {
        MarkedBlock::Header& header = block().block().header();
        header.m_markingVersion = space().markingVersion();
        header.m_marks.set(MarkedBlock::atomNumber(cell(index)));
    }

    // Ends a test with no weak block left in the set, as the space's
    // teardown requires.
    void releaseAll(std::vector<WeakHandleSlot*>& handles)
    {
        for (WeakHandleSlot* handle : handles)
            WeakBlock::blockFor(handle)->deallocate(handle);
        handles.clear();
        weakSet().sweep();
        EXPECT_FALSE(weakSet().hasWeakBlocks());
    }

    MarkedBlock::Handle* m_block { nullptr };
};

} // namespace

TEST_F(WeakBlockTest, ANewBlockHandsOutSlotsFromTheLastToTheFirst)
{
    uint64_t bytesBefore = heap().blockBytes();
    std::vector<WeakHandleSlot*> handles;
    for (unsigned i = 0; i < WeakBlock::handleCount; ++i)
        handles.push_back(makeHandle(cell(i), nullptr));
    WeakBlock* weakBlock = WeakBlock::blockFor(handles[0]);
    for (unsigned i = 0; i < WeakBlock::handleCount; ++i) {
        EXPECT_EQ(handles[i], weakBlock->slot(WeakBlock::handleCount - 1 - i)) << i;
        EXPECT_EQ(handles[i]->state(), WeakHandleState::Live);
    }
    EXPECT_FALSE(weakBlock->hasFreeSlot());
    EXPECT_EQ(weakBlock->handlesInUse(), 40u);
    EXPECT_EQ(weakBlock->liveHandles(), 40u);
    EXPECT_EQ(weakBlock->container(), reinterpret_cast<uintptr_t>(&block().block()));
    EXPECT_EQ(heap().weakBlockCount(), 1u);
    EXPECT_EQ(heap().blockBytes(), bytesBefore + 1024);
    EXPECT_EQ(heap().weakSets().nextOnList(), &weakSet());

    // The 41st handle needs a second block; a freed slot is handed out next.
    handles.push_back(makeHandle(cell(40), nullptr));
    EXPECT_NE(WeakBlock::blockFor(handles.back()), weakBlock);
    EXPECT_EQ(heap().weakBlockCount(), 2u);
    releaseAll(handles);
    EXPECT_FALSE(weakSet().isOnList());
    EXPECT_TRUE(heap().weakSets().isEmptyList());
}

TEST_F(WeakBlockTest, UnmarkedAndStaleMarkedCellsMakeTheirHandlesDead)
{
    CountingOwner owner;
    std::vector<WeakHandleSlot*> handles { makeHandle(cell(0), &owner), makeHandle(cell(1), &owner) };
    mark(0);
    weakSet().markDeadHandles();
    EXPECT_EQ(handles[0]->state(), WeakHandleState::Live);
    EXPECT_EQ(handles[1]->state(), WeakHandleState::Dead);
    WeakBlock* weakBlock = WeakBlock::blockFor(handles[0]);
    EXPECT_EQ(weakBlock->liveHandles(), 1u);
    EXPECT_EQ(weakBlock->deadHandles(), 1u);

    // The next cycle: the block's mark bits are still set, but at an older
    // marking version they no longer count.
    space().setVersionsForTesting(nextVersion(space().markingVersion()), space().newlyAllocatedVersion());
    weakSet().markDeadHandles();
    EXPECT_EQ(handles[0]->state(), WeakHandleState::Dead);
    EXPECT_EQ(weakBlock->liveHandles(), 0u);
    EXPECT_EQ(weakBlock->deadHandles(), 2u);
    releaseAll(handles);
}

TEST_F(WeakBlockTest, SweepFinalizesDeadHandlesAndMovesAFinalizedBlockToTheLogicallyEmptyList)
{
    CountingOwner owner;
    std::vector<WeakHandleSlot*> handles;
    for (unsigned i = 0; i < 3; ++i)
        handles.push_back(makeHandle(cell(i), &owner, reinterpret_cast<void*>(uintptr_t(100 + i))));
    WeakBlock* weakBlock = WeakBlock::blockFor(handles[0]);
    weakSet().markDeadHandles();
    weakSet().sweep();

    // Finalized in slot order, each once, with its context.
    ASSERT_EQ(owner.finalized.size(), 3u);
    EXPECT_EQ(owner.finalized[0], handles[2]);
    EXPECT_EQ(owner.finalized[2], handles[0]);
    EXPECT_EQ(owner.contexts[0], reinterpret_cast<void*>(102));
    for (WeakHandleSlot* handle : handles)
        EXPECT_EQ(handle->state(), WeakHandleState::Finalized);

    // Released in the second pass although it was the allocating block: its
    // handles are all finalized but still in use.
    EXPECT_FALSE(weakSet().hasWeakBlocks());
    EXPECT_FALSE(weakSet().isOnList());
    EXPECT_EQ(weakBlock->detachment(), WeakBlock::Detachment::LogicallyEmpty);
    EXPECT_EQ(weakBlock->container(), 0u);
    EXPECT_TRUE(heap().logicallyEmptyWeakBlocks().contains(weakBlock));
    EXPECT_EQ(weakBlock->handlesInUse(), 3u);

    // A second sweep finalizes nothing again.
    weakSet().sweep();
    EXPECT_EQ(owner.finalized.size(), 3u);

    // Once the owners let go of the handles, the block goes to the pool and
    // the next set that needs a block takes it back from there.
    for (WeakHandleSlot* handle : handles)
        weakBlock->deallocate(handle);
    EXPECT_FALSE(heap().logicallyEmptyWeakBlocks().contains(weakBlock));
    EXPECT_EQ(weakBlock->detachment(), WeakBlock::Detachment::Pooled);
    EXPECT_EQ(heap().weakBlockPool().size(), 1u);
    EXPECT_EQ(heap().weakBlockCount(), 1u);
    handles.clear();
    handles.push_back(makeHandle(cell(5), &owner));
    EXPECT_EQ(WeakBlock::blockFor(handles[0]), weakBlock);
    EXPECT_EQ(weakBlock->detachment(), WeakBlock::Detachment::InWeakSet);
    EXPECT_EQ(heap().weakBlockPool().size(), 0u);
    EXPECT_EQ(heap().weakBlockCount(), 1u);
    releaseAll(handles);
}

TEST_F(WeakBlockTest, SweepKeepsTheAllocatingBlockWithLiveHandles)
{
    CountingOwner owner;
    std::vector<WeakHandleSlot*> handles { makeHandle(cell(0), &owner), makeHandle(cell(1), &owner) };
    mark(0);
    weakSet().markDeadHandles();
    weakSet().sweep();
    EXPECT_EQ(owner.finalized.size(), 1u);
    EXPECT_TRUE(weakSet().hasWeakBlocks());
    EXPECT_EQ(weakSet().nextAllocatingBlock(), weakSet().firstBlock());
    EXPECT_EQ(weakSet().allocatingBlock(), nullptr);
    releaseAll(handles);
}

TEST_F(WeakBlockTest, VisitMarksCellsThatOwnersFindReachable)
{
    CountingOwner owner;
    std::vector<WeakHandleSlot*> handles {
        makeHandle(cell(0), &owner, reinterpret_cast<void*>(1)), // reachable
        makeHandle(cell(1), &owner), // not reachable
        makeHandle(cell(2), &owner, reinterpret_cast<void*>(1)), // already marked
        makeHandle(cell(3), nullptr, reinterpret_cast<void*>(1)), // no owner
    };
    handles.push_back(weakSet().findAllocator(heap(), container())->allocate(jsNumber(5), &owner, reinterpret_cast<void*>(1)));
    mark(2);
    RecordingVisitor visitor(heap());
    WeakBlock::blockFor(handles[0])->visitReachableHandles(visitor);
    ASSERT_EQ(visitor.appended.size(), 1u);
    EXPECT_EQ(visitor.appended[0], cell(0));
    EXPECT_EQ(visitor.reasons[0], "(none)");
    // Asked for the two unmarked cells and the number, which marks nothing.
    EXPECT_EQ(owner.reachabilityQuestions, 3);
    EXPECT_EQ(visitor.contextDepth, 0);

    // During a heap analysis the owner's reason goes with the cell.
    RecordingVisitor analyzer(heap());
    analyzer.analyzing = true;
    WeakBlock::blockFor(handles[0])->visitReachableHandles(analyzer);
    ASSERT_EQ(analyzer.reasons.size(), 1u);
    EXPECT_EQ(analyzer.reasons[0], "test root");
    releaseAll(handles);
}

TEST_F(WeakBlockTest, PoolBoundsComeFromTheMarkedSpace)
{
    // One marked block of capacity and the default divisor of 16: the pool
    // still holds 8 blocks.
    EXPECT_EQ(heap().weakBlockPoolLimit(), 8u);
    std::vector<WeakBlock*> blocks;
    for (int i = 0; i < 9; ++i) {
        blocks.push_back(WeakBlock::create(heap(), 0));
        heap().poolOrFreeWeakBlock(blocks.back());
    }
    EXPECT_EQ(heap().weakBlockPool().size(), 8u);
    EXPECT_EQ(heap().weakBlockCount(), 8u);
}

TEST_F(WeakBlockTest, ReleasingAPooledBlockEndsTheProcess)
{
    WeakBlock* weakBlock = WeakBlock::create(heap(), 0);
    heap().poolOrFreeWeakBlock(weakBlock);
    EXPECT_CRASH_REASON(weakBlock->releaseIfEmpty(), 97);
    // Pooling a block that is still linked into a list.
    heap().poolOrFreeWeakBlock(WeakBlock::create(heap(), 0));
    WeakBlock* linked = heap().weakBlockPool().head();
    ASSERT_TRUE(linked->next());
    EXPECT_CRASH_REASON(heap().poolOrFreeWeakBlock(linked), 2705);
}

} // namespace ZVN
