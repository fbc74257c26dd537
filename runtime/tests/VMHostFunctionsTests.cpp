#include "assembler/ExecutableAllocator.h"
#include "heap/HeapCrash.h"
#include "heap/WeakBlock.h"
#include "heap/tests/DeadStack.h"
#include "jit/JITCode.h"
#include "jit/ThunkGenerators.h"
#include "ktl/core/Assertions.h"
#include "llint/LLIntData.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/JSRemoteFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/options/Options.h"
#include "runtime/tests/CrashReasonTestSupport.h"
#include "runtime/tests/ObjectModelTestSupport.h"
#include "runtime/vm/ApiLock.h"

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
        // With the JIT the thunk cache's trampolines (kinds 69-70) and
        // virtual call thunks (kinds 75-77), else the interpreter's.
        auto expected = [&](OpcodeID id, unsigned kind) {
            return useJIT ? vm().jitStubs->commonThunk(vm(), commonThunkKind(kind)).code().untaggedPtr() : entry(id);
        };
        EXPECT_EQ(vm().internalFunctionTrampoline(false).code().untaggedPtr(), expected(llint_internal_function_call_trampoline, 69));
        EXPECT_EQ(vm().internalFunctionTrampoline(true).code().untaggedPtr(), expected(llint_internal_function_construct_trampoline, 70));
        EXPECT_EQ(vm().virtualCallThunk(0).code().untaggedPtr(), expected(llint_virtual_call_trampoline, 75));
        EXPECT_EQ(vm().virtualCallThunk(1).code().untaggedPtr(), expected(llint_virtual_tail_call_trampoline, 76));
        EXPECT_EQ(vm().virtualCallThunk(2).code().untaggedPtr(), expected(llint_virtual_construct_trampoline, 77));
        if (useJIT) {
            NativeExecutable* executable = request(0);
            EXPECT_EQ(executable->function(), callsHost);
            EXPECT_NE(executable->callJITCode(), nullptr);
        }
        Options::useJIT() = saved;
    }
}

TEST_F(VMHostFunctionsTest, TheTableGivesAnIntrinsicItsGeneratorAtItsValueMinus128)
{
    struct Case {
        uint8_t intrinsic;
        ThunkGenerator generator;
    };
    const Case cases[] = {
        { 0, nullptr },
        { 1, absIntrinsicThunkGenerator },
        { 2, nullptr },
        { 37, charCodeAtIntrinsicThunkGenerator },
        { 127, toIntegerOrInfinityIntrinsicThunkGenerator },
        { 128, toLengthIntrinsicThunkGenerator },
        { 136, remoteFunctionCallIntrinsicThunkGenerator },
        { 137, nullptr },
        { 251, nullptr },
        { 252, wasmFunctionIntrinsicThunkGenerator },
        { 255, nullptr },
    };
    for (const Case& c : cases)
        EXPECT_EQ(thunkGeneratorForIntrinsic(c.intrinsic), c.generator) << unsigned(c.intrinsic);
    // Values 128-255 come first.
    EXPECT_EQ(intrinsicThunkGenerators[0], toLengthIntrinsicThunkGenerator);
    EXPECT_EQ(intrinsicThunkGenerators[124], wasmFunctionIntrinsicThunkGenerator);
    EXPECT_EQ(intrinsicThunkGenerators[129], absIntrinsicThunkGenerator);
    EXPECT_EQ(intrinsicThunkGenerators[128], nullptr);
    unsigned generators = 0;
    for (ThunkGenerator generator : intrinsicThunkGenerators)
        generators += !!generator;
    EXPECT_EQ(generators, 30u);
}

TEST_F(VMHostFunctionsTest, WithTheJITAnIntrinsicsCallEntryIsItsGeneratorsCode)
{
    if (!vm().jitStubs)
        GTEST_SKIP() << "this VM was made without the JIT";
    bool saved = Options::useJIT();
    Options::useJIT() = true;
    NativeExecutable* plain = request(0);
    // Another name: the cache would hand back the first executable.
    NativeExecutable* specialised = request(37, "g");
    // The native call and construct trampolines (kinds 65 and 66), whose
    // memory the cache keeps.
    EXPECT_EQ(plain->callJITCode()->entry(), vm().jitStubs->commonThunk(vm(), CommonThunkKind::NativeCall).code().untaggedPtr());
    EXPECT_EQ(plain->constructJITCode()->entry(), vm().jitStubs->commonThunk(vm(), CommonThunkKind::NativeConstruct).code().untaggedPtr());
    EXPECT_FALSE(plain->callJITCode()->isGeneratedHostCode());
    EXPECT_EQ(specialised->callJITCode()->entry(), charCodeAtIntrinsicThunkGenerator(vm()).code().untaggedPtr());
    EXPECT_EQ(specialised->callJITCode()->intrinsic(), 37u);
    EXPECT_EQ(specialised->function(), callsHost);
    Options::useJIT() = saved;
}

