#include "runtime/tests/OptionsTestSupport.h"

namespace ZVN {
namespace {

using OptionsFromEnvironment = OptionsTest;

// Initialises from the environment and returns what went to standard error.
std::string initializeAndCaptureWarnings(OptionsInitializationCallback callback = {})
{
    testing::internal::CaptureStderr();
    g_config.environmentOptionsDisabled = 0;
    Options::initialize(callback);
    return testing::internal::GetCapturedStderr();
}

TEST_F(OptionsFromEnvironment, ValuesByTypeWithoutMarking)
{
    ScopedEnvironment environment {
        { "ZVN_useJIT", "false" },
        { "ZVN_dumpOptions", "2" },
        { "ZVN_numberOfGCMarkers", "12abc" },
        { "ZVN_gcPauseScale", " 0.25" },
        { "ZVN_thresholdForValueProfilePredictions", "-3" },
        { "ZVN_forceRAMSize", "123456789012" },
        { "ZVN_configFile", "abc" },
        { "ZVN_jitDumpDirectory", "" },
        { "ZVN_logGC", "Verbose" },
        { "ZVN_useOSLog", "info" },
        { "ZVN_bytecodeRangeToJITCompile", "!5" },
    };
    EXPECT_EQ(initializeAndCaptureWarnings(), "");
    EXPECT_FALSE(Options::useJIT());
    EXPECT_FALSE(Options::useBaselineJIT());
    EXPECT_EQ(Options::dumpOptions(), 2u);
    EXPECT_EQ(Options::numberOfGCMarkers(), 12u);
    EXPECT_EQ(Options::gcPauseScale(), 0.25);
    EXPECT_EQ(Options::thresholdForValueProfilePredictions(), -3);
    EXPECT_EQ(Options::forceRAMSize(), 123456789012u);
    EXPECT_STREQ(Options::configFile(), "abc");
    EXPECT_NE(Options::configFile(), getenv("ZVN_configFile"));
    EXPECT_EQ(Options::jitDumpDirectory(), nullptr);
    EXPECT_EQ(Options::logGC(), GCLogLevel::Verbose);
    EXPECT_EQ(Options::useOSLog(), OSLogLevel::Info);
    EXPECT_EQ(valueText("bytecodeRangeToJITCompile"), "!5");
    EXPECT_FALSE(Options::bytecodeRangeToJITCompile().isInRange(5));
    EXPECT_TRUE(Options::bytecodeRangeToJITCompile().isInRange(6));
    for (unsigned word = 0; word < Options::numberOfOverriddenWords; ++word)
        EXPECT_EQ(Options::overriddenOptions()[word], 0u);
}

TEST_F(OptionsFromEnvironment, RefusedValuesWarnInTableOrderAndKeepTheirValue)
{
    ScopedEnvironment environment {
        { "ZVN_dumpOptions", "two" },
        { "ZVN_gcMaxHeapSize", "" },
        { "ZVN_useDollarVM", "true" },
        { "ZVN_traceLLIntExecution", "false" },
        { "ZVN_bytecodeRangeToDFGCompile", "9:3" },
        { "ZVN_useLLInt", "maybe" },
        { "ZVN_disableGC", "maybe" },
        { "ZVN_enableDollarVM", "true" },
    };
    EXPECT_EQ(initializeAndCaptureWarnings(),
        "WARNING: failed to parse ZVN_dumpOptions=two\n"
        "WARNING: failed to parse ZVN_useLLInt=maybe\n"
        "WARNING: failed to parse ZVN_bytecodeRangeToDFGCompile=9:3\n"
        "WARNING: failed to parse ZVN_gcMaxHeapSize=\n"
        "WARNING: failed to parse ZVN_useDollarVM=true\n"
        "WARNING: failed to parse ZVN_traceLLIntExecution=false\n"
        "WARNING: failed to parse ZVN_disableGC=maybe\n"
        "WARNING: failed to parse ZVN_enableDollarVM=true\n");
    EXPECT_EQ(Options::dumpOptions(), 0u);
    EXPECT_EQ(Options::gcMaxHeapSize(), 0u);
    EXPECT_FALSE(Options::useDollarVM());
    EXPECT_EQ(Options::bytecodeRangeToDFGCompile().state, LimitRange::Unset);
    EXPECT_TRUE(Options::useLLInt());
    EXPECT_TRUE(Options::useGC());
}

TEST_F(OptionsFromEnvironment, RestrictedNeedTheByteUnavailableNever)
{
    ScopedEnvironment environment {
        { "ZVN_useDollarVM", "true" },
        { "ZVN_maxSingleAllocationSize", "100" },
    };
    g_config.restrictedOptionsAllowed = 1;
    EXPECT_EQ(initializeAndCaptureWarnings(), "WARNING: failed to parse ZVN_maxSingleAllocationSize=100\n");
    EXPECT_TRUE(Options::useDollarVM());
    EXPECT_EQ(Options::maxSingleAllocationSize(), 0u);
}

TEST_F(OptionsFromEnvironment, RangeVariables)
{
    {
        ScopedEnvironment environment { { "ZVN_wasmFunctionIndexRangeToCompile", "3:9" } };
        EXPECT_EQ(initializeAndCaptureWarnings(), "");
        EXPECT_EQ(Options::wasmFunctionIndexRangeToCompile().state, LimitRange::Normal);
        EXPECT_STREQ(Options::wasmFunctionIndexRangeToCompile().text, "3:9");
    }
    {
        ScopedEnvironment environment { { "ZVN_wasmFunctionIndexRangeToCompile", "<null>" } };
        EXPECT_EQ(initializeAndCaptureWarnings(), "");
        EXPECT_EQ(Options::wasmFunctionIndexRangeToCompile().state, LimitRange::Unset);
        EXPECT_EQ(Options::wasmFunctionIndexRangeToCompile().text, nullptr);
    }
    LimitRange range { LimitRange::Normal, "1:2", 1, 2 };
    ScopedEnvironment environment { { "ZVN_someRange", "abc" } };
    testing::internal::CaptureStderr();
    Options::applyRangeEnvironmentVariable(range, "ZVN_someRange");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: failed to parse ZVN_someRange=abc\n");
    EXPECT_EQ(range.state, LimitRange::Normal);
    EXPECT_STREQ(range.text, "1:2");
}

TEST_F(OptionsFromEnvironment, NamesAreCaseSensitive)
{
    ScopedEnvironment environment { { "ZVN_USEJIT", "false" }, { "zvn_useJIT", "false" }, { "ZVN_DISABLEGC", "true" } };
    EXPECT_EQ(initializeAndCaptureWarnings(), "");
    EXPECT_TRUE(Options::useJIT());
    EXPECT_TRUE(Options::useGC());
}

TEST_F(OptionsFromEnvironment, LegacyNamesComeLastAndMark)
{
    ScopedEnvironment environment {
        { "ZVN_enableTailCalls", "false" },
        { "ZVN_useTailCalls", "true" },
        { "ZVN_disableGC", "1" },
        { "ZVN_maximumFTLCandidateInstructionCount", "77" },
    };
    EXPECT_EQ(initializeAndCaptureWarnings(), "");
    EXPECT_FALSE(Options::useTailCalls());
    EXPECT_FALSE(Options::useGC());
    EXPECT_EQ(Options::maximumFTLCandidateBytecodeCost(), 77u);
    // Legacy names go through the text setter, which marks.
    EXPECT_TRUE(Options::isOverridden(OptionIDs::useTailCalls));
    EXPECT_TRUE(Options::isOverridden(OptionIDs::useGC));
    EXPECT_FALSE(Options::isOverridden(OptionIDs::useJIT));
}

TEST_F(OptionsFromEnvironment, DisabledEnvironmentReadsNothingButStillCallsBack)
{
    ScopedEnvironment environment { { "ZVN_useJIT", "false" }, { "ZVN_disableGC", "true" } };
    bool called = false;
    g_config.environmentOptionsDisabled = 1;
    testing::internal::CaptureStderr();
    Options::initialize({ [](void* context) {
                             *static_cast<bool*>(context) = true;
                             Options::useLLInt() = false;
                             Options::useJIT() = false;
                         },
        &called });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(called);
    EXPECT_TRUE(Options::useGC());
    // The recomputation ran after the callback.
    EXPECT_TRUE(Options::useLLInt());
}

TEST_F(OptionsFromEnvironment, ApplyEnvironmentVariableTriesCurrentThenLegacyNames)
{
    ScopedEnvironment environment {
        { "ZVN_useTailCalls", "no" },
        { "ZVN_objectsAreImmortal", "yes" },
        { "ZVN_noSuchThing", "1" },
    };
    testing::internal::CaptureStderr();
    Options::applyEnvironmentVariable("ZVN_useTailCalls");
    Options::applyEnvironmentVariable("ZVN_objectsAreImmortal");
    Options::applyEnvironmentVariable("ZVN_noSuchThing");
    Options::applyEnvironmentVariable("ZVN_absentVariable");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: failed to parse ZVN_noSuchThing=1\n");
    EXPECT_FALSE(Options::useTailCalls());
    EXPECT_TRUE(Options::useImmortalObjects());
    EXPECT_TRUE(Options::isOverridden(OptionIDs::useTailCalls));
}

TEST_F(OptionsFromEnvironment, BytesAboveASCIIReachTextSetOptionsAsUTF8)
{
    ScopedEnvironment environment { { "ZVN_configFile", "caf\xE9" } };
    Options::applyEnvironmentVariable("ZVN_configFile");
    EXPECT_STREQ(Options::configFile(), "caf\xC3\xA9");
    // The environment step itself stores the bytes as they are.
    initializeAndCaptureWarnings();
    EXPECT_STREQ(Options::configFile(), "caf\xE9");
}

TEST_F(OptionsFromEnvironment, JITPolicyScaleFromTheEnvironmentApplies)
{
    ScopedEnvironment environment { { "ZVN_jitPolicyScale", "0.5" }, { "ZVN_thresholdForJITSoon", "40" } };
    EXPECT_EQ(initializeAndCaptureWarnings(), "");
    EXPECT_FALSE(Options::isOverridden(OptionIDs::jitPolicyScale));
    EXPECT_EQ(Options::thresholdForJITAfterWarmUp(), 250);
    EXPECT_EQ(Options::thresholdForJITSoon(), 20);
    EXPECT_EQ(Options::thresholdForFTLOptimizeAfterWarmUp(), 32000);
    // Recomputing again, as engine initialisation may, does not compound.
    Options::deriveDependentOptions();
    EXPECT_EQ(Options::thresholdForJITAfterWarmUp(), 250);
    ASSERT_TRUE(Options::setOptionFromText("useTailCalls=false"));
    EXPECT_EQ(Options::thresholdForJITSoon(), 20);
}

TEST_F(OptionsFromEnvironment, NonPositiveLongWarmUpThresholdStillEndsTheRecomputation)
{
    for (const char* value : { "0", "-1", "-2147483648" }) {
        ScopedEnvironment environment { { "ZVN_thresholdForOptimizeAfterLongWarmUp", value } };
        EXPECT_EQ(initializeAndCaptureWarnings(), "");
        EXPECT_EQ(Options::reoptimizationRetryCounterMax(), 0u) << value;
    }
}

} // namespace
} // namespace ZVN
