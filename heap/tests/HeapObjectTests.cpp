// The heap object: its marking visitors, the sizing figures it fixes at
// construction, and its last step before its VM destroys it.

#include "heap/HeapCollector.h"
#include "heap/HeapSizing.h"
#include "heap/SlotVisitor.h"
#include "heap/tests/HeapTestSupport.h"
#include "heap/tests/MarkingTestSupport.h"
#include "ktl/threading/Thread.h"

#include <regex>
#include <string>
#include <vector>

namespace ZVN {
namespace {

class HeapObjectTest : public MarkingTest {
protected:
    void SetUp() override
    {
        MarkingTest::SetUp();
        m_savedLogGC = Options::logGC();
        m_savedUseGC = Options::useGC();
    }
    void TearDown() override
    {
        Options::logGC() = m_savedLogGC;
        Options::useGC() = m_savedUseGC;
        MarkingTest::TearDown();
    }

    std::string shutdownLog(Heap& heap)
    {
        Options::logGC() = GCLogLevel::Basic;
        ::testing::internal::CaptureStderr();
        heap.shutdown();
        std::string log = ::testing::internal::GetCapturedStderr();
        Options::logGC() = GCLogLevel::None;
        return log;
    }

    GCLogLevel m_savedLogGC { GCLogLevel::None };
    bool m_savedUseGC { false };
};

TEST_F(HeapObjectTest, VisitorsAreNamedForTheMutatorTheCollectorAndEachHelper)
{
    for (unsigned markers : { 1u, 2u, 4u }) {
        SCOPED_TRACE(markers);
        Options::numberOfGCMarkers() = markers;
        Heap& heap = this->heap();
        std::vector<std::string> names;
        auto nameOf = [](const SlotVisitor& visitor) {
            CString text = visitor.codeName().utf8();
            return std::string(text.data(), text.length());
        };
        names.push_back(nameOf(heap.mutatorVisitor()));
        names.push_back(nameOf(heap.collector().collectorVisitor()));
        for (auto& visitor : heap.collector().parallelVisitors())
            names.push_back(nameOf(*visitor));
        std::vector<std::string> expected { "M", "C" };
        for (unsigned i = 1; i < markers; ++i)
            expected.push_back("P" + std::to_string(i));
        EXPECT_EQ(names, expected);
        resetHeap();
    }
}

TEST_F(HeapObjectTest, LogsOneLineThatSaysWhetherTheHeapLeftItsCollector)
{
    struct Case {
        const char* name;
        bool allowCollections;
        const char* pattern;
    };
    const Case cases[] = {
        { "collections never allowed", false, R"(^\[GC<0x[0-9a-fA-F]+>: shutdown: disabled collection, [0-9]+\.[0-9]+ms\]\n$)" },
        { "collections allowed", true, R"(^\[GC<0x[0-9a-fA-F]+>: shutdown: disabled collection, left the collector, [0-9]+\.[0-9]+ms\]\n$)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options::useGC() = true;
        Heap& heap = this->heap();
        if (c.allowCollections)
            heap.allowCollections();
        HeapCollector& collector = heap.collector();
        std::string log = shutdownLog(heap);
        EXPECT_TRUE(std::regex_search(log, std::regex(c.pattern))) << log;
        EXPECT_TRUE(heap.isShuttingDown());
        EXPECT_FALSE(heap.collectionsAllowed());
        if (c.allowCollections) {
            EXPECT_FALSE(collector.heaps().contains(&heap));
        }
        // Nothing is collected any more.
        uint64_t collections = collector.collectionCount();
        heap.collect(true, { CollectionScope::Full, nullptr, 0 });
        EXPECT_EQ(collector.collectionCount(), collections);
        resetHeap();
    }
}

TEST_F(HeapObjectTest, ShuttingDownWhileAllocatingEndsTheProcess)
{
    auto shutDownWhileAllocating = [this] {
        heap().setMutatorState(MutatorState::Allocating);
        heap().shutdown();
    };
    EXPECT_CRASH_REASON(shutDownWhileAllocating(), 459);
}

TEST_F(HeapObjectTest, SizingFiguresFixedAtConstruction)
{
    // 0.2 x 1,000,000 is 199,999.99999999994 in double precision.
    EXPECT_EQ(criticalEdenBudgetFor(1000000), 49999u);
    EXPECT_EQ(criticalEdenBudgetFor(0), 0u);
    EXPECT_EQ(criticalEdenBudgetFor(uint64_t(64) << 30), (uint64_t(64) << 30) / 5 / 4);
    EXPECT_EQ(heap().criticalEdenBudget(), criticalEdenBudgetFor(heapRAMSize()));
    EXPECT_EQ(heap().ramSize(), heapRAMSize());

    EXPECT_CRASH_REASON(heap().setHeapType(3), 168);
}

} // namespace
} // namespace ZVN
