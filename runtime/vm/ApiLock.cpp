#include "runtime/vm/ApiLock.h"

#include "heap/HeapCrash.h"
#include "ktl/core/Assertions.h"
#include "ktl/threading/Locker.h"
#include "runtime/vm/VM.h"

namespace ZVN {

// An owner-only operation from a thread that does not own the lock.
static constexpr int notOwnerReason = 283;
// A second thread inside the VM: at most one may be there at a time.
static constexpr int alreadyEnteredReason = 138;
// The client flag (bit 3 of the thread's flags byte) of the engine's helper
// threads.
static constexpr uint8_t serviceThreadClientFlag = 0x08 >> 2;

ApiLock::~ApiLock()
{
    if (Thread* owner = m_owner.exchange(nullptr, std::memory_order_relaxed))
        owner->deref();
}

void ApiLock::lock(int64_t count)
{
    ASSERT(count > 0);
    if (!m_mutex.tryLock()) {
        // Held: by this thread (a nested hold) or by another one.
        if (currentThreadIsHoldingLock()) {
            m_holdCount += count;
            return;
        }
        m_mutex.lock();
    }

    Thread& current = Thread::current();
    current.ref();
    if (Thread* previous = m_owner.exchange(&current, std::memory_order_relaxed))
        previous->deref();
    m_hasOwner.store(true, std::memory_order_release);
    m_holdCount = count;
    onAcquired();
}

void ApiLock::unlock()
{
    unlock(1);
}

void ApiLock::unlock(int64_t count)
{
    if (!currentThreadIsHoldingLock())
        crashWithReason(notOwnerReason);
    if (m_holdCount != count) {
        m_holdCount -= count;
        return;
    }
    // The hook still sees the lock as held; it may take further holds.
    onReleasing();
    m_holdCount -= count;
    if (m_holdCount)
        return;
    m_hasOwner.store(false, std::memory_order_release);
    m_mutex.unlock();
}

// The stack bounds of the current thread must contain the VM's last stack top.
static void checkLastStackTop(Thread& thread, void* lastStackTop)
{
    void* origin = thread.stackOrigin();
    RELEASE_ASSERT(origin && origin >= lastStackTop && thread.stackEnd() < lastStackTop);
}

void ApiLock::onAcquired()
{
    VM* vm = m_vm;
    if (!vm)
        return;
    Thread& thread = Thread::current();

    if (KTL::AtomStringTable* table = vm->atomStringTable())
        m_savedAtomStringTable = thread.setCurrentAtomStringTable(table);

    vm->lastStackTop = thread.savedStackTop();
    checkLastStackTop(thread, vm->lastStackTop);

    Heap& heap = vm->heap;
    if (heap.hasHeapAccess())
        m_releaseHeapAccessOnRelease = false;
    else {
        heap.takeAccess();
        m_releaseHeapAccessOnRelease = true;
    }

    if (vm->stackPointerAtVMEntry)
        crashWithReason(alreadyEnteredReason);
    vm->stackPointerAtVMEntry = __builtin_frame_address(0);
    vm->updateStackLimits();

    if (thread.uid() != m_lastRegisteredThreadID) {
        m_lastRegisteredThreadID = thread.uid();
        Ref<ThreadGroup> group(heap.threadGroup());
        Locker locker { group->lock() };
        group->add(locker, thread);
    }
    // The sampling profiler learns of the script thread here once it exists.
}

void ApiLock::onReleasing()
{
    if (VM* vm = m_vm) {
        if (!m_dropDepth)
            vm->runPendingMicrotasks();
        if (!vm->topCallFrame)
            vm->lastException = nullptr;
        vm->stackPointerAtVMEntry = nullptr;
        vm->updateStackLimits();
        if (m_releaseHeapAccessOnRelease)
            vm->heap.giveUpAccess();
    }
    if (m_savedAtomStringTable) {
        Thread::current().setCurrentAtomStringTable(m_savedAtomStringTable);
        m_savedAtomStringTable = nullptr;
    }
}

int64_t ApiLock::dropAll(ApiLockDropScope& scope)
{
    if (!currentThreadIsHoldingLock())
        return 0;
    scope.m_dropDepth = ++m_dropDepth;
    Thread& thread = Thread::current();
    if (VM* vm = m_vm) {
        thread.setSavedStackPointerAtVMEntry(vm->stackPointerAtVMEntry);
        thread.setSavedStackTop(vm->lastStackTop);
    }
    int64_t count = m_holdCount;
    unlock(count);
    return count;
}

void ApiLock::regainAll(ApiLockDropScope& scope, int64_t count)
{
    if (!count)
        return;
    lock(count);
    while (scope.m_dropDepth != m_dropDepth) {
        // A scope dropped after this one has not ended yet: let its thread in.
        unlock(count);
        Thread::yield();
        lock(count);
    }
    --m_dropDepth;
    if (VM* vm = m_vm) {
        Thread& thread = Thread::current();
        vm->stackPointerAtVMEntry = thread.savedStackPointerAtVMEntry();
        vm->updateStackLimits();
        vm->lastStackTop = thread.savedStackTop();
        checkLastStackTop(thread, vm->lastStackTop);
    }
}

void ApiLock::willDestroyVM(VM* vm)
{
    // Told once more by the VM's destructor after an earlier notice.
    RELEASE_ASSERT(m_vm == vm || !m_vm);
    m_vm = nullptr;
}

ApiLockHolder::ApiLockHolder(VM& vm)
    : m_lock(vm.apiLock())
{
    m_lock->lock(1);
}

ApiLockHolder::~ApiLockHolder()
{
    m_lock->unlock();
}

ApiLockDropScope::ApiLockDropScope(VM* vm)
{
    if (!vm || vm->heap.isShuttingDown())
        return;
    m_lock = &vm->apiLock();
    if (vm->currentThreadIsHoldingApiLock()) {
        // The engine's own service threads never give the lock up, nor does
        // anyone while a collection runs.
        Thread& thread = Thread::current();
        RELEASE_ASSERT(!thread.clientTwoBitField() && !(thread.clientFlags() & serviceThreadClientFlag) && !vm->heap.collectionIsInProgress());
    }
    m_droppedCount = m_lock->dropAll(*this);
}

ApiLockDropScope::~ApiLockDropScope()
{
    if (m_lock)
        m_lock->regainAll(*this, m_droppedCount);
}

bool VM::currentThreadIsHoldingApiLock() const
{
    return m_apiLock->currentThreadIsHoldingLock();
}

} // namespace ZVN
