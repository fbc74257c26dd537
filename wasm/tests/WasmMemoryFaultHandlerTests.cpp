#include "wasm/WasmMemoryFaultHandler.h"

#include "assembler/ExecutableAllocator.h"
#include "ktl/core/ProcessConfig.h"
#include "ktl/os/FaultSignals.h"
#include "ktl/tests/ChildCheck.h"
#include "ktl/tests/TestWaiting.h"
#include "llint/LLIntWasmCode.h"
#include "runtime/buffers/BufferMemoryManager.h"
#include "runtime/options/Options.h"
#include "wasm/NativeCalleeRegistry.h"
#include "wasm/WasmCallee.h"
#include "wasm/WasmThreadGroup.h"
#include "wasm/js/JSWebAssemblyInstance.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

namespace ZVN::Wasm {
namespace {

using ::testing::ExitedWithCode;
using ::testing::KilledBySignal;

// Made-up addresses: nothing is ever run or read there.
constexpr uintptr_t regionStart = 0x500000000000;
constexpr uintptr_t regionEnd = 0x500000100000;
constexpr uintptr_t interpreterBegin = 0x600000001000;
constexpr uintptr_t interpreterEnd = 0x600000002000;
constexpr uintptr_t trampoline = 0x600000003000;
constexpr uintptr_t calleeStart = regionStart + 0x1000;
constexpr uintptr_t calleeEnd = regionStart + 0x2000;

class JITCallee final : public NativeCallee {
public:
    JITCallee()
        : NativeCallee(Category::JIT)
    {
    }
};

// Fills the handler's lookups with made-up code and memory and restores them.
class WasmFaultHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KTL::initialize();
        m_savedStart = g_config.executableRegionStart;
        m_savedEnd = g_config.executableRegionEnd;
        m_savedRange = LLInt::wasmCodeRange();
        m_savedTrampoline = LLInt::wasmFaultTrampoline();
        g_config.executableRegionStart = regionStart;
        g_config.executableRegionEnd = regionEnd;
        LLInt::setWasmCodeForTesting({ interpreterBegin, interpreterEnd }, trampoline);
        m_memory.resize(4096);
        BufferMemoryManager::singleton().noteReservation(m_memory.data(), m_memory.size());
    }

    void TearDown() override
    {
        for (auto* callee : m_callees)
            NativeCalleeRegistry::singleton().unregisterCallee(callee);
        BufferMemoryManager::singleton().forgetReservation(m_memory.data());
        g_config.executableRegionStart = m_savedStart;
        g_config.executableRegionEnd = m_savedEnd;
        LLInt::setWasmCodeForTesting(m_savedRange, m_savedTrampoline);
    }

    void addCallee(NativeCallee* callee)
    {
        NativeCalleeRegistry::singleton().registerCallee(callee);
        m_callees.push_back(callee);
    }

    uintptr_t memoryAddress() const { return reinterpret_cast<uintptr_t>(m_memory.data()) + 100; }
    static uintptr_t nullAddress() { return g_config.lowestValidAddress - 8; }

    int32_t handle(uintptr_t pc, uintptr_t address, ucontext_t& context, KTL::FaultKind kind = KTL::FaultKind::AccessFault)
    {
        KTL::setInstructionPointer(&context, pc);
        KTL::setMachineRegister(&context, KTL::MachineRegister::rbx, reinterpret_cast<uint64_t>(&m_instance));
        KTL::FaultInfo info { reinterpret_cast<void*>(address) };
        return m_handler.handle(kind, &info, &context);
    }

    WasmMemoryFaultHandler m_handler;
    JSWebAssemblyInstance m_instance;
    std::vector<uint8_t> m_memory;
    std::vector<NativeCallee*> m_callees;
    uint64_t m_savedStart { 0 };
    uint64_t m_savedEnd { 0 };
    LLInt::WasmCodeRange m_savedRange {};
    uintptr_t m_savedTrampoline { 0 };
};

