// Dropping compiled code to shrink the VM's footprint, and the two scopes the
// discards run in: collections held off, and the marked space walkable.

#include "heap/DeferGC.h"
#include "heap/Heap.h"
#include "heap/HeapCollector.h"
#include "jit/JITWorklist.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

namespace ZVN {

PreventCollectionScope::PreventCollectionScope(Heap& heap)
    : m_heap(heap)
{
    if (!heap.collectionsAllowed())
        return;
    // Taken before the wait, so that the continuous-collection thread cannot
    // grant a new request once the last one was served.
    heap.collector().continuousCollectionLock().lock();
    heap.waitForAllRequests();
    RELEASE_ASSERT_WITH_MESSAGE(!heap.collectionScope(), "Collections prevented during a collection");
    heap.setCollectionIsPrevented(true);
    m_prevented = true;
}

PreventCollectionScope::~PreventCollectionScope()
{
    if (!m_prevented)
        return;
    m_heap.setCollectionIsPrevented(false);
    m_heap.collector().continuousCollectionLock().unlock();
}

void Heap::finishAllJITPlans()
{
    if (!Options::useJIT() || !m_vm || !m_vm->jitPlanCount.load())
        return;
    DeferGC deferGC(*this);
    JITWorklist& worklist = JITWorklist::ensureGlobalWorklist();
    worklist.waitUntilVMPlansReady(*m_vm);
    worklist.finalizeReadyPlansForVM(*m_vm);
}

void Heap::discardAllLinkedCode(DiscardCodeEffort effort, uint32_t)
{
    if (effort == DiscardCodeEffort::IfNotCollecting && collectionScope())
        return;
    PreventCollectionScope preventCollection(*this);
    // Dropping code that a running script may return into, or that a
    // collection is visiting, would leave both on freed code.
    RELEASE_ASSERT_WITH_MESSAGE(!m_vm || !m_vm->entryScope(), "Compiled code discarded while script runs");
    RELEASE_ASSERT_WITH_MESSAGE(!collectionScope(), "Compiled code discarded during a collection");

    finishAllJITPlans();
    // Not done yet: the walks over the eval, function, module-program and
    // program executable spaces' cells-with-code sets, clearing each
    // executable's code with the flag, wait for the executable classes and
    // their spaces; until then no cell has code to drop.

    // The call slow paths' cached calls may point into the dropped code.
    if (m_vm)
        m_vm->clearCachedCallEntries();
    // Not done yet: unlinking the call link records of every WebAssembly
    // instance's calls into script waits for instances that have them.
}

void Heap::discardUnlinkedCode(DiscardCodeEffort effort, uint32_t flags)
{
    if (effort == DiscardCodeEffort::IfNotCollecting && collectionScope())
        return;
    if (m_vm && m_vm->keepsCodeForDebugging())
        flags &= ~(ClearCachedCodeBlocks | ClearUnlinkedFunctionCode);

    PreventCollectionScope preventCollection(*this);
    // Without collections the scope checked nothing.
    RELEASE_ASSERT_WITH_MESSAGE(!collectionScope(), "Unlinked code discarded during a collection");

    std::optional<DeferGC> deferGC;
    if (flags & ClearUnlinkedFunctionCode) {
        deferGC.emplace(*this);
        finishAllJITPlans();
        // Finishing the plans must not have let a collection in.
        RELEASE_ASSERT_WITH_MESSAGE(!collectionScope(), "Unlinked code discarded during a collection");
    }
    {
        HeapIterationScope iteration(*this);
        // Not done yet: the generator, unlinked-function-executable and
        // unlinked-code-block classes and their spaces. With
        // ClearUnlinkedFunctionCode the unlinked executables not needed to
        // resume a suspended generator drop their unlinked code; with
        // ClearCachedCodeBlocks the members of the unlinked executables' cell
        // set drop their two cached code blocks; with useBaselineJITCodeSharing
        // the unlinked code blocks release their shared baseline code.
    }
    // The iteration ends before the deferral, whose end may collect.
    deferGC.reset();
}

} // namespace ZVN
