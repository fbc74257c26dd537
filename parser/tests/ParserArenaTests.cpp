#include "parser/ParserArena.h"
#include "parser/ParserArenaInlines.h"
#include "parser/tests/LexerTestSupport.h"

#include <string>
#include <vector>

namespace ZVN {
namespace {

TEST(ParserArena, AllocationsFillAPoolExactlyAndTheNextByteOpensANewOne)
{
    ParserArena arena;
    EXPECT_FALSE(arena.hasPool());
    char* first = static_cast<char*>(arena.allocateFreeable(8));
    EXPECT_TRUE(arena.hasPool());
    EXPECT_EQ(arena.bytesLeftInPool(), ParserArena::poolSize - 8);

    // Exactly what is left fits in the same pool.
    size_t left = arena.bytesLeftInPool();
    char* rest = static_cast<char*>(arena.allocateFreeable(left));
    EXPECT_EQ(rest, first + 8);
    EXPECT_EQ(arena.bytesLeftInPool(), 0u);
    EXPECT_EQ(arena.exhaustedPoolCount(), 0u);

    char* next = static_cast<char*>(arena.allocateFreeable(1));
    EXPECT_EQ(arena.exhaustedPoolCount(), 1u);
    EXPECT_EQ(arena.bytesLeftInPool(), ParserArena::poolSize - 1);
    EXPECT_FALSE(next >= first && next < first + ParserArena::poolSize);

    // One byte more than is left also moves on, and leaves the rest unused.
    arena.allocateFreeable(ParserArena::poolSize - 100);
    arena.allocateFreeable(100);
    EXPECT_EQ(arena.exhaustedPoolCount(), 2u);
    EXPECT_EQ(arena.bytesLeftInPool(), ParserArena::poolSize - 100);

    // A whole pool is the largest request.
    arena.allocateFreeable(ParserArena::poolSize);
    EXPECT_EQ(arena.bytesLeftInPool(), 0u);
}

TEST(ParserArenaDeathTest, ARequestLargerThanAPoolEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ParserArena arena;
            arena.allocateFreeable(ParserArena::poolSize + 1);
        },
        "");
}

struct Recorder {
    std::vector<int>* log;
    int id;
    ~Recorder() { log->push_back(id); }
};

TEST(ParserArena, DeletablesAreDestroyedInAllocationOrder)
{
    std::vector<int> log;
    {
        ParserArena arena;
        for (int id = 0; id < 40; ++id) {
            new (arena.allocateDeletable<Recorder>(sizeof(Recorder))) Recorder { &log, id };
            // Freeable objects in between are never destroyed.
            new (arena.allocateFreeable(sizeof(Recorder))) Recorder { &log, 1000 + id };
            arena.allocateFreeable(400);
        }
        EXPECT_GT(arena.exhaustedPoolCount(), 0u);
        EXPECT_TRUE(log.empty());
    }
    ASSERT_EQ(log.size(), 40u);
    for (int id = 0; id < 40; ++id)
        EXPECT_EQ(log[id], id);
}

TEST(ParserArena, MovingTakesEverythingOver)
{
    std::vector<int> log;
    ParserArena taken;
    {
        ParserArena arena;
        new (arena.allocateDeletable<Recorder>(sizeof(Recorder))) Recorder { &log, 7 };
        arena.identifierArena();
        taken = std::move(arena);
        EXPECT_FALSE(arena.hasPool());
        EXPECT_FALSE(arena.hasIdentifierArena());
    }
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(taken.hasPool());
    EXPECT_TRUE(taken.hasIdentifierArena());
    taken = ParserArena();
    EXPECT_EQ(log, std::vector<int> { 7 });
}

class IdentifierArenaTest : public ObjectModelTest {
protected:
    static std::span<const LChar> latin1(const char* text) { return { reinterpret_cast<const LChar*>(text), strlen(text) }; }
};

TEST_F(IdentifierArenaTest, CachesOfShortAndRecentNames)
{
    ParserArena parserArena;
    IdentifierArena& arena = parserArena.identifierArena();
    EXPECT_EQ(&parserArena.identifierArena(), &arena);

    const Identifier& a = arena.makeIdentifier(vm(), latin1("a"));
    EXPECT_EQ(&arena.makeIdentifier(vm(), latin1("a")), &a);
    std::u16string wideA = u"a";
    EXPECT_EQ(&arena.makeIdentifier(vm(), std::span<const UChar>(wideA.data(), 1)), &a);
    EXPECT_EQ(arena.count(), 1u);

    const Identifier& ab = arena.makeIdentifier(vm(), latin1("ab"));
    EXPECT_EQ(&arena.makeIdentifier(vm(), latin1("ab")), &ab);
    const Identifier& ac = arena.makeIdentifier(vm(), latin1("ac"));
    EXPECT_EQ(arena.count(), 3u);
    // The recent cache for 'a' holds "ac" now: "ab" is appended again, as
    // the same atom.
    const Identifier& abAgain = arena.makeIdentifier(vm(), latin1("ab"));
    EXPECT_NE(&abAgain, &ab);
    EXPECT_EQ(abAgain, ab);
    EXPECT_NE(ac, ab);
    EXPECT_EQ(arena.count(), 4u);

    // The empty name is the VM's and stores nothing.
    EXPECT_EQ(&arena.makeIdentifier(vm(), latin1("")), &vm().propertyNames->emptyName);
    EXPECT_EQ(arena.count(), 4u);

    // A name starting above 127 is never cached.
    const LChar eacute[] = { 0xE9, 't', 0xE9 };
    const Identifier& first = arena.makeIdentifier(vm(), std::span<const LChar>(eacute, 3));
    const Identifier& second = arena.makeIdentifier(vm(), std::span<const LChar>(eacute, 3));
    EXPECT_NE(&first, &second);
    EXPECT_EQ(first, second);
    // One Latin-1 character above 127 shares the VM's single-character string.
    const Identifier& single = arena.makeIdentifier(vm(), std::span<const LChar>(eacute, 1));
    EXPECT_EQ(single.impl(), vm().smallStrings.singleCharacterStringImpl(0xE9).get());
}