struct DecisionCase {
    const char* what;
    uintptr_t pc;
    bool nullAddress; // else an address inside the noted memory
    bool handled;
    uint32_t trapKind;
};

TEST_F(WasmFaultHandlerTest, Decisions)
{
    Callee bbq(CalleeMode::BBQMode, { calleeStart, calleeEnd });
    Callee omg(CalleeMode::OMGMode, { calleeEnd, calleeEnd + 0x100 });
    Callee osrEntry(CalleeMode::OMGForOSREntryMode, { calleeEnd + 0x100, calleeEnd + 0x200 });
    addCallee(&bbq);
    addCallee(&omg);
    addCallee(&osrEntry);

    const DecisionCase cases[] = {
        { "region end is outside generated code", regionEnd, true, false, 0 },
        { "interpreter end is inside", interpreterEnd, true, true, trapKindNullAccess },
        { "interpreter begin is inside", interpreterBegin, false, true, trapKindOutOfBoundsMemoryAccess },
        { "past the interpreter", interpreterEnd + 1, true, false, 0 },
        { "before the interpreter", interpreterBegin - 1, true, false, 0 },
        { "compiled callee", calleeStart, false, true, trapKindOutOfBoundsMemoryAccess },
        { "compiled callee, null access", calleeEnd - 1, true, true, trapKindNullAccess },
        { "second compiled tier", calleeEnd, false, true, trapKindOutOfBoundsMemoryAccess },
        { "third compiled tier", calleeEnd + 0x1FF, false, true, trapKindOutOfBoundsMemoryAccess },
        { "generated code of no callee", calleeEnd + 0x200, false, false, 0 },
        { "start of the region, no callee", regionStart, true, false, 0 },
    };
    for (auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        ucontext_t context;
        memset(&context, 0, sizeof(context));
        m_instance.setFaultTrapKind(1234);
        m_instance.setFaultingInstructionAddress(0);
        uintptr_t address = entry.nullAddress ? nullAddress() : memoryAddress();
        int32_t result = handle(entry.pc, address, context);
        if (entry.handled) {
            EXPECT_EQ(result, WasmMemoryFaultHandler::Handled);
            EXPECT_EQ(m_instance.faultTrapKind(), entry.trapKind);
            EXPECT_EQ(m_instance.faultingInstructionAddress(), entry.pc);
            EXPECT_EQ(KTL::instructionPointer(&context), trampoline);
        } else {
            EXPECT_EQ(result, WasmMemoryFaultHandler::NotHandled);
            EXPECT_EQ(m_instance.faultTrapKind(), 1234u);
            EXPECT_EQ(KTL::instructionPointer(&context), entry.pc);
        }
    }
}

TEST_F(WasmFaultHandlerTest, OnlyCompiledWebAssemblyCalleesMatch)
{
    Callee interpreter(CalleeMode::IPIntMode, { calleeStart, calleeEnd });
    Callee entry(CalleeMode::JSToWasmMode, { calleeStart, calleeEnd });
    Callee builtin(CalleeMode::WasmBuiltinMode, { calleeStart, calleeEnd });
    JITCallee script;
    addCallee(&interpreter);
    addCallee(&entry);
    addCallee(&builtin);
    addCallee(&script);
    ucontext_t context;
    memset(&context, 0, sizeof(context));
    EXPECT_EQ(handle(calleeStart + 8, memoryAddress(), context), WasmMemoryFaultHandler::NotHandled);
    EXPECT_EQ(KTL::instructionPointer(&context), calleeStart + 8);

    Callee bbq(CalleeMode::BBQMode, { calleeStart, calleeEnd });
    addCallee(&bbq);
    EXPECT_EQ(handle(calleeStart + 8, memoryAddress(), context), WasmMemoryFaultHandler::Handled);
}

