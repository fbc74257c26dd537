#pragma once

// The marking visitors. Every reference the collector follows ends in one
// of a few SlotVisitor operations: they set the cell's mark (the mark is the
// arbiter between concurrent markers: a compare-and-swap on a precise cell's
// mark byte, an atomic bit set in a block's mark bits), turn the cell grey
// and push it on the visitor's collector stack; auxiliary memory is only
// marked and counted. Draining pops grey cells, turns them black and calls
// their class's markChildren operation. Several visitors (the collector's,
// the helper threads', the mutator's) share work through the collector's
// shared stacks (SlotVisitorDraining.cpp).
//
// The fast mark test that every markChildren operation inlines is in
// heap/SlotVisitorInlines.h.

#include "heap/HeapVersion.h"
#include "heap/MarkStack.h"
#include "heap/RootReason.h"
#include "ktl/core/Compiler.h"
#include "ktl/core/Ref.h"
#include "ktl/core/RefPtr.h"
#include "ktl/text/String.h"
#include "ktl/threading/ThreadSafeRefCounted.h"
#include "ktl/time/MonotonicTime.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace ZVN {

class ConcurrentPointerSet;
class Heap;
class HeapCollector;
class JSCell;
class JSValue;
class MarkedBlock;
class MarkingConstraint;
class MarkingConstraintSolver;
class PreciseAllocation;
class SlotVisitor;

// Work that runs on several marking threads at once, each with its own
// visitor: the collector's published task and a constraint's parallel work.
class SharedMarkingTask : public ThreadSafeRefCounted<SharedMarkingTask> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    virtual ~SharedMarkingTask() = default;
    virtual void run(SlotVisitor&) = 0;
};

template<typename Function>
Ref<SharedMarkingTask> createSharedMarkingTask(Function&& function)
{
    class FunctionTask final : public SharedMarkingTask {
    public:
        explicit FunctionTask(Function&& function)
            : m_function(std::forward<Function>(function))
        {
        }
        void run(SlotVisitor& visitor) final { m_function(visitor); }

    private:
        std::decay_t<Function> m_function;
    };
    return adoptRef(*static_cast<SharedMarkingTask*>(new FunctionTask(std::forward<Function>(function))));
}

// A cell whose children a visitor found changing under it, and why.
struct VisitRaceKey {
    JSCell* cell;
    const char* label;
};

// The visitor interface, which the heap verifier implements too.
class AbstractSlotVisitor {
    KTL_MAKE_FAST_ALLOCATED;

public:
    virtual ~AbstractSlotVisitor() = default;

    // Pointers found by a conservative scan, in order.
    virtual void appendConservativeRoots(const void* const* roots, size_t count) = 0;
    // Marks and pushes the cell unless it is null or marked.
    virtual void appendIfUnmarked(JSCell*) = 0;
    // The cell being visited came off the collector stack.
    virtual bool isFirstVisit() const = 0;
    virtual bool isMarked(const PreciseAllocation&) const = 0;
    virtual bool isMarked(const MarkedBlock&, const void* cell) const = 0;
    virtual bool isMarked(const void* cell) const = 0;
    // appendIfUnmarked without reporting the edge to a heap snapshot.
    virtual void appendUnreportedIfUnmarked(JSCell*) = 0;
    // Hands parallel work to the solver of the running constraint.
    virtual void queueConstraintTask(RefPtr<SharedMarkingTask>) = 0;
    virtual void markAuxiliaryCell(const void*) = 0;
    // Memory outside the heap owned by the cell being visited.
    virtual void countExtraMemory(size_t bytes) = 0;
    virtual void countExternalMemory(size_t bytes) = 0;
    virtual void dump(PrintStream&) const { }
    // The visitor the collection driver runs its own marking with.
    virtual bool isDriverVisitor() const = 0;
    virtual void noteVisitRace(const VisitRaceKey&) = 0;
    // Visits a cell's children directly, as a constraint does.
    virtual void visitChildrenNow(JSCell*) = 0;
};

class SlotVisitor final : public AbstractSlotVisitor {
public:
    enum class SharedDrainMode : uint8_t {
        Helper = 0,
        Master = 1,
    };
    enum class SharedDrainResult : uint8_t {
        Done = 0,
        TimedOut = 1,
    };

    SlotVisitor(HeapCollector&, String&& codeName);
    ~SlotVisitor() final;
    SlotVisitor(const SlotVisitor&) = delete;
    SlotVisitor& operator=(const SlotVisitor&) = delete;

    HeapCollector& collector() const { return m_collector; }
    const String& codeName() const { return m_codeName; }
    MarkStack& collectorMarkStack() { return m_collectorMarkStack; }
    MarkStack& mutatorMarkStack() { return m_mutatorMarkStack; }

    // The inline forms every markChildren operation calls
    // (heap/SlotVisitorInlines.h).
    ALWAYS_INLINE void append(JSCell*);
    ALWAYS_INLINE void append(JSValue);
    ALWAYS_INLINE void appendHidden(JSCell*);
    // The names the engine's own visiting code uses for append.
    ALWAYS_INLINE void appendUnbarriered(const JSCell*);
    ALWAYS_INLINE void appendUnbarriered(JSValue);
    ALWAYS_INLINE bool isMarkedInline(const void* cell) const;
    void addOpaqueRoot(const void*);
    bool containsOpaqueRoot(const void*) const;

    // The out-of-line paths: mark the cell (again testing the mark) and push
    // it grey. appendSlow reports the edge while the heap is analysed.
    NEVER_INLINE void appendSlow(JSCell*);
    NEVER_INLINE void appendUnreportedSlow(JSCell*);
    // A pointer found by a conservative scan: any kind of heap cell.
    void appendConservativePointer(const void*);

