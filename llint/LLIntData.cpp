#include "llint/LLIntData.h"

#include "heap/HeapCrash.h"
#include "heap/MarkedBlock.h"
#include "interpreter/CallFrame.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/ProcessConfig.h"
#include "llint/LLIntEntry.h"
#include "llint/LLIntOffsets.h"
#include "llint/LLIntThunks.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

#include <cstddef>
#include <cstring>

extern "C" {
// LowLevelInterpreter.S
void llint_op_wide16();
void llint_op_wide32();
void llint_unimplemented_opcode();
void llint_label_stubs();
void llint_fatal_trap();
void llint_throw_from_slow_path_trampoline();
void llint_throw_during_call_trampoline();
void llint_get_host_call_return_value();
void llint_handle_uncaught_exception();

#define ZVN_DECLARE_WASM_TABLE(name) \
    extern const uint8_t name[];     \
    extern const uintptr_t name##_handlers[];
ZVN_DECLARE_WASM_TABLE(ipint_dispatch_base)
ZVN_DECLARE_WASM_TABLE(ipint_gc_dispatch_base)
ZVN_DECLARE_WASM_TABLE(ipint_conversion_dispatch_base)
ZVN_DECLARE_WASM_TABLE(ipint_simd_dispatch_base)
ZVN_DECLARE_WASM_TABLE(ipint_atomic_dispatch_base)
ZVN_DECLARE_WASM_TABLE(ipint_argument_dispatch_base)
ZVN_DECLARE_WASM_TABLE(ipint_slow_argument_dispatch_base)
ZVN_DECLARE_WASM_TABLE(ipint_mint_argument_dispatch_base)
ZVN_DECLARE_WASM_TABLE(ipint_mint_result_dispatch_base)
#undef ZVN_DECLARE_WASM_TABLE
}

