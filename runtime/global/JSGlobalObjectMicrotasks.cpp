// Where a realm's promise jobs and host jobs enter the microtask queue.
//
// Not yet: the VM's microtask observer (asked first for a dispatcher) and the
// rule that drops tasks of a suspended queue come with their users.

#include "runtime/global/JSGlobalObject.h"
#include "runtime/promise/JSMicrotaskDispatcher.h"
#include "runtime/promise/MicrotaskRunQueue.h"
#include "runtime/vm/VM.h"

namespace ZVN {

void JSGlobalObject::queueMicrotask(VM& vm, QueuedTask&& task)
{
    MicrotaskRunQueue* queue = m_microtaskQueue ? m_microtaskQueue : vm.microtaskQueue.get();
    if (m_debugger && !task.hasDispatcher()) {
        auto* dispatcher = JSMicrotaskDispatcher::create(vm, this, DebuggerMicrotaskDispatcher::create());
        queue->enqueue(QueuedTask(dispatcher, task.jobKind(), task.secondJobByte(), task.arguments()));
        return;
    }
    queue->enqueue(std::move(task));
}

} // namespace ZVN
