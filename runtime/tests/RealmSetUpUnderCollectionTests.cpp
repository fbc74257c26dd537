// The realm set-up with an eden collection at every slow-path allocation and
// a synchronous sweep that scribbles over every freed cell. Each cell the new
// realm names must have survived: a cell stored into the realm without a
// barrier before the next allocation is freed by an eden collection, which
// rescans the old realm only when a barrier remembered it.

#include "heap/Heap.h"
#include "heap/MarkedBlock.h"
#include "heap/SlotVisitor.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSCell.h"
#include "runtime/options/Options.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/VM.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace ZVN {
namespace {

// Gathers the cells a visited cell names, without marking anything.
class CellGatherer final : public AbstractSlotVisitor {
public:
    std::vector<JSCell*> cells;

    void appendConservativeRoots(const void* const*, size_t) final { }
    void appendIfUnmarked(JSCell* cell) final
    {
        if (cell)
            cells.push_back(cell);
    }
    bool isFirstVisit() const final { return true; }
    bool isMarked(const PreciseAllocation&) const final { return false; }
    bool isMarked(const MarkedBlock&, const void*) const final { return false; }
    bool isMarked(const void*) const final { return false; }
    void appendUnreportedIfUnmarked(JSCell* cell) final { appendIfUnmarked(cell); }
    void queueConstraintTask(RefPtr<SharedMarkingTask>) final { }
    void markAuxiliaryCell(const void*) final { }
    void countExtraMemory(size_t) final { }
    void countExternalMemory(size_t) final { }
    bool isDriverVisitor() const final { return false; }
    void noteVisitRace(const VisitRaceKey&) final { }
    void visitChildrenNow(JSCell*) final { }
};

// A freed cell: destroyed (its structure ID zeroed) or scribbled over.
bool looksFreed(const JSCell* cell)
{
    uint64_t firstWord;
    memcpy(&firstWord, cell, sizeof(firstWord));
    return !static_cast<uint32_t>(firstWord) || firstWord == MarkedBlock::scribbleWord;
}

// Runs an eden collection at every slow-path allocation of the heap it is
// installed on (not inside the collections it runs).
void edenCollectionAtEveryAllocation(Heap& heap, void*)
{
    static bool collecting;
    if (collecting || heap.deferralDepth())
        return;
    collecting = true;
    heap.collect(true, CollectionRequest { CollectionScope::Eden, nullptr, 0 });
    collecting = false;
}

class RealmSetUpUnderCollection : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = { Options::useGC(), Options::useGenerationalGC(), Options::useJIT(), Options::sweepSynchronously(), Options::scribbleFreeCells() };
        Options::useGC() = true;
        Options::useGenerationalGC() = true;
        Options::useJIT() = true;
        Options::sweepSynchronously() = true;
        Options::scribbleFreeCells() = true;
        m_vm = VM::create();
        m_holder.emplace(*m_vm);
    }
    void TearDown() override
    {
        m_vm->heap.setCollectOrDeferHookForTesting(nullptr, nullptr);
        m_holder.reset();
        m_vm = nullptr;
        Options::useGC() = m_saved[0];
        Options::useGenerationalGC() = m_saved[1];
        Options::useJIT() = m_saved[2];
        Options::sweepSynchronously() = m_saved[3];
        Options::scribbleFreeCells() = m_saved[4];
    }

    std::unique_ptr<VM> m_vm;
    std::optional<ApiLockHolder> m_holder;
    std::array<bool, 5> m_saved {};
};

TEST_F(RealmSetUpUnderCollection, EveryCellTheNewRealmNamesSurvives)
{
    VM& vm = *m_vm;
    for (unsigned round = 0; round < 3; ++round) {
        vm.heap.setCollectOrDeferHookForTesting(edenCollectionAtEveryAllocation, nullptr);
        JSGlobalObject* realm = JSGlobalObject::create(vm);
        vm.heap.setCollectOrDeferHookForTesting(nullptr, nullptr);
        vm.heap.protect(realm);
        CellGatherer gatherer;
        JSGlobalObject::markChildrenAbstract(realm, gatherer);
        ASSERT_GT(gatherer.cells.size(), 100u);
        for (JSCell* cell : gatherer.cells)
            ASSERT_FALSE(looksFreed(cell)) << "round " << round << ": the realm names the freed cell " << static_cast<const void*>(cell);
        // A full collection visits the realm: a freed cell named there would
        // be marked again.
        vm.heap.collectImmediately();
        vm.heap.unprotect(realm);
    }
}

} // namespace
} // namespace ZVN
