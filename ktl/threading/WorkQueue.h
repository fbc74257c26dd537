#pragma once

// SerialWorkQueue: a named background thread that runs closures one at a time
// in submission order, built on a run loop that owns its thread. Every pending
// closure (immediate or delayed) holds a reference to the queue, so a queue
// lives until its work is done; dropping the last reference stops the thread.

#include "ktl/core/Allocation.h"
#include "ktl/core/Ref.h"
#include "ktl/core/RefPtr.h"
#include "ktl/text/ASCIILiteral.h"
#include "ktl/threading/RunLoop.h"
#include "ktl/time/Seconds.h"

#include <atomic>
#include <cstdint>

namespace KTL {

// The queue's own operations, ahead of its dispatcher interface.
class SerialWorkQueueBase {
public:
    virtual ~SerialWorkQueueBase();
    virtual void dispatchAfter(Seconds delay, DispatchFunction&&) = 0;
    virtual void dispatchSync(DispatchFunction&&) = 0;
    virtual void ref() const = 0;
    virtual void deref() const = 0;
};

class SerialWorkQueue final : public SerialWorkQueueBase, public SerialDispatcher {
    KTL_MAKE_FAST_ALLOCATED;

public:
    // Returns once the queue's thread runs and its uid is known.
    static Ref<SerialWorkQueue> create(ASCIILiteral name, uint32_t qualityOfService = 0);

    ~SerialWorkQueue() final;

    // Any thread.
    void dispatch(DispatchFunction&&) final;
    void dispatchAfter(Seconds delay, DispatchFunction&&) final;
    // Runs the closure on the queue's thread and returns after it has run.
    // Never call it on the queue's own thread.
    void dispatchSync(DispatchFunction&&) final;
    bool isCurrent() final;

    void ref() const final { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void deref() const final;
    uint32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

    uint32_t threadUID() const { return m_threadUID.load(std::memory_order_acquire); }
    RunLoop& runLoop() const { return *m_runLoop; }

private:
    SerialWorkQueue() = default;

    DispatchFunction wrap(DispatchFunction&&);

    RefPtr<RunLoop> m_runLoop;
    std::atomic<uint32_t> m_threadUID { 0 };
    mutable std::atomic<uint32_t> m_refCount { 1 };
};

} // namespace KTL

using KTL::SerialWorkQueue;
