#include "tools/FuzzerAgent.h"

#include "heap/tests/HeapTestSupport.h"

#include <gtest/gtest.h>

namespace ZVN {
namespace {

TEST(PredictionFileCreatingFuzzerAgent, LogsEveryServedPredictionAndKeepsIt)
{
    PredictionFileCreatingFuzzerAgent agent;
    FuzzerOpcode served[] = {
        FuzzerOpcode::op_tail_call_varargs,
        FuzzerOpcode::op_call_varargs,
        FuzzerOpcode::op_construct_varargs,
        FuzzerOpcode::op_super_construct_varargs,
        FuzzerOpcode::op_construct,
        FuzzerOpcode::op_super_construct,
        FuzzerOpcode::op_tail_call,
        FuzzerOpcode::op_call_direct_eval,
        FuzzerOpcode::op_get_by_id,
        FuzzerOpcode::op_get_length,
        FuzzerOpcode::op_call,
        FuzzerOpcode::op_call_ignore_result,
        FuzzerOpcode::op_get_from_scope,
        FuzzerOpcode::op_get_by_val_with_this,
        FuzzerOpcode::op_get_by_val,
        FuzzerOpcode::op_to_this,
        FuzzerOpcode::op_enumerator_get_by_val,
        FuzzerOpcode::op_get_argument,
        FuzzerOpcode::op_get_from_arguments,
        FuzzerOpcode::op_get_by_id_with_this,
    };
    std::string expected;
    testing::internal::CaptureStderr();
    unsigned index = 0;
    for (FuzzerOpcode opcode : served) {
        SpeculatedType prediction = 0xabc0000000000000ull | index;
        EXPECT_EQ(agent.getPrediction({ String("caf\xe9"), index, opcode }, prediction), prediction);
        char line[64];
        snprintf(line, sizeof(line), "caf\xc3\xa9#%u:%llx\n", index, static_cast<unsigned long long>(prediction));
        expected += line;
        ++index;
    }
    EXPECT_EQ(agent.getPrediction({ String("f"), 7, FuzzerOpcode::op_get_by_id }, 0), 0u);
    expected += "f#7:0\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

TEST(PredictionFileCreatingFuzzerAgent, AnyOtherOpcodeEndsTheProcess)
{
    for (FuzzerOpcode opcode : { FuzzerOpcode::op_enter, FuzzerOpcode::op_add, FuzzerOpcode::op_ret }) {
        EXPECT_CRASH_REASON({
            PredictionFileCreatingFuzzerAgent agent;
            agent.getPrediction({ String("f"), 0, opcode }, 1);
        },
            69);
    }
}

} // namespace
} // namespace ZVN
