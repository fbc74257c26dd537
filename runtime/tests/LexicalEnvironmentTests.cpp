#include "FunctionTestSupport.h"
#include "RecordingSlotVisitor.h"

#include "runtime/function/JSLexicalEnvironment.h"
#include "runtime/object/DeletePropertySlot.h"

#include <algorithm>

namespace ZVN {
namespace {

constexpr unsigned readOnly = PropertyAttribute::ReadOnly;
constexpr unsigned dontEnum = PropertyAttribute::DontEnum;
// Scope bits of a block's scope: type 2 in bits 2-4.
constexpr uint8_t lexicalScopeBits = 2 << 2;
constexpr uint8_t functionScopeBits = 0;

class LexicalEnvironments : public FunctionTest {
protected:
    struct Variable {
        const char* name;
        unsigned attributes;
    };

    JSLexicalEnvironment* environment(std::initializer_list<Variable> variables, uint8_t scopeBits = functionScopeBits)
    {
        SymbolTable* table = SymbolTable::create(vm());
        table->setScopeBits(scopeBits);
        uint32_t offset = 0;
        for (const Variable& variable : variables)
            table->add(name(variable.name).impl(), SymbolTableEntry(VarOffset::scope(offset++), variable.attributes));
        JSLexicalEnvironment* scope = JSLexicalEnvironment::create(vm(), JSLexicalEnvironment::createStructure(vm(), globalObject()), nullptr, table);
        for (uint32_t i = 0; i < offset; ++i)
            scope->setVariableAt(vm(), i, jsNumber(i + 1));
        return scope;
    }

    static bool put(JSObject* object, const char* key, JSValue value, bool strict)
    {
        PutPropertySlot slot(JSValue(object), strict);
        return object->methodTable()->put(object, globalObject(), name(key), value, slot);
    }

    static bool getOwn(JSObject* object, const char* key, JSValue& value, unsigned& attributes)
    {
        PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
        if (!object->methodTable()->getOwnProperty(object, globalObject(), name(key), slot))
            return false;
        value = slot.plainValue();
        attributes = slot.attributes();
        EXPECT_FALSE(slot.isCacheable());
        return true;
    }

