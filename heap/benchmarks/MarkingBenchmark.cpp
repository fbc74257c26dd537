#include "heap/Heap.h"
#include "heap/HeapCollector.h"
#include "heap/MarkStack.h"
#include "heap/SlotVisitor.h"
#include "heap/SlotVisitorInlines.h"
#include "runtime/options/Options.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace ZVN {
namespace {

// Pushing and popping whole segments: the cost every grey cell pays twice.
void markStackPushPop(benchmark::State& state)
{
    MarkStack stack;
    const size_t count = state.range(0);
    for (auto _ : state) {
        for (size_t i = 0; i < count; ++i)
            stack.append(reinterpret_cast<const JSCell*>((i + 1) * 16));
        while (stack.refill()) {
            while (stack.canRemoveLast())
                benchmark::DoNotOptimize(stack.removeLast());
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(markStackPushPop)->Arg(510)->Arg(5100);

// Cells of one size class in the blocks of a heap of its own.
struct MarkingFixture {
    MarkingFixture(size_t count)
    {
        Options::initialize();
        heap.emplace();
        for (size_t i = 0; i < count; ++i)
            cells.push_back(static_cast<JSCell*>(heap->cellSpace.allocate(32, AllocationFailureMode::Assert)));
    }
    ~MarkingFixture() { heap.reset(); }

    void beginMarking()
    {
        heap->setCollectionScope(CollectionScope::Full);
        heap->objectSpace().beginMarking();
        heap->collector().prepareVisitorsForMarking(heap->objectSpace().markingVersion());
    }
    void endMarking()
    {
        heap->objectSpace().endMarking();
        heap->setCollectionScope(std::nullopt);
    }

    std::optional<Heap> heap;
    std::vector<JSCell*> cells;
};

// The inline test every markChildren operation runs on a marked child: no call.
void appendMarkedCell(benchmark::State& state)
{
    MarkingFixture fixture(4096);
    fixture.beginMarking();
    SlotVisitor& visitor = fixture.heap->collector().collectorVisitor();
    for (JSCell* cell : fixture.cells)
        visitor.append(cell);
    visitor.clearMarkStacks();
    for (auto _ : state) {
        for (JSCell* cell : fixture.cells)
            visitor.append(cell);
    }
    state.SetItemsProcessed(state.iterations() * fixture.cells.size());
    fixture.endMarking();
}
BENCHMARK(appendMarkedCell);

// The out-of-line path: one atomic bit set, the block touched once, a push.
void appendUnmarkedCell(benchmark::State& state)
{
    MarkingFixture fixture(4096);
    SlotVisitor& visitor = fixture.heap->collector().collectorVisitor();
    for (auto _ : state) {
        state.PauseTiming();
        fixture.beginMarking();
        state.ResumeTiming();
        for (JSCell* cell : fixture.cells)
            visitor.appendUnreportedSlow(cell);
        state.PauseTiming();
        visitor.clearMarkStacks();
        fixture.endMarking();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * fixture.cells.size());
}
BENCHMARK(appendUnmarkedCell);

} // namespace
} // namespace ZVN
