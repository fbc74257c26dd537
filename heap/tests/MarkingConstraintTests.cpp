#include "heap/CellState.h"
#include "heap/FunctionMarkingConstraint.h"
#include "heap/MarkStackMergingConstraint.h"
#include "heap/MarkingConstraintSet.h"
#include "heap/tests/MarkingTestSupport.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/Locker.h"

#include <string>
#include <thread>
#include <vector>

namespace ZVN {
namespace {

String nameString(const char* name) { return String(std::span<const LChar>(reinterpret_cast<const LChar*>(name), strlen(name))); }

class MarkingConstraints : public MarkingTest {
protected:
    struct Run {
        std::string name;
        std::thread::id thread;
    };

    // A constraint that records its runs and appends its cells.
    void addRecording(const char* name, ConstraintVolatility volatility, ConstraintConcurrency concurrency = ConstraintConcurrency::Concurrent, std::vector<JSCell*>* cells = nullptr)
    {
        collector().constraintSet().add(std::make_unique<FunctionMarkingConstraint>(
            this, nameString(name), nameString(name),
            [this, name, cells](SlotVisitor& visitor) {
                {
                    Locker locker { m_runsLock };
                    m_runs.push_back({ name, std::this_thread::get_id() });
                }
                if (cells) {
                    for (JSCell* cell : *cells)
                        visitor.append(cell);
                }
            },
            [](AbstractSlotVisitor&) {}, volatility, concurrency));
    }

    // A marking begun with the parallel helpers running, as a collection's
    // first convergence step finds it; the helpers are the test's to stop.
    MarkingConstraintSet& startMarkingWithHelpers()
    {
        MarkingConstraintSet& set = collector().constraintSet();
        beginMarking();
        collector().startParallelHelpers();
        set.didStartMarking();
        return set;
    }

    std::vector<Run> runs()
    {
        Locker locker { m_runsLock };
        return m_runs;
    }

    Lock m_runsLock;
    std::vector<Run> m_runs;
};

TEST_F(MarkingConstraints, WithoutConstraintsOnlyTheFirstTwoStepsFailToConverge)
{
    for (bool parallel : { false, true }) {
        resetHeap();
        Options::useParallelMarkingConstraintSolver() = parallel;
        MarkingConstraintSet& set = collector().constraintSet();
        beginMarking();
        set.didStartMarking();
        EXPECT_FALSE(set.executeConvergence(collectorVisitor()));
        EXPECT_FALSE(set.executeConvergence(collectorVisitor()));
        EXPECT_TRUE(set.executeConvergence(collectorVisitor()));
        EXPECT_TRUE(set.executeConvergence(collectorVisitor()));
        // A new marking starts the count again.
        set.didStartMarking();
        EXPECT_FALSE(set.executeConvergence(collectorVisitor()));
        endMarking();
    }
}

TEST_F(MarkingConstraints, TheFirstStepsRunRootsThenOutgrowths)
{
    Options::numberOfGCMarkers() = 3;
    addRecording("seldom", ConstraintVolatility::SeldomGreyed);
    addRecording("root", ConstraintVolatility::GreyedByExecution);
    addRecording("outgrowth", ConstraintVolatility::GreyedByMarking);
    MarkingConstraintSet& set = startMarkingWithHelpers();
    EXPECT_FALSE(set.executeConvergence(collectorVisitor()));
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0].name, "root");
    EXPECT_FALSE(set.executeConvergence(collectorVisitor()));
    ASSERT_EQ(runs().size(), 2u);
    EXPECT_EQ(runs()[1].name, "outgrowth");
    // Nothing marks anything: the third step runs all and converges.
    EXPECT_TRUE(set.executeConvergence(collectorVisitor()));
    EXPECT_EQ(runs().size(), 5u);
    collector().stopParallelHelpers();
    endMarking();
}

TEST_F(MarkingConstraints, ANonConcurrentConstraintRunsLastOnTheCallingThread)
{
    for (bool parallel : { false, true }) {
        resetHeap();
        m_runs.clear();
        Options::useParallelMarkingConstraintSolver() = parallel;
        Options::numberOfGCMarkers() = 4;
        addRecording("first", ConstraintVolatility::GreyedByExecution);
        addRecording("alone", ConstraintVolatility::GreyedByExecution, ConstraintConcurrency::Sequential);
        addRecording("third", ConstraintVolatility::GreyedByExecution);
        addRecording("fourth", ConstraintVolatility::GreyedByExecution);
        MarkingConstraintSet& set = startMarkingWithHelpers();
        EXPECT_FALSE(set.executeConvergence(collectorVisitor()));
        collector().stopParallelHelpers();
        std::vector<Run> recorded = runs();
        ASSERT_EQ(recorded.size(), 4u) << parallel;
        EXPECT_EQ(recorded.back().name, "alone") << parallel;
        EXPECT_EQ(recorded.back().thread, std::this_thread::get_id()) << parallel;
        endMarking();
    }
}

