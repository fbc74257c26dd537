#pragma once

// The process-wide list of VMs and the protocol that stops them all at once:
// each VM gets StopTrap and arrives at a rendezvous; when every participant
// has arrived or is blocked in a synchronous wait, one VM, the stop owner,
// runs the configuration block's handler for the requested reason; when no
// reason is left, every VM is resumed. VMs report entries, exits, waits and
// destruction so that a stop never waits for a VM that cannot arrive.
//
// Nothing in this program requests a stop; the requesting side is kept for
// tests (requestStopForTesting).

#include "ktl/threading/Condition.h"
#include "ktl/threading/Lock.h"

#include <atomic>
#include <cstdint>

namespace ZVN {

class VM;

class VMList {
public:
    static constexpr uint32_t noStopParticipants = 99999999;

    enum StopState : uint8_t {
        NoStop = 0,
        HandedOn = 1,
        Owned = 3,
    };

    enum Event : uint32_t {
        VMAdded = 0,
        VMEntered = 1,
        StopTrapServiced = 2,
    };

    // The scope of a synchronous wait (Atomics.wait).
    struct WaitScope {
        VM* vm { nullptr };
        uint32_t event { 0 };
        bool active { false };
    };

    static VMList& shared();

    void add(VM&);
    // Unlinks the VM (its destruction), then tells a stop under way.
    void remove(VM&);
    void vmDidEnter(VM&);
    void vmDidExit(VM&);
    void vmWillBlock(VM&);
    void vmDidUnblock(const WaitScope&);

    // StopTrap serviced on the VM's thread: arrive when a stop is under way.
    void stopTrapServiced(VM&);

    unsigned vmCount();
    VM* head();
    VM* tail();
    static VM* next(VM&);
    static VM* mostRecentVM();
    bool isStopUnderWay();
    bool wasReason2Served() const { return m_reason2Served.load(); }

    // Starts a stop for the reasons over every VM in the list: each gets
    // StopTrap and VMStopService. Tests only.
    void requestStopForTesting(uint32_t reasons);

private:
    VMList() = default;

    void vmWillDestroyLocked(VM&);
    void leaveStopLocked(VM&);
    void releaseOwnershipLocked(VM&);
    void countInLocked(VM&);
    void rendezvous(VM&, uint32_t event);
    void resumeAllLocked();

    VM* m_head { nullptr };
    VM* m_tail { nullptr };
    Lock m_lock;
    Condition m_condition;
    uint8_t m_stopState { NoStop };
    uint8_t m_handedOff { 0 };
    std::atomic<uint32_t> m_pendingStopReasons { 0 };
    uint32_t m_currentStopReason { 0 };
    std::atomic<uint8_t> m_reason2Served { 0 };
    VM* m_stopOwner { nullptr };
    VM* m_lastStopOwner { nullptr };
    uint32_t m_participants { noStopParticipants };
    uint32_t m_arrived { 0 };
    uint32_t m_blocked { 0 };
    uint32_t m_vmCount { 0 };
};

} // namespace ZVN
