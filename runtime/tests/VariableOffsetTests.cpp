#include "heap/tests/HeapTestSupport.h"
#include "ktl/print/StringPrintStream.h"
#include "runtime/bytecode/VariableOffset.h"

#include <gtest/gtest.h>
#include <string>

namespace ZVN {
namespace {

std::string dumped(VariableOffset offset)
{
    KTL::StringPrintStream out;
    offset.dump(out);
    return out.data();
}

std::string kindName(VariableKind kind)
{
    KTL::StringPrintStream out;
    printVariableKind(out, kind);
    return out.data();
}

TEST(VariableOffsetTest, LocationsPrintTheirWordAndIndex)
{
    struct Case {
        VariableOffset offset;
        const char* expected;
    };
    const Case cases[] = {
        { VariableOffset(), "invalid" },
        { VariableOffset::scope(0), "scope0" },
        { VariableOffset::scope(7), "scope7" },
        { VariableOffset::scope(0xfffffffe), "scope4294967294" },
        { VariableOffset::scope(0xffffffff), "scopeInvalid" },
        { VariableOffset::directArgument(0), "capturedArgument0" },
        { VariableOffset::directArgument(0xfffffffe), "capturedArgument4294967294" },
        { VariableOffset::directArgument(0xffffffff), "capturedArgumentInvalid" },
        // Stack locations print as the operand does.
        { VariableOffset::stack(VirtualRegister(-1)), "loc0" },
        { VariableOffset::stack(VirtualRegister(-5)), "loc4" },
        { VariableOffset::stack(VirtualRegister(5)), "this" },
        { VariableOffset::stack(VirtualRegister(7)), "arg2" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(dumped(c.offset), c.expected);
}

TEST(VariableOffsetTest, KindNamesAreCapitalisedUnlikeLocationWords)
{
    EXPECT_EQ(kindName(VariableKind::Invalid), "Invalid");
    EXPECT_EQ(kindName(VariableKind::Scope), "Scope");
    EXPECT_EQ(kindName(VariableKind::Stack), "Stack");
    EXPECT_EQ(kindName(VariableKind::DirectArgument), "DirectArgument");
    EXPECT_EQ(dumped(VariableOffset::directArgument(3)).rfind("capturedArgument", 0), 0u);
}

TEST(VariableOffsetDeathTest, KindAboveDirectArgumentEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto bad = static_cast<VariableKind>(4);
    EXPECT_CRASH_REASON(dumped(VariableOffset(bad, 0)), 47);
    EXPECT_CRASH_REASON(kindName(bad), 72);
    EXPECT_CRASH_REASON(kindName(static_cast<VariableKind>(255)), 72);
}

} // namespace
} // namespace ZVN
