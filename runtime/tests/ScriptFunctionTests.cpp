#include "FunctionTestSupport.h"

#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/function/FunctionRareData.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Symbol.h"

#include <string>
#include <vector>

namespace ZVN {
namespace {

// Script functions over the stand-in executables the parser will fill.
class ScriptFunctions : public FunctionTest {
protected:
    static FunctionExecutable* executable(uint8_t mode, const char* name, uint32_t parameters = 0, bool strict = false, bool builtin = false)
    {
        UnlinkedFunctionExecutable* unlinked = UnlinkedFunctionExecutable::create(vm(), mode, name ? String::fromUTF8(name) : String(), parameters);
        unlinked->m_isBuiltinFunction = builtin;
        return FunctionExecutable::create(vm(), unlinked, strict);
    }

    static JSObject* scope() { return plainObject(jsNull()); }

    static JSFunction* function(FunctionExecutable* executable)
    {
        return JSFunction::create(vm(), executable, scope(), globalObject());
    }
};

TEST_F(ScriptFunctions, TheSecondFunctionOfAnExecutableEndsItsSingletonRecord)
{
    FunctionExecutable* shared = executable(SourceParseMode::NormalFunctionMode, "f");
    JSFunction* first = function(shared);
    EXPECT_EQ(shared->singleton(), first);
    EXPECT_FALSE(shared->unlinkedExecutable()->hadMultipleFunctions());
    JSFunction* second = function(shared);
    EXPECT_NE(second, first);
    EXPECT_TRUE(shared->singletonIsInvalidated());
    EXPECT_EQ(shared->singleton(), nullptr);
    EXPECT_TRUE(shared->singletonWatchpointSet().hasBeenInvalidated());
    EXPECT_TRUE(shared->unlinkedExecutable()->hadMultipleFunctions());
    EXPECT_EQ(shared->unlinkedExecutable()->parameterCount(), 0u);
}

TEST_F(ScriptFunctions, StructuresByKindAndStrictness)
{
    Structure* sloppy = function(executable(SourceParseMode::NormalFunctionMode, "a"))->structure();
    Structure* strict = function(executable(SourceParseMode::NormalFunctionMode, "b", 0, true))->structure();
    Structure* arrow = function(executable(SourceParseMode::ArrowFunctionMode, "c"))->structure();
    Structure* builtin = function(executable(SourceParseMode::NormalFunctionMode, "d", 0, false, true))->structure();
    Structure* getter = function(executable(SourceParseMode::GetterMode, "e"))->structure();
    std::vector<Structure*> all { sloppy, strict, arrow, builtin, getter };
    for (size_t i = 0; i < all.size(); ++i) {
        for (size_t j = i + 1; j < all.size(); ++j)
            EXPECT_NE(all[i], all[j]) << i << " " << j;
    }
    EXPECT_EQ(function(executable(SourceParseMode::NormalFunctionMode, "f"))->structure(), sloppy);
    EXPECT_EQ(arrow->classInfoForCells(), &JSFunction::s_arrowFunctionInfo);
    EXPECT_EQ(strict->classInfoForCells(), &JSFunction::s_strictFunctionInfo);
    EXPECT_EQ(sloppy->classInfoForCells(), &JSFunction::s_sloppyFunctionInfo);
    EXPECT_EQ(sloppy->storedPrototype(), JSValue(globalObject()->functionPrototype()));
}

TEST_F(ScriptFunctions, CallAndConstructTargets)
{
    FunctionExecutable* code = executable(SourceParseMode::NormalFunctionMode, "f");
    JSFunction* f = function(code);
    CallData call;
    f->methodTable()->callTargetFor(f, call);
    ASSERT_EQ(call.type, CallData::Type::JS);
    EXPECT_EQ(call.js.functionExecutable, code);
    EXPECT_EQ(call.js.scope, f->scope());
    CallData construct;
    f->methodTable()->constructTargetFor(f, construct);
    EXPECT_EQ(construct.type, CallData::Type::JS);

    FunctionExecutable* notConstructible = executable(SourceParseMode::ArrowFunctionMode, "g");
    notConstructible->unlinkedExecutable()->m_constructAbility = 0x80000000u;
    JSFunction* g = function(notConstructible);
    g->methodTable()->constructTargetFor(g, construct);
    EXPECT_EQ(construct.type, CallData::Type::None);
}

TEST_F(ScriptFunctions, OwnNamesListTheLazyPrototype)
{
    using Names = std::vector<std::string>;
    JSFunction* plain = function(executable(SourceParseMode::NormalFunctionMode, "f", 2));
    EXPECT_EQ(ownNames(plain, DontEnumPropertiesMode::Include), (Names { "length", "name", "prototype" }));
    EXPECT_EQ(ownNames(plain, DontEnumPropertiesMode::Exclude), Names {});
    JSFunction* arrow = function(executable(SourceParseMode::ArrowFunctionMode, "g"));
    EXPECT_EQ(ownNames(arrow, DontEnumPropertiesMode::Include), (Names { "length", "name" }));
    JSFunction* builtin = function(executable(SourceParseMode::NormalFunctionMode, "h", 0, false, true));
    EXPECT_EQ(ownNames(builtin, DontEnumPropertiesMode::Include), (Names { "length", "name" }));

    EXPECT_EQ(plain->get(globalObject(), name("length")), jsNumber(2));
    EXPECT_EQ(stringValue(plain->get(globalObject(), name("name"))), "f");
    EXPECT_EQ(stringValue(builtin->get(globalObject(), name("name"))), "h");
}

TEST_F(ScriptFunctions, ThePrototypeIsMadeOnceWithItsConstructor)
{
    JSFunction* f = function(executable(SourceParseMode::NormalFunctionMode, "f"));
    JSValue prototype = f->get(globalObject(), name("prototype"));
    ASSERT_TRUE(prototype.isObject());
    EXPECT_EQ(f->get(globalObject(), name("prototype")), prototype);
    unsigned attributes = 0;
    EXPECT_EQ(f->getDirect(vm(), name("prototype"), attributes), prototype);
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    EXPECT_EQ(asObject(prototype)->getDirect(vm(), name("constructor"), attributes), JSValue(f));
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
    EXPECT_EQ(asObject(prototype)->getPrototypeDirect(), JSValue(globalObject()->objectPrototype()));

    JSFunction* generator = function(executable(SourceParseMode::GeneratorWrapperFunctionMode, "gen"));
    JSValue generatorPrototype = generator->get(globalObject(), name("prototype"));
    ASSERT_TRUE(generatorPrototype.isObject());
    EXPECT_EQ(asObject(generatorPrototype)->getPrototypeDirect(), JSValue(globalObject()->generatorPrototype()));
    EXPECT_FALSE(asObject(generatorPrototype)->getDirect(vm(), name("constructor")));

    JSFunction* asyncGenerator = function(executable(SourceParseMode::AsyncGeneratorWrapperFunctionMode, "agen"));
    JSValue asyncPrototype = asyncGenerator->get(globalObject(), name("prototype"));
    ASSERT_TRUE(asyncPrototype.isObject());
    EXPECT_EQ(asObject(asyncPrototype)->getPrototypeDirect(), JSValue(globalObject()->asyncGeneratorPrototype()));
}

TEST_F(ScriptFunctions, PrototypesForAllocation)
{
    JSFunction* f = function(executable(SourceParseMode::NormalFunctionMode, "f"));
    EXPECT_EQ(JSValue(f->prototypeForAllocation(vm(), globalObject())), f->get(globalObject(), name("prototype")));

    // Without an object "prototype", each kind has its realm's default.
    struct Case {
        uint8_t mode;
        JSObject* expected;
    };
    const Case cases[] = {
        { SourceParseMode::ArrowFunctionMode, globalObject()->objectPrototype() },
        { SourceParseMode::GeneratorBodyMode, globalObject()->generatorPrototype() },
        { SourceParseMode::AsyncGeneratorBodyMode, globalObject()->asyncGeneratorPrototype() },
    };
    for (const Case& test : cases) {
        JSFunction* builtin = function(executable(test.mode, "g", 0, false, true));
        EXPECT_EQ(builtin->prototypeForAllocation(vm(), globalObject()), globalObject()->objectPrototype()) << "builtins take Object.prototype";
        JSFunction* h = function(executable(test.mode, "h"));
        // A store to a still lazy "prototype" defines it directly.
        PutPropertySlot slot { JSValue(h) };
        if (h->hasLazyPrototype()) {
            EXPECT_TRUE(h->methodTable()->put(h, globalObject(), name("prototype"), jsNumber(1), slot));
        }
        EXPECT_EQ(h->prototypeForAllocation(vm(), globalObject()), test.expected);
    }
}

TEST_F(ScriptFunctions, GetterSetterAndDefaultExportNames)
{
    struct Case {
        uint8_t mode;
        const char* declared;
        const char* expected;
    };
    const Case cases[] = {
        { SourceParseMode::GetterMode, "x", "get x" },
        { SourceParseMode::SetterMode, "x", "set x" },
        { SourceParseMode::GetterMode, nullptr, "get " },
        { SourceParseMode::NormalFunctionMode, nullptr, "" },
    };
    for (const Case& test : cases) {
        JSFunction* f = function(executable(test.mode, test.declared));
        EXPECT_EQ(stringValue(f->get(globalObject(), name("name"))), test.expected);
    }

    // A symbol key: "get [description]".
    JSFunction* symbolGetter = function(executable(SourceParseMode::GetterMode, nullptr));
    symbolGetter->setFunctionName(globalObject(), JSValue(Symbol::createWithDescription(vm(), String("s"), string("s"))));
    EXPECT_EQ(stringValue(symbolGetter->get(globalObject(), name("name"))), "get [s]");

    UnlinkedFunctionExecutable* unlinked = UnlinkedFunctionExecutable::create(vm(), SourceParseMode::NormalFunctionMode,
        String(vm().propertyNames->privateStarDefault.impl()), 0);
    JSFunction* defaultExport = JSFunction::create(vm(), FunctionExecutable::create(vm(), unlinked, true), scope(), globalObject());
    EXPECT_EQ(defaultExport->name(vm()), String(""));
    EXPECT_EQ(stringValue(defaultExport->get(globalObject(), name("name"))), "default");
}

TEST_F(ScriptFunctions, TouchingLengthAfterATransitionIsRecorded)
{
    JSFunction* f = function(executable(SourceParseMode::NormalFunctionMode, "f"));
    f->putDirect(vm(), name("extra"), jsNumber(1), 0);
    f->get(globalObject(), name("length"));
    ASSERT_TRUE(f->rareData());
    // A lookup does not note it; the cell operations that may change the
    // property do.
    EXPECT_FALSE(f->rareData()->hasFlag(FunctionRareData::hasModifiedLengthForBoundOrNonHostFunction));
    f->reifyLazyPropertyIfNeeded(vm(), globalObject(), name("length"));
    EXPECT_TRUE(f->rareData()->hasFlag(FunctionRareData::hasModifiedLengthForBoundOrNonHostFunction));
    EXPECT_FALSE(f->rareData()->hasFlag(FunctionRareData::hasModifiedNameForBoundOrNonHostFunction));
}

// Stores that meet a function settle its lazy properties first, whether the
// function is the receiver or only on the receiver's prototype chain.
TEST_F(ScriptFunctions, PutsSettleLazyPropertiesFirst)
{
    auto put = [](JSObject* object, const char* key, JSValue value, bool strict) {
        PutPropertySlot slot(JSValue(object), strict);
        return object->methodTable()->put(object, globalObject(), name(key), value, slot);
    };

    // The function itself: a lazy "name" is read-only once made, a new name
    // is added.
    JSFunction* f = function(executable(SourceParseMode::NormalFunctionMode, "f", 2));
    EXPECT_FALSE(put(f, "name", jsNumber(1), true));
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
    vm().clearPendingException();
    EXPECT_EQ(stringValue(f->get(globalObject(), name("name"))), "f");
    EXPECT_TRUE(put(f, "x", jsNumber(3), true));
    EXPECT_EQ(f->getDirect(vm(), name("x")), jsNumber(3));

    // An heir of a function: the function's "length", never asked for, still
    // refuses the store, and the heir gets no own "length".
    JSFunction* g = function(executable(SourceParseMode::NormalFunctionMode, "g", 3));
    JSObject* heir = plainObject(JSValue(g));
    EXPECT_FALSE(put(heir, "length", jsNumber(9), false));
    EXPECT_FALSE(vm().exception());
    EXPECT_FALSE(heir->getDirect(vm(), name("length")));
    EXPECT_EQ(g->get(globalObject(), name("length")), jsNumber(3));
    EXPECT_FALSE(put(heir, "length", jsNumber(9), true));
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
    vm().clearPendingException();

    // A still lazy "prototype": the heir gets its own, the function's stays
    // lazy; stored on the function itself it is the value stored.
    JSObject* replacement = plainObject(jsNull());
    EXPECT_TRUE(put(heir, "prototype", JSValue(replacement), true));
    EXPECT_EQ(heir->getDirect(vm(), name("prototype")), JSValue(replacement));
    EXPECT_FALSE(g->getDirect(vm(), name("prototype")));
    EXPECT_TRUE(put(g, "prototype", JSValue(replacement), true));
    EXPECT_EQ(g->get(globalObject(), name("prototype")), JSValue(replacement));
}

// Freezing a function whose "length" and "name" were never asked for makes
// them first: afterwards they are read-only and not configurable, and the
// function stays frozen when they are read.
TEST_F(ScriptFunctions, FreezingMakesTheLazyPropertiesFirst)
{
    JSFunction* f = function(executable(SourceParseMode::NormalFunctionMode, "f", 2));
    f->freeze(vm());
    ASSERT_FALSE(vm().exception());
    for (const char* key : { "length", "name" }) {
        SCOPED_TRACE(key);
        unsigned attributes = 0;
        ASSERT_TRUE(f->getDirect(vm(), name(key), attributes));
        EXPECT_TRUE(attributes & PropertyAttribute::ReadOnly);
        EXPECT_TRUE(attributes & PropertyAttribute::DontDelete);
    }
    EXPECT_EQ(f->get(globalObject(), name("length")), jsNumber(2));
    EXPECT_TRUE(f->structure()->isFrozen(vm()));
}

TEST_F(ScriptFunctions, DefinitionsSettleLazyPropertiesFirst)
{
    JSFunction* f = function(executable(SourceParseMode::NormalFunctionMode, "f", 2));
    // "length" is made (configurable, read-only) before the definition
    // applies, so a value-only definition keeps it read-only.
    PropertyDescriptor value;
    value.setValue(jsNumber(7));
    EXPECT_TRUE(f->methodTable()->defineOwnProperty(f, globalObject(), name("length"), value, true));
    unsigned attributes = 0;
    EXPECT_EQ(f->getDirect(vm(), name("length"), attributes), jsNumber(7));
    EXPECT_TRUE(attributes & PropertyAttribute::ReadOnly);

    // A "prototype" definition gives the made prototype object first, and
    // the definition then replaces its value.
    JSObject* replacement = plainObject(jsNull());
    PropertyDescriptor prototype;
    prototype.setValue(JSValue(replacement));
    EXPECT_TRUE(f->methodTable()->defineOwnProperty(f, globalObject(), name("prototype"), prototype, true));
    EXPECT_EQ(f->getDirect(vm(), name("prototype"), attributes), JSValue(replacement));
    EXPECT_EQ(attributes, static_cast<unsigned>(PropertyAttribute::DontEnum | PropertyAttribute::DontDelete));
}

} // namespace
} // namespace ZVN
