#include "heap/HeapCrash.h"
#include "interpreter/Interpreter.h"
#include "interpreter/NativeEntry.h"
#include "ktl/threading/Thread.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/IndexingType.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/options/Options.h"
#include "runtime/tests/ObjectModelTestSupport.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/Initialization.h"
#include "runtime/vm/VMEntryScope.h"

#include <bit>
#include <map>
#include <vector>

namespace ZVN {
namespace {

// What the last recording callee saw.
struct SeenCall {
    JSValue thisValue;
    std::vector<JSValue> arguments;
    bool sawEntryFrame { false };
    bool sawEntryScope { false };
    unsigned count { 0 };
};
SeenCall g_seen;

EncodedJSValue records(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    g_seen.thisValue = callFrame->thisValue();
    g_seen.arguments.clear();
    for (unsigned i = 0; i < callFrame->argumentCount(); ++i)
        g_seen.arguments.push_back(callFrame->argument(i));
    g_seen.sawEntryFrame = vm.topEntryFrame && vm.topCallFrame == callFrame;
    g_seen.sawEntryScope = vm.entryScope();
    ++g_seen.count;
    return JSValue::encode(jsNumber(callFrame->argumentCount()));
}

EncodedJSValue throwsTypeError(JSGlobalObject* globalObject, CallFrame*)
{
    ++g_seen.count;
    ThrowScope scope(globalObject->vm());
    return JSValue::encode(throwTypeError(globalObject, scope, "thrown by the callee"_s));
}

// Answers a new plain object and records the this slot (the new target).
EncodedJSValue constructsRecording(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    g_seen.thisValue = callFrame->thisValue();
    ++g_seen.count;
    VM& vm = globalObject->vm();
    return JSValue::encode(JSObject::create(vm, JSObject::createStructure(vm, globalObject, jsNull(), 0)));
}

EncodedJSValue countsArguments(JSGlobalObject*, CallFrame* callFrame)
{
    return JSValue::encode(jsNumber(callFrame->argumentCount()));
}

// The parts of the bound functions the tests make, by function object.
std::map<JSObject*, BoundFunctionParts>& boundParts()
{
    static std::map<JSObject*, BoundFunctionParts> parts;
    return parts;
}

void readBoundParts(JSObject* function, BoundFunctionParts& parts)
{
    parts = boundParts().at(function);
}

class InterpreterTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        g_seen = SeenCall();
        Interpreter::setBoundFunctionClass(nullptr, readBoundParts);
        vm().disallowVMEntryCount = 0;
    }
    void TearDown() override { vm().disallowVMEntryCount = 0; }

    static JSFunction* hostFunction(NativeFunction function, NativeFunction constructor = notAConstructorHostFunction)
    {
        return JSFunction::create(vm(), globalObject(), 0, String("f"), function, 0, 0, constructor);
    }

    static CallData boundCallData()
    {
        CallData callData;
        callData.type = CallData::Type::Native;
        callData.native.function = countsArguments;
        callData.native.isBoundFunction = true;
        callData.native.isWasm = false;
        return callData;
    }
};

TEST_F(InterpreterTest, HostFunctionRunsInsideAVMEntry)
{
    JSFunction* function = hostFunction(records);
    JSObject* receiver = plainObject(jsNull());
    MarkedArgumentBuffer arguments;
    arguments.append(jsNumber(1));
    arguments.append(string("two"));
    vm().enteredFlag = 0;

    JSValue result = Interpreter::executeCall(globalObject(), function, getCallData(function), receiver, arguments);
    EXPECT_EQ(result, jsNumber(2));
    EXPECT_EQ(vm().exception(), nullptr);
    EXPECT_TRUE(g_seen.sawEntryFrame) << "the callee's frame is the VM's top frame below an entry frame";
    EXPECT_TRUE(g_seen.sawEntryScope);
    EXPECT_EQ(g_seen.thisValue, JSValue(receiver));
    ASSERT_EQ(g_seen.arguments.size(), 2u);
    EXPECT_EQ(g_seen.arguments[0], jsNumber(1));
    EXPECT_EQ(g_seen.arguments[1], arguments.at(1));
    // The entry gave back the VM's frames and closed the scope it opened.
    EXPECT_EQ(vm().topEntryFrame, nullptr);
    EXPECT_EQ(vm().topCallFrame, nullptr);
    EXPECT_EQ(vm().entryScope(), nullptr);
    EXPECT_EQ(vm().enteredFlag, 1);
}

