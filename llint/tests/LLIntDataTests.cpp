#include "heap/HeapCrash.h"
#include "llint/LLIntData.h"
#include "llint/LLIntSlowPaths.h"
#include "llint/LLIntThunks.h"
#include "llint/tests/LLIntTestSupport.h"
#include "runtime/options/Options.h"
#include "runtime/vm/Initialization.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace ZVN {
namespace {

using LLInt::OpcodeSize;

const LLInt::OpcodeMap& narrowMap() { return LLInt::opcodeMap(OpcodeSize::Narrow); }
const LLInt::OpcodeMap& wide16Map() { return LLInt::opcodeMap(OpcodeSize::Wide16); }
const LLInt::OpcodeMap& wide32Map() { return LLInt::opcodeMap(OpcodeSize::Wide32); }

class LLIntData : public testing::Test {
protected:
    void SetUp() override { LLIntTest::vm(); }
};

TEST_F(LLIntData, EveryIdHasAHandlerInEveryMap)
{
    for (unsigned id = 0; id < numberOfOpcodeIDs; ++id) {
        EXPECT_NE(narrowMap()[id], 0u) << opcodeName(id);
        EXPECT_NE(wide16Map()[id], 0u) << opcodeName(id);
        EXPECT_NE(wide32Map()[id], 0u) << opcodeName(id);
    }
    // The maps sit at the start of their page.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&narrowMap()[0]) % 16384, 0u);
    EXPECT_EQ(&wide16Map()[0], &narrowMap()[numberOfOpcodeIDs]);
    EXPECT_EQ(&wide32Map()[0], &wide16Map()[numberOfOpcodeIDs]);
}

TEST_F(LLIntData, BytecodesShareThePlaceholderAndWideFormsTrapWhereThereAreNone)
{
    const uintptr_t placeholder = narrowMap()[op_enter];
    const uintptr_t trap = wide16Map()[op_wide16];
    EXPECT_NE(placeholder, trap);
    for (unsigned id = 0; id < numberOfBytecodeIDs; ++id) {
        SCOPED_TRACE(opcodeName(id));
        if (id == op_wide16 || id == op_wide32) {
            EXPECT_NE(narrowMap()[id], placeholder);
            EXPECT_NE(narrowMap()[id], trap);
            EXPECT_EQ(wide16Map()[id], trap);
            EXPECT_EQ(wide32Map()[id], trap);
        } else if (id == op_create_generator_frame_environment || id == op_yield || id == op_is_big_int) {
            EXPECT_EQ(narrowMap()[id], trap);
            EXPECT_EQ(wide16Map()[id], trap);
        } else {
            EXPECT_EQ(narrowMap()[id], placeholder);
            EXPECT_EQ(wide16Map()[id], placeholder);
            EXPECT_EQ(wide32Map()[id], placeholder);
        }
    }
    // Labels with a wide form, and labels without one.
    for (unsigned id : { llint_generic_return_point, op_call_return_location, op_call_direct_eval_slow_return_location }) {
        EXPECT_NE(wide16Map()[id], trap) << opcodeName(id);
        EXPECT_NE(wide32Map()[id], trap) << opcodeName(id);
    }
    for (unsigned id : { llint_program_prologue, llint_throw_from_slow_path_trampoline, llint_handle_uncaught_exception, llint_default_call_trampoline,
             js_trampoline_llint_function_for_construct_arity_check_tag }) {
        EXPECT_NE(narrowMap()[id], trap) << opcodeName(id);
        EXPECT_EQ(wide16Map()[id], trap) << opcodeName(id);
        EXPECT_EQ(wide32Map()[id], trap) << opcodeName(id);
    }
    for (unsigned id : { loop_osr_entry_gate, ipint_entry, ipint_catch_entry, js_trampoline_op_call, wasm_ipint_call_return_location })
        EXPECT_EQ(narrowMap()[id], trap) << opcodeName(id);
}

TEST_F(LLIntData, ExceptionAreaIsAllBreakpoints)
{
    for (unsigned i = 0; i < KTL::Config::InterpreterArea::exceptionInstructionsSize; ++i)
        EXPECT_EQ(LLInt::exceptionInstructions()[i], 0xCC) << i;
    EXPECT_EQ(LLInt::exceptionResult().a, reinterpret_cast<uint64_t>(LLInt::exceptionInstructions()));
    EXPECT_EQ(LLInt::exceptionResult().b, ~uint64_t(0));
    // Executed, the bytes trap; dispatched, their opcode id is the throw
    // trampoline's.
    static_assert(llint_throw_from_slow_path_trampoline == 0xCC);
    EXPECT_EQ(narrowMap()[LLInt::exceptionInstructions()[0]], reinterpret_cast<uintptr_t>(LLInt::getCodePtr(llint_throw_from_slow_path_trampoline)));
}

TEST_F(LLIntData, CallEntriesFollowTheJITDecision)
{
    if (Options::useJIT()) {
        EXPECT_EQ(LLInt::defaultCallEntry(), LLInt::defaultCallThunk().code().address());
        EXPECT_EQ(LLInt::unlinkedCallEntry(), LLInt::unlinkedCallThunk().code().address());
        EXPECT_EQ(LLInt::arityFixupEntry(), LLInt::arityFixupThunk().code().address());
    } else {
        EXPECT_EQ(LLInt::defaultCallEntry(), narrowMap()[llint_default_call_trampoline]);
        EXPECT_EQ(LLInt::unlinkedCallEntry(), narrowMap()[llint_unlinked_call_trampoline]);
        EXPECT_EQ(LLInt::arityFixupEntry(), 0u);
    }
}

TEST_F(LLIntData, WasmTableBasesFollowTheOption)
{
    const uintptr_t* bases = g_config.interpreter.wasmHandlerTableBases;
    for (unsigned i = 0; i < KTL::Config::InterpreterArea::numberOfWasmHandlerTables; ++i) {
        if (!Options::useWasm()) {
            EXPECT_EQ(bases[i], 0u) << i;
            continue;
        }
        EXPECT_NE(bases[i], 0u) << i;
        EXPECT_EQ(bases[i] % 256, 0u) << i;
        // Each handler traps.
        EXPECT_EQ(*reinterpret_cast<const uint8_t*>(bases[i]), 0xCC) << i;
        if (i) {
            EXPECT_GT(bases[i], bases[i - 1]);
        }
    }
    if (Options::useWasm()) {
        // The 0xFB table starts after the 256 main handlers.
        EXPECT_EQ(bases[1], bases[0] + 256 * 256);
    }
}

TEST(LLIntDataWhenVMEntryIsDisallowed, TheMapsStayEmpty)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            g_config.vmEntryDisallowed = 1;
            ZVN::initialize();
            bool empty = true;
            for (unsigned id = 0; id < numberOfOpcodeIDs; ++id)
                empty &= !narrowMap()[id] && !wide16Map()[id] && !wide32Map()[id];
            empty &= !LLInt::exceptionInstructions()[0];
            exit(empty ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Death tests: the dispatch starts from a hand-made instruction stream.
void printCrashReason(int reason) { fprintf(stderr, "crash reason %d\n", reason); }

[[noreturn]] void dispatch(const uint8_t* instructions)
{
    setCrashReasonObserverForTesting(printCrashReason);
    static uint64_t frame[8];
    llintTestDispatch(reinterpret_cast<const void*>(narrowMap()[instructions[0]]), instructions, reinterpret_cast<CallFrame*>(&frame[4]));
}

TEST_F(LLIntData, DispatchOfABytecodeReachesThePlaceholderInEveryWidth)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const uint8_t narrow[] = { op_add, 1, 2, 3, 0, 0 };
    static const uint8_t wide16[] = { op_wide16, op_get_by_id, 0, 0 };
    static const uint8_t wide32[] = { op_wide32, op_ret, 0, 0, 0, 0 };
    EXPECT_EXIT(dispatch(narrow), testing::KilledBySignal(SIGABRT), "no handler for opcode op_add yet\n(.|\n)*crash reason 1901");
    EXPECT_EXIT(dispatch(wide16), testing::KilledBySignal(SIGABRT), "no handler for opcode op_get_by_id yet\n(.|\n)*crash reason 1901");
    EXPECT_EXIT(dispatch(wide32), testing::KilledBySignal(SIGABRT), "no handler for opcode op_ret yet\n(.|\n)*crash reason 1901");
}

TEST_F(LLIntData, WideEntriesWithoutAWideFormTrap)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const uint8_t widePrefixTwice[] = { op_wide16, op_wide32, 0, 0 };
    static const uint8_t noHandler[] = { op_yield, 0 };
    EXPECT_EXIT(dispatch(widePrefixTwice), testing::KilledBySignal(SIGTRAP), "");
    EXPECT_EXIT(dispatch(noHandler), testing::KilledBySignal(SIGTRAP), "");
}

TEST_F(LLIntData, LabelsWithoutCodeEndTheProcessNamingTheLabel)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setCrashReasonObserverForTesting(printCrashReason);
            static uint64_t frame[8];
            llintTestDispatch(LLInt::getCodePtr(llint_default_call_trampoline), nullptr, reinterpret_cast<CallFrame*>(&frame[4]));
        },
        testing::KilledBySignal(SIGABRT), "no code for label llint_default_call_trampoline yet\n(.|\n)*crash reason 1901");
}

} // namespace
} // namespace ZVN
