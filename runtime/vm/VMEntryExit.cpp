// The services of a VM's outermost entry and exit, and the exit tasks that
// wait for the VM to be no longer entered (VMEntryScope runs the services
// only when one is due).

#include "heap/HeapIteration.h"
#include "ktl/core/RefPtr.h"
#include "ktl/threading/Locker.h"
#include "ktl/time/TimeZoneEpoch.h"
#include "runtime/date/DateCache.h"
#include "runtime/intl/IntlCache.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/vm/Initialization.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMList.h"
#include "runtime/vm/Watchdog.h"

#include <utility>

namespace ZVN {

namespace {

template<typename Body>
class LambdaExitTask final : public VMExitTask {
    KTL_MAKE_FAST_ALLOCATED;

public:
    explicit LambdaExitTask(Body&& body)
        : m_body(std::move(body))
    {
    }
    void run() final { m_body(); }

private:
    Body m_body;
};

template<typename Body>
std::unique_ptr<VMExitTask> makeExitTask(Body&& body)
{
    return std::make_unique<LambdaExitTask<Body>>(std::forward<Body>(body));
}

} // namespace

void VM::didEnterVM()
{
    ++didEnterVMCount;
    // Code compiled while the primitive gigacage was on assumed it.
    if (entryServiceFlags() & DizizuviWatchpointService) {
        primitiveDizizuviWatchpoint().fireAll(*this, "Primitive gigacage disabled asynchronously");
        clearEntryServiceFlag(DizizuviWatchpointService);
    }
    // Local times worked out under another zone are wrong now: the cached
    // conversions, the formatters and the date objects' local fields go. The
    // cache starts at epoch 0, so a VM's first entry always comes here. The
    // epoch is read once: a change after the read is caught at the next
    // entry.
    uint64_t currentTimeZoneEpoch = timeZoneEpoch();
    if (m_dateCache.timeZoneEpoch() != currentTimeZoneEpoch) {
        m_intlCache->clearDateTimeFormats();
        m_dateCache.reset(currentTimeZoneEpoch);
        if (m_dateCellsHaveCachedFields) {
            m_dateCellsHaveCachedFields = 0;
            heap.enterMutatorWork();
            if (PerClassSubspace* dateSpace = heap.classSpace(ClassSpace::DateInstance))
                resetDateCellCaches(*dateSpace);
            heap.leaveMutatorWork();
        }
    }
    // Formatters prepared for the old default locale are stale.
    if (m_intlCacheLocaleEpoch != g_localeEpoch) {
        m_intlCache->clearDateTimeFormats();
        m_intlCacheLocaleEpoch = g_localeEpoch;
    }

    if (Watchdog* watchdog = this->watchdog()) {
        RefPtr<Watchdog> protect(watchdog);
        watchdog->enteredVM();
    }
    if (entryServiceFlags() & VMStopService)
        VMList::shared().vmDidEnter(*this);
}

void VM::resetDateCellCaches(PerClassSubspace& space)
{
    // Allocators give their blocks back first, so that the liveness test
    // sees every cell handed out and none still on a free list.
    heap.beginHeapIteration();
    forEachLiveCellOfSpace(heap, space, [](HeapCell* cell) {
        *reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(cell) + dateInstanceCachedGregorianDateTimeOffset) = 0;
    });
    heap.endHeapIteration();
}

void VM::didExitVM()
{
    ++didExitVMCount;
    if (entryServiceFlags() & VMStopService)
        VMList::shared().vmDidExit(*this);

    RefPtr<Watchdog> watchdog = this->watchdog();
    if (watchdog)
        watchdog->exitedVM();

    if (entryServiceFlags() & ExitListenersService) {
        // The bit goes before the tasks run, so that a task one of them
        // queues sets it again and runs at the next outermost exit.
        Vector<std::unique_ptr<VMExitTask>> tasks = std::exchange(m_exitListeners, {});
        clearEntryServiceFlag(ExitListenersService);
        m_runningExitListeners = 1;
        for (auto& task : tasks)
            task->run();
        m_runningExitListeners = 0;
    }

    if (!m_traps.needHandling(VMTraps::TerminationTrap)) {
        m_terminationRequested = 0;
        clearEntryServiceFlag(ResetTerminationService);
    }

    Locker locker { m_scratchBufferLock };
    for (ScratchBufferRecord* buffer : m_scratchBuffers)
        buffer->activeLength = 0;
    clearEntryServiceFlag(ClearScratchBuffersService);
}

void VM::queueExitTask(std::unique_ptr<VMExitTask> task)
{
    // Tasks queued while the exit's own tasks run wait too.
    if (m_entryScope || m_runningExitListeners) {
        m_exitListeners.append(std::move(task));
        setEntryServiceFlag(ExitListenersService);
        return;
    }
    task->run();
}

void VM::discardCompiledCodeWhenIdle(uint32_t effort)
{
    queueExitTask(makeExitTask([this, effort] { runCompiledCodeDiscard(effort); }));
}

void VM::discardAllCompiledCodeWhenIdle(uint32_t effort)
{
    queueExitTask(makeExitTask([this, effort] {
        uint8_t previous = std::exchange(m_discardEverything, 1);
        // Run at an exit the discard no longer waits.
        if (m_entryScope)
            discardCompiledCodeWhenIdle(effort);
        else
            runCompiledCodeDiscard(effort);
        m_discardEverything = previous;
    }));
}

void VM::runCompiledCodeDiscard(uint32_t effort)
{
    // The source-code cache and the builtin executables' cached unlinked
    // executables come with their owners; until then a discard counts (and
    // sees whether it was to drop everything).
    shrinkRegExpPool();
    auto discardEffort = effort == static_cast<uint32_t>(DiscardCodeEffort::IfNotCollecting) ? DiscardCodeEffort::IfNotCollecting : DiscardCodeEffort::Always;
    heap.discardAllLinkedCode(discardEffort, 0);
    heap.discardUnlinkedCode(discardEffort, Heap::ClearCachedCodeBlocks | Heap::ClearUnlinkedFunctionCode);
    heap.noteAbandonedMemory();
    ++m_compiledCodeDiscardCount;
    if (m_discardEverything)
        ++m_compiledCodeDiscardEverythingCount;
}

} // namespace ZVN
