#include "FunctionTestSupport.h"

#include "builtins/BuiltinExecutables.h"
#include "interpreter/CallFrame.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/function/GeneratorClasses.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/global/JSGlobalObjectLinkTimeConstants.h"
#include "runtime/object/Symbol.h"

#include <string>

namespace ZVN {
namespace {

// A frame of a host call: header, this, then the arguments.
struct CallFrameRegisters {
    uint64_t registers[CallFrame::firstArgumentSlot + 4] {};

    CallFrameRegisters(JSObject* callee, std::initializer_list<JSValue> arguments)
    {
        registers[CallFrame::calleeSlot] = JSValue::encode(JSValue(callee));
        registers[CallFrame::argumentCountIncludingThisSlot] = 1 + arguments.size();
        registers[CallFrame::thisArgumentSlot] = JSValue::encode(jsUndefined());
        unsigned i = 0;
        for (JSValue argument : arguments)
            registers[CallFrame::firstArgumentSlot + i++] = JSValue::encode(argument);
    }
    CallFrame* frame() { return CallFrame::fromRegisters(registers); }
};

class LinkTimeConstantTest : public FunctionTest {
protected:
    static JSFunction* constant(JSGlobalObject* realm, LinkTimeConstant entry) { return static_cast<JSFunction*>(realm->linkTimeConstant(entry)); }

    static JSValue call(JSFunction* function, std::initializer_list<JSValue> arguments)
    {
        CallFrameRegisters frame(function, arguments);
        return JSValue::decode(function->nativeExecutable()->function()(globalObject(), frame.frame()));
    }

    static JSValue lengthOf(JSFunction* function)
    {
        function->materializeLength(vm(), globalObject());
        unsigned attributes = 0;
        return own(function, "length", attributes);
    }

    static std::string nameOf(JSFunction* function) { return stringValue(JSValue(JSString::create(vm(), function->nameWithoutCells(vm())))); }
};

TEST_F(LinkTimeConstantTest, BuiltinFunctionsAreMadeOncePerRealmFromOneExecutable)
{
    JSGlobalObject* realm = globalObject();
    JSFunction* first = constant(realm, LinkTimeConstant::addDisposableResource);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(constant(realm, LinkTimeConstant::addDisposableResource), first);
    EXPECT_FALSE(first->isHostFunction());
    EXPECT_EQ(first->scope(), realm);
    EXPECT_EQ(first->jsExecutable()->unlinkedExecutable()->parameterCount(), 3u);
    EXPECT_EQ(lengthOf(first), jsNumber(3));
    EXPECT_EQ(nameOf(first), "addDisposableResource");

    JSGlobalObject* other = JSGlobalObject::create(vm());
    JSFunction* second = constant(other, LinkTimeConstant::addDisposableResource);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->scope(), other);
    EXPECT_EQ(second->jsExecutable()->unlinkedExecutable(), first->jsExecutable()->unlinkedExecutable());
    EXPECT_EQ(first->jsExecutable()->unlinkedExecutable(), vm().builtinExecutables().unlinkedExecutable(BuiltinFunction::addDisposableResource));

