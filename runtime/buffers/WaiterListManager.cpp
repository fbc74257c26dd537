#include "runtime/buffers/WaiterListManager.h"

#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/pellheap/PellheapEntryPoints.h"
#include "ktl/threading/Locker.h"
#include "ktl/time/MonotonicTime.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMTraps.h"

#include <cmath>
#include <mutex>
#include <new>

namespace ZVN {

const char* waitResultName(WaitResult result)
{
    switch (result) {
    case WaitResult::ok:
        return "ok";
    case WaitResult::notEqual:
        return "not-equal";
    case WaitResult::timedOut:
        return "timed-out";
    case WaitResult::terminated:
        return "terminated";
    }
    return "";
}

Waiter::~Waiter()
{
    ASSERT(!isOnList());
}

WaiterList::WaiterList()
{
    m_sentinel.next = &m_sentinel;
    m_sentinel.previous = &m_sentinel;
}

WaiterList::~WaiterList()
{
    while (Waiter* waiter = head())
        unlink(*waiter);
}

void WaiterList::append(Waiter& waiter)
{
    ASSERT(!waiter.isOnList());
    waiter.ref();
    waiter.previous = m_sentinel.previous;
    waiter.next = &m_sentinel;
    m_sentinel.previous->next = &waiter;
    m_sentinel.previous = &waiter;
    ++m_size;
}

void WaiterList::unlink(Waiter& waiter)
{
    ASSERT(waiter.isOnList());
    waiter.previous->next = waiter.next;
    waiter.next->previous = waiter.previous;
    waiter.next = nullptr;
    waiter.previous = nullptr;
    --m_size;
    waiter.deref();
}

template<typename Function>
void WaiterList::removeIf(const Function& function)
{
    WaiterLink* link = m_sentinel.next;
    while (link != &m_sentinel) {
        auto* waiter = static_cast<Waiter*>(link);
        link = link->next;
        if (function(*waiter))
            unlink(*waiter);
    }
}

WaiterListManager& WaiterListManager::singleton()
{
    static WaiterListManager* manager;
    static std::once_flag once;
    std::call_once(once, [] {
        manager = new (KTL::mallocOrCrash(sizeof(WaiterListManager))) WaiterListManager;
    });
    return *manager;
}

RefPtr<WaiterList> WaiterListManager::findOrCreateList(void* address)
{
    KTL::Locker locker { m_lock };
    auto result = m_waiterLists.add(address, nullptr);
    if (result.isNewEntry)
        result.iterator->value = WaiterList::create();
    return result.iterator->value;
}

RefPtr<WaiterList> WaiterListManager::findList(void* address)
{
    KTL::Locker locker { m_lock };
    auto it = m_waiterLists.find(address);
    if (it == m_waiterLists.end())
        return nullptr;
    return it->value;
}

bool WaiterListManager::hasListForTesting(void* address)
{
    return !!findList(address);
}

unsigned WaiterListManager::waiterCountForTesting(void* address)
{
    RefPtr<WaiterList> list = findList(address);
    if (!list)
        return 0;
    KTL::Locker locker { list->lock() };
    return list->size();
}

void WaiterListManager::wakeForTermination(Waiter& waiter)
{
    Ref<Waiter> protectedWaiter(waiter);
    RefPtr<WaiterList> list;
    {
        KTL::Locker waiterLocker { waiter.m_lock };
        list = waiter.m_list;
    }
    if (!list)
        return;
    KTL::Locker listLocker { list->lock() };
    waiter.m_condition.notifyOne();
}

static bool hasTerminationRequest(VM& vm)
{
    if (vm.terminationDeferralDepth())
        return false;
    return vm.hasNoMoreExecution() || vm.terminationRequested() || vm.traps().needHandling(VMTraps::TerminationTrap);
}

template<typename ValueType>
WaitResult WaiterListManager::waitSyncImpl(VM& vm, ValueType* address, ValueType expected, double timeout)
{
    // The VM's own waiter, which a termination request can find.
    Ref<Waiter> waiter = vm.syncWaiter();
    RefPtr<WaiterList> list = findOrCreateList(address);

    MonotonicTime deadline = std::isinf(timeout) ? MonotonicTime::infinity() : MonotonicTime::now() + Seconds(timeout);

    WaitResult result;
    {
        KTL::Locker listLocker { list->lock() };
        if (*address != expected)
            result = WaitResult::notEqual;
        else {
            list->append(waiter.get());
            {
                KTL::Locker waiterLocker { waiter->m_lock };
                waiter->m_list = list;
            }

            auto shouldStop = [&] {
                return MonotonicTime::now() >= deadline || hasTerminationRequest(vm);
            };

            // A first slice of 0.1 seconds; a wait that lasts beyond it gives
            // the thread's cached allocator memory back once, outside the
            // list's lock.
            MonotonicTime sliceEnd = MonotonicTime::now() + Seconds(0.1);
            bool mainWait = true;
            if (deadline > sliceEnd) {
                while (waiter->isOnList()) {
                    if (shouldStop()) {
                        mainWait = false;
                        break;
                    }
                    MonotonicTime now = MonotonicTime::now();
                    if (now < sliceEnd)
                        waiter->m_condition.waitUntil(list->lock(), sliceEnd);
                    else {
                        list->lock().unlock();
                        pellheap::api::scavengeThisThread(false);
                        list->lock().lock();
                    }
                    if (!waiter->isOnList() || now >= sliceEnd)
                        break;
                }
            }
            if (mainWait) {
                while (waiter->isOnList() && !shouldStop())
                    waiter->m_condition.waitUntil(list->lock(), deadline);
            }

            {
                KTL::Locker waiterLocker { waiter->m_lock };
                waiter->m_list = nullptr;
            }
            if (waiter->isOnList()) {
                list->unlink(waiter.get());
                result = hasTerminationRequest(vm) ? WaitResult::terminated : WaitResult::timedOut;
            } else
                result = WaitResult::ok;
        }
    }
    // The request becomes the VM's termination exception.
    if (result == WaitResult::terminated)
        vm.traps().handleTraps(VMTraps::TerminationTrap);
    return result;
}

WaitResult WaiterListManager::waitSync(VM& vm, int32_t* address, int32_t expected, double timeout)
{
    return waitSyncImpl(vm, address, expected, timeout);
}

WaitResult WaiterListManager::waitSync(VM& vm, int64_t* address, int64_t expected, double timeout)
{
    return waitSyncImpl(vm, address, expected, timeout);
}

template<typename ValueType>
JSValue WaiterListManager::waitAsyncImpl(JSGlobalObject* globalObject, VM& vm, ValueType* address, ValueType expected, double timeout)
{
    DECLARE_THROW_SCOPE(vm);
    JSObject* object = JSObject::create(vm, globalObject->plainObjectStructure());
    RefPtr<WaiterList> list = findOrCreateList(address);
    enum class Answer : uint8_t { None,
        NotEqual,
        TimedOut } answer
        = Answer::None;
    {
        KTL::Locker listLocker { list->lock() };
        if (*address != expected)
            answer = Answer::NotEqual;
        else if (!timeout)
            answer = Answer::TimedOut;
    }
    if (answer == Answer::None) {
        throwTypeError(globalObject, throwScope, "not implemented"_s);
        return JSValue();
    }
    object->putDirect(vm, Identifier::fromString(vm, "async"), jsBoolean(false));
    object->putDirect(vm, Identifier::fromString(vm, "value"), jsString(vm, answer == Answer::NotEqual ? String("not-equal"_s) : String("timed-out"_s)));
    return object;
}

JSValue WaiterListManager::waitAsync(JSGlobalObject* globalObject, VM& vm, int32_t* address, int32_t expected, double timeout)
{
    return waitAsyncImpl(globalObject, vm, address, expected, timeout);
}

JSValue WaiterListManager::waitAsync(JSGlobalObject* globalObject, VM& vm, int64_t* address, int64_t expected, double timeout)
{
    return waitAsyncImpl(globalObject, vm, address, expected, timeout);
}

void WaiterListManager::notifyWaiter(Waiter& waiter, WaiterResolution)
{
    if (waiter.isAsync()) {
        // Settling the promise waits for the pending-work timer; taken off
        // its list, the waiter is already settled at most once.
        return;
    }
    waiter.m_condition.notifyOne();
}

unsigned WaiterListManager::notify(void* address, uint32_t count)
{
    RefPtr<WaiterList> list = findList(address);
    if (!list)
        return 0;
    unsigned woken = 0;
    KTL::Locker locker { list->lock() };
    while (woken < count && list->size()) {
        Ref<Waiter> waiter = *list->head();
        list->unlink(waiter.get());
        notifyWaiter(waiter.get(), WaiterResolution::ok);
        ++woken;
    }
    return woken;
}

template<typename Predicate>
void WaiterListManager::unregisterWaiters(const Predicate& predicate)
{
    KTL::Locker locker { m_lock };
    for (auto& entry : m_waiterLists) {
        RefPtr<WaiterList> list = entry.value;
        KTL::Locker listLocker { list->lock() };
        list->removeIf(predicate);
    }
}

void WaiterListManager::unregister(VM& vm)
{
    unregisterWaiters([&](Waiter& waiter) {
        return &waiter.vm() == &vm;
    });
}

void WaiterListManager::unregister(JSGlobalObject* globalObject)
{
    unregisterWaiters([&](Waiter& waiter) {
        return waiter.isAsync() && waiter.globalObject() == globalObject;
    });
}

void WaiterListManager::unregister(void* data, size_t byteSize)
{
    auto begin = reinterpret_cast<uintptr_t>(data);
    auto end = begin + byteSize;
    // The lists die after the manager's lock is released.
    Vector<RefPtr<WaiterList>> removed;
    {
        KTL::Locker locker { m_lock };
        m_waiterLists.removeIf([&](auto& entry) {
            auto key = reinterpret_cast<uintptr_t>(entry.key);
            if (key < begin || key >= end)
                return false;
            RefPtr<WaiterList> list = entry.value;
            {
                KTL::Locker listLocker { list->lock() };
                list->removeIf([](Waiter&) { return true; });
            }
            removed.append(std::move(list));
            return true;
        });
    }
}

} // namespace ZVN
