#include "ktl/containers/HashMap.h"
#include "ktl/containers/HashSet.h"
#include "ktl/core/RefPtr.h"
#include "ktl/tests/StringTestSupport.h"
#include "ktl/text/AtomString.h"
#include "ktl/text/String.h"
#include "ktl/text/StringHashTraits.h"
#include "ktl/text/StringHasher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

namespace {

using StringTestSupport::bytes;

TEST(HashSet, PointerKeys)
{
    std::vector<int> objects(300);
    HashSet<int*> set;
    for (auto& object : objects)
        EXPECT_TRUE(set.add(&object).isNewEntry);
    auto again = set.add(&objects[17]);
    EXPECT_FALSE(again.isNewEntry);
    EXPECT_EQ(*again.iterator, &objects[17]);
    EXPECT_EQ(set.size(), 300u);
    EXPECT_EQ(set.capacity(), 512u);

    for (size_t i = 0; i < objects.size(); i += 2)
        EXPECT_TRUE(set.remove(&objects[i]));
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(set.contains(&objects[i]), i % 2 == 1) << i;
    unsigned visited = 0;
    for (int* pointer : set) {
        EXPECT_EQ((pointer - objects.data()) % 2, 1);
        ++visited;
    }
    EXPECT_EQ(visited, 150u);
    EXPECT_EQ(set.take(&objects[1]), &objects[1]);
    EXPECT_EQ(set.take(&objects[1]), nullptr);
    EXPECT_FALSE(set.contains(&objects[1]));
}

TEST(HashSet, ValueOperations)
{
    HashSet<int> set { 1, 2, 3, 4, 5, 6, 7 };
    EXPECT_EQ(set.size(), 7u);
    EXPECT_EQ(set.capacity(), 16u);
    EXPECT_TRUE(set.removeIf([](int value) { return value % 2; }));
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set == (HashSet<int> { 6, 4, 2 }));
    EXPECT_FALSE(set == (HashSet<int> { 6, 4, 3 }));
    EXPECT_EQ(set.find(5), set.end());
    EXPECT_NE(set.find(4), set.end());

    // Negative integers are ordinary keys; only 0 and -1 are markers.
    HashSet<int> negatives;
    for (int value = -2; value > -100; --value)
        negatives.add(value);
    EXPECT_TRUE(negatives.contains(-50));

    HashSet<int> copy = set;
    HashSet<int> moved = std::move(copy);
    EXPECT_TRUE(moved == set);
    EXPECT_EQ(copy.size(), 0u);
    moved.clear();
    EXPECT_TRUE(moved.isEmpty());
    EXPECT_EQ(moved.capacity(), 0u);
}

struct CountedSetEntry {
    void ref() { ++count; }
    void deref()
    {
        if (!--count)
            delete this;
    }
    int count { 1 };
};

TEST(HashSet, CountedPointersMoveTheCallersReferenceIn)
{
    HashSet<RefPtr<CountedSetEntry>> set;
    RefPtr<CountedSetEntry> object = KTL::adoptRef(new CountedSetEntry);
    CountedSetEntry* raw = object.get();
    RefPtr<CountedSetEntry> keep = object;
    EXPECT_EQ(raw->count, 2);

    EXPECT_TRUE(set.add(std::move(object)).isNewEntry);
    EXPECT_EQ(object.get(), nullptr);
    EXPECT_EQ(raw->count, 2);

    // A copy adds a reference, and a present key is not added again.
    EXPECT_FALSE(set.add(keep).isNewEntry);
    EXPECT_EQ(raw->count, 2);
    EXPECT_TRUE(set.contains(raw));

    EXPECT_TRUE(set.remove(keep));
    EXPECT_EQ(raw->count, 1);
    EXPECT_FALSE(set.contains(keep));
}

// Finds and adds strings by their characters without making a String first.
struct CharactersTranslator {
    static unsigned hash(std::span<const LChar> characters) { return StringHasher::computeHash8Bit(characters); }
    static bool equal(const String& stored, std::span<const LChar> characters) { return equalToLatin1(stored.impl(), characters); }
    static void translate(String& location, std::span<const LChar> characters, unsigned hash)
    {
        location = String(characters);
        EXPECT_EQ(location.hash(), hash);
    }
};

TEST(HashSet, StringsByContent)
{
    HashSet<String> set;
    String first = StringTestSupport::string8("alpha");
    uint32_t count = first.impl()->refCount();
    EXPECT_TRUE(set.add(first).isNewEntry);
    EXPECT_EQ(first.impl()->refCount(), count + 2);
    EXPECT_FALSE(set.add(StringTestSupport::string8("alpha")).isNewEntry);
    EXPECT_TRUE(set.contains(StringTestSupport::string8("alpha")));
    EXPECT_FALSE(set.contains(StringTestSupport::string8("alph")));

    // Through the translator: same entries, one String made per new key.
    EXPECT_TRUE(set.contains<CharactersTranslator>(bytes("alpha")));
    EXPECT_FALSE(set.add<CharactersTranslator>(bytes("alpha")).isNewEntry);
    auto added = set.add<CharactersTranslator>(bytes("beta"));
    EXPECT_TRUE(added.isNewEntry);
    EXPECT_EQ(*added.iterator, StringTestSupport::string8("beta"));
    EXPECT_TRUE(set.contains(StringTestSupport::string8("beta")));
    EXPECT_TRUE(set.remove<CharactersTranslator>(bytes("beta")));
    EXPECT_FALSE(set.contains(StringTestSupport::string8("beta")));

    for (int i = 0; i < 100; ++i) {
        char text[16];
        snprintf(text, sizeof(text), "s%d", i);
        set.add(StringTestSupport::string8(text));
    }
    EXPECT_EQ(set.size(), 101u);
    HashSet<String> copy(set);
    EXPECT_TRUE(copy == set);
    EXPECT_EQ(first.impl()->refCount(), count + 4);
    set.clear();
    copy.clear();
    EXPECT_EQ(first.impl()->refCount(), count);
}