    // An async builtin links to an async executable.
    JSFunction* async = constant(realm, LinkTimeConstant::defaultAsyncFromAsyncArrayLike);
    ASSERT_NE(async, nullptr);
    EXPECT_EQ(async->jsExecutable()->parseMode(), 9);
}

TEST_F(LinkTimeConstantTest, SetUpMakesTheProxyOperationsAndLeavesTheUnregisteredEntriesNull)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    static const LinkTimeConstant order[] = { LinkTimeConstant::performProxyObjectHas, LinkTimeConstant::performProxyObjectHasByVal,
        LinkTimeConstant::performProxyObjectGet, LinkTimeConstant::performProxyObjectGetByVal, LinkTimeConstant::performProxyObjectSetStrict,
        LinkTimeConstant::performProxyObjectSetSloppy, LinkTimeConstant::performProxyObjectSetByValStrict, LinkTimeConstant::performProxyObjectSetByValSloppy };
    for (unsigned i = 0; i < std::size(order); ++i) {
        EXPECT_TRUE(realm->linkTimeConstantSlot(order[i]).isInitialized()) << i;
        EXPECT_EQ(realm->proxyFastPathFunction(i), realm->linkTimeConstant(order[i])) << i;
    }
    // Nothing else of the builtins is made before its first read.
    EXPECT_FALSE(realm->linkTimeConstantSlot(LinkTimeConstant::generatorResume).isInitialized());
    EXPECT_EQ(realm->linkTimeConstant(LinkTimeConstant::isConstructor), nullptr);
    EXPECT_EQ(realm->linkTimeConstant(LinkTimeConstant::regExpSearchFast), nullptr);
    EXPECT_EQ(realm->linkTimeConstant(LinkTimeConstant::emptyPropertyNameEnumerator), reinterpret_cast<JSCell*>(vm().emptyPropertyNameEnumerator()));
    EXPECT_EQ(realm->emptyPropertyNameEnumerator(), globalObject()->emptyPropertyNameEnumerator());
}

TEST_F(LinkTimeConstantTest, HostFunctionsCarryTheirRowsNameLengthAndIntrinsic)
{
    struct Case {
        LinkTimeConstant entry;
        const char* name;
        unsigned length;
        uint32_t intrinsic;
        uint8_t visibility;
    };
    static const Case cases[] = {
        { LinkTimeConstant::min, "min", 0, MinIntrinsic, 1 },
        { LinkTimeConstant::is, "is", 2, ObjectIsIntrinsic, 1 },
        { LinkTimeConstant::jsonParse, "parse", 1, NoIntrinsic, 1 },
        { LinkTimeConstant::typedArrayViewLength, "typedArrayViewLength", 0, NoIntrinsic, 1 },
        { LinkTimeConstant::mapStorage, "mapStorage", 0, JSMapStorageIntrinsic, 1 },
        { LinkTimeConstant::performPromiseThen, "performPromiseThen", 4, NoIntrinsic, 1 },
        { LinkTimeConstant::enqueueJob, "enqueueJob", 0, NoIntrinsic, 0 },
        { LinkTimeConstant::eval, "eval", 1, NoIntrinsic, 0 },
        { LinkTimeConstant::substring, "substring", 2, StringPrototypeSubstringIntrinsic, 0 },
        { LinkTimeConstant::isArray, "isArray", 1, ArrayIsArrayIntrinsic, 0 },
        { LinkTimeConstant::construct, "construct", 2, NoIntrinsic, 0 },
        { LinkTimeConstant::next, "next", 1, NoIntrinsic, 1 },
        { LinkTimeConstant::asyncIterator, "[Symbol.asyncIterator]", 0, AsyncIteratorIntrinsic, 1 },
    };
    for (const Case& c : cases) {
        JSFunction* function = constant(globalObject(), c.entry);
        ASSERT_NE(function, nullptr) << c.name;
        ASSERT_TRUE(function->isHostFunction()) << c.name;
        EXPECT_EQ(constant(globalObject(), c.entry), function) << c.name;
        EXPECT_EQ(nameOf(function), c.name);
        EXPECT_EQ(lengthOf(function), jsNumber(c.length)) << c.name;
        EXPECT_EQ(function->nativeExecutable()->intrinsic(), c.intrinsic) << c.name;
        EXPECT_EQ(function->nativeExecutable()->implementationVisibility(), c.visibility) << c.name;
        // None of them constructs.
        EXPECT_EQ(function->nativeExecutable()->constructor(), notAConstructorHostFunction) << c.name;
    }
    // A function of its own in every realm.
    JSGlobalObject* other = JSGlobalObject::create(vm());
    EXPECT_NE(constant(other, LinkTimeConstant::min), constant(globalObject(), LinkTimeConstant::min));

    // An entry whose subsystem has not landed says so when called.
    call(constant(globalObject(), LinkTimeConstant::jsonStringify), { jsUndefined() });
    EXPECT_EQ(exceptionMessage(), "stringify is not implemented yet");
    vm().clearPendingException();
}

