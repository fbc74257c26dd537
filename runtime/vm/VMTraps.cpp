#include "runtime/vm/VMTraps.h"

#include "heap/HeapCrash.h"
#include "ktl/threading/Locker.h"
#include "runtime/buffers/WaiterListManager.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMEntryScope.h"
#include "runtime/vm/VMList.h"
#include "runtime/vm/Watchdog.h"

namespace ZVN {

VMTraps::VMTraps()
{
    m_stackLimitMirrors.next = &m_stackLimitMirrors;
    m_stackLimitMirrors.previous = &m_stackLimitMirrors;
    m_trapLock = new CountedLockBox;
    m_secondLock = new CountedLockBox;
    if (Options::forceTrapAwareStackChecks()) {
        // Every trap-aware check takes the slow path from now on; this is no
        // poisoning by a trap, so the flags stay clear.
        Locker locker { m_mirrorsLock };
        m_trapAwareStackLimit = reinterpret_cast<void*>(poisonedStackLimit);
        for (StackLimitMirror* mirror = m_stackLimitMirrors.next; mirror != &m_stackLimitMirrors; mirror = mirror->next)
            mirror->trapAwareStackLimit = m_trapAwareStackLimit;
    }
}

VMTraps::~VMTraps()
{
    for (CountedLockBox* box : { m_trapLock, m_secondLock }) {
        if (!--box->refCount)
            delete box;
    }
}

VM& VMTraps::vm() const
{
    return *reinterpret_cast<VM*>(reinterpret_cast<uintptr_t>(this) - VM::offsetOfTraps());
}

void VMTraps::requestTrap(BitField bit)
{
    m_trapBits.fetch_or(bit);
    Locker locker { trapLock() };
    updateStackLimitPoisoning();
}

void VMTraps::poisonLimitsLocked()
{
    m_trapAwareStackLimit = reinterpret_cast<void*>(poisonedStackLimit);
    for (StackLimitMirror* mirror = m_stackLimitMirrors.next; mirror != &m_stackLimitMirrors; mirror = mirror->next)
        mirror->trapAwareStackLimit = m_trapAwareStackLimit;
}

void VMTraps::updateStackLimitPoisoning()
{
    bool mustPoison = trapBits() & AllEventTrapMask;
    if (mustPoison == static_cast<bool>(m_stackLimitPoisoned))
        return;
    if (mustPoison) {
        {
            Locker locker { m_mirrorsLock };
            poisonLimitsLocked();
        }
        m_stackLimitEverPoisoned = 1;
        m_stackLimitPoisoned = 1;
        return;
    }
    // With forced trap-aware checks the limit stays all ones for good.
    if (!Options::forceTrapAwareStackChecks()) {
        Locker locker { m_mirrorsLock };
        m_trapAwareStackLimit = m_softStackLimit;
        for (StackLimitMirror* mirror = m_stackLimitMirrors.next; mirror != &m_stackLimitMirrors; mirror = mirror->next)
            mirror->trapAwareStackLimit = m_softStackLimit;
    }
    m_stackLimitPoisoned = 0;
}

void VMTraps::setSoftStackLimit(void* limit)
{
    m_softStackLimit = limit;
    Locker locker { m_mirrorsLock };
    if (m_trapAwareStackLimit != reinterpret_cast<void*>(poisonedStackLimit))
        m_trapAwareStackLimit = limit;
    for (StackLimitMirror* mirror = m_stackLimitMirrors.next; mirror != &m_stackLimitMirrors; mirror = mirror->next) {
        mirror->trapAwareStackLimit = m_trapAwareStackLimit;
        mirror->softStackLimit = limit;
    }
}

void VMTraps::addStackLimitMirror(StackLimitMirror& mirror)
{
    Locker locker { m_mirrorsLock };
    mirror.trapAwareStackLimit = m_trapAwareStackLimit;
    mirror.softStackLimit = m_softStackLimit;
    mirror.next = &m_stackLimitMirrors;
    mirror.previous = m_stackLimitMirrors.previous;
    m_stackLimitMirrors.previous->next = &mirror;
    m_stackLimitMirrors.previous = &mirror;
}

void VMTraps::removeStackLimitMirror(StackLimitMirror& mirror)
{
    Locker locker { m_mirrorsLock };
    mirror.previous->next = mirror.next;
    mirror.next->previous = mirror.previous;
    mirror.next = mirror.previous = nullptr;
}

void VMTraps::throwTerminationException()
{
    VM& vm = this->vm();
    vm.m_exception = vm.m_terminationException;
    vm.lastException = vm.m_terminationException;
    if (vm.m_terminationException)
        setTrapBit(ExceptionTrap);
    if (vm.m_noMoreExecutionOnTermination)
        vm.m_noMoreExecution = 1;
}

void VMTraps::performTermination()
{
    VM& vm = this->vm();
    vm.m_terminationRequested = 1;
    // The next outermost exit clears the request once none is pending.
    vm.setEntryServiceFlag(VM::ResetTerminationService);
    if (!m_deferTerminationCount)
        throwTerminationException();
}

bool VMTraps::handleTraps(BitField mask)
{
    if (m_trapHandlingDisabled)
        return false;
    if (m_deferTerminationCount)
        mask &= ~TerminationTrap;

    VM& vm = this->vm();
    bool serviced = false;
    while (BitField pending = trapBits() & mask) {
        BitField bit = pending & -pending;
        Locker locker { trapLock() };
        if (!(trapBits() & bit))
            continue;
        m_trapBits.fetch_and(~bit);
        if (bit == NoticeTrap) {
            serviced = true;
            continue;
        }
        locker.unlockEarly();
        if (bit == TimeoutHookTrap) {
            if (!g_config.timeoutCheckHook)
                crashWithReason(492);
            g_config.timeoutCheckHook(vm);
            serviced = true;
        } else if (bit == TerminationTrap) {
            performTermination();
            serviced = true;
            break;
        } else if (bit == WatchdogTrap) {
            // Without a watchdog the deadline never passed.
            Watchdog* watchdog = vm.watchdog();
            VMEntryScope* entryScope = vm.entryScope();
            if (watchdog && watchdog->checkDeadline(entryScope ? entryScope->globalObject() : nullptr) == Watchdog::Verdict::Terminate) {
                performTermination();
                serviced = true;
                break;
            }
        } else if (bit == StopTrap) {
            VMList::shared().stopTrapServiced(vm);
            serviced = true;
        } else {
            // A pending exception is never serviced here.
            crashWithReason(521);
        }
    }

    Locker locker { trapLock() };
    updateStackLimitPoisoning();
    return serviced;
}

void VMTraps::undoDeferTerminationSlow(DeferAction action)
{
    if (action == DeferAction::ThrowAtEnd || m_terminationStashed) {
        throwTerminationException();
        m_terminationStashed = 0;
        return;
    }
    if (action == DeferAction::RequestAtEnd) {
        m_trapBits.fetch_or(TerminationTrap);
        {
            Locker locker { trapLock() };
            updateStackLimitPoisoning();
        }
        // A VM blocked in Atomics.wait notices the request at once.
        WaiterListManager::wakeForTermination(vm().syncWaiter());
    }
}

} // namespace ZVN
