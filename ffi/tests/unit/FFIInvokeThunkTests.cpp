#include "assembler/LinkBuffer.h"
#include "assembler/tests/ExecutableMemoryTestSupport.h"
#include "ffi/FFIInvokeThunk.h"
#include "ffi/FFISignature.h"
#include "ffi/NativeFixtures.h"
#include "ffi/tests/korvel/KorvelReport.h"
#include "ffi/tests/korvel/KorvelRunner.h"
#include "ffi/tests/unit/StandardErrorCapture.h"
#include "ktl/print/PrintStream.h"
#include "ktl/tests/ChildCheck.h"
#include "runtime/options/Options.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// Callees that break the convention on purpose: they overwrite callee-saved
// registers and return.
asm(R"(
    .text
    .globl korvelTestClobberR12
    .hidden korvelTestClobberR12
    .type korvelTestClobberR12, @function
korvelTestClobberR12:
    xorl %r12d, %r12d
    ret
    .globl korvelTestClobberRBXAndR15
    .hidden korvelTestClobberRBXAndR15
    .type korvelTestClobberRBXAndR15, @function
korvelTestClobberRBXAndR15:
    notq %rbx
    incq %r15
    ret
)");

extern "C" void korvelTestClobberR12();
extern "C" void korvelTestClobberRBXAndR15();

namespace {

using namespace ZVN;
using FFI::InvokeThunk;
using FFI::Signature;
using FFI::Type;

constexpr uint64_t preset = 0xf00df00df00df00d;

template<typename Function>
void* address(Function* function)
{
    return reinterpret_cast<void*>(function);
}

// A signature with a fresh thunk of its own and the one it caches.
struct Thunks {
    Thunks(std::vector<Type> arguments, Type returnType)
    {
        ensureExecutablePool();
        signature = Signature::tryCreate(arguments, returnType);
        if (!signature)
            return;
        code = FFI::generateInvokeThunk(*signature);
        cached = reinterpret_cast<InvokeThunk>(signature->ensureInvokeThunk());
    }

    InvokeThunk fresh() const { return code.code().toFunction<InvokeThunk>(); }

