#include "builtins/BuiltinNames.h"
#include "ktl/text/AtomStringImpl.h"
#include "ktl/threading/AtomStringTableScope.h"
#include "runtime/tests/ObjectModelTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace ZVN {
namespace {

class BuiltinNamesTest : public ObjectModelTest {
protected:
    static const BuiltinNames& names() { return *vm().propertyNames->builtinNames; }

    static std::span<const LChar> latin1(const char* text) { return { reinterpret_cast<const LChar*>(text), strlen(text) }; }
    static std::vector<UChar> utf16(const char* text) { return std::vector<UChar>(text, text + strlen(text)); }

    static std::string text(const StringImpl* impl)
    {
        CString utf8 = String(const_cast<StringImpl*>(impl)).utf8();
        return std::string(utf8.data(), utf8.length());
    }
};

// Every name of the four lists, in enumeration order.
const char* const allNames[] = {
#define ZVN_NAME_TEXT(member, text) text,
    ZVN_FOR_EACH_BUILTIN_NAME(ZVN_NAME_TEXT)
#undef ZVN_NAME_TEXT
};

TEST_F(BuiltinNamesTest, PromiseIsFoundByEitherWidthAndIsNotThePublicName)
{
    SymbolStringImpl* narrow = names().findPrivateName(latin1("Promise"));
    std::vector<UChar> wide = utf16("Promise");
    SymbolStringImpl* fromWide = names().findPrivateName(std::span<const UChar>(wide));
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow, fromWide);
    EXPECT_EQ(narrow, &BuiltinNames::privateName(BuiltinName::Promise));
    EXPECT_TRUE(narrow->isPrivate());
    EXPECT_NE(static_cast<StringImpl*>(narrow), names().publicName(BuiltinName::Promise).impl());
    EXPECT_EQ(text(narrow), "Promise");
    EXPECT_EQ(text(names().publicName(BuiltinName::Promise).impl()), "Promise");
    // The same lookup keyed by an identifier of either kind.
    EXPECT_EQ(names().findPrivateName(names().publicName(BuiltinName::Promise)), narrow);
    EXPECT_EQ(names().findPrivateName(Identifier()), nullptr);
}