// Runs the handler on another thread while this one holds lock; whether it
// finished without the lock.
template<typename Call>
bool finishesWhileHeld(KTL::Lock& lock, const Call& call)
{
    std::atomic<bool> done { false };
    lock.lock();
    std::thread thread([&] {
        call();
        done = true;
    });
    bool finished = TestWaiting::eventually([&] { return done.load(); });
    lock.unlock();
    thread.join();
    return finished;
}

TEST_F(WasmFaultHandlerTest, LocksAreTakenOnlyWhenNeeded)
{
    // Interpreter code with a null access: neither the memory manager nor
    // the registry is asked.
    EXPECT_TRUE(finishesWhileHeld(BufferMemoryManager::singleton().getLock(), [&] {
        ucontext_t context;
        memset(&context, 0, sizeof(context));
        EXPECT_EQ(handle(interpreterBegin + 4, nullAddress(), context), WasmMemoryFaultHandler::Handled);
    }));
    EXPECT_TRUE(finishesWhileHeld(NativeCalleeRegistry::singleton().getLock(), [&] {
        ucontext_t context;
        memset(&context, 0, sizeof(context));
        EXPECT_EQ(handle(interpreterBegin + 4, nullAddress(), context), WasmMemoryFaultHandler::Handled);
        // An ordinary address in generated code is settled before the registry.
        uintptr_t ordinary = reinterpret_cast<uintptr_t>(&context);
        EXPECT_EQ(handle(calleeStart, ordinary, context), WasmMemoryFaultHandler::NotHandled);
    }));
    // Outside all WebAssembly code, not even the manager is asked.
    EXPECT_TRUE(finishesWhileHeld(BufferMemoryManager::singleton().getLock(), [&] {
        ucontext_t context;
        memset(&context, 0, sizeof(context));
        EXPECT_EQ(handle(0x1234, memoryAddress(), context), WasmMemoryFaultHandler::NotHandled);
    }));
}

