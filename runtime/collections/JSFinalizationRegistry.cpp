#include "runtime/collections/JSFinalizationRegistry.h"

#include "heap/HeapCrash.h"
#include "heap/SlotVisitorInlines.h"
#include "runtime/collections/FinalizationRegistryCleanupTask.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSFinalizationRegistry::s_info = ZVN_CLASS_INFO("FinalizationRegistry", &JSObject::s_info, nullptr, noCellTypeRange(), JSFinalizationRegistry);

namespace {

// Out-of-cell bytes a registry reports to the collector per slot.
constexpr size_t bytesPerVectorSlot = 16;
constexpr size_t bytesPerBucket = 24;

} // namespace

Structure* JSFinalizationRegistry::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, globalObject, prototype, TypeInfo(ObjectType), info(), NonArray, 0);
}

JSFinalizationRegistry* JSFinalizationRegistry::create(VM& vm, Structure* structure, JSObject* callback)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSFinalizationRegistry, JSFinalizationRegistry>();
    auto* registry = new (memory) JSFinalizationRegistry(vm, structure, { JSValue(callback) });
    FinalizationRegistryCleanupTask::noteRegistry(vm, registry);
    // The embedder hears of every new registry of its realms; the default
    // hook does nothing.
    if (JSGlobalObject* realm = structure->realm()) {
        if (auto hook = realm->globalObjectMethodTable()->finalizationRegistryCreated)
            hook(realm);
    }
    return registry;
}

void JSFinalizationRegistry::destroy(JSCell* cell)
{
    static_cast<JSFinalizationRegistry*>(cell)->~JSFinalizationRegistry();
}

void JSFinalizationRegistry::registerTarget(VM& vm, JSCell* target, JSValue holdings, JSValue token)
{
    {
        Locker locker { cellLock() };
        if (token.isUndefined())
            m_noTokenLiveRegistrations.append({ target, holdings });
        else {
            if (!token.isCell())
                crashWithReason(216);
            m_liveRegistrations.add(token.asCell(), Vector<Registration>()).iterator->value.append({ target, holdings });
        }
    }
    vm.writeBarrier(this);
}

bool JSFinalizationRegistry::unregister(VM&, JSCell* token)
{
    Locker locker { cellLock() };
    bool removedLive = m_liveRegistrations.remove(token);
    bool removedDead = m_deadRegistrations.remove(token);
    return removedLive || removedDead;
}

void JSFinalizationRegistry::finalizeUnconditionally(VM& vm)
{
    finalizeUnconditionally(
        vm, [](void* heap, JSCell* cell) { return static_cast<Heap*>(heap)->isMarked(cell); }, &vm.heap);
}

void JSFinalizationRegistry::finalizeUnconditionally(VM& vm, LivenessCheck check, void* context)
{
    auto isLive = [&](JSCell* cell) { return check(context, cell); };
    bool targetDied = false;
    {
        Locker locker { cellLock() };
        m_noTokenLiveRegistrations.removeAllMatching([&](const Registration& registration) {
            if (isLive(registration.target))
                return false;
            m_noTokenDeadHeldValues.append(registration.holdings);
            targetDied = true;
            return true;
        });

        // From the last bucket to the first.
        Vector<std::pair<JSCell*, Vector<Registration>*>> entries;
        for (auto& entry : m_liveRegistrations)
            entries.append({ entry.key, &entry.value });
        Vector<Registration> tokenDied;
        for (size_t i = entries.size(); i--;) {
            JSCell* token = entries[i].first;
            bool tokenLive = isLive(token);
            Vector<Registration>& registrations = *entries[i].second;
            registrations.removeAllMatching([&](const Registration& registration) {
                if (!isLive(registration.target)) {
                    targetDied = true;
                    if (tokenLive)
                        m_deadRegistrations.add(token, Vector<JSValue>()).iterator->value.append(registration.holdings);
                    else
                        m_noTokenDeadHeldValues.append(registration.holdings);
                    return true;
                }
                if (!tokenLive) {
                    m_noTokenLiveRegistrations.append(registration);
                    return true;
                }
                return false;
            });
        }
        m_liveRegistrations.removeIf([](auto& entry) { return entry.value.isEmpty(); });

        m_deadRegistrations.removeIf([&](auto& entry) {
            if (isLive(entry.key))
                return false;
            m_noTokenDeadHeldValues.appendVector(entry.value);
            return true;
        });

        bool pending = !m_noTokenDeadHeldValues.isEmpty() || !m_deadRegistrations.isEmpty();
        if (m_cleanupScheduled || !(targetDied || pending))
            return;
        m_cleanupScheduled = 1;
    }
    DeferredWorkTimer& timer = FinalizationRegistryCleanupTask::timer(vm);
    Ref<DeferredWorkTimer::Ticket> ticket = timer.addPendingWork();
    timer.scheduleWorkSoon(ticket.get(), std::make_unique<FinalizationRegistryCleanupTask>(vm, this));
}