TEST_F(VMHostFunctionsTest, EachWrappedFunctionSlotIsFilledOnceWithItsKindsExecutable)
{
    struct Case {
        bool targetIsJSFunction;
        WeakHandleSlot*& slot;
        NativeFunction function;
        uint8_t intrinsic;
    };
    Case cases[] = {
        { true, vm().m_fastRemoteFunctionExecutable, callRemoteFunctionFastTarget, 136 },
        { false, vm().m_slowRemoteFunctionExecutable, callRemoteFunctionGenericTarget, 0 },
    };
    NativeExecutable* made[2] {};
    for (unsigned i = 0; i < 2; ++i) {
        Case& c = cases[i];
        NativeExecutable* first = vm().wrappedFunctionExecutable(c.targetIsJSFunction, c.slot);
        ASSERT_NE(c.slot, nullptr);
        WeakHandleSlot* handle = c.slot;
        EXPECT_EQ(vm().wrappedFunctionExecutable(c.targetIsJSFunction, c.slot), first);
        EXPECT_EQ(c.slot, handle);
        EXPECT_EQ(c.slot->jsValue().asCell(), first);
        EXPECT_EQ(first->function(), c.function);
        EXPECT_EQ(first->constructor(), notAConstructorHostFunction);
        EXPECT_EQ(first->intrinsic(), c.intrinsic);
        EXPECT_EQ(first->implementationVisibility(), 0u);
        EXPECT_EQ(first->length(), 0u);
        made[i] = first;
    }
    EXPECT_NE(made[0], made[1]);
}

// Hidden from the conservative scan while the collection runs.
static constexpr uintptr_t hidingKey = 0x5a5a5a5a5a5a5a50;

NEVER_INLINE static uintptr_t makeWrappedFunctionExecutable(VM& vm)
{
    return reinterpret_cast<uintptr_t>(vm.wrappedFunctionExecutable(false, vm.m_slowRemoteFunctionExecutable)) ^ hidingKey;
}

TEST(VMWrappedFunctionExecutableTest, ACollectedExecutableIsMadeAgainInTheSameSlot)
{
    bool savedUseGC = Options::useGC();
    Options::useGC() = true;
    {
        std::unique_ptr<VM> vm = VM::create();
        ApiLockHolder holder(*vm);
        uintptr_t hidden = makeWrappedFunctionExecutable(*vm);
        WeakHandleSlot* handle = vm->m_slowRemoteFunctionExecutable;
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->state(), WeakHandleState::Live);
        clearDeadStack();
        vm->heap.collect(true, { CollectionScope::Full, nullptr, 0 });
        // Nothing else held it: the handle died with the executable.
        EXPECT_NE(vm->m_slowRemoteFunctionExecutable->state(), WeakHandleState::Live);
        NativeExecutable* remade = vm->wrappedFunctionExecutable(false, vm->m_slowRemoteFunctionExecutable);
        EXPECT_EQ(remade->function(), callRemoteFunctionGenericTarget);
        ASSERT_NE(vm->m_slowRemoteFunctionExecutable, nullptr);
        EXPECT_EQ(vm->m_slowRemoteFunctionExecutable->state(), WeakHandleState::Live);
        EXPECT_EQ(vm->m_slowRemoteFunctionExecutable->jsValue().asCell(), remade);
        EXPECT_EQ(vm->wrappedFunctionExecutable(false, vm->m_slowRemoteFunctionExecutable), remade);
        (void)hidden;

        // A reachable executable outlives the collection and stays cached.
        vm->heap.collect(true, { CollectionScope::Full, nullptr, 0 });
        EXPECT_EQ(vm->wrappedFunctionExecutable(false, vm->m_slowRemoteFunctionExecutable), remade);
    }
    Options::useGC() = savedUseGC;
}

using CrashReasonTestSupport::printCrashReason;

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