TEST_F(InterpreterTest, NestedEntryKeepsTheOuterScope)
{
    JSFunction* function = hostFunction(records);
    VMEntryScope outer(vm(), globalObject());
    MarkedArgumentBuffer arguments;
    Interpreter::executeCall(globalObject(), function, getCallData(function), jsUndefined(), arguments);
    EXPECT_EQ(vm().entryScope(), &outer);
}

TEST_F(InterpreterTest, ThrowingCalleeLeavesTheExceptionPending)
{
    JSFunction* function = hostFunction(throwsTypeError);
    MarkedArgumentBuffer arguments;
    JSValue result = Interpreter::executeCall(globalObject(), function, getCallData(function), jsUndefined(), arguments);
    EXPECT_EQ(result, JSValue());
    ASSERT_NE(vm().exception(), nullptr);
    EXPECT_EQ(exceptionMessage(), "thrown by the callee");
    EXPECT_EQ(vm().topEntryFrame, nullptr);
}

TEST_F(InterpreterTest, CallWorksOutTheTargetOrThrowsTheCallersMessage)
{
    MarkedArgumentBuffer arguments;
    arguments.append(jsNumber(7));
    JSFunction* function = hostFunction(records);
    EXPECT_EQ(call(globalObject(), function, jsNumber(3), arguments, "not callable here"_s), jsNumber(1));
    EXPECT_EQ(g_seen.thisValue, jsNumber(3));

    JSValue notCallable[] = { jsNumber(5), string("text"), plainObject(jsNull()), jsUndefined() };
    for (JSValue value : notCallable) {
        vm().clearPendingException();
        unsigned calls = g_seen.count;
        EXPECT_EQ(call(globalObject(), value, jsUndefined(), arguments, "not callable here"_s), JSValue());
        EXPECT_EQ(exceptionMessage(), "not callable here");
        EXPECT_EQ(g_seen.count, calls);
    }
}

TEST_F(InterpreterTest, ConstructPassesTheNewTargetInTheThisSlot)
{
    JSFunction* constructor = hostFunction(records, constructsRecording);
    JSObject* newTarget = plainObject(jsNull());
    CallData constructData;
    constructor->methodTable()->constructTargetFor(constructor, constructData);
    MarkedArgumentBuffer arguments;
    JSObject* result = Interpreter::executeConstruct(constructor, constructData, arguments, newTarget);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(g_seen.thisValue, JSValue(newTarget));
    EXPECT_EQ(vm().exception(), nullptr);

    JSFunction* throwing = hostFunction(records, throwsTypeError);
    throwing->methodTable()->constructTargetFor(throwing, constructData);
    EXPECT_EQ(Interpreter::executeConstruct(throwing, constructData, arguments, newTarget), nullptr);
    EXPECT_EQ(exceptionMessage(), "thrown by the callee");
}

// Refusing entry used to answer undefined (or the global this object) with
// nothing pending, which callers took for a completed call.
TEST_F(InterpreterTest, DisallowedEntryThrowsAndRunsNothing)
{
    JSFunction* function = hostFunction(records, constructsRecording);
    CallData constructData;
    function->methodTable()->constructTargetFor(function, constructData);
    MarkedArgumentBuffer arguments;
    vm().disallowVMEntryCount = 1;

    EXPECT_EQ(Interpreter::executeCall(globalObject(), function, getCallData(function), jsUndefined(), arguments), JSValue());
    EXPECT_EQ(exceptionMessage(), "Maximum call stack size exceeded.");
    vm().clearPendingException();
    EXPECT_EQ(Interpreter::executeConstruct(function, constructData, arguments, function), nullptr);
    EXPECT_EQ(exceptionMessage(), "Maximum call stack size exceeded.");
    EXPECT_EQ(g_seen.count, 0u);
    EXPECT_EQ(vm().entryScope(), nullptr);
}

