#include "ktl/tests/StringTestSupport.h"
#include "ktl/text/SymbolRegistry.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using StringTestSupport::bytes;

SymbolRegistry* registryWordOf(const SymbolStringImpl& symbol)
{
    SymbolRegistry* registry;
    memcpy(&registry, reinterpret_cast<const char*>(&symbol) + SymbolStringImpl::offsetOfSymbolRegistry(), sizeof(registry));
    return registry;
}

TEST(SymbolRegistry, OneSymbolPerTextWhateverTheWidth)
{
    SymbolRegistry registry;
    String narrowKey = String(bytes("app.key"));
    const UChar wide[] = { 'a', 'p', 'p', '.', 'k', 'e', 'y' };
    String wideKey = String(std::span<const UChar>(wide, 7));

    Ref<SymbolStringImpl> first = registry.symbolForKey(narrowKey);
    EXPECT_EQ(first->symbolFlags(), SymbolStringImpl::s_symbolFlagRegistered);
    EXPECT_EQ(first->symbolRegistry(), &registry);
    EXPECT_EQ(registryWordOf(first.get()), &registry);
    EXPECT_EQ(first->symbolHash() & 0x800000ffu, 0x80000000u);
    // Made over the first key's characters; the table holds the symbol, the
    // symbol holds the key.
    EXPECT_EQ(first->characters8(), narrowKey.impl()->characters8());
    EXPECT_EQ(first->substringBase(), narrowKey.impl());
    EXPECT_EQ(narrowKey.impl()->refCount(), 4u);
    EXPECT_EQ(first->refCount(), 4u);

    Ref<SymbolStringImpl> second = registry.symbolForKey(wideKey);
    EXPECT_EQ(second.ptr(), first.ptr());
    EXPECT_EQ(wideKey.impl()->refCount(), 2u); // a found text keeps no key
    EXPECT_EQ(registry.size(), 1u);
    EXPECT_EQ(registry.symbolCount(), 1u);

    Ref<SymbolStringImpl> other = registry.symbolForKey(String(bytes("app.other")));
    EXPECT_NE(other.ptr(), first.ptr());
    EXPECT_EQ(registry.symbolCount(), 2u);
    EXPECT_EQ(registry.size(), 2u);
}

TEST(SymbolRegistry, PrivateRegistriesHashByText)
{
    SymbolRegistry registry(SymbolRegistryType::PrivateSymbol);
    SymbolRegistry another(SymbolRegistryType::PrivateSymbol);
    String key = String(bytes("#field"));
    Ref<SymbolStringImpl> symbol = registry.symbolForKey(key);
    Ref<SymbolStringImpl> twin = another.symbolForKey(String(bytes("#field")));
    EXPECT_EQ(symbol->symbolFlags(), SymbolStringImpl::s_symbolFlagRegistered | SymbolStringImpl::s_symbolFlagPrivate);
    EXPECT_EQ(symbol->symbolHash(), key.hash() << 8);
    // Different symbols, the same hash.
    EXPECT_NE(symbol.ptr(), twin.ptr());
    EXPECT_EQ(symbol->symbolHash(), twin->symbolHash());
    EXPECT_EQ(twin->symbolRegistry(), &another);

    // The counter moves on all the same.
    uint32_t before = nextSymbolHash();
    registry.symbolForKey(String(bytes("#other")));
    EXPECT_EQ(nextSymbolHash() - before, 0x200u);
}

TEST(SymbolRegistry, GrowsAndFindsEverySymbolAgain)
{
    SymbolRegistry registry;
    std::vector<RefPtr<SymbolStringImpl>> symbols;
    for (int i = 0; i < 300; ++i) {
        std::string text = "key" + std::to_string(i);
        symbols.push_back(registry.symbolForKey(String(bytes(text.c_str()))).ptr());
    }
    EXPECT_EQ(registry.size(), 300u);
    EXPECT_EQ(registry.symbolCount(), 300u);
    for (int i = 0; i < 300; ++i) {
        std::string text = "key" + std::to_string(i);
        EXPECT_EQ(registry.symbolForKey(String(bytes(text.c_str()))).ptr(), symbols[i].get());
    }
    // Keys that are substrings: the symbol holds the substring's base.
    String whole = String(bytes("key-partial!"));
    String part = StringImpl::createSubstringSharingImpl(*whole.impl(), 0, 11);
    Ref<SymbolStringImpl> fromPart = registry.symbolForKey(part);
    EXPECT_EQ(fromPart->substringBase(), whole.impl());
    EXPECT_EQ(part.impl()->refCount(), 2u);
    EXPECT_EQ(registry.symbolForKey(String(bytes("key-partial"))).ptr(), fromPart.ptr());
    // An existing text found through a substring key.
    String other = String(bytes("key12345"));
    String prefix = StringImpl::createSubstringSharingImpl(*other.impl(), 0, 5);
    EXPECT_EQ(registry.symbolForKey(prefix).ptr(), symbols[12].get());
    EXPECT_EQ(other.impl()->refCount(), 4u); // only `prefix` holds it
}

TEST(SymbolRegistry, DestructionDetachesSurvivorsAndFreesTheRest)
{
    String survivorKey = String(bytes("survivor"));
    String droppedKey = String(bytes("dropped"));
    RefPtr<SymbolStringImpl> survivor;
    {
        auto registry = std::make_unique<SymbolRegistry>();
        survivor = registry->symbolForKey(survivorKey).ptr();
        registry->symbolForKey(droppedKey);
        EXPECT_EQ(droppedKey.impl()->refCount(), 4u); // the key and the registry's symbol over it
        EXPECT_EQ(survivor->refCount(), 4u);
    }
    // The symbol nobody held died with the registry and let its key go.
    EXPECT_EQ(droppedKey.impl()->refCount(), 2u);
    EXPECT_EQ(survivor->refCount(), 2u);
    EXPECT_EQ(survivor->symbolRegistry(), nullptr);
    EXPECT_EQ(registryWordOf(*survivor), nullptr);
    EXPECT_TRUE(survivor->isRegistered());
    EXPECT_EQ(survivorKey.impl()->refCount(), 4u);
    survivor = nullptr;
    EXPECT_EQ(survivorKey.impl()->refCount(), 2u);
}

} // namespace