TEST_F(MarkingConstraints, AStepThatMarksSomethingHasNotConverged)
{
    std::vector<JSCell*> cells { node(), node() };
    addRecording("marker", ConstraintVolatility::GreyedByExecution, ConstraintConcurrency::Concurrent, &cells);
    MarkingConstraintSet& set = collector().constraintSet();
    beginMarking();
    set.didStartMarking();
    EXPECT_FALSE(set.executeConvergence(collectorVisitor()));
    EXPECT_EQ(set.at(0).lastVisitCount(), 2u);
    collectorVisitor().clearMarkStacks();
    EXPECT_FALSE(set.executeConvergence(collectorVisitor()));
    // The cells are marked now: the constraint finds nothing new.
    EXPECT_TRUE(set.executeConvergence(collectorVisitor()));
    EXPECT_EQ(set.at(0).lastVisitCount(), 0u);

    cells.push_back(node());
    EXPECT_FALSE(set.executeConvergence(collectorVisitor()));
    EXPECT_EQ(set.at(0).lastVisitCount(), 1u);
    collectorVisitor().clearMarkStacks();
    endMarking();
}

// A constraint whose estimate the test sets.
class EstimatingConstraint final : public MarkingConstraint {
public:
    EstimatingConstraint(const void* owner, const char* name, ConstraintVolatility volatility, double estimate)
        : MarkingConstraint(owner, nameString(name), nameString(name), volatility)
        , m_estimate(estimate)
    {
    }
    double quickWorkEstimate(SlotVisitor&) final { return m_estimate; }
    void executeImpl(SlotVisitor&) final { m_estimate = 0; }
    void executeImplAbstract(AbstractSlotVisitor&) final { }

private:
    double m_estimate;
};

std::vector<std::string> order(const MarkingConstraintSet& set)
{
    std::vector<std::string> names;
    for (MarkingConstraint* constraint : set.ordered()) {
        CString name = constraint->name().utf8();
        names.push_back(name.data());
    }
    return names;
}

TEST_F(MarkingConstraints, OutgrowthsGoFirstOnlyWhileOneEstimatesWork)
{
    MarkingConstraintSet& set = collector().constraintSet();
    set.add(std::make_unique<EstimatingConstraint>(this, "seldom", ConstraintVolatility::SeldomGreyed, 0));
    set.add(std::make_unique<EstimatingConstraint>(this, "busy root", ConstraintVolatility::GreyedByExecution, 10));
    set.add(std::make_unique<EstimatingConstraint>(this, "idle root", ConstraintVolatility::GreyedByExecution, 0));
    set.add(std::make_unique<EstimatingConstraint>(this, "outgrowth", ConstraintVolatility::GreyedByMarking, 3));
    beginMarking();
    set.didStartMarking();
    set.executeConvergence(collectorVisitor());
    set.executeConvergence(collectorVisitor());
    // The outgrowth ran in step 2 and estimates nothing now.
    set.executeConvergence(collectorVisitor());
    EXPECT_EQ(order(set), (std::vector<std::string> { "busy root", "idle root", "seldom", "outgrowth" }));

    resetHeap();
    MarkingConstraintSet& fresh = collector().constraintSet();
    fresh.add(std::make_unique<EstimatingConstraint>(this, "busy root", ConstraintVolatility::GreyedByExecution, 10));
    fresh.add(std::make_unique<EstimatingConstraint>(this, "outgrowth", ConstraintVolatility::GreyedByMarking, 1));
    beginMarking();
    fresh.executeConvergence(collectorVisitor());
    fresh.executeConvergence(collectorVisitor());
    fresh.executeConvergence(collectorVisitor());
    EXPECT_EQ(order(fresh), (std::vector<std::string> { "outgrowth", "busy root" }));
    endMarking();
}

