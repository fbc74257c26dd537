#pragma once

// The deferred-work task that calls a finalization registry's cleanup
// callback with each pending held value: the token-less ones first, last
// added first, then each token's likewise. The registry stays protected from
// collection while the task is queued.

#include "runtime/vm/DeferredWorkTimer.h"

namespace ZVN {

class JSFinalizationRegistry;
class VM;

class FinalizationRegistryCleanupTask final : public DeferredWorkTimer::Task {
    KTL_MAKE_FAST_ALLOCATED;

public:
    FinalizationRegistryCleanupTask(VM&, JSFinalizationRegistry*);
    ~FinalizationRegistryCleanupTask() final;

    // Clears the registry's scheduled flag, then takes one held value per
    // lock hold and calls the callback with it (the callback is also the
    // this value); an exception stops the run and stays pending, and the
    // values not yet taken stay in the registry.
    void run();
    void run(DeferredWorkTimer::Ticket&) final { run(); }

    JSFinalizationRegistry* registry() const { return m_registry; }

    // The VM's deferred-work timer for cleanup tasks, made on first use.
    // Until the VM owns its timer, nothing runs it on its own: embedders and
    // tests run it with doWork.
    static DeferredWorkTimer& timer(VM&);
    // Every registry of the VM gets the collector's pass after each
    // collection while it lives.
    static void noteRegistry(VM&, JSFinalizationRegistry*);

private:
    VM& m_vm;
    JSFinalizationRegistry* m_registry;
};

} // namespace ZVN
