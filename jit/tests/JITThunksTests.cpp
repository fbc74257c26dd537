// The VM's thunk cache: where each fixed kind lives and for how long, the
// generator cache and its nested requests, and the generated thunks run on
// this machine against frames and records built by the tests.

#include "assembler/LinkBuffer.h"
#include "assembler/tests/AssemblerTestSupport.h"
#include "heap/WeakBlock.h"
#include "heap/tests/DeadStack.h"
#include "jit/InlineCacheHandlerThunks.h"
#include "jit/JITThunks.h"
#include "jit/JITWorklist.h"
#include "jit/SharedJITTables.h"
#include "jit/ThunkGenerators.h"
#include "ktl/containers/Vector.h"
#include "ktl/print/StringPrintStream.h"
#include "ktl/threading/Thread.h"
#include "llint/LLIntEntry.h"
#include "runtime/error/Error.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/options/Options.h"
#include "runtime/tests/VMTestSupport.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>

namespace ZVN {
namespace {

using namespace X86Registers;
using TrustedImm32 = MacroAssembler::TrustedImm32;
using TrustedImm64 = MacroAssembler::TrustedImm64;
using Address = MacroAssembler::Address;
using namespace KTL::StringLiterals;

class JITThunksTest : public ::testing::Test {
protected:
    static VM& vm()
    {
        static VM* vm = VM::create().release();
        return *vm;
    }

    void SetUp() override
    {
        if (!vm().jitStubs)
            GTEST_SKIP() << "this process runs without the JIT";
        vm().clearPendingException();
    }

    static JITThunks& thunks() { return *vm().jitStubs; }
    static CodeRef thunk(unsigned kind) { return thunks().commonThunk(vm(), commonThunkKind(kind)); }