TEST(HashSet, AtomsByIdentityAndBodiesByContent)
{
    HashSet<AtomString> atoms;
    EXPECT_TRUE(atoms.add(AtomString(bytes("name"))).isNewEntry);
    EXPECT_FALSE(atoms.add(AtomString(StringTestSupport::string8("name"))).isNewEntry);
    EXPECT_TRUE(atoms.contains(AtomString(bytes("name"))));
    EXPECT_FALSE(atoms.contains(AtomString(bytes("other"))));
    EXPECT_EQ(atoms.find(AtomString(bytes("name")))->hash(), StringHasher::computeHash8Bit(bytes("name")));
    EXPECT_TRUE(atoms.remove(AtomString(bytes("name"))));
    EXPECT_TRUE(atoms.isEmpty());

    HashSet<RefPtr<StringImpl>, StringImplContentHash> bodies;
    String a = StringTestSupport::string8("text");
    String b = StringTestSupport::string8("text");
    EXPECT_TRUE(bodies.add(RefPtr<StringImpl>(a.impl())).isNewEntry);
    auto again = bodies.add(RefPtr<StringImpl>(b.impl()));
    EXPECT_FALSE(again.isNewEntry);
    EXPECT_EQ(again.iterator->get(), a.impl());
    EXPECT_TRUE(bodies.contains(RefPtr<StringImpl>(StringTestSupport::string8("text").impl())));
}

// A symbol body as static data lays it out: the four body fields, the base
// pointer, then the symbol's own hash word and flags.
struct StaticSymbol {
    StaticStringImpl body;
    StringImpl* base;
    uint32_t symbolHash;
    uint32_t symbolFlags;
};

TEST(HashSet, UniqueStringsByIdentity)
{
    static constinit StaticSymbol symbol { StaticStringImpl("Symbol.iterator", StringImpl::s_flagIsSymbol), nullptr, 0x80000100, 0 };
    ASSERT_EQ(reinterpret_cast<const char*>(&symbol.symbolHash) - reinterpret_cast<const char*>(&symbol), static_cast<ptrdiff_t>(StringImpl::symbolHashOffset));
    StringImpl* symbolBody = &symbol.body.impl();
    // The symbol's own word decides, not the hash of its description.
    EXPECT_EQ(UniqueStringIdentityHash::hash(symbolBody), 0x800001u);
    EXPECT_NE(UniqueStringIdentityHash::hash(symbolBody), symbolBody->existingHash());

    AtomString atom(bytes("iterator"));
    StringImpl* atomBody = atom.impl();
    EXPECT_EQ(UniqueStringIdentityHash::hash(atomBody), StringHasher::computeHash8Bit(bytes("iterator")));

    using UniqueSet = HashSet<RefPtr<StringImpl>, UniqueStringIdentityHash>;
    UniqueSet set;
    uint32_t atomCount = atomBody->refCount();
    RefPtr<StringImpl> reference = atomBody;
    // The caller's reference moves into the table.
    EXPECT_TRUE(set.add(std::move(reference)).isNewEntry);
    EXPECT_EQ(reference.get(), nullptr);
    EXPECT_EQ(atomBody->refCount(), atomCount + 2);
    EXPECT_TRUE(set.add(RefPtr<StringImpl>(symbolBody)).isNewEntry);
    EXPECT_FALSE(set.add(RefPtr<StringImpl>(atomBody)).isNewEntry);
    EXPECT_TRUE(set.contains(RefPtr<StringImpl>(symbolBody)));

    // Identity, not content: another body with the same text is not a member.
    String sameText = StringTestSupport::string8("iterator");
    sameText.hash();
    EXPECT_FALSE(set.contains(RefPtr<StringImpl>(sameText.impl())));

    // The map of variable environments: unique string to a 16-bit entry,
    // copied.
    HashMap<RefPtr<StringImpl>, uint16_t, UniqueStringIdentityHash> environment;
    environment.add(RefPtr<StringImpl>(atomBody), uint16_t(7));
    environment.add(RefPtr<StringImpl>(symbolBody), uint16_t(9));
    auto copy = environment;
    EXPECT_EQ(copy.capacity(), 8u);
    EXPECT_EQ(copy.get(RefPtr<StringImpl>(atomBody)), 7);
    EXPECT_EQ(copy.get(RefPtr<StringImpl>(symbolBody)), 9);
    EXPECT_EQ(atomBody->refCount(), atomCount + 6);
}

} // namespace
