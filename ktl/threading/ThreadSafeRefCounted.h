#pragma once

// Reference counting for objects shared between threads.
//
// ThreadSafeRefCounted: a plain 32-bit atomic count.
//
// ThreadSafeWeakRefCounted: one 64-bit count word that also supports weak
// references. While nobody asked for a weak reference the word is odd and holds
// the strong count n as 2n + 1, so counting costs one atomic operation. The
// first weak request moves the count into a separately allocated control block
// and the word becomes the (even) block address for the rest of the object's
// life; both counts then live in the block under its small lock.

#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/Compiler.h"
#include "ktl/threading/WordLock.h"

#include <atomic>
#include <cstdint>

namespace KTL {

template<typename T>
class ThreadSafeRefCounted {
public:
    void ref() const { m_refCount.fetch_add(1, std::memory_order_relaxed); }

    void deref() const
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        // Set back to 1 so that a destructor that takes and drops a reference
        // does not come here a second time.
        m_refCount.store(1, std::memory_order_relaxed);
        delete static_cast<const T*>(this);
    }

    bool hasOneRef() const { return m_refCount.load(std::memory_order_acquire) == 1; }
    uint32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

protected:
    ThreadSafeRefCounted() = default;
    ~ThreadSafeRefCounted() = default;

private:
    mutable std::atomic<uint32_t> m_refCount { 1 };
};

// The shared record behind the weak references of one object. Freed when both
// counts are 0; the object pointer is cleared when the strong count reaches 0.
class WeakPtrControlBlock {
    KTL_MAKE_FAST_ALLOCATED;

public:
    explicit WeakPtrControlBlock(void* object)
        : m_strongCount(1)
        , m_object(object)
    {
    }

    // Weak add / weak release. The release frees the block when both counts are 0.
    void weakRef();
    void weakDeref();

    // Takes a strong reference when the object still lives; answers the object
    // or null. The caller adopts the reference.
    [[nodiscard]] void* tryStrongRef();

    // Whether the object still lives (its pointer is not yet cleared).
    bool objectIsAlive();

    uint32_t strongCount();
    uint32_t weakCount();

    // The word lock that guards the block. A weak set's lock is always taken
    // before any block lock.
    WordLock& lock() { return m_lock; }
    // Read under lock().
    void* objectWhileLocked() const { return m_object; }

private:
    friend class ThreadSafeWeakRefCountedBase;

    WordLock m_lock;
    uint32_t m_strongCount;
    uint32_t m_weakCount { 0 };
    void* m_object;
};

static_assert(sizeof(WeakPtrControlBlock) == 24);

class ThreadSafeWeakRefCountedBase {
public:
    // Makes the control block on first request and answers it.
    WeakPtrControlBlock& controlBlock() const;

    bool hasControlBlock() const { return !(m_countWord.load(std::memory_order_acquire) & 1); }

    // The strong count, from whichever form holds it.
    uint32_t strongCount() const;

protected:
    ThreadSafeWeakRefCountedBase() = default;
    ~ThreadSafeWeakRefCountedBase() = default;
    ThreadSafeWeakRefCountedBase(const ThreadSafeWeakRefCountedBase&) = delete;
    ThreadSafeWeakRefCountedBase& operator=(const ThreadSafeWeakRefCountedBase&) = delete;

    ALWAYS_INLINE void refBase() const
    {
        uintptr_t word = m_countWord.load(std::memory_order_relaxed);
        while (LIKELY(word & 1)) {
            if (LIKELY(m_countWord.compare_exchange_weak(word, word + 2, std::memory_order_relaxed)))
                return;
        }
        refSlow();
    }

    // Answers the control block to finish with (see finishDestruction) when the
    // object must now be destroyed, 1 when it must be destroyed and has no
    // block, and 0 when it stays alive.
    ALWAYS_INLINE uintptr_t derefBase() const
    {
        uintptr_t word = m_countWord.load(std::memory_order_relaxed);
        while (LIKELY(word & 1)) {
            if (LIKELY(m_countWord.compare_exchange_weak(word, word - 2, std::memory_order_acq_rel)))
                return word - 2 == 1 ? 1 : 0;
        }
        return derefSlow();
    }

    // After destroying an object whose last strong reference was counted in a
    // block: drops the block reference that kept it during the destruction.
    static void finishDestruction(uintptr_t block)
    {
        if (block != 1)
            reinterpret_cast<WeakPtrControlBlock*>(block)->weakDeref();
    }

private:
    void refSlow() const;
    uintptr_t derefSlow() const;

    mutable std::atomic<uintptr_t> m_countWord { 3 };
};

template<typename T>
class ThreadSafeWeakRefCounted : public ThreadSafeWeakRefCountedBase {
public:
    ALWAYS_INLINE void ref() const { refBase(); }

    ALWAYS_INLINE void deref() const
    {
        uintptr_t result = derefBase();
        if (LIKELY(!result))
            return;
        delete static_cast<const T*>(this);
        finishDestruction(result);
    }

protected:
    ThreadSafeWeakRefCounted() = default;
    ~ThreadSafeWeakRefCounted() = default;
};

} // namespace KTL

using KTL::ThreadSafeRefCounted;
using KTL::ThreadSafeWeakRefCounted;
using KTL::WeakPtrControlBlock;
