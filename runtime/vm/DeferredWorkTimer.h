#pragma once

// The VM's deferred-work timer: tasks that wait on tickets (host promises,
// WebAssembly compilation and the like) run on the script thread once the
// ticket's owner lets them. This file holds the timer's storage: the ring
// buffer of queued tasks, the set of pending tickets, the list of tasks put
// off during one run, and the order of teardown.
//
// Stand-in: what a ticket records (its target cell, dependencies, realm) and
// the scheduling rules of host promises come with the promise machinery; a
// run here runs every queued task whose ticket is pending and ready, puts
// off those whose ticket is not ready yet, and drops those whose ticket was
// cancelled.

#include "ktl/containers/HashSet.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Ref.h"
#include "ktl/core/RefPtr.h"
#include "ktl/threading/ThreadSafeRefCounted.h"
#include "runtime/vm/JSRunLoopTimer.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace ZVN {

class DeferredWorkTimer final : public JSRunLoopTimer {
public:
    class Ticket final : public ThreadSafeWeakRefCounted<Ticket> {
        KTL_MAKE_FAST_ALLOCATED;

    public:
        static Ref<Ticket> create() { return adoptRef(*new Ticket); }
        // While its owner holds it back, a ticket's tasks are put off.
        bool isReady() const { return m_isReady; }
        void setReady(bool ready) { m_isReady = ready; }

    private:
        Ticket() = default;
        bool m_isReady { true };
    };

    class Task {
    public:
        virtual ~Task();
        virtual void run(Ticket&) = 0;
    };

    // The embedder's hooks (told of added, scheduled and cancelled work).
    class Hook {
    public:
        virtual ~Hook();
    };

    using Entry = std::pair<std::unique_ptr<Task>, Ref<Ticket>>;
    static_assert(sizeof(Entry) == 16);

    // A ring buffer of entries: growing to 16, then doubling, never beyond
    // 2^26 entries. One slot always stays free, so a full ring holds
    // capacity - 1 entries.
    class TaskQueue {
    public:
        static constexpr uint32_t minimumCapacity = 16;
        static constexpr uint64_t maximumCapacity = uint64_t(1) << 26;

        TaskQueue() = default;
        TaskQueue(const TaskQueue&) = delete;
        TaskQueue& operator=(const TaskQueue&) = delete;
        // Releases the ticket and destroys the task of every entry, in ring
        // order.
        ~TaskQueue();

        bool isEmpty() const { return m_start == m_end; }
        size_t size() const { return m_capacity ? (m_end - m_start) & m_mask : 0; }
        size_t capacity() const { return m_capacity; }

        void append(Entry&&);
        // Crashes on an empty queue.
        Entry takeFirst();

        // 16 below a capacity of 9, else twice the capacity; the process
        // ends at the maximum.
        static size_t nextCapacity(size_t capacity);

    private:
        void grow();

        size_t m_start { 0 };
        size_t m_end { 0 };
        size_t m_mask { 0 };
        Entry* m_buffer { nullptr };
        size_t m_capacity { 0 };
    };

    static Ref<DeferredWorkTimer> create(VM&);
    // Pending tickets first, then the queued entries in ring order, then the
    // hooks, last first.
    ~DeferredWorkTimer() final;

    Ref<Ticket> addPendingWork();
    bool hasPendingWork(Ticket& ticket) const { return m_pendingTickets.contains(RefPtr<Ticket>(&ticket)); }
    // Takes over the task; it runs on the VM's run loop soon.
    void scheduleWorkSoon(Ticket&, std::unique_ptr<Task>&&);
    // The ticket's queued tasks are dropped unrun.
    void cancelPendingWork(Ticket&);

    void doWork(VM&) final;

    void setHooks(std::unique_ptr<Hook> first, std::unique_ptr<Hook> second, std::unique_ptr<Hook> third)
    {
        m_hooks[0] = std::move(first);
        m_hooks[1] = std::move(second);
        m_hooks[2] = std::move(third);
    }

    const TaskQueue& taskQueue() const { return m_taskQueue; }
    size_t pendingTicketCount() const { return m_pendingTickets.size(); }
    size_t pendingTicketCapacity() const { return m_pendingTickets.capacity(); }

private:
    explicit DeferredWorkTimer(VM& vm)
        : JSRunLoopTimer(vm)
    {
    }

    // Destroyed in reverse order: the set, the queue, then the hooks.
    std::unique_ptr<Hook> m_hooks[3];
    TaskQueue m_taskQueue;
    HashSet<RefPtr<Ticket>> m_pendingTickets;
};

} // namespace ZVN
