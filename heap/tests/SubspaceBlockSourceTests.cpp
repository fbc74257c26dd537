// The subspace block source that parallel marking tasks share, and the
// "Output" constraint, whose WeakMap-space task drains one: every marked
// cell of the space, block cell or lower-tier precise cell, marks its
// outputs exactly once however many markers run the task.

#include "heap/HeapClient.h"
#include "heap/MarkingConstraintSet.h"
#include "heap/PerClassSubspace.h"
#include "heap/SubspaceBlockSource.h"
#include "heap/tests/BlockTestSupport.h"
#include "heap/tests/MarkingTestSupport.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace ZVN {
namespace {

// A subspace whose directories the test links, as a subspace that makes
// its own directories would.
class ChainedSubspace final : public Subspace {
public:
    using Subspace::addDirectory;
    using Subspace::Subspace;
};

class SubspaceBlockSourceTest : public BlockTest {
protected:
    ChainedSubspace& makeChainedSubspace()
    {
        m_chained.push_back(std::make_unique<ChainedSubspace>("chained", heap(), CellAttributes {}, m_blockMemory));
        return *m_chained.back();
    }

    // A directory of the subspace (it becomes the subspace's first) with one
    // block per entry; a true entry marks the block "MarkingNotEmpty".
    BlockDirectory& addDirectory(ChainedSubspace& subspace, const std::vector<bool>& marked)
    {
        BlockDirectory& directory = makeDirectory(32, subspace);
        subspace.addDirectory(directory);
        for (unsigned i = 0; i < marked.size(); ++i) {
            addBlock(directory);
            Locker locker { directory.bitvectorLock() };
            directory.setBit(BlockBit::InUse, i, false);
            directory.setBit(BlockBit::MarkingNotEmpty, i, marked[i]);
        }
        return directory;
    }

    void TearDown() override
    {
        BlockTest::TearDown();
        m_chained.clear();
    }

    std::vector<std::unique_ptr<ChainedSubspace>> m_chained;
};

TEST_F(SubspaceBlockSourceTest, WalksTheDirectoriesInTurnAndThenStaysDry)
{
    ChainedSubspace& subspace = makeChainedSubspace();
    // Without directories, and with directories none of whose blocks were
    // marked into, the first answer is already null.
    EXPECT_EQ(subspace.parallelBlockSource()->next(), nullptr);
    addDirectory(subspace, { false, false });
    addDirectory(subspace, { false });
    EXPECT_EQ(subspace.parallelBlockSource()->next(), nullptr);

    ChainedSubspace& other = makeChainedSubspace();
    BlockDirectory& second = addDirectory(other, { false, true });
    BlockDirectory& first = addDirectory(other, { true, false, true });
    ASSERT_EQ(other.firstDirectory(), &first);
    Ref<SubspaceBlockSource> source = other.parallelBlockSource();
    EXPECT_EQ(source->next(), first.blockAt(0));
    EXPECT_EQ(source->next(), first.blockAt(2));
    EXPECT_EQ(source->next(), second.blockAt(1));
    EXPECT_EQ(source->next(), nullptr);
    // A block marked into after the source ran dry is not handed out.
    {
        Locker locker { first.bitvectorLock() };
        first.setBit(BlockBit::MarkingNotEmpty, 1, true);
    }
    EXPECT_EQ(source->next(), nullptr);
    // A new source sees it.
    Ref<SubspaceBlockSource> again = other.parallelBlockSource();
    EXPECT_EQ(again->next(), first.blockAt(0));
    EXPECT_EQ(again->next(), first.blockAt(1));
}

TEST_F(SubspaceBlockSourceTest, ThreadsDrainingOneSourceGetEachMarkedBlockOnce)
{
    ChainedSubspace& subspace = makeChainedSubspace();
    std::vector<MarkedBlock::Handle*> expected;
    // Directories of different lengths, one without marked blocks.
    for (unsigned length : { 70u, 5u, 0u, 130u, 33u }) {
        std::vector<bool> marked(length);
        for (unsigned i = 0; i < length; ++i)
            marked[i] = (i * 7 + length) % 3 != 0;
        BlockDirectory& directory = addDirectory(subspace, marked);
        for (unsigned i = 0; i < length; ++i) {
            if (marked[i])
                expected.push_back(directory.blockAt(i));
        }
    }
    for (unsigned round = 0; round < 20; ++round) {
        Ref<SubspaceBlockSource> source = subspace.parallelBlockSource();
        std::vector<std::vector<MarkedBlock::Handle*>> taken(4);
        std::atomic<unsigned> started { 0 };
        std::vector<std::thread> threads;
        for (auto& list : taken) {
            threads.emplace_back([&] {
                // Start together, so that the threads contend for the lock.
                ++started;
                while (started.load() < taken.size()) { }
                while (MarkedBlock::Handle* handle = source->next())
                    list.push_back(handle);
                EXPECT_EQ(source->next(), nullptr);
            });
        }
        for (auto& thread : threads)
            thread.join();
        std::vector<MarkedBlock::Handle*> all;
        for (auto& list : taken)
            all.insert(all.end(), list.begin(), list.end());
        std::sort(all.begin(), all.end());
        std::vector<MarkedBlock::Handle*> sortedExpected = expected;
        std::sort(sortedExpected.begin(), sortedExpected.end());
        ASSERT_EQ(all, sortedExpected) << "round " << round;
    }
}

// A cell of the WeakMap space that counts the runs of its markOutputs.
struct OutputCountingCell : GraphNode {
    DECLARE_INFO;
    using GraphNode::GraphNode;
    static void destroy(JSCell*) { }
    static void markOutputs(JSCell* cell, SlotVisitor&) { static_cast<OutputCountingCell*>(cell)->outputRuns.fetch_add(1, std::memory_order_relaxed); }

