#include "ktl/print/StringPrintStream.h"
#include "runtime/object/CellTypeNames.h"

#include <gtest/gtest.h>
#include <string>

using namespace ZVN;

namespace {

class CountingStream final : public PrintStream {
public:
    void vprintf(const char* format, va_list arguments) final __attribute__((format(printf, 2, 0))) { text.vprintf(format, arguments); }
    PrintStream& begin() final
    {
        ++begins;
        return *this;
    }
    void end() final { ++ends; }
    StringPrintStream text;
    int begins { 0 };
    int ends { 0 };
};

std::string nameOf(unsigned type)
{
    CountingStream out;
    printJSType(out, static_cast<uint8_t>(type));
    EXPECT_EQ(out.begins, out.ends);
    return out.text.data();
}

TEST(CellTypeNames, TableFixesTheNumbers)
{
    const struct {
        unsigned type;
        const char* name;
    } cases[] = {
        { 0, "CellType" },
        { 1, "StructureType" },
        { 2, "StringType" },
        { 18, "CodeBlockType" },
        { 32, "SentinelType" },
        { 33, "ObjectType" },
        { 36, "JSFunctionType" },
        { 46, "ArrayType" },
        { 49, "Int8ArrayType" },
        { 56, "Float16ArrayType" },
        { 62, "GlobalObjectType" },
        { 87, "JSPromiseType" },
        { 93, "WebAssemblyInstanceType" },
        { 97, "InternalFieldTupleType" },
        { 255, "MaxJSType" },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(nameOf(testCase.type), testCase.name) << testCase.type;

    // Every named type is bracketed once; the names are distinct.
    for (unsigned type = 0; type <= 97; ++type) {
        CountingStream out;
        printJSType(out, static_cast<uint8_t>(type));
        EXPECT_EQ(out.begins, 1);
        EXPECT_STREQ(out.text.data(), cellTypeName(static_cast<uint8_t>(type)));
        for (unsigned other = 0; other < type; ++other)
            EXPECT_STRNE(cellTypeName(static_cast<uint8_t>(type)), cellTypeName(static_cast<uint8_t>(other)));
    }
}

TEST(CellTypeNames, UnnamedTypesLeaveTheStreamUntouched)
{
    for (unsigned type = 98; type <= 254; ++type) {
        CountingStream out;
        printJSType(out, static_cast<uint8_t>(type));
        EXPECT_EQ(out.begins, 0);
        EXPECT_EQ(out.ends, 0);
        EXPECT_EQ(out.text.length(), 0u);
        EXPECT_EQ(cellTypeName(static_cast<uint8_t>(type)), nullptr);
    }
}

} // namespace
