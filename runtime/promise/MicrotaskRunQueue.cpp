#include "runtime/promise/MicrotaskRunQueue.h"

#include "ktl/core/Assertions.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/promise/JSMicrotaskDispatcher.h"
#include "runtime/promise/Microtask.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/VM.h"

namespace ZVN {

uint64_t QueuedTask::makeOwnerWord(uintptr_t owner, uint8_t jobKind, uint8_t secondJobByte)
{
    RELEASE_ASSERT(!(owner & ~ownerMask));
    return owner | (static_cast<uint64_t>(jobKind) << 48) | (static_cast<uint64_t>(secondJobByte) << 56);
}

JSGlobalObject* QueuedTask::taskRealm() const
{
    return hasDispatcher() ? dispatcher()->realm() : realm();
}

bool reportMicrotaskException(JSGlobalObject* realm, VM& vm)
{
    Exception* exception = vm.exception();
    if (!exception)
        return true;
    if (vm.isTerminationException(exception))
        return false;
    vm.clearPendingException();
    realm->reportUncaughtExceptionAtEventLoop(exception);
    // The hook's own exception is treated the same way, and not reported.
    if (Exception* second = vm.exception()) {
        if (vm.isTerminationException(second))
            return false;
        vm.clearPendingException();
    }
    return true;
}

MicrotaskRunQueue::~MicrotaskRunQueue() = default;

void MicrotaskRunQueue::schedule()
{
    m_isScheduled = 1;
}

void MicrotaskRunQueue::enqueue(QueuedTask&& task)
{
    (m_isRunning ? m_nextPassTasks : m_tasks).tasks.append(std::move(task));
    if (!m_isScheduled)
        schedule();
}

void MicrotaskRunQueue::keep(QueuedTask&& task)
{
    m_keptTasks.tasks.append(std::move(task));
}

void MicrotaskRunQueue::clear()
{
    m_tasks.clear();
    m_keptTasks.clear();
    m_nextPassTasks.clear();
}

void MicrotaskRunQueue::startNextPass()
{
    while (!m_nextPassTasks.tasks.isEmpty())
        m_tasks.tasks.append(m_nextPassTasks.takeFirst());
}

bool MicrotaskRunQueue::handleJobException(JSGlobalObject* realm, VM& vm, bool report)
{
    Exception* exception = vm.exception();
    if (!exception)
        return true;
    if (vm.isTerminationException(exception)) {
        clear();
        return false;
    }
    if (!report) {
        vm.clearPendingException();
        return true;
    }
    if (!reportMicrotaskException(realm, vm)) {
        clear();
        return false;
    }
    return true;
}

MicrotaskBatchResult MicrotaskRunQueue::runBatch(JSGlobalObject* realm, VM& vm)
{
    MicrotaskPreparedCalls preparedCalls;
    while (!m_tasks.tasks.isEmpty()) {
        const QueuedTask& first = m_tasks.tasks.first();
        if (first.hasDispatcher()) {
            JSMicrotaskDispatcher* dispatcherCell = first.dispatcher();
            if (dispatcherCell->realm() != realm)
                return { dispatcherCell->realm(), false };
            QueuedTask task = m_tasks.takeFirst();
            if (dispatcherCell->dispatcher().run(task) == MicrotaskDispatcher::keep)
                m_keptTasks.tasks.append(std::move(task));
            if (!handleJobException(realm, vm, false))
                return { nullptr, true };
            continue;
        }

        JSGlobalObject* taskRealm = first.realm();
        if (uint8_t state = taskRealm->microtaskState()) {
            QueuedTask task = m_tasks.takeFirst();
            if (state == JSGlobalObject::MicrotasksKept)
                m_keptTasks.tasks.append(std::move(task));
            continue;
        }
        if (taskRealm != realm)
            return { taskRealm, false };
        QueuedTask task = m_tasks.takeFirst();
        runMicrotaskJob(realm, vm, task.jobKind(), task.secondJobByte(), task.arguments(), &preparedCalls);
        if (!handleJobException(realm, vm, true))
            return { nullptr, true };
    }
    return { nullptr, true };
}

} // namespace ZVN