    static std::vector<std::string> keys(JSObject* object, DontEnumPropertiesMode mode, PrivateSymbolMode privateMode = PrivateSymbolMode::Exclude)
    {
        PropertyNameArray names(vm(), PropertyNameMode::StringsAndSymbols, privateMode);
        object->methodTable()->ownSpecialKeys(object, globalObject(), names, mode);
        std::vector<std::string> result;
        for (size_t i = 0; i < names.size(); ++i) {
            CString text = String(names[i]).utf8();
            result.emplace_back(text.data(), text.length());
        }
        std::sort(result.begin(), result.end());
        return result;
    }
};

TEST_F(LexicalEnvironments, PutToAReadOnlyVariableFailsSilentlyOnlyInSloppyFunctionScopes)
{
    struct Case {
        uint8_t scopeBits;
        bool strict;
        bool throws;
    };
    const Case cases[] = {
        { functionScopeBits, false, false },
        { functionScopeBits, true, true },
        { lexicalScopeBits, false, true },
        { lexicalScopeBits, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.scopeBits) << " strict " << c.strict);
        JSLexicalEnvironment* scope = environment({ { "k", readOnly }, { "v", 0 } }, c.scopeBits);
        EXPECT_FALSE(put(scope, "k", jsNumber(9), c.strict));
        EXPECT_EQ(bool(vm().exception()), c.throws);
        if (c.throws) {
            EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
        }
        vm().clearPendingException();
        EXPECT_EQ(scope->variableAt(0), jsNumber(1));

        // A writable variable takes the value in its slot.
        EXPECT_TRUE(put(scope, "v", jsNumber(9), c.strict));
        EXPECT_EQ(scope->variableAt(1), jsNumber(9));
        EXPECT_FALSE(vm().exception());
    }
}

TEST_F(LexicalEnvironments, OtherNamesBecomeOrdinaryOwnProperties)
{
    JSLexicalEnvironment* scope = environment({ { "v", 0 } });
    EXPECT_TRUE(put(scope, "added", jsNumber(5), false));
    JSValue value;
    unsigned attributes = 0;
    ASSERT_TRUE(getOwn(scope, "added", value, attributes));
    EXPECT_EQ(value, jsNumber(5));
    EXPECT_EQ(attributes, 0u);
    EXPECT_FALSE(getOwn(scope, "missing", value, attributes));
}

TEST_F(LexicalEnvironments, VariablesReadAsNonDeletableDataWithTheirEntryAttributes)
{
    JSLexicalEnvironment* scope = environment({ { "a", 0 }, { "b", readOnly }, { "c", dontEnum } });
    struct Case {
        const char* name;
        JSValue value;
        unsigned attributes;
    };
    const Case cases[] = {
        { "a", jsNumber(1), PropertyAttribute::DontDelete },
        { "b", jsNumber(2), PropertyAttribute::DontDelete | readOnly },
        { "c", jsNumber(3), PropertyAttribute::DontDelete | dontEnum },
    };
    for (const Case& c : cases) {
        JSValue value;
        unsigned attributes = 0;
        ASSERT_TRUE(getOwn(scope, c.name, value, attributes)) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
        EXPECT_EQ(attributes, c.attributes) << c.name;
    }
}

TEST_F(LexicalEnvironments, ArgumentsCannotBeDeletedNorCanVariables)
{
    JSLexicalEnvironment* scope = environment({ { "arguments", 0 }, { "v", 0 } });
    EXPECT_TRUE(put(scope, "plain", jsNumber(1), false));
    for (const char* key : { "arguments", "v" }) {
        DeletePropertySlot slot;
        EXPECT_FALSE(scope->methodTable()->deleteProperty(scope, globalObject(), name(key), slot)) << key;
    }
    DeletePropertySlot slot;
    EXPECT_TRUE(scope->methodTable()->deleteProperty(scope, globalObject(), name("plain"), slot));

    // "arguments" is refused even as an ordinary property.
    JSLexicalEnvironment* other = environment({});
    EXPECT_TRUE(put(other, "arguments", jsNumber(1), false));
    DeletePropertySlot otherSlot;
    EXPECT_FALSE(other->methodTable()->deleteProperty(other, globalObject(), name("arguments"), otherSlot));
}

TEST_F(LexicalEnvironments, KeyListingSkipsDontEnumWhenAskedAndPrivateNames)
{
    JSLexicalEnvironment* scope = environment({ { "a", 0 }, { "hidden", dontEnum }, { "#p", 0 } });
    SymbolTable* table = scope->symbolTable();
    table->ensureRareData().privateNameMap.add(RefPtr<StringImpl>(name("#p").impl()), 0);
    EXPECT_EQ(keys(scope, DontEnumPropertiesMode::Exclude), (std::vector<std::string> { "a" }));
    EXPECT_EQ(keys(scope, DontEnumPropertiesMode::Include), (std::vector<std::string> { "a", "hidden" }));
    EXPECT_EQ(keys(scope, DontEnumPropertiesMode::Include, PrivateSymbolMode::Include), (std::vector<std::string> { "#p", "a", "hidden" }));
}

TEST_F(LexicalEnvironments, MarkingVisitsTheTableTheNextScopeAndCellVariables)
{
    JSLexicalEnvironment* scope = environment({ { "a", 0 }, { "b", 0 } });
    JSObject* held = plainObject(jsNull());
    scope->setVariableAt(vm(), 1, JSValue(held));
    RecordingSlotVisitor visitor;
    scope->methodTable()->markChildrenAbstract(scope, visitor);
    EXPECT_TRUE(visitor.visited(scope->symbolTable()));
    EXPECT_TRUE(visitor.visited(held));

    // No variable: the largest offset 0xffffffff wraps to a count of 0.
    SymbolTable* empty = SymbolTable::create(vm());
    ASSERT_EQ(empty->maxScopeOffset(), 0xffffffffu);
    JSLexicalEnvironment* none = JSLexicalEnvironment::create(vm(), JSLexicalEnvironment::createStructure(vm(), globalObject()), scope, empty);
    EXPECT_EQ(none->variableCount(), 0u);
    RecordingSlotVisitor emptyVisitor;
    none->methodTable()->markChildrenAbstract(none, emptyVisitor);
    EXPECT_TRUE(emptyVisitor.visited(scope));
    EXPECT_TRUE(emptyVisitor.visited(empty));
    for (const JSCell* cell : emptyVisitor.cells)
        EXPECT_TRUE(cell == scope || cell == empty || cell == none->structure()) << cell;
}

} // namespace
} // namespace ZVN
