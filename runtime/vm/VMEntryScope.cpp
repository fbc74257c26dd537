#include "runtime/vm/VMEntryScope.h"

#include "ktl/threading/Thread.h"
#include "ktl/time/TimeZoneEpoch.h"
#include "runtime/options/Options.h"
#include "runtime/vm/Initialization.h"
#include "runtime/vm/VM.h"

#include <atomic>

namespace ZVN {

// The thread's client flag (bit 0x10 of its flags byte) that says it entered
// a VM.
static constexpr uint8_t enteredVMClientFlag = 0x4;

static std::atomic<VMEntryScope::AddThreadToWasmGroupHook> s_addThreadToWasmGroup { nullptr };

void VMEntryScope::setAddThreadToWasmGroupHook(AddThreadToWasmGroupHook hook)
{
    s_addThreadToWasmGroup = hook;
}

// Nothing is due when no service flag is set, the Intl cache matches the
// locale epoch and the date cache matches the time-zone epoch.
static bool servicesAreDue(VM& vm, uint64_t intlCacheLocaleEpoch)
{
    return vm.entryServiceFlags() || intlCacheLocaleEpoch != g_localeEpoch || vm.m_dateCache.timeZoneEpoch() != timeZoneEpoch();
}

VMEntryScope::VMEntryScope(VM& vm, JSGlobalObject* globalObject)
    : m_vm(vm)
    , m_globalObject(globalObject)
{
    vm.m_entryScope = this;
    ++vm.m_entryCount;

    KTL::Thread& thread = KTL::Thread::current();
    uint8_t flags = thread.clientFlags();
    if (!(flags & enteredVMClientFlag)) {
        thread.setClientFlags(flags | enteredVMClientFlag);
        if (Options::useWasm()) {
            if (AddThreadToWasmGroupHook hook = s_addThreadToWasmGroup.load())
                hook();
        }
    }

    if (servicesAreDue(vm, vm.m_intlCacheLocaleEpoch))
        vm.didEnterVM();
}

VMEntryScope::~VMEntryScope()
{
    m_vm.m_entryScope = nullptr;
    if (servicesAreDue(m_vm, m_vm.m_intlCacheLocaleEpoch))
        m_vm.didExitVM();
}

} // namespace ZVN
