#pragma once

// The queue of microtasks that run at the next checkpoint, and the task
// record: an owner word and the job's four arguments.
//
// Owner word: bit 0 clear, bits 1-47 the realm the task belongs to; bit 0
// set, bits 1-47 a dispatcher cell (which records the realm). Bits 48-55 hold
// the job kind and bits 56-63 a second job byte in both forms.
//
// A batch runs the tasks at the front that belong to one realm and stops at
// the first task of another realm, which the caller switches to. A job's
// exception never leaves the batch: it is cleared and handed to the realm's
// report-uncaught-exception hook. Only the termination exception ends a
// batch, and it empties the queue.
//
// The collector visits queued tasks through markTasks, which remembers how
// many tasks of each deque it has visited; pops lower that count, so a long
// loop of tasks is not rescanned. The counts must be 0 whenever a collection
// starts marking: resetVisitedCounts is for the heap's start of a cycle.

#include "ktl/containers/Deque.h"
#include "runtime/object/JSValue.h"

#include <array>
#include <cstdint>

namespace ZVN {

class JSCell;
class JSGlobalObject;
class JSMicrotaskDispatcher;
class VM;

class QueuedTask {
public:
    static constexpr unsigned maxArguments = 4;
    static constexpr uint64_t dispatcherTag = 1;
    static constexpr uint64_t ownerMask = 0x0000fffffffffffeull;

    QueuedTask(JSGlobalObject* realm, uint8_t jobKind, uint8_t secondJobByte, std::array<JSValue, maxArguments> arguments)
        : m_ownerWord(makeOwnerWord(reinterpret_cast<uintptr_t>(realm), jobKind, secondJobByte))
        , m_arguments(arguments)
    {
    }
    QueuedTask(JSMicrotaskDispatcher* dispatcher, uint8_t jobKind, uint8_t secondJobByte, std::array<JSValue, maxArguments> arguments)
        : m_ownerWord(makeOwnerWord(reinterpret_cast<uintptr_t>(dispatcher), jobKind, secondJobByte) | dispatcherTag)
        , m_arguments(arguments)
    {
    }

    uint64_t ownerWord() const { return m_ownerWord; }
    bool hasDispatcher() const { return m_ownerWord & dispatcherTag; }
    JSCell* owner() const { return reinterpret_cast<JSCell*>(m_ownerWord & ownerMask); }
    // The realm of a plain task.
    JSGlobalObject* realm() const { return reinterpret_cast<JSGlobalObject*>(m_ownerWord & ownerMask); }
    JSMicrotaskDispatcher* dispatcher() const { return reinterpret_cast<JSMicrotaskDispatcher*>(m_ownerWord & ownerMask); }
    // The realm the task runs in, in either form.
    JSGlobalObject* taskRealm() const;
    uint8_t jobKind() const { return static_cast<uint8_t>(m_ownerWord >> 48); }
    uint8_t secondJobByte() const { return static_cast<uint8_t>(m_ownerWord >> 56); }
    const std::array<JSValue, maxArguments>& arguments() const { return m_arguments; }

private:
    static uint64_t makeOwnerWord(uintptr_t owner, uint8_t jobKind, uint8_t secondJobByte);

    uint64_t m_ownerWord;
    std::array<JSValue, maxArguments> m_arguments;
};
static_assert(sizeof(QueuedTask) == 40);

// Hands a pending job exception to the realm's report-uncaught-exception
// hook, clearing it (and any exception the hook throws). False when the
// termination exception is pending: it stays pending.
bool reportMicrotaskException(JSGlobalObject*, VM&);

// What a batch ends with: the realm to run the next batch in, or null.
struct MicrotaskBatchResult {
    JSGlobalObject* nextRealm { nullptr };
    bool done { true };
};

class MicrotaskRunQueue {
public:
    MicrotaskRunQueue() = default;
    virtual ~MicrotaskRunQueue();
    MicrotaskRunQueue(const MicrotaskRunQueue&) = delete;
    MicrotaskRunQueue& operator=(const MicrotaskRunQueue&) = delete;

    // Asks for a later drain; the default sets the scheduled flag. Adding a
    // task calls it only while the flag is clear.
    virtual void schedule();

    bool isScheduled() const { return m_isScheduled; }
    void setScheduled(bool scheduled) { m_isScheduled = scheduled; }
    // Set by the VM while it drains this queue. Tasks added meanwhile wait
    // for the drain's next pass, which startNextPass begins.
    bool isRunning() const { return m_isRunning; }
    void setRunning(bool running) { m_isRunning = running; }

    void enqueue(QueuedTask&&);
    // Puts a task aside.
    void keep(QueuedTask&&);

    MicrotaskBatchResult runBatch(JSGlobalObject*, VM&);

    bool isEmpty() const { return m_tasks.tasks.isEmpty(); }
    size_t size() const { return m_tasks.tasks.size(); }
    size_t nextPassSize() const { return m_nextPassTasks.tasks.size(); }
    // Moves the tasks added during the pass behind the ones still queued.
    void startNextPass();
    size_t keptSize() const { return m_keptTasks.tasks.size(); }
    const QueuedTask& keptTask(size_t index) const { return m_keptTasks.tasks.at(index); }
    const QueuedTask& task(size_t index) const { return m_tasks.tasks.at(index); }

    // Empties the deques, frees their storage and resets the visited counts.
    void clear();

    // Visits the owner cell and the cell arguments of each task not yet
    // visited in this collection, in every deque.
    template<typename Visitor>
    void markTasks(Visitor&);
    void resetVisitedCounts()
    {
        m_tasks.visitedCount = 0;
        m_keptTasks.visitedCount = 0;
        m_nextPassTasks.visitedCount = 0;
    }
    size_t visitedCount() const { return m_tasks.visitedCount; }
    size_t keptVisitedCount() const { return m_keptTasks.visitedCount; }

private:
    struct TaskDeque {
        Deque<QueuedTask> tasks;
        size_t visitedCount { 0 };

        QueuedTask takeFirst()
        {
            if (visitedCount)
                --visitedCount;
            return tasks.takeFirst();
        }
        void clear()
        {
            tasks.clear();
            visitedCount = 0;
        }
        template<typename Visitor>
        void mark(Visitor&);
    };

    // False when the termination exception is pending: the queue is then
    // empty and the batch ends.
    bool handleJobException(JSGlobalObject*, VM&, bool report);

    uint8_t m_isScheduled { 0 };
    uint8_t m_isRunning { 0 };
    TaskDeque m_tasks;
    TaskDeque m_keptTasks;
    TaskDeque m_nextPassTasks;
};

template<typename Visitor>
void MicrotaskRunQueue::TaskDeque::mark(Visitor& visitor)
{
    size_t size = tasks.size();
    for (size_t i = visitedCount; i < size; ++i) {
        const QueuedTask& task = tasks.at(i);
        if (JSCell* owner = task.owner())
            visitor.appendUnbarriered(owner);
        for (JSValue argument : task.arguments())
            visitor.appendUnbarriered(argument);
    }
    visitedCount = size;
}

template<typename Visitor>
void MicrotaskRunQueue::markTasks(Visitor& visitor)
{
    m_tasks.mark(visitor);
    m_keptTasks.mark(visitor);
    m_nextPassTasks.mark(visitor);
}

} // namespace ZVN
