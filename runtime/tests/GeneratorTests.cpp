#include "FunctionTestSupport.h"
#include "RecordingSlotVisitor.h"
#include "RecordingWatchpoint.h"

#include "interpreter/CallFrame.h"
#include "ktl/print/StringPrintStream.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/bytecode/WatchpointClients.h"
#include "runtime/function/JSGenerator.h"
#include "runtime/function/JSGeneratorFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/tests/HostFunctionStubs.h"

#include <string>
#include <vector>

namespace ZVN {
namespace {

using HostFunctionStubs::returnsUndefined;

class Generators : public FunctionTest {
protected:
    static FunctionExecutable* executable(uint8_t mode)
    {
        return FunctionExecutable::create(vm(), UnlinkedFunctionExecutable::create(vm(), mode, String::fromUTF8("g"), 0), false);
    }
    static JSScope* scope() { return reinterpret_cast<JSScope*>(globalObject()); }
    static JSValue prototype() { return JSValue(globalObject()->functionPrototype()); }

    static JSValue callDrive(JSValue value, JSValue context)
    {
        uint64_t registers[CallFrame::headerSizeInRegisters + 3] = {};
        registers[CallFrame::argumentCountIncludingThisSlot] = 3;
        registers[CallFrame::thisArgumentSlot] = JSValue::encode(jsUndefined());
        registers[CallFrame::firstArgumentSlot] = JSValue::encode(value);
        registers[CallFrame::firstArgumentSlot + 1] = JSValue::encode(context);
        return JSValue::decode(asyncFunctionDrive(globalObject(), CallFrame::fromRegisters(registers)));
    }
};

TEST_F(Generators, EachKindTellsTheSingletonRecordWithItsOwnDetail)
{
    using Creator = JSFunction* (*)(FunctionExecutable*, Structure*);
    struct Case {
        uint8_t mode;
        Creator create;
        Structure* structure;
        const char* className;
        const char* detail;
    };
    const Case cases[] = {
        { SourceParseMode::GeneratorWrapperFunctionMode, [](FunctionExecutable* e, Structure* s) -> JSFunction* { return JSGeneratorFunction::create(vm(), e, scope(), s); },
            JSGeneratorFunction::createStructure(vm(), globalObject(), prototype()), "GeneratorFunction", "Allocating a generator function" },
        { 9, [](FunctionExecutable* e, Structure* s) -> JSFunction* { return JSAsyncFunction::create(vm(), e, scope(), s); },
            JSAsyncFunction::createStructure(vm(), globalObject(), prototype()), "AsyncFunction", "Allocating an async function" },
        { SourceParseMode::AsyncGeneratorWrapperFunctionMode, [](FunctionExecutable* e, Structure* s) -> JSFunction* { return JSAsyncGeneratorFunction::create(vm(), e, scope(), s); },
            JSAsyncGeneratorFunction::createStructure(vm(), globalObject(), prototype()), "JSAsyncGeneratorFunction", "Allocating an async generator" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        FunctionExecutable* shared = executable(c.mode);
        RecordingWatchpoint watchpoint;
        shared->singletonWatchpointSet().add(&watchpoint.structureWatchpoint());

        JSFunction* first = c.create(shared, c.structure);
        EXPECT_EQ(first->classInfo()->className, std::string(c.className));
        EXPECT_TRUE(first->inherits(JSFunction::info()));
        EXPECT_EQ(first->type(), JSFunctionType);
        EXPECT_EQ(shared->singleton(), first);
        EXPECT_TRUE(watchpoint.details.empty());

        c.create(shared, c.structure);
        EXPECT_TRUE(shared->singletonIsInvalidated());
        EXPECT_TRUE(shared->unlinkedExecutable()->hadMultipleFunctions());
        EXPECT_EQ(watchpoint.details, (std::vector<std::string> { c.detail }));
    }
}

TEST_F(Generators, UnrecordedCreationLeavesTheSingletonAlone)
{
    FunctionExecutable* shared = executable(SourceParseMode::GeneratorBodyMode);
    Structure* structure = JSGeneratorFunction::createStructure(vm(), globalObject(), prototype());
    JSGeneratorFunction::createUnrecorded(vm(), shared, scope(), structure);
    JSGeneratorFunction::createUnrecorded(vm(), shared, scope(), structure);
    EXPECT_FALSE(shared->singletonIsInvalidated());
    EXPECT_EQ(shared->singleton(), nullptr);
}

TEST_F(Generators, ParseModesSelectTheKind)
{
    struct Case {
        uint8_t mode;
        ScriptFunctionKind kind;
    };
    const Case cases[] = {
        { 0, ScriptFunctionKind::Plain },
        { 2, ScriptFunctionKind::Generator },
        { 18, ScriptFunctionKind::Generator },
        { 16, ScriptFunctionKind::AsyncGenerator },
        { 17, ScriptFunctionKind::AsyncGenerator },
        { 9, ScriptFunctionKind::Async },
        { 10, ScriptFunctionKind::Async },
        { 11, ScriptFunctionKind::Async },
        { 12, ScriptFunctionKind::Plain },
        { 6, ScriptFunctionKind::Plain },
    };
    for (const Case& c : cases)
        EXPECT_EQ(scriptFunctionKindForParseMode(c.mode), c.kind) << int(c.mode);
}

TEST_F(Generators, FreshGeneratorObjectsHoldTheirInitialFields)
{
    JSGenerator* generator = JSGenerator::create(vm(), JSGenerator::createStructure(vm(), globalObject(), JSValue(globalObject()->objectPrototype())));
    EXPECT_EQ(generator->type(), JSGeneratorType);
    EXPECT_EQ(generator->classInfo()->className, std::string("Generator"));
    EXPECT_EQ(generator->internalField(JSGenerator::State), jsNumber(0));
    for (auto field : { JSGenerator::Next, JSGenerator::This, JSGenerator::Frame })
        EXPECT_TRUE(generator->internalField(field).isUndefined()) << field;

    JSAsyncGenerator* async = JSAsyncGenerator::create(vm(), JSAsyncGenerator::createStructure(vm(), globalObject(), jsNull()));
    EXPECT_EQ(async->type(), JSAsyncGeneratorType);
    EXPECT_EQ(async->classInfo()->className, std::string("AsyncGenerator"));
    const JSValue expected[] = { jsNumber(0), jsUndefined(), jsUndefined(), jsUndefined(), jsNull(), jsUndefined(), jsNumber(-1), jsUndefined(), jsUndefined(), jsUndefined() };
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_EQ(async->internalField(i), expected[i]) << i;
    // The bytecode reads the fields by offset.
    EXPECT_EQ(JSAsyncGenerator::offsetOfInternalField(JSAsyncGenerator::HeldResumeMode), 16 + 6 * 8);
}

TEST_F(Generators, MarkingVisitsEveryCellField)
{
    JSAsyncGenerator* async = JSAsyncGenerator::create(vm(), JSAsyncGenerator::createStructure(vm(), globalObject(), jsNull()));
    JSObject* held = plainObject(jsNull());
    JSObject* cached = plainObject(jsNull());
    async->setInternalField(vm(), JSAsyncGenerator::HeldPromise, JSValue(held));
    async->setInternalField(vm(), JSAsyncGenerator::CachedDoneResult, JSValue(cached));
    RecordingSlotVisitor visitor;
    async->methodTable()->markChildrenAbstract(async, visitor);
    EXPECT_TRUE(visitor.visited(held));
    EXPECT_TRUE(visitor.visited(cached));

    NativeExecutable* executable = vm().getHostFunction(returnsUndefined, 0, 0, notAConstructorHostFunction, nullptr, 0, String());
    JSFunctionWithFields* function = JSFunctionWithFields::create(vm(), globalObject(), executable);
    EXPECT_EQ(function->structure(), globalObject()->functionWithFieldsStructure());
    EXPECT_EQ(function->type(), JSFunctionType);
    EXPECT_TRUE(function->field(JSFunctionWithFields::First).isEmpty());
    EXPECT_TRUE(function->field(JSFunctionWithFields::Second).isEmpty());
    function->setField(vm(), JSFunctionWithFields::Second, JSValue(held));
    RecordingSlotVisitor functionVisitor;
    function->methodTable()->markChildrenAbstract(function, functionVisitor);
    EXPECT_TRUE(functionVisitor.visited(held));
    EXPECT_TRUE(functionVisitor.visited(executable));
    EXPECT_TRUE(functionVisitor.visited(globalObject()));
}

TEST_F(Generators, TheFirstRequestIsHeldInTheCell)
{
    JSAsyncGenerator* async = JSAsyncGenerator::create(vm(), JSAsyncGenerator::createStructure(vm(), globalObject(), jsNull()));
    // A generator that is running (state -2) leaves the request queued.
    async->setInternalField(vm(), JSAsyncGenerator::State, jsNumber(-2));
    JSObject* promise = plainObject(jsNull());
    async->enqueueRequest(globalObject(), JSValue(promise), JSValue(), jsUndefined());
    EXPECT_FALSE(vm().exception());
    EXPECT_TRUE(async->internalField(JSAsyncGenerator::HeldValue).isUndefined());
    EXPECT_EQ(async->internalField(JSAsyncGenerator::HeldResumeMode), jsNumber(0));
    EXPECT_EQ(async->internalField(JSAsyncGenerator::HeldPromise), JSValue(promise));
    EXPECT_TRUE(async->internalField(JSAsyncGenerator::Queue).isNull());
}

TEST_F(Generators, DrivingWithTheAsyncSentinelDoesNothing)
{
    EXPECT_TRUE(callDrive(JSValue(vm().asyncSentinel()), jsNumber(1)).isUndefined());
    EXPECT_FALSE(vm().exception());
}

} // namespace
} // namespace ZVN