// The async-iteration pair runs the prototypes' own steps: AsyncGenerator's
// next, and %AsyncIteratorPrototype%[Symbol.asyncIterator], which answers
// its receiver.
TEST_F(LinkTimeConstantTest, AsyncIterationConstantsRunThePrototypesSteps)
{
    JSFunction* next = constant(globalObject(), LinkTimeConstant::next);
    EXPECT_EQ(next->nativeExecutable()->function(), asyncGeneratorProtoFuncNext);
    JSFunction* asyncIterator = constant(globalObject(), LinkTimeConstant::asyncIterator);
    EXPECT_EQ(asyncIterator->nativeExecutable()->function(), asyncIteratorProtoFuncAsyncIterator);
    EXPECT_EQ(nameOf(asyncIterator).size(), 22u);

    JSObject* receiver = plainObject(jsNull());
    for (JSValue thisValue : { JSValue(receiver), jsNumber(4), JSValue(string("s")) }) {
        CallFrameRegisters frame(asyncIterator, {});
        frame.registers[CallFrame::thisArgumentSlot] = JSValue::encode(thisValue);
        EXPECT_EQ(JSValue::decode(asyncIterator->nativeExecutable()->function()(globalObject(), frame.frame())), thisValue);
        EXPECT_FALSE(vm().hasPendingException());
    }
}

TEST_F(LinkTimeConstantTest, CreatePrivateSymbolMakesANewSymbolEachTime)
{
    JSFunction* create = constant(globalObject(), LinkTimeConstant::createPrivateSymbol);
    JSValue first = call(create, { string("x") });
    JSValue second = call(create, { string("x") });
    ASSERT_TRUE(first.isCell() && first.asCell()->type() == SymbolType);
    ASSERT_TRUE(second.isCell() && second.asCell()->type() == SymbolType);
    EXPECT_NE(first, second);
    auto& firstSymbol = static_cast<Symbol*>(first.asCell())->uid();
    EXPECT_TRUE(firstSymbol.isPrivate());
    EXPECT_EQ(stringValue(JSValue(JSString::create(vm(), String(&firstSymbol)))), "x");
    // Other values become their string first.
    JSValue fromNumber = call(create, { jsNumber(12) });
    EXPECT_EQ(stringValue(JSValue(JSString::create(vm(), String(&static_cast<Symbol*>(fromNumber.asCell())->uid())))), "12");
}

TEST_F(LinkTimeConstantTest, SharedBuiltinFunctionsAndTheThrowingCalleeAccessor)
{
    JSGlobalObject* realm = globalObject();
    JSFunction* stringIterator = static_cast<JSFunction*>(realm->stringPrototypeIteratorFunction());
    EXPECT_EQ(realm->stringPrototypeIteratorFunction(), stringIterator);
    EXPECT_EQ(nameOf(stringIterator), "[Symbol.iterator]");
    EXPECT_EQ(stringIterator->nativeExecutable()->intrinsic(), JSStringIteratorIntrinsic);
    JSFunction* toString = static_cast<JSFunction*>(realm->numberPrototypeToStringFunction());
    EXPECT_EQ(nameOf(toString), "toString");
    EXPECT_EQ(lengthOf(toString), jsNumber(1));
    EXPECT_EQ(static_cast<JSFunction*>(realm->iteratorPrototypeIteratorFunction())->nativeExecutable()->intrinsic(), IteratorIntrinsic);

    GetterSetter* accessor = realm->throwingCalleeAccessor();
    ASSERT_NE(accessor, nullptr);
    EXPECT_EQ(realm->throwingCalleeAccessor(), accessor);
    EXPECT_EQ(accessor->getter(), accessor->setter());
    auto* thrower = static_cast<JSFunction*>(accessor->getter());
    EXPECT_TRUE(thrower->structure()->isFrozen(vm()));
    for (JSValue argument : { jsUndefined(), jsNumber(1) }) {
        call(thrower, { argument });
        EXPECT_EQ(exceptionMessage(), "'arguments', 'callee', and 'caller' cannot be accessed in this context.");
        vm().clearPendingException();
    }
}