    RefPtr<Signature> signature;
    CodeRef code;
    InvokeThunk cached { nullptr };
};

// Both thunks, called with the same slots; the slot vectors they leave.
std::vector<std::vector<uint64_t>> callBoth(const Thunks& thunks, void* target, const std::vector<uint64_t>& slots)
{
    std::vector<std::vector<uint64_t>> results;
    for (InvokeThunk thunk : { thunks.fresh(), thunks.cached }) {
        std::vector<uint64_t> copy = slots;
        thunk(target, copy.data());
        results.push_back(copy);
    }
    return results;
}

TEST(FFIInvokeThunk, ResultSlotTakesTheSlotFormOfTheReturnType)
{
    // The narrow fixtures leave the rest of rax nonzero; the result slot is
    // preset with nonzero bytes, so every bit of it must be written.
    struct Case {
        const char* name;
        void* fixture;
        Type returnType;
        uint64_t expected;
    } cases[] = {
        { "two as bool", address(ffi_ret_two_as_bool), Type::Bool, 0x1 },
        { "two as i8", address(ffi_ret_two_as_bool), Type::Int8, 0x2 },
        { "two as u8", address(ffi_ret_two_as_bool), Type::Uint8, 0x2 },
        { "-1 as i8", address(ffi_ret_neg_one_i8), Type::Int8, UINT64_MAX },
        { "-1 as char", address(ffi_ret_neg_one_i8), Type::Char, UINT64_MAX },
        { "-1 as u8", address(ffi_ret_neg_one_u8), Type::Uint8, 0xff },
        { "-1 as i16", address(ffi_ret_neg_one_i16), Type::Int16, UINT64_MAX },
        { "-1 as u16", address(ffi_ret_neg_one_u16), Type::Uint16, 0xffff },
        { "-1 as i32", address(ffi_ret_neg_one_i32), Type::Int32, UINT64_MAX },
        { "-1 as u32", address(ffi_ret_neg_one_u32), Type::Uint32, 0xffffffff },
        { "-1 as i64", address(ffi_ret_neg_one_i64), Type::Int64, UINT64_MAX },
        { "NaN with payload as f32", address(ffi_ret_nan_f32), Type::Float, 0x7fc00001 },
        { "subnormal as f32", address(ffi_ret_denormal_f32), Type::Float, 0x1 },
        { "signalling NaN as f64", address(ffi_ret_impure_nan_f64), Type::Double, 0x7ff0000000000001 },
        { "-0 as f64", address(ffi_ret_neg_zero_f64), Type::Double, 0x8000000000000000 },
        { "high pointer", address(ffi_high_ptr), Type::Pointer, 0x7fffdeadbee0 },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Thunks thunks({}, testCase.returnType);
        ASSERT_TRUE(thunks.code && thunks.cached);
        for (const auto& slots : callBoth(thunks, testCase.fixture, { preset }))
            EXPECT_EQ(slots[0], testCase.expected);
    }
}

TEST(FFIInvokeThunk, VoidResultLeavesTheResultSlot)
{
    uint32_t word = 0;
    Thunks thunks({ Type::Pointer, Type::Uint32 }, Type::Void);
    ASSERT_TRUE(thunks.code && thunks.cached);
    for (InvokeThunk thunk : { thunks.fresh(), thunks.cached }) {
        word = 0;
        uint64_t slots[] = { reinterpret_cast<uintptr_t>(&word), 0x89abcdef, preset };
        thunk(address(ffi_ptr_write_u32), slots);
        EXPECT_EQ(slots[2], preset);
        EXPECT_EQ(word, 0x89abcdefu);
    }
}

TEST(FFIInvokeThunk, VariadicTargetLearnsTheVectorRegisterCount)
{
    // snprintf reads its double from xmm0 only when al says it was passed.
    Thunks thunks({ Type::Pointer, Type::Uint64, Type::CString, Type::Double, Type::Int32 }, Type::Int32);
    ASSERT_TRUE(thunks.code && thunks.cached);
    auto format = [](char* buffer) {
        return std::vector<uint64_t> { reinterpret_cast<uintptr_t>(buffer), 32, reinterpret_cast<uintptr_t>("%.2f|%d"),
            std::bit_cast<uint64_t>(1.5), 7, preset };
    };
    for (InvokeThunk thunk : { thunks.fresh(), thunks.cached }) {
        char buffer[32] = {};
        std::vector<uint64_t> slots = format(buffer);
        thunk(reinterpret_cast<void*>(snprintf), slots.data());
        EXPECT_STREQ(buffer, "1.50|7");
        EXPECT_EQ(slots[5], 6u);
    }
}

TEST(FFIInvokeThunk, StackArgumentsArriveInOrder)
{
    std::vector<uint64_t> sixteen;
    int64_t expectedSum = 0;
    for (int i = 0; i < 16; ++i) {
        int32_t value = (i % 3 ? 1 : -1) * (i + 1) * 1000003;
        sixteen.push_back(static_cast<uint64_t>(static_cast<int64_t>(value)));
        expectedSum += value;
    }
    sixteen.push_back(preset);
    Thunks sum16(std::vector<Type>(16, Type::Int32), Type::Int64);
    ASSERT_TRUE(sum16.code && sum16.cached);
    for (const auto& slots : callBoth(sum16, address(ffi_sum_i32_16), sixteen))
        EXPECT_EQ(static_cast<int64_t>(slots[16]), expectedSum);

    // Booleans, an i32, a double and a float, seven of them on the stack.
    Thunks mix6({ Type::Bool, Type::Bool, Type::Int32, Type::Bool, Type::Double, Type::Bool, Type::Float, Type::Bool,
                    Type::Bool, Type::Bool, Type::Bool, Type::Bool, Type::Bool },
        Type::Double);
    ASSERT_TRUE(mix6.code && mix6.cached);
    double mix6Expected = ffi_mix_6(true, false, -5, true, 2.5, false, 0.25f, true, true, false, true, false, true);
    std::vector<uint64_t> mix6Slots { 1, 0, static_cast<uint64_t>(-5), 1, std::bit_cast<uint64_t>(2.5), 0,
        std::bit_cast<uint32_t>(0.25f), 1, 1, 0, 1, 0, 1, preset };
    for (const auto& slots : callBoth(mix6, address(ffi_mix_6), mix6Slots))
        EXPECT_EQ(std::bit_cast<double>(slots[13]), mix6Expected);

    // Twelve floating-point arguments: eight in registers, four on the stack.
    Thunks mix8({ Type::Float, Type::Double, Type::Float, Type::Double, Type::Float, Type::Double, Type::Float,
                    Type::Double, Type::Float, Type::Double, Type::Float, Type::Double },
        Type::Double);
    ASSERT_TRUE(mix8.code && mix8.cached);
    std::vector<uint64_t> mix8Slots;
    for (int i = 0; i < 12; ++i) {
        double value = 1.0 / (i + 3);
        mix8Slots.push_back(i % 2 ? std::bit_cast<uint64_t>(value) : std::bit_cast<uint32_t>(static_cast<float>(value)));
    }
    mix8Slots.push_back(preset);
    double mix8Expected = ffi_mix_8(1.0f / 3, 1.0 / 4, 1.0f / 5, 1.0 / 6, 1.0f / 7, 1.0 / 8, 1.0f / 9, 1.0 / 10,
        1.0f / 11, 1.0 / 12, 1.0f / 13, 1.0 / 14);
    for (const auto& slots : callBoth(mix8, address(ffi_mix_8), mix8Slots))
        EXPECT_EQ(std::bit_cast<double>(slots[12]), mix8Expected);

    // An odd number of stack arguments and an aligned store in the callee.
    Thunks probe(std::vector<Type>(9, Type::Int32), Type::Double);
    ASSERT_TRUE(probe.code && probe.cached);
    for (const auto& slots : callBoth(probe, address(ffi_align_probe_9), { 1, 2, 3, 4, 5, 6, 7, 8, 9, preset }))
        EXPECT_EQ(std::bit_cast<double>(slots[9]), 1.0);
    Thunks probe0({}, Type::Double);
    ASSERT_TRUE(probe0.code && probe0.cached);
    for (const auto& slots : callBoth(probe0, address(ffi_align_probe_0), { preset }))
        EXPECT_EQ(std::bit_cast<double>(slots[0]), 1.0);
}

TEST(FFIInvokeThunk, CanaryCallReportsClobberedCalleeSavedRegisters)
{
    struct Case {
        void (*callee)();
        uint32_t mask;
    } cases[] = {
        { [] {}, 0 },
        { korvelTestClobberR12, 0x2 },
        { korvelTestClobberRBXAndR15, 0x11 },
    };
    Thunks thunks({ Type::Function }, Type::Uint32);
    ASSERT_TRUE(thunks.code && thunks.cached);
    for (const Case& testCase : cases) {
        EXPECT_EQ(ffi_canary_call(testCase.callee), testCase.mask);
        for (const auto& slots : callBoth(thunks, address(ffi_canary_call), { reinterpret_cast<uintptr_t>(testCase.callee), preset }))
            EXPECT_EQ(slots[1], testCase.mask);
    }
}

// The scenarios below need a signature no earlier test compiled a thunk for,
// so they run in children started afresh.
class FFIInvokeThunkDeathTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

RefPtr<Signature> int64AddSignature()
{
    return Signature::tryCreate(std::vector<Type> { Type::Int64, Type::Int64 }, Type::Int64);
}

void compileUnderContention()
{
    {
        ensureExecutablePool();
        RefPtr<Signature> signature = int64AddSignature();
        CHILD_CHECK(signature && !signature->invokeEntry());
        Options::verboseFFI() = true;
        constexpr unsigned threadCount = 8;
        void* entries[threadCount] = {};
        std::string printed = standardErrorOf([&] {
            std::vector<std::thread> threads;
            for (unsigned i = 0; i < threadCount; ++i)
                threads.emplace_back([&, i] { entries[i] = signature->ensureInvokeThunk(); });
            for (auto& thread : threads)
                thread.join();
        });
        for (void* entry : entries)
            CHILD_CHECK(entry && entry == entries[0]);
        CHILD_CHECK(signature->invokeEntry() == entries[0]);
        char digits[KTL::pointerTextBufferSize];
        KTL::formatPointerDigits(digits, entries[0]);
        std::string expected = "[FFI] generated invoke thunk for i64(i64,i64)\n"
                               "FFI: generated invoke thunk for i64(i64,i64) at 0x"
            + std::string(digits) + "\n";
        CHILD_CHECK(printed == expected);
        uint64_t slots[] = { 40, 2, 0 };
        reinterpret_cast<InvokeThunk>(entries[0])(address(ffi_add_i64), slots);
        CHILD_CHECK(slots[2] == 42);
        _exit(0);
    }
}

TEST_F(FFIInvokeThunkDeathTest, ContendedFirstUseCompilesOnceAndLogsInOrder)
{
    EXPECT_EXIT(compileUnderContention(), testing::ExitedWithCode(0), "");
}

void dumpFreshThunk(bool dumpFFIDisassembly, bool logJIT)
{
    ensureExecutablePool();
    Options::dumpFFIDisassembly() = dumpFFIDisassembly;
    Options::logJIT() = logJIT;
    RefPtr<Signature> signature = int64AddSignature();
    CHILD_CHECK(signature);
    CHILD_CHECK(signature->ensureInvokeThunk());
    _exit(0);
}

TEST_F(FFIInvokeThunkDeathTest, DumpsNameTheSignature)
{
    const char* header = "^Generated JIT code for FFI invoke i64\\(i64,i64\\): \\[[0-9A-F]{16}, [0-9A-F]{16}\\) [0-9]+ bytes";
    EXPECT_EXIT(dumpFreshThunk(true, false), testing::ExitedWithCode(0),
        std::string(header) + ":\n    disassembly not available for range [0-9A-F]{16}\\.\\.\\.[0-9A-F]{16}\n$");
    EXPECT_EXIT(dumpFreshThunk(false, true), testing::ExitedWithCode(0), std::string(header) + "\\.\n$");
    EXPECT_EXIT(dumpFreshThunk(false, false), testing::ExitedWithCode(0), "^$");
}

TEST_F(FFIInvokeThunkDeathTest, FailedGenerationPublishesNothingAndIsRetried)
{
    EXPECT_EXIT({
        Options::jitMemoryReservationSize() = 64 * 4096;
        Options::useExecutableAllocationFuzz() = true;
        Options::fireExecutableAllocationFuzzAt() = 1;
        ExecutableAllocator::initialize();
        RefPtr<Signature> signature = int64AddSignature();
        CHILD_CHECK(signature);
        CHILD_CHECK(!signature->ensureInvokeThunk());
        CHILD_CHECK(!signature->invokeEntry());
        Options::useExecutableAllocationFuzz() = false;
        void* entry = signature->ensureInvokeThunk();
        CHILD_CHECK(entry && signature->invokeEntry() == entry);
        _exit(0);
    },
        testing::ExitedWithCode(0), "");
}

// A generator that stores only the low half of i32 results leaves the result
// preset's upper half in the slot: the differential reports six iterations
// of an invoke case and every iteration of a callback case, each with its
// arguments, and fails the group.
void runDifferentialWithHalfStoredInt32Results()
{
    {
        ensureExecutablePool();
        FFI::setInvokeThunkFlawForTesting(FFI::InvokeThunkFlawForTesting::Int32ResultLowHalfOnly);
        std::string printed = standardErrorOf([] { Korvel::runGroups(Korvel::groups(), "invokethunk"); });
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = printed.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(printed.substr(start, end - start));
        std::regex failure("    FAIL: invoke-thunk differential for ffi_echo_i32 \\(i32\\(i32\\)\\) iteration [0-9]+: "
                           "thunk return slot 0x[fF]00[dD][fF]00[dD][0-9A-Fa-f]{8} != native 0x[0-9A-Fa-f]{16}");
        std::regex dump("        slots: 0x[0-9A-Fa-f]{16}");
        unsigned failures = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find("differential for ffi_echo_i32 ") == std::string::npos)
                continue;
            CHILD_CHECK(std::regex_match(lines[i], failure));
            CHILD_CHECK(i + 1 < lines.size() && std::regex_match(lines[i + 1], dump));
            ++failures;
        }
        CHILD_CHECK(failures == 6);

