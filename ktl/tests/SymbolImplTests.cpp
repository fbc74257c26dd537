#include "ktl/containers/HashSet.h"
#include "ktl/tests/StringTestSupport.h"
#include "ktl/text/AtomString.h"
#include "ktl/text/StringHashTraits.h"
#include "ktl/text/SymbolImpl.h"
#include "ktl/threading/Thread.h"

#include "ChildCheck.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using StringTestSupport::bytes;

uint32_t wordAt(const StringImpl& body, ptrdiff_t offset)
{
    uint32_t word;
    memcpy(&word, reinterpret_cast<const char*>(&body) + offset, sizeof(word));
    return word;
}

TEST(SymbolStringImpl, SharesTheDescriptionButHasItsOwnIdentity)
{
    String description = String(bytes("iterator"));
    StringImpl* text = description.impl();
    Ref<SymbolStringImpl> first = SymbolStringImpl::create(*text);
    Ref<SymbolStringImpl> second = SymbolStringImpl::create(*text);
    EXPECT_NE(first.ptr(), second.ptr());
    EXPECT_EQ(text->refCount(), 6u);

    for (SymbolStringImpl* symbol : { first.ptr(), second.ptr() }) {
        EXPECT_TRUE(symbol->isSymbol());
        EXPECT_EQ(symbol->hashAndFlags(), 0x26u); // substring kind, 8-bit, symbol; no hash yet
        EXPECT_EQ(symbol->characters8(), text->characters8());
        EXPECT_EQ(symbol->length(), 8u);
        EXPECT_EQ(symbol->substringBase(), text);
        EXPECT_EQ(symbol->symbolFlags(), 0u);
        EXPECT_EQ(symbol->symbolRegistry(), nullptr);
        EXPECT_EQ(symbol->symbolHash() & 0x800000ffu, 0x80000000u);
        // Generated code and identity tables read the hash word in place.
        EXPECT_EQ(wordAt(*symbol, SymbolStringImpl::offsetOfSymbolHash()), symbol->symbolHash());
        EXPECT_EQ(wordAt(*symbol, SymbolStringImpl::offsetOfSymbolFlags()), symbol->symbolFlags());
        EXPECT_EQ(symbol->existingSymbolAwareHash(), symbol->symbolHash() >> 8);
    }
    // One thread made both, one after the other.
    EXPECT_EQ(second->symbolHash() - first->symbolHash(), 0x100u);

    // Equal text, equal string hash; different keys by identity.
    EXPECT_TRUE(KTL::equalStrings(first.get(), second.get()));
    EXPECT_EQ(first->hash(), description.hash());
    HashSet<RefPtr<StringImpl>, UniqueStringIdentityHash> keys;
    EXPECT_TRUE(keys.add(RefPtr<StringImpl>(first.ptr())).isNewEntry);
    EXPECT_TRUE(keys.add(RefPtr<StringImpl>(second.ptr())).isNewEntry);
    AtomString atom(bytes("iterator"));
    EXPECT_TRUE(keys.add(RefPtr<StringImpl>(atom.impl())).isNewEntry);
    EXPECT_TRUE(keys.contains(RefPtr<StringImpl>(first.ptr())));
    EXPECT_EQ(keys.size(), 3u);
}

TEST(SymbolStringImpl, WidthAndFlagsOfEachKind)
{
    const UChar wide[] = { 'k', 0x3b1, 'y' };
    String wideDescription = String(std::span<const UChar>(wide, 3));
    Ref<SymbolStringImpl> wideSymbol = SymbolStringImpl::create(*wideDescription.impl());
    EXPECT_EQ(wideSymbol->hashAndFlags(), 0x22u);
    EXPECT_EQ(wideSymbol->characters16(), wideDescription.impl()->characters16());
    EXPECT_FALSE(wideSymbol->is8Bit());

    String description = String(bytes("#secret"));
    Ref<SymbolStringImpl> privateSymbol = SymbolStringImpl::createPrivate(*description.impl());
    EXPECT_EQ(privateSymbol->symbolFlags(), SymbolStringImpl::s_symbolFlagPrivate);
    EXPECT_TRUE(privateSymbol->isPrivate());
    EXPECT_FALSE(privateSymbol->isRegistered());
    // Only registered private symbols take their hash from the text.
    EXPECT_EQ(privateSymbol->symbolHash() & 0x800000ffu, 0x80000000u);

    // No description: the shared empty body, not referenced.
    StringImpl* empty = StringImpl::empty();
    uint32_t emptyCount = empty->refCount();
    {
        Ref<SymbolStringImpl> nullSymbol = SymbolStringImpl::createNullSymbol();
        EXPECT_EQ(empty->refCount(), emptyCount);
        EXPECT_EQ(nullSymbol->symbolFlags(), SymbolStringImpl::s_symbolFlagNull);
        EXPECT_TRUE(nullSymbol->isNullSymbol());
        EXPECT_EQ(nullSymbol->length(), 0u);
        EXPECT_EQ(nullSymbol->hashAndFlags(), 0x26u);
        EXPECT_EQ(nullSymbol->substringBase(), empty);
        EXPECT_EQ(nullSymbol->rawData(), empty->rawData());
        EXPECT_TRUE(empty->isStatic());
    }
    EXPECT_TRUE(empty->isStatic());
    EXPECT_EQ(emptyString().length(), 0u);
}

