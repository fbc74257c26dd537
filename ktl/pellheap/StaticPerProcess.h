#pragma once

// One object of a type per process, made on first use in static storage under
// its own mutex and never destroyed. The storage, the published pointer and the
// mutex are constant-initialised, so the object can be asked for at any time,
// also during static construction.

#include "ktl/pellheap/PellheapMutex.h"

#include <atomic>
#include <new>

namespace pellheap {

template<typename T>
struct StaticPerProcessStorageTraits {
    KTL_EXPORT static inline Mutex s_mutex;
    // Published with release ordering once the object is constructed.
    KTL_EXPORT static inline std::atomic<T*> s_object { nullptr };
    alignas(T) KTL_EXPORT static inline unsigned char s_storage[sizeof(T)];
};

// T is constructed from a LockHolder of the storage's mutex, held.
template<typename T>
class StaticPerProcess {
    using Storage = StaticPerProcessStorageTraits<T>;

public:
    ALWAYS_INLINE static T* get()
    {
        T* object = Storage::s_object.load(std::memory_order_acquire);
        if (LIKELY(object))
            return object;
        return getSlowCase();
    }

    static Mutex& mutex() { return Storage::s_mutex; }

private:
    NEVER_INLINE static T* getSlowCase()
    {
        LockHolder lock(Storage::s_mutex);
        T* object = Storage::s_object.load(std::memory_order_relaxed);
        if (!object) {
            object = new (Storage::s_storage) T(lock);
            Storage::s_object.store(object, std::memory_order_release);
        }
        return object;
    }
};

} // namespace pellheap
