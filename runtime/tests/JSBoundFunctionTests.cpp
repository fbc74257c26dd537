#include "FunctionTestSupport.h"

#include "interpreter/CallFrame.h"
#include "interpreter/Interpreter.h"
#include "parser/SourceCode.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/function/FunctionRareData.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSBoundFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/PropertyAttribute.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace ZVN {
namespace {

// What the last recording callee saw.
struct SeenCall {
    JSValue thisValue;
    std::vector<JSValue> arguments;
    unsigned count { 0 };
};
SeenCall g_seen;

EncodedJSValue records(JSGlobalObject*, CallFrame* callFrame)
{
    g_seen.thisValue = callFrame->thisValue();
    g_seen.arguments.clear();
    for (unsigned i = 0; i < callFrame->argumentCount(); ++i)
        g_seen.arguments.push_back(callFrame->argument(i));
    ++g_seen.count;
    return JSValue::encode(jsNumber(static_cast<int32_t>(callFrame->argumentCount())));
}

// Records the this slot (new.target) and answers a new plain object.
EncodedJSValue constructsRecording(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    g_seen.thisValue = callFrame->thisValue();
    g_seen.arguments.clear();
    for (unsigned i = 0; i < callFrame->argumentCount(); ++i)
        g_seen.arguments.push_back(callFrame->argument(i));
    ++g_seen.count;
    VM& vm = globalObject->vm();
    return JSValue::encode(JSObject::create(vm, JSObject::createStructure(vm, globalObject, jsNull(), 0)));
}

EncodedJSValue answersTrue(JSGlobalObject*, CallFrame* callFrame)
{
    g_seen.thisValue = callFrame->thisValue();
    ++g_seen.count;
    return JSValue::encode(jsBoolean(true));
}

// A callable object of its own class that counts how often it is asked
// whether it constructs.
class CountingCallable final : public JSObject {
public:
    DECLARE_INFO;
    static inline unsigned constructQueries = 0;
    static inline bool constructs = true;

    static CountingCallable* create(VM& vm, JSValue prototype)
    {
        Structure* structure = Structure::create(vm, nullptr, prototype, TypeInfo(ObjectType), info(), NonArray, 0);
        void* memory = vm.heap.cellSpace.allocate(sizeof(CountingCallable), AllocationFailureMode::Assert);
        return new (memory) CountingCallable(vm, structure);
    }
    static void callTargetFor(JSCell*, CallData& data)
    {
        data.type = CallData::Type::Native;
        data.native.function = records;
        data.native.isBoundFunction = false;
        data.native.isWasm = false;
    }
    static void constructTargetFor(JSCell*, CallData& data)
    {
        ++constructQueries;
        data.type = CallData::Type::None;
        if (!constructs)
            return;
        data.type = CallData::Type::Native;
        data.native.function = constructsRecording;
        data.native.isBoundFunction = false;
        data.native.isWasm = false;
    }

private:
    CountingCallable(VM& vm, Structure* structure)
        : JSObject(vm, structure)
    {
    }
};
const ClassInfo CountingCallable::s_info = ZVN_CLASS_INFO("CountingCallable", &JSObject::s_info, nullptr, noCellTypeRange(), CountingCallable);

class BoundFunctions : public FunctionTest {
protected:
    void SetUp() override
    {
        FunctionTest::SetUp();
        g_seen = SeenCall();
        CountingCallable::constructQueries = 0;
        CountingCallable::constructs = true;
    }

    static JSFunction* nativeFunction(const char* name, unsigned length, NativeFunction call = records, NativeFunction constructor = notAConstructorHostFunction)
    {
        return JSFunction::create(vm(), globalObject(), length, String::fromUTF8(name), call, 0, 0, constructor);
    }

    static JSFunction* scriptFunction(uint8_t mode, const char* name, uint32_t parameters)
    {
        UnlinkedFunctionExecutable* unlinked = UnlinkedFunctionExecutable::create(vm(), mode, String::fromUTF8(name), parameters);
        return JSFunction::create(vm(), FunctionExecutable::create(vm(), unlinked, false), plainObject(jsNull()), globalObject());
    }

