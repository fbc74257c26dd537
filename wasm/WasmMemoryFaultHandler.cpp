#include "wasm/WasmMemoryFaultHandler.h"

#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/os/FaultSignals.h"
#include "ktl/threading/Locker.h"
#include "llint/LLIntWasmCode.h"
#include "runtime/buffers/BufferMemoryManager.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VMEntryScope.h"
#include "wasm/NativeCalleeRegistry.h"
#include "wasm/WasmCallee.h"
#include "wasm/WasmThreadGroup.h"
#include "wasm/js/JSWebAssemblyInstance.h"

#include <memory>
#include <mutex>

namespace ZVN::Wasm {

// Crash reasons.
static constexpr int reasonRegisteredAfterFreezing = 149;
static constexpr int reasonFrozenWhileRegistering = 156;

// The register in which WebAssembly code keeps its instance.
static constexpr KTL::MachineRegister instanceRegister = KTL::MachineRegister::rbx;

WasmMemoryFaultHandler::~WasmMemoryFaultHandler() = default;

static LLInt::WasmCodeRange wellFormedInterpreterRange()
{
    LLInt::WasmCodeRange range = LLInt::wasmCodeRange();
    RELEASE_ASSERT(range.begin < range.end);
    return range;
}

int32_t WasmMemoryFaultHandler::handle(KTL::FaultKind kind, const KTL::FaultInfo* faultInfo, KTL::PlatformRegisters* context)
{
    RELEASE_ASSERT(kind == KTL::FaultKind::AccessFault);
    uintptr_t pc = KTL::instructionPointer(context);
    auto address = reinterpret_cast<uintptr_t>(faultInfo->faultingAddress);

    bool inGeneratedCode = pc >= g_config.executableRegionStart && pc < g_config.executableRegionEnd;
    if (!inGeneratedCode) {
        LLInt::WasmCodeRange range = wellFormedInterpreterRange();
        if (pc < range.begin || pc > range.end)
            return NotHandled;
    }

    // Settled before the callee registry is consulted: a fault at an ordinary
    // address in generated code never takes the registry's lock.
    uint32_t trapKind;
    if (address < g_config.lowestValidAddress)
        trapKind = trapKindNullAccess;
    else if (BufferMemoryManager::singleton().isInReservedMemory(reinterpret_cast<void*>(address)))
        trapKind = trapKindOutOfBoundsMemoryAccess;
    else
        return NotHandled;

    LLInt::WasmCodeRange range = wellFormedInterpreterRange();
    if (pc < range.begin || pc > range.end) {
        auto& registry = NativeCalleeRegistry::singleton();
        NativeCallee* found;
        {
            KTL::Locker locker { registry.getLock() };
            found = registry.findCallee([&](NativeCallee* callee) {
                if (callee->category() != NativeCallee::Category::Wasm)
                    return false;
                auto* wasmCallee = static_cast<Callee*>(callee);
                if (!isCompiledMode(wasmCallee->mode()))
                    return false;
                CodeRange code = wasmCallee->codeRange();
                return pc >= code.start && pc < code.end;
            });
        }
        if (!found)
            return NotHandled;
    }

    auto* instance = JSWebAssemblyInstance::fromCellAddress(static_cast<uintptr_t>(KTL::machineRegister(context, instanceRegister)));
    RELEASE_ASSERT(instance);
    instance->setFaultTrapKind(trapKind);
    instance->setFaultingInstructionAddress(pc);
    KTL::setInstructionPointer(context, LLInt::wasmFaultTrampoline());
    return Handled;
}

void registerWasmFaultHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!Options::useWasm() || !Options::useWasmFaultSignalHandler())
            return;
        // The handler runs in signal context and must find these made.
        BufferMemoryManager::singleton();
        NativeCalleeRegistry::singleton();
        // Threads that enter a VM join the group the handler serves.
        VMEntryScope::setAddThreadToWasmGroupHook([] { ThreadGroup::addCurrentThread(); });

        std::unique_ptr<KTL::FaultHandler> handler(new WasmMemoryFaultHandler);
        if (KTL::isProcessConfigFrozen())
            crashWithInfo(reasonRegisteredAfterFreezing, nullptr, nullptr);
        KTL::FaultHandlerRegistry::add(KTL::FaultKind::AccessFault, handler);
        if (KTL::isProcessConfigFrozen())
            crashWithInfo(reasonFrozenWhileRegistering, nullptr, nullptr);
        // What the registry did not take is destroyed here.
    });
}

} // namespace ZVN::Wasm
