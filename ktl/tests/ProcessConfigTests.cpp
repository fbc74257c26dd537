#include "ktl/core/ProcessConfig.h"

#include "ktl/core/Allocation.h"

#include "ktl/tests/ChildCheck.h"
#include <csignal>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

// The registry and the freezing are process-wide and one-time, so every
// scenario that changes them runs in a death-test child, which reports a failed
// check on standard error and exits with status 1, or with 0 when all held.

namespace {

using KTL::FaultHandler;
using KTL::FaultHandlerRegistry;
using KTL::FaultKind;

class DecliningHandler final : public FaultHandler {
    KTL_MAKE_FAST_ALLOCATED;

public:
    int32_t handle(FaultKind, const KTL::FaultInfo*, KTL::PlatformRegisters*) override { return 1; }
};

void addDecliningHandler(FaultKind kind)
{
    std::unique_ptr<FaultHandler> handler(new DecliningHandler);
    FaultHandlerRegistry::add(kind, handler);
    CHILD_CHECK(!handler);
}

bool signalHasDefaultAction(int signalNumber)
{
    struct sigaction action;
    sigaction(signalNumber, nullptr, &action);
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_DFL;
}

uint64_t readMinimumMappingAddress()
{
    FILE* file = fopen("/proc/sys/vm/mmap_min_addr", "r");
    if (!file)
        return 65536;
    unsigned long long value = 65536;
    if (fscanf(file, "%llu", &value) != 1)
        value = 65536;
    fclose(file);
    return value;
}

TEST(ProcessConfig, PageSizeIsTheSystemsAndCached)
{
    size_t size = KTL::pageSize();
    EXPECT_EQ(size, static_cast<size_t>(sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(size & (size - 1), 0u);
    EXPECT_LE(size, 4096u);
    EXPECT_EQ(KTL::pageSize(), size);
}

TEST(ProcessConfig, PageMultiples)
{
    size_t page = KTL::pageSize();
    for (size_t size : { size_t(0), page, 2 * page, 8192 * page })
        EXPECT_EQ(KTL::requirePageMultiple(size), size);
}

TEST(ProcessConfig, ConfigBlockLayout)
{
    EXPECT_EQ(reinterpret_cast<char*>(&g_config.options) - reinterpret_cast<char*>(&g_config), 128);
    EXPECT_EQ(sizeof(g_config.faultHandlerRegistry.handlers), 3u * 4u * sizeof(void*));
}

// Each child starts from a fresh process, so the state it begins with is the
// state at load.
class ProcessConfigDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ProcessConfigDeathTest, PageMultipleOfOtherSizesCrashes)
{
    EXPECT_EXIT(KTL::requirePageMultiple(100), ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(KTL::requirePageMultiple(KTL::pageSize() + 1), ::testing::KilledBySignal(SIGABRT), "^$");
}

TEST_F(ProcessConfigDeathTest, InitializeSetsTheBoundsOnce)
{
    EXPECT_EXIT({
        KTL::initialize();
        uint64_t page = KTL::pageSize();
        uint64_t lowest = std::max(page, readMinimumMappingAddress()) / page * page;
        CHILD_CHECK(g_config.lowestValidAddress == lowest);
        CHILD_CHECK(g_config.highestValidAddress == 0xffffffffffffull);
        CHILD_CHECK(FaultHandlerRegistry::state() == KTL::FaultHandlerRegistryInitialized);
        CHILD_CHECK(!g_config.configFrozen);

        // A second call leaves the configuration alone.
        g_config.lowestValidAddress = 12345;
        KTL::initialize();
        CHILD_CHECK(g_config.lowestValidAddress == 12345);
        CHILD_CHECK(FaultHandlerRegistry::state() == KTL::FaultHandlerRegistryInitialized);
        _exit(0);
    },
        ::testing::ExitedWithCode(0), "^$");
}

TEST_F(ProcessConfigDeathTest, InitializingTheConfigTwiceCrashes)
{
    EXPECT_EXIT({
        KTL::initialize();
        fprintf(stderr, "initialized\n");
        KTL::initializeProcessConfig();
    },
        ::testing::KilledBySignal(SIGABRT), "^initialized\n$");
}

TEST_F(ProcessConfigDeathTest, FifthHandlerOfAKindCrashes)
{
    EXPECT_EXIT({
        KTL::initialize();
        for (unsigned i = 0; i < 4; ++i)
            addDecliningHandler(FaultKind::AccessFault);
        // Other kinds have their own four slots.
        addDecliningHandler(FaultKind::FloatingPoint);
        addDecliningHandler(FaultKind::IllegalInstruction);
        CHILD_CHECK(FaultHandlerRegistry::handlerCount(FaultKind::AccessFault) == 4);
        CHILD_CHECK(FaultHandlerRegistry::handlerCount(FaultKind::FloatingPoint) == 1);
        fprintf(stderr, "four added\n");
        addDecliningHandler(FaultKind::AccessFault);
    },
        ::testing::KilledBySignal(SIGABRT), "^four added\n$");
}

TEST_F(ProcessConfigDeathTest, AddingNeedsAnOpenRegistry)
{
    // Before the library is initialised.
    EXPECT_EXIT({
        CHILD_CHECK(FaultHandlerRegistry::state() == KTL::FaultHandlerRegistryUninitialized);
        addDecliningHandler(FaultKind::AccessFault);
    },
        ::testing::KilledBySignal(SIGABRT), "^$");
    // After the dispatcher was installed.
    EXPECT_EXIT({
        KTL::initialize();
        KTL::installFaultDispatcher();
        fprintf(stderr, "installed\n");
        addDecliningHandler(FaultKind::AccessFault);
    },
        ::testing::KilledBySignal(SIGABRT), "^installed\n$");
    // A second installation.
    EXPECT_EXIT({
        KTL::initialize();
        KTL::installFaultDispatcher();
        fprintf(stderr, "installed\n");
        KTL::installFaultDispatcher();
    },
        ::testing::KilledBySignal(SIGABRT), "^installed\n$");
}

TEST_F(ProcessConfigDeathTest, FreezingWithoutHandlersInstallsNothing)
{
    EXPECT_EXIT({
        KTL::initialize();
        KTL::freezeProcessConfig();
        CHILD_CHECK(g_config.configFrozen == 1);
        CHILD_CHECK(KTL::isProcessConfigFrozen());
        CHILD_CHECK(FaultHandlerRegistry::state() == KTL::FaultHandlerRegistryDispatcherInstalled);
        for (int signalNumber : { SIGSEGV, SIGBUS, SIGILL, SIGFPE })
            CHILD_CHECK(signalHasDefaultAction(signalNumber));
        // Later calls return at once.
        KTL::freezeProcessConfig();
        _exit(0);
    },
        ::testing::ExitedWithCode(0), "^$");
}

TEST_F(ProcessConfigDeathTest, FrozenConfigurationRefusesChanges)
{
    EXPECT_EXIT({
        KTL::initialize();
        KTL::freezeProcessConfig();
        fprintf(stderr, "frozen\n");
        addDecliningHandler(FaultKind::FloatingPoint);
    },
        ::testing::KilledBySignal(SIGABRT), "^frozen\n$");
    EXPECT_EXIT({
        KTL::initialize();
        KTL::freezeProcessConfig();
        fprintf(stderr, "frozen\n");
        KTL::requireProcessConfigWritable();
    },
        ::testing::KilledBySignal(SIGABRT), "^frozen\n$");
    // Freezing before the library was initialised finds the registry closed.
    EXPECT_EXIT({
        CHILD_CHECK(FaultHandlerRegistry::state() == KTL::FaultHandlerRegistryUninitialized);
        KTL::freezeProcessConfig();
    },
        ::testing::KilledBySignal(SIGABRT), "^$");
}

TEST_F(ProcessConfigDeathTest, FreezingCanBeDisabled)
{
    EXPECT_EXIT({
        KTL::initialize();
        addDecliningHandler(FaultKind::AccessFault);
        g_config.freezingDisabled = 1;
        KTL::freezeProcessConfig();
        CHILD_CHECK(!g_config.configFrozen);
        CHILD_CHECK(FaultHandlerRegistry::state() == KTL::FaultHandlerRegistryDispatcherInstalled);
        // The dispatcher is in place for every fault signal.
        for (int signalNumber : { SIGSEGV, SIGBUS, SIGILL, SIGFPE })
            CHILD_CHECK(!signalHasDefaultAction(signalNumber));
        KTL::requireProcessConfigWritable();
        _exit(0);
    },
        ::testing::ExitedWithCode(0), "^$");
}

} // namespace
