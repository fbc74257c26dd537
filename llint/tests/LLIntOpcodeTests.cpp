#include "llint/LLIntOpcode.h"

#include <cstring>
#include <gtest/gtest.h>

namespace ZVN {
namespace {

TEST(LLIntOpcode, NamesAndIdsAgreeAcrossTheWholeTable)
{
    struct Case {
        unsigned id;
        const char* name;
    };
    const Case cases[] = {
        { 0, "op_tail_call_varargs" },
        { 19, "op_catch" },
        { 51, "op_iterator_close_check" },
        { 131, "op_wide16" },
        { 133, "op_wide32" },
        { 195, "op_unsigned" },
        { 196, "llint_program_prologue" },
        { 204, "llint_throw_from_slow_path_trampoline" },
        { 210, "llint_default_call_trampoline" },
        { 224, "llint_handle_uncaught_exception" },
        { 249, "op_call_direct_eval_slow_return_location" },
        { 254, "ipint_entry" },
        { 276, "js_trampoline_llint_function_for_construct_arity_check_tag" },
        { 281, "wasm_ipint_call_return_location" },
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(opcodeName(c.id), c.name) << c.id;
        EXPECT_EQ(opcodeNames[c.id].sizeWithNul, strlen(c.name) + 1);
    }
    EXPECT_EQ(opcodeName(numberOfOpcodeIDs), nullptr);
    for (unsigned id = 0; id < numberOfOpcodeIDs; ++id) {
        ASSERT_NE(opcodeNames[id].name, nullptr);
        EXPECT_EQ(strlen(opcodeNames[id].name) + 1, opcodeNames[id].sizeWithNul);
    }
}

TEST(LLIntOpcode, NarrowLengths)
{
    EXPECT_EQ(opcodeLengths[op_iterator_next], 11);
    EXPECT_EQ(opcodeLengths[op_get_by_id], 6);
    EXPECT_EQ(opcodeLengths[op_enter], 1);
    EXPECT_EQ(opcodeLengths[op_jmp], 0);
    EXPECT_EQ(opcodeLengths[op_ret], 0);
    EXPECT_EQ(opcodeLengths[op_unsigned], 4);
}

} // namespace
} // namespace ZVN
