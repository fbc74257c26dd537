// The heap's client set: which objects a collection consults, how often, in
// what state of the heap, and what the liveness test tells them.

#include "heap/HeapClientObject.h"
#include "heap/tests/DeadStack.h"
#include "heap/tests/MarkingTestSupport.h"

#include <optional>

namespace ZVN {
namespace {

// Cells the test frame must not hold in the clear, or the conservative scan
// would keep them.
constexpr uintptr_t clientHidingKey = 0x3c3c3c3c3c3c3c30;

// Records each consultation and what the heap looked like then; optionally
// asks about two cells, one of them hidden.
class RecordingClient final : public HeapClientObject {
public:
    void finalizeUnconditionally(Heap& heap, CollectionScope scope) override
    {
        ++calls;
        heapSeen = &heap;
        scopeSeen = scope;
        worldWasStopped = heap.worldIsStopped();
        scopeWasSet = heap.collectionScope() == scope;
        if (kept)
            keptLived = heap.isMarkedOrNewlyAllocated(kept);
        if (hiddenDropped)
            droppedLived = heap.isMarkedOrNewlyAllocated(reinterpret_cast<void*>(hiddenDropped ^ clientHidingKey));
    }

    unsigned calls { 0 };
    Heap* heapSeen { nullptr };
    std::optional<CollectionScope> scopeSeen;
    bool worldWasStopped { false };
    bool scopeWasSet { false };
    void* kept { nullptr };
    uintptr_t hiddenDropped { 0 };
    std::optional<bool> keptLived;
    std::optional<bool> droppedLived;
};

class HeapClientObjectTest : public CollectingHeapTest {
protected:
    void collect(CollectionScope scope)
    {
        clearDeadStack();
        collectingHeap().collect(true, { scope, nullptr, 0 });
    }
    NEVER_INLINE uintptr_t hiddenNode() { return reinterpret_cast<uintptr_t>(node()) ^ clientHidingKey; }
};

TEST_F(HeapClientObjectTest, EachClientIsConsultedOncePerCollectionWithTheWorldStopped)
{
    Heap& heap = collectingHeap();
    RecordingClient first;
    RecordingClient second;
    EXPECT_EQ(heap.clientCount(), 0u);
    heap.addClient(&first);
    heap.addClient(&first);
    heap.addClient(&second);
    EXPECT_EQ(heap.clientCount(), 2u);
    EXPECT_TRUE(heap.hasClient(&first));

    collect(CollectionScope::Full);
    EXPECT_EQ(first.calls, 1u);
    EXPECT_EQ(second.calls, 1u);
    EXPECT_EQ(first.heapSeen, &heap);
    EXPECT_EQ(first.scopeSeen, CollectionScope::Full);
    EXPECT_TRUE(first.worldWasStopped);
    EXPECT_TRUE(first.scopeWasSet);

    collect(CollectionScope::Eden);
    EXPECT_EQ(first.calls, 2u);
    EXPECT_EQ(first.scopeSeen, CollectionScope::Eden);

    // Removed, a client is not consulted again; removing it twice, or an
    // object never added, changes nothing.
    heap.removeClient(&first);
    heap.removeClient(&first);
    RecordingClient stranger;
    heap.removeClient(&stranger);
    EXPECT_FALSE(heap.hasClient(&first));
    EXPECT_TRUE(heap.hasClient(&second));
    collect(CollectionScope::Full);
    EXPECT_EQ(first.calls, 2u);
    EXPECT_EQ(second.calls, 3u);
    EXPECT_EQ(stranger.calls, 0u);
    heap.removeClient(&second);
    EXPECT_EQ(heap.clientCount(), 0u);
}

TEST_F(HeapClientObjectTest, ClientsSeeWhichCellsTheCollectionFoundAlive)
{
    Heap& heap = collectingHeap();
    HandleSlot slot = heap.handleSet().allocate();
    GraphNode* kept = node();
    *slot = reinterpret_cast<uint64_t>(kept);
    RecordingClient client;
    client.kept = kept;
    client.hiddenDropped = hiddenNode();
    heap.addClient(&client);

    for (CollectionScope scope : { CollectionScope::Full, CollectionScope::Eden }) {
        client.keptLived.reset();
        client.droppedLived.reset();
        collect(scope);
        EXPECT_EQ(client.keptLived, std::optional<bool>(true)) << static_cast<int>(scope);
        EXPECT_EQ(client.droppedLived, std::optional<bool>(false)) << static_cast<int>(scope);
        // Between collections the answer stays what the last one decided.
        EXPECT_TRUE(heap.isMarkedOrNewlyAllocated(kept));
    }
    heap.removeClient(&client);
    heap.handleSet().deallocate(slot);
}

TEST_F(HeapClientObjectTest, AHeapDestroyedWithClientsRegisteredLeavesThemUntouched)
{
    Heap& heap = collectingHeap();
    RecordingClient client;
    heap.addClient(&client);
    collect(CollectionScope::Full);
    ASSERT_EQ(client.calls, 1u);
    // The heap goes first: neither its teardown nor its destruction calls
    // into the client, which outlives it.
    heap.giveUpAccess();
    resetHeap();
    EXPECT_EQ(client.calls, 1u);
    client.calls = 0;
}

using HeapClientObjectDeathTest = HeapClientObjectTest;

TEST_F(HeapClientObjectDeathTest, ChangingTheSetWhileItIsConsultedEndsTheProcess)
{
    class SelfRemovingClient final : public HeapClientObject {
    public:
        void finalizeUnconditionally(Heap& heap, CollectionScope) override { heap.removeClient(this); }
    };
    EXPECT_DEATH({
        Heap& heap = collectingHeap();
        SelfRemovingClient client;
        heap.addClient(&client);
        collect(CollectionScope::Full);
    },
        "");
}

} // namespace
} // namespace ZVN
