#include "ktl/tests/StringTestSupport.h"
#include "ktl/text/AtomString.h"
#include "ktl/text/AtomStringImpl.h"
#include "ktl/text/AtomStringTable.h"
#include "ktl/text/SymbolImpl.h"
#include "ktl/threading/AtomStringTableScope.h"
#include "ktl/threading/Thread.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using StringTestSupport::bytes;

std::string numbered(const char* prefix, int number)
{
    std::string text(prefix);
    text += std::to_string(number);
    return text;
}

// Gives the test its own empty atom table as the calling thread's table, so
// that counts and sizes are exact; every atom made must die before the end.
class AtomStringTableTest : public testing::Test {
protected:
    void SetUp() override { m_previous = Thread::current().setCurrentAtomStringTable(&m_table); }
    void TearDown() override
    {
        EXPECT_EQ(m_table.keyCount(), 0u);
        Thread::current().setCurrentAtomStringTable(m_previous);
    }

    AtomStringTable m_table;
    AtomStringTable* m_previous { nullptr };
};

TEST_F(AtomStringTableTest, SameTextGivesTheSameAtomWhateverTheWidth)
{
    RefPtr<AtomStringImpl> first = AtomStringImpl::add(bytes("abc"));
    EXPECT_EQ(first->refCount(), 2u); // the table holds no reference
    RefPtr<AtomStringImpl> second = AtomStringImpl::add(bytes("abc"));
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first->refCount(), 4u);
    EXPECT_TRUE(first->isAtom());
    EXPECT_EQ(first->existingHash(), StringHasher::computeHash8Bit(bytes("abc")));

    const UChar wide[] = { 'a', 'b', 'c' };
    RefPtr<AtomStringImpl> fromWide = AtomStringImpl::add(std::span<const UChar>(wide, 3));
    EXPECT_EQ(fromWide.get(), first.get());

    // A new atom from 16-bit units that fit in 8 bits is 8-bit.
    const UChar narrowable[] = { 'x', 0xe9 };
    RefPtr<AtomStringImpl> narrow = AtomStringImpl::add(std::span<const UChar>(narrowable, 2));
    EXPECT_TRUE(narrow->is8Bit());
    const UChar wideOnly[] = { 'x', 0x100 };
    RefPtr<AtomStringImpl> wideAtom = AtomStringImpl::add(std::span<const UChar>(wideOnly, 2));
    EXPECT_FALSE(wideAtom->is8Bit());
    EXPECT_EQ(m_table.keyCount(), 3u);

    // Null and empty inputs.
    EXPECT_EQ(AtomStringImpl::add(std::span<const LChar>()), nullptr);
    EXPECT_EQ(AtomStringImpl::add(std::span<const LChar>(reinterpret_cast<const LChar*>(""), 0)).get(), StringImpl::empty());
    EXPECT_EQ(AtomString(ASCIILiteral("")).impl(), StringImpl::empty());
    EXPECT_TRUE(AtomString(ASCIILiteral::null()).isNull());
}

TEST_F(AtomStringTableTest, AtomizingStrings)
{
    String plain = String(bytes("plain body"));
    StringImpl* body = plain.impl();
    AtomString atom(plain);
    // With no equal atom the body itself becomes the atom.
    EXPECT_EQ(atom.impl(), body);
    EXPECT_TRUE(body->isAtom());
    // An atom is shared as it is.
    AtomString again(atom.string());
    EXPECT_EQ(again.impl(), body);
    // Another body with the same text finds the atom.
    String copy = String(bytes("plain body"));
    AtomString fromCopy(copy);
    EXPECT_EQ(fromCopy.impl(), body);
    EXPECT_FALSE(copy.impl()->isAtom());

    // A body that must not be atomized in place leads to a copy.
    String guarded = String(bytes("guarded"));
    guarded.impl()->setNoInPlaceAtom();
    AtomString fromGuarded(guarded);
    EXPECT_NE(fromGuarded.impl(), guarded.impl());
    EXPECT_FALSE(guarded.impl()->isAtom());
    EXPECT_TRUE(fromGuarded.impl()->isAtom());
    EXPECT_TRUE(fromGuarded == AtomString(ASCIILiteral("guarded")));

    EXPECT_TRUE(AtomString(String()).isNull());
}

