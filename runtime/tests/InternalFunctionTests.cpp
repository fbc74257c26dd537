#include "FunctionTestSupport.h"
#include "RecordingWatchpoint.h"

#include "ktl/print/StringPrintStream.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/bytecode/PropertyCondition.h"
#include "runtime/function/FunctionRareData.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/object/Watchpoint.h"

#include <string>

namespace ZVN {
namespace {

EncodedJSValue callReturnsOne(JSGlobalObject*, CallFrame*) { return JSValue::encode(jsNumber(1)); }
EncodedJSValue constructReturnsTwo(JSGlobalObject*, CallFrame*) { return JSValue::encode(jsNumber(2)); }

// Two record classes of builtin instances, for base structures of distinct
// classes.
struct FirstInstance {
    static const ClassInfo s_info;
};
struct SecondInstance {
    static const ClassInfo s_info;
};
const ClassInfo FirstInstance::s_info = ZVN_CLASS_INFO("FirstInstance", JSObject::info(), nullptr, noCellTypeRange(), JSObject);
const ClassInfo SecondInstance::s_info = ZVN_CLASS_INFO("SecondInstance", JSObject::info(), nullptr, noCellTypeRange(), JSObject);

class InternalFunctions : public FunctionTest {
protected:
    static InternalFunction* internalFunction(NativeFunction construct, unsigned length, const String& name)
    {
        Structure* structure = Structure::create(vm(), globalObject(), JSValue(globalObject()->functionPrototype()), TypeInfo(InternalFunctionType), InternalFunction::info());
        InternalFunction* function = InternalFunction::create(vm(), structure, callReturnsOne, construct);
        function->finishCreation(vm(), length, name, false);
        return function;
    }

    static Structure* baseStructure(const ClassInfo* classInfo)
    {
        return Structure::create(vm(), globalObject(), JSValue(globalObject()->objectPrototype()), TypeInfo(FinalObjectType), classInfo, NonArray, 4);
    }

    static JSFunction* scriptFunction(const char* name)
    {
        UnlinkedFunctionExecutable* unlinked = UnlinkedFunctionExecutable::create(vm(), SourceParseMode::NormalFunctionMode, String::fromUTF8(name), 0);
        return JSFunction::create(vm(), FunctionExecutable::create(vm(), unlinked, false), plainObject(jsNull()), globalObject());
    }
};

TEST_F(InternalFunctions, FinishingAddsLengthAndName)
{
    InternalFunction* function = internalFunction(nullptr, 3, String("Thing"));
    unsigned attributes;
    EXPECT_EQ(own(function, "length", attributes), jsNumber(3));
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
    EXPECT_EQ(stringValue(own(function, "name", attributes)), "Thing");
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
    EXPECT_EQ(function->name(), String("Thing"));
    EXPECT_EQ(ownNames(function, DontEnumPropertiesMode::Include), (std::vector<std::string> { "length", "name" }));

    // A length that does not fit an int32 is a double.
    InternalFunction* huge = internalFunction(nullptr, 0x80000000u, String("h"));
    JSValue length = own(huge, "length", attributes);
    EXPECT_TRUE(length.isDouble());
    EXPECT_EQ(length.asNumber(), 2147483648.0);
}

TEST_F(InternalFunctions, ShortNamesUseTheVMsSmallStrings)
{
    EXPECT_EQ(internalFunction(nullptr, 0, String())->nameString(), vm().smallStrings.emptyString());
    EXPECT_EQ(internalFunction(nullptr, 0, emptyString())->nameString(), vm().smallStrings.emptyString());
    EXPECT_EQ(internalFunction(nullptr, 0, String("A"))->nameString(), vm().smallStrings.singleCharacterString('A'));
    static constexpr UChar wide[] = { 0x3b1 };
    JSString* alpha = internalFunction(nullptr, 0, String(std::span<const UChar>(wide, 1)))->nameString();
    EXPECT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->length(), 1u);
}

TEST_F(InternalFunctions, CallAndConstructTargets)
{
    InternalFunction* plain = internalFunction(nullptr, 0, String("f"));
    CallData call;
    InternalFunction::callTargetFor(plain, call);
    EXPECT_EQ(call.type, CallData::Type::Native);
    EXPECT_EQ(call.native.function, callReturnsOne);
    EXPECT_FALSE(call.native.isBoundFunction);
    CallData construct;
    InternalFunction::constructTargetFor(plain, construct);
    EXPECT_EQ(construct.type, CallData::Type::None);
    EXPECT_EQ(plain->constructEntry(), notAConstructorHostFunction);

    InternalFunction* constructor = internalFunction(constructReturnsTwo, 0, String("C"));
    InternalFunction::constructTargetFor(constructor, construct);
    EXPECT_EQ(construct.type, CallData::Type::Native);
    EXPECT_EQ(construct.native.function, constructReturnsTwo);
}

TEST_F(InternalFunctions, TheDisplayNameIsANonEmptyOwnString)
{
    InternalFunction* function = internalFunction(nullptr, 0, String("Named"));
    EXPECT_EQ(function->displayName(vm()), String("Named"));
    function->putDirect(vm(), name("displayName"), JSValue(string("")), 0);
    EXPECT_EQ(function->displayName(vm()), String("Named"));
    function->putDirect(vm(), name("displayName"), jsNumber(4), 0);
    EXPECT_EQ(function->displayName(vm()), String("Named"));
    function->putDirect(vm(), name("displayName"), JSValue(string("Shown")), 0);
    EXPECT_EQ(function->displayName(vm()), String("Shown"));
}

TEST_F(InternalFunctions, AScriptNewTargetKeepsItsDerivedStructureInItsProfile)
{
    Structure* first = baseStructure(&FirstInstance::s_info);
    Structure* second = baseStructure(&SecondInstance::s_info);
    JSFunction* target = scriptFunction("F");

    Structure* derived = InternalFunction::createSubclassStructure(globalObject(), target, first);
    ASSERT_TRUE(derived);
    EXPECT_FALSE(vm().exception());
    EXPECT_EQ(derived->classInfoForCells(), &FirstInstance::s_info);
    EXPECT_EQ(derived->storedPrototype(), target->get(globalObject(), name("prototype")));
    FunctionRareData* rareData = target->rareData();
    ASSERT_TRUE(rareData);
    EXPECT_EQ(rareData->internalFunctionAllocationStructureID(), derived->id());
    EXPECT_EQ(rareData->allocationProfileWatchpointSet().state(), IsWatched);
    EXPECT_EQ(InternalFunction::createSubclassStructure(globalObject(), target, first), derived);

    // Another class rotates the profile and fires its set.
    RecordingWatchpoint watchpoint;
    rareData->allocationProfileWatchpointSet().add(&watchpoint.structureWatchpoint());
    Structure* other = InternalFunction::createSubclassStructure(globalObject(), target, second);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->classInfoForCells(), &SecondInstance::s_info);
    EXPECT_EQ(rareData->internalFunctionAllocationStructureID(), other->id());
    ASSERT_EQ(watchpoint.details.size(), 1u);
    EXPECT_EQ(watchpoint.details[0], "InternalFunctionAllocationProfile rotated to a new structure");