TEST_F(IdentifierArenaTest, SegmentsNeverMove)
{
    ParserArena parserArena;
    IdentifierArena& arena = parserArena.identifierArena();
    std::vector<const Identifier*> stored;
    for (unsigned i = 0; i < 64; ++i) {
        std::string text = "name" + std::to_string(i);
        stored.push_back(&arena.makeIdentifier(vm(), latin1(text.c_str())));
    }
    EXPECT_EQ(arena.segmentCount(), 1u);
    const Identifier& sixtyFifth = arena.makeIdentifier(vm(), latin1("another"));
    EXPECT_EQ(arena.segmentCount(), 2u);
    EXPECT_EQ(&arena.at(64), &sixtyFifth);
    for (unsigned i = 0; i < 64; ++i) {
        EXPECT_EQ(&arena.at(i), stored[i]);
        EXPECT_EQ(identifierText(stored[i]), "name" + std::to_string(i));
    }
}

TEST_F(IdentifierArenaTest, ClearEmptiesTheCachesToo)
{
    ParserArena parserArena;
    IdentifierArena& arena = parserArena.identifierArena();
    arena.makeIdentifier(vm(), latin1("x"));
    arena.makeIdentifier(vm(), latin1("xy"));
    arena.clear();
    EXPECT_EQ(arena.count(), 0u);
    EXPECT_EQ(arena.segmentCount(), 0u);
    // Nothing comes from a cache that pointed into the freed segments.
    const Identifier& x = arena.makeIdentifier(vm(), latin1("x"));
    const Identifier& xy = arena.makeIdentifier(vm(), latin1("xy"));
    EXPECT_EQ(arena.count(), 2u);
    EXPECT_EQ(identifierText(&x), "x");
    EXPECT_EQ(identifierText(&xy), "xy");
}

TEST_F(IdentifierArenaTest, NumberedSymbolsAreRegisteredPrivateSymbols)
{
    ParserArena parserArena;
    IdentifierArena& arena = parserArena.identifierArena();
    const Identifier& first = arena.makeNumberedSymbolIdentifier(vm(), "instanceComputedName", 0);
    const Identifier& again = arena.makeNumberedSymbolIdentifier(vm(), "instanceComputedName", 0);
    const Identifier& other = arena.makeNumberedSymbolIdentifier(vm(), "staticComputedName", 12);
    EXPECT_TRUE(first.isSymbol());
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_EQ(identifierText(&first), "instanceComputedName0");
    EXPECT_EQ(identifierText(&other), "staticComputedName12");
    EXPECT_TRUE(PropertyName(first).isPrivateName());
}

TEST_F(IdentifierArenaTest, BigIntDecimalText)
{
    ParserArena parserArena;
    IdentifierArena& arena = parserArena.identifierArena();
    const Identifier& digits = arena.makeIdentifier(vm(), latin1("123"));
    uint64_t count = arena.count();
    EXPECT_EQ(arena.makeBigIntDecimalIdentifier(vm(), digits, 10), &digits);
    EXPECT_EQ(arena.count(), count);

    struct Case {
        const char* digits;
        uint8_t radix;
        const char* decimal;
    };
    const Case cases[] = {
        { "00000010", 16, "16" },
        { "00000000", 16, "0" },
        { "0000001f", 16, "31" },
        { "1ffffffffffffffffff", 16, "9444732965739290427391" },
        { "17", 8, "15" },
        { "0", 8, "0" },
        { "101", 2, "5" },
        { "10000000000000000000000000000000000000000000000000000000000000000", 2, "18446744073709551616" },
    };
    for (const Case& c : cases) {
        const Identifier& written = arena.makeIdentifier(vm(), latin1(c.digits));
        const Identifier* decimal = arena.makeBigIntDecimalIdentifier(vm(), written, c.radix);
        ASSERT_NE(decimal, nullptr) << c.digits;
        EXPECT_EQ(identifierText(decimal), c.decimal) << c.digits;
        EXPECT_EQ(*decimal, Identifier::fromString(vm(), c.decimal)) << "an atom";
        EXPECT_EQ(&arena.at(arena.count() - 1), decimal) << "stored in the arena";
    }
    // Digits the radix does not have give no text.
    EXPECT_EQ(arena.makeBigIntDecimalIdentifier(vm(), arena.makeIdentifier(vm(), latin1("19")), 8), nullptr);
}

} // namespace
} // namespace ZVN
