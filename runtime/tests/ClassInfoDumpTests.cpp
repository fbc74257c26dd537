#include "ktl/print/StringPrintStream.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/ClassInfo.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace ZVN {
namespace {

std::string dumped(const ClassInfo& info)
{
    StringPrintStream out;
    info.dump(out);
    CString text = out.toCString();
    return std::string(text.data(), text.length());
}

std::string addressOf(const void* pointer)
{
    char text[32];
    snprintf(text, sizeof(text), "0x%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

TEST(ClassInfoDump, AddressThenNameInBrackets)
{
    const ClassInfo* function = JSFunction::info();
    EXPECT_EQ(dumped(*function), addressOf(function) + ":[Function]");
    EXPECT_EQ(dumped(*function).find("0x0x"), std::string::npos);

    // Latin-1 names print as UTF-8; a record without a name prints empty
    // brackets.
    static constexpr char latin1[] = "Caf\xe9";
    ClassInfo named = *function;
    named.className = latin1;
    named.classNameSize = sizeof(latin1);
    EXPECT_EQ(dumped(named), addressOf(&named) + ":[Caf\xc3\xa9]");
    ClassInfo unnamed = *function;
    unnamed.className = nullptr;
    unnamed.classNameSize = 0;
    EXPECT_EQ(dumped(unnamed), addressOf(&unnamed) + ":[]");
}

} // namespace
} // namespace ZVN
