#pragma once

// The trap word through which other threads and deferred events interrupt
// running script, with the stack limits that trap-aware checks compare
// against. A requester sets a bit and, under the trap lock, poisons the
// trap-aware limit (all ones) so that the script thread's next stack check
// leaves its fast path and calls handleTraps. The same word carries the
// pending-exception bit, so one test after a call catches both.
//
// Lock order: the trap lock, then mirrorsLock.

#include "ktl/core/Allocation.h"
#include "ktl/core/Compiler.h"
#include "ktl/threading/Lock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace ZVN {

class VM;
class Watchdog;

// A copy of the VM's two stack limits kept by a thread that runs code on the
// VM's behalf; linked into the traps' mirror list, refreshed under
// mirrorsLock.
struct StackLimitMirror {
    StackLimitMirror* next { nullptr };
    StackLimitMirror* previous { nullptr };
    void* trapAwareStackLimit { nullptr };
    void* softStackLimit { nullptr };
};

// A reference-counted one-byte lock.
struct CountedLockBox {
    KTL_MAKE_FAST_ALLOCATED;

public:
    uint32_t refCount { 1 };
    Lock lock;
};

class VMTraps {
public:
    using BitField = uint32_t;
    static constexpr BitField TimeoutHookTrap = 0x01;
    static constexpr BitField TerminationTrap = 0x02;
    static constexpr BitField WatchdogTrap = 0x04;
    static constexpr BitField NoticeTrap = 0x08;
    static constexpr BitField StopTrap = 0x10;
    static constexpr BitField ExceptionTrap = 0x20;
    // What the engine's trap checks pass.
    static constexpr BitField AsyncTrapMask = 0x17;
    // The bits that poison the trap-aware stack limit.
    static constexpr BitField AllEventTrapMask = 0x1f;

    enum class DeferAction : uint8_t {
        RequestAtEnd = 0,
        ThrowAtEnd = 1,
    };

    static constexpr uintptr_t poisonedStackLimit = ~static_cast<uintptr_t>(0);

    VMTraps();
    ~VMTraps();
    VMTraps(const VMTraps&) = delete;
    VMTraps& operator=(const VMTraps&) = delete;

    VM& vm() const;

    BitField trapBits() const { return m_trapBits.load(std::memory_order_relaxed); }
    bool needHandling(BitField mask) const { return trapBits() & mask; }
    // Plain changes of the word, for the exception bit; requests go through
    // requestTrap, which also poisons the limit.
    void setTrapBit(BitField bit) { m_trapBits.fetch_or(bit); }
    void clearTrapBit(BitField bit) { m_trapBits.fetch_and(~bit); }

    // Any thread: sets the bit and re-evaluates the poisoning under the trap
    // lock. Nothing in the program requests NoticeTrap or TimeoutHookTrap;
    // hosts and tests do through this.
    void requestTrap(BitField);
    // The watchdog's signal, on the sender queue's thread: requests
    // WatchdogTrap on the watchdog's VM, if it still lives (Watchdog.cpp).
    static void sendTrap(Watchdog&);

    // Services the pending traps the mask selects, on the script thread;
    // true when at least one was serviced.
    bool handleTraps(BitField mask);
    void undoDeferTerminationSlow(DeferAction);
    // With the trap lock held.
    void updateStackLimitPoisoning();

    void* trapAwareStackLimit() const { return m_trapAwareStackLimit; }
    void* softStackLimit() const { return m_softStackLimit; }
    // Installs a new soft limit under mirrorsLock, leaving a poisoned
    // trap-aware limit as it is, and refreshes the mirrors.
    void setSoftStackLimit(void*);
    bool isStackLimitPoisoned() const { return m_stackLimitPoisoned; }
    bool wasStackLimitEverPoisoned() const { return m_stackLimitEverPoisoned; }

    void addStackLimitMirror(StackLimitMirror&);
    void removeStackLimitMirror(StackLimitMirror&);

    unsigned deferTerminationCount() const { return m_deferTerminationCount; }
    bool isTerminationStashed() const { return m_terminationStashed; }
    bool isTrapHandlingDisabled() const { return m_trapHandlingDisabled; }
    // Returns the previous value.
    bool setTrapHandlingDisabled(bool disabled) { return std::exchange(m_trapHandlingDisabled, disabled); }
    void setShuttingDown() { m_shuttingDown = 1; }

    Lock& trapLock() { return m_trapLock->lock; }

    static constexpr ptrdiff_t offsetOfTrapAwareStackLimit() { return offsetof(VMTraps, m_trapAwareStackLimit); }
    static constexpr ptrdiff_t offsetOfSoftStackLimit() { return offsetof(VMTraps, m_softStackLimit); }
    static constexpr ptrdiff_t offsetOfTrapBits() { return offsetof(VMTraps, m_trapBits); }

private:
    friend class DeferTerminationScope;
    friend class VM;
    friend class VMList;

    void performTermination();
    void throwTerminationException();
    void poisonLimitsLocked();

    void* m_trapAwareStackLimit { nullptr };
    void* m_softStackLimit { nullptr };
    Lock m_mirrorsLock;
    StackLimitMirror m_stackLimitMirrors;
    std::atomic<BitField> m_trapBits { 0 };
    uint32_t m_deferTerminationCount { 0 };
    uint8_t m_stackLimitEverPoisoned { 0 };
    uint8_t m_shuttingDown { 0 };
    uint8_t m_terminationStashed { 0 };
    uint8_t m_stackLimitPoisoned { 0 };
    bool m_trapHandlingDisabled { false };
    uint8_t m_countedInStop { 0 };
    uint8_t m_blockedInWait { 0 };
    CountedLockBox* m_trapLock { nullptr };
    CountedLockBox* m_secondLock { nullptr };
    // Links of the process-wide VM list.
    VM* m_previousVM { nullptr };
    VM* m_nextVM { nullptr };
};

// Opened around engine operations that must not be cut short (inline, in
// VM.h): while one is
// open a termination request stays pending, and a pending termination
// exception is taken off the VM until the outermost scope closes.
class DeferTerminationScope {
public:
    explicit DeferTerminationScope(VM&, VMTraps::DeferAction = VMTraps::DeferAction::RequestAtEnd);
    ~DeferTerminationScope();
    DeferTerminationScope(const DeferTerminationScope&) = delete;
    DeferTerminationScope& operator=(const DeferTerminationScope&) = delete;

private:
    VM& m_vm;
    VMTraps::DeferAction m_action;
};

} // namespace ZVN
