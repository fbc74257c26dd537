#include "runtime/buffers/BufferMemoryManager.h"

#include "ktl/core/Allocation.h"
#include "ktl/threading/Locker.h"

#include <new>

namespace ZVN {

BufferMemoryManager& BufferMemoryManager::shared()
{
    // Made on first use, never destroyed.
    static BufferMemoryManager* manager = new (KTL::mallocOrCrash(sizeof(BufferMemoryManager))) BufferMemoryManager;
    return *manager;
}

bool BufferMemoryManager::containsAddress(const void* address)
{
    auto value = reinterpret_cast<uintptr_t>(address);
    KTL::Locker locker { m_lock };
    for (auto& reservation : m_reservations) {
        if (value >= reservation.start && value < reservation.end)
            return true;
    }
    return false;
}

void BufferMemoryManager::noteReservation(const void* start, size_t size)
{
    auto value = reinterpret_cast<uintptr_t>(start);
    KTL::Locker locker { m_lock };
    m_reservations.append(Reservation { value, value + size });
}

void BufferMemoryManager::forgetReservation(const void* start)
{
    auto value = reinterpret_cast<uintptr_t>(start);
    KTL::Locker locker { m_lock };
    for (size_t i = 0; i < m_reservations.size(); ++i) {
        if (m_reservations[i].start == value) {
            m_reservations.remove(i);
            return;
        }
    }
}

} // namespace ZVN
