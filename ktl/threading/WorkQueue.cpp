#include "ktl/threading/WorkQueue.h"

#include "ktl/core/Assertions.h"
#include "ktl/threading/Condition.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/Thread.h"

namespace KTL {

SerialWorkQueueBase::~SerialWorkQueueBase() = default;

Ref<SerialWorkQueue> SerialWorkQueue::create(ASCIILiteral name, uint32_t qualityOfService)
{
    Ref<SerialWorkQueue> queue = adoptRef(*new SerialWorkQueue);
    queue->m_runLoop = RunLoop::create(name, 0, qualityOfService);

    Lock lock;
    Condition condition;
    bool done = false;
    queue->m_runLoop->dispatch([&, queue = queue.ptr()] {
        queue->m_threadUID.store(Thread::current().uid(), std::memory_order_release);
        Locker locker { lock };
        done = true;
        condition.notifyOne();
    });
    Locker locker { lock };
    while (!done)
        condition.wait(lock);
    return queue;
}

SerialWorkQueue::~SerialWorkQueue()
{
    RefPtr<RunLoop> runLoop = std::move(m_runLoop);
    if (!runLoop)
        return;
    runLoop->stop();
    // Should the loop not be inside run yet, this ends the run it enters.
    runLoop->dispatch([] {
        RunLoop::current().stop();
    });
}

void SerialWorkQueue::deref() const
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    delete this;
}

DispatchFunction SerialWorkQueue::wrap(DispatchFunction&& function)
{
    if (!function)
        crashWithInfo(__LINE__, __FILE__, "RunLoop::dispatch");
    // The wrapper's reference keeps the queue alive while the closure waits.
    ref();
    struct Wrapper {
        Wrapper(SerialWorkQueue* queue, DispatchFunction&& function)
            : queue(queue)
            , function(std::move(function))
        {
        }
        Wrapper(Wrapper&& other)
            : queue(std::exchange(other.queue, nullptr))
            , function(std::move(other.function))
        {
        }
        ~Wrapper()
        {
            function = nullptr;
            if (queue)
                queue->deref();
        }
        void operator()() { function(); }

        SerialWorkQueue* queue;
        DispatchFunction function;
    };
    return Wrapper { this, std::move(function) };
}

void SerialWorkQueue::dispatch(DispatchFunction&& function)
{
    DispatchFunction wrapped = wrap(std::move(function));
    m_runLoop->dispatch(std::move(wrapped));
}

void SerialWorkQueue::dispatchAfter(Seconds delay, DispatchFunction&& function)
{
    DispatchFunction wrapped = wrap(std::move(function));
    m_runLoop->dispatchAfter(delay, std::move(wrapped));
}

void SerialWorkQueue::dispatchSync(DispatchFunction&& function)
{
    Lock lock;
    Condition condition;
    bool done = false;
    dispatch([&] {
        function();
        Locker locker { lock };
        done = true;
        condition.notifyOne();
    });
    Locker locker { lock };
    while (!done)
        condition.wait(lock);
}

bool SerialWorkQueue::isCurrent()
{
    return Thread::current().uid() == threadUID();
}

} // namespace KTL