    std::atomic<uint32_t> outputRuns { 0 };
};
inline const ClassInfo OutputCountingCell::s_info = ZVN_CLASS_INFO("OutputCountingCell", nullptr, nullptr, noCellTypeRange(), OutputCountingCell);

class OutputConstraintTest : public MarkingTest {
protected:
    static Structure* cellStructure()
    {
        static Structure* structure = Structure::create(vm(), nullptr, jsNull(), TypeInfo(CellType), OutputCountingCell::info());
        return structure;
    }
    void TearDown() override
    {
        m_client.reset();
        MarkingTest::TearDown();
    }

    std::unique_ptr<HeapClient> m_client;
};

TEST_F(OutputConstraintTest, EveryMarkedWeakMapSpaceCellMarksItsOutputsOnce)
{
    for (unsigned markers : { 1u, 2u, 4u }) {
        SCOPED_TRACE("markers " + std::to_string(markers));
        Options::numberOfGCMarkers() = markers;
        Options::useParallelMarkingConstraintSolver() = true;
        m_client.reset();
        resetHeap();
        m_client = std::make_unique<HeapClient>(heap());

        // The space's first cells are lower-tier precise cells, the rest
        // fill several blocks.
        constexpr unsigned cellCount = 1000;
        std::vector<OutputCountingCell*> cells;
        for (unsigned i = 0; i < cellCount; ++i) {
            void* memory = m_client->allocateCell<ClassSpace::JSWeakMap, OutputCountingCell>();
            cells.push_back(new (memory) OutputCountingCell(vm(), cellStructure()));
        }
        PerClassSubspace* weakMaps = heap().classSpace(ClassSpace::JSWeakMap);
        ASSERT_TRUE(weakMaps);
        EXPECT_TRUE(PreciseAllocation::isPreciseCell(cells[0]));
        EXPECT_TRUE(PreciseAllocation::isPreciseCell(cells[7]));
        EXPECT_FALSE(PreciseAllocation::isPreciseCell(cells[8]));
        EXPECT_GE(weakMaps->directory().numberOfBlockEntries(), 5u);

        // Only the Output constraint runs, on a set of its own.
        MarkingConstraintSet set;
        for (auto& constraint : heap().buildCoreConstraints()) {
            if (constraint->name() == String("Output"))
                set.add(std::move(constraint));
        }
        ASSERT_EQ(set.size(), 1u);

        beginMarking();
        auto isMarkedHere = [](unsigned index) { return index % 3 != 1; };
        for (unsigned i = 0; i < cellCount; ++i) {
            if (isMarkedHere(i))
                collectorVisitor().append(cells[i]);
        }
        collector().startParallelHelpers();
        set.didStartMarking();
        EXPECT_FALSE(set.executeConvergence(collectorVisitor()));
        EXPECT_FALSE(set.executeConvergence(collectorVisitor()));
        collector().stopParallelHelpers();
        for (SlotVisitor* visitor : collector().allSlotVisitors())
            visitor->clearMarkStacks();
        endMarking();

        unsigned wrong = 0;
        for (unsigned i = 0; i < cellCount; ++i) {
            uint32_t runs = cells[i]->outputRuns.load();
            if (runs != (isMarkedHere(i) ? 1u : 0u)) {
                ADD_FAILURE() << "cell " << i << (PreciseAllocation::isPreciseCell(cells[i]) ? " (precise)" : "") << " marked its outputs " << runs << " times";
                if (++wrong == 10)
                    break;
            }
        }
    }
}

} // namespace
} // namespace ZVN
