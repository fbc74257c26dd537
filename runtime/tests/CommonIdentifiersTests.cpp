#include "builtins/BuiltinNames.h"
#include "ktl/text/AtomStringImpl.h"
#include "ktl/text/SymbolImpl.h"
#include "ktl/threading/AtomStringTableScope.h"
#include "runtime/tests/ObjectModelTestSupport.h"

#include <memory>
#include <set>

namespace ZVN {
namespace {

class CommonIdentifiersTest : public ObjectModelTest {
protected:
    static std::string text(const Identifier& identifier)
    {
        CString utf8 = String(identifier.impl()).utf8();
        return std::string(utf8.data(), utf8.length());
    }
};

TEST_F(CommonIdentifiersTest, SpecialMembersAndSharedBodies)
{
    const CommonIdentifiers& names = *vm().propertyNames;
    EXPECT_TRUE(names.nullName.isNull());
    ASSERT_FALSE(names.emptyName.isNull());
    EXPECT_TRUE(names.emptyName.impl()->isAtom());
    EXPECT_EQ(names.emptyName.impl()->length(), 0u);
    EXPECT_NE(names.emptyName, names.nullName);
    ASSERT_NE(names.builtinNames, nullptr);
    EXPECT_EQ(names.builtinNames->emptyIdentifier(), names.emptyName);

    // One text, one atom: the keyword and the property name share a body.
    EXPECT_EQ(names.keywordWith.impl(), names.with.impl());
    // The keyword is an atom, the private name a symbol of the same text.
    EXPECT_NE(names.keywordUndefined, names.privateUndefined);
    EXPECT_TRUE(names.keywordUndefined.impl()->isAtom());
    EXPECT_TRUE(PropertyName(names.privateUndefined).isPrivateName());
    EXPECT_EQ(text(names.privateUndefined), "undefined");
    EXPECT_EQ(text(names.minusOne), "-1");
    EXPECT_TRUE(names.minusOne.impl()->isAtom());
    EXPECT_EQ(text(names.hashConstructor), "#constructor");
    EXPECT_FALSE(names.hashConstructor.isSymbol());
    EXPECT_EQ(names.length, Identifier::fromString(vm(), "length"));
    EXPECT_EQ(text(names.dunderDefineGetter), "__defineGetter__");
    EXPECT_EQ(text(names.keywordInstanceof), "instanceof");
}

TEST_F(CommonIdentifiersTest, EveryMemberButTheNullNameIsAKeyAndTheLayoutIsFixed)
{
    const CommonIdentifiers& names = *vm().propertyNames;
    std::set<StringImpl*> bodies;
    unsigned keys = 0;
    for (unsigned position = 0; position < CommonIdentifiers::memberCount; ++position) {
        const Identifier* member = names.identifierAtPosition(position);
        if (position == 6) {
            EXPECT_EQ(member, nullptr);
            continue;
        }
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->isNull(), position == 0) << position;
        if (!member->isNull()) {
            bodies.insert(member->impl());
            ++keys;
        }
        // Private names and well-known symbols are symbols; the rest atoms.
        bool symbol = (position >= 7 && position <= 15) || (position >= 376 && position <= 390);
        if (!member->isNull()) {
            EXPECT_EQ(member->isSymbol(), symbol) << position;
        }
    }
    EXPECT_EQ(keys, 390u);
    // "with" is the only text held twice.
    EXPECT_EQ(bodies.size(), 389u);
    EXPECT_EQ(names.identifierAtPosition(16), &names.keywordAwait);
    EXPECT_EQ(names.identifierAtPosition(63), &names.keywordYield);
    EXPECT_EQ(names.identifierAtPosition(64), &names.Array);
    EXPECT_EQ(names.identifierAtPosition(357), &names.with);
    EXPECT_EQ(names.identifierAtPosition(375), &names.resumeMode);
}

TEST_F(CommonIdentifiersTest, WellKnownSymbolsInTheirOrder)
{
    static const char* const expected[] = { "hasInstance", "isConcatSpreadable", "asyncIterator", "iterator", "match", "matchAll", "replace", "search", "species", "split", "toPrimitive", "toStringTag", "unscopables", "dispose", "asyncDispose" };
    const CommonIdentifiers& names = *vm().propertyNames;
    for (unsigned i = 0; i < CommonIdentifiers::wellKnownSymbolCount; ++i) {
        const Identifier& member = *names.identifierAtPosition(CommonIdentifiers::firstWellKnownSymbolPosition + i);
        EXPECT_EQ(text(member), std::string("Symbol.") + expected[i]);
        ASSERT_TRUE(member.isSymbol());
        EXPECT_FALSE(PropertyName(member).isPrivateName());
        EXPECT_TRUE(member.impl()->isStatic());
        const BuiltinNames::WellKnownSymbol& pair = names.builtinNames->wellKnownSymbol(i);
        EXPECT_EQ(pair.symbol, member.impl());
        EXPECT_EQ(text(pair.name), expected[i]);
    }
    EXPECT_EQ(names.identifierAtPosition(379), &names.symbolIterator);
}

TEST_F(CommonIdentifiersTest, TablesOnOneAtomTableShareBodiesAndOutliveEachOther)
{
    AtomStringTable table;
    KTL::AtomStringTableScope scope(table);
    auto first = std::make_unique<CommonIdentifiers>(vm());
    auto second = std::make_unique<CommonIdentifiers>(vm());
    for (unsigned position = 0; position < CommonIdentifiers::memberCount; ++position) {
        if (position == 6)
            continue;
        EXPECT_EQ(first->identifierAtPosition(position)->impl(), second->identifierAtPosition(position)->impl()) << position;
    }
    // A table made on another atom table holds other atoms.
    EXPECT_NE(first->length.impl(), vm().propertyNames->length.impl());

    first.reset();
    EXPECT_EQ(text(second->length), "length");
    EXPECT_EQ(text(second->yearsDisplay), "yearsDisplay");
    EXPECT_EQ(AtomStringImpl::lookUp(second->prototype.impl()).get(), second->prototype.impl());

    // With the last holder gone the atom leaves the table: the text makes a
    // new body.
    second.reset();
    EXPECT_EQ(table.keyCount(), 0u);
    Identifier again = Identifier::fromLiteral(vm(), "length"_s);
    EXPECT_EQ(table.keyCount(), 1u);
}

} // namespace
} // namespace ZVN
