// The heap's core marking constraints: the root sources that marking runs
// again and again until a whole round marks nothing new. Each has one body
// for the marking visitor and one for the abstract visitor.

#include "heap/AbstractAppender.h"
#include "heap/ConservativeRoots.h"
#include "heap/FunctionMarkingConstraint.h"
#include "heap/Heap.h"
#include "heap/HeapCollector.h"
#include "heap/HeapCrash.h"
#include "heap/MarkStackMergingConstraint.h"
#include "heap/PerClassSubspace.h"
#include "heap/SlotVisitor.h"
#include "heap/SlotVisitorInlines.h"
#include "heap/SubspaceBlockSource.h"
#include "heap/WeakBlockInlines.h"
#include "heap/WeakSet.h"
#include "ktl/threading/Locker.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

#include <atomic>

namespace ZVN {

namespace {

// Sets the visitor's root reason for the scope's duration.
class RootReasonScope {
public:
    RootReasonScope(SlotVisitor& visitor, RootReason reason)
        : m_visitor(&visitor)
        , m_saved(visitor.rootReason())
    {
        visitor.setRootReason(reason);
    }
    RootReasonScope(AbstractSlotVisitor&, RootReason)
        : m_visitor(nullptr)
        , m_saved(RootReason::None)
    {
    }
    ~RootReasonScope()
    {
        if (m_visitor)
            m_visitor->setRootReason(m_saved);
    }

private:
    SlotVisitor* m_visitor;
    RootReason m_saved;
};

// What weak-block visiting asks of the marking visitor.
class WeakHandleVisitor {
public:
    WeakHandleVisitor(SlotVisitor& visitor, Heap& heap)
        : m_visitor(visitor)
        , m_heap(heap)
    {
    }
    bool isAnalyzingHeap() const { return m_visitor.isAnalyzingHeap(); }
    bool isMarkedForWeakVisit(uintptr_t container, const JSCell* cell) { return WeakBlock::isMarked(m_heap, container, cell); }
    void enterOpaqueRootContext() { }
    void exitOpaqueRootContext() { }
    AbstractSlotVisitor& asAbstractVisitor() { return m_visitor; }
    void appendFromWeakHandle(uintptr_t, const JSCell* cell, const char*) { m_visitor.append(const_cast<JSCell*>(cell)); }

private:
    SlotVisitor& m_visitor;
    Heap& m_heap;
};

// Hands the weak blocks of the heap's weak sets out 16 at a time to every
// thread that runs it.
class WeakSetsTask final : public SharedMarkingTask {
public:
    WeakSetsTask(Heap& heap, RootReason reason)
        : m_heap(heap)
        , m_nextSet(heap.weakSets().nextOnList())
        , m_reason(reason)
    {
    }

    void run(SlotVisitor& visitor) final
    {
        RootReasonScope scope(visitor, m_reason);
        WeakHandleVisitor weakVisitor(visitor, m_heap);
        for (;;) {
            WeakBlock* blocks[16];
            unsigned count = 0;
            {
                Locker locker { m_lock };
                while (count < 16) {
                    if (!m_block) {
                        if (m_nextSet == &m_heap.weakSets())
                            break;
                        m_block = m_nextSet->firstBlock();
                        m_nextSet = m_nextSet->nextOnList();
                        continue;
                    }
                    WeakBlock* block = m_block;
                    m_block = block->next();
                    if (block->liveHandles())
                        blocks[count++] = block;
                }
            }
            if (!count)
                return;
            for (unsigned i = 0; i < count; ++i) {
                if (blocks[i]->liveHandles())
                    blocks[i]->visitReachableHandles(weakVisitor);
            }
        }
    }

private:
    Heap& m_heap;
    Lock m_lock;
    WeakSet* m_nextSet;
    WeakBlock* m_block { nullptr };
    RootReason m_reason;
};

// Every cell of the block that the given test finds marked.
template<typename IsMarked, typename Func>
void forEachMarkedCellOfBlock(MarkedBlock::Handle& handle, const IsMarked& isMarked, const Func& func)
{
    MarkedBlock& block = handle.block();
    unsigned cells = handle.cellsPerBlock();
    for (unsigned i = 0; i < cells; ++i) {
        void* cell = block.atomAt(handle.startAtom() + i * handle.atomsPerCell());
        if (isMarked(block, cell))
            func(static_cast<JSCell*>(cell));
    }
}

// Lets each marked cell of a class space's lower-tier precise allocations
// mark its outputs; the blocks are walked apart.
template<typename Visitor, typename MarkOutputs>
void forEachMarkedPreciseCell(PerClassSubspace& space, Visitor& visitor, const MarkOutputs& markOutputs)
{
    space.forEachPreciseAllocation([&](PreciseAllocation& allocation) {
        if (visitor.isMarked(allocation))
            markOutputs(reinterpret_cast<JSCell*>(allocation.cell()));
    });
}

// Lets every marked cell of one class space mark its outputs, on every
// thread that runs it: the space's block source hands each block with
// marked cells to one thread, and the first thread to find it dry also
// takes the lower-tier precise cells, which no block holds.
class ClassSpaceOutputsTask final : public SharedMarkingTask {
public:
    explicit ClassSpaceOutputsTask(PerClassSubspace& space)
        : m_space(space)
        , m_source(space.parallelBlockSource())
    {
    }

