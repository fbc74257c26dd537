// Draining the VM's microtasks: passes over the queue, each running the jobs
// queued before it (jobs queued meanwhile wait for the next pass), followed
// by the clean-up callbacks of finalization registries whose targets died.
// Entry scopes are opened as the jobs need them, so that jobs run with their
// realm and the exit services run when the drain ends.

#include "heap/HeapCrash.h"
#include "interpreter/Interpreter.h"
#include "runtime/collections/JSWeakObjectRef.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/promise/MicrotaskRunQueue.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMEntryScope.h"

#include <atomic>
#include <optional>
#include <utility>

namespace ZVN {

static std::atomic<VM::FinalizationCleanupCallbackLookup> s_finalizationCleanupCallbackLookup { nullptr };

void VM::setFinalizationCleanupCallbackLookup(FinalizationCleanupCallbackLookup lookup)
{
    s_finalizationCleanupCallbackLookup.store(lookup, std::memory_order_release);
}

// A registry's bookkeeping word follows its header and butterfly: bit 50
// says its clean-up is not to run; bits 48 and 49 say the next word holds
// the clean-up's second argument.
static constexpr unsigned registryBookkeepingWord = 2;
static constexpr uint64_t registryCleanupSkipped = 1ull << 50;
static constexpr uint64_t registryHasHeldValue = 3ull << 48;

void VM::cleanFinalizationRegistries()
{
    while (!m_finalizationRegistriesToClean.isEmpty() && !isTerminationException(m_exception)) {
        Vector<JSCell*> registries = std::exchange(m_finalizationRegistriesToClean, {});
        for (JSCell* registry : registries) {
            const uint64_t* words = reinterpret_cast<const uint64_t*>(registry);
            uint64_t bookkeeping = words[registryBookkeepingWord];
            if (bookkeeping & registryCleanupSkipped)
                continue;
            JSGlobalObject* realm = registry->structure()->realm();
            RELEASE_ASSERT(realm);
            FinalizationCleanupCallbackLookup lookup = s_finalizationCleanupCallbackLookup.load(std::memory_order_acquire);
            JSObject* callback = lookup ? lookup(realm) : nullptr;
            if (!callback)
                continue;
            CallData callData;
            callback->methodTable()->callTargetFor(callback, callData);
            MarkedArgumentBuffer arguments;
            arguments.append(JSValue(registry));
            arguments.append((bookkeeping & registryHasHeldValue) ? JSValue::decode(words[registryBookkeepingWord + 1]) : jsUndefined());
            Interpreter::executeCall(realm, callback, callData, jsUndefined(), arguments);
            if (isTerminationException(m_exception))
                break;
            // What a clean-up throws goes nowhere.
            clearPendingException();
        }
    }
}

void VM::runPendingMicrotasks()
{
    ++runPendingMicrotasksCallCount;
    if (m_drainSuppressor)
        return;
    MicrotaskRunQueue& queue = *microtaskQueue;

    if (!m_noMoreExecution) {
        std::optional<VMEntryScope> outerScope;
        auto openOuterScope = [&] {
            if (!m_entryScope)
                outerScope.emplace(*this, nullptr);
            lastException = nullptr;
        };
        if (!queue.isEmpty())
            openOuterScope();

        while (true) {
            bool wasRunning = queue.isRunning();
            queue.setRunning(true);
            bool couldRunJobs = true;
            if (m_noMoreExecution) {
                queue.clear();
                queue.startNextPass();
            } else if (disallowVMEntryCount) {
                if (Options::crashOnDisallowedVMEntry())
                    crashWithReason(1886);
                couldRunJobs = false;
            } else {
                std::optional<VMEntryScope> innerScope;
                bool innerScopeOpen = false;
                auto closeInnerScope = [&] {
                    innerScope.reset();
                    innerScopeOpen = false;
                };
                JSGlobalObject* realm = nullptr;
                while (!queue.isEmpty()) {
                    MicrotaskBatchResult result = queue.runBatch(realm, *this);
                    realm = result.nextRealm;
                    if (realm) {
                        if (outerScope)
                            outerScope->setGlobalObject(realm);
                        if (!innerScopeOpen) {
                            if (!m_entryScope)
                                innerScope.emplace(*this, realm);
                            innerScopeOpen = true;
                            lastException = nullptr;
                        } else if (innerScope)
                            innerScope->setGlobalObject(realm);
                    } else
                        closeInnerScope();
                    if (result.done)
                        break;
                }
                m_didDrainMicrotasks = 1;
                closeInnerScope();
                queue.startNextPass();
            }
            queue.setRunning(wasRunning);

            // With entry disallowed no job can run: the jobs wait for a
            // later drain rather than a pass after pass that runs none.
            if (!couldRunJobs)
                return;
            // A termination ends the drain uncounted.
            if (isTerminationException(m_exception))
                return;
            cleanFinalizationRegistries();
            if (isTerminationException(m_exception))
                return;
            if (queue.isEmpty())
                break;
            if (!outerScope)
                openOuterScope();
        }
        outerScope.reset();
    } else
        queue.clear();

    ++m_drainCount;
    JSWeakObjectRef::advanceEpoch(*this);
    m_microtasksScheduled = 0;
}

} // namespace ZVN
