#include "runtime/collections/FinalizationRegistryCleanupTask.h"

#include "heap/Heap.h"
#include "heap/HeapCrash.h"
#include "interpreter/Interpreter.h"
#include "ktl/containers/HashSet.h"
#include "runtime/collections/JSFinalizationRegistry.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/PerOwnerDataRegistry.h"
#include "runtime/vm/VM.h"

namespace ZVN {

namespace {

// What a VM keeps for its finalization registries: the timer their cleanup
// tasks wait on, and the registries the collector passes over.
class FinalizationRegistryState final : public PerOwnerData {
    KTL_MAKE_FAST_ALLOCATED;

public:
    explicit FinalizationRegistryState(VM& vm)
        : m_vm(vm)
        , m_timer(DeferredWorkTimer::create(vm))
    {
        vm.heap.registerWeakMap(this, finalizeRegistries);
    }
    ~FinalizationRegistryState() final { m_vm.heap.unregisterWeakMap(this); }

    DeferredWorkTimer& timer() { return m_timer.get(); }
    void add(JSFinalizationRegistry* registry) { m_registries.add(registry); }

    static FinalizationRegistryState& of(VM& vm)
    {
        static const char key = 0;
        auto& registry = PerOwnerDataRegistry::singleton();
        if (auto* state = registry.get(&vm, &key))
            return *static_cast<FinalizationRegistryState*>(state);
        auto state = std::make_unique<FinalizationRegistryState>(vm);
        FinalizationRegistryState* result = state.get();
        registry.set(&vm, &key, std::move(state));
        vm.hasPerOwnerData = true;
        return *result;
    }

private:
    // After marking: dead registries leave the set, live ones get their pass.
    static void finalizeRegistries(void* table, VM& vm, bool)
    {
        auto& state = *static_cast<FinalizationRegistryState*>(table);
        state.m_registries.removeIf([&](JSFinalizationRegistry* registry) { return !vm.heap.isMarked(registry); });
        for (JSFinalizationRegistry* registry : state.m_registries)
            registry->finalizeUnconditionally(vm);
    }

    VM& m_vm;
    Ref<DeferredWorkTimer> m_timer;
    HashSet<JSFinalizationRegistry*> m_registries;
};

} // namespace

DeferredWorkTimer& FinalizationRegistryCleanupTask::timer(VM& vm)
{
    return FinalizationRegistryState::of(vm).timer();
}

void FinalizationRegistryCleanupTask::noteRegistry(VM& vm, JSFinalizationRegistry* registry)
{
    FinalizationRegistryState::of(vm).add(registry);
}

FinalizationRegistryCleanupTask::FinalizationRegistryCleanupTask(VM& vm, JSFinalizationRegistry* registry)
    : m_vm(vm)
    , m_registry(registry)
{
    // The timer does not mark its tasks: the registry stays a root until
    // the task is gone.
    vm.heap.protect(registry);
}

FinalizationRegistryCleanupTask::~FinalizationRegistryCleanupTask()
{
    m_vm.heap.unprotect(m_registry);
}

void FinalizationRegistryCleanupTask::run()
{
    JSFinalizationRegistry* registry = m_registry;
    JSGlobalObject* globalObject = registry->structure()->realm();
    RELEASE_ASSERT(globalObject);
    VM& vm = m_vm;
    registry->m_cleanupScheduled = 0;
    JSValue callback = registry->callback();
    while (true) {
        JSValue holdings;
        {
            Locker locker { registry->cellLock() };
            if (!registry->m_noTokenDeadHeldValues.isEmpty())
                holdings = registry->m_noTokenDeadHeldValues.takeLast();
            else if (!registry->m_deadRegistrations.isEmpty()) {
                auto entry = registry->m_deadRegistrations.begin();
                RELEASE_ASSERT(!entry->value.isEmpty());
                holdings = entry->value.takeLast();
                if (entry->value.isEmpty())
                    registry->m_deadRegistrations.remove(entry);
            }
        }
        if (!holdings)
            return;
        MarkedArgumentBuffer arguments;
        arguments.append(holdings);
        call(globalObject, callback, callback, arguments, "This should not be visible: please report a bug to bugs.korvel.dev"_s);
        if (vm.exceptionAfterServicingTraps())
            return;
    }
}

} // namespace ZVN
