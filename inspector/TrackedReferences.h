#pragma once

// Tracked references: a 32-bit count of the non-owning references to an
// inspector object (the inspector, its front-end set, the injected script
// registry, the console client, the agents). Releasing at zero ends the
// process; deleting an object whose count is not zero fills its storage with
// zeros and keeps it allocated, so a forgotten holder reads zeros instead of
// reused memory.

#include "ktl/core/Assertions.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace ZVN {

// Atomic: the class's references may be taken on any thread.
class AtomicTrackedReferences {
public:
    uint32_t trackedReferenceCount() const { return m_count.load(std::memory_order_acquire); }
    void addTrackedReference() { m_count.fetch_add(1, std::memory_order_relaxed); }
    void releaseTrackedReference()
    {
        uint32_t previous = m_count.fetch_sub(1, std::memory_order_acq_rel);
        RELEASE_ASSERT_WITH_MESSAGE(previous, "Released a tracked reference that was not taken");
    }

private:
    std::atomic<uint32_t> m_count { 0 };
};

// Plain: the class's references are taken on its owning thread only.
class PlainTrackedReferences {
public:
    uint32_t trackedReferenceCount() const { return m_count; }
    void addTrackedReference() { ++m_count; }
    void releaseTrackedReference()
    {
        RELEASE_ASSERT_WITH_MESSAGE(m_count, "Released a tracked reference that was not taken");
        --m_count;
    }

private:
    uint32_t m_count { 0 };
};

// Deletes an object with tracked references, or, while some are still held,
// destroys it in place and keeps its zero-filled storage allocated. T is the
// object's own class, so that its size is the storage's.
template<typename T>
void deleteTracked(T* object)
{
    static_assert(std::is_final_v<T>);
    if (!object)
        return;
    if (!object->trackedReferenceCount()) {
        delete object;
        return;
    }
    object->~T();
    std::memset(static_cast<void*>(object), 0, sizeof(T));
}

// Holds one tracked reference for its scope.
template<typename T>
class TrackedReferenceScope {
public:
    explicit TrackedReferenceScope(T& object)
        : m_object(object)
    {
        m_object.addTrackedReference();
    }
    ~TrackedReferenceScope() { m_object.releaseTrackedReference(); }
    TrackedReferenceScope(const TrackedReferenceScope&) = delete;
    TrackedReferenceScope& operator=(const TrackedReferenceScope&) = delete;

private:
    T& m_object;
};

} // namespace ZVN
