// Several mutator threads take turns on one heap, allocating and rewiring a
// graph while the collector thread, four markers and continuous requests
// collect concurrently: every reachable cell must stay intact, and the
// collector thread must never run a phase while a mutator holds the conn.

#include "heap/FunctionMarkingConstraint.h"
#include "heap/HandleSet.h"
#include "heap/HeapCollector.h"
#include "heap/tests/HeapTestSupport.h"
#include "heap/tests/MarkingTestSupport.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/Thread.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace ZVN {
namespace {

// A cell whose payload and check must agree for as long as it is reachable:
// a reachable cell that was swept or reused breaks the pair.
struct StressNode : JSCell {
    DECLARE_INFO;
    static constexpr unsigned fanOut = 3;

    StressNode(VM& vm, Structure* structure, uint64_t payload)
        : JSCell(vm, structure)
        , payload(payload)
        , check(mix(payload))
    {
    }

    static uint64_t mix(uint64_t value)
    {
        value ^= value >> 33;
        value *= 0xff51afd7ed558ccdull;
        value ^= value >> 33;
        return value | 1;
    }
    bool isIntact() const { return check == mix(payload); }

    static void markChildren(JSCell* cell, SlotVisitor& visitor)
    {
        StressNode* node = static_cast<StressNode*>(cell);
        for (auto& edge : node->edges)
            visitor.append(edge.load(std::memory_order_acquire));
    }

    // Markers read the edges while mutators store into them.
    std::atomic<JSCell*> edges[fanOut] {};
    uint64_t payload;
    uint64_t check;
};
const ClassInfo StressNode::s_info = ZVN_CLASS_INFO("StressNode", nullptr, nullptr, noCellTypeRange(), StressNode);

class ConcurrentCollectionStress : public MarkingTest {
protected:
    static constexpr unsigned spineLength = 48;
    static constexpr unsigned mutatorCount = 3;

    static Structure* stressStructure()
    {
        static Structure* structure = Structure::create(vm(), nullptr, jsNull(), TypeInfo(CellType), StressNode::info());
        return structure;
    }

    void SetUp() override
    {
        MarkingTest::SetUp();
        stressStructure();
        m_saved = { Options::useGC(), Options::useConcurrentGC(), Options::useStochasticMutatorScheduler(), Options::collectContinuously() };
        m_savedPacing = { Options::minimumGCPauseMS(), Options::gcPauseScale(), Options::concurrentGCPeriodMS() };
        // Short pauses and periods: the world resumes many times in every
        // collection.
        Options::minimumGCPauseMS() = 0.02;
        Options::gcPauseScale() = 0.1;
        Options::concurrentGCPeriodMS() = 0.1;
    }
    void TearDown() override
    {
        MarkingTest::TearDown();
        Options::useGC() = m_saved[0];
        Options::useConcurrentGC() = m_saved[1];
        Options::useStochasticMutatorScheduler() = m_saved[2];
        Options::collectContinuously() = m_saved[3];
        Options::minimumGCPauseMS() = m_savedPacing[0];
        Options::gcPauseScale() = m_savedPacing[1];
        Options::concurrentGCPeriodMS() = m_savedPacing[2];
    }

    StressNode* allocate(uint64_t payload)
    {
        void* memory = heap().cellSpace.allocate(sizeof(StressNode), AllocationFailureMode::Assert);
        return new (memory) StressNode(vm(), stressStructure(), payload);
    }
    static void link(Heap& heap, StressNode* owner, unsigned index, StressNode* target)
    {
        owner->edges[index].store(target, std::memory_order_release);
        heap.writeBarrier(owner);
    }
    static StressNode* edge(StressNode* node, unsigned index) { return static_cast<StressNode*>(node->edges[index].load(std::memory_order_acquire)); }

    StressNode* root() { return reinterpret_cast<StressNode*>(*m_root); }
    StressNode* spine(unsigned index)
    {
        StressNode* node = edge(root(), 0);
        while (index--)
            node = edge(node, 0);
        return node;
    }
    // The sum of the payloads reachable from the node; counts cells that are
    // not intact.
    uint64_t sum(StressNode* node, unsigned& broken)
    {
        if (!node)
            return 0;
        if (node->structure() != stressStructure() || !node->isIntact()) {
            ++broken;
            return 0;
        }
        uint64_t total = node->payload;
        for (unsigned i = 0; i < StressNode::fanOut; ++i)
            total += sum(edge(node, i), broken);
        return total;
    }

    // A full tree that never changes, large enough that marking it takes
    // longer than a pause: collections resume the mutators before they end.
    StressNode* ballast(Heap& heap, unsigned depth, uint64_t& payload)
    {
        StressNode* node = allocate(++payload);
        m_expectedSum += payload;
        if (depth) {
            for (unsigned i = 0; i < StressNode::fanOut; ++i)
                link(heap, node, i, ballast(heap, depth - 1, payload));
        }
        return node;
    }

    void buildGraph(Heap& heap)
    {
        m_root = heap.handleSet().allocate();
        *m_root = reinterpret_cast<uint64_t>(allocate(1));
        m_expectedSum = 1;
        uint64_t payload = 1000000;
        link(heap, root(), 1, ballast(heap, 8, payload));
        StressNode* previous = root();
        for (unsigned i = 0; i < spineLength; ++i) {
            StressNode* node = allocate(100 + i);
            link(heap, previous, 0, node);
            m_expectedSum += 100 + i;
            previous = node;
        }
    }