        // Callback runs report every failed iteration, with the callback's
        // address among the arguments.
        std::regex callbackFailure("    FAIL: callback differential for ffi_call_cb_i32 iteration [0-9]+: "
                                   "thunk 0x[fF]00[dD][fF]00[dD][0-9A-Fa-f]{8} native 0x[0-9A-Fa-f]{16}");
        std::regex callbackDump("        slots: 0x[0-9A-Fa-f]{16} 0x[0-9A-Fa-f]{16}");
        unsigned callbackFailures = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find("differential for ffi_call_cb_i32 ") == std::string::npos)
                continue;
            CHILD_CHECK(std::regex_match(lines[i], callbackFailure));
            CHILD_CHECK(i + 1 < lines.size() && std::regex_match(lines[i + 1], callbackDump));
            ++callbackFailures;
        }
        CHILD_CHECK(callbackFailures == 20);
        CHILD_CHECK(lines.size() >= 2 && lines[lines.size() - 1] == "FAIL: testInvokeThunkDifferential()");
        _exit(0);
    }
}

TEST_F(FFIInvokeThunkDeathTest, DifferentialCatchesAHalfStoredInt32Result)
{
    EXPECT_EXIT(runDifferentialWithHalfStoredInt32Results(), testing::ExitedWithCode(0), "");
}

} // namespace