    void appendConservativeRoots(const void* const* roots, size_t count) final;
    void appendIfUnmarked(JSCell*) final;
    bool isFirstVisit() const final { return m_isFirstVisit; }
    bool isMarked(const PreciseAllocation&) const final;
    bool isMarked(const MarkedBlock&, const void* cell) const final;
    bool isMarked(const void* cell) const final;
    void appendUnreportedIfUnmarked(JSCell*) final;
    void queueConstraintTask(RefPtr<SharedMarkingTask>) final;
    void markAuxiliaryCell(const void*) final;
    void countExtraMemory(size_t bytes) final;
    void countExternalMemory(size_t bytes) final;
    // "Collector: [cells], Mutator: [cells]".
    void dump(PrintStream&) const final;
    bool isDriverVisitor() const final { return m_isDriverVisitor; }
    void noteVisitRace(const VisitRaceKey&) final;
    void visitChildrenNow(JSCell*) final;

    // Adds the bytes visited so far to their heap's counter.
    void flushVisitedBytes();
    // Adds the extra memory counted so far to its heap's counter.
    void flushExtraMemory();
    // Empties both stacks, keeping one segment each.
    void clearMarkStacks();

    // Parallel draining (SlotVisitorDraining.cpp).
    bool drainBatch(MarkStack&);
    void drain(MonotonicTime timeout = MonotonicTime::infinity());
    void donateIfShareable();
    size_t drainIncrement(size_t bytesRequested);
    void giveAllToShared();
    bool reachedTermination();
    SharedDrainResult drainSharedWork(SharedDrainMode, MonotonicTime timeout = MonotonicTime::infinity());
    SharedDrainResult drainWhileHelpersRun(MonotonicTime timeout = MonotonicTime::infinity());

    // Set by the collection driver at the start of marking.
    HeapVersion markingVersion() const { return m_markingVersion; }
    void setMarkingVersion(HeapVersion version) { m_markingVersion = version; }
    bool isAnalyzingHeap() const { return m_isAnalyzingHeap; }
    void setIsAnalyzingHeap(bool value) { m_isAnalyzingHeap = value; }
    bool collectionMode() const { return m_collectionMode; }
    void setCollectionMode(bool value) { m_collectionMode = value; }
    void setIsDriverVisitor(bool value) { m_isDriverVisitor = value; }
    bool isInParallelMode() const { return m_isInParallelMode; }
    void setIsInParallelMode(bool value) { m_isInParallelMode = value; }

    RootReason rootReason() const { return m_rootReason; }
    void setRootReason(RootReason reason) { m_rootReason = reason; }
    JSCell* currentCell() const { return m_currentCell; }

    uint64_t visitCount() const { return m_visitCount.load(std::memory_order_relaxed); }
    void addToVisitCount(uint64_t count) { m_visitCount.store(visitCount() + count, std::memory_order_relaxed); }
    uint64_t totalBytesVisited() const { return m_totalBytesVisited; }
    uint64_t pendingBytesVisited() const { return m_pendingBytesVisited; }
    uint64_t incrementBytes() const { return m_incrementBytes; }

    // Set while a marking constraint runs on this visitor.
    MarkingConstraint* currentConstraint() const { return m_currentConstraint; }
    MarkingConstraintSolver* currentSolver() const { return m_currentSolver; }
    void setCurrentConstraint(MarkingConstraint* constraint, MarkingConstraintSolver* solver)
    {
        m_currentConstraint = constraint;
        m_currentSolver = solver;
    }

private:
    enum class MarkMode : uint8_t { Push,
        Conservative };
    struct Budget {
        size_t bytesRequested;
        size_t bytesCounted;
    };

    template<MarkMode>
    void markAndPush(JSCell*);
    // Steps common to every mark once the cell's container said it was new.
    ALWAYS_INLINE void noteMarkedCell(Heap&, size_t cellSize);
    void noteMarkedAuxiliaryCell(MarkedBlock*, Heap&, size_t cellSize);
    void visitChildren(JSCell*);
    bool drainBatchWithBudget(MarkStack&, Budget*);
    void takeOrPublishExtraMemory();
    [[noreturn]] void reportBadCellAndCrash(const void* cell, const char* message);

    MarkStack m_collectorMarkStack;
    MarkStack m_mutatorMarkStack;
    // Other visitors read it while a constraint solver compares counts.
    std::atomic<uint64_t> m_visitCount { 0 };
    HeapCollector& m_collector;
    String m_codeName;
    MarkingConstraint* m_currentConstraint { nullptr };
    MarkingConstraintSolver* m_currentSolver { nullptr };
    ConcurrentPointerSet& m_opaqueRoots;
    RootReason m_rootReason { RootReason::None };
    bool m_collectionMode { true };
    bool m_isAnalyzingHeap { false };
    HeapVersion m_markingVersion { initialVersion };
    uint64_t m_pendingBytesVisited { 0 };
    Heap* m_bytesTarget { nullptr };
    uint64_t m_totalBytesVisited { 0 };
    uint64_t m_incrementBytes { 0 };
    bool m_extraMemorySaturated { false };
    uint64_t m_pendingExtraMemory { 0 };
    Heap* m_extraMemoryTarget { nullptr };
    JSCell* m_currentCell { nullptr };
    bool m_isFirstVisit { false };
    bool m_isDriverVisitor { false };
    bool m_isInParallelMode { false };
};

} // namespace ZVN