namespace ZVN::LLInt {

// The layout the machine code and compiled code rely on.
static_assert(KTL::Config::InterpreterArea::numberOfOpcodeIDs == numberOfOpcodeIDs);
static_assert(offsetof(KTL::Config, interpreter) == Config_interpreter);
static_assert(offsetof(KTL::Config::InterpreterArea, opcodeMaps) == InterpreterArea_narrowMap);
static_assert(offsetof(KTL::Config::InterpreterArea, opcodeMaps) + sizeof(OpcodeMap) == InterpreterArea_wide16Map);
static_assert(offsetof(KTL::Config::InterpreterArea, opcodeMaps) + 2 * sizeof(OpcodeMap) == InterpreterArea_wide32Map);
static_assert(offsetof(KTL::Config::InterpreterArea, wasmHandlerTableBases) == InterpreterArea_wasmHandlerTableBases);
static_assert(VM::offsetOfTopCallFrame() == VM_topCallFrame);
static_assert(VM::offsetOfTopEntryFrame() == VM_topEntryFrame);
static_assert(VM::offsetOfSoftStackLimit() == VM_softStackLimit);
static_assert(VM::offsetOfCallFrameForCatch() == VM_callFrameForCatch);
static_assert(VM::offsetOfTargetMachinePCForThrow() == VM_targetMachinePCForThrow);
static_assert(VM::offsetOfTargetInterpreterPCForThrow() == VM_targetInterpreterPCForThrow);
static_assert(VM::offsetOfHostCallReturnValue() == VM_hostCallReturnValue);
static_assert(VM::offsetOfLastStackTop() == VM_lastStackTop);
static_assert(static_cast<int>(CallFrameSlot::callerFrame) * 8 == CallFrame_callerFrame);
static_assert(static_cast<int>(CallFrameSlot::returnPC) * 8 == CallFrame_returnPC);
static_assert(static_cast<int>(CallFrameSlot::codeBlock) * 8 == CallFrame_codeBlock);
static_assert(static_cast<int>(CallFrameSlot::callee) * 8 == CallFrame_callee);
static_assert(static_cast<int>(CallFrameSlot::argumentCountIncludingThis) * 8 == CallFrame_argumentCountIncludingThis);
static_assert(static_cast<int>(CallFrameSlot::thisArgument) * 8 == CallFrame_thisArgument);
static_assert(static_cast<int>(CallFrameSlot::firstArgument) * 8 == CallFrame_firstArgument);
static_assert(sizeof(VMEntryRecord) == VMEntryRecord_size);
static_assert(offsetof(VMEntryRecord, vm) == VMEntryRecord_vm);
static_assert(offsetof(VMEntryRecord, context) == VMEntryRecord_context);
static_assert(offsetof(VMEntryRecord, previousTopCallFrame) == VMEntryRecord_previousTopCallFrame);
static_assert(offsetof(VMEntryRecord, previousTopEntryFrame) == VMEntryRecord_previousTopEntryFrame);
static_assert(offsetof(VMEntryRecord, calleeSaveBuffer) == VMEntryRecord_calleeSaveBuffer);
static_assert(offsetof(EntryFrameDescription, codeBlock) == EntryFrameDescription_codeBlock);
static_assert(offsetof(EntryFrameDescription, callee) == EntryFrameDescription_callee);
static_assert(offsetof(EntryFrameDescription, argumentCountIncludingThis) == EntryFrameDescription_argumentCountIncludingThis);
static_assert(offsetof(EntryFrameDescription, callSiteIndex) == EntryFrameDescription_callSiteIndex);
static_assert(offsetof(EntryFrameDescription, thisValue) == EntryFrameDescription_thisValue);
static_assert(offsetof(EntryFrameDescription, context) == EntryFrameDescription_context);
static_assert(offsetof(EntryFrameDescription, paddedArgumentCount) == EntryFrameDescription_paddedArgumentCount);
static_assert(offsetof(EntryFrameDescription, arguments) == EntryFrameDescription_arguments);
static_assert(offsetof(EntryFrameDescription, globalObject) == EntryFrameDescription_globalObject);
static_assert(sizeof(EntryFrameDescription) == EntryFrameDescription_size);
static_assert(MarkedBlock::blockSize == 16384 && -MarkedBlock_mask == 16384);
static_assert(offsetof(MarkedBlock::Header, m_vm) == MarkedBlock_vm);
static_assert(JSValue::encode(jsUndefined()) == EncodedUndefinedValue);

static constexpr int engineInitializedTwiceCrashReason = 158;

static uintptr_t s_unlinkedCallEntry;

uintptr_t unlinkedCallEntry() { return s_unlinkedCallEntry; }

static uintptr_t address(void (*function)()) { return reinterpret_cast<uintptr_t>(function); }

static uintptr_t labelStub(unsigned id)
{
    constexpr unsigned stubSize = 16;
    return address(llint_label_stubs) + stubSize * (id - numberOfBytecodeIDs);
}

// Bytecodes without a handler at all.
static bool hasNoHandler(unsigned id) { return id == op_create_generator_frame_environment || id == op_yield || id == op_is_big_int; }

void fillOpcodeMaps(OpcodeMap& narrow, OpcodeMap& wide16, OpcodeMap& wide32)
{
    const uintptr_t trap = address(llint_fatal_trap);
    for (unsigned id = 0; id < numberOfOpcodeIDs; ++id) {
        uintptr_t narrowHandler = trap;
        uintptr_t wideHandler = trap;
        if (isBytecodeID(id)) {
            if (id == op_wide16)
                narrowHandler = address(llint_op_wide16);
            else if (id == op_wide32)
                narrowHandler = address(llint_op_wide32);
            else if (!hasNoHandler(id))
                narrowHandler = wideHandler = address(llint_unimplemented_opcode);
        } else {
            switch (id) {
            case llint_generic_return_point:
                narrowHandler = wideHandler = labelStub(id);
                break;
            case llint_throw_from_slow_path_trampoline:
                narrowHandler = address(::llint_throw_from_slow_path_trampoline);
                break;
            case llint_throw_during_call_trampoline:
                narrowHandler = address(::llint_throw_during_call_trampoline);
                break;
            case llint_get_host_call_return_value:
                narrowHandler = address(::llint_get_host_call_return_value);
                break;
            case llint_handle_uncaught_exception:
                narrowHandler = address(::llint_handle_uncaught_exception);
                break;
            case loop_osr_entry_gate:
                break;
            default:
                if (id >= op_call_return_location && id <= op_call_direct_eval_slow_return_location)
                    narrowHandler = wideHandler = labelStub(id);
                else if (id >= js_to_wasm_wrapper_entry && id <= js_trampoline_op_call_direct_eval_slow)
                    break; // WebAssembly entries and the cache-miss continuations' map entries trap.
                else if (id >= wasm_trampoline_wasm_ipint_call)
                    break; // WebAssembly labels: trap in every width.
                else
                    narrowHandler = labelStub(id);
            }
        }
        narrow[id] = narrowHandler;
        wide16[id] = wideHandler;
        wide32[id] = wideHandler;
    }
    // Maps filled after initialisation completed: the engine's one-time
    // initialisation ran twice, which ends the process with its reason.
    if (g_config.engineInitialized)
        crashWithReason(engineInitializedTwiceCrashReason);
}

namespace {

struct WasmHandlerTable {
    const uint8_t* base;
    const uintptr_t* handlers;
    unsigned count;
    unsigned stride;
};

// The five tables whose bases are recorded, then the four auxiliary ones.
const WasmHandlerTable wasmHandlerTables[] = {
    { ipint_dispatch_base, ipint_dispatch_base_handlers, 256, 256 },
    { ipint_gc_dispatch_base, ipint_gc_dispatch_base_handlers, 31, 256 },
    { ipint_conversion_dispatch_base, ipint_conversion_dispatch_base_handlers, 18, 256 },
    { ipint_simd_dispatch_base, ipint_simd_dispatch_base_handlers, 256, 256 },
    { ipint_atomic_dispatch_base, ipint_atomic_dispatch_base_handlers, 79, 256 },
    { ipint_argument_dispatch_base, ipint_argument_dispatch_base_handlers, 19, 64 },
    { ipint_slow_argument_dispatch_base, ipint_slow_argument_dispatch_base_handlers, 28, 64 },
    { ipint_mint_argument_dispatch_base, ipint_mint_argument_dispatch_base_handlers, 19, 64 },
    { ipint_mint_result_dispatch_base, ipint_mint_result_dispatch_base_handlers, 19, 64 },
};

} // namespace

void fillWasmHandlerTableBases(uintptr_t (&bases)[KTL::Config::InterpreterArea::numberOfWasmHandlerTables])
{
    for (unsigned i = 0; i < KTL::Config::InterpreterArea::numberOfWasmHandlerTables; ++i)
        bases[i] = reinterpret_cast<uintptr_t>(wasmHandlerTables[i].base);
    for (const WasmHandlerTable& table : wasmHandlerTables) {
        for (unsigned i = 0; i < table.count; ++i)
            RELEASE_ASSERT(table.handlers[i] == reinterpret_cast<uintptr_t>(table.base) + i * table.stride);
    }
}

static void checkPageSize()
{
    size_t page = KTL::pageSize();
    RELEASE_ASSERT(((page + 16383) & ~size_t(16383)) == 16384);
}

void initialize()
{
    checkPageSize();
    auto& area = g_config.interpreter;
    if (g_config.vmEntryDisallowed) {
        RELEASE_ASSERT(!(16384 % KTL::pageSize()));
        return;
    }
    fillOpcodeMaps(area.opcodeMaps[0], area.opcodeMaps[1], area.opcodeMaps[2]);
    if (Options::useWasm())
        fillWasmHandlerTableBases(area.wasmHandlerTableBases);
    checkPageSize();
    if (Options::useWasm()) {
        for (unsigned i = 0; i < KTL::Config::InterpreterArea::numberOfWasmHandlerTables; ++i)
            RELEASE_ASSERT(area.wasmHandlerTableBases[i] == wasmHandlerTables[i].handlers[0]);
    }
    memset(area.exceptionInstructions, 0xCC, sizeof(area.exceptionInstructions));
    if (Options::useJIT()) {
        area.defaultCallEntry = defaultCallThunk().code().address();
        s_unlinkedCallEntry = unlinkedCallThunk().code().address();
        area.arityFixupEntry = arityFixupThunk().code().address();
    } else {
        area.defaultCallEntry = area.opcodeMaps[0][llint_default_call_trampoline];
        s_unlinkedCallEntry = area.opcodeMaps[0][llint_unlinked_call_trampoline];
    }
}

} // namespace ZVN::LLInt
