#include "heap/HeapCrash.h"
#include "llint/LLIntSlowPaths.h"
#include "llint/tests/LLIntTestSupport.h"
#include "runtime/error/Error.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ZVN {
namespace {

using namespace LLInt;
using namespace KTL::StringLiterals;

TEST(LLIntOperands, RegisterOperandsSplitAtEachWidthsThreshold)
{
    struct Case {
        std::vector<uint8_t> instruction;
        int32_t expected;
    };
    const Case cases[] = {
        { { op_mov, 15 }, 15 },
        { { op_mov, 16 }, firstConstantRegisterIndex },
        { { op_mov, 17 }, firstConstantRegisterIndex + 1 },
        { { op_mov, 0x7f }, firstConstantRegisterIndex + 0x7f - 16 },
        { { op_mov, 0x80 }, -128 },
        { { op_mov, 0xff }, -1 },
        { { op_wide16, op_mov, 63, 0 }, 63 },
        { { op_wide16, op_mov, 64, 0 }, firstConstantRegisterIndex },
        { { op_wide16, op_mov, 0xff, 0xff }, -1 },
        { { op_wide16, op_mov, 0x00, 0x80 }, -32768 },
        { { op_wide32, op_mov, 0xff, 0xff, 0xff, 0x3f }, 0x3fffffff },
        { { op_wide32, op_mov, 0x00, 0x00, 0x00, 0x40 }, firstConstantRegisterIndex },
        { { op_wide32, op_mov, 0xfe, 0xff, 0xff, 0xff }, -2 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(registerOperand(c.instruction.data(), 1), c.expected) << int(c.instruction[0]) << " " << int(c.instruction[c.instruction.size() - 1]);
        EXPECT_EQ(opcodeOf(c.instruction.data()), op_mov);
    }
    // Operand k of each width, and unsigned operands stay unsigned.
    const uint8_t narrow[] = { op_add, 1, 0x90, 3 };
    EXPECT_EQ(unsignedOperand(narrow, 2), 0x90u);
    EXPECT_EQ(registerOperand(narrow, 3), 3);
    const uint8_t wide16[] = { op_wide16, op_add, 1, 0, 0x34, 0x92, 3, 0 };
    EXPECT_EQ(unsignedOperand(wide16, 2), 0x9234u);
    EXPECT_EQ(registerOperand(wide16, 3), 3);
    const uint8_t wide32[] = { op_wide32, op_add, 1, 0, 0, 0, 0x78, 0x56, 0x34, 0x92 };
    EXPECT_EQ(unsignedOperand(wide32, 2), 0x92345678u);
    EXPECT_EQ(instructionSize(wide32), OpcodeSize::Wide32);
}

TEST(LLIntMetadata, RecordsAreFoundThroughEitherOffsetArray)
{
    std::vector<uint64_t> storage(80000 / 8 + 64);
    uint8_t* table = reinterpret_cast<uint8_t*>(storage.data());
    auto setOffset16 = [&](unsigned opcode, uint16_t offset) { memcpy(table + 2 * opcode, &offset, 2); };
    auto setOffset32 = [&](unsigned opcode, uint32_t offset) { memcpy(table + 2 * metadataOffsetHeaderEntries + 4 * opcode, &offset, 4); };
    setOffset16(op_get_by_id, 0x200);
    // Past 65535: the 16-bit entry is 0 and the 32-bit one holds the offset.
    setOffset32(op_put_by_id, 70000);
    setOffset16(op_get_by_val, 0x301);
    EXPECT_EQ(metadataRecord(table, op_get_by_id, 3, 16, 8), table + 0x200 + 48);
    EXPECT_EQ(metadataRecord(table, op_put_by_id, 1, 24, 8), table + 70000 + 24);
    // Four-byte records are rounded up to their alignment.
    EXPECT_EQ(metadataRecord(table, op_get_by_val, 0, 16, 4), table + 0x304);
    EXPECT_EQ(metadataRecord(table, op_jneq_ptr, 0, 1, 1), table);
}

// A frame with room for locals, a code block's instructions, constants and
// metadata with four value profiles below it.
class LLIntSlowPathScope : public testing::Test {
protected:
    void SetUp() override
    {
        code.instructions = instructions;
        code.instructionsSize = sizeof(instructions);
        code.constants = constants;
        code.constantCount = 2;
        code.metadataTable = metadata + 4 * 24;
        code.globalObject = LLIntTest::globalObject();
        code.vm = &LLIntTest::vm();
        for (uint64_t& r : registers)
            r = JSValue::encode(jsNumber(-7));
        for (uint8_t& byte : metadata)
            byte = 0;
        code.vm->clearPendingException();
    }
    void TearDown() override
    {
        code.vm->topCallFrame = nullptr;
        code.vm->clearPendingException();
    }

    CallFrame* frame() { return CallFrame::fromRegisters(&registers[16]); }
    EncodedJSValue bucket(unsigned profile) { return *reinterpret_cast<EncodedJSValue*>(code.metadataTable - 24 - 8 * profile); }

    // [op_add dst=-1 lhs=15 rhs=const0 profile=1], then a wide16 form.
    uint8_t instructions[16] = { op_nop, op_nop, op_add, 0xff, 15, 16, 1, 0, op_wide16, op_add, 0xfe, 0xff, 64, 0, 65, 0 };
    EncodedJSValue constants[2] = { JSValue::encode(jsNumber(100)), JSValue::encode(jsNumber(200)) };
    uint8_t metadata[4 * 24 + 64];
    uint64_t registers[32];
    InterpretedCode code;
};

TEST_F(LLIntSlowPathScope, RecordsTheFrameAndReadsOperands)
{
    frame()->r(15) = JSValue::encode(jsNumber(3));
    SlowPathScope scope(frame(), instructions + 2, code);
    EXPECT_EQ(code.vm->topCallFrame, frame());
    EXPECT_EQ(frame()->callSiteIndex(), 2u);
    EXPECT_EQ(scope.operand(2), jsNumber(3));
    EXPECT_EQ(scope.operand(3), jsNumber(100));
    SlowPathReturnType result = scope.doneProfiled(1, 4, jsNumber(103));
    EXPECT_EQ(result.a, reinterpret_cast<uint64_t>(instructions + 2));
    EXPECT_EQ(result.b, 0u);
    EXPECT_EQ(frame()->r(-1), JSValue::encode(jsNumber(103)));
    EXPECT_EQ(bucket(1), JSValue::encode(jsNumber(103)));

    SlowPathScope wide(frame(), instructions + 8, code);
    EXPECT_EQ(frame()->callSiteIndex(), 8u);
    EXPECT_EQ(wide.registerOperand(1), -2);
    EXPECT_EQ(wide.operand(2), jsNumber(100));
    EXPECT_EQ(wide.operand(3), jsNumber(200));
}

TEST_F(LLIntSlowPathScope, AThrowingSlowPathLeavesDestinationAndProfileAlone)
{
    auto throwingSlowPath = [&](CallFrame* callFrame, const uint8_t* pc) {
        SlowPathScope scope(callFrame, pc, code);
        throwTypeError(scope.globalObject(), scope.throwScope(), "failed"_s);
        if (scope.exceptionPending())
            return scope.exception();
        return scope.doneProfiled(1, 4, jsNumber(1));
    };
    SlowPathReturnType result = throwingSlowPath(frame(), instructions + 2);
    EXPECT_EQ(result.b, exceptionStatus);
    EXPECT_EQ(result.a, reinterpret_cast<uint64_t>(exceptionInstructions()));
    EXPECT_EQ(frame()->r(-1), JSValue::encode(jsNumber(-7)));
    EXPECT_EQ(bucket(1), 0u);
    EXPECT_TRUE(code.vm->hasPendingException());
}

void printSlowPathCrashReason(int reason) { fprintf(stderr, "crash reason %d\n", reason); }

TEST_F(LLIntSlowPathScope, APCOutsideTheCodeOrAConstantPastTheTableEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setCrashReasonObserverForTesting(printSlowPathCrashReason);
            SlowPathScope scope(frame(), instructions + sizeof(instructions), code);
        },
        testing::KilledBySignal(SIGABRT), "crash reason 330");
    const uint8_t pastTheConstants[] = { op_mov, 0xff, 18 };
    EXPECT_EXIT(
        {
            setCrashReasonObserverForTesting(printSlowPathCrashReason);
            code.instructions = pastTheConstants;
            code.instructionsSize = sizeof(pastTheConstants);
            SlowPathScope scope(frame(), pastTheConstants, code);
            scope.operand(2);
        },
        testing::KilledBySignal(SIGABRT), "crash reason 331");
}