TEST(SymbolStringImpl, ASubstringDescriptionLendsItsBase)
{
    String whole = String(bytes("Symbol.asyncIterator"));
    StringImpl* base = whole.impl();
    String part = StringImpl::createSubstringSharingImpl(*base, 7, 13);
    Ref<SymbolStringImpl> symbol = SymbolStringImpl::create(*part.impl());
    EXPECT_EQ(symbol->substringBase(), base);
    EXPECT_EQ(symbol->characters8(), base->characters8() + 7);
    EXPECT_EQ(symbol->length(), 13u);
    EXPECT_EQ(part.impl()->refCount(), 2u); // the substring itself is not held

    // The symbol alone keeps the base alive; its last release frees it.
    part = String();
    whole = String();
    EXPECT_EQ(base->refCount(), 2u);
    EXPECT_TRUE(equalToLatin1(symbol.ptr(), bytes("asyncIterator")));

    // A symbol made from a symbol shares the same base.
    Ref<SymbolStringImpl> again = SymbolStringImpl::create(symbol.get());
    EXPECT_EQ(again->substringBase(), base);
    EXPECT_EQ(base->refCount(), 4u);
    EXPECT_EQ(symbol->refCount(), 2u);
}

TEST(SymbolStringImpl, StaticSymbolsInStaticData)
{
    static constinit StaticSymbolImpl hasInstance("Symbol.hasInstance");
    static constinit StaticSymbolImpl privateName("PolyProto", SymbolStringImpl::s_symbolFlagPrivate);
    SymbolStringImpl& symbol = hasInstance;
    EXPECT_EQ(symbol.refCount(), 1u);
    EXPECT_EQ(symbol.hashAndFlags(), (0x816be7u << 8) | 0x2c);
    EXPECT_EQ(symbol.bufferKind(), StringImpl::BufferKind::Internal);
    EXPECT_EQ(symbol.substringBase(), nullptr);
    EXPECT_EQ(symbol.symbolHash(), 0x816be7u << 8);
    EXPECT_EQ(symbol.symbolFlags(), 0u);
    EXPECT_EQ(symbol.existingSymbolAwareHash(), 0x816be7u);
    EXPECT_TRUE(equalToLatin1(&symbol, bytes("Symbol.hasInstance")));
    {
        RefPtr<StringImpl> held = &symbol;
        EXPECT_EQ(symbol.refCount(), 3u);
    }
    EXPECT_EQ(symbol.refCount(), 1u);

    SymbolStringImpl& name = privateName;
    EXPECT_TRUE(name.isPrivate());
    EXPECT_EQ(name.symbolHash() >> 8, StringHasher::computeHash8Bit(bytes("PolyProto")));
    // An atom lookup by characters finds the text, not the symbol.
    AtomString atom(bytes("PolyProto"));
    EXPECT_NE(static_cast<StringImpl*>(atom.impl()), &name);
    EXPECT_EQ(atom.impl()->existingHash(), name.existingHash());
}

TEST(SymbolStringImpl, SymbolHashesCountFromTheFirstOfTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process has made no symbol yet.
    EXPECT_EXIT({
        String description = String(bytes("first"));
        CHILD_CHECK(SymbolStringImpl::create(*description.impl())->symbolHash() == 0x80000100u);
        CHILD_CHECK(SymbolStringImpl::createNullSymbol()->symbolHash() == 0x80000200u);
        CHILD_CHECK(nextSymbolHash() == 0x80000300u);
        _exit(0);
    },
        testing::ExitedWithCode(0), "");
}

TEST(SymbolStringImpl, ConcurrentCreationGivesDistinctHashes)
{
    constexpr unsigned threadCount = 4;
    constexpr unsigned perThread = 2000;
    std::vector<std::vector<uint32_t>> hashes(threadCount);
    std::vector<RefPtr<Thread>> threads;
    for (unsigned t = 0; t < threadCount; ++t) {
        threads.push_back(Thread::create("symbols", [&hashes, t] {
            String description = String(bytes("shared"));
            for (unsigned i = 0; i < perThread; ++i)
                hashes[t].push_back(SymbolStringImpl::create(*description.impl())->symbolHash());
        }));
    }
    for (auto& thread : threads)
        thread->waitForCompletion();
    HashSet<uint32_t> seen;
    for (auto& list : hashes) {
        for (uint32_t hash : list) {
            EXPECT_EQ(hash & 0x800000ffu, 0x80000000u);
            EXPECT_TRUE(seen.add(hash).isNewEntry);
        }
    }
    EXPECT_EQ(seen.size(), threadCount * perThread);
}

} // namespace
