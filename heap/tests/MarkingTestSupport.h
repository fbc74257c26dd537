#pragma once

// Marking on a heap of its own: graph nodes (cells with a few references that
// their markChildren operation appends) whose structures live in one VM per
// test process, and a fresh heap per test, made after the test has chosen
// its options.

#include "heap/CompleteSubspace.h"
#include "heap/FastMallocBlockAllocator.h"
#include "heap/Heap.h"
#include "heap/HeapCollector.h"
#include "heap/MarkedSpace.h"
#include "heap/SlotVisitor.h"
#include "heap/SlotVisitorInlines.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <optional>

namespace ZVN {

// A cell with up to four references, all appended by its markChildren.
struct GraphNode : JSCell {
    DECLARE_INFO;
    static constexpr unsigned maxEdges = 4;

    GraphNode(VM& vm, Structure* structure)
        : JSCell(vm, structure)
    {
    }

    static void markChildren(JSCell* cell, SlotVisitor& visitor)
    {
        GraphNode* node = static_cast<GraphNode*>(cell);
        for (JSCell* edge : node->edges)
            visitor.append(edge);
        if (node->extraMemory)
            visitor.countExtraMemory(node->extraMemory);
    }

    JSCell* edges[maxEdges] {};
    size_t extraMemory { 0 };
};
inline const ClassInfo GraphNode::s_info = ZVN_CLASS_INFO("GraphNode", nullptr, nullptr, noCellTypeRange(), GraphNode);

class MarkingTest : public ::testing::Test {
protected:
    static VM& vm()
    {
        static VM* vm = VM::create().release();
        return *vm;
    }
    static Structure* nodeStructure()
    {
        static Structure* structure = Structure::create(vm(), nullptr, jsNull(), TypeInfo(CellType), GraphNode::info());
        return structure;
    }

    void SetUp() override
    {
        nodeStructure();
        m_savedMarkers = Options::numberOfGCMarkers();
        m_savedScans = Options::minimumNumberOfScansBetweenRebalance();
        m_savedParallelSolver = Options::useParallelMarkingConstraintSolver();
        m_savedFencedBarrier = Options::forceFencedBarrier();
    }

    void TearDown() override
    {
        // The heap tears its blocks down while their directories exist.
        m_heap.reset();
        m_auxiliarySpace.reset();
        Options::numberOfGCMarkers() = m_savedMarkers;
        Options::minimumNumberOfScansBetweenRebalance() = m_savedScans;
        Options::useParallelMarkingConstraintSolver() = m_savedParallelSolver;
        Options::forceFencedBarrier() = m_savedFencedBarrier;
    }

    // The heap of the test, made with numberOfGCMarkers as the test set it.
    Heap& heap()
    {
        if (!m_heap) {
            m_heap.emplace();
            m_auxiliarySpace = std::make_unique<CompleteSubspace>("test auxiliary", *m_heap, nullptr, m_blockMemory, CellAttributes { DestructionMode::DoesNotNeedDestruction, HeapCellKind::Auxiliary });
        }
        return *m_heap;
    }
    HeapCollector& collector() { return heap().collector(); }
    SlotVisitor& collectorVisitor() { return collector().collectorVisitor(); }
    MarkedSpace& space() { return heap().objectSpace(); }

    GraphNode* node(size_t size = sizeof(GraphNode))
    {
        void* memory = heap().cellSpace.allocate(size, AllocationFailureMode::Assert);
        return new (memory) GraphNode(vm(), nodeStructure());
    }
    void* auxiliary(size_t size)
    {
        heap();
        return m_auxiliarySpace->allocate(size, AllocationFailureMode::Assert);
    }

    // A full collection's marking starts: a new marking version that every
    // visitor marks for.
    void beginMarking()
    {
        heap().setCollectionScope(CollectionScope::Full);
        space().beginMarking();
        collector().prepareVisitorsForMarking(space().markingVersion());
    }
    void endMarking()
    {
        space().endMarking();
        heap().setCollectionScope(std::nullopt);
    }

    // Tests that try several option values make a heap for each.
    void resetHeap()
    {
        m_heap.reset();
        m_auxiliarySpace.reset();
    }

    std::optional<Heap> m_heap;
    FastMallocBlockAllocator m_blockMemory;
    std::unique_ptr<CompleteSubspace> m_auxiliarySpace;
    unsigned m_savedMarkers { 0 };
    unsigned m_savedScans { 0 };
    bool m_savedParallelSolver { true };
    bool m_savedFencedBarrier { false };
};

// A marking fixture whose heap may collect: collections are on for the
// test, and collectingHeap() allows them, registers this thread for the
// conservative scan and takes heap access.
class CollectingHeapTest : public MarkingTest {
protected:
    void SetUp() override
    {
        MarkingTest::SetUp();
        m_savedUseGC = Options::useGC();
        m_savedConcurrent = Options::useConcurrentGC();
        Options::useGC() = true;
        Options::numberOfGCMarkers() = 1;
    }
    void TearDown() override
    {
        if (m_heap && heap().hasHeapAccess())
            heap().giveUpAccess();
        MarkingTest::TearDown();
        Options::useGC() = m_savedUseGC;
        Options::useConcurrentGC() = m_savedConcurrent;
    }
    Heap& collectingHeap()
    {
        Heap& result = heap();
        if (!result.collectionsAllowed()) {
            result.allowCollections();
            result.threadGroup().addCurrentThread();
            result.takeAccess();
        }
        return result;
    }

private:
    bool m_savedUseGC { true };
    bool m_savedConcurrent { true };
};

} // namespace ZVN
