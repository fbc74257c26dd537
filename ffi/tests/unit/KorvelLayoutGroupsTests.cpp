#include "ffi/FFISignature.h"
#include "ffi/tests/korvel/KorvelReport.h"
#include "ffi/tests/korvel/KorvelRunner.h"
#include "ffi/tests/korvel/LayoutSupport.h"
#include "ffi/tests/unit/KorvelTestSupport.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ZVN::Korvel;
using ZVN::FFI::ArgLocation;
using ZVN::FFI::CallingConvention;
using ZVN::FFI::CallLayout;
using ZVN::FFI::CallSide;
using ZVN::FFI::Signature;
using ZVN::FFI::Type;
namespace FFI = ZVN::FFI;

using KorvelLayoutGroups = KorvelCountersTest;

// Planted faults: a computation that gives AAPCS64 only six general
// registers (System V's placement under the AAPCS64 name), and one that
// ignores natural packing.
CallLayout sixGeneralRegisters(CallingConvention cc, bool naturalPacking, const Signature& signature, CallSide side)
{
    if (cc != CallingConvention::AAPCS64)
        return FFI::computeCallLayout(cc, naturalPacking, signature, side);
    CallLayout layout = FFI::computeCallLayout(CallingConvention::SysV64, false, signature, side);
    layout.cc = cc;
    layout.naturalPacking = naturalPacking;
    return layout;
}

CallLayout packingIgnored(CallingConvention cc, bool naturalPacking, const Signature& signature, CallSide side)
{
    CallLayout layout = FFI::computeCallLayout(cc, false, signature, side);
    layout.naturalPacking = cc == CallingConvention::AAPCS64 && naturalPacking;
    return layout;
}

template<CallLayout (*function)(CallingConvention, bool, const Signature&, CallSide)>
CallLayout withoutVariant(CallingConvention cc, const Signature& signature, CallSide side)
{
    return function(cc, false, signature, side);
}

// The i64(i32x7) layout of AAPCS64, handed out for every convention.
CallLayout sevenRegisters(CallingConvention cc, bool naturalPacking, const Signature& signature, CallSide side)
{
    CallLayout layout = FFI::computeCallLayout(CallingConvention::AAPCS64, false, signature, side);
    layout.cc = cc;
    layout.naturalPacking = cc == CallingConvention::AAPCS64 && naturalPacking;
    return layout;
}

TEST_F(KorvelLayoutGroups, GoldenMismatchReportsGoldenAndComputedLayout)
{
    Vector<GoldenEntry> corpus = buildGoldenCorpus();
    const GoldenEntry* entry = nullptr;
    for (const GoldenEntry& candidate : corpus) {
        if (std::string(candidate.label) == "i64(i32x7)")
            entry = &candidate;
    }
    ASSERT_TRUE(entry);
    ASSERT_STREQ(entry->goldens[0], "g0 g1 g2 g3 g4 g5 s0 #16 ri");

    const LayoutComputation planted { sevenRegisters, withoutVariant<sevenRegisters> };
    testing::internal::CaptureStderr();
    checkGolden(*entry, CallingConvention::SysV64, 0, entry->goldens[0], planted);
    std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStderr());

    EXPECT_EQ(lines, (std::vector<std::string> {
                         "    FAIL: layout of i64(i32x7) for SysV64 -- expected \"g0 g1 g2 g3 g4 g5 s0 #16 ri\"",
                         "        got: g0 g1 g2 g3 g4 g5 g6 #0 returnClass=1 cc=0",
                     }));
    // The signature, the golden, the argument counts and two per register argument.
    EXPECT_EQ(s_checkCount, 3u + 2 * 7);
    EXPECT_EQ(s_failureCount, 1u);

    // The true layout passes the same golden; a stack argument adds three checks.
    SetUp();
    testing::internal::CaptureStderr();
    checkGolden(*entry, CallingConvention::SysV64, 0, entry->goldens[0], s_ffiLayoutComputation);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s_checkCount, 3u + 2 * 6 + 3);
    EXPECT_EQ(s_failureCount, 0u);
}

TEST_F(KorvelLayoutGroups, ModelMismatchesPrintNineLinesAndCountEveryOne)
{
    auto signature = Signature::tryCreate(std::vector<Type> { Type::Int32, Type::Double }, Type::Double);
    ASSERT_TRUE(signature);
    unsigned printed = 0;
    testing::internal::CaptureStderr();
    for (unsigned i = 0; i < 40; ++i)
        countModelComparison(false, *signature, "AAPCS64(Tarrow natural packing)", printed);
    countModelComparison(true, *signature, "Win64", printed);
    std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStderr());

    EXPECT_EQ(lines, std::vector<std::string>(9, "    FAIL: layout mismatch vs reference model for f64(i32,f64) under AAPCS64(Tarrow natural packing)"));
    EXPECT_EQ(s_checkCount, 41u);
    EXPECT_EQ(s_failureCount, 40u);
}

TEST_F(KorvelLayoutGroups, PlantedLayoutFaultsFailBothGroups)
{
    const LayoutComputation faults[] = {
        { sixGeneralRegisters, withoutVariant<sixGeneralRegisters> },
        { packingIgnored, withoutVariant<packingIgnored> },
    };
    for (const LayoutComputation& fault : faults) {
        SetUp();
        testing::internal::CaptureStderr();
        runCallLayoutGoldens(fault);
        std::string goldensOutput = testing::internal::GetCapturedStderr();
        EXPECT_GT(s_failureCount, 0u);
        EXPECT_NE(goldensOutput.find("    FAIL: layout of "), std::string::npos);

        SetUp();
        testing::internal::CaptureStderr();
        runCallLayoutAgainstReferenceModel(fault);
        std::string modelOutput = testing::internal::GetCapturedStderr();
        EXPECT_GT(s_failureCount, 0u);
        EXPECT_NE(modelOutput.find("    FAIL: layout mismatch vs reference model for "), std::string::npos);
    }
}