    static TrustedImm64 immediate(const void* pointer) { return TrustedImm64(reinterpret_cast<int64_t>(pointer)); }
};

TEST_F(JITThunksTest, AVMMadeWithTheJITHasEveryPreparedKindInExecutableMemory)
{
    ASSERT_NE(vm().m_sharedJITHandlerTable.get(), nullptr);
    ASSERT_NE(vm().m_sharedJITStubTable.get(), nullptr);
    EXPECT_EQ(vm().m_sharedJITHandlerTable->size(), 0u);
    EXPECT_EQ(vm().m_sharedJITStubTable->size(), 0u);

    std::set<void*> entries;
    for (unsigned kind = 0; kind < numberOfSharedThunks + numberOfEagerThunks; ++kind) {
        CodeRef code = thunk(kind);
        ASSERT_TRUE(code) << kind;
        // The entry is the first byte of memory the cache keeps alive.
        ASSERT_NE(code.executableMemory(), nullptr) << kind;
        EXPECT_EQ(code.executableMemory()->start(), code.code().untaggedPtr()) << kind;
        EXPECT_TRUE(ExecutableAllocator::isJITPC(code.code().untaggedPtr())) << kind;
        EXPECT_GT(code.executableMemory()->refCount(), 1u) << kind;
        entries.insert(code.code().untaggedPtr());
    }
    EXPECT_EQ(entries.size(), numberOfSharedThunks + numberOfEagerThunks) << "every kind has code of its own";

    // The VM's shared entry code comes from the cache.
    EXPECT_EQ(vm().internalFunctionTrampoline(false).code(), thunk(69).code());
    EXPECT_EQ(vm().internalFunctionTrampoline(true).code(), thunk(70).code());
    for (unsigned callMode = 0; callMode < 3; ++callMode)
        EXPECT_EQ(vm().virtualCallThunk(callMode).code(), thunk(75 + callMode).code());

    // Made during construction as getBoundFunction makes it.
    ASSERT_NE(vm().m_fastBoundExecutable, nullptr);
    auto* bound = static_cast<NativeExecutable*>(vm().m_fastBoundExecutable);
    EXPECT_EQ(bound->intrinsic(), 135u);
    EXPECT_EQ(vm().getBoundFunction(true, 0), bound);
}

TEST_F(JITThunksTest, LazyKindsAreMadeOnFirstRequestAndTheFirst63AreShared)
{
    std::unique_ptr<VM> other = VM::create();
    JITThunks& otherThunks = *other->jitStubs;
    for (unsigned kind = 78; kind < numberOfCommonThunkKinds; ++kind)
        EXPECT_FALSE(otherThunks.isLazyThunkGenerated(commonThunkKind(kind))) << kind;

    for (unsigned kind = 0; kind < numberOfCommonThunkKinds; ++kind) {
        CodeRef mine = thunk(kind);
        CodeRef theirs = otherThunks.commonThunk(*other, commonThunkKind(kind));
        ASSERT_TRUE(theirs) << kind;
        if (kind < numberOfSharedThunks)
            EXPECT_EQ(mine.code(), theirs.code()) << kind;
        else
            EXPECT_NE(mine.code(), theirs.code()) << kind;
        if (kind >= 78) {
            EXPECT_TRUE(otherThunks.isLazyThunkGenerated(commonThunkKind(kind))) << kind;
            // Generated once: a second request hands out the same code.
            EXPECT_EQ(otherThunks.commonThunk(*other, commonThunkKind(kind)).code(), theirs.code()) << kind;
        }
    }
}

TEST_F(JITThunksTest, TwoThreadsAskingForOneLazyKindGetOneThunk)
{
    std::unique_ptr<VM> other = VM::create();
    JITThunks& otherThunks = *other->jitStubs;
    for (unsigned kind : { 78u, 100u, 118u }) {
        std::atomic<unsigned> arrived { 0 };
        void* seen[2] = {};
        Vector<Ref<KTL::Thread>> threads;
        for (unsigned i = 0; i < 2; ++i) {
            threads.append(KTL::Thread::create("lazy thunk", [&, i] {
                // Both ask as close together as the threads can manage.
                arrived.fetch_add(1);
                while (arrived.load() < 2) { }
                seen[i] = otherThunks.commonThunk(*other, commonThunkKind(kind)).code().untaggedPtr();
            }));
        }
        for (auto& thread : threads)
            thread->waitForCompletion();
        EXPECT_NE(seen[0], nullptr) << kind;
        EXPECT_EQ(seen[0], seen[1]) << kind;
        EXPECT_EQ(otherThunks.commonThunk(*other, commonThunkKind(kind)).code().untaggedPtr(), seen[0]) << kind;
    }
}

TEST_F(JITThunksTest, TheNinetyNineHandlerKindsHaveLabelsAndGeneratorsOfTheirOwn)
{
    struct Case {
        unsigned kind;
        const char* label;
    } cases[] = {
        { 4, nullptr },
        { 5, "GetById Load handler" },
        { 23, "GetByVal Miss handler" },
        { 46, "SetPrivateBrand handler" },
        { 58, "GetByVal NonStringPrimitiveKey Miss handler" },
        { 62, "PutByVal NonStringPrimitiveKey Replace handler" },
        { 63, nullptr },
        { 77, nullptr },
        { 78, "GetById Custom handler" },
        { 95, "PutByVal Custom handler" },
        { 97, "PutByVal Transition handler" },
        { 110, "PutByVal NonStringPrimitiveKey Transition OOL handler" },
        { 118, "PutByVal NonStringPrimitiveKey Transition OOL handler" },
    };
    for (const Case& c : cases) {
        const char* label = handlerThunkLabel(commonThunkKind(c.kind));
        if (!c.label)
            EXPECT_EQ(label, nullptr) << c.kind;
        else
            EXPECT_STREQ(label, c.label) << c.kind;
    }

    unsigned handlerKinds = 0;
    for (unsigned kind = 0; kind < numberOfCommonThunkKinds; ++kind) {
        EXPECT_EQ(handlerThunkLabel(commonThunkKind(kind)) != nullptr, isHandlerThunkKind(kind)) << kind;
        handlerKinds += isHandlerThunkKind(kind);
    }
    EXPECT_EQ(handlerKinds, numberOfHandlerThunks);
    EXPECT_EQ(numberOfHandlerThunks, 99u);

    std::set<const void*> generators;
    for (SharedThunkGenerator generator : sharedHandlerThunkGenerators)
        generators.insert(reinterpret_cast<const void*>(generator));
    for (ThunkGenerator generator : lazyHandlerThunkGenerators)
        generators.insert(reinterpret_cast<const void*>(generator));
    EXPECT_EQ(generators.size(), 99u);
}

// A handler record as handler code reads it: the next handler and the two
// entries at their offsets.
struct FakeHandlerRecord {
    uint32_t refCount { 1 };
    uint32_t expectedStructureID { 0 };
    const FakeHandlerRecord* nextHandler { nullptr };
    const void* callEntry { nullptr };
    const void* jumpEntry { nullptr };
};
static_assert(offsetof(FakeHandlerRecord, nextHandler) == inlineCacheHandlerNextHandlerOffset);
static_assert(offsetof(FakeHandlerRecord, callEntry) == inlineCacheHandlerCallEntryOffset);
static_assert(offsetof(FakeHandlerRecord, jumpEntry) == inlineCacheHandlerJumpEntryOffset);

TEST_F(JITThunksTest, EveryHandlerKindPassesControlDownTheChainToTheSlowPath)
{
    static constexpr int64_t slowPathResult = 0x5157;
    static constexpr int64_t siteFrame = 0x0F0F0F0F0F0F;

    // The chain's last handler: entered at its jump entry with the first
    // handler's saved rbp on the stack, it returns to the access site.
    ExecutablePage slowPathPage;
    MacroAssembler slowPath;
    slowPath.move(TrustedImm64(slowPathResult), rax);
    slowPath.pop(rbp);
    slowPath.ret();
    const void* slowPathEntry = slowPathPage.load<void*>(slowPath);

    // The access site: rbp is its frame, rax the first handler. Answers the
    // result, or 0 when rbp changed.
    ExecutablePage sitePage;
    MacroAssembler site;
    site.push(rbp);
    site.move(TrustedImm64(siteFrame), rbp);
    site.move(rdi, rax);
    site.assembler().oneByteOpMem(0xFF, 2, rax, inlineCacheHandlerCallEntryOffset);
    site.move(TrustedImm64(siteFrame), r11);
    MacroAssembler::Jump frameChanged = site.branch64(MacroAssembler::NotEqual, rbp, r11);
    site.pop(rbp);
    site.ret();
    frameChanged.link(&site);
    site.move(TrustedImm32(0), rax);
    site.pop(rbp);
    site.ret();
    auto access = sitePage.load<int64_t (*)(const FakeHandlerRecord*)>(site);

    FakeHandlerRecord slowPathRecord;
    slowPathRecord.jumpEntry = slowPathEntry;
    for (unsigned kind = 0; kind < numberOfCommonThunkKinds; ++kind) {
        if (!isHandlerThunkKind(kind))
            continue;
        CodeRef code = thunk(kind);
        const uint8_t* entry = code.code().untaggedPtr<const uint8_t*>();
        // A chain of one handler, and of the handler twice: each miss keeps
        // exactly one saved rbp on the stack.
        FakeHandlerRecord second { 1, 0, &slowPathRecord, entry, entry + 1 };
        FakeHandlerRecord first { 1, 0, &slowPathRecord, entry, entry + 1 };
        EXPECT_EQ(access(&first), slowPathResult) << kind;
        first.nextHandler = &second;
        EXPECT_EQ(access(&first), slowPathResult) << kind;
    }
}

TEST_F(JITThunksTest, CheckExceptionReturnsWithTheResultRegistersWhenNothingIsPending)
{
    // Calls the thunk in rdi with rsi in rax and answers rax.
    ExecutablePage page;
    MacroAssembler caller;
    caller.move(rsi, rax);
    caller.call(rdi);
    caller.ret();
    auto callWithResult = page.load<int64_t (*)(const void*, int64_t)>(caller);

    EXPECT_EQ(callWithResult(thunk(64).code().untaggedPtr(), 0x1234), 0x1234);

    // With exception fuzzing the thunk keeps a frame pointer pushed while it
    // checks; it asks the cache for its exception exit, a nested request.
    bool savedFuzz = Options::useExceptionFuzz();
    Options::useExceptionFuzz() = true;
    unsigned stubsBefore = thunks().generatorStubCount();
    CodeRef fuzzing = thunks().stubForGenerator(vm(), checkExceptionGenerator);
    Options::useExceptionFuzz() = savedFuzz;
    EXPECT_EQ(thunks().generatorStubCount(), stubsBefore + 2);
    EXPECT_EQ(callWithResult(fuzzing.code().untaggedPtr(), -7), -7);
}

struct SlowPathCallRecord {
    const void* frame;
    const uint8_t* pc;
};
SlowPathCallRecord s_slowPathCall;

int64_t recordingSlowPath(const void* frame, const uint8_t* pc)
{
    s_slowPathCall = { frame, pc };
    return 0x4242;
}

int64_t otherSlowPath(const void*, const uint8_t*) { return 0; }

TEST_F(JITThunksTest, SlowPathCallRecordsTheBytecodeOffsetAndReturnsThroughCheckException)
{
    CodeRef stub = thunks().slowPathCallStub(vm(), reinterpret_cast<const void*>(recordingSlowPath));
    EXPECT_EQ(thunks().slowPathCallStub(vm(), reinterpret_cast<const void*>(recordingSlowPath)).code(), stub.code());
    EXPECT_NE(thunks().slowPathCallStub(vm(), reinterpret_cast<const void*>(otherSlowPath)).code(), stub.code());

    // Baseline code's call: rbp its frame, the bytecode offset in ecx.
    ExecutablePage page;
    MacroAssembler baseline;
    baseline.push(rbp);
    baseline.move(rdi, rbp);
    baseline.zeroExtend32To64(rsi, rcx);
    baseline.call(rdx);
    baseline.pop(rbp);
    baseline.ret();
    auto callSlowPath = page.load<int64_t (*)(uint64_t*, uint32_t, const void*)>(baseline);

    uint8_t instructions[64] = {};
    uint64_t codeBlock[4] = {};
    const uint8_t* instructionsBase = instructions;
    std::memcpy(reinterpret_cast<uint8_t*>(codeBlock) + codeBlockInstructionsBaseOffset, &instructionsBase, sizeof(instructionsBase));
    uint64_t frame[6] = { 0, 0, reinterpret_cast<uint64_t>(codeBlock), 0, 0xAAAAAAAA00000003ull, 0 };

    EXPECT_EQ(callSlowPath(frame, 17, stub.code().untaggedPtr()), 0x4242);
    EXPECT_EQ(s_slowPathCall.frame, frame);
    EXPECT_EQ(s_slowPathCall.pc, instructions + 17);
    // The offset is the frame's call-site index; the argument count stays.
    EXPECT_EQ(frame[4], 0x0000001100000003ull);
}

TEST_F(JITThunksTest, OpRetHandlerRestoresTheBaselineCalleeSavesAndLeavesTheFrame)
{
    CodeRef handler = thunk(4);

    // A baseline frame whose callee-save slots hold known values; it jumps
    // to the handler with its result in rax.
    ExecutablePage calleePage;
    MacroAssembler callee;
    callee.push(rbp);
    callee.move(rsp, rbp);
    callee.sub64(TrustedImm64(32), rsp);
    for (int slot = 0; slot < 4; ++slot) {
        callee.move(TrustedImm64(0x1111 * (slot + 1)), r11);
        callee.store64(r11, Address(rbp, -32 + 8 * slot));
    }
    callee.move(TrustedImm64(7), rax);
    callee.move(immediate(handler.code().untaggedPtr()), r11);
    callee.farJump(r11);
    const void* calleeEntry = calleePage.load<void*>(callee);

    // Keeps its own callee saves, calls the frame and reports r12-r15.
    ExecutablePage callerPage;
    MacroAssembler caller;
    for (RegisterID saved : { r12, r13, r14, r15 })
        caller.push(saved);
    caller.move(immediate(calleeEntry), r11);
    caller.call(r11);
    int32_t offset = 0;
    for (RegisterID restored : { r12, r13, r14, r15 }) {
        caller.store64(restored, Address(rdi, offset));
        offset += 8;
    }
    for (RegisterID saved : { r15, r14, r13, r12 })
        caller.pop(saved);
    caller.ret();
    auto run = callerPage.load<int64_t (*)(uint64_t*)>(caller);

    uint64_t restored[4] = {};
    EXPECT_EQ(run(restored), 7);
    EXPECT_EQ(restored[0], 0x1111u);
    EXPECT_EQ(restored[1], 0x2222u);
    EXPECT_EQ(restored[2], 0x3333u);
    EXPECT_EQ(restored[3], 0x4444u);
}

// What the native functions saw.
struct NativeCallRecord {
    const void* globalObject;
    const uint64_t* frame;
    uint64_t codeBlockSlotDuringCall;
    uint64_t calleeSlotDuringCall;
};
NativeCallRecord s_nativeCall;

EncodedJSValue recordingNativeCall(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    auto* frame = reinterpret_cast<const uint64_t*>(callFrame);
    s_nativeCall = { globalObject, frame, frame[2], frame[3] };
    return 0x99;
}

EncodedJSValue recordingNativeConstruct(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    recordingNativeCall(globalObject, callFrame);
    return 0x98;
}

TEST_F(JITThunksTest, NativeTrampolinesCallTheCalleesFunctionWithItsGlobalObjectAndFrame)
{
    // Pushes the callee and a stale code block, calls the trampoline, and
    // answers the result; the code-block slot after the call goes to the
    // word rdx addresses (kept on the stack across the call).
    ExecutablePage page;
    MacroAssembler jsCaller;
    jsCaller.push(rdx);
    jsCaller.push(rdi);
    jsCaller.move(TrustedImm64(0x77), r11);
    jsCaller.push(r11);
    jsCaller.call(rsi);
    jsCaller.load64(Address(rsp), rcx);
    jsCaller.load64(Address(rsp, 16), r11);
    jsCaller.store64(rcx, Address(r11));
    jsCaller.add64(TrustedImm64(24), rsp);
    jsCaller.ret();
    auto call = page.load<int64_t (*)(const void* callee, const void* trampoline, uint64_t* codeBlockSlotAfter)>(jsCaller);

    int globalA = 0;
    int globalB = 0;
    // Cells as the trampolines read them.
    alignas(16) uint64_t internalFunction[6] = {};
    internalFunction[2] = reinterpret_cast<uint64_t>(recordingNativeCall);
    internalFunction[3] = reinterpret_cast<uint64_t>(recordingNativeConstruct);
    internalFunction[5] = reinterpret_cast<uint64_t>(&globalA);
    alignas(16) uint64_t executable[7] = {};
    executable[5] = reinterpret_cast<uint64_t>(recordingNativeCall);
    executable[6] = reinterpret_cast<uint64_t>(recordingNativeConstruct);
    alignas(16) uint64_t rareData[7] = {};
    rareData[6] = reinterpret_cast<uint64_t>(executable);
    alignas(16) uint64_t function[4] = { 0, 0, reinterpret_cast<uint64_t>(&globalB), reinterpret_cast<uint64_t>(executable) };
    alignas(16) uint64_t functionWithRareData[4] = { 0, 0, reinterpret_cast<uint64_t>(&globalB), reinterpret_cast<uint64_t>(rareData) | 1 };

    struct Case {
        const char* what;
        unsigned kind;
        const void* callee;
        const void* globalObject;
        int64_t result;
    } cases[] = {
        { "host call", 65, function, &globalB, 0x99 },
        { "host construct", 66, function, &globalB, 0x98 },
        { "host call through rare data", 65, functionWithRareData, &globalB, 0x99 },
        { "internal call", 69, internalFunction, &globalA, 0x99 },
        { "internal construct", 70, internalFunction, &globalA, 0x98 },
    };
    for (const Case& c : cases) {
        s_nativeCall = {};
        uint64_t codeBlockSlotAfter = 1;
        vm().topCallFrame = nullptr;
        EXPECT_EQ(call(c.callee, thunk(c.kind).code().untaggedPtr(), &codeBlockSlotAfter), c.result) << c.what;
        EXPECT_EQ(s_nativeCall.globalObject, c.globalObject) << c.what;
        ASSERT_NE(s_nativeCall.frame, nullptr) << c.what;
        EXPECT_EQ(s_nativeCall.calleeSlotDuringCall, reinterpret_cast<uint64_t>(c.callee)) << c.what;
        // A host frame has no code block, and it is the VM's top frame.
        EXPECT_EQ(s_nativeCall.codeBlockSlotDuringCall, 0u) << c.what;
        EXPECT_EQ(codeBlockSlotAfter, 0u) << c.what;
        EXPECT_EQ(reinterpret_cast<const uint64_t*>(vm().topCallFrame), s_nativeCall.frame) << c.what;
    }
    vm().topCallFrame = nullptr;
}

// A realm for the entries below, kept for the process.
JSGlobalObject* realm(VM& vm)
{
    static JSGlobalObject* realm = [&] {
        JSGlobalObject* created = JSGlobalObject::create(vm);
        vm.heap.protect(reinterpret_cast<JSCell*>(created));
        return created;
    }();
    return realm;
}

bool s_shouldThrow;
VM* s_throwingVM;

void throwIfAsked()
{
    if (!s_shouldThrow)
        return;
    ThrowScope scope(*s_throwingVM);
    throwTypeError(realm(*s_throwingVM), scope, "thrown by the callee"_s);
}

EncodedJSValue hostThrowingIfAsked(JSGlobalObject*, CallFrame*)
{
    throwIfAsked();
    return s_shouldThrow ? JSValue::encode(JSValue()) : JSValue::encode(jsNumber(41));
}

std::string pendingErrorMessage(VM& vm)
{
    Exception* exception = vm.exception();
    if (!exception || !exception->value().isCell())
        return "";
    return static_cast<ErrorInstance*>(exception->value().asCell())->message().utf8().data();
}

// Entries from native code: the callee's frame is built by the
// interpreter's entry routine, whose uncaught-exception exit is where the
// JIT's unwinding leads today.
TEST_F(JITThunksTest, InsideAVMEntryTheThunksReturnOrLeaveThroughTheUncaughtExceptionExit)
{
    s_throwingVM = &vm();
    JSFunction* function = JSFunction::create(vm(), realm(vm()), 0, "f"_s, hostThrowingIfAsked);
    EntryFrameDescription d {};
    d.codeBlock = reinterpret_cast<CodeBlock*>(0x1230);
    d.callee = function;
    d.argumentCountIncludingThis = 1;
    d.thisValue = JSValue::encode(jsUndefined());
    d.paddedArgumentCount = paddedArgumentCountFor(1, 1);
    d.globalObject = realm(vm());

    // Code in the place of compiled script: calls a runtime function, then
    // checks for an exception as baseline code does, then answers 5.
    ExecutablePage page;
    MacroAssembler script;
    script.push(rbp);
    script.move(rsp, rbp);
    script.move(immediate(reinterpret_cast<const void*>(throwIfAsked)), r11);
    script.call(r11);
    script.move(immediate(thunk(64).code().untaggedPtr()), r11);
    script.call(r11);
    script.move(TrustedImm64(static_cast<int64_t>(JSValue::encode(jsNumber(5)))), rax);
    script.move(rbp, rsp);
    script.pop(rbp);
    script.ret();
    const void* scriptEntry = page.load<void*>(script);

    struct Case {
        const char* what;
        const void* entry;
        EncodedJSValue result;
    } cases[] = {
        { "native call trampoline", thunk(65).code().untaggedPtr(), JSValue::encode(jsNumber(41)) },
        { "checkException after a runtime call", scriptEntry, JSValue::encode(jsNumber(5)) },
    };
    for (const Case& c : cases) {
        for (bool shouldThrow : { false, true }) {
            s_shouldThrow = shouldThrow;
            vm().clearPendingException();
            EncodedJSValue result = vmEntryToJavaScript(c.entry, &vm(), &d);
            EXPECT_EQ(result, shouldThrow ? JSValue::encode(jsUndefined()) : c.result) << c.what << " " << shouldThrow;
            EXPECT_EQ(vm().hasPendingException(), shouldThrow) << c.what;
            if (shouldThrow) {
                EXPECT_EQ(pendingErrorMessage(vm()), "thrown by the callee") << c.what;
            }
            EXPECT_EQ(vm().topEntryFrame, nullptr) << c.what;
            EXPECT_EQ(vm().callFrameForCatch, nullptr) << c.what;
        }
    }
    s_shouldThrow = false;
    vm().clearPendingException();
    vm().topCallFrame = nullptr;
}

CodeRef simpleThunk()
{
    MacroAssembler jit;
    jit.ret();
    LinkBuffer linkBuffer(jit, nullptr, LinkBuffer::CodeKind::Thunk);
    return linkBuffer.finalize("test", 5);
}

unsigned s_countingGeneratorRuns;
CodeRef countingGenerator(VM&)
{
    ++s_countingGeneratorRuns;
    return simpleThunk();
}

CodeRef innerGenerator(VM&) { return simpleThunk(); }
CodeRef simpleThunkForCompilingThread(VM&) { return simpleThunk(); }
CodeRef outerGenerator(VM& vm)
{
    // Another thunk, asked for while the cache is held by this thread.
    vm.jitStubs->stubForGenerator(vm, innerGenerator);
    return simpleThunk();
}

TEST_F(JITThunksTest, EachGeneratorRunsOnceAndMayAskForOtherThunks)
{
    unsigned stubsBefore = thunks().generatorStubCount();
    CodeRef first = thunks().stubForGenerator(vm(), countingGenerator);
    CodeRef second = thunks().stubForGenerator(vm(), countingGenerator);
    EXPECT_EQ(s_countingGeneratorRuns, 1u);
    EXPECT_EQ(first.code(), second.code());
    EXPECT_EQ(first.executableMemory(), second.executableMemory());

    CodeRef outer = thunks().stubForGenerator(vm(), outerGenerator);
    EXPECT_EQ(thunks().generatorStubCount(), stubsBefore + 3);
    EXPECT_NE(thunks().stubForGenerator(vm(), innerGenerator).code(), outer.code());

    // Code made on a compiling thread is handed out all the same.
    setCurrentThreadIsCompilingJITPlan(true);
    EXPECT_TRUE(currentThreadIsCompilingJITPlan());
    CodeRef compiled = thunks().stubForGenerator(vm(), simpleThunkForCompilingThread);
    setCurrentThreadIsCompilingJITPlan(false);
    EXPECT_FALSE(currentThreadIsCompilingJITPlan());
    EXPECT_EQ(thunks().stubForGenerator(vm(), simpleThunkForCompilingThread).code(), compiled.code());
}

unsigned s_selfRequests;
CodeRef generatorAskingForItself(VM& vm)
{
    if (!s_selfRequests++)
        vm.jitStubs->stubForGenerator(vm, generatorAskingForItself);
    return simpleThunk();
}

using JITThunksDeathTest = JITThunksTest;

TEST_F(JITThunksDeathTest, AGeneratorThatAsksForItsOwnThunkEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(thunks().stubForGenerator(vm(), generatorAskingForItself), "");
}

TEST_F(JITThunksDeathTest, AKindAbove118EndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(thunks().commonThunk(vm(), commonThunkKind(119)), "");
}

TEST_F(JITThunksTest, TheWorklistExistsAndIsEmpty)
{
    JITWorklist* worklist = JITWorklist::existingGlobalWorklistOrNull();
    ASSERT_NE(worklist, nullptr);
    EXPECT_EQ(&JITWorklist::ensureGlobalWorklist(), worklist);
    EXPECT_EQ(worklist->queueLength(), 0u);
    EXPECT_EQ(worklist->activeThreadCount(), 0u);
    EXPECT_EQ(worklist->totalLoad(), 0u);
    EXPECT_EQ(worklist->threadLimit(0), Options::numberOfBaselineCompilerThreads());
    EXPECT_EQ(worklist->loadWeight(2), Options::worklistFTLLoadWeight());
    int cell = 0;
    CompilationKey key { reinterpret_cast<JSCell*>(&cell), JITPlanMode::Baseline };
    EXPECT_EQ(worklist->compilationState(vm(), key), CompilationState::Absent);
    EXPECT_EQ(worklist->finalizeReadyPlansForVM(vm(), key), CompilationState::Absent);
    EXPECT_TRUE(CompilationKey().isEmpty());
    EXPECT_FALSE(key.isEmpty());
    worklist->pauseCompilerThreads();
    worklist->resumeCompilerThreads();

    StringPrintStream out;
    worklist->dump(out);
    std::string text = out.toCString().data();
    EXPECT_EQ(text.rfind("JITWorklist(0x", 0), 0u) << text;
    EXPECT_NE(text.find(")[Queue Length = 0, Map Size = 0, Num Ready = 0, Num Active Threads = 0/0]"), std::string::npos) << text;
}

// The host functions of the cache tests; their bodies differ so that no
// build folds them into one address.
EncodedJSValue hostCall(JSGlobalObject*, CallFrame*) { return JSValue::encode(jsNumber(1)); }
EncodedJSValue otherHostCall(JSGlobalObject*, CallFrame*) { return JSValue::encode(jsNumber(2)); }
EncodedJSValue hostConstruct(JSGlobalObject*, CallFrame*) { return JSValue::encode(jsNumber(3)); }
EncodedJSValue otherHostConstruct(JSGlobalObject*, CallFrame*) { return JSValue::encode(jsNumber(4)); }

struct HostRequest {
    NativeFunction function { hostCall };
    NativeFunction constructor { hostConstruct };
    uint8_t visibility { 0 };
    uint8_t intrinsic { 0 };
    uint32_t value { 1 };
    // Null asks with a null name.
    const char* name { "f" };
};

// Each request builds its name anew, so equal names are distinct strings.
NativeExecutable* requestHostFunction(VM& vm, const HostRequest& request)
{
    return vm.getHostFunction(request.function, request.visibility, request.intrinsic, request.constructor, nullptr, request.value,
        request.name ? String::fromUTF8(request.name) : String());
}

TEST_F(JITThunksTest, OneHostFunctionKeyGetsOneExecutableAndEveryOtherKeyItsOwn)
{
    const HostRequest base { .name = "cached" };
    NativeExecutable* first = requestHostFunction(vm(), base);
    unsigned cached = thunks().hostFunctionStubCount();
    EXPECT_EQ(requestHostFunction(vm(), base), first);
    // Neither the intrinsic nor visibility bits beyond the two kept tell
    // keys apart: the first request decided the intrinsic.
    EXPECT_EQ(requestHostFunction(vm(), { .intrinsic = 37, .name = "cached" }), first);
    EXPECT_EQ(requestHostFunction(vm(), { .visibility = 4, .name = "cached" }), first);
    EXPECT_EQ(first->intrinsic(), 0u);
    EXPECT_EQ(thunks().hostFunctionStubCount(), cached);

    struct Case {
        const char* differs;
        HostRequest request;
    };
    const Case cases[] = {
        { "function", { .function = otherHostCall, .name = "cached" } },
        { "constructor", { .constructor = otherHostConstruct, .name = "cached" } },
        { "visibility", { .visibility = 1, .name = "cached" } },
        { "value", { .value = 2, .name = "cached" } },
        { "name", { .name = "other" } },
        { "null name", { .name = nullptr } },
        { "empty name", { .name = "" } },
    };
    // On the stack, so that a collection in between keeps them alive.
    NativeExecutable* made[std::size(cases) + 1] { first };
    for (unsigned i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        NativeExecutable* executable = requestHostFunction(vm(), c.request);
        for (unsigned j = 0; j <= i; ++j)
            EXPECT_NE(executable, made[j]) << c.differs;
        made[i + 1] = executable;
        EXPECT_EQ(requestHostFunction(vm(), c.request), executable) << c.differs;
        EXPECT_EQ(executable->function(), c.request.function) << c.differs;
        EXPECT_EQ(executable->constructor(), c.request.constructor) << c.differs;
        EXPECT_EQ(executable->implementationVisibility(), c.request.visibility) << c.differs;
        EXPECT_EQ(executable->length(), c.request.value) << c.differs;
        EXPECT_EQ(executable->name().isNull(), !c.request.name) << c.differs;
    }
    EXPECT_EQ(thunks().hostFunctionStubCount(), cached + std::size(cases));

    // Without the JIT every request makes an executable, and the cache is
    // not asked.
    bool savedUseJIT = Options::useJIT();
    Options::useJIT() = false;
    NativeExecutable* uncached = requestHostFunction(vm(), base);
    EXPECT_NE(uncached, first);
    EXPECT_NE(requestHostFunction(vm(), base), uncached);
    Options::useJIT() = savedUseJIT;
    EXPECT_EQ(thunks().hostFunctionStubCount(), cached + std::size(cases));
    EXPECT_EQ(requestHostFunction(vm(), base), first);
}

// Counts the finalisations of the handles it owns.
class FinalizationCounter final : public WeakOwner {
public:
    void finalize(WeakHandleSlot&, void*) final { ++finalized; }
    unsigned finalized { 0 };
};

// A cached executable that nothing but the cache and the counter's handle
// refers to once this returns; the handle tells when it dies.
NEVER_INLINE WeakHandleSlot* makeWatchedHostFunction(VM& vm, const char* name, FinalizationCounter& counter)
{
    NativeExecutable* executable = requestHostFunction(vm, { .name = name });
    return WeakBlock::allocateHandle(vm.heap, executable, &counter, nullptr);
}

NEVER_INLINE void makeDyingHostFunctions(VM& vm, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        requestHostFunction(vm, { .value = 1000 + i });
}

// A VM of its own, whose collections the tests run.
class JITThunksCollectionTest : public FreshCollectingVMTest {
protected:
    void SetUp() override
    {
        FreshCollectingVMTest::SetUp();
        if (!vm().jitStubs)
            GTEST_SKIP() << "this process runs without the JIT";
    }