TEST_F(LLIntSlowPathScope, TraceHooksAnswerAtOnceWhenTracingIsOff)
{
    ASSERT_FALSE(Options::traceLLIntExecution());
    const uint8_t* pc = instructions + 2;
    // No interpreted code is reachable from this frame: the hooks must not
    // look for it.
    for (SlowPathReturnType result : { traceOperand(frame(), pc, 1, 2), traceValue(frame(), pc, 1, 15), tracePrologue(frame(), pc), traceCallPrologue(frame(), pc),
             traceConstructPrologue(frame(), pc), traceCallArityCheck(frame(), pc), traceConstructArityCheck(frame(), pc), traceInstruction(frame(), pc) }) {
        EXPECT_EQ(result.a, reinterpret_cast<uint64_t>(pc));
        EXPECT_EQ(result.b, 0u);
    }
    EXPECT_EQ(code.vm->topCallFrame, nullptr);
}

InterpretedCode s_tracedCode;

TEST_F(LLIntSlowPathScope, TracingAReturnPrintsThreeLines)
{
    uint8_t ret[] = { op_ret, 0xff };
    s_tracedCode = code;
    s_tracedCode.instructions = ret;
    s_tracedCode.instructionsSize = sizeof(ret);
    setInterpretedCodeProvider([](CodeBlock*) { return s_tracedCode; });
    frame()->slot(CallFrameSlot::codeBlock) = 0;
    Options::traceLLIntExecution() = true;
    testing::internal::CaptureStderr();
    SlowPathReturnType result = traceInstruction(frame(), ret);
    std::string output = testing::internal::GetCapturedStderr();
    Options::traceLLIntExecution() = false;
    setInterpretedCodeProvider(nullptr);
    EXPECT_EQ(result.a, reinterpret_cast<uint64_t>(ret));
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 3) << output;
    EXPECT_NE(output.find("executing bc#0, op_ret, pc = "), std::string::npos) << output;
    EXPECT_NE(output.find("Will be returning to "), std::string::npos) << output;
    EXPECT_NE(output.find("The new cfr will be "), std::string::npos) << output;
}

} // namespace
} // namespace ZVN
