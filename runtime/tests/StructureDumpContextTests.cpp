#include "StructureTestSupport.h"
#include "runtime/function/DumpContext.h"

#include <regex>

namespace ZVN {

namespace {

using StructureDumpContextTest = StructureTest;

std::string text(const CString& name) { return std::string(name.data(), name.length()); }

} // namespace

TEST_F(StructureDumpContextTest, HashOfDumpTexts)
{
    auto hash = [](const char* text) {
        return StructureDumpContext::hashDumpText(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text), strlen(text)));
    };
    EXPECT_EQ(hash(""), 0u);
    // By hand: h = 0x9E3779B9 + 'a', then the final steps for one odd byte.
    uint32_t h = 0x9E3779B9u + 'a';
    h ^= h << 11;
    h += h >> 17;
    h ^= h << 3;
    h += h >> 5;
    h ^= h << 2;
    h += h >> 15;
    h ^= h << 10;
    EXPECT_EQ(hash("a"), h);
    EXPECT_NE(hash("ab"), hash("ba"));

    char digits[StructureDumpContext::hashDigits];
    StructureDumpContext::writeHashDigits(0, digits);
    EXPECT_EQ(std::string(digits, 6), "AAAAAA");
    StructureDumpContext::writeHashDigits(61 * 62 + 1, digits);
    EXPECT_EQ(std::string(digits, 6), "AAAA9B");
    StructureDumpContext::writeHashDigits(0xffffffff, digits);
    EXPECT_EQ(std::string(digits, 6), "EqpPMD");
}

TEST_F(StructureDumpContextTest, NamesAreShortStableAndUnique)
{
    StructureDumpContext context;
    Structure* a = add(fresh(), "a");
    Structure* b = add(fresh(), "b");
    CString first = context.nameFor(a);
    std::regex shape("[A-Za-z0-9]{2,5}");
    EXPECT_TRUE(std::regex_match(text(first), shape)) << text(first);
    // The second request hands out the name it keeps: no second dump.
    EXPECT_EQ(context.nameFor(a).data(), first.data());
    CString second = context.nameFor(b);
    EXPECT_TRUE(std::regex_match(text(second), shape)) << text(second);
    EXPECT_NE(text(first), text(second));

    // Another context names the same structure the same way.
    StructureDumpContext other;
    EXPECT_EQ(text(other.nameFor(a)), text(first));
}

TEST_F(StructureDumpContextTest, TakenPrefixesGiveLongerNamesThenTheNextHash)
{
    StructureDumpContext context;
    Structure* structures[6];
    for (Structure*& structure : structures)
        structure = fresh();
    // Hash 0 is "AAAAAA": the prefixes of length 2 to 5 in turn.
    EXPECT_EQ(text(context.nameForHash(structures[0], 0)), "AA");
    EXPECT_EQ(text(context.nameForHash(structures[1], 0)), "AAA");
    EXPECT_EQ(text(context.nameForHash(structures[2], 0)), "AAAA");
    EXPECT_EQ(text(context.nameForHash(structures[3], 0)), "AAAAA");
    // All four taken: the hashes 1 to 61 share every prefix; 62 ("AAAABA")
    // is the first whose five-character prefix is free.
    EXPECT_EQ(text(context.nameForHash(structures[4], 0)), "AAAAB");
    EXPECT_EQ(text(context.nameForHash(structures[0], 7)), "AA");
}

TEST_F(StructureDumpContextTest, StructureListingLinesUpAndSortsByName)
{
    DumpContext empty;
    StringPrintStream emptyOut;
    empty.dumpStructures(emptyOut, "# ");
    EXPECT_EQ(std::string(emptyOut.data()), "# Structures:\n");

    DumpContext context;
    Structure* first = fresh();
    Structure* second = fresh();
    context.structures.nameForHash(first, 62 * 62 * 62 * 62 * 5); // "AFAAAA" -> "AF"
    context.structures.nameForHash(second, 0); // "AA"
    StringPrintStream out;
    context.dumpStructures(out, "> ");
    std::string listing(out.data());
    size_t aa = listing.find("    %AA:Object");
    size_t af = listing.find("    %AF:Object");
    ASSERT_NE(aa, std::string::npos);
    ASSERT_NE(af, std::string::npos);
    EXPECT_LT(aa, af);
    EXPECT_EQ(listing.rfind("> Structures:\n", 0), 0u);
    EXPECT_EQ(listing.find(" = ", aa) - aa, listing.find(" = ", af) - af);
}

} // namespace ZVN