    // One mutator's turn with access: replace leaves by fresh two-cell
    // subtrees, drop garbage, sometimes ask for a collection.
    void mutate(Heap& heap, uint64_t& random, unsigned operations)
    {
        for (unsigned i = 0; i < operations; ++i) {
            random = random * 6364136223846793005ull + 1442695040888963407ull;
            StressNode* owner = spine((random >> 20) % spineLength);
            unsigned slot = 1 + ((random >> 40) & 1);
            unsigned broken = 0;
            uint64_t old = sum(edge(owner, slot), broken);
            m_broken += broken;
            StressNode* leaf = allocate(random >> 8);
            StressNode* child = allocate(random >> 16);
            link(heap, leaf, 0, child);
            for (unsigned garbage = 0; garbage < 3; ++garbage)
                allocate(garbage);
            link(heap, owner, slot, leaf);
            m_expectedSum += leaf->payload + child->payload - old;
            if (!(i % 64))
                heap.requestAsyncCollection({ (i / 64) % 2 ? CollectionScope::Full : CollectionScope::Eden, nullptr, 0 });
            heap.pollStop();
        }
    }

    void verify()
    {
        unsigned broken = 0;
        uint64_t total = sum(root(), broken);
        m_broken += broken;
        if (total != m_expectedSum)
            ++m_wrongSums;
    }

    // Runs in every convergence, by whoever holds the conn (or a helper
    // running constraints for it): the collector thread only while the
    // mutator is stopped, a mutator only while it holds the conn.
    void watchConnHolder(Heap& heap)
    {
        HeapCollector* collector = &heap.collector();
        auto body = [this, &heap, collector](auto&) {
            Thread* holder = collector->currentThread();
            uint32_t state = heap.accessState();
            if (holder && holder->clientTwoBitField() == 1) {
                ++m_collectorThreadChecks;
                if (state & (Heap::MutatorHasConn | Heap::HasAccess))
                    ++m_connViolations;
            } else {
                ++m_mutatorChecks;
                if ((state & (Heap::MutatorHasConn | Heap::HasAccess)) != (Heap::MutatorHasConn | Heap::HasAccess))
                    ++m_connViolations;
            }
        };
        collector->enqueueMembershipChange({ MembershipChange::Kind::AddConstraint, &heap,
            std::make_unique<FunctionMarkingConstraint>(&heap, String("Conn Watch"), String("Cw"), body, body, ConstraintVolatility::GreyedByExecution) });
    }

    void run()
    {
        resetHeap();
        Heap& heap = this->heap();
        heap.allowCollections();
        heap.threadGroup().addCurrentThread();
        watchConnHolder(heap);
        heap.takeAccess();
        buildGraph(heap);
        heap.giveUpAccess();
        // Collections left to the collector thread: it runs them alone while
        // no mutator has access. Finalization is the mutator's, and a
        // collector thread stopping the world waits for it.
        HeapCollector& collector = heap.collector();
        while (!m_collectorThreadChecks.load()) {
            heap.takeAccess();
            if (!collector.hasPendingRequest())
                heap.requestAsyncCollection({ CollectionScope::Full, nullptr, 0 });
            heap.giveUpAccess();
            while (!m_collectorThreadChecks.load() && !(heap.accessState() & Heap::FinalizePending))
                Thread::yield();
        }

        Lock turn;
        RefPtr<Thread> mutators[mutatorCount];
        for (unsigned index = 0; index < mutatorCount; ++index) {
            mutators[index] = Thread::create("stress mutator", [&, index] {
                heap.threadGroup().addCurrentThread();
                uint64_t random = 0x9e3779b97f4a7c15ull * (index + 1);
                for (unsigned round = 0; round < 25; ++round) {
                    Locker locker { turn };
                    heap.takeAccess();
                    mutate(heap, random, 120);
                    verify();
                    heap.giveUpAccess();
                }
            });
        }
        for (auto& mutator : mutators)
            mutator->waitForCompletion();

        heap.takeAccess();
        heap.collect(true, { CollectionScope::Full, nullptr, 0 });
        heap.waitForAllRequests();
        verify();
        heap.handleSet().deallocate(m_root);
        heap.giveUpAccess();
    }

    std::array<bool, 4> m_saved {};
    std::array<double, 3> m_savedPacing {};
    HandleSlot m_root { nullptr };
    uint64_t m_expectedSum { 0 };
    std::atomic<unsigned> m_broken { 0 };
    std::atomic<unsigned> m_wrongSums { 0 };
    std::atomic<unsigned> m_connViolations { 0 };
    std::atomic<unsigned> m_collectorThreadChecks { 0 };
    std::atomic<unsigned> m_mutatorChecks { 0 };
};

TEST_F(ConcurrentCollectionStress, MutatorsKeepEveryReachableCellIntact)
{
    struct Variant {
        const char* name;
        bool concurrent;
        bool stochastic;
        unsigned markers;
    };
    const Variant variants[] = {
        { "stochastic, 4 markers", true, true, 4 },
        { "periodic, 4 markers", true, false, 4 },
        { "stop the world, 1 marker", false, true, 1 },
    };
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        Options::useGC() = true;
        Options::useConcurrentGC() = variant.concurrent;
        Options::useStochasticMutatorScheduler() = variant.stochastic;
        Options::numberOfGCMarkers() = variant.markers;
        Options::collectContinuously() = variant.concurrent;
        m_broken = 0;
        m_wrongSums = 0;
        m_connViolations = 0;
        m_collectorThreadChecks = 0;
        m_mutatorChecks = 0;
        run();
        EXPECT_EQ(m_broken.load(), 0u);
        EXPECT_EQ(m_wrongSums.load(), 0u);
        EXPECT_EQ(m_connViolations.load(), 0u);
        EXPECT_GT(m_mutatorChecks.load(), 0u);
        EXPECT_GT(m_collectorThreadChecks.load(), 0u);
    }
}

} // namespace
} // namespace ZVN