TEST_F(WasmFaultHandlerTest, CrashReasons)
{
    auto callWithKind = [&](KTL::FaultKind kind) {
        ucontext_t context;
        memset(&context, 0, sizeof(context));
        handle(interpreterBegin, nullAddress(), context, kind);
    };
    EXPECT_EXIT(callWithKind(KTL::FaultKind::FloatingPoint), KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(callWithKind(KTL::FaultKind::IllegalInstruction), KilledBySignal(SIGABRT), "");

    auto callWithInstance = [&](uint64_t instance) {
        ucontext_t context;
        memset(&context, 0, sizeof(context));
        KTL::setInstructionPointer(&context, interpreterBegin);
        KTL::setMachineRegister(&context, KTL::MachineRegister::rbx, instance);
        KTL::FaultInfo info { reinterpret_cast<void*>(nullAddress()) };
        m_handler.handle(KTL::FaultKind::AccessFault, &info, &context);
    };
    JSWebAssemblyInstance notAnInstance(42);
    EXPECT_EXIT(callWithInstance(0), KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(callWithInstance(reinterpret_cast<uint64_t>(&notAnInstance)), KilledBySignal(SIGABRT), "");

    auto callWithBrokenRange = [&] {
        LLInt::setWasmCodeForTesting({ interpreterEnd, interpreterEnd }, trampoline);
        ucontext_t context;
        memset(&context, 0, sizeof(context));
        handle(0x1234, nullAddress(), context);
    };
    EXPECT_EXIT(callWithBrokenRange(), KilledBySignal(SIGABRT), "");
}

TEST(WasmFaultHandlerStandIns, AnswerNotOursUntilFilled)
{
    LLInt::WasmCodeRange range = LLInt::wasmCodeRange();
    EXPECT_LT(range.begin, range.end);
    EXPECT_FALSE(BufferMemoryManager::singleton().isInReservedMemory(&range));
    auto& registry = NativeCalleeRegistry::singleton();
    KTL::Locker locker { registry.getLock() };
    EXPECT_EQ(registry.findCallee([](NativeCallee*) { return true; }), nullptr);
}

// Starts a child process as the engine does with the handler registered, and
// a small executable region for the code of the faulting tests.
void startWithTheHandlerAndExecutableMemory()
{
    KTL::initialize();
    Options::jitMemoryReservationSize() = 16 * 4096;
    ExecutableAllocator::initialize();
    registerWasmFaultHandler();
    KTL::freezeProcessConfig();
}

// The code, copied to executable memory.
template<size_t size>
auto executableCopy(const uint8_t (&code)[size])
{
    auto memory = ExecutableAllocator::allocate(size, JITCompilationMustSucceed);
    memcpy(memory->start(), code, size);
    return memory;
}

// A real fault: generated code reads through rdi with the instance in rbx; the
// handler sends it to a trampoline that returns 77.
void runRealFaultInGeneratedCode()
{
    startWithTheHandlerAndExecutableMemory();

    static const uint8_t faulting[] = {
        0x53, // push rbx
        0x48, 0x89, 0xF3, // mov rbx, rsi
        0x8B, 0x07, // mov eax, [rdi]
        0x5B, // pop rbx
        0xC3, // ret
    };
    static const uint8_t trampolineCode[] = {
        0xB8, 0x4D, 0x00, 0x00, 0x00, // mov eax, 77
        0x5B, // pop rbx
        0xC3, // ret
    };
    auto code = executableCopy(faulting);
    auto resume = executableCopy(trampolineCode);
    auto start = reinterpret_cast<uintptr_t>(code->start());
    LLInt::setWasmCodeForTesting(LLInt::wasmCodeRange(), reinterpret_cast<uintptr_t>(resume->start()));

    void* guard = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    int32_t readable = 5;
    BufferMemoryManager::singleton().noteReservation(guard, 4096);
    Callee callee(CalleeMode::OMGMode, { start, start + sizeof(faulting) });
    NativeCalleeRegistry::singleton().registerCallee(&callee);
    JSWebAssemblyInstance instance;

    using Function = int (*)(const void*, void*);
    auto function = reinterpret_cast<Function>(code->start());
    CHILD_CHECK(function(&readable, &instance) == 5);
    CHILD_CHECK(function(static_cast<char*>(guard) + 64, &instance) == 77);
    CHILD_CHECK(instance.faultTrapKind() == trapKindOutOfBoundsMemoryAccess);
    CHILD_CHECK(instance.faultingInstructionAddress() == start + 4);
    CHILD_CHECK(function(reinterpret_cast<void*>(16), &instance) == 77);
    CHILD_CHECK(instance.faultTrapKind() == trapKindNullAccess);
    _exit(0);
}

TEST(WasmFaultHandlerDeathTest, RealFaultInGeneratedCodeBecomesATrap)
{
    EXPECT_EXIT(runRealFaultInGeneratedCode(), ExitedWithCode(0), "");
}

// A fault outside every reservation, raised while the faulting thread holds
// the manager's lock: the handler's lookup must not wait for that lock, so the
// fault ends the process as an ordinary crash. An alarm turns a hang into a
// different death.
void faultWhileHoldingTheManagersLock()
{
    startWithTheHandlerAndExecutableMemory();

    static const uint8_t faulting[] = {
        0x8B, 0x07, // mov eax, [rdi]
        0xC3, // ret
    };
    auto code = executableCopy(faulting);
    void* guard = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    alarm(20);
    BufferMemoryManager::singleton().getLock().lock();
    using Function = int (*)(const void*);
    reinterpret_cast<Function>(code->start())(guard);
    _exit(0);
}

TEST(WasmFaultHandlerDeathTest, FaultWhileHoldingTheManagersLockCrashesInsteadOfHanging)
{
#if defined(__SANITIZE_ADDRESS__)
    // The dispatcher passes the fault on to the handler installed before
    // it, here AddressSanitizer's, which reports the access and exits.
    EXPECT_EXIT(faultWhileHoldingTheManagersLock(), ExitedWithCode(1), "AddressSanitizer: SEGV");
#else
    EXPECT_EXIT(faultWhileHoldingTheManagersLock(), KilledBySignal(SIGSEGV), "");
#endif
}

// Handles access faults by making the faulting page readable.
class UnprotectingHandler final : public KTL::FaultHandler {
public:
    int32_t handle(KTL::FaultKind, const KTL::FaultInfo* info, KTL::PlatformRegisters* context) final
    {
        s_calls.fetch_add(1);
        s_pcUnchanged = KTL::instructionPointer(context) != LLInt::wasmFaultTrampoline();
        auto page = reinterpret_cast<uintptr_t>(info->faultingAddress) & ~uintptr_t(4095);
        return mprotect(reinterpret_cast<void*>(page), 4096, PROT_READ) ? 1 : 0;
    }
    static std::atomic<int> s_calls;
    static std::atomic<bool> s_pcUnchanged;
};
std::atomic<int> UnprotectingHandler::s_calls;
std::atomic<bool> UnprotectingHandler::s_pcUnchanged;

void registerTwiceAndFault()
{
    KTL::initialize();
    KTL::FaultHandlerRegistry::add(KTL::FaultKind::AccessFault, std::make_unique<UnprotectingHandler>());
    registerWasmFaultHandler();
    registerWasmFaultHandler();
    CHILD_CHECK(KTL::FaultHandlerRegistry::handlerCount(KTL::FaultKind::AccessFault) == 2);
    KTL::freezeProcessConfig();

    // A fault in ordinary code at an address the manager knows: not
    // WebAssembly's, so it reaches the other handler untouched.
    auto* page = static_cast<volatile int*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    BufferMemoryManager::singleton().noteReservation(const_cast<int*>(page), 4096);
    CHILD_CHECK(page[3] == 0);
    CHILD_CHECK(UnprotectingHandler::s_calls == 1);
    CHILD_CHECK(UnprotectingHandler::s_pcUnchanged);
    _exit(0);
}

TEST(WasmFaultHandlerRegistrationDeathTest, RegistersOnceAndPassesForeignFaultsOn)
{
    EXPECT_EXIT(registerTwiceAndFault(), ExitedWithCode(0), "");
}

void registerWithOptions(bool useWasm, bool useSignalHandler)
{
    KTL::initialize();
    Options::useWasm() = useWasm;
    Options::useWasmFaultSignalHandler() = useSignalHandler;
    registerWasmFaultHandler();
    Options::useWasm() = true;
    Options::useWasmFaultSignalHandler() = true;
    // The decision is taken once.
    registerWasmFaultHandler();
    _exit(static_cast<int>(KTL::FaultHandlerRegistry::handlerCount(KTL::FaultKind::AccessFault)));
}

TEST(WasmFaultHandlerRegistrationDeathTest, OptionsDecide)
{
    EXPECT_EXIT(registerWithOptions(true, true), ExitedWithCode(1), "");
    EXPECT_EXIT(registerWithOptions(false, true), ExitedWithCode(0), "");
    EXPECT_EXIT(registerWithOptions(true, false), ExitedWithCode(0), "");
}

void registerAfterFreezing()
{
    KTL::initialize();
    KTL::freezeProcessConfig();
    registerWasmFaultHandler();
    _exit(0);
}

TEST(WasmFaultHandlerRegistrationDeathTest, AfterFreezingCrashes)
{
    EXPECT_EXIT(registerAfterFreezing(), KilledBySignal(SIGABRT), "");
}

TEST(WasmThreadGroup, ThreadsJoinTheOneGroup)
{
    auto& group = ThreadGroup::singleton();
    EXPECT_EQ(&group, &ThreadGroup::singleton());
    ThreadGroup::addCurrentThread();
    std::thread other([] { ThreadGroup::addCurrentThread(); });
    other.join();
    KTL::Locker locker { group.lock() };
    EXPECT_TRUE(group.contains(locker, KTL::Thread::current()));
}

} // namespace
} // namespace ZVN::Wasm