    static JSBoundFunction* bind(JSObject* target, std::vector<JSValue> arguments = {}, JSValue thisValue = jsUndefined())
    {
        JSBoundFunction* bound = JSBoundFunction::create(vm(), globalObject(), target, thisValue, std::span<const JSValue>(arguments.data(), arguments.size()),
            std::nan(""), nullptr, SourceCode());
        EXPECT_NE(bound, nullptr);
        return bound;
    }

    static JSValue call(JSObject* function, std::vector<JSValue> arguments, JSValue thisValue = jsUndefined())
    {
        MarkedArgumentBuffer list;
        for (JSValue argument : arguments)
            list.append(argument);
        return Interpreter::executeCall(globalObject(), function, getCallData(function), thisValue, list);
    }

    static std::string property(JSObject* object, const char* key)
    {
        JSValue value = object->get(globalObject(), name(key));
        EXPECT_EQ(vm().exception(), nullptr);
        return stringValue(value);
    }
};

TEST_F(BoundFunctions, NameAndLengthFollowTheChainOfTargets)
{
    JSFunction* f = nativeFunction("f", 3);
    JSBoundFunction* once = bind(f, { jsNumber(1) });
    JSBoundFunction* twice = bind(once, { jsNumber(2) });

    EXPECT_EQ(property(twice, "name"), "bound bound f");
    EXPECT_EQ(twice->get(globalObject(), name("length")), jsNumber(1));
    EXPECT_EQ(stringValue(JSValue(twice->nameMayBeNull())), "bound f") << "the cached part follows this function's own prefix";
    // The inner function is left undecided by the outer one's walk.
    EXPECT_EQ(once->nameMayBeNull(), nullptr);
    EXPECT_TRUE(std::isnan(once->lengthMayBeNaN()));
    EXPECT_EQ(property(once, "name"), "bound f");
    EXPECT_EQ(once->length(vm()), 2.0);

    // Length never drops below zero; a computed inner length is used as is.
    JSBoundFunction* many = bind(once, { jsNumber(1), jsNumber(2), jsNumber(3) });
    EXPECT_EQ(many->length(vm()), 0.0);
    EXPECT_EQ(twice->nameString(vm()), String("bound f"_s)) << "the cell-free name agrees and stores nothing";

    struct Case {
        uint8_t mode;
        const char* declared;
        uint32_t parameters;
        const char* expectedName;
    } cases[] = {
        { SourceParseMode::NormalFunctionMode, "g", 4, "bound g" },
        { SourceParseMode::GetterMode, "size", 0, "bound get size" },
        { SourceParseMode::SetterMode, "size", 1, "bound set size" },
        { SourceParseMode::NormalFunctionMode, "", 2, "bound " },
        { SourceParseMode::NormalFunctionMode, "starDefault", 0, "bound starDefault" },
    };
    for (const Case& c : cases) {
        JSBoundFunction* bound = bind(scriptFunction(c.mode, c.declared, c.parameters));
        EXPECT_EQ(property(bound, "name"), c.expectedName) << c.declared;
        EXPECT_EQ(bound->length(vm()), double(c.parameters)) << c.declared;
        EXPECT_EQ(vm().exception(), nullptr);
    }

    // A name given at creation is used, and the explicit length too.
    std::vector<JSValue> none;
    JSBoundFunction* named = JSBoundFunction::create(vm(), globalObject(), f, jsUndefined(), none, 7.5, string("given"), SourceCode());
    EXPECT_EQ(property(named, "name"), "bound given");
    EXPECT_EQ(named->get(globalObject(), name("length")), jsDoubleNumber(7.5));
}

TEST_F(BoundFunctions, BoundArgumentsStayInlineUpToThreeAndGoFirst)
{
    JSFunction* target = nativeFunction("target", 0);
    JSObject* receiver = plainObject(jsNull());
    for (uint32_t count : { 0u, 3u, 4u, 9u }) {
        std::vector<JSValue> boundArguments;
        for (uint32_t i = 0; i < count; ++i)
            boundArguments.push_back(jsNumber(static_cast<int32_t>(100 + i)));
        JSBoundFunction* bound = bind(target, boundArguments, receiver);
        EXPECT_EQ(bound->boundArgsLength(), count);
        EXPECT_EQ(bound->boundArgumentStorage() != nullptr, count >= 4) << count;
        if (JSCellButterfly* storage = bound->boundArgumentStorage()) {
            EXPECT_EQ(storage->publicLength(), count);
        }

        g_seen = SeenCall();
        JSValue result = call(bound, { string("a"), jsNumber(2) }, jsNumber(99));
        ASSERT_EQ(vm().exception(), nullptr);
        EXPECT_EQ(result, jsNumber(static_cast<int32_t>(count + 2)));
        EXPECT_EQ(g_seen.thisValue, JSValue(receiver)) << "the bound this replaces the passed one";
        ASSERT_EQ(g_seen.arguments.size(), count + 2);
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(g_seen.arguments[i], jsNumber(static_cast<int32_t>(100 + i)));
        EXPECT_EQ(stringValue(g_seen.arguments[count]), "a");
        EXPECT_EQ(g_seen.arguments[count + 1], jsNumber(2));
    }
}

TEST_F(BoundFunctions, HostEntriesCallAndConstructTheTarget)
{
    // Through the bound call entry itself rather than the interpreter's
    // merged path.
    JSFunction* target = nativeFunction("target", 0, records, constructsRecording);
    JSObject* receiver = plainObject(jsNull());
    JSBoundFunction* bound = bind(target, { jsNumber(1), jsNumber(2), jsNumber(3), jsNumber(4), jsNumber(5) }, receiver);
    for (NativeFunction entry : { boundFunctionCall, boundScriptFunctionCall }) {
        CallData callData;
        callData.type = CallData::Type::Native;
        callData.native.function = entry;
        callData.native.isBoundFunction = false;
        callData.native.isWasm = false;
        MarkedArgumentBuffer arguments;
        for (int i = 6; i <= 10; ++i)
            arguments.append(jsNumber(i));
        g_seen = SeenCall();
        JSValue result = Interpreter::executeCall(globalObject(), bound, callData, jsUndefined(), arguments);
        ASSERT_EQ(vm().exception(), nullptr);
        EXPECT_EQ(result, jsNumber(10)) << "ten arguments go past the list's inline capacity";
        EXPECT_EQ(g_seen.thisValue, JSValue(receiver));
        ASSERT_EQ(g_seen.arguments.size(), 10u);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(g_seen.arguments[i], jsNumber(i + 1));
    }

    // new.target: the bound function itself becomes the target; any other
    // value passes unchanged.
    CallData constructData;
    bound->methodTable()->constructTargetFor(bound, constructData);
    ASSERT_EQ(constructData.type, CallData::Type::Native);
    EXPECT_EQ(constructData.native.function, boundFunctionConstruct);
    EXPECT_TRUE(constructData.native.isBoundFunction);
    MarkedArgumentBuffer arguments;
    arguments.append(jsNumber(6));
    JSObject* other = nativeFunction("other", 0, records, constructsRecording);
    struct Case {
        JSValue newTarget;
        JSValue seen;
    } cases[] = { { JSValue(bound), JSValue(target) }, { JSValue(other), JSValue(other) } };
    for (const Case& c : cases) {
        g_seen = SeenCall();
        JSObject* made = Interpreter::executeConstruct(bound, constructData, arguments, c.newTarget);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(g_seen.thisValue, c.seen);
        ASSERT_EQ(g_seen.arguments.size(), 6u);
        EXPECT_EQ(g_seen.arguments[0], jsNumber(1));
        EXPECT_EQ(g_seen.arguments[5], jsNumber(6));
    }
}

TEST_F(BoundFunctions, ConstructingOverANonConstructorThrowsForTheBoundFunction)
{
    JSBoundFunction* bound = bind(nativeFunction("plain", 0));
    CallData callData;
    callData.type = CallData::Type::Native;
    callData.native.function = boundFunctionConstruct;
    callData.native.isBoundFunction = true;
    callData.native.isWasm = false;
    MarkedArgumentBuffer arguments;
    EXPECT_EQ(Interpreter::executeConstruct(bound, callData, arguments, JSValue(bound)), nullptr);
    EXPECT_NE(exceptionMessage().find("is not a constructor"), std::string::npos) << exceptionMessage();
    vm().clearPendingException();
}

TEST_F(BoundFunctions, CanConstructIsResolvedOnceAndCached)
{
    // Over a non-constructor: 0 once, then answered from the byte.
    CountingCallable* nonConstructor = CountingCallable::create(vm(), jsNull());
    CountingCallable::constructs = false;
    JSBoundFunction* bound = bind(nonConstructor);
    EXPECT_EQ(bound->canConstructState(), JSBoundFunction::canConstructUnknown);
    EXPECT_FALSE(bound->canConstruct());
    EXPECT_EQ(bound->canConstructState(), 0);
    EXPECT_EQ(CountingCallable::constructQueries, 1u);
    CountingCallable::constructs = true;
    EXPECT_FALSE(bound->canConstruct());
    CallData data;
    bound->methodTable()->constructTargetFor(bound, data);
    EXPECT_EQ(data.type, CallData::Type::None);
    EXPECT_EQ(CountingCallable::constructQueries, 1u) << "the cached answer does not look at the target";

    // A bound function of a bound function: only the outer one caches.
    JSFunction* constructor = nativeFunction("C", 0, records, constructsRecording);
    JSBoundFunction* inner = bind(constructor);
    JSBoundFunction* outer = bind(inner);
    EXPECT_TRUE(outer->canConstruct());
    EXPECT_EQ(outer->canConstructState(), 1);
    EXPECT_EQ(inner->canConstructState(), JSBoundFunction::canConstructUnknown);
    // A decided inner state is copied without going further.
    EXPECT_TRUE(inner->canConstruct());
    JSBoundFunction* third = bind(inner);
    EXPECT_TRUE(third->canConstruct());
    EXPECT_EQ(third->canConstructState(), 1);
}

TEST_F(BoundFunctions, InstanceOfUsesTheTargetsHasInstance)
{
    JSFunction* target = nativeFunction("T", 0);
    JSFunction* hasInstance = nativeFunction("hasInstance", 1, answersTrue);
    target->putDirect(vm(), vm().propertyNames->symbolHasInstance, JSValue(hasInstance), 0);
    JSBoundFunction* bound = bind(target);
    EXPECT_NE(bound->structure()->outOfLineTypeFlags() & OverridesHasInstance, 0);
    JSObject* value = plainObject(jsNull());
    g_seen = SeenCall();
    EXPECT_TRUE(bound->hasInstance(globalObject(), value, jsUndefined()));
    EXPECT_EQ(g_seen.count, 1u);
    EXPECT_EQ(g_seen.thisValue, JSValue(target)) << "the target's own hasInstance runs with the target as this";
}

TEST_F(BoundFunctions, StructuresComeFromTheRealmOrTheTargetsCache)
{
    JSFunction* plain = nativeFunction("plain", 0);
    EXPECT_EQ(bind(plain)->structure(), globalObject()->boundFunctionStructure());
    EXPECT_EQ(plain->rareData(), nullptr) << "the common case needs no rare data";

    // A plain target with another prototype: cached in its rare data.
    JSObject* prototype = plainObject(jsNull());
    JSFunction* reparented = nativeFunction("reparented", 0);
    reparented->setPrototypeDirect(vm(), JSValue(prototype));
    JSBoundFunction* first = bind(reparented);
    JSBoundFunction* second = bind(reparented);
    EXPECT_EQ(first->structure(), second->structure());
    EXPECT_EQ(first->getPrototypeDirect(), JSValue(prototype));
    ASSERT_NE(reparented->rareData(), nullptr);
    EXPECT_EQ(reparented->rareData()->boundFunctionStructureID(), first->structure()->id().bits());
    EXPECT_EQ(first->structure()->classInfoForCells(), JSBoundFunction::info());

    // A plain target with a null prototype reuses its cached structure; any
    // other target with a null prototype gets a fresh one each time.
    JSFunction* orphan = nativeFunction("orphan", 0);
    orphan->setPrototypeDirect(vm(), jsNull());
    EXPECT_EQ(bind(orphan)->structure(), bind(orphan)->structure());
    EXPECT_EQ(bind(orphan)->getPrototypeDirect(), jsNull());
    CountingCallable* callable = CountingCallable::create(vm(), jsNull());
    Structure* a = bind(callable)->structure();
    Structure* b = bind(callable)->structure();
    EXPECT_NE(a, b);
    EXPECT_EQ(a->realm(), globalObject());
    EXPECT_EQ(a->typeInfoType(), JSFunctionType);
}

TEST_F(BoundFunctions, ExecutablesAreSharedPerKindOfTarget)
{
    JSBoundFunction* overPlain = bind(nativeFunction("a", 0));
    JSBoundFunction* overPlainToo = bind(nativeFunction("b", 0));
    JSBoundFunction* overOther = bind(CountingCallable::create(vm(), jsNull()));
    NativeExecutable* fast = overPlain->nativeExecutable();
    EXPECT_EQ(overPlainToo->nativeExecutable(), fast);
    EXPECT_EQ(fast->function(), boundScriptFunctionCall);
    EXPECT_EQ(fast->intrinsic(), unsigned(BoundFunctionCallIntrinsic));
    NativeExecutable* slow = overOther->nativeExecutable();
    EXPECT_EQ(slow->function(), boundFunctionCall);
    EXPECT_EQ(slow->intrinsic(), unsigned(NoIntrinsic));
    for (NativeExecutable* executable : { fast, slow }) {
        EXPECT_EQ(executable->constructor(), boundFunctionConstruct);
        EXPECT_EQ(executable->implementationVisibility(), 1u);
        EXPECT_TRUE(executable->name().isEmpty());
    }
    CallData callData;
    overPlain->methodTable()->callTargetFor(overPlain, callData);
    EXPECT_TRUE(callData.native.isBoundFunction);

    JSBoundFunction* fastMade = JSBoundFunction::createFast(vm(), globalObject(), nativeFunction("c", 2), 1, jsNull(), jsNumber(1), JSValue(), JSValue(),
        SourceCode());
    EXPECT_EQ(fastMade->nativeExecutable(), fast);
    EXPECT_EQ(fastMade->structure(), globalObject()->boundFunctionStructure());
    EXPECT_EQ(fastMade->length(vm()), 1.0);
    EXPECT_EQ(property(fastMade, "name"), "bound c");
}

TEST_F(BoundFunctions, BoundArgsCopyListsTheArgumentsInOrder)
{
    JSBoundFunction* bound = bind(nativeFunction("t", 0), { jsNumber(1), string("two"), jsNull(), jsNumber(4) });
    JSObject* copy = bound->boundArgsCopy(globalObject());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->type(), ArrayType);
    EXPECT_EQ(copy->get(globalObject(), uint64_t(0)), jsNumber(1));
    EXPECT_EQ(stringValue(copy->get(globalObject(), uint64_t(1))), "two");
    EXPECT_EQ(copy->get(globalObject(), uint64_t(2)), jsNull());
    EXPECT_EQ(copy->get(globalObject(), uint64_t(3)), jsNumber(4));
}

