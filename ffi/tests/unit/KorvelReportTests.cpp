#include "ffi/tests/korvel/KorvelReport.h"
#include "ffi/tests/korvel/KorvelRunner.h"
#include "ffi/tests/unit/KorvelTestSupport.h"
#include "ktl/print/DataLog.h"

#include <atomic>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ZVN::Korvel;

std::string failurePrefix(int line)
{
    return std::string("    FAIL: ") + __FILE__ + ":" + std::to_string(line) + ": ";
}

using KorvelReport = KorvelCountersTest;

TEST_F(KorvelReport, FailureLinesCarryPathLineTextsAndTypedValues)
{
    uint64_t slotBufferBytes = 25;
    bool valid = true;
    int32_t count = 3;
    int64_t converted = 0;
    double half = 0.5;
    Slot slot { 0xdeadbeefull };
    unsigned evaluations = 0;
    std::vector<std::string> expected;

    testing::internal::CaptureStderr();
    int line = __LINE__ + 1;
    CHECK_EQ(slotBufferBytes, 24u);
    expected.push_back(failurePrefix(line) + "slotBufferBytes == 24u (actual 25, expected 24)");
    line = __LINE__ + 1;
    CHECK_EQ(valid, count != 3);
    expected.push_back(failurePrefix(line) + "valid == count != 3 (actual true, expected false)");
    line = __LINE__ + 1;
    CHECK_EQ(count, -4);
    expected.push_back(failurePrefix(line) + "count == -4 (actual 3, expected -4)");
    line = __LINE__ + 1;
    CHECK_EQ(converted, INT64_MIN);
    expected.push_back(failurePrefix(line) + "converted == INT64_MIN (actual 0, expected -9223372036854775808)");
    line = __LINE__ + 1;
    CHECK_EQ(half, 1.0);
    expected.push_back(failurePrefix(line) + "half == 1.0 (actual 0.500000, expected 1.000000)");
    line = __LINE__ + 1;
    CHECK_EQ(slot, Slot { 0 });
    expected.push_back(failurePrefix(line) + "slot == Slot { 0 } (actual 0x00000000DEADBEEF, expected 0x0000000000000000)");
    line = __LINE__ + 1;
    CHECK(std::string("f64(i32,f64)") == "f64(f64,i32)");
    expected.push_back(failurePrefix(line) + "std::string(\"f64(i32,f64)\") == \"f64(f64,i32)\"");
    // Operands and conditions are evaluated exactly once, also on success.
    CHECK_EQ(++evaluations, 1u);
    CHECK(++evaluations == 2);
    std::string printed = testing::internal::GetCapturedStderr();

    EXPECT_EQ(linesOf(printed), expected);
    EXPECT_EQ(evaluations, 2u);
    EXPECT_EQ(s_checkCount, 9u);
    EXPECT_EQ(s_failureCount, 7u);
}

void passingGroup()
{
    CHECK(true);
    CHECK_EQ(1 + 1, 2);
}

int s_failingLine;
void failingGroup()
{
    CHECK(true);
    s_failingLine = __LINE__ + 1;
    CHECK(1 + 1 == 3);
    CHECK(true);
}

TEST_F(KorvelReport, OneFailureFailsItsGroupAndTheRun)
{
    const Group list[] = {
        { "testFirst()", passingGroup, false },
        { "testSecond()", failingGroup, false },
        { "testThird()", passingGroup, false },
    };
    testing::internal::CaptureStderr();
    runGroups(list, nullptr);
    int status = printSummary();
    std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStderr());

    std::vector<std::string> expected {
        "testFirst()...",
        "PASS: testFirst()",
        "testSecond()...",
        failurePrefix(s_failingLine) + "1 + 1 == 3",
        "FAIL: testSecond()",
        "testThird()...",
        "PASS: testThird()",
        "FAILED: 6 checks passed, 1 failed.",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(status, 1);
}

TEST_F(KorvelReport, PassingRunAndEmptySelection)
{
    const Group list[] = { { "testFirst()", passingGroup, false } };
    testing::internal::CaptureStderr();
    runGroups(list, "first");
    int status = printSummary();
    EXPECT_EQ(linesOf(testing::internal::GetCapturedStderr()),
        (std::vector<std::string> { "testFirst()...", "PASS: testFirst()", "OK: 2 checks passed, 0 failed." }));
    EXPECT_EQ(status, 0);

    SetUp();
    testing::internal::CaptureStderr();
    runGroups(list, "nomatch");
    status = printSummary();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "OK: 0 checks passed, 0 failed.\n");
    EXPECT_EQ(status, 0);
}

