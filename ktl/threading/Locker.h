#pragma once

// Scoped holders of a lock. Operations that need a lock held take an
// AbstractLocker as proof and do no locking of their own.

#include "ktl/core/Compiler.h"

namespace KTL {

class AbstractLocker {
public:
    AbstractLocker(const AbstractLocker&) = delete;
    AbstractLocker& operator=(const AbstractLocker&) = delete;

protected:
    AbstractLocker() = default;
    ~AbstractLocker() = default;
};

// Takes the lock on construction and releases it on destruction. A holder made
// with a null lock does nothing.
template<typename LockType>
class Locker : public AbstractLocker {
public:
    explicit Locker(LockType& lock)
        : m_lock(&lock)
    {
        m_lock->lock();
    }

    explicit Locker(LockType* lock)
        : m_lock(lock)
    {
        if (m_lock)
            m_lock->lock();
    }

    ~Locker()
    {
        if (m_lock)
            m_lock->unlock();
    }

    // Releases before the end of the scope; the destructor then does nothing.
    void unlockEarly()
    {
        if (m_lock)
            m_lock->unlock();
        m_lock = nullptr;
    }

    LockType* lockable() const { return m_lock; }

private:
    LockType* m_lock;
};

template<typename LockType>
Locker(LockType&) -> Locker<LockType>;
template<typename LockType>
Locker(LockType*) -> Locker<LockType>;

} // namespace KTL

using KTL::AbstractLocker;
using KTL::Locker;
