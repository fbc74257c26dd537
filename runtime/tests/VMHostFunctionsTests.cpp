#include "assembler/ExecutableAllocator.h"
#include "heap/HeapCrash.h"
#include "jit/JITCode.h"
#include "ktl/core/Assertions.h"
#include "llint/LLIntData.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/options/Options.h"
#include "runtime/tests/ObjectModelTestSupport.h"

namespace ZVN {
namespace {

EncodedJSValue callsHost(JSGlobalObject*, CallFrame*) { return JSValue::encode(jsNumber(1)); }
EncodedJSValue constructsHost(JSGlobalObject*, CallFrame*) { return JSValue::encode(jsNumber(2)); }

class VMHostFunctionsTest : public ObjectModelTest {
protected:
    // Runs the requests as a VM without the JIT makes them.
    class WithoutJIT {
    public:
        WithoutJIT()
            : m_saved(Options::useJIT())
        {
            Options::useJIT() = false;
        }
        ~WithoutJIT() { Options::useJIT() = m_saved; }

    private:
        bool m_saved;
    };

    static NativeExecutable* request(uint8_t intrinsic, const char* name = "f")
    {
        return vm().getHostFunction(callsHost, 1, intrinsic, constructsHost, nullptr, 2, String::fromUTF8(name));
    }
    static void* entry(OpcodeID id) { return LLInt::getCodePtr(id); }
};

TEST_F(VMHostFunctionsTest, WithoutTheJITEveryExecutableSharesTheProcessWideCode)
{
    WithoutJIT interpreterOnly;
    NativeExecutable* first = request(0);
    NativeExecutable* second = request(0);
    NativeExecutable* other = request(37, "g");
    EXPECT_NE(first, second);
    EXPECT_EQ(first->callJITCode(), second->callJITCode());
    EXPECT_EQ(first->callJITCode(), other->callJITCode());
    EXPECT_EQ(first->constructJITCode(), second->constructJITCode());
    EXPECT_EQ(first->callJITCode()->entry(), entry(llint_native_call_trampoline));
    EXPECT_EQ(first->callEntryWithArityCheck(), entry(llint_native_call_trampoline));
    EXPECT_EQ(first->constructJITCode()->entry(), entry(llint_native_construct_trampoline));
    EXPECT_EQ(first->callJITCode()->intrinsic(), 0u);
    // Each executable holds a reference to the shared records.
    uint32_t references = first->callJITCode()->refCount();
    request(0);
    EXPECT_EQ(first->callJITCode()->refCount(), references + 1);

    // What the request passes through.
    EXPECT_EQ(first->function(), callsHost);
    EXPECT_EQ(first->constructor(), constructsHost);
    EXPECT_EQ(first->implementationVisibility(), 1u);
    EXPECT_EQ(other->intrinsic(), 37u);
    EXPECT_EQ(first->length(), 2u);
}

TEST_F(VMHostFunctionsTest, Intrinsic252HasCallCodeOfItsOwn)
{
    WithoutJIT interpreterOnly;
    NativeExecutable* plain = request(0);
    NativeExecutable* special = request(252);
    NativeExecutable* again = request(252);
    EXPECT_NE(special->callJITCode(), plain->callJITCode());
    EXPECT_EQ(special->callJITCode(), again->callJITCode());
    EXPECT_EQ(special->callJITCode()->intrinsic(), 252u);
    EXPECT_EQ(special->callJITCode()->entry(), entry(llint_native_call_trampoline));
    EXPECT_EQ(special->constructJITCode(), plain->constructJITCode());
}

TEST_F(VMHostFunctionsTest, SharedEntryCodeFollowsTheCallMode)
{
    for (bool useJIT : { false, true }) {
        if (useJIT && !vm().jitStubs)
            continue;
        bool saved = Options::useJIT();
        Options::useJIT() = useJIT;
        EXPECT_EQ(vm().internalFunctionTrampoline(false).code().untaggedPtr(), entry(llint_internal_function_call_trampoline));
        EXPECT_EQ(vm().internalFunctionTrampoline(true).code().untaggedPtr(), entry(llint_internal_function_construct_trampoline));
        EXPECT_EQ(vm().virtualCallThunk(0).code().untaggedPtr(), entry(llint_virtual_call_trampoline));
        EXPECT_EQ(vm().virtualCallThunk(1).code().untaggedPtr(), entry(llint_virtual_tail_call_trampoline));
        EXPECT_EQ(vm().virtualCallThunk(2).code().untaggedPtr(), entry(llint_virtual_construct_trampoline));
        if (useJIT) {
            NativeExecutable* executable = request(0);
            EXPECT_EQ(executable->function(), callsHost);
            EXPECT_NE(executable->callJITCode(), nullptr);
        }
        Options::useJIT() = saved;
    }
}

void printCrashReason(int reason) { KTL::printfStderr("crash reason %d\n", reason); }

using VMHostFunctionsDeathTest = VMHostFunctionsTest;

TEST_F(VMHostFunctionsDeathTest, ACallModeBeyondTwoEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({
        setCrashReasonObserverForTesting(printCrashReason);
        vm().virtualCallThunk(3);
    },
        "crash reason 1080");
}

} // namespace
} // namespace ZVN