size_t JSFinalizationRegistry::liveCount()
{
    Locker locker { cellLock() };
    size_t count = m_noTokenLiveRegistrations.size();
    for (auto& entry : m_liveRegistrations)
        count += entry.value.size();
    return count;
}

size_t JSFinalizationRegistry::deadCount()
{
    Locker locker { cellLock() };
    size_t count = m_noTokenDeadHeldValues.size();
    for (auto& entry : m_deadRegistrations)
        count += entry.value.size();
    return count;
}

Vector<JSFinalizationRegistry::LiveRegistrationSnapshot> JSFinalizationRegistry::liveRegistrationsSnapshot()
{
    Locker locker { cellLock() };
    Vector<LiveRegistrationSnapshot> result;
    for (const Registration& registration : m_noTokenLiveRegistrations)
        result.append({ registration.target, registration.holdings, nullptr });
    for (auto& entry : m_liveRegistrations) {
        for (const Registration& registration : entry.value)
            result.append({ registration.target, registration.holdings, entry.key });
    }
    return result;
}

Vector<JSFinalizationRegistry::DeadRegistrationSnapshot> JSFinalizationRegistry::deadRegistrationsSnapshot()
{
    Locker locker { cellLock() };
    Vector<DeadRegistrationSnapshot> result;
    for (JSValue holdings : m_noTokenDeadHeldValues)
        result.append({ holdings, nullptr });
    for (auto& entry : m_deadRegistrations) {
        for (JSValue holdings : entry.value)
            result.append({ holdings, entry.key });
    }
    return result;
}

size_t JSFinalizationRegistry::extraMemorySize() const
{
    return bytesPerVectorSlot * (m_noTokenLiveRegistrations.capacity() + m_noTokenDeadHeldValues.capacity())
        + bytesPerBucket * (m_liveRegistrations.capacity() + m_deadRegistrations.capacity());
}

template<typename Visitor>
void JSFinalizationRegistry::markHeldValues(Visitor& visitor)
{
    auto mark = [&](JSValue value) {
        if constexpr (std::is_same_v<Visitor, SlotVisitor>)
            visitor.append(value);
        else if (value.isCell())
            visitor.appendIfUnmarked(value.asCell());
    };
    size_t extra;
    {
        Locker locker { cellLock() };
        for (const Registration& registration : m_noTokenLiveRegistrations)
            mark(registration.holdings);
        for (JSValue holdings : m_noTokenDeadHeldValues)
            mark(holdings);
        for (auto& entry : m_liveRegistrations) {
            for (const Registration& registration : entry.value)
                mark(registration.holdings);
        }
        for (auto& entry : m_deadRegistrations) {
            for (JSValue holdings : entry.value)
                mark(holdings);
        }
        extra = extraMemorySize();
    }
    visitor.countExtraMemory(extra);
}

void JSFinalizationRegistry::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    markFields(cell, visitor);
    static_cast<JSFinalizationRegistry*>(cell)->markHeldValues(visitor);
}

void JSFinalizationRegistry::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    markFieldsAbstract(cell, visitor);
    static_cast<JSFinalizationRegistry*>(cell)->markHeldValues(visitor);
}

} // namespace ZVN
