#include "ObjectModelTestSupport.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSLexicalEnvironment.h"
#include "runtime/function/JSScope.h"
#include "runtime/function/JSWithScope.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSSegmentedVariableObject.h"
#include "runtime/object/Structure.h"
#include "runtime/object/SymbolTable.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/options/Options.h"
#include "runtime/vm/CommonIdentifiers.h"

#include <vector>

namespace ZVN {
namespace {

class ScopeResolution : public ObjectModelTest {
protected:
    static constexpr uint64_t readOnly = 0x2;

    StringImpl* key(const char* text)
    {
        m_names.push_back(name(text));
        return m_names.back().impl();
    }

    JSLexicalEnvironment* functionScope(JSScope* next, std::initializer_list<std::pair<const char*, bool>> variables, uint8_t scopeBits = 0)
    {
        SymbolTable* table = SymbolTable::create(vm());
        table->setScopeBits(scopeBits);
        uint32_t offset = 0;
        for (auto& [text, isConst] : variables)
            table->add(key(text), SymbolTableEntry(VarOffset::scope(offset++), isConst ? readOnly : 0));
        return JSLexicalEnvironment::create(vm(), JSLexicalEnvironment::createStructure(vm(), globalObject()), next, table);
    }

    JSWithScope* withScope(JSScope* next, JSObject* object)
    {
        return JSWithScope::create(vm(), JSWithScope::createStructure(vm(), globalObject()), next, object);
    }

    ResolvePlan plan(JSScope* scope, const char* text, AccessKind access, InitializationKind initialization = InitializationKind::NotInitialization, ResolveKind requested = GlobalProperty)
    {
        return JSScope::planResolution(globalObject(), 0, scope, name(text), access, requested, initialization);
    }

