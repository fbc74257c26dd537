#pragma once

// ThreadSpecific<T>: one T per thread, made on the thread's first access and
// destroyed when the thread exits. Lives in one of the 32 thread-specific
// slots of the thread record; the key is made on the first access from any
// thread.

#include "ktl/core/Compiler.h"
#include "ktl/threading/Thread.h"

#include <atomic>
#include <mutex>

namespace KTL {

template<typename T>
class ThreadSpecific {
public:
    ThreadSpecific() = default;
    ThreadSpecific(const ThreadSpecific&) = delete;
    ThreadSpecific& operator=(const ThreadSpecific&) = delete;
    // The slots of threads still running keep their values; a ThreadSpecific
    // is meant to live as long as the process.
    ~ThreadSpecific() = default;

    // The calling thread's value, or null before its first access.
    T* getIfExists()
    {
        return static_cast<T*>(Thread::current().specific(key()));
    }

    ALWAYS_INLINE T* get()
    {
        Thread& thread = Thread::current();
        unsigned index = key();
        if (void* value = thread.specific(index); LIKELY(value))
            return static_cast<T*>(value);
        return makeValue(thread, index);
    }

    T* operator->() { return get(); }
    T& operator*() { return *get(); }
    operator T*() { return get(); }

private:
    static void destroy(void* value) { delete static_cast<T*>(value); }

    ALWAYS_INLINE unsigned key()
    {
        unsigned key = m_key.load(std::memory_order_acquire);
        if (LIKELY(key != noKey))
            return key;
        return makeKey();
    }

    NEVER_INLINE unsigned makeKey()
    {
        std::call_once(m_onceFlag, [this] { m_key.store(Thread::createSpecificKey(destroy), std::memory_order_release); });
        return m_key.load(std::memory_order_acquire);
    }

    NEVER_INLINE T* makeValue(Thread& thread, unsigned index)
    {
        T* value = new T();
        thread.setSpecific(index, value);
        return value;
    }

    static constexpr unsigned noKey = ~0u;
    std::atomic<unsigned> m_key { noKey };
    std::once_flag m_onceFlag;
};

} // namespace KTL

using KTL::ThreadSpecific;
