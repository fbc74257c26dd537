#include "ObjectModelTestSupport.h"

#include "runtime/object/JSCellButterfly.h"

#include <string>
#include <vector>

namespace ZVN {
namespace {

using CellButterflies = ObjectModelTest;

TEST_F(CellButterflies, SpreadingAStringGivesOneElementPerCodePoint)
{
    struct Case {
        std::u16string text;
        std::vector<std::u16string> elements;
    } cases[] = {
        { u"", {} },
        { u"ab", { u"a", u"b" } },
        { u"a\U0001F600b", { u"a", u"\U0001F600", u"b" } },
        { u"x\xe9\x3b1", { u"x", u"\xe9", u"\x3b1" } },
        { u"z\xd83d", { u"z", u"\xd83d" } },
        { u"\xdc00\xd83d", { u"\xdc00", u"\xd83d" } },
    };
    for (const Case& c : cases) {
        String text(std::span<const UChar>(reinterpret_cast<const UChar*>(c.text.data()), c.text.size()));
        JSCellButterfly* cell = JSCellButterfly::createFromString(globalObject(), JSString::create(vm(), text));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->type(), JSCellButterflyType);
        EXPECT_EQ(cell->indexingMode(), IsArray | ContiguousShape | CopyOnWrite);
        ASSERT_EQ(cell->publicLength(), c.elements.size());
        EXPECT_EQ(cell->vectorLength(), c.elements.size());
        for (uint32_t i = 0; i < cell->publicLength(); ++i) {
            String element = asString(cell->get(i))->value(globalObject());
            std::u16string units;
            for (unsigned j = 0; j < element.length(); ++j)
                units.push_back(element[j]);
            EXPECT_EQ(units, c.elements[i]);
        }
    }
    // Latin-1 characters come from the VM's single-character strings.
    JSCellButterfly* latin = JSCellButterfly::createFromString(globalObject(), string("q"));
    EXPECT_EQ(latin->get(0).asCell(), vm().smallStrings.singleCharacterString('q'));
}

} // namespace
} // namespace ZVN