TEST_F(BoundFunctions, RealmStructureIsAPlainFunctionTypeWithTheBoundRecord)
{
    Structure* structure = globalObject()->boundFunctionStructure();
    ASSERT_NE(structure, nullptr);
    EXPECT_EQ(structure->classInfoForCells(), JSBoundFunction::info());
    EXPECT_EQ(structure->storedPrototype(), JSValue(globalObject()->functionPrototype()));
    EXPECT_FALSE(globalObject()->isPlainFunctionStructure(structure));
    EXPECT_TRUE(globalObject()->isPlainFunctionStructure(globalObject()->hostFunctionStructure()));
}

TEST_F(BoundFunctions, ConstructTargetsOfFunctionObjects)
{
    auto constructTarget = [](JSObject* function) {
        CallData data;
        data.type = CallData::Type::JS;
        JSFunction::constructTargetFor(function, data);
        return data;
    };

    // A host function with the not-a-constructor entry.
    EXPECT_EQ(constructTarget(nativeFunction("plain", 0)).type, CallData::Type::None);

    // A script function: constructs unless its executable says otherwise.
    JSFunction* classConstructor = scriptFunction(SourceParseMode::NormalFunctionMode, "K", 0);
    classConstructor->jsExecutable()->unlinkedExecutable()->m_isClassConstructorFunction = true;
    CallData direct = constructTarget(classConstructor);
    ASSERT_EQ(direct.type, CallData::Type::JS);
    EXPECT_EQ(direct.js.functionExecutable, classConstructor->jsExecutable());
    EXPECT_EQ(direct.js.scope, classConstructor->scope());

    // A bound function over the class constructor: its own construct entry
    // with the bound flag, and the answer cached.
    JSBoundFunction* overClass = bind(classConstructor);
    CallData bound = constructTarget(overClass);
    ASSERT_EQ(bound.type, CallData::Type::Native);
    EXPECT_EQ(bound.native.function, boundFunctionConstruct);
    EXPECT_TRUE(bound.native.isBoundFunction);
    EXPECT_FALSE(bound.native.isWasm);
    EXPECT_EQ(overClass->canConstructState(), 1);

    // Over an arrow function: none, cached as 0; the second query answers
    // from the cache even once the target would construct.
    JSFunction* arrow = scriptFunction(SourceParseMode::ArrowFunctionMode, "a", 0);
    UnlinkedFunctionExecutable* arrowCode = arrow->jsExecutable()->unlinkedExecutable();
    arrowCode->m_constructAbility = 0x80000000u;
    EXPECT_EQ(constructTarget(arrow).type, CallData::Type::None);
    JSBoundFunction* overArrow = bind(arrow);
    EXPECT_EQ(constructTarget(overArrow).type, CallData::Type::None);
    EXPECT_EQ(overArrow->canConstructState(), 0);
    arrowCode->m_constructAbility = 0;
    EXPECT_EQ(constructTarget(overArrow).type, CallData::Type::None);
    arrowCode->m_constructAbility = 0x80000000u;

    // A bound function of a bound function of a constructor: the outer one
    // resolves, the inner one keeps its undecided state.
    JSBoundFunction* inner = bind(classConstructor);
    JSBoundFunction* outer = bind(inner);
    EXPECT_EQ(constructTarget(outer).type, CallData::Type::Native);
    EXPECT_EQ(outer->canConstructState(), 1);
    EXPECT_EQ(inner->canConstructState(), JSBoundFunction::canConstructUnknown);
}

TEST_F(BoundFunctions, TheFunctionRealmIsTheInnermostTargets)
{
    JSGlobalObject* other = JSGlobalObject::create(vm());
    JSFunction* foreign = JSFunction::create(vm(), other, 0, String("foreign"_s), records);
    JSBoundFunction* twice = bind(bind(foreign));
    EXPECT_EQ(twice->structure()->realm(), globalObject());
    EXPECT_EQ(getFunctionRealm(twice), other);
    EXPECT_EQ(getFunctionRealm(globalObject(), twice), other);
    EXPECT_EQ(vm().exception(), nullptr);
}

} // namespace
} // namespace ZVN
