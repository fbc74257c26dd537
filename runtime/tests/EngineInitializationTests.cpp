#include "assembler/ExecutableAllocator.h"
#include "heap/HeapCrash.h"
#include "runtime/options/Options.h"
#include "runtime/vm/Initialization.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace ZVN {
namespace {

TEST(EngineInitialization, TheJITEnvironmentValueParsesAsASigned32BitNumber)
{
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {
        { "0", 0 },
        { " 0 ", 0 },
        { "1", 1 },
        { "-3", -3 },
        { " 7 \n", 7 },
        { "+12", 12 },
        { "\t\v\f\r9", 9 },
        { "2147483647", 2147483647 },
        { "-2147483648", INT32_MIN },
        { "abc", std::nullopt },
        { "+", std::nullopt },
        { "", std::nullopt },
        { "99999999999", std::nullopt },
        { "2147483648", std::nullopt },
        { "1x", std::nullopt },
        { "--1", std::nullopt },
        { "1 2", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseJITEnvironmentValue(c.text), c.value) << '"' << c.text << '"';
}

// Runs the engine's initialisation in a child with the variable set (or
// unset, for null) and prints what it decided.
static void initializeAndReport(const char* variable, bool useJITOnEntry)
{
    if (variable)
        setenv("ZorvaneUseJIT", variable, 1);
    else
        unsetenv("ZorvaneUseJIT");
    static int calls;
    Options::InitializationCallback callback { [](void*) {
                                                  ++calls;
                                              },
        nullptr };
    if (!useJITOnEntry)
        setenv("ZVN_useJIT", "false", 1);
    initialize(callback);
    initialize(callback);
    fprintf(stderr, "useJIT %d jitUsable %d pool %d callbacks %d initialized %d\n", Options::useJIT(), g_config.jitUsable,
        ExecutableAllocator::pool() != nullptr, calls, g_config.engineInitialized);
    exit(0);
}

// The children must start from a process whose engine was never
// initialised, whatever ran before in this one: each re-runs the program.
TEST(EngineInitialization, TheJITIsUsableOnlyWithoutAZeroOrUnparsableVariable)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* text : { "0", " 0 ", "abc", "+", "99999999999", "" }) {
        EXPECT_EXIT(initializeAndReport(text, true), testing::ExitedWithCode(0),
            "useJIT 0 jitUsable 0 pool 0 callbacks 1 initialized 1\n")
            << '"' << text << '"';
    }
    for (const char* text : { "1", "-3", " 7 \n", static_cast<const char*>(nullptr) }) {
        EXPECT_EXIT(initializeAndReport(text, true), testing::ExitedWithCode(0),
            "useJIT 1 jitUsable 1 pool 1 callbacks 1 initialized 1\n")
            << (text ? text : "unset");
    }
    // With the JIT off on entry the variable is not even read.
    EXPECT_EXIT(initializeAndReport("1", false), testing::ExitedWithCode(0),
        "useJIT 0 jitUsable 0 pool 0 callbacks 1 initialized 1\n");
}

TEST(EngineInitialization, ASecondRunOfTheBodyEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        setCrashReasonObserverForTesting([](int reason) { fprintf(stderr, "crash reason %d\n", reason); });
        g_config.engineInitialized = 1;
        initialize();
    },
        testing::KilledBySignal(SIGABRT), "crash reason 158\n");
}

} // namespace
} // namespace ZVN
