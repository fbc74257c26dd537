#include "llint/LLIntOpcode.h"

namespace ZVN {

const OpcodeName opcodeNames[numberOfOpcodeIDs] = {
#define ZVN_OPCODE_NAME(name, id, length) { #name, sizeof(#name) },
    FOR_EACH_LLINT_BYTECODE(ZVN_OPCODE_NAME) FOR_EACH_LLINT_LABEL(ZVN_OPCODE_NAME)
#undef ZVN_OPCODE_NAME
};

const uint8_t opcodeLengths[numberOfBytecodeIDs] = {
#define ZVN_OPCODE_LENGTH(name, id, length) length,
    FOR_EACH_LLINT_BYTECODE(ZVN_OPCODE_LENGTH)
#undef ZVN_OPCODE_LENGTH
};

// The list runs in id order with no gaps.
#define ZVN_CHECK_OPCODE_ORDER(name, id, length) +1
static_assert(0 FOR_EACH_LLINT_BYTECODE(ZVN_CHECK_OPCODE_ORDER) == numberOfBytecodeIDs);
static_assert(0 FOR_EACH_LLINT_BYTECODE(ZVN_CHECK_OPCODE_ORDER) FOR_EACH_LLINT_LABEL(ZVN_CHECK_OPCODE_ORDER) == numberOfOpcodeIDs);
#undef ZVN_CHECK_OPCODE_ORDER
static_assert(op_unsigned == numberOfBytecodeIDs - 1 && llint_program_prologue == numberOfBytecodeIDs);
static_assert(wasm_ipint_call_return_location == numberOfOpcodeIDs - 1);
static_assert(op_wide16 == 131 && op_wide32 == 133 && op_catch == 19);

} // namespace ZVN
