#include "ObjectModelTestSupport.h"
#include "runtime/bytecode/CacheableIdentifier.h"
#include "runtime/object/Symbol.h"

#include <string>

namespace ZVN {
namespace {

using CacheableIdentifierTest = ObjectModelTest;

TEST_F(CacheableIdentifierTest, DumpOfEachForm)
{
    EXPECT_EQ(printed(CacheableIdentifier()), "");

    Identifier length = name("length");
    EXPECT_EQ(printed(CacheableIdentifier::createFromUid(length.impl())), "uid:(length)") << "a tagged string prints only its uid";

    JSString* cellName = string("size");
    std::string cellDump = printed(CacheableIdentifier::createFromCell(cellName));
    std::string valueDump;
    {
        StringPrintStream out;
        JSValue(cellName).dump(out);
        valueDump = out.toCString().data();
    }
    EXPECT_EQ(cellDump, "uid:(size),cell:(" + valueDump + ")");

    Symbol* symbol = Symbol::createWithDescription(vm(), String("tag"), nullptr);
    CacheableIdentifier symbolIdentifier = CacheableIdentifier::createFromCell(symbol);
    EXPECT_EQ(symbolIdentifier.uid(), &symbol->uid());
    EXPECT_EQ(printed(symbolIdentifier).rfind("uid:(", 0), 0u);
}

TEST_F(CacheableIdentifierTest, SixteenBitUidPrintsAsUTF8)
{
    const UChar characters[] = { 0x3b1, 'x' };
    Identifier alpha = Identifier::fromString(vm(), String(std::span<const UChar>(characters, 2)));
    ASSERT_FALSE(alpha.impl()->is8Bit());
    EXPECT_EQ(printed(CacheableIdentifier::createFromUid(alpha.impl())), "uid:(\xCE\xB1x)");
}

} // namespace
} // namespace ZVN