std::string notation(const ModelLayout& model)
{
    std::string text;
    for (const ModelLocation& location : model.arguments)
        text += std::string(1, "gfs"[location.kind]) + std::to_string(location.kind == 2 ? location.stackOffset : location.regIndex) + " ";
    return text + "#" + std::to_string(model.stackSize);
}

TEST(KorvelReferenceModel, PlacesArgumentsByItsOwnRules)
{
    using enum Type;
    struct Case {
        std::vector<Type> arguments;
        CallingConvention cc;
        unsigned variant;
        const char* expected;
    };
    const Case cases[] = {
        { {}, CallingConvention::Win64, 0, "#32" },
        { {}, CallingConvention::SysV64, 0, "#0" },
        { {}, CallingConvention::AAPCS64, 1, "#0" },
        { std::vector<Type>(9, Double), CallingConvention::SysV64, 0, "f0 f1 f2 f3 f4 f5 f6 f7 s0 #16" },
        { { Int64, Int64, Int64, Int64, Int64, Int64, Int64, Int64, Int8, Int32 }, CallingConvention::AAPCS64, 1,
            "g0 g1 g2 g3 g4 g5 g6 g7 s0 s4 #16" },
        { { Int64, Int64, Int64, Int64, Int64, Int64, Int64, Int64, Int8, Int32 }, CallingConvention::AAPCS64, 0,
            "g0 g1 g2 g3 g4 g5 g6 g7 s0 s8 #16" },
        { { Int64, Int64, Int64, Int64, Int64, Int64, Int64, Int64, Uint8, Int64 }, CallingConvention::AAPCS64, 1,
            "g0 g1 g2 g3 g4 g5 g6 g7 s0 s8 #16" },
        { { Int32, Double, Float, Int64, Int32 }, CallingConvention::Win64, 0, "g0 f1 f2 g3 s32 #48" },
        { std::vector<Type>(7, Pointer), CallingConvention::SysV64, 0, "g0 g1 g2 g3 g4 g5 s0 #16" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(notation(referenceModelLayout(c.arguments, c.cc, c.variant)), c.expected);
}

TEST(KorvelGoldensDeathTest, NotationErrorsEndTheProcess)
{
    for (const char* golden : { "x1 #0 rv", "g0 #0 rvv", "g0 #0 rq", "g #0 ri", "g0 #0 r", "g99999999999 #0 ri", "g0  #0 ri", "s-8 #0 ri" })
        EXPECT_EXIT(parseGolden(golden), testing::KilledBySignal(SIGABRT), "") << golden;
}

TEST(KorvelGoldens, ParsesWellFormedGoldens)
{
    ParsedGolden parsed = parseGolden("g0 f1 s32 g3 #48 rd");
    ASSERT_EQ(parsed.arguments.size(), 4u);
    EXPECT_EQ(parsed.arguments[0].kind, 0u);
    EXPECT_EQ(parsed.arguments[1].kind, 1u);
    EXPECT_EQ(parsed.arguments[1].regIndex, 1u);
    EXPECT_EQ(parsed.arguments[2].kind, 2u);
    EXPECT_EQ(parsed.arguments[2].stackOffset, 32u);
    EXPECT_EQ(parsed.arguments[3].regIndex, 3u);
    EXPECT_EQ(parsed.stackSize, 48u);
    EXPECT_EQ(parsed.returnClass, 3u);

    ParsedGolden empty = parseGolden("#32 rv");
    EXPECT_TRUE(empty.arguments.isEmpty());
    EXPECT_EQ(empty.stackSize, 32u);
    EXPECT_EQ(empty.returnClass, 0u);

    // Every golden of the corpus reads, and names as many arguments as its entry.
    Vector<GoldenEntry> corpus = buildGoldenCorpus();
    EXPECT_EQ(corpus.size(), 43u);
    for (const GoldenEntry& entry : corpus) {
        for (const char* golden : entry.goldens)
            EXPECT_EQ(parseGolden(golden).arguments.size(), entry.arguments.size()) << entry.label << ": " << golden;
    }
}

TEST(KorvelGroupTable, GroupsInKorvelsOrderWithOnlyTheConversionsAndTheCallingGroupsNeedingAVM)
{
    std::vector<std::string> names;
    for (const Group& group : groups()) {
        names.push_back(group.name);
        bool needsVM = names.back() == "testConversions()" || names.back() == "testCanaries()" || names.back() == "testJSFFIFunctionEndToEnd()"
            || names.back() == "testCallbackThunkEndToEnd()";
        EXPECT_EQ(group.needsVM, needsVM) << group.name;
    }
    EXPECT_EQ(names, (std::vector<std::string> { "testTypeTraits()", "testSignatures()", "testFixtureTable()", "testCallLayoutGoldens()", "testCallLayoutAgainstReferenceModel()", "testDoubleToInt64()", "testConversions()", "testInvokeThunkDifferential()", "testCanaries()", "testJSFFIFunctionEndToEnd()", "testCallbackThunkEndToEnd()" }));
}

} // namespace
