#include "runtime/vm/VMList.h"

#include "heap/HeapCrash.h"
#include "ktl/core/Config.h"
#include "ktl/threading/Locker.h"
#include "runtime/vm/VM.h"

#include <mutex>

namespace ZVN {

static std::atomic<VM*> s_mostRecentVM { nullptr };

VMList& VMList::shared()
{
    static VMList* list;
    static std::once_flag once;
    std::call_once(once, [] { list = new VMList; });
    return *list;
}

VM* VMList::mostRecentVM()
{
    return s_mostRecentVM.load();
}

unsigned VMList::vmCount()
{
    Locker locker { m_lock };
    return m_vmCount;
}

VM* VMList::head()
{
    Locker locker { m_lock };
    return m_head;
}

VM* VMList::tail()
{
    Locker locker { m_lock };
    return m_tail;
}

VM* VMList::next(VM& vm)
{
    return vm.traps().m_nextVM;
}

bool VMList::isStopUnderWay()
{
    Locker locker { m_lock };
    return m_stopState != NoStop;
}

void VMList::countInLocked(VM& vm)
{
    VMTraps& traps = vm.traps();
    if (!traps.m_countedInStop) {
        ++m_participants;
        traps.m_countedInStop = 1;
    }
    ++m_arrived;
}

void VMList::add(VM& vm)
{
    bool stopUnderWay;
    {
        Locker locker { m_lock };
        s_mostRecentVM = &vm;
        vm.traps().m_previousVM = m_tail;
        vm.traps().m_nextVM = nullptr;
        if (m_tail)
            m_tail->traps().m_nextVM = &vm;
        else
            m_head = &vm;
        m_tail = &vm;
        ++m_vmCount;
        stopUnderWay = m_stopState != NoStop;
    }
    if (!stopUnderWay)
        return;
    {
        Locker locker { m_lock };
        if (m_stopState == NoStop)
            return;
        countInLocked(vm);
    }
    rendezvous(vm, VMAdded);
    Locker locker { m_lock };
    leaveStopLocked(vm);
}

void VMList::remove(VM& vm)
{
    Locker locker { m_lock };
    VMTraps& traps = vm.traps();
    if (traps.m_previousVM)
        traps.m_previousVM->traps().m_nextVM = traps.m_nextVM;
    else if (m_head == &vm)
        m_head = traps.m_nextVM;
    else
        return; // Never added.
    if (traps.m_nextVM)
        traps.m_nextVM->traps().m_previousVM = traps.m_previousVM;
    else
        m_tail = traps.m_previousVM;
    traps.m_previousVM = traps.m_nextVM = nullptr;
    --m_vmCount;
    VM* expected = &vm;
    s_mostRecentVM.compare_exchange_strong(expected, nullptr);
    if (m_stopState != NoStop)
        vmWillDestroyLocked(vm);
}

void VMList::vmWillDestroyLocked(VM& vm)
{
    if (!m_vmCount) {
        m_stopState = NoStop;
        return;
    }
    releaseOwnershipLocked(vm);
}

// The VM leaves for good: with no owner one waiter may now proceed; an owner
// that is this VM gives the stop up; either way the others look again.
void VMList::releaseOwnershipLocked(VM& vm)
{
    if (!m_stopOwner) {
        m_condition.notifyOne();
        return;
    }
    if (m_stopOwner == &vm) {
        m_stopOwner = nullptr;
        m_handedOff = 0;
    }
    if (m_lastStopOwner == &vm)
        m_lastStopOwner = nullptr;
    m_condition.notifyAll();
}

void VMList::vmDidEnter(VM& vm)
{
    {
        Locker locker { m_lock };
        s_mostRecentVM = &vm;
        if (m_stopState == NoStop)
            return;
        countInLocked(vm);
    }
    rendezvous(vm, VMEntered);
}

void VMList::vmDidExit(VM& vm)
{
    Locker locker { m_lock };
    leaveStopLocked(vm);
}

void VMList::stopTrapServiced(VM& vm)
{
    {
        Locker locker { m_lock };
        if (m_stopState == NoStop)
            return;
        countInLocked(vm);
    }
    rendezvous(vm, StopTrapServiced);
}

void VMList::leaveStopLocked(VM& vm)
{
    VMTraps& traps = vm.traps();
    if (m_stopState == NoStop) {
        if (m_participants != noStopParticipants)
            crashWithReason(191);
        if (traps.m_countedInStop)
            crashWithReason(192);
        return;
    }
    if (traps.m_countedInStop) {
        --m_participants;
        traps.m_countedInStop = 0;
        if (m_stopState == NoStop)
            return;
    }
    if (m_participants) {
        if (m_stopState != HandedOn)
            return;
        // Ownership was handed on and this VM still has it.
        if (m_stopOwner != &vm)
            crashWithReason(202);
    }
    releaseOwnershipLocked(vm);
}

void VMList::vmWillBlock(VM& vm)
{
    Locker locker { m_lock };
    VMTraps& traps = vm.traps();
    if (traps.m_blockedInWait)
        crashWithReason(400);
    traps.m_blockedInWait = 1;
    ++m_blocked;
    if (m_stopState != NoStop && m_blocked + m_arrived == m_participants) {
        if (!m_arrived)
            crashWithReason(407);
        m_condition.notifyOne();
    }
}

void VMList::vmDidUnblock(const WaitScope& scope)
{
    if (!scope.active)
        return;
    bool stopUnderWay;
    {
        Locker locker { m_lock };
        VMTraps& traps = scope.vm->traps();
        if (!traps.m_blockedInWait)
            crashWithReason(418);
        traps.m_blockedInWait = 0;
        --m_blocked;
        stopUnderWay = m_stopState != NoStop;
        if (stopUnderWay)
            ++m_arrived;
    }
    if (stopUnderWay)
        rendezvous(*scope.vm, scope.event);
}

void VMList::resumeAllLocked()
{
    for (VM* vm = m_head; vm; vm = vm->traps().m_nextVM) {
        VMTraps& traps = vm->traps();
        traps.m_trapBits.fetch_and(~VMTraps::StopTrap);
        {
            Locker trapLocker { traps.trapLock() };
            traps.updateStackLimitPoisoning();
        }
        vm->clearEntryServiceFlag(VM::VMStopService);
        traps.m_countedInStop = 0;
    }
    m_stopOwner = nullptr;
    m_lastStopOwner = nullptr;
    m_participants = noStopParticipants;
    m_stopState = NoStop;
    m_condition.notifyAll();
}

void VMList::rendezvous(VM& vm, uint32_t event)
{
    m_lock.lock();
    for (;;) {
        // Step 1: take stock.
        if (m_blocked + m_arrived > m_participants)
            crashWithReason(480);
        if (!m_currentStopReason) {
            uint32_t pending = m_pendingStopReasons.load();
            m_currentStopReason = pending & -pending;
        }

        // Wait until there is work for this VM, or nothing left.
        bool serve = false;
        bool leave = false;
        for (;;) {
            if (m_stopOwner == &vm) {
                if (m_currentStopReason) {
                    serve = true;
                    break;
                }
                if (m_handedOff) {
                    m_stopState = HandedOn;
                    leave = true;
                }
                break;
            }
            if (!m_stopOwner) {
                if (!m_currentStopReason)
                    break;
                if (m_blocked + m_arrived == m_participants) {
                    serve = true;
                    break;
                }
            }
            m_condition.wait(m_lock);
        }

        if (serve) {
            m_stopOwner = &vm;
            if (!m_lastStopOwner)
                m_lastStopOwner = &vm;
            m_stopState = Owned;
            uint32_t reason = m_currentStopReason;
            VM* lastOwner = m_lastStopOwner;
            // Handlers run with the list unlocked, on the owner's thread.
            m_lock.unlock();

            KTL::VMStopHandlerResult result { 1, 0 };
            switch (reason) {
            case 0x1:
                crashWithReason(557);
            case 0x0:
                crashWithReason(570);
            case 0x2:
                result = g_config.stopHandlers[0](*lastOwner, event);
                break;
            case 0x4:
                result = g_config.stopHandlers[2](vm, event);
                break;
            case 0x8:
                result = g_config.stopHandlers[3](vm, event);
                break;
            default:
                m_pendingStopReasons.fetch_and(~reason);
                m_lock.lock();
                m_currentStopReason = 0;
                continue;
            }

            m_lock.lock();
            if (result.status == 1) {
                m_pendingStopReasons.fetch_and(~reason);
                if (reason == 0x2)
                    m_reason2Served = 1;
                m_currentStopReason = 0;
            }
            if (result.successor) {
                m_handedOff = result.successor != 1;
                VM* successor = reinterpret_cast<VM*>(result.successor);
                if (result.successor != 1 && successor != m_lastStopOwner) {
                    if (!successor->traps().m_blockedInWait)
                        m_stopOwner = successor;
                    m_lastStopOwner = successor;
                    m_condition.notifyAll();
                }
            }
            continue;
        }

        if (!leave) {
            // No work left.
            if (!m_stopOwner && m_handedOff) {
                m_stopState = HandedOn;
                crashWithReason(542);
            }
            if (m_stopState != NoStop)
                resumeAllLocked();
        }
        break;
    }
    if (m_stopOwner && m_stopOwner != &vm)
        crashWithReason(610);
    --m_arrived;
    m_lock.unlock();
}

void VMList::requestStopForTesting(uint32_t reasons)
{
    Vector<VM*> vms;
    {
        Locker locker { m_lock };
        m_pendingStopReasons.fetch_or(reasons);
        if (m_stopState == NoStop) {
            m_participants = 0;
            m_stopState = Owned;
        }
        for (VM* vm = m_head; vm; vm = vm->traps().m_nextVM)
            vms.append(vm);
    }
    for (VM* vm : vms) {
        vm->setEntryServiceFlag(VM::VMStopService);
        vm->traps().requestTrap(VMTraps::StopTrap);
    }
}

} // namespace ZVN