    void run(SlotVisitor& visitor) final
    {
        RootReasonScope scope(visitor, RootReason::Output);
        auto markOutputs = [&](JSCell* cell) { cell->classInfo()->methodTable.markOutputs(cell, visitor); };
        HeapVersion version = visitor.markingVersion();
        while (MarkedBlock::Handle* handle = m_source->next()) {
            if (!handle->block().areMarksCurrent(version))
                continue;
            forEachMarkedCellOfBlock(
                *handle, [&](MarkedBlock& block, void* cell) { return block.isMarked(version, cell); }, markOutputs);
        }
        if (m_tookPreciseCells.exchange(true))
            return;
        forEachMarkedPreciseCell(m_space, visitor, markOutputs);
    }

private:
    PerClassSubspace& m_space;
    Ref<SubspaceBlockSource> m_source;
    std::atomic<bool> m_tookPreciseCells { false };
};

// The abstract visitor has no parallel helpers: it walks the space itself
// and trusts only its own marks.
void markClassSpaceOutputs(PerClassSubspace& space, AbstractSlotVisitor& visitor)
{
    forEachMarkedPreciseCell(space, visitor, [&](JSCell* cell) { cell->classInfo()->methodTable.markOutputsAbstract(cell, visitor); });
    space.directory().forEachLiveBlock([&](MarkedBlock::Handle* handle) {
        forEachMarkedCellOfBlock(
            *handle, [&](MarkedBlock& block, void* cell) { return visitor.isMarked(block, cell); },
            [&](JSCell* cell) { cell->classInfo()->methodTable.markOutputsAbstract(cell, visitor); });
    });
}

template<typename Body, typename AbstractBody>
std::unique_ptr<MarkingConstraint> makeConstraint(Heap& heap, const char* shortName, const char* name, Body&& body, AbstractBody&& abstractBody, ConstraintVolatility volatility, ConstraintConcurrency concurrency, ConstraintParallelism parallelism = ConstraintParallelism::Sequential)
{
    return std::make_unique<FunctionMarkingConstraint>(&heap, String(name), String(shortName), std::forward<Body>(body), std::forward<AbstractBody>(abstractBody), volatility, concurrency, parallelism);
}

} // namespace

// The cells on every registered thread's stack and in its registers, once
// per collector phase for each kind of visitor.
template<typename Visitor>
static void scanConservatively(Heap& heap, Visitor& visitor, uint64_t& lastVersion)
{
    HeapCollector& collector = heap.collector();
    if (lastVersion == collector.phaseChangeCount())
        return;
    if (!heap.preparedForConservativeScan()) {
        heap.setPreparedForConservativeScan(true);
        heap.objectSpace().prepareForConservativeScan();
    }
    heap.stubRoutines().sortForScan();
    ConservativeRoots roots(heap);
    scanThreadStacks(heap.threadGroup(), roots, &heap.stubRoutines(), collector.currentThreadState(), collector.currentThread());
    {
        RootReasonScope scope(visitor, RootReason::ConservativeScan);
        visitor.appendConservativeRoots(reinterpret_cast<const void* const*>(roots.roots()), roots.size());
    }
    roots.releaseStorage();
    lastVersion = collector.phaseChangeCount();
}

template<typename Visitor, typename Appender>
static void markMiscSmallRoots(Heap& heap, Visitor& visitor, Appender& appender)
{
    VM* vm = heap.vm();
    {
        RootReasonScope scope(visitor, RootReason::StrongReferences);
        std::optional<CollectionScope> collectionScope = heap.collectionScope();
        if (!collectionScope)
            crashWithReason(158);
        if (vm && (*collectionScope == CollectionScope::Full || vm->smallStrings.needsToBeVisited()))
            vm->smallStrings.visitStrongReferences(appender);
        // No embedder client gives a root registry here.
    }
    {
        RootReasonScope scope(visitor, RootReason::ProtectedValues);
        for (auto& entry : heap.protectedCells())
            appender.appendUnbarriered(entry.key);
    }
    if (!heap.markListSet().isEmpty() || !heap.markedVectorSet().isEmpty()) {
        RootReasonScope scope(visitor, RootReason::ConservativeScan);
        heap.markMarkLists(visitor);
    }
    if (vm) {
        RootReasonScope scope(visitor, RootReason::VMExceptions);
        appender.appendUnbarriered(reinterpret_cast<const JSCell*>(vm->exception()));
        appender.appendUnbarriered(reinterpret_cast<const JSCell*>(vm->lastException));
        appender.appendUnbarriered(reinterpret_cast<const JSCell*>(vm->terminationException()));
    }
}

Vector<std::unique_ptr<MarkingConstraint>> Heap::buildCoreConstraints()
{
    Vector<std::unique_ptr<MarkingConstraint>> constraints;
    Heap& heap = *this;
    auto lastVersions = std::make_shared<std::pair<uint64_t, uint64_t>>(0, 0);

    constraints.append(makeConstraint(
        heap, "Cs", "Conservative Scan",
        [&heap, lastVersions](SlotVisitor& visitor) { scanConservatively(heap, visitor, lastVersions->first); },
        [&heap, lastVersions](AbstractSlotVisitor& visitor) { scanConservatively(heap, visitor, lastVersions->second); },
        ConstraintVolatility::GreyedByExecution, ConstraintConcurrency::Concurrent));

    constraints.append(makeConstraint(
        heap, "Msr", "Misc Small Roots",
        [&heap](SlotVisitor& visitor) { markMiscSmallRoots(heap, visitor, visitor); },
        [&heap](AbstractSlotVisitor& visitor) {
            AbstractAppender appender(visitor);
            markMiscSmallRoots(heap, visitor, appender);
        },
        ConstraintVolatility::GreyedByExecution, ConstraintConcurrency::Concurrent));

    constraints.append(makeConstraint(
        heap, "Sh", "Strong Handles",
        [&heap](SlotVisitor& visitor) {
            RootReasonScope scope(visitor, RootReason::StrongHandles);
            heap.handleSet().markStrongHandles(visitor);
            if (VM* vm = heap.vm())
                vm->markVMRoots(visitor);
        },
        [&heap](AbstractSlotVisitor& visitor) {
            RootReasonScope scope(visitor, RootReason::StrongHandles);
            heap.handleSet().markStrongHandles(visitor);
            if (VM* vm = heap.vm())
                vm->markVMRoots(visitor);
        },
        ConstraintVolatility::GreyedByExecution, ConstraintConcurrency::Concurrent));

    // The sampling and type profilers and the shadow chicken do not exist yet.
    constraints.append(makeConstraint(
        heap, "D", "Debugger", [](SlotVisitor&) {}, [](AbstractSlotVisitor&) {},
        ConstraintVolatility::GreyedByExecution, ConstraintConcurrency::Concurrent));

    constraints.append(makeConstraint(
        heap, "Ws", "Weak Sets",
        [&heap](SlotVisitor& visitor) { visitor.queueConstraintTask(adoptRef(*new WeakSetsTask(heap, RootReason::WeakSets))); },
        [](AbstractSlotVisitor&) {},
        ConstraintVolatility::GreyedByMarking, ConstraintConcurrency::Concurrent, ConstraintParallelism::Parallel));

    // A cell marks here what it can decide only once other cells are marked:
    // a WeakMap marks the values of its marked keys. The executables' cell
    // sets of code-block edges do not exist yet.
    constraints.append(makeConstraint(
        heap, "O", "Output",
        [&heap](SlotVisitor& visitor) {
            if (PerClassSubspace* weakMaps = heap.classSpace(ClassSpace::JSWeakMap)) {
                RootReasonScope scope(visitor, RootReason::WeakMapSpace);
                visitor.queueConstraintTask(adoptRef(*new ClassSpaceOutputsTask(*weakMaps)));
            }
        },
        [&heap](AbstractSlotVisitor& visitor) {
            if (PerClassSubspace* weakMaps = heap.classSpace(ClassSpace::JSWeakMap))
                markClassSpaceOutputs(*weakMaps, visitor);
        },
        ConstraintVolatility::GreyedByMarking, ConstraintConcurrency::Concurrent, ConstraintParallelism::Parallel));

    // The pinball-completion space does not exist yet.
    constraints.append(makeConstraint(
        heap, "Pbc", "Pinball Completions", [](SlotVisitor&) {}, [](AbstractSlotVisitor&) {},
        ConstraintVolatility::GreyedByMarking, ConstraintConcurrency::Sequential));

    // No JIT worklist exists yet.
    if (Options::useJIT()) {
        constraints.append(makeConstraint(
            heap, "Jw", "JIT Worklist", [](SlotVisitor&) {}, [](AbstractSlotVisitor&) {},
            ConstraintVolatility::GreyedByMarking, ConstraintConcurrency::Concurrent));
    }

    // No code block exists yet.
    constraints.append(makeConstraint(
        heap, "Cb", "CodeBlocks", [](SlotVisitor&) {}, [](AbstractSlotVisitor&) {},
        ConstraintVolatility::SeldomGreyed, ConstraintConcurrency::Concurrent));

    constraints.append(std::make_unique<MarkStackMergingConstraint>(heap));
    return constraints;
}

} // namespace ZVN