TEST_F(MarkingConstraints, RemovingByOwnerRenumbersTheRest)
{
    MarkingConstraintSet& set = collector().constraintSet();
    int otherOwner;
    set.add(std::make_unique<EstimatingConstraint>(this, "a", ConstraintVolatility::SeldomGreyed, 0));
    set.add(std::make_unique<EstimatingConstraint>(&otherOwner, "b", ConstraintVolatility::GreyedByMarking, 0));
    set.add(std::make_unique<EstimatingConstraint>(this, "c", ConstraintVolatility::GreyedByExecution, 0));
    set.add(std::make_unique<EstimatingConstraint>(&otherOwner, "d", ConstraintVolatility::SeldomGreyed, 0));
    set.removeByOwner(&otherOwner);
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(order(set), (std::vector<std::string> { "a", "c" }));
    EXPECT_EQ(set.at(0).index(), 0u);
    EXPECT_EQ(set.at(1).index(), 1u);
    EXPECT_EQ(set.at(1).shortName(), String("c"));
}

TEST_F(MarkingConstraints, MarkStackMergingFeedsQueuedCellsToTheVisitor)
{
    MarkStackMergingConstraint merging(heap());
    EXPECT_EQ(merging.name(), String("Mark Stack Merging"));
    SlotVisitor& visitor = collectorVisitor();
    EXPECT_EQ(merging.quickWorkEstimate(visitor), 0);
    {
        Lock lock;
        Locker locker { lock };
        merging.prepareToExecute(locker, visitor);
    }
    EXPECT_EQ(visitor.visitCount(), 0u);

    std::vector<GraphNode*> cells;
    for (unsigned i = 0; i < 600; ++i) {
        cells.push_back(node());
        heap().barrierMarkStack().append(cells.back());
    }
    for (unsigned i = 0; i < 3; ++i) {
        cells.push_back(node());
        collector().raceMarkStack().append(cells.back());
    }
    EXPECT_EQ(merging.quickWorkEstimate(visitor), 603);
    {
        Lock lock;
        Locker locker { lock };
        merging.prepareToExecute(locker, visitor);
    }
    EXPECT_EQ(visitor.visitCount(), 603u);
    merging.executeImpl(visitor);
    EXPECT_TRUE(heap().barrierMarkStack().isEmpty());
    EXPECT_EQ(heap().barrierMarkStack().segmentCount(), 1u);
    EXPECT_TRUE(collector().raceMarkStack().isEmpty());
    EXPECT_EQ(collector().raceMarkStack().segmentCount(), 1u);
    EXPECT_EQ(visitor.mutatorMarkStack().size(), 603u);
    EXPECT_EQ(merging.quickWorkEstimate(visitor), 0);

    // While the verifier marks, nothing moves.
    heap().barrierMarkStack().append(cells[0]);
    heap().setIsVerifierMarking(true);
    merging.executeImpl(visitor);
    EXPECT_EQ(heap().barrierMarkStack().size(), 1u);
    heap().setIsVerifierMarking(false);
    heap().barrierMarkStack().clear();
    visitor.clearMarkStacks();
}

TEST_F(MarkingConstraints, ParallelWorkRunsOnEveryThreadAndCounts)
{
    Options::numberOfGCMarkers() = 3;
    Options::useParallelMarkingConstraintSolver() = true;
    std::vector<GraphNode*> cells;
    for (unsigned i = 0; i < 200; ++i)
        cells.push_back(node());
    std::atomic<size_t> next { 0 };
    collector().constraintSet().add(std::make_unique<FunctionMarkingConstraint>(
        this, String("parallel"), String("P"),
        [&](SlotVisitor& visitor) {
            visitor.queueConstraintTask(createSharedMarkingTask([&](SlotVisitor& taskVisitor) {
                for (size_t index = next++; index < cells.size(); index = next++)
                    taskVisitor.append(cells[index]);
            }));
        },
        [](AbstractSlotVisitor&) {}, ConstraintVolatility::GreyedByExecution, ConstraintConcurrency::Concurrent, ConstraintParallelism::Parallel));
    MarkingConstraintSet& set = startMarkingWithHelpers();
    EXPECT_FALSE(set.executeConvergence(collectorVisitor()));
    collector().stopParallelHelpers();
    EXPECT_EQ(set.at(0).lastVisitCount(), cells.size());
    for (GraphNode* cell : cells)
        EXPECT_TRUE(collectorVisitor().isMarked(cell));
    for (SlotVisitor* visitor : collector().allSlotVisitors())
        visitor->clearMarkStacks();
    endMarking();
}

} // namespace
} // namespace ZVN
