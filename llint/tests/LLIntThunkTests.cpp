#include "heap/HeapCrash.h"
#include "llint/LLIntData.h"
#include "llint/LLIntThunks.h"
#include "llint/tests/LLIntTestSupport.h"
#include "runtime/options/Options.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace ZVN {
namespace {

using LLInt::OpcodeSize;

class LLIntThunks : public testing::Test {
protected:
    void SetUp() override
    {
        LLIntTest::vm();
        if (!Options::useJIT())
            GTEST_SKIP() << "thunks need the JIT";
    }
};

// The target a jump or return-point thunk loads into r11 before jumping
// through it (41 FF E3); 0 when the code has another shape.
uintptr_t jumpTarget(const CodeRef& thunk)
{
    const uint8_t* code = thunk.code().untaggedPtr<const uint8_t*>();
    uint64_t target = 0;
    size_t jumpAt;
    if (code[0] == 0x49 && code[1] == 0xBB) {
        memcpy(&target, code + 2, 8);
        jumpAt = 10;
    } else if (code[0] == 0x41 && code[1] == 0xBB) {
        uint32_t narrowTarget;
        memcpy(&narrowTarget, code + 2, 4);
        target = narrowTarget;
        jumpAt = 6;
    } else
        return 0;
    if (code[jumpAt] != 0x41 || code[jumpAt + 1] != 0xFF || code[jumpAt + 2] != 0xE3)
        return 0;
    return target;
}

TEST_F(LLIntThunks, JumpThunksLeadToTheirLabelsInTheirWidth)
{
    EXPECT_EQ(jumpTarget(LLInt::opCatchThunk(1)), LLInt::opcodeMap(OpcodeSize::Narrow)[op_catch]);
    EXPECT_EQ(jumpTarget(LLInt::opCatchThunk(2)), LLInt::opcodeMap(OpcodeSize::Wide16)[op_catch]);
    EXPECT_EQ(jumpTarget(LLInt::opCatchThunk(4)), LLInt::opcodeMap(OpcodeSize::Wide32)[op_catch]);
    EXPECT_EQ(jumpTarget(LLInt::genericReturnPointThunk(4)), LLInt::opcodeMap(OpcodeSize::Wide32)[llint_generic_return_point]);
    EXPECT_EQ(jumpTarget(LLInt::callToThrowThunk()), LLInt::opcodeMap(OpcodeSize::Narrow)[llint_throw_during_call_trampoline]);
    EXPECT_EQ(jumpTarget(LLInt::handleUncaughtExceptionThunk()), LLInt::opcodeMap(OpcodeSize::Narrow)[llint_handle_uncaught_exception]);
    EXPECT_EQ(jumpTarget(LLInt::fuzzerReturnEarlyFromLoopHintThunk()), LLInt::opcodeMap(OpcodeSize::Narrow)[fuzzer_return_early_from_loop_hint]);
    EXPECT_EQ(jumpTarget(LLInt::returnLocationThunk(op_get_by_id_return_location, 2)), LLInt::opcodeMap(OpcodeSize::Wide16)[op_get_by_id_return_location]);
    EXPECT_EQ(jumpTarget(LLInt::ipintCatchAllEntryThunk()), LLInt::opcodeMap(OpcodeSize::Narrow)[ipint_catch_all_entry]);
    EXPECT_EQ(jumpTarget(LLInt::ipintEntryThunk()), LLInt::opcodeMap(OpcodeSize::Narrow)[ipint_entry]);
    // Made once: later requests share the code.
    EXPECT_EQ(LLInt::opCatchThunk(2).code(), LLInt::opCatchThunk(2).code());
    EXPECT_NE(LLInt::opCatchThunk(2).executableMemory(), nullptr);
}

TEST_F(LLIntThunks, TwoThreadsAskingForOneReturnLocationGetOneThunk)
{
    for (OpcodeID id : { op_call_return_location, op_iterator_next_return_location, op_async_iterator_next_return_location }) {
        CodePtr first;
        CodePtr second;
        std::thread a([&] { first = LLInt::returnLocationThunk(id, 4).code(); });
        std::thread b([&] { second = LLInt::returnLocationThunk(id, 4).code(); });
        a.join();
        b.join();
        EXPECT_TRUE(first);
        EXPECT_EQ(first, second) << opcodeName(id);
        EXPECT_EQ(jumpTarget(LLInt::returnLocationThunk(id, 4)), LLInt::opcodeMap(OpcodeSize::Wide32)[id]);
    }
}

TEST_F(LLIntThunks, WidthsAndIdsOutsideTheirRanges)
{
    EXPECT_FALSE(LLInt::returnLocationThunk(op_call_return_location, 3));
    EXPECT_FALSE(LLInt::returnLocationThunk(op_call_return_location, 8));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setCrashReasonObserverForTesting([](int reason) { fprintf(stderr, "crash reason %d\n", reason); });
            LLInt::returnLocationThunk(op_call_direct_eval_slow_return_location, 1);
        },
        testing::KilledBySignal(SIGABRT), "crash reason 783");
    EXPECT_EXIT(LLInt::opCatchThunk(3), testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(LLInt::genericReturnPointThunk(0), testing::KilledBySignal(SIGABRT), "");
}

