#pragma once

// The weak reference an object hands out to others. The object makes one
// shared record on the first request: a count and a pointer back to the
// object. Every holder counts once on the record, the record goes with its
// last holder, and the object clears the pointer when it is destroyed, so
// holders then read null. The record is counted atomically; reading the
// object through it is meant for the thread that owns the object.

#include "ktl/core/Allocation.h"
#include "ktl/core/RefPtr.h"

#include <atomic>
#include <cstdint>

namespace KTL {

class WeakReferenceRecord {
    KTL_MAKE_FAST_ALLOCATED;

public:
    explicit WeakReferenceRecord(void* object)
        : m_object(object)
    {
    }

    void ref() const { m_count.fetch_add(1, std::memory_order_relaxed); }
    void deref() const
    {
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    uint32_t refCount() const { return m_count.load(std::memory_order_relaxed); }

    void* object() const { return m_object.load(std::memory_order_acquire); }
    void clear() { m_object.store(nullptr, std::memory_order_release); }

private:
    mutable std::atomic<uint32_t> m_count { 1 };
    std::atomic<void*> m_object;
};

static_assert(sizeof(WeakReferenceRecord) == 16);

// T may be incomplete where a WeakReference is only stored or moved.
template<typename T>
class WeakReference {
public:
    WeakReference() = default;
    WeakReference(std::nullptr_t) { }
    explicit WeakReference(RefPtr<WeakReferenceRecord> record)
        : m_record(std::move(record))
    {
    }

    // The object, or null once it is gone.
    T* get() const { return m_record ? static_cast<T*>(m_record->object()) : nullptr; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get(); }

    // Null for a reference that never had an object.
    WeakReferenceRecord* record() const { return m_record.get(); }

private:
    RefPtr<WeakReferenceRecord> m_record;
};

// Base of the objects that hand out weak references.
template<typename T>
class CanMakeWeakReference {
public:
    WeakReference<T> weakReference() const
    {
        if (!m_weakReferenceRecord)
            m_weakReferenceRecord = new WeakReferenceRecord(const_cast<T*>(static_cast<const T*>(this)));
        return WeakReference<T>(RefPtr<WeakReferenceRecord>(m_weakReferenceRecord));
    }

    // Null until the first weak reference is asked for.
    WeakReferenceRecord* weakReferenceRecord() const { return m_weakReferenceRecord; }

protected:
    CanMakeWeakReference() = default;
    CanMakeWeakReference(const CanMakeWeakReference&) = delete;
    CanMakeWeakReference& operator=(const CanMakeWeakReference&) = delete;
    ~CanMakeWeakReference()
    {
        if (WeakReferenceRecord* record = m_weakReferenceRecord) {
            record->clear();
            record->deref();
        }
    }

private:
    mutable WeakReferenceRecord* m_weakReferenceRecord { nullptr };
};

} // namespace KTL

using KTL::CanMakeWeakReference;
using KTL::WeakReference;
using KTL::WeakReferenceRecord;