    // The first class again derives again (the first derivation was not kept
    // in the realm's cache: the profile was empty then); the set stays
    // invalidated.
    Structure* again = InternalFunction::createSubclassStructure(globalObject(), target, first);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->classInfoForCells(), &FirstInstance::s_info);
    EXPECT_EQ(again->storedPrototype(), derived->storedPrototype());
    EXPECT_EQ(rareData->internalFunctionAllocationStructureID(), again->id());
    EXPECT_EQ(rareData->allocationProfileWatchpointSet().state(), IsInvalidated);
    EXPECT_EQ(InternalFunction::createSubclassStructure(globalObject(), target, first), again);
}

TEST_F(InternalFunctions, ANewTargetWithoutAnObjectPrototypeGivesTheBase)
{
    Structure* base = baseStructure(&FirstInstance::s_info);
    // Profile path: a script function whose "prototype" is a number.
    JSFunction* target = scriptFunction("G");
    target->putDirect(vm(), name("prototype"), jsNumber(1), 0);
    EXPECT_EQ(InternalFunction::createSubclassStructure(globalObject(), target, base), base);
    // Generic path: an internal function without "prototype".
    InternalFunction* internal = internalFunction(nullptr, 0, String("I"));
    EXPECT_EQ(InternalFunction::createSubclassStructure(globalObject(), internal, base), base);
    EXPECT_FALSE(vm().exception());
}

TEST_F(InternalFunctions, OtherNewTargetsShareTheRealmsCachedStructure)
{
    Structure* base = baseStructure(&FirstInstance::s_info);
    InternalFunction* internal = internalFunction(nullptr, 0, String("I"));
    JSObject* prototype = plainObject(JSValue(globalObject()->objectPrototype()));
    internal->putDirect(vm(), name("prototype"), JSValue(prototype), 0);
    Structure* derived = InternalFunction::createSubclassStructure(globalObject(), internal, base);
    ASSERT_TRUE(derived);
    EXPECT_EQ(derived->storedPrototype(), JSValue(prototype));
    EXPECT_EQ(derived->classInfoForCells(), &FirstInstance::s_info);
    EXPECT_EQ(InternalFunction::createSubclassStructure(globalObject(), internal, base), derived);
}

TEST_F(InternalFunctions, TheFunctionRealmIsTheStructuresRealm)
{
    JSGlobalObject* other = JSGlobalObject::create(vm());
    InternalFunction* function = internalFunction(nullptr, 0, String("R"));
    EXPECT_EQ(getFunctionRealm(function), globalObject());
    EXPECT_EQ(getFunctionRealm(globalObject(), other->objectPrototype()), other);
}

TEST_F(InternalFunctions, OriginalArrayStructures)
{
    JSGlobalObject* realm = globalObject();
    for (IndexingType mode : { IndexingType(IsArray | Int32Shape), IndexingType(IsArray | ContiguousShape), IndexingType(IsArray | CopyOnWrite | DoubleShape) }) {
        Structure* structure = realm->originalArrayStructureForIndexingType(mode);
        ASSERT_TRUE(structure);
        EXPECT_TRUE(realm->isOriginalArrayStructure(structure));
    }
    EXPECT_FALSE(realm->isOriginalArrayStructure(realm->plainObjectStructure()));
}

} // namespace
} // namespace ZVN
