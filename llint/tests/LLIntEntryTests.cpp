#include "llint/LLIntData.h"
#include "llint/LLIntEntry.h"
#include "llint/LLIntThunks.h"
#include "llint/tests/LLIntTestSupport.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/options/Options.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/VM.h"

#include <gtest/gtest.h>

namespace ZVN {
namespace {

using LLInt::SlowPathReturnType;
using namespace LLIntTest;
using namespace KTL::StringLiterals;

const EncodedJSValue undefinedBits = JSValue::encode(jsUndefined());

enum class CalleeKind { Static,
    Generated };

class LLIntEntry : public testing::TestWithParam<CalleeKind> {
protected:
    void SetUp() override
    {
        callee = GetParam() == CalleeKind::Static ? staticCallee() : generatedCallee();
        if (!callee)
            GTEST_SKIP() << "no executable memory without the JIT";
        vm().clearPendingException();
        ASSERT_EQ(vm().topCallFrame, nullptr);
        ASSERT_EQ(vm().topEntryFrame, nullptr);
        savedLimit = vm().softStackLimit();
    }
    void TearDown() override
    {
        vm().setSoftStackLimit(savedLimit);
        vm().clearPendingException();
    }

    EntryFrameDescription description(uint32_t argumentCountIncludingThis, uint32_t parameterCount, const EncodedJSValue* arguments)
    {
        EntryFrameDescription d {};
        d.codeBlock = reinterpret_cast<CodeBlock*>(0x1230);
        d.callee = calleeCell();
        d.argumentCountIncludingThis = argumentCountIncludingThis;
        d.thisValue = JSValue::encode(jsNumber(7));
        d.context = 0;
        d.paddedArgumentCount = paddedArgumentCountFor(argumentCountIncludingThis, parameterCount);
        d.arguments = arguments;
        d.globalObject = globalObject();
        return d;
    }

    EncodedJSValue enter(EntryFrameDescription& d) { return vmEntryToJavaScript(callee, &vm(), &d); }

    std::string pendingErrorMessage()
    {
        Exception* exception = vm().exception();
        if (!exception || !exception->value().isCell())
            return "";
        return static_cast<ErrorInstance*>(exception->value().asCell())->message().utf8().data();
    }

