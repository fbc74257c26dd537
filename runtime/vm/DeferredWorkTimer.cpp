#include "runtime/vm/DeferredWorkTimer.h"

#include "ktl/core/Assertions.h"

#include <new>

namespace ZVN {

DeferredWorkTimer::Task::~Task() = default;
DeferredWorkTimer::Hook::~Hook() = default;

DeferredWorkTimer::TaskQueue::~TaskQueue()
{
    while (!isEmpty())
        takeFirst();
    freeMemory(m_buffer);
}

size_t DeferredWorkTimer::TaskQueue::nextCapacity(size_t capacity)
{
    RELEASE_ASSERT(capacity < maximumCapacity);
    if (capacity < 9)
        return minimumCapacity;
    return capacity * 2;
}

void DeferredWorkTimer::TaskQueue::append(Entry&& entry)
{
    if (!m_capacity || ((m_end + 1) & m_mask) == m_start)
        grow();
    new (&m_buffer[m_end]) Entry(std::move(entry));
    m_end = (m_end + 1) & m_mask;
}

DeferredWorkTimer::Entry DeferredWorkTimer::TaskQueue::takeFirst()
{
    RELEASE_ASSERT(!isEmpty());
    Entry* slot = &m_buffer[m_start];
    Entry entry = std::move(*slot);
    slot->~Entry();
    m_start = (m_start + 1) & m_mask;
    return entry;
}

void DeferredWorkTimer::TaskQueue::grow()
{
    size_t oldCapacity = m_capacity;
    size_t newCapacity = nextCapacity(oldCapacity);
    Entry* oldBuffer = m_buffer;
    auto* newBuffer = static_cast<Entry*>(mallocOrCrash(newCapacity * sizeof(Entry)));
    auto move = [&](size_t from, size_t to, size_t destination) {
        for (size_t i = from; i < to; ++i, ++destination) {
            new (&newBuffer[destination]) Entry(std::move(oldBuffer[i]));
            oldBuffer[i].~Entry();
        }
    };
    if (m_start <= m_end)
        move(m_start, m_end, m_start);
    else {
        // The wrapped run stays at the front; the run from start to the old
        // end goes to the end of the new buffer, keeping the order.
        size_t newStart = newCapacity - (oldCapacity - m_start);
        move(0, m_end, 0);
        move(m_start, oldCapacity, newStart);
        m_start = newStart;
    }
    freeMemory(oldBuffer);
    m_buffer = newBuffer;
    m_capacity = newCapacity;
    m_mask = newCapacity - 1;
}

Ref<DeferredWorkTimer> DeferredWorkTimer::create(VM& vm)
{
    return adoptRef(*new DeferredWorkTimer(vm));
}

DeferredWorkTimer::~DeferredWorkTimer() = default;

Ref<DeferredWorkTimer::Ticket> DeferredWorkTimer::addPendingWork()
{
    Ref<Ticket> ticket = Ticket::create();
    m_pendingTickets.add(RefPtr<Ticket>(ticket.ptr()));
    return ticket;
}

void DeferredWorkTimer::scheduleWorkSoon(Ticket& ticket, std::unique_ptr<Task>&& task)
{
    m_taskQueue.append(Entry(std::move(task), Ref<Ticket>(ticket)));
    schedule(Seconds(0));
}

void DeferredWorkTimer::cancelPendingWork(Ticket& ticket)
{
    m_pendingTickets.remove(RefPtr<Ticket>(&ticket));
}

void DeferredWorkTimer::doWork(VM&)
{
    Vector<Entry> putOff;
    while (!m_taskQueue.isEmpty()) {
        Entry entry = m_taskQueue.takeFirst();
        Ticket& ticket = entry.second.get();
        if (!hasPendingWork(ticket))
            continue;
        if (!ticket.isReady()) {
            putOff.append(std::move(entry));
            continue;
        }
        // Removing may halve the set when it is less than a sixth full.
        m_pendingTickets.remove(RefPtr<Ticket>(&ticket));
        entry.first->run(ticket);
    }
    for (auto& entry : putOff)
        m_taskQueue.append(std::move(entry));
}

} // namespace ZVN