TEST(KorvelFilter, SelectsBySubstringIgnoringASCIICase)
{
    const char* names[] = {
        "testTypeTraits()",
        "testSignatures()",
        "testFixtureTable()",
        "testCallLayoutGoldens()",
        "testCallLayoutAgainstReferenceModel()",
        "testDoubleToInt64()",
        "testConversions()",
        "testInvokeThunkDifferential()",
        "testCanaries()",
        "testJSFFIFunctionEndToEnd()",
        "testCallbackThunkEndToEnd()",
        "testOptimizingTierPointerArgumentWithNonViewCells()",
    };
    std::string sixty(60, 't');
    struct Case {
        const char* filter;
        std::vector<std::string> selected;
    };
    const std::vector<std::string> all(std::begin(names), std::end(names));
    const Case cases[] = {
        { nullptr, all },
        { "", all },
        { "test", all },
        { "()", all },
        { "signatures", { "testSignatures()" } },
        { "SIGNATURES", { "testSignatures()" } },
        { "calllayout", { "testCallLayoutGoldens()", "testCallLayoutAgainstReferenceModel()" } },
        { "testTypeTraits()", { "testTypeTraits()" } },
        { "referencemodel", { "testCallLayoutAgainstReferenceModel()" } },
        { "testOptimizingTierPointerArgumentWithNonViewCells()", { "testOptimizingTierPointerArgumentWithNonViewCells()" } },
        { "testTypeTraits()x", {} },
        { "nomatch", {} },
        { "[", {} },
        { sixty.c_str(), {} },
    };
    for (const Case& c : cases) {
        std::vector<std::string> selected;
        for (const char* name : names) {
            if (filterSelects(c.filter, name))
                selected.push_back(name);
        }
        EXPECT_EQ(selected, c.selected) << (c.filter ? c.filter : "(null)");
    }
}

// Failure lines and another thread's data-log lines interleave only as whole
// lines.
TEST_F(KorvelReport, LinesAreNotSplitByOtherWriters)
{
    constexpr unsigned failureCount = 300;
    std::atomic<bool> done { false };
    const std::string otherLine = "other thread: " + std::string(100, '=');

    testing::internal::CaptureStderr();
    std::thread writer([&] {
        while (!done.load())
            dataLog(otherLine.c_str(), "\n");
    });
    int line = __LINE__ + 2;
    for (unsigned i = 0; i < failureCount; ++i)
        CHECK_EQ(i, failureCount);
    done = true;
    writer.join();
    std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStderr());

    unsigned failures = 0;
    for (const std::string& printed : lines) {
        if (printed == otherLine)
            continue;
        std::string expected = failurePrefix(line) + "i == failureCount (actual " + std::to_string(failures) + ", expected "
            + std::to_string(failureCount) + ")";
        ASSERT_EQ(printed, expected);
        ++failures;
    }
    EXPECT_EQ(failures, failureCount);
}

TEST(KorvelReportLines, ConversionFailureLinesNameTheTypeAndPrintSlotsAsWords)
{
    using ZVN::FFI::Type;
    testing::internal::CaptureStderr();
    printWriteMismatch(Type::Int32, 0x80000000, 0xffffffff80000000);
    printUnexpectedThrow(Type::Uint64Fast);
    printMissingThrow(Type::Buffer);
    printReadThrew(Type::Char);
    printNotANumber(Type::Int64, 0);
    printWrongNumber(Type::Double, 0x8000000000000000, 0.0, -0.5);
    printNotABigInt(Type::Uint64, 0x2a);
    printWrongBigInt(Type::Int64Fast, 0x20000000000000, 1, 0xffffffffffffffff);
    std::vector<std::string> expected {
        "    FAIL: writeSlotFromJSValue(i32) slot 0x0000000080000000 != expected 0xFFFFFFFF80000000",
        "    FAIL: writeSlotFromJSValue(u64_fast) threw unexpectedly",
        "    FAIL: writeSlotFromJSValue(buffer) should have thrown",
        "    FAIL: jsValueFromSlot(char) threw",
        "    FAIL: jsValueFromSlot(i64, 0x0000000000000000) is not a number",
        "    FAIL: jsValueFromSlot(f64, 0x8000000000000000) -> 0.000000, expected -0.500000",
        "    FAIL: jsValueFromSlot(u64, 0x000000000000002A) is not a BigInt",
        "    FAIL: jsValueFromSlot(i64_fast, 0x0020000000000000) bits 0x0000000000000001 != 0xFFFFFFFFFFFFFFFF",
    };
    EXPECT_EQ(linesOf(testing::internal::GetCapturedStderr()), expected);
}

} // namespace