    const void* callee { nullptr };
    void* savedLimit { nullptr };
};

TEST_P(LLIntEntry, MissingArgumentsAreUndefinedAndTheCalleeResultComesBack)
{
    EncodedJSValue arguments[] = { JSValue::encode(jsNumber(11)) };
    // One argument; three parameters besides this.
    EntryFrameDescription d = description(2, 4, arguments);
    EXPECT_EQ(d.paddedArgumentCount, 5u);
    bool called = false;
    ScopedHook hook([&](CallFrame* frame) {
        called = true;
        EXPECT_EQ(frame->codeBlock(), d.codeBlock);
        EXPECT_EQ(frame->calleeBits(), JSValue::encode(JSValue(calleeCell())));
        EXPECT_EQ(frame->argumentCountIncludingThis(), 2u);
        EXPECT_EQ(frame->callSiteIndex(), 0u);
        EXPECT_EQ(frame->thisValue(), jsNumber(7));
        EXPECT_EQ(frame->argument(0), jsNumber(11));
        EXPECT_EQ(JSValue::encode(frame->argument(1)), undefinedBits);
        EXPECT_EQ(JSValue::encode(frame->argument(2)), undefinedBits);
        EXPECT_EQ(JSValue::encode(frame->argument(3)), undefinedBits);
        // The entry made the frame and its entry frame the VM's top ones; the
        // callee's prologue linked the frame to the entry frame.
        EXPECT_EQ(vm().topCallFrame, frame);
        EXPECT_EQ(reinterpret_cast<EntryFrame*>(frame->callerFrame()), vm().topEntryFrame);
        VMEntryRecord* record = vmEntryRecord(vm().topEntryFrame);
        EXPECT_EQ(record->vm, &vm());
        EXPECT_EQ(record->previousTopCallFrame, nullptr);
        EXPECT_EQ(record->previousTopEntryFrame, nullptr);
        EXPECT_NE(frame->returnPC(), nullptr);
        return returnValue(jsNumber(42));
    });
    EXPECT_EQ(enter(d), JSValue::encode(jsNumber(42)));
    EXPECT_TRUE(called);
    EXPECT_EQ(vm().topCallFrame, nullptr);
    EXPECT_EQ(vm().topEntryFrame, nullptr);
    EXPECT_FALSE(vm().hasPendingException());
}

TEST_P(LLIntEntry, MoreArgumentsThanParametersAreAllCopied)
{
    EncodedJSValue arguments[] = { JSValue::encode(jsNumber(1)), JSValue::encode(jsNumber(2)), JSValue::encode(jsNumber(3)) };
    EntryFrameDescription d = description(4, 2, arguments);
    EXPECT_EQ(d.paddedArgumentCount, 5u);
    ScopedHook hook([&](CallFrame* frame) {
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(frame->argument(i), jsNumber(static_cast<int32_t>(i + 1)));
        EXPECT_EQ(JSValue::encode(frame->argument(3)), undefinedBits);
        return returnValue(jsNumber(frame->argumentCountIncludingThis()));
    });
    EXPECT_EQ(enter(d), JSValue::encode(jsNumber(4)));
}

// The three ways out of an inner entry made by a callee: each leaves the
// VM's top frames as they were before it.
enum class InnerExit { Return,
    UncaughtException,
    StackOverflow };

TEST_P(LLIntEntry, NestedEntriesRestoreTheTopFramesOnEveryExit)
{
    for (InnerExit exit : { InnerExit::Return, InnerExit::UncaughtException, InnerExit::StackOverflow }) {
        SCOPED_TRACE(static_cast<int>(exit));
        EntryFrameDescription outer = description(1, 1, nullptr);
        ScopedHook outerHook([&](CallFrame* outerFrame) {
            CallFrame* topCallFrame = vm().topCallFrame;
            EntryFrame* topEntryFrame = vm().topEntryFrame;
            EXPECT_EQ(topCallFrame, outerFrame);
            EntryFrameDescription inner = description(1, 1, nullptr);
            ScopedHook innerHook([&](CallFrame* innerFrame) {
                EXPECT_NE(vm().topEntryFrame, topEntryFrame);
                VMEntryRecord* record = vmEntryRecord(vm().topEntryFrame);
                EXPECT_EQ(record->previousTopCallFrame, outerFrame);
                EXPECT_EQ(record->previousTopEntryFrame, topEntryFrame);
                if (exit == InnerExit::UncaughtException) {
                    ThrowScope scope(vm());
                    throwTypeError(globalObject(), scope, "inner failure"_s);
                    return throwFromCallee();
                }
                return returnValue(jsNumber(5));
            });
            if (exit == InnerExit::StackOverflow)
                vm().setSoftStackLimit(reinterpret_cast<void*>(~uintptr_t(0)));
            EncodedJSValue result = enter(inner);
            vm().setSoftStackLimit(savedLimit);
            EXPECT_EQ(result, exit == InnerExit::Return ? JSValue::encode(jsNumber(5)) : undefinedBits);
            EXPECT_EQ(vm().topCallFrame, topCallFrame);
            EXPECT_EQ(vm().topEntryFrame, topEntryFrame);
            EXPECT_EQ(vm().hasPendingException(), exit != InnerExit::Return);
            vm().clearPendingException();
            return returnValue(jsNumber(9));
        });
        EXPECT_EQ(enter(outer), JSValue::encode(jsNumber(9)));
        EXPECT_EQ(vm().topCallFrame, nullptr);
        EXPECT_EQ(vm().topEntryFrame, nullptr);
    }
}

TEST_P(LLIntEntry, AnUncaughtExceptionAnswersUndefinedAndStaysPending)
{
    EntryFrameDescription d = description(1, 1, nullptr);
    ScopedHook hook([&](CallFrame*) {
        ThrowScope scope(vm());
        throwTypeError(globalObject(), scope, "thrown by the callee"_s);
        return throwFromCallee();
    });
    // The native caller's callee-saved registers survive the exit.
    EXPECT_EQ(llintTestCallKeepingCalleeSaves(reinterpret_cast<const void*>(vmEntryToJavaScript), callee, &vm(), &d), 1u);
    EXPECT_EQ(pendingErrorMessage(), "thrown by the callee");
    EXPECT_EQ(vm().callFrameForCatch, nullptr);
    EXPECT_EQ(vm().topCallFrame, nullptr);
    EXPECT_EQ(vm().topEntryFrame, nullptr);

    vm().clearPendingException();
    EXPECT_EQ(enter(d), undefinedBits);
    EXPECT_TRUE(vm().hasPendingException());
}

NEVER_INLINE EncodedJSValue enterFromFixedDepth(const void* callee, EntryFrameDescription* d) { return vmEntryToJavaScript(callee, &vm(), d); }

TEST_P(LLIntEntry, AFrameEndingExactlyAtTheLimitOverflows)
{
    EntryFrameDescription d = description(1, 1, nullptr);
    uintptr_t frameBase = 0;
    ScopedHook hook([&](CallFrame* frame) {
        frameBase = reinterpret_cast<uintptr_t>(frame);
        return returnValue(jsNumber(1));
    });
    // The same call site at the same depth places the frame at the same
    // address each time.
    for (int round = 0; round < 3; ++round) {
        if (round == 1)
            vm().setSoftStackLimit(reinterpret_cast<void*>(frameBase));
        if (round == 2)
            vm().setSoftStackLimit(reinterpret_cast<void*>(frameBase - 8));
        uintptr_t before = frameBase;
        frameBase = 0;
        EncodedJSValue result = enterFromFixedDepth(callee, &d);
        if (round == 1) {
            EXPECT_EQ(result, undefinedBits);
            EXPECT_EQ(frameBase, 0u) << "the callee ran";
            EXPECT_EQ(pendingErrorMessage(), "Maximum call stack size exceeded.");
            EXPECT_EQ(vm().topCallFrame, nullptr);
            EXPECT_EQ(vm().topEntryFrame, nullptr);
            vm().clearPendingException();
            frameBase = before;
        } else {
            EXPECT_EQ(result, JSValue::encode(jsNumber(1)));
            if (round == 2) {
                EXPECT_EQ(frameBase, before);
            }
        }
    }
}

EncodedJSValue fixedArityEntry(unsigned count, const void* entry, EncodedJSValue thisValue, const EncodedJSValue* a)
{
    VM* v = &vm();
    CodeBlock* codeBlock = reinterpret_cast<CodeBlock*>(0x4560);
    JSCell* callee = calleeCell();
    switch (count) {
    case 0:
        return vmEntryToJavaScriptWith0Arguments(entry, v, codeBlock, callee, thisValue, 3);
    case 1:
        return vmEntryToJavaScriptWith1Argument(entry, v, codeBlock, callee, thisValue, 3, a[0]);
    case 2:
        return vmEntryToJavaScriptWith2Arguments(entry, v, codeBlock, callee, thisValue, 3, a[0], a[1]);
    case 3:
        return vmEntryToJavaScriptWith3Arguments(entry, v, codeBlock, callee, thisValue, 3, a[0], a[1], a[2]);
    case 4:
        return vmEntryToJavaScriptWith4Arguments(entry, v, codeBlock, callee, thisValue, 3, a[0], a[1], a[2], a[3]);
    case 5:
        return vmEntryToJavaScriptWith5Arguments(entry, v, codeBlock, callee, thisValue, 3, a[0], a[1], a[2], a[3], a[4]);
    case 6:
        return vmEntryToJavaScriptWith6Arguments(entry, v, codeBlock, callee, thisValue, 3, a[0], a[1], a[2], a[3], a[4], a[5]);
    }
    return 0;
}

TEST_P(LLIntEntry, FixedArityEntriesBuildTheirFrames)
{
    const EncodedJSValue arguments[] = { JSValue::encode(jsNumber(10)), JSValue::encode(jsNumber(20)), JSValue::encode(jsNumber(30)),
        JSValue::encode(jsNumber(40)), JSValue::encode(jsNumber(50)), JSValue::encode(jsNumber(60)) };
    for (unsigned count = 0; count <= 6; ++count) {
        SCOPED_TRACE(count);
        ScopedHook hook([&](CallFrame* frame) {
            EXPECT_EQ(frame->codeBlock(), reinterpret_cast<CodeBlock*>(0x4560));
            EXPECT_EQ(frame->slot(CallFrameSlot::argumentCountIncludingThis), count + 1);
            EXPECT_EQ(frame->thisValue(), jsNumber(-1));
            for (unsigned i = 0; i < count; ++i)
                EXPECT_EQ(JSValue::encode(frame->argument(i)), arguments[i]);
            EXPECT_EQ(vmEntryRecord(vm().topEntryFrame)->context, 3u);
            // Header and arguments fill an even number of slots.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(frame) % 16, 0u);
            return returnValue(jsNumber(static_cast<int32_t>(count)));
        });
        EXPECT_EQ(fixedArityEntry(count, callee, JSValue::encode(jsNumber(-1)), arguments), JSValue::encode(jsNumber(static_cast<int32_t>(count))));
        EXPECT_EQ(vm().topCallFrame, nullptr);
        EXPECT_EQ(vm().topEntryFrame, nullptr);
    }
}

TEST_P(LLIntEntry, FixedArityEntriesPastTheLimitThrowInsteadOfFaulting)
{
    const EncodedJSValue arguments[6] = {};
    bool called = false;
    ScopedHook hook([&](CallFrame*) {
        called = true;
        return returnValue(jsNumber(1));
    });
    for (unsigned count = 0; count <= 6; ++count) {
        SCOPED_TRACE(count);
        int here;
        // Every frame below this point is past the limit.
        vm().setSoftStackLimit(&here + 1024);
        EncodedJSValue result = fixedArityEntry(count, callee, undefinedBits, arguments);
        vm().setSoftStackLimit(savedLimit);
        EXPECT_EQ(result, undefinedBits);
        EXPECT_FALSE(called);
        EXPECT_EQ(pendingErrorMessage(), "Maximum call stack size exceeded.");
        EXPECT_EQ(vm().topCallFrame, nullptr);
        EXPECT_EQ(vm().topEntryFrame, nullptr);
        vm().clearPendingException();
    }
}

JSGlobalObject* hostSawGlobalObject;
CallFrame* hostSawFrame;
CallFrame* hostSawCallerFrame;
EntryFrame* hostSawEntryFrame;

EncodedJSValue recordingHostFunction(JSGlobalObject* globalObject, CallFrame* frame)
{
    hostSawGlobalObject = globalObject;
    hostSawFrame = frame;
    hostSawCallerFrame = frame->callerFrame();
    hostSawEntryFrame = vm().topEntryFrame;
    EXPECT_EQ(vm().topCallFrame, frame);
    return JSValue::encode(jsNumber(frame->argumentCountIncludingThis() * 100));
}

TEST_P(LLIntEntry, NativeEntryCallsTheHostWithTheRealmAndALinkedFrame)
{
    if (GetParam() != CalleeKind::Static)
        GTEST_SKIP() << "no script callee involved";
    EncodedJSValue arguments[] = { JSValue::encode(jsNumber(1)), JSValue::encode(jsNumber(2)) };
    EntryFrameDescription d = description(3, 1, arguments);
    hostSawFrame = nullptr;
    EXPECT_EQ(vmEntryToNative(recordingHostFunction, &vm(), &d), JSValue::encode(jsNumber(300)));
    EXPECT_EQ(hostSawGlobalObject, globalObject());
    ASSERT_NE(hostSawFrame, nullptr);
    EXPECT_EQ(reinterpret_cast<EntryFrame*>(hostSawCallerFrame), hostSawEntryFrame);
    EXPECT_EQ(vm().topCallFrame, nullptr);
    EXPECT_EQ(vm().topEntryFrame, nullptr);

    // The native entry checks the stack too.
    vm().setSoftStackLimit(reinterpret_cast<void*>(~uintptr_t(0)));
    hostSawFrame = nullptr;
    EXPECT_EQ(vmEntryToNative(recordingHostFunction, &vm(), &d), undefinedBits);
    vm().setSoftStackLimit(savedLimit);
    EXPECT_EQ(hostSawFrame, nullptr);
    EXPECT_EQ(pendingErrorMessage(), "Maximum call stack size exceeded.");
}

TEST_P(LLIntEntry, HostCallReturnValueCodeAnswersTheVMsValue)
{
    if (GetParam() != CalleeKind::Static)
        GTEST_SKIP() << "the code itself is the callee";
    EntryFrameDescription d = description(1, 1, nullptr);
    vm().hostCallReturnValue = JSValue::encode(jsNumber(77));
    EXPECT_EQ(vmEntryToJavaScript(LLInt::getCodePtr(llint_get_host_call_return_value), &vm(), &d), JSValue::encode(jsNumber(77)));
    if (Options::useJIT()) {
        vm().hostCallReturnValue = JSValue::encode(jsNumber(78));
        EXPECT_EQ(vmEntryToJavaScript(LLInt::getHostCallReturnValueThunk().code().untaggedPtr(), &vm(), &d), JSValue::encode(jsNumber(78)));
    }
}

INSTANTIATE_TEST_SUITE_P(Callees, LLIntEntry, testing::Values(CalleeKind::Static, CalleeKind::Generated),
    [](const testing::TestParamInfo<CalleeKind>& info) { return info.param == CalleeKind::Static ? "Static" : "Generated"; });

} // namespace
} // namespace ZVN
