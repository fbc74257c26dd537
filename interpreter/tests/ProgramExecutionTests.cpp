#include "heap/HeapCrash.h"
#include "interpreter/Interpreter.h"
#include "parser/SourceCode.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSFunction.h"
#include "runtime/json/LiteralParser.h"
#include "runtime/options/Options.h"
#include "runtime/tests/ObjectModelTestSupport.h"
#include "runtime/vm/ApiLock.h"

#include <initializer_list>

namespace ZVN {
namespace {

unsigned g_setterCalls;
JSValue g_calledThis;
JSValue g_calledArgument;

EncodedJSValue countsSetterCalls(JSGlobalObject*, CallFrame*)
{
    ++g_setterCalls;
    return JSValue::encode(jsUndefined());
}

EncodedJSValue recordsCall(JSGlobalObject*, CallFrame* callFrame)
{
    g_calledThis = callFrame->thisValue();
    g_calledArgument = callFrame->argument(0);
    return JSValue::encode(jsNumber(42));
}

class ProgramExecutionTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        g_setterCalls = 0;
        g_calledThis = JSValue();
        g_calledArgument = JSValue();
    }

    static JSONPPathStep step(JSONPPathStep::Kind kind, const char* name, uint32_t index = 0)
    {
        JSONPPathStep result;
        result.kind = kind;
        if (name)
            result.name = Identifier::fromString(vm(), name);
        result.index = index;
        return result;
    }
    static JSONPEntry entry(std::initializer_list<JSONPPathStep> steps, JSValue value)
    {
        JSONPEntry result;
        for (const JSONPPathStep& pathStep : steps)
            result.path.append(pathStep);
        result.value = value;
        return result;
    }
    static JSValue run(JSGlobalObject* globalObject, const Vector<JSONPEntry>& entries, bool& abandoned)
    {
        return Interpreter::executeJSONP(globalObject, std::span<const JSONPEntry>(entries.data(), entries.size()), abandoned);
    }
    static JSValue read(JSGlobalObject* globalObject, const char* name) { return JSValue(globalObject).get(globalObject, Identifier::fromString(vm(), name)); }

    static SourceCode source(const char* text, SourceProvenance provenance)
    {
        Ref<StringSourceProvider> provider = StringSourceProvider::create(String(text));
        provider->setProvenance(provenance);
        return SourceCode(RefPtr<SourceProvider>(provider.ptr()));
    }

    static constexpr auto Declaration = JSONPPathStep::Kind::Declaration;
    static constexpr auto Property = JSONPPathStep::Kind::Property;
    static constexpr auto Index = JSONPPathStep::Kind::Index;
    static constexpr auto Call = JSONPPathStep::Kind::Call;
};

TEST_F(ProgramExecutionTest, DeclarationsAssignmentsAndCalls)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    JSObject* array = plainObject(jsNull());
    Vector<JSONPEntry> entries;
    entries.append(entry({ step(Declaration, "x") }, array));
    bool abandoned = true;
    EXPECT_EQ(run(realm, entries, abandoned), jsUndefined());
    EXPECT_FALSE(abandoned);
    EXPECT_EQ(read(realm, "x"), JSValue(array));

    // x.y[0] = 5 on an existing global.
    JSObject* inner = plainObject(jsNull());
    array->putDirect(vm(), Identifier::fromString(vm(), "y"), inner);
    entries.clear();
    entries.append(entry({ step(Property, "x"), step(Property, "y"), step(Index, nullptr, 0) }, jsNumber(5)));
    EXPECT_EQ(run(realm, entries, abandoned), jsNumber(5));
    EXPECT_EQ(inner->get(realm, uint64_t(0)), jsNumber(5));

    // f(value) calls with this undefined; x.f(value) with this x.
    JSFunction* function = JSFunction::create(vm(), realm, 1, String("f"), recordsCall);
    array->putDirect(vm(), Identifier::fromString(vm(), "f"), function);
    entries.clear();
    entries.append(entry({ step(Declaration, "f") }, function));
    entries.append(entry({ step(Call, "f") }, jsNumber(3)));
    EXPECT_EQ(run(realm, entries, abandoned), jsNumber(42));
    EXPECT_EQ(g_calledThis, jsUndefined());
    EXPECT_EQ(g_calledArgument, jsNumber(3));
    entries.clear();
    entries.append(entry({ step(Property, "x"), step(Call, "f") }, jsNumber(4)));
    EXPECT_EQ(run(realm, entries, abandoned), jsNumber(42));
    EXPECT_EQ(g_calledThis, JSValue(array));
    EXPECT_EQ(g_calledArgument, jsNumber(4));
}

