#include "interpreter/CachedCall.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/function/JSFunction.h"
#include "runtime/tests/ObjectModelTestSupport.h"
#include "runtime/vm/VMEntryScope.h"

#include <memory>

namespace ZVN {
namespace {

class RecordingExitTask final : public VMExitTask {
public:
    explicit RecordingExitTask(bool& ran)
        : m_ran(ran)
    {
    }
    void run() override { m_ran = true; }

private:
    bool& m_ran;
};

class CachedCallTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        vm().disallowVMEntryCount = 0;
    }
    void TearDown() override { vm().disallowVMEntryCount = 0; }

    static JSFunction* scriptFunction(uint32_t parameterCount)
    {
        auto* unlinked = UnlinkedFunctionExecutable::create(vm(), SourceParseMode::NormalFunctionMode, String("callback"), parameterCount);
        return JSFunction::create(vm(), FunctionExecutable::create(vm(), unlinked, false), reinterpret_cast<JSObject*>(globalObject()->globalLexicalEnvironment()), globalObject());
    }
};

TEST_F(CachedCallTest, NegativeArgumentCountThrowsOutOfMemory)
{
    CachedCall cachedCall(globalObject(), scriptFunction(1), -1);
    EXPECT_EQ(exceptionMessage(), "Out of memory");
    EXPECT_TRUE(cachedCall.arguments().hasOverflowed());
    EXPECT_FALSE(cachedCall.isLinked());
    EXPECT_EQ(cachedCall.frame().callee, nullptr) << "no frame is prepared";
}

TEST_F(CachedCallTest, NineArgumentsGoOutOfLineAndLeaveTheMarkSetWithTheCall)
{
    const MarkedArgumentBuffer* buffer;
    {
        CachedCall cachedCall(globalObject(), scriptFunction(9), 9);
        buffer = &cachedCall.arguments();
        EXPECT_GE(buffer->capacity(), 9u);
        // Preparing the callee throws until code blocks exist; the
        // reservation came first.
        EXPECT_NE(vm().exception(), nullptr);
        vm().clearPendingException();
        cachedCall.clearArguments();
        for (int i = 0; i < 9; ++i)
            cachedCall.appendArgument(string("argument"));
        EXPECT_EQ(buffer->capacity(), 9u) << "appending the reserved count never reallocates";
        EXPECT_TRUE(buffer->isRegistered());
        EXPECT_TRUE(vm().heap.markListSet().contains(const_cast<MarkedArgumentBuffer*>(buffer)));
    }
    EXPECT_FALSE(vm().heap.markListSet().contains(const_cast<MarkedArgumentBuffer*>(buffer)));
}

TEST_F(CachedCallTest, OutermostCachedCallOwnsTheEntryScope)
{
    bool exitWorkRan = false;
    {
        CachedCall cachedCall(globalObject(), scriptFunction(0), 0);
        vm().clearPendingException();
        EXPECT_TRUE(cachedCall.ownsEntryScope());
        EXPECT_NE(vm().entryScope(), nullptr);
        vm().queueExitTask(std::make_unique<RecordingExitTask>(exitWorkRan));
        EXPECT_FALSE(exitWorkRan) << "exit work waits while the VM is entered";
    }
    EXPECT_TRUE(exitWorkRan);
    EXPECT_EQ(vm().entryScope(), nullptr);

    VMEntryScope running(vm(), globalObject());
    {
        CachedCall cachedCall(globalObject(), scriptFunction(0), 0);
        vm().clearPendingException();
        EXPECT_FALSE(cachedCall.ownsEntryScope());
    }
    EXPECT_EQ(vm().entryScope(), &running);
}

TEST_F(CachedCallTest, DisallowedEntryAndFailedPreparationLeaveAnException)
{
    vm().disallowVMEntryCount = 1;
    {
        CachedCall cachedCall(globalObject(), scriptFunction(0), 2);
        EXPECT_EQ(exceptionMessage(), "Maximum call stack size exceeded.");
    }
    vm().disallowVMEntryCount = 0;
    vm().clearPendingException();

    CachedCall cachedCall(globalObject(), scriptFunction(0), 1);
    ASSERT_NE(vm().exception(), nullptr);
    vm().clearPendingException();
    cachedCall.clearArguments();
    cachedCall.setThis(jsNumber(1));
    cachedCall.appendArgument(jsNumber(2));
    EXPECT_EQ(cachedCall.call(), JSValue());
    EXPECT_NE(vm().exception(), nullptr);
    EXPECT_FALSE(vm().traps().isTrapHandlingDisabled());
}

} // namespace
} // namespace ZVN
