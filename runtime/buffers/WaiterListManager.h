#pragma once

// The process-wide meeting point of Atomics.wait, Atomics.waitAsync and
// Atomics.notify. Waiters are keyed by the raw address of the element they
// wait on, so every agent that uses the same element meets in one list,
// whatever view, buffer or VM it went through. Lists are made by the first
// wait on an address and removed only when the shared memory that holds the
// address goes away.
//
// Locks nest manager -> list -> waiter; only the unregister operations hold
// the manager's lock and a list's lock together.
//
// Asynchronous waiters are kept as a kind of waiter, but settling their
// promise waits for promises and the pending-work timer: until then waitAsync
// gives only its synchronous answers and a notified asynchronous waiter is
// just taken off its list.

#include "ktl/containers/HashMap.h"
#include "ktl/core/RefPtr.h"
#include "ktl/threading/Condition.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

class JSGlobalObject;
class JSValue;
class VM;
class WaiterList;

enum class WaitResult : uint8_t {
    ok = 0,
    notEqual = 1,
    timedOut = 2,
    terminated = 3,
};

enum class WaiterResolution : uint8_t {
    ok = 0,
    timedOut = 1,
};

const char* waitResultName(WaitResult);

struct WaiterLink {
    WaiterLink* next { nullptr };
    WaiterLink* previous { nullptr };
};

class Waiter final : public WaiterLink, public ThreadSafeRefCounted<Waiter> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static Ref<Waiter> createSync(VM& vm) { return adoptRef(*new Waiter(vm, nullptr, false)); }
    static Ref<Waiter> createAsync(VM& vm, JSGlobalObject* globalObject) { return adoptRef(*new Waiter(vm, globalObject, true)); }
    ~Waiter();

    // On a list exactly while its previous link is set.
    bool isOnList() const { return previous; }
    VM& vm() const { return *m_vm; }
    JSGlobalObject* globalObject() const { return m_globalObject; }
    bool isAsync() const { return m_isAsync; }

private:
    friend class WaiterList;
    friend class WaiterListManager;

    Waiter(VM& vm, JSGlobalObject* globalObject, bool isAsync)
        : m_vm(&vm)
        , m_globalObject(globalObject)
        , m_isAsync(isAsync)
    {
    }

    VM* m_vm;
    JSGlobalObject* m_globalObject;
    KTL::Condition m_condition;
    KTL::Lock m_lock;
    RefPtr<WaiterList> m_list;
    bool m_isAsync;
};

class WaiterList final : public ThreadSafeRefCounted<WaiterList> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static Ref<WaiterList> create() { return adoptRef(*new WaiterList); }
    // Unlinks every waiter still in it.
    ~WaiterList();

    KTL::Lock& lock() { return m_lock; }
    // With the lock held.
    unsigned size() const { return m_size; }
    void append(Waiter&);
    void unlink(Waiter&);
    Waiter* head() const { return m_size ? static_cast<Waiter*>(m_sentinel.next) : nullptr; }
    template<typename Function>
    void removeIf(const Function&);

private:
    WaiterList();

    KTL::Lock m_lock;
    unsigned m_size { 0 };
    WaiterLink m_sentinel;
};

class WaiterListManager {
public:
    static WaiterListManager& singleton();

    // Blocks the calling thread (the VM's) until notified, timed out or
    // terminated; notEqual at once when the element differs. The time-out is
    // in seconds, +Infinity or finite and at least 0.
    WaitResult waitSync(VM&, int32_t* address, int32_t expected, double timeout);
    WaitResult waitSync(VM&, int64_t* address, int64_t expected, double timeout);

    // A new object with "async" and "value": {false, "not-equal"} or, for a
    // time-out of 0, {false, "timed-out"}. A wait that would need a promise
    // throws the "not implemented" TypeError until promises exist.
    JSValue waitAsync(JSGlobalObject*, VM&, int32_t* address, int32_t expected, double timeout);
    JSValue waitAsync(JSGlobalObject*, VM&, int64_t* address, int64_t expected, double timeout);

    // Wakes up to count waiters of the address, oldest first; the number
    // woken. Makes no list.
    unsigned notify(void* address, uint32_t count);

    // Wakes a VM's synchronous waiter if it is blocked, so that it sees a
    // termination request at once rather than at its time-out.
    static void wakeForTermination(Waiter&);

    // Drops every waiter of the VM, every asynchronous waiter of the realm,
    // and every list whose address lies in [data, data + byteSize).
    void unregister(VM&);
    void unregister(JSGlobalObject*);
    void unregister(void* data, size_t byteSize);

    // Tests: whether the address has a list, and its waiter count.
    bool hasListForTesting(void* address);
    unsigned waiterCountForTesting(void* address);

private:
    WaiterListManager() = default;

    RefPtr<WaiterList> findOrCreateList(void* address);
    RefPtr<WaiterList> findList(void* address);
    void notifyWaiter(Waiter&, WaiterResolution);
    template<typename ValueType>
    WaitResult waitSyncImpl(VM&, ValueType* address, ValueType expected, double timeout);
    template<typename ValueType>
    JSValue waitAsyncImpl(JSGlobalObject*, VM&, ValueType* address, ValueType expected, double timeout);
    template<typename Predicate>
    void unregisterWaiters(const Predicate&);

    KTL::Lock m_lock;
    HashMap<void*, RefPtr<WaiterList>> m_waiterLists;
};

} // namespace ZVN