TEST_F(LLIntThunks, TheWide16CatchThunkRunsTheWide16CatchHandler)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const uint8_t instruction[] = { op_wide16, op_catch, 0, 0, 0, 0, 0, 0 };
    EXPECT_EXIT(
        {
            static uint64_t frame[8];
            llintTestDispatch(LLInt::opCatchThunk(2).code().untaggedPtr(), instruction, reinterpret_cast<CallFrame*>(&frame[4]));
        },
        testing::KilledBySignal(SIGABRT), "no handler for opcode op_catch yet");
}

TEST_F(LLIntThunks, ArityFixupMovesTheFrameDownAndFillsUndefined)
{
    const uint64_t undefined = JSValue::encode(jsUndefined());
    constexpr uint64_t returnAddressMark = 0xdead;
    for (uint32_t missing : { 1u, 2u, 3u, 4u }) {
        for (uint32_t wordsLess5 : { 0u, 3u }) {
            SCOPED_TRACE(testing::Message() << missing << " missing, " << wordsLess5 << " words less 5");
            uint64_t stack[40];
            for (unsigned i = 0; i < 40; ++i)
                stack[i] = 1000 + i;
            // The model: the words from two below the stack pointer, after the
            // call's return address is popped, are the frame.
            uint64_t model[40];
            memcpy(model, stack, sizeof(model));
            model[23] = returnAddressMark;
            int sp = 24;
            int cursor = sp - 2;
            uint32_t count = wordsLess5 + 5;
            uint32_t n = missing;
            if (n & 1) {
                model[cursor + count] = undefined;
                ++count;
                n &= ~1u;
            }
            if (n) {
                sp -= n;
                for (uint32_t k = 0; k < count; ++k)
                    model[cursor + k - n] = model[cursor + k];
                for (uint32_t j = 0; j < n; ++j)
                    model[cursor + count - n + j] = undefined;
            }
            uint64_t* result = llintTestRunArityFixup(LLInt::arityFixupThunk().code().untaggedPtr(), &stack[24], missing, wordsLess5);
            EXPECT_EQ(result, &stack[sp]);
            for (unsigned i = 0; i < 40; ++i) {
                // Words that held the return address hold it or a copy of it.
                if (model[i] == returnAddressMark || (i == 23 && n))
                    continue;
                EXPECT_EQ(stack[i], model[i]) << i;
            }
        }
    }
}

TEST(LLIntThunksWithoutJIT, CatchEntriesAreTheLabelsThemselves)
{
    LLIntTest::vm();
    if (Options::useJIT())
        GTEST_SKIP() << "the JIT is on";
    CodeRef entry = LLInt::ipintCatchEntryThunk();
    EXPECT_EQ(entry.code().untaggedPtr(), LLInt::getCodePtr(ipint_catch_entry));
    EXPECT_EQ(entry.executableMemory(), nullptr);
    EXPECT_EQ(LLInt::ipintTableCatchAllrefEntryThunk().code().untaggedPtr(), LLInt::getCodePtr(ipint_table_catch_allref_entry));
    EXPECT_EQ(LLInt::handleUncaughtExceptionEntry(), LLInt::getCodePtr(llint_handle_uncaught_exception));
}

} // namespace
} // namespace ZVN