TEST_F(AtomStringTableTest, LiteralsAndImmortalBodiesAreEnteredWithoutCopying)
{
    static const char literal[] = "literal text";
    AtomString fromLiteral(ASCIILiteral::fromLiteralUnsafe(literal, sizeof(literal)));
    EXPECT_EQ(reinterpret_cast<const char*>(fromLiteral.impl()->characters8()), literal);
    EXPECT_EQ(fromLiteral.impl(), AtomStringImpl::add(bytes("literal text")).get());

    static const UChar wide[] = { 0x3b1, 0x3b2, 0x3b3 };
    RefPtr<AtomStringImpl> wideAtom = adoptRef(static_cast<AtomStringImpl*>(m_table.addWithoutCopying(std::span<const UChar>(wide, 3), StringHasher::computeHash16Bit(std::span<const UChar>(wide, 3)))));
    EXPECT_EQ(wideAtom->characters16(), wide);

    // An immortal body that is not an atom gets a non-copying atom over its
    // characters; the body itself stays as it is.
    String immortal = StringImpl::createImmortal(bytes("immortal"));
    AtomString fromImmortal(immortal);
    EXPECT_NE(fromImmortal.impl(), immortal.impl());
    EXPECT_EQ(fromImmortal.impl()->characters8(), immortal.impl()->characters8());
    EXPECT_FALSE(immortal.impl()->isAtom());

    // An immortal atom in static data is entered itself.
    static StaticStringImpl staticAtom("static atom", StringImpl::s_flagIsAtom);
    RefPtr<AtomStringImpl> looked = AtomStringImpl::addSlowCase(staticAtom.impl());
    EXPECT_EQ(looked.get(), &staticAtom.impl());
    EXPECT_EQ(AtomStringImpl::lookUp(bytes("static atom")).get(), &staticAtom.impl());
    // It never dies, so it stays; take it out by hand for the fixture's check.
    m_table.remove(staticAtom.impl());
}

TEST_F(AtomStringTableTest, LookUpNeverAdds)
{
    EXPECT_EQ(AtomStringImpl::lookUp(bytes("never added")), nullptr);
    EXPECT_EQ(m_table.keyCount(), 0u);
    EXPECT_EQ(m_table.tableSize(), 0u);
    AtomString atom(ASCIILiteral("present"));
    String other = String(bytes("present"));
    EXPECT_EQ(AtomStringImpl::lookUp(other.impl()).get(), atom.impl());
    const UChar wide[] = { 'p', 'r', 'e', 's', 'e', 'n', 't' };
    EXPECT_EQ(AtomStringImpl::lookUp(std::span<const UChar>(wide, 7)).get(), atom.impl());
    EXPECT_EQ(m_table.keyCount(), 1u);
}

TEST_F(AtomStringTableTest, ReleasingTheLastReferenceRemovesTheAtom)
{
    StringImpl* first;
    {
        AtomString atom(bytes("short-lived"));
        first = atom.impl();
        EXPECT_TRUE(m_table.contains(first));
        EXPECT_EQ(m_table.keyCount(), 1u);
    }
    EXPECT_EQ(m_table.keyCount(), 0u);
    EXPECT_EQ(m_table.deletedCount(), 1u);
    EXPECT_EQ(AtomStringImpl::lookUp(bytes("short-lived")), nullptr);
    AtomString again(bytes("short-lived"));
    EXPECT_TRUE(again.impl()->isAtom());
    EXPECT_EQ(m_table.keyCount(), 1u);
    // The insertion reused the deleted slot.
    EXPECT_EQ(m_table.deletedCount(), 0u);
}

