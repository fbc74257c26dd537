#include "interpreter/CallVariants.h"
#include "runtime/function/JSFunction.h"
#include "runtime/tests/ObjectModelTestSupport.h"
#include "runtime/vm/VMTraps.h"

#include <string>

namespace ZVN {
namespace {

EncodedJSValue answersSeven(JSGlobalObject*, CallFrame*)
{
    return JSValue::encode(jsNumber(7));
}

EncodedJSValue throwsRangeError(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    return JSValue::encode(throwException(globalObject, scope, createError(globalObject, ErrorType::RangeError, String("callee failed"))));
}

// Records the reports it gets, in order.
class RecordingClient final : public ProfilingClient {
public:
    bool isAlreadyProfiling() const override { return profiling; }
    Seconds willEvaluateScript() override
    {
        log += "start;";
        return Seconds(12.5);
    }
    void didEvaluateScript(Seconds startTime, ProfilingReason reason) override
    {
        log += "end " + std::to_string(startTime.value()).substr(0, 4) + " " + std::to_string(reason) + ";";
    }

    bool profiling { false };
    std::string log;
};

RecordingClient* g_client;

class CallVariantsTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        g_client = &m_client;
        setProfilingClientLookup([](JSGlobalObject*) -> ProfilingClient* { return g_client; });
    }
    void TearDown() override { setProfilingClientLookup(nullptr); }

    static JSFunction* hostFunction(NativeFunction function) { return JSFunction::create(vm(), globalObject(), 0, String("f"), function); }

    RecordingClient m_client;
};

TEST_F(CallVariantsTest, CatchingCallHandsTheExceptionBack)
{
    JSFunction* throwing = hostFunction(throwsRangeError);
    MarkedArgumentBuffer arguments;
    Exception* caught = nullptr;
    EncodedJSValue result = callCatchingException(globalObject(), throwing, getCallData(throwing), jsUndefined(), arguments, caught);
    EXPECT_EQ(JSValue::decode(result), jsUndefined());
    ASSERT_NE(caught, nullptr);
    auto* error = jsDynamicCast<ErrorInstance>(caught->value().asCell());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error->message().utf8().data()), "callee failed");
    EXPECT_EQ(vm().exception(), nullptr);
    EXPECT_FALSE(vm().traps().needHandling(VMTraps::ExceptionTrap));

    JSFunction* answering = hostFunction(answersSeven);
    caught = nullptr;
    EXPECT_EQ(JSValue::decode(callCatchingException(globalObject(), answering, getCallData(answering), jsUndefined(), arguments, caught)), jsNumber(7));
    EXPECT_EQ(caught, nullptr);
}

TEST_F(CallVariantsTest, ProfiledCallReportsOnceAroundTheCall)
{
    JSFunction* answering = hostFunction(answersSeven);
    MarkedArgumentBuffer arguments;
    EXPECT_EQ(JSValue::decode(profiledCall(globalObject(), 0, answering, getCallData(answering), jsUndefined(), arguments)), jsNumber(7));
    EXPECT_EQ(m_client.log, "start;end 12.5 0;");

    m_client.log.clear();
    m_client.profiling = true;
    EXPECT_EQ(JSValue::decode(profiledCall(globalObject(), 0, answering, getCallData(answering), jsUndefined(), arguments)), jsNumber(7));
    EXPECT_EQ(m_client.log, "") << "a client that is profiling already gets no second bracket";

    // An exception stays pending for the caller, inside the bracket.
    m_client.profiling = false;
    JSFunction* throwing = hostFunction(throwsRangeError);
    profiledCall(globalObject(), 0, throwing, getCallData(throwing), jsUndefined(), arguments);
    EXPECT_EQ(exceptionMessage(), "callee failed");
    EXPECT_EQ(m_client.log, "start;end 12.5 0;");
}

TEST_F(CallVariantsTest, ProfiledCallWithoutAClientJustCalls)
{
    setProfilingClientLookup(nullptr);
    JSFunction* answering = hostFunction(answersSeven);
    MarkedArgumentBuffer arguments;
    EXPECT_EQ(JSValue::decode(profiledCall(globalObject(), 0, answering, getCallData(answering), jsUndefined(), arguments)), jsNumber(7));
    EXPECT_EQ(m_client.log, "");
}

} // namespace
} // namespace ZVN