TEST_F(BuiltinNamesTest, NamesOutsideTheSetAreNotFound)
{
    struct Case {
        const char* name;
        bool found;
    };
    static const Case cases[] = {
        { "$vm", true },
        { "PolyProto", false },
        { "stack", false },
        { "iterator", false },
        { "Symbol.iterator", false },
        { "Promis", false },
        { "Promisee", false },
        { "", false },
        { "enqueueJob", true },
        { "orderedHashTableSentinel", true },
        { "argument", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(names().findPrivateName(latin1(c.name)) != nullptr, c.found) << c.name;
    EXPECT_EQ(names().findPrivateName(latin1("$vm")), &names().dollarVMPrivateName());
    // They exist all the same, as private symbols.
    EXPECT_TRUE(names().polyProtoPrivateName().isPrivate());
    EXPECT_EQ(text(&names().stackPrivateName()), "stack");
    EXPECT_EQ(vm().polyProtoName.get(), &names().polyProtoPrivateName());
}

TEST_F(BuiltinNamesTest, WellKnownSymbolsByShortName)
{
    SymbolStringImpl* iterator = names().findWellKnownSymbol(latin1("iterator"));
    ASSERT_NE(iterator, nullptr);
    EXPECT_EQ(text(iterator), "Symbol.iterator");
    EXPECT_FALSE(iterator->isPrivate());
    EXPECT_EQ(iterator, vm().propertyNames->symbolIterator.impl());
    EXPECT_EQ(names().findWellKnownSymbol(latin1("Symbol.iterator")), nullptr);
    EXPECT_EQ(names().findWellKnownSymbol(latin1("Promise")), nullptr);
    std::vector<UChar> wide = utf16("toStringTag");
    EXPECT_EQ(names().findWellKnownSymbol(std::span<const UChar>(wide)), vm().propertyNames->symbolToStringTag.impl());

    // Both a builtin function name and a well-known short name: two
    // different symbols.
    for (const char* both : { "dispose", "asyncDispose" }) {
        SymbolStringImpl* privateName = names().findPrivateName(latin1(both));
        SymbolStringImpl* wellKnown = names().findWellKnownSymbol(latin1(both));
        ASSERT_NE(privateName, nullptr) << both;
        ASSERT_NE(wellKnown, nullptr) << both;
        EXPECT_NE(privateName, wellKnown) << both;
        EXPECT_EQ(text(wellKnown), std::string("Symbol.") + both);
    }
}

TEST_F(BuiltinNamesTest, EveryNameHasItsAtomAndItsStaticPrivateSymbol)
{
    ASSERT_EQ(std::size(allNames), numberOfBuiltinNames);
    for (unsigned i = 0; i < numberOfBuiltinNames; ++i) {
        auto name = static_cast<BuiltinName>(i);
        const Identifier& publicName = names().publicName(name);
        SymbolStringImpl& privateName = BuiltinNames::privateName(name);
        ASSERT_FALSE(publicName.isNull()) << allNames[i];
        EXPECT_TRUE(publicName.impl()->isAtom()) << allNames[i];
        EXPECT_EQ(text(publicName.impl()), allNames[i]);
        EXPECT_EQ(text(&privateName), allNames[i]);
        EXPECT_TRUE(privateName.isPrivate()) << allNames[i];
        EXPECT_TRUE(privateName.isStatic()) << allNames[i];
        // The stored hash is the atom's, so a lookup by characters finds it.
        EXPECT_EQ(privateName.existingHash(), publicName.impl()->hash()) << allNames[i];
        EXPECT_EQ(names().findPrivateName(latin1(allNames[i])), &privateName) << allNames[i];
    }
    EXPECT_EQ(names().privateNameSetSize(), numberOfBuiltinNames + 1);
    EXPECT_EQ(names().privateNameSetSlotCount(), BuiltinNames::privateNameSetCapacity);
}

TEST_F(BuiltinNamesTest, PublicNamesAreTheCommonIdentifiersAtoms)
{
    const CommonIdentifiers& common = *vm().propertyNames;
    EXPECT_EQ(names().publicName(BuiltinName::Promise), common.Promise);
    EXPECT_EQ(names().publicName(BuiltinName::dispose), common.dispose);
    EXPECT_EQ(names().publicName(BuiltinName::thisKeyword).impl(), Identifier::fromString(vm(), "this").impl());
    EXPECT_EQ(names().emptyIdentifier(), common.emptyName);
    // The common identifiers' private names are the builtin names' symbols.
    EXPECT_EQ(common.privateGenerator.impl(), &BuiltinNames::privateName(BuiltinName::generator));
    EXPECT_EQ(common.privateUndefined.impl(), &BuiltinNames::privateName(BuiltinName::undefined));
}

TEST_F(BuiltinNamesTest, TablesOfTwoAtomTablesShareOnlyTheSymbols)
{
    AtomStringTable table;
    KTL::AtomStringTableScope scope(table);
    auto other = std::make_unique<CommonIdentifiers>(vm());
    const BuiltinNames& second = *other->builtinNames;
    EXPECT_NE(second.publicName(BuiltinName::map).impl(), names().publicName(BuiltinName::map).impl());
    EXPECT_EQ(second.findPrivateName(latin1("map")), names().findPrivateName(latin1("map")));
    EXPECT_EQ(second.findWellKnownSymbol(latin1("species")), names().findWellKnownSymbol(latin1("species")));
    other = nullptr;
    // The shared static symbols outlive the table.
    EXPECT_EQ(text(names().findPrivateName(latin1("map"))), "map");
}

} // namespace
} // namespace ZVN