TEST_F(AtomStringTableTest, GrowsAtThreeQuartersAndShrinksBelowASixth)
{
    std::vector<AtomString> atoms;
    for (int i = 0; i < 5; ++i)
        atoms.emplace_back(bytes(numbered("key", i).c_str()));
    EXPECT_EQ(m_table.tableSize(), 8u);
    atoms.emplace_back(bytes("key5"));
    EXPECT_EQ(m_table.tableSize(), 16u);
    for (int i = 6; i < 200; ++i)
        atoms.emplace_back(bytes(numbered("key", i).c_str()));
    EXPECT_EQ(m_table.keyCount(), 200u);
    EXPECT_EQ(m_table.tableSize(), 512u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(AtomStringImpl::lookUp(bytes(numbered("key", i).c_str())).get(), atoms[i].impl());

    // Remove from the back; each time fewer than a sixth of the slots hold
    // keys the table halves, but never below 8 slots.
    unsigned previousSize = m_table.tableSize();
    while (!atoms.empty()) {
        atoms.pop_back();
        unsigned size = m_table.tableSize();
        if (size != previousSize) {
            EXPECT_EQ(size, previousSize / 2);
            EXPECT_LT(6 * m_table.keyCount(), previousSize);
            previousSize = size;
        }
        EXPECT_GE(size, 8u);
    }
    EXPECT_EQ(m_table.tableSize(), 8u);
}

TEST_F(AtomStringTableTest, ReserveCapacityAvoidsRebuilds)
{
    m_table.reserveCapacity(100);
    EXPECT_EQ(m_table.tableSize(), 256u);
    std::vector<AtomString> atoms;
    for (int i = 0; i < 100; ++i)
        atoms.emplace_back(bytes(numbered("r", i).c_str()));
    EXPECT_EQ(m_table.tableSize(), 256u);
    m_table.reserveCapacity(50); // already holds more
    EXPECT_EQ(m_table.tableSize(), 256u);
}

TEST_F(AtomStringTableTest, SubstringAtomsCopyShortRangesAndShareLongOnes)
{
    String base8 = String(bytes("0123456789abcdefghij"));
    RefPtr<AtomStringImpl> short8 = adoptRef(static_cast<AtomStringImpl*>(m_table.addSubstring(*base8.impl(), 2, 12)));
    EXPECT_EQ(short8->bufferKind(), StringImpl::BufferKind::Internal);
    EXPECT_TRUE(short8->isAtom());
    RefPtr<AtomStringImpl> long8 = adoptRef(static_cast<AtomStringImpl*>(m_table.addSubstring(*base8.impl(), 1, 13)));
    EXPECT_EQ(long8->bufferKind(), StringImpl::BufferKind::Substring);
    EXPECT_EQ(long8->characters8(), base8.impl()->characters8() + 1);
    EXPECT_EQ(long8->existingHash(), StringHasher::computeHash8Bit(base8.span8().subspan(1, 13)));
    EXPECT_EQ(long8.get(), AtomStringImpl::add(base8.span8().subspan(1, 13)).get());

    std::vector<UChar> units;
    for (UChar c = 0x3b1; c < 0x3b1 + 20; ++c)
        units.push_back(c);
    String base16 = String(std::span<const UChar>(units));
    RefPtr<AtomStringImpl> six = adoptRef(static_cast<AtomStringImpl*>(m_table.addSubstring(*base16.impl(), 0, 6)));
    EXPECT_EQ(six->bufferKind(), StringImpl::BufferKind::Internal);
    EXPECT_FALSE(six->is8Bit());
    RefPtr<AtomStringImpl> seven = adoptRef(static_cast<AtomStringImpl*>(m_table.addSubstring(*base16.impl(), 0, 7)));
    EXPECT_EQ(seven->bufferKind(), StringImpl::BufferKind::Substring);

    const UChar latinUnits[] = { 'a', 'b', 'c', 'd', 0xe9, 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 0x100 };
    String mixed = String(std::span<const UChar>(latinUnits, 14));
    RefPtr<AtomStringImpl> narrowed = adoptRef(static_cast<AtomStringImpl*>(m_table.addSubstring(*mixed.impl(), 0, 12)));
    EXPECT_TRUE(narrowed->is8Bit());
    EXPECT_EQ(narrowed->bufferKind(), StringImpl::BufferKind::Internal);
}

TEST_F(AtomStringTableTest, SymbolBodiesLendTheirCharactersButNeverBecomeAtoms)
{
    String shortDescription = String(bytes("twelve chars"));
    Ref<SymbolStringImpl> shortSymbol = SymbolStringImpl::create(*shortDescription.impl());
    AtomString fromShort { String(shortSymbol.ptr()) };
    EXPECT_NE(static_cast<StringImpl*>(fromShort.impl()), shortSymbol.ptr());
    EXPECT_NE(fromShort.impl(), shortDescription.impl());
    EXPECT_FALSE(shortSymbol->isAtom());
    EXPECT_FALSE(shortDescription.impl()->isAtom());
    EXPECT_EQ(fromShort.impl()->bufferKind(), StringImpl::BufferKind::Internal);
    EXPECT_TRUE(fromShort == AtomString(bytes("twelve chars")));

    // From 13 units on the atom shares the characters, and holds the
    // description that owns them rather than the symbol.
    String longDescription = String(bytes("thirteen char"));
    Ref<SymbolStringImpl> longSymbol = SymbolStringImpl::create(*longDescription.impl());
    uint32_t symbolHash = longSymbol->symbolHash();
    AtomString fromLong { String(longSymbol.ptr()) };
    EXPECT_NE(static_cast<StringImpl*>(fromLong.impl()), longSymbol.ptr());
    EXPECT_FALSE(longSymbol->isAtom());
    EXPECT_TRUE(fromLong.impl()->isAtom());
    EXPECT_EQ(fromLong.impl()->bufferKind(), StringImpl::BufferKind::Substring);
    EXPECT_EQ(fromLong.impl()->characters8(), longDescription.impl()->characters8());
    EXPECT_EQ(fromLong.impl()->substringBase(), longDescription.impl());
    EXPECT_EQ(fromLong.impl()->existingHash(), StringHasher::computeHash8Bit(bytes("thirteen char")));
    EXPECT_TRUE(fromLong == AtomString(bytes("thirteen char")));
    EXPECT_EQ(m_table.keyCount(), 2u);
    // Atomizing leaves the symbol's own hash alone.
    EXPECT_EQ(longSymbol->symbolHash(), symbolHash);
    EXPECT_EQ(longSymbol->existingSymbolAwareHash(), symbolHash >> 8);

    // The atom outlives the symbol and its description.
    StringImpl* atom = fromLong.impl();
    longSymbol = SymbolStringImpl::create(*StringImpl::empty());
    longDescription = String();
    EXPECT_EQ(atom->substringBase()->refCount(), 2u);
    EXPECT_TRUE(equalToLatin1(atom, bytes("thirteen char")));
}

TEST(AtomString, EachThreadHasItsOwnTable)
{
    AtomString mine(ASCIILiteral("per-thread text"));
    std::atomic<StringImpl*> theirs { nullptr };
    std::atomic<bool> sameOnTheirSide { false };
    RefPtr<Thread> thread = Thread::create("atoms", [&] {
        AtomString atom(ASCIILiteral("per-thread text"));
        theirs = atom.impl();
        sameOnTheirSide = AtomString(ASCIILiteral("per-thread text")).impl() == atom.impl();
    });
    thread->waitForCompletion();
    EXPECT_TRUE(sameOnTheirSide);
    EXPECT_NE(theirs.load(), mine.impl());
    EXPECT_TRUE(Thread::current().atomStringTable()->contains(mine.impl()));
}

TEST(AtomString, ExplicitTablesAsAnEngineInstanceUsesThem)
{
    // An engine instance keeps its creating thread's table and atomizes into
    // it explicitly.
    AtomStringTable& remembered = atomStringTableOfCurrentThread();
    EXPECT_EQ(&remembered, &Thread::current().defaultAtomStringTable());
    AtomStringTable other;
    {
        AtomStringTableScope scope(other);
        EXPECT_EQ(Thread::current().atomStringTable(), &other);
        String body = String(bytes("explicit table text"));
        RefPtr<AtomStringImpl> inOther = AtomStringImpl::add(other, body.impl());
        EXPECT_EQ(inOther.get(), body.impl());
        EXPECT_TRUE(other.contains(inOther.get()));
        EXPECT_FALSE(remembered.contains(inOther.get()));
        // Released while `other` is the thread's table, so it leaves `other`.
    }
    EXPECT_EQ(other.keyCount(), 0u);
    EXPECT_EQ(Thread::current().atomStringTable(), &remembered);
}

TEST(AtomString, AtomsOutlivingTheirThreadDieAsPlainStrings)
{
    String escaped;
    RefPtr<Thread> thread = Thread::create("atoms", [&] {
        AtomString atom(bytes("made on a thread that exits"));
        escaped = atom.string();
    });
    thread->waitForCompletion();
    // The exiting thread's table let go of the atom: releasing it here, on
    // another thread, must not look for it in this thread's table.
    EXPECT_FALSE(escaped.impl()->isAtom());
    escaped = String();
}

TEST(AtomStringDeathTest, ReleasingAnotherLiveThreadsAtomLastAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        String stolen;
        std::atomic<bool> ready { false };
        RefPtr<Thread> thread = Thread::create("owner", [&] {
            AtomString atom(bytes("owned elsewhere"));
            stolen = atom.string();
            atom = AtomString();
            ready = true;
            for (;;)
                Thread::yield();
        });
        while (!ready)
            Thread::yield();
        stolen = String();
    },
        testing::KilledBySignal(SIGABRT), "");
}

} // namespace
