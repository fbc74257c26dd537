#include "heap/HeapCollector.h"

#include "heap/Heap.h"
#include "heap/MarkingConstraint.h"
#include "heap/MarkingConstraintSet.h"
#include "heap/MutatorScheduler.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/ParallelHelperPool.h"
#include "runtime/options/Options.h"

#include <cstdio>
#include <mutex>

namespace ZVN {

ParallelHelperPool& HeapCollector::heapHelperPool()
{
    static ParallelHelperPool* pool;
    static std::once_flag once;
    std::call_once(once, [] {
        pool = &ParallelHelperPool::create("Heap Helper Thread").leakRef();
    });
    return *pool;
}

static unsigned numberOfHelpers()
{
    unsigned markers = Options::numberOfGCMarkers();
    return markers > 1 ? markers - 1 : 0;
}

HeapCollector::HeapCollector()
    : m_scheduler(std::make_unique<StopTheWorldMutatorScheduler>())
    , m_sharedCollectorMarkStack(std::make_unique<MarkStack>())
    , m_sharedMutatorMarkStack(std::make_unique<MarkStack>())
    , m_raceMarkStack(std::make_unique<MarkStack>())
    , m_collectorVisitor(std::make_unique<SlotVisitor>(*this, String("C")))
    , m_constraintSet(std::make_unique<MarkingConstraintSet>())
{
    unsigned helpers = numberOfHelpers();
    for (unsigned i = 1; i <= helpers; ++i) {
        char name[16];
        int length = snprintf(name, sizeof(name), "P%u", i);
        String codeName(std::span<const LChar>(reinterpret_cast<const LChar*>(name), length));
        m_parallelVisitors.append(std::make_unique<SlotVisitor>(*this, std::move(codeName)));
        m_availableVisitors.append(m_parallelVisitors.last().get());
    }
    if (helpers) {
        ParallelHelperPool& pool = heapHelperPool();
        pool.ensureThreads(helpers);
        m_helperClient = std::make_unique<ParallelHelperClient>(Ref<ParallelHelperPool>(pool));
    }
}

HeapCollector::~HeapCollector()
{
    // Helpers still draining are told to leave and waited for first.
    stopParallelHelpers();
    m_helperClient = nullptr;
}

void HeapCollector::removeHeap(Heap& heap)
{
    m_constraintSet->removeByOwner(&heap);
    m_heaps.removeFirstMatching([&](Heap* entry) { return entry == &heap; });
}

Vector<SlotVisitor*> HeapCollector::allSlotVisitors()
{
    Vector<SlotVisitor*> result;
    result.append(m_collectorVisitor.get());
    for (auto& visitor : m_parallelVisitors)
        result.append(visitor.get());
    for (Heap* heap : m_heaps)
        result.append(&heap->mutatorVisitor());
    return result;
}

void HeapCollector::runSharedTask(Ref<SharedMarkingTask>&& task)
{
    uint32_t initialCount = task->refCount();
    {
        Locker locker { m_markingLock };
        m_sharedTask = task.ptr();
        m_markingCondition.notifyAll();
    }
    task->run(*m_collectorVisitor);
    Locker locker { m_markingLock };
    m_sharedTask = nullptr;
    m_taskDoneCondition.wait(m_markingLock, [&] { return task->refCount() <= initialCount; });
}

void HeapCollector::startParallelHelpers()
{
    if (!m_helperClient)
        return;
    {
        Locker locker { m_markingLock };
        m_helpersMustExit = false;
    }
    m_helperClient->setFunction([this] {
        SlotVisitor* visitor;
        {
            Locker locker { m_visitorPoolLock };
            if (m_availableVisitors.isEmpty())
                return;
            visitor = m_availableVisitors.takeLast();
        }
        visitor->setIsInParallelMode(true);
        visitor->drainSharedWork(SlotVisitor::SharedDrainMode::Helper);
        visitor->setIsInParallelMode(false);
        visitor->flushVisitedBytes();
        Locker locker { m_visitorPoolLock };
        m_availableVisitors.append(visitor);
    });
}

void HeapCollector::stopParallelHelpers()
{
    if (!m_helperClient)
        return;
    {
        Locker locker { m_markingLock };
        m_helpersMustExit = true;
        m_markingCondition.notifyAll();
    }
    m_helperClient->finish();
}

void HeapCollector::prepareVisitorsForMarking(HeapVersion markingVersion)
{
    m_opaqueRoots.clear();
    for (SlotVisitor* visitor : allSlotVisitors()) {
        visitor->clearMarkStacks();
        visitor->setMarkingVersion(markingVersion);
        visitor->setCollectionMode(true);
        visitor->setIsAnalyzingHeap(false);
        for (Heap* heap : m_heaps) {
            if (heap->heapGraphListener())
                visitor->setIsAnalyzingHeap(true);
        }
    }
}

} // namespace ZVN