TEST_F(LinkTimeConstantTest, FixedShapeStructures)
{
    struct Case {
        Structure* (JSGlobalObject::*structure)() const;
        std::vector<const char*> names;
    };
    const Case cases[] = {
        { &JSGlobalObject::valueDoneStructure, { "value", "done" } },
        { &JSGlobalObject::dataDescriptorObjectStructure, { "value", "writable", "enumerable", "configurable" } },
        { &JSGlobalObject::accessorDescriptorObjectStructure, { "get", "set", "enumerable", "configurable" } },
        { &JSGlobalObject::resolveRejectPromiseStructure, { "resolve", "reject", "promise" } },
        { &JSGlobalObject::statusValueStructure, { "status", "value" } },
        { &JSGlobalObject::statusReasonStructure, { "status", "reason" } },
    };
    for (const Case& c : cases) {
        Structure* structure = (globalObject()->*c.structure)();
        ASSERT_NE(structure, nullptr);
        EXPECT_EQ((globalObject()->*c.structure)(), structure);
        EXPECT_EQ(structure->storedPrototype(), JSValue(globalObject()->objectPrototype()));
        for (unsigned i = 0; i < c.names.size(); ++i) {
            unsigned attributes = 99;
            EXPECT_EQ(structure->get(vm(), name(c.names[i]).impl(), attributes), static_cast<PropertyOffset>(i)) << c.names[i];
            EXPECT_EQ(attributes, 0u) << c.names[i];
        }
        JSObject* object = JSObject::create(vm(), structure);
        std::vector<std::string> expected(c.names.begin(), c.names.end());
        EXPECT_EQ(ownNames(object, DontEnumPropertiesMode::Include), expected);
    }
    // Iteration results share the realm's one structure.
    EXPECT_EQ(globalObject()->iteratorResultObjectStructure(), globalObject()->valueDoneStructure());
    EXPECT_NE(JSGlobalObject::create(vm())->valueDoneStructure(), globalObject()->valueDoneStructure());
}

unsigned ffiStructuresMade = 0;
Structure* makeFFIStructure(VM& vm, JSGlobalObject* realm)
{
    ++ffiStructuresMade;
    return JSFunction::createStructure(vm, realm, JSValue(realm->functionPrototype()));
}

TEST_F(LinkTimeConstantTest, FFIStructuresComeFromTheInstalledCreatorsOncePerRealm)
{
    static const FFIStructureCreators creators { makeFFIStructure, makeFFIStructure };
    setFFIStructureCreators(&creators);
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    ffiStructuresMade = 0;
    Structure* function = realm->ffiFunctionStructure();
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(realm->ffiFunctionStructure(), function);
    EXPECT_EQ(function->storedPrototype(), JSValue(realm->functionPrototype()));
    EXPECT_NE(realm->ffiCallbackStructure(), function);
    EXPECT_EQ(ffiStructuresMade, 2u);
    setFFIStructureCreators(nullptr);
}

class LinkTimeConstantDeathTest : public LinkTimeConstantTest {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        LinkTimeConstantTest::SetUp();
    }
};

TEST_F(LinkTimeConstantDeathTest, PropertiesWhoseMakersHaveNotLandedEndTheProcess)
{
    EXPECT_DEATH(globalObject()->ffiFunctionStructure(), "FFI");
}

} // namespace
} // namespace ZVN