TEST_F(InterpreterTest, ScriptCalleeCannotBePreparedYet)
{
    auto* unlinked = UnlinkedFunctionExecutable::create(vm(), SourceParseMode::NormalFunctionMode, String("g"), 0);
    auto* function = JSFunction::create(vm(), FunctionExecutable::create(vm(), unlinked, false), reinterpret_cast<JSObject*>(globalObject()->globalLexicalEnvironment()), globalObject());
    MarkedArgumentBuffer arguments;
    JSValue result = Interpreter::executeCall(globalObject(), function, getCallData(function), jsUndefined(), arguments);
    ASSERT_NE(vm().exception(), nullptr);
    EXPECT_EQ(result, JSValue(vm().exception()));
    EXPECT_FALSE(vm().traps().isTrapHandlingDisabled()) << "trap servicing is deferred only while preparing";
}

TEST_F(InterpreterTest, BoundArgumentsComeFirstAndDoublesArriveAsNumbers)
{
    JSFunction* target = hostFunction(records);
    JSObject* boundThis = plainObject(jsNull());
    JSObject* bound = plainObject(jsNull());

    // Four bound arguments are kept in a storage cell of the double shape,
    // holding raw doubles.
    JSCellButterfly* storage = JSCellButterfly::tryCreate(vm(), 4);
    ASSERT_NE(storage, nullptr);
    storage->setIndexingMode(CopyOnWrite | DoubleShape);
    const double doubles[] = { 1.5, -2.25, 0.5, 1e300 };
    for (uint32_t i = 0; i < 4; ++i)
        storage->set(vm(), i, JSValue::decode(std::bit_cast<uint64_t>(doubles[i])));
    BoundFunctionParts parts;
    parts.targetFunction = target;
    parts.boundThis = boundThis;
    parts.boundArgumentCount = 4;
    parts.argumentStorage = storage;
    boundParts()[bound] = parts;

    JSString* last = string("last");
    JSValue given[] = { jsNumber(7), last };
    JSValue result = Interpreter::executeCall(bound, boundCallData(), jsNumber(99), 0, given);
    EXPECT_EQ(result, jsNumber(6));
    EXPECT_EQ(g_seen.thisValue, JSValue(boundThis)) << "the bound this wins over the given one";
    ASSERT_EQ(g_seen.arguments.size(), 6u);
    for (unsigned i = 0; i < 4; ++i) {
        ASSERT_TRUE(g_seen.arguments[i].isNumber()) << i;
        EXPECT_EQ(g_seen.arguments[i].asNumber(), doubles[i]) << i;
    }
    EXPECT_EQ(g_seen.arguments[4], jsNumber(7));
    EXPECT_EQ(g_seen.arguments[5], JSValue(last));
}

TEST_F(InterpreterTest, BoundCallsWithInlineOrNoBoundArguments)
{
    JSFunction* target = hostFunction(records);
    JSObject* boundThis = plainObject(jsNull());
    struct Case {
        uint32_t boundCount;
        bool tainted;
    };
    for (Case testCase : { Case { 0, false }, Case { 2, true } }) {
        JSObject* bound = plainObject(jsNull());
        BoundFunctionParts parts;
        parts.targetFunction = target;
        parts.boundThis = boundThis;
        parts.boundArgumentCount = testCase.boundCount;
        parts.inlineArguments[0] = jsNumber(10);
        parts.inlineArguments[1] = jsNumber(11);
        parts.isTainted = testCase.tainted;
        boundParts()[bound] = parts;
        vm().untrustedSourceMayBeRunning = 0;

        // Nine or more merged values go out of line.
        std::vector<JSValue> given;
        for (int i = 0; i < 8; ++i)
            given.push_back(jsNumber(i));
        JSValue result = Interpreter::executeCall(bound, boundCallData(), jsUndefined(), 0, given);
        EXPECT_EQ(result, jsNumber(testCase.boundCount + 8));
        EXPECT_EQ(g_seen.thisValue, JSValue(boundThis));
        ASSERT_EQ(g_seen.arguments.size(), testCase.boundCount + 8);
        for (uint32_t i = 0; i < testCase.boundCount; ++i)
            EXPECT_EQ(g_seen.arguments[i], jsNumber(10 + i));
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(g_seen.arguments[testCase.boundCount + i], jsNumber(i));
        EXPECT_EQ(vm().untrustedSourceMayBeRunning, testCase.tainted ? 1 : 0);
    }
}