TEST_F(ProgramExecutionTest, UndeclaredLeadingNames)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    bool abandoned = false;

    // In the first entry the program takes the ordinary way.
    Vector<JSONPEntry> entries;
    entries.append(entry({ step(Property, "missing"), step(Property, "p") }, jsNumber(1)));
    EXPECT_EQ(run(realm, entries, abandoned), JSValue());
    EXPECT_TRUE(abandoned);
    EXPECT_EQ(vm().exception(), nullptr);

    // Later, after an effect, it throws.
    entries.clear();
    entries.append(entry({ step(Declaration, "a") }, jsNumber(1)));
    entries.append(entry({ step(Property, "missing"), step(Property, "p") }, jsNumber(1)));
    EXPECT_EQ(run(realm, entries, abandoned), JSValue());
    EXPECT_FALSE(abandoned);
    EXPECT_EQ(exceptionMessage(), "missing is not defined");
    vm().clearPendingException();
    EXPECT_EQ(read(realm, "a"), jsNumber(1)) << "the entry before ran";

    // Calling what cannot be called.
    entries.clear();
    entries.append(entry({ step(Declaration, "n") }, jsNumber(1)));
    entries.append(entry({ step(Call, "n") }, jsNumber(2)));
    EXPECT_EQ(run(realm, entries, abandoned), JSValue());
    EXPECT_NE(exceptionMessage().find("is not a function"), std::string::npos) << exceptionMessage();
}

// A declaration that cannot be made used to abandon the fast path after the
// entries before it had run, and the compiled program then ran them again.
TEST_F(ProgramExecutionTest, UndeclarableNameIsFoundBeforeAnyEntryRuns)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    JSObject* setter = JSFunction::create(vm(), realm, 1, String("set s"), countsSetterCalls);
    realm->putDirectAccessor(realm, Identifier::fromString(vm(), "s"), GetterSetter::create(vm(), realm, nullptr, setter), PropertyAttribute::Accessor);
    Vector<JSONPEntry> entries;
    entries.append(entry({ step(Property, "s") }, jsNumber(1)));
    entries.append(entry({ step(Declaration, "fresh") }, jsNumber(2)));

    // While the global object is extensible both run.
    bool abandoned = true;
    run(realm, entries, abandoned);
    EXPECT_FALSE(abandoned);
    EXPECT_EQ(g_setterCalls, 1u);

    g_setterCalls = 0;
    entries[1] = entry({ step(Declaration, "another") }, jsNumber(3));
    ASSERT_TRUE(realm->methodTable()->preventExtensions(realm, realm));
    EXPECT_EQ(run(realm, entries, abandoned), JSValue());
    EXPECT_TRUE(abandoned);
    EXPECT_EQ(g_setterCalls, 0u) << "no entry ran";
    EXPECT_EQ(vm().exception(), nullptr);

    // A name the global object has already can still be declared.
    entries[1] = entry({ step(Declaration, "fresh") }, jsNumber(4));
    run(realm, entries, abandoned);
    EXPECT_FALSE(abandoned);
    EXPECT_EQ(g_setterCalls, 1u);
    EXPECT_EQ(read(realm, "fresh"), jsNumber(4));
}

TEST_F(ProgramExecutionTest, EntryChecks)
{
    ApiLockHolder locker(vm());
    bool wasDisallowed = Options::disallowNonStaticCode();

    // Non-static code under disallowNonStaticCode is refused before
    // anything runs; static code goes on (and cannot be prepared yet).
    Options::disallowNonStaticCode() = true;
    EXPECT_EQ(Interpreter::executeProgram(source("var a = 1;", SourceProvenance::Unknown), globalObject(), globalObject()), JSValue());
    EXPECT_EQ(exceptionMessage(), "Code generation from strings disallowed for this context");
    vm().clearPendingException();
    JSValue result = Interpreter::executeProgram(source("var a = 1;", SourceProvenance::Static), globalObject(), globalObject());
    ASSERT_NE(vm().exception(), nullptr);
    EXPECT_EQ(result, JSValue(vm().exception()));
    EXPECT_NE(exceptionMessage(), "Code generation from strings disallowed for this context");
    vm().clearPendingException();
    Options::disallowNonStaticCode() = wasDisallowed;

    // A refused entry throws instead of passing for a completed program.
    vm().disallowVMEntryCount = 1;
    EXPECT_EQ(Interpreter::executeProgram(source("1", SourceProvenance::Static), globalObject(), globalObject()), JSValue());
    EXPECT_EQ(exceptionMessage(), "Maximum call stack size exceeded.");
    vm().disallowVMEntryCount = 0;
    vm().clearPendingException();
    EXPECT_EQ(vm().entryScope(), nullptr);
}

TEST(ProgramExecutionDeathTest, RunningWithoutTheApiLockEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        setCrashReasonObserverForTesting([](int reason) { fprintf(stderr, "crash reason %d\n", reason); });
        std::unique_ptr<VM> vm = VM::create();
        JSGlobalObject* globalObject = JSGlobalObject::create(*vm);
        Ref<StringSourceProvider> provider = StringSourceProvider::create(String("1"));
        Interpreter::executeProgram(SourceCode(RefPtr<SourceProvider>(provider.ptr())), globalObject, globalObject);
    },
        testing::KilledBySignal(SIGABRT), "crash reason 1126\n");
}

} // namespace
} // namespace ZVN