    std::vector<Identifier> m_names;
};

TEST_F(ScopeResolution, KindNumberingAndVarInjectionVariants)
{
    EXPECT_STREQ(resolveKindName(GlobalProperty), "GlobalProperty");
    EXPECT_STREQ(resolveKindName(ResolvedLazyClosureVar), "ResolvedLazyClosureVar");
    EXPECT_STREQ(resolveKindName(UnresolvedPropertyWithVarInjectionChecks), "UnresolvedPropertyWithVarInjectionChecks");
    EXPECT_STREQ(resolveKindName(Dynamic), "Dynamic");
    EXPECT_EQ(withVarInjectionChecks(ClosureVar), ClosureVarWithVarInjectionChecks);
    EXPECT_EQ(withVarInjectionChecks(UnresolvedProperty), UnresolvedPropertyWithVarInjectionChecks);
    EXPECT_EQ(withVarInjectionChecks(ModuleVar), ModuleVar);
    EXPECT_EQ(withVarInjectionChecks(Dynamic), Dynamic);
}

TEST_F(ScopeResolution, FunctionScopeVariables)
{
    JSLexicalEnvironment* outer = functionScope(nullptr, { { "a", false }, { "c", true } });
    JSLexicalEnvironment* inner = functionScope(outer, { { "b", false } });

    ResolvePlan got = plan(inner, "c", AccessKind::Get);
    EXPECT_EQ(got.type, ClosureVar);
    EXPECT_EQ(got.depth, 1u);
    EXPECT_EQ(got.lexicalEnvironment, outer);
    EXPECT_EQ(got.operand, 1u);
    EXPECT_EQ(got.watchpointSet, nullptr);

    // A write to a const binding is left to the generic path.
    ResolvePlan put = plan(inner, "c", AccessKind::Put);
    EXPECT_EQ(put.type, Dynamic);
    EXPECT_EQ(put.lexicalEnvironment, nullptr);

    // A write to an ordinary binding makes its writes watchable when the JIT
    // may run; the depth offset is added.
    ResolvePlan write = JSScope::planResolution(globalObject(), 3, inner, name("a"), AccessKind::Put, ClosureVarWithVarInjectionChecks, InitializationKind::NotInitialization);
    EXPECT_EQ(write.type, ClosureVarWithVarInjectionChecks);
    EXPECT_EQ(write.depth, 4u);
    EXPECT_EQ(write.operand, 0u);
    EXPECT_EQ(write.watchpointSet != nullptr, Options::useJIT());

    EXPECT_EQ(plan(inner, "b", AccessKind::Get, InitializationKind::NotInitialization, Dynamic).type, Dynamic);
    EXPECT_EQ(plan(inner, "missing", AccessKind::Get).type, Dynamic);
}

TEST_F(ScopeResolution, AnyWithScopeBeforeTheBindingIsDynamic)
{
    JSLexicalEnvironment* outer = functionScope(nullptr, { { "x", false } });
    JSObject* object = plainObject(jsNull());
    JSLexicalEnvironment* inner = functionScope(withScope(outer, object), { { "y", false } });
    EXPECT_EQ(plan(inner, "y", AccessKind::Get).type, ClosureVar);
    EXPECT_EQ(plan(inner, "x", AccessKind::Get).type, Dynamic);
    EXPECT_EQ(plan(inner, "x", AccessKind::Put).type, Dynamic);
}

TEST_F(ScopeResolution, GlobalLexicalVariablesAndVarInjection)
{
    Structure* structure = Structure::create(vm(), globalObject(), jsNull(), TypeInfo(GlobalLexicalEnvironmentType), JSSegmentedVariableObject::info());
    JSSegmentedVariableObject* globalLexical = JSSegmentedVariableObject::create(vm(), structure, nullptr);
    globalLexical->addVariables(20, jsUndefined());
    globalLexical->symbolTable()->add(key("k"), SymbolTableEntry(VarOffset::scope(18), readOnly));
    globalLexical->symbolTable()->add(key("v"), SymbolTableEntry(VarOffset::scope(2), 0));

    JSLexicalEnvironment* plain = functionScope(globalLexical, { { "p", false } });
    ResolvePlan got = plan(plain, "k", AccessKind::Get);
    EXPECT_EQ(got.type, GlobalLexicalVar);
    EXPECT_EQ(got.depth, 1u);
    EXPECT_EQ(got.operand, reinterpret_cast<uintptr_t>(&globalLexical->variableAt(18)));
    EXPECT_EQ(plan(plain, "k", AccessKind::Put).type, Dynamic);

    // A sloppy eval may have put variables in between.
    JSLexicalEnvironment* injected = functionScope(globalLexical, { { "p", false } }, 1);
    EXPECT_EQ(plan(injected, "p", AccessKind::Get).type, ClosureVar);
    EXPECT_EQ(plan(injected, "k", AccessKind::Get).type, GlobalLexicalVarWithVarInjectionChecks);
    EXPECT_EQ(plan(injected, "k", AccessKind::Put, InitializationKind::ConstInitialization).type, GlobalLexicalVar);
    EXPECT_EQ(plan(injected, "v", AccessKind::Put, InitializationKind::Initialization).type, GlobalLexicalVarWithVarInjectionChecks);
    EXPECT_EQ(plan(injected, "nowhere", AccessKind::Get).type, Dynamic);
}

TEST_F(ScopeResolution, GlobalVariablesAndGlobalObjectProperties)
{
    JSGlobalObject* realm = globalObject();
    uint32_t declared = realm->addGlobalVar(name("declared"));
    realm->addSymbolTableVariable(name("fixed"), jsNumber(1), PropertyAttribute::ReadOnly);
    realm->putDirect(vm(), name("plain"), jsNumber(1));
    realm->putDirect(vm(), name("pair"), JSValue(GetterSetter::create(vm(), realm, nullptr, nullptr)), PropertyAttribute::Accessor);
    JSLexicalEnvironment* inner = functionScope(realm, { { "p", false } });

    ResolvePlan variable = plan(inner, "declared", AccessKind::Get);
    EXPECT_EQ(variable.type, GlobalVar);
    EXPECT_EQ(variable.depth, 1u);
    EXPECT_EQ(variable.operand, reinterpret_cast<uintptr_t>(&realm->variableAt(declared)));
    EXPECT_EQ(variable.structure, nullptr);
    EXPECT_EQ(plan(inner, "declared", AccessKind::Put).type, GlobalVar);
    EXPECT_EQ(plan(inner, "fixed", AccessKind::Get).type, GlobalVar);
    EXPECT_EQ(plan(inner, "fixed", AccessKind::Put).type, Dynamic) << "a store to a read-only global variable";

    // A plain data property is reached by structure and offset; a store
    // would fire the offset's replacement set, so it keeps to its kind.
    ResolvePlan property = plan(inner, "plain", AccessKind::Get);
    EXPECT_EQ(property.type, GlobalProperty);
    EXPECT_EQ(property.structure, realm->structure());
    EXPECT_EQ(property.operand, static_cast<uintptr_t>(realm->getDirectOffset(vm(), name("plain"))));
    WatchpointSet* replacement = realm->structure()->propertyReplacementWatchpointSet(realm->getDirectOffset(vm(), name("plain")));
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(replacement->state(), IsWatched);
    ResolvePlan store = plan(inner, "plain", AccessKind::Put);
    EXPECT_EQ(store.type, GlobalProperty);
    EXPECT_EQ(store.structure, nullptr);

    ResolvePlan accessor = plan(inner, "pair", AccessKind::Get);
    EXPECT_EQ(accessor.type, GlobalProperty);
    EXPECT_EQ(accessor.structure, nullptr);
    EXPECT_EQ(plan(inner, "nowhere", AccessKind::Get).type, UnresolvedProperty);

    // A scope that a sloppy eval may have added to turns each into its
    // checking variant.
    JSLexicalEnvironment* injected = functionScope(realm, { { "p", false } }, 1);
    EXPECT_EQ(plan(injected, "declared", AccessKind::Get).type, GlobalVarWithVarInjectionChecks);
    EXPECT_EQ(plan(injected, "plain", AccessKind::Get).type, GlobalPropertyWithVarInjectionChecks);
    EXPECT_EQ(plan(injected, "nowhere", AccessKind::Get).type, UnresolvedPropertyWithVarInjectionChecks);
    EXPECT_FALSE(vm().exception());
}

TEST_F(ScopeResolution, ResolveHonoursUnscopables)
{
    JSLexicalEnvironment* outermost = functionScope(nullptr, { { "z", false } });
    JSObject* fallback = plainObject(jsNull());
    fallback->putDirect(vm(), name("x"), jsNumber(2));
    JSObject* hiding = plainObject(jsNull());
    hiding->putDirect(vm(), name("x"), jsNumber(1));
    hiding->putDirect(vm(), name("y"), jsNumber(1));
    JSObject* unscopables = plainObject(jsNull());
    unscopables->putDirect(vm(), name("x"), jsBoolean(true));
    unscopables->putDirect(vm(), name("y"), jsBoolean(false));
    hiding->putDirect(vm(), vm().propertyNames->symbolUnscopables, unscopables);

    JSScope* chain = withScope(withScope(outermost, fallback), hiding);
    EXPECT_EQ(JSScope::resolve(globalObject(), chain, name("x")), fallback);
    EXPECT_EQ(JSScope::resolve(globalObject(), chain, name("y")), hiding);
    EXPECT_EQ(JSScope::resolve(globalObject(), chain, name("w")), outermost);
    EXPECT_TRUE(JSScope::isBlockedByUnscopables(globalObject(), chain, hiding, name("x")));
    EXPECT_FALSE(JSScope::isBlockedByUnscopables(globalObject(), chain, hiding, name("y")));
    EXPECT_FALSE(JSScope::isBlockedByUnscopables(globalObject(), outermost, hiding, name("x")));
    EXPECT_FALSE(vm().exception());
}

TEST_F(ScopeResolution, HoistingPassesOverBlocksAndStopsAtTheVarScope)
{
    constexpr uint8_t block = 2 << 2, passedOver = 4 << 2;
    JSLexicalEnvironment* outermost = functionScope(nullptr, { { "z", false } }, block);
    JSLexicalEnvironment* varScope = functionScope(outermost, { { "other", false } });
    JSLexicalEnvironment* catchLike = functionScope(varScope, { { "f", false } }, passedOver);
    JSObject* object = plainObject(jsNull());
    object->putDirect(vm(), name("f"), jsNumber(1));
    JSScope* chain = withScope(catchLike, object);
    EXPECT_EQ(JSScope::resolveForHoisting(globalObject(), chain, name("f")), JSValue(varScope));

    // Ending at a scope that is not a var scope blocks hoisting.
    JSLexicalEnvironment* blockOnly = functionScope(outermost, { { "f", false } }, block);
    EXPECT_EQ(JSScope::resolveForHoisting(globalObject(), blockOnly, name("f")), jsUndefined());
}

TEST_F(ScopeResolution, TDZNamesComeFromLexicalScopes)
{
    constexpr uint8_t block = 2 << 2, three = 3 << 2;
    JSLexicalEnvironment* outer = functionScope(nullptr, { { "d", false } }, three);
    JSLexicalEnvironment* varScope = functionScope(outer, { { "c", false } });
    JSLexicalEnvironment* inner = functionScope(varScope, { { "a", false }, { "b", true } }, block);
    inner->symbolTable()->ensureRareData().privateNameMap.add(key("#p"), 3);

    JSScope::TDZNameSet names;
    JSScope::PrivateNameMap privateNames;
    JSScope::collectTDZVariables(inner, names, privateNames);
    EXPECT_EQ(names.size(), 3u);
    for (const char* text : { "a", "b", "d" })
        EXPECT_TRUE(names.contains(key(text))) << text;
    EXPECT_FALSE(names.contains(key("c")));
    EXPECT_EQ(privateNames.size(), 1u);
    EXPECT_EQ(privateNames.get(key("#p")), 3u);
}

} // namespace
} // namespace ZVN