    JITThunks& thunks() { return *vm().jitStubs; }
    void collect()
    {
        clearDeadStack();
        heap().collect(true, { CollectionScope::Full, nullptr, 0 });
    }
};

TEST_F(JITThunksCollectionTest, ADeadExecutableLeavesTheCacheAndTheNextRequestMakesAnother)
{
    unsigned before = thunks().hostFunctionStubCount();
    FinalizationCounter counter;
    WeakHandleSlot* watched = makeWatchedHostFunction(vm(), "dies", counter);
    NativeExecutable* kept = requestHostFunction(vm(), { .name = "kept" });
    EXPECT_EQ(thunks().hostFunctionStubCount(), before + 2);

    collect();
    vm().heap.sweepSynchronously();
    EXPECT_EQ(counter.finalized, 1u) << "the executable died";
    EXPECT_EQ(thunks().hostFunctionStubCount(), before + 1) << "its entry left with it";
    // A reachable one stays cached through the collection.
    EXPECT_EQ(requestHostFunction(vm(), { .name = "kept" }), kept);

    NativeExecutable* remade = requestHostFunction(vm(), { .name = "dies" });
    EXPECT_EQ(remade->name(), String::fromUTF8("dies"));
    EXPECT_EQ(thunks().hostFunctionStubCount(), before + 2);
    EXPECT_EQ(requestHostFunction(vm(), { .name = "dies" }), remade);
    WeakBlock::deallocateHandle(watched);
}

TEST_F(JITThunksCollectionTest, ARequestMeetingADeadEntryNotYetFinalisedTakesItsPlace)
{
    // A collection now destroys the dead cells of every class that reads its
    // structure to be destroyed before it ends (a dead structure could
    // otherwise be reused first), executables among them: no request can
    // meet a dead executable the sweep has not finalised.
    GTEST_SKIP() << "dead executables are finalised before a collection ends";
    unsigned before = thunks().hostFunctionStubCount();
    // Enough dying executables to fill the first block of their class, so
    // that the watched one lands in a later block: the next allocation then
    // sweeps the first block and leaves the watched one dead but unswept.
    makeDyingHostFunctions(vm(), 400);
    FinalizationCounter counter;
    WeakHandleSlot* watched = makeWatchedHostFunction(vm(), "dies", counter);
    collect();
    ASSERT_EQ(watched->state(), WeakHandleState::Dead);

    NativeExecutable* remade = requestHostFunction(vm(), { .name = "dies" });
    ASSERT_EQ(counter.finalized, 0u) << "the request found the dead entry unswept";
    // One bucket per key: the new executable took the dead one's place, so a
    // lookup cannot stop at the dead entry first.
    EXPECT_EQ(requestHostFunction(vm(), { .name = "dies" }), remade);
    EXPECT_NE(watched->jsValue().asCell(), remade);

    // The sweep finalises the counter's handle; the cache gave its own back
    // when it reused the bucket, and keeps the new executable.
    vm().heap.sweepSynchronously();
    EXPECT_EQ(counter.finalized, 1u);
    EXPECT_EQ(thunks().hostFunctionStubCount(), before + 1);
    EXPECT_EQ(requestHostFunction(vm(), { .name = "dies" }), remade);
    WeakBlock::deallocateHandle(watched);
}

// Weak handles in use that refer to the cell, whoever owns them.
unsigned weakHandlesTo(JSCell* cell)
{
    WeakSet& set = WeakBlock::weakSetOf(WeakBlock::containerFor(cell));
    unsigned count = 0;
    for (WeakBlock* block = set.firstBlock(); block; block = block->next()) {
        for (unsigned i = 0; i < WeakBlock::handleCount; ++i) {
            WeakHandleSlot* slot = block->slot(i);
            count += slot->state() != WeakHandleState::Deallocated && slot->jsValue() == JSValue(cell);
        }
    }
    return count;
}

TEST_F(JITThunksCollectionTest, ACacheDestroyedBeforeTheHeapGivesBackTheHandlesOfItsExecutables)
{
    auto cache = std::make_unique<JITThunks>();
    cache->preinitialize(vm());
    auto request = [&] { return cache->hostFunctionStub(vm(), hostCall, hostConstruct, nullptr, 0, 0, nullptr, 1, String::fromUTF8("own")); };
    NativeExecutable* executable = request();
    EXPECT_EQ(request(), executable);
    EXPECT_EQ(cache->hostFunctionStubCount(), 1u);
    EXPECT_EQ(weakHandlesTo(executable), 1u);
    // Otherwise a later sweep would report the executable's death to a
    // cache that is gone.
    cache = nullptr;
    EXPECT_EQ(weakHandlesTo(executable), 0u);
}

} // namespace
} // namespace ZVN
