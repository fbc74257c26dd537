#include "ktl/text/unicode/UnicodeProperties.h"

#include <gtest/gtest.h>

namespace KTL::Unicode {
namespace {

TEST(UnicodeProperties, IdentifierStartAndContinue)
{
    struct Case {
        UChar32 codePoint;
        bool start;
        bool part;
    };
    // Characters whose classification has been stable for many versions.
    const Case cases[] = {
        { 'a', true, true },
        { '_', false, true },
        { '$', false, false },
        { '0', false, true },
        { 0x00B7, false, true }, // middle dot
        { 0x03B1, true, true }, // Greek alpha
        { 0x0661, false, true }, // Arabic-Indic digit one
        { 0x200C, false, false }, // zero width non-joiner: the lexer adds it itself
        { 0x2028, false, false },
        { 0x3000, false, false },
        { 0x3042, true, true }, // Hiragana a
        { 0xFF08, false, false },
        { 0x1D49C, true, true }, // mathematical script capital A
        { 0x1F600, false, false }, // an emoji
        { 0xD800, false, false },
        { -1, false, false },
        { 0x110000, false, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hasIDStartProperty(c.codePoint), c.start) << std::hex << c.codePoint;
        EXPECT_EQ(hasIDContinueProperty(c.codePoint), c.part) << std::hex << c.codePoint;
    }
}

} // namespace
} // namespace KTL::Unicode