// The argument limit counts before any stack is touched; the accepted
// maximum needs a stack that fits its frame (8 MiB of arguments), so that
// case runs on a thread of its own with a VM allowed to use it.
TEST(InterpreterArgumentLimit, OneMebiArgumentsRunOneMoreThrows)
{
    constexpr size_t stackSize = 64 * 1024 * 1024;
    // Initialisation sets the options' defaults: first, so the larger usage
    // stays.
    initialize();
    unsigned savedUsage = Options::maxPerThreadStackUsage();
    Options::maxPerThreadStackUsage() = stackSize - 4 * 1024 * 1024;
    JSValue accepted;
    std::string acceptedException;
    std::string rejectedException;
    unsigned rejectedCalls = 1;
    Ref<Thread> thread = Thread::create(
        "interpreter-arguments"_s, [&] {
            std::unique_ptr<VM> vm = VM::create();
            {
                ApiLockHolder locker(*vm);
                JSGlobalObject* globalObject = JSGlobalObject::create(*vm);
                JSFunction* function = JSFunction::create(*vm, globalObject, 0, String("n"), countsArguments);
                std::vector<JSValue> arguments(maximumArgumentCountForNativeEntry, jsNumber(1));
                accepted = Interpreter::executeCall(function, getCallData(function), jsUndefined(), 0, arguments);
                if (vm->exception())
                    acceptedException = "pending";
                arguments.push_back(jsNumber(2));
                JSValue rejected = Interpreter::executeCall(function, getCallData(function), jsUndefined(), 0, arguments);
                rejectedCalls = rejected ? 1 : 0;
                if (Exception* exception = vm->exception()) {
                    auto* error = jsDynamicCast<ErrorInstance>(exception->value().asCell());
                    rejectedException = error ? error->message().utf8().data() : "(not an error)";
                }
                vm->clearPendingException();
            }
            vm.release(); // Torn down with the process.
        },
        0, 0, 0, ThreadStackSizeOption::size(stackSize));
    thread->waitForCompletion();
    Options::maxPerThreadStackUsage() = savedUsage;
    EXPECT_EQ(accepted, jsNumber(maximumArgumentCountForNativeEntry));
    EXPECT_EQ(acceptedException, "");
    EXPECT_EQ(rejectedException, "Maximum call stack size exceeded.");
    EXPECT_EQ(rejectedCalls, 0u);
}

TEST(InterpreterDeathTest, DisallowedEntryCrashesUnderTheOption)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        setCrashReasonObserverForTesting([](int reason) { fprintf(stderr, "crash reason %d\n", reason); });
        std::unique_ptr<VM> vm = VM::create();
        JSGlobalObject* globalObject = JSGlobalObject::create(*vm);
        JSFunction* function = JSFunction::create(*vm, globalObject, 0, String("n"), countsArguments);
        Options::crashOnDisallowedVMEntry() = true;
        vm->disallowVMEntryCount = 1;
        Interpreter::executeCall(function, getCallData(function), jsUndefined(), 0, {});
    },
        testing::KilledBySignal(SIGABRT), "crash reason 1886\n");
}

} // namespace
} // namespace ZVN
