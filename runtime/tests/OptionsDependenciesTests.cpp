#include "runtime/tests/OptionsTestSupport.h"

#include "assembler/CPUFeatures.h"

#include <csignal>

namespace ZVN {
namespace {

using DependentOptions = OptionsTest;

void set(const char* text)
{
    ASSERT_TRUE(Options::setOptionFromText(text)) << text;
}

TEST_F(DependentOptions, JITOffTurnsEveryTierOffAndStaysCoherent)
{
    for (const char* cause : { "useJIT=false", "allowDoubleShape=false" }) {
        initializeWithoutEnvironment();
        set("dumpDFGDisassembly=true");
        set("useLLInt=false");
        set(cause);
        SCOPED_TRACE(cause);
        EXPECT_FALSE(Options::useJIT());
        EXPECT_TRUE(Options::useLLInt());
        for (bool value : { Options::useBaselineJIT(), Options::useDFGJIT(), Options::useFTLJIT(), Options::useLOLJIT(),
                 Options::useRegExpJIT(), Options::useVUDIZE(), Options::useBBQJIT(), Options::useOMGJIT(),
                 Options::useConcurrentJIT(), Options::useJITCage(), Options::dumpDFGDisassembly(),
                 Options::needDisassemblySupport(), Options::dumpDisassembly() })
            EXPECT_FALSE(value);
        EXPECT_TRUE(Options::usePollingTraps());
        Options::checkCoherence();
        EXPECT_EQ(g_config.options.optionsChecked, 1);
        EXPECT_EQ(Options::defaultOptionValues(), nullptr);
    }
}

TEST_F(DependentOptions, WasmOffTurnsItsTiersAndMemoryOff)
{
    set("useWasm=false");
    EXPECT_TRUE(Options::failToCompileWasmCode());
    EXPECT_EQ(Options::numberOfWasmCompilerThreads(), 0u);
    EXPECT_FALSE(Options::useWasmIPInt());
    EXPECT_FALSE(Options::useBBQJIT());
    EXPECT_FALSE(Options::useWasmFaultSignalHandler());
    EXPECT_FALSE(Options::useWasmFastMemory());
    EXPECT_FALSE(Options::useWasmSIMD());
    // No IPInt leaves the BBQ tier-up threshold at 0.
    EXPECT_EQ(Options::thresholdForBBQOptimizeAfterWarmUp(), 0);
}

TEST_F(DependentOptions, JITPolicyScaleFromTextScalesOnceToTheFloors)
{
    set("thresholdForFTLOptimizeSoon=3");
    set("thresholdForOMGOptimizeSoon=1");
    set("jitPolicyScale=0.5");
    auto expectHalved = [] {
        EXPECT_EQ(Options::thresholdForJITAfterWarmUp(), 250);
        EXPECT_EQ(Options::thresholdForJITSoon(), 50);
        EXPECT_EQ(Options::thresholdForOptimizeAfterWarmUp(), 500);
        EXPECT_EQ(Options::thresholdForOptimizeAfterLongWarmUp(), 500);
        EXPECT_EQ(Options::thresholdForOptimizeSoon(), 500);
        EXPECT_EQ(Options::thresholdForFTLOptimizeAfterWarmUp(), 32000);
        EXPECT_EQ(Options::thresholdForFTLOptimizeSoon(), 2); // 1 raised to its floor
        EXPECT_EQ(Options::thresholdForBBQOptimizeAfterWarmUp(), 75);
        EXPECT_EQ(Options::thresholdForBBQOptimizeSoon(), 25);
        EXPECT_EQ(Options::thresholdForOMGOptimizeAfterWarmUp(), 25000);
        EXPECT_EQ(Options::thresholdForOMGOptimizeSoon(), 1); // 0 raised to its floor
    };
    expectHalved();
    // Later recomputations, from unrelated sets or the same scale again, do
    // not scale again.
    set("useTailCalls=false");
    set("jitPolicyScale=0.5");
    Options::deriveDependentOptions();
    expectHalved();
    // A threshold set afterwards is scaled from its new value.
    set("thresholdForJITAfterWarmUp=100");
    EXPECT_EQ(Options::thresholdForJITAfterWarmUp(), 50);
    // A threshold set to what the scaling had left is still taken as unscaled.
    set("thresholdForJITSoon=50");
    EXPECT_EQ(Options::thresholdForJITSoon(), 25);
    // A new scale applies to the unscaled values.
    set("jitPolicyScale=0.25");
    EXPECT_EQ(Options::thresholdForOptimizeSoon(), 250);
    EXPECT_EQ(Options::thresholdForJITAfterWarmUp(), 25);
}

TEST_F(DependentOptions, JITPolicyScaleIsClampedAndTheDefaultChangesNothing)
{
    set("thresholdForOptimizeSoon=0");
    EXPECT_EQ(Options::thresholdForOptimizeSoon(), 0) << "the default scale does not apply the floors";
    set("jitPolicyScale=2");
    EXPECT_EQ(Options::jitPolicyScale(), 1.0);
    EXPECT_EQ(Options::thresholdForOptimizeSoon(), 1);
    EXPECT_EQ(Options::thresholdForJITAfterWarmUp(), 500);
    set("jitPolicyScale=-3");
    EXPECT_EQ(Options::jitPolicyScale(), 0.0);
    EXPECT_EQ(Options::thresholdForJITAfterWarmUp(), 0);
    EXPECT_EQ(Options::thresholdForFTLOptimizeAfterWarmUp(), 2);
}

TEST_F(DependentOptions, JITPolicyScaleSetOutsideTheTextSetterIsHonoured)
{
    Options::jitPolicyScale() = 0.1;
    Options::deriveDependentOptions();
    Options::deriveDependentOptions();
    EXPECT_EQ(Options::thresholdForOptimizeAfterWarmUp(), 100);
    EXPECT_EQ(Options::thresholdForJITAfterWarmUp(), 50);
}

TEST_F(DependentOptions, EagerCompilationFixesThresholds)
{
    set("jitPolicyScale=0.5");
    set("forceEagerCompilation=true");
    int32_t expected[] = { 10, 10, 20, 20, 20, 20, 20 };
    int32_t actual[] = { Options::thresholdForJITAfterWarmUp(), Options::thresholdForJITSoon(),
        Options::thresholdForOptimizeAfterWarmUp(), Options::thresholdForOptimizeAfterLongWarmUp(),
        Options::thresholdForOptimizeSoon(), Options::thresholdForFTLOptimizeAfterWarmUp(),
        Options::thresholdForFTLOptimizeSoon() };
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), std::begin(actual)));
    EXPECT_EQ(Options::maximumEvalCacheableSourceLength(), 150000u);
    EXPECT_FALSE(Options::useConcurrentJIT());
    EXPECT_EQ(Options::reoptimizationRetryCounterMax(), 26u);
}

TEST_F(DependentOptions, RetryCounterMaxIsTheLargestDoublingBelow2To31)
{
    struct Case {
        const char* longWarmUp;
        uint32_t expected;
    } cases[] = {
        { "1000", 21 },
        { "20", 26 },
        { "1", 30 },
        { "2147483647", 0 },
        { "1073741824", 0 },
        { "1073741823", 1 },
        // Thresholds that are not positive never reach the bound by doubling.
        { "0", 0 },
        { "-5", 0 },
        { "-2147483648", 0 },
    };
    for (auto& test : cases) {
        std::string text = std::string("thresholdForOptimizeAfterLongWarmUp=") + test.longWarmUp;
        set(text.c_str());
        EXPECT_EQ(Options::reoptimizationRetryCounterMax(), test.expected) << test.longWarmUp;
    }
}

TEST_F(DependentOptions, LimitsAndClamps)
{
    set("reservedZoneSize=4096");
    set("softReservedZoneSize=20000");
    EXPECT_EQ(Options::reservedZoneSize(), 16384u);
    EXPECT_EQ(Options::softReservedZoneSize(), 32768u);
    // The soft zone never wraps below the hard one.
    set("reservedZoneSize=4294967000");
    EXPECT_EQ(Options::softReservedZoneSize(), 4294967295u);

    set("randomIntegrityAuditRate=5");
    EXPECT_EQ(Options::randomIntegrityAuditRate(), 1.0);
    set("randomIntegrityAuditRate=-1");
    EXPECT_EQ(Options::randomIntegrityAuditRate(), 0.0);

    set("thresholdForGlobalLexicalBindingEpoch=1");
    EXPECT_EQ(Options::thresholdForGlobalLexicalBindingEpoch(), 4294967295u);
    set("thresholdForGlobalLexicalBindingEpoch=2");
    EXPECT_EQ(Options::thresholdForGlobalLexicalBindingEpoch(), 2u);

    set("alwaysUseShadowChicken=true");
    EXPECT_EQ(Options::maximumInliningDepth(), 1u);
    set("useZombieMode=true");
    EXPECT_TRUE(Options::sweepSynchronously() && Options::scribbleFreeCells());
    set("verboseVerifyGC=true");
    EXPECT_TRUE(Options::verifyGC());
    set("useConcurrentGC=false");
    set("collectContinuously=true");
    EXPECT_FALSE(Options::collectContinuously());
    set("useLOLJIT=true");
    EXPECT_TRUE(Options::forceOSRExitToLLInt());
    set("dumpOptimizationTracing=true");
    EXPECT_TRUE(Options::printEachDFGFTLInlineCall() && Options::printEachUnrolledLoop());
    set("useProfiler=true");
    EXPECT_FALSE(Options::useConcurrentJIT());
    EXPECT_TRUE(Options::needDisassemblySupport());
    set("useRandomizingExecutableIslandAllocation=true");
    EXPECT_FALSE(Options::useRandomizingExecutableIslandAllocation());
    g_config.restrictedOptionsAllowed = 1;
    set("diskCachePath=/x");
    set("useCodeCache=false");
    EXPECT_EQ(Options::diskCachePath(), nullptr);
}

TEST_F(DependentOptions, DumpFilesNeedTheJITDump)
{
    set("useIRDump=true");
    EXPECT_FALSE(Options::useIRDump());
    set("useSourceCodeDump=true");
    EXPECT_FALSE(Options::useSourceCodeDump());
    set("useJITDump=true");
    set("useSourceCodeDump=true");
    EXPECT_TRUE(Options::useSourceCodeDump());
    set("useIRDump=true");
    EXPECT_TRUE(Options::useIRDump());
    EXPECT_FALSE(Options::useSourceCodeDump());
}

TEST_F(DependentOptions, WasmSIMDFollowsTheProcessor)
{
    {
        ScopedCPUFeatureOverride noAVX(allCPUFeatures & ~cpuFeatureBit(CPUFeature::AVX));
        set("forceAllFunctionsToUseSIMD=true");
        EXPECT_FALSE(Options::useWasmSIMD());
        EXPECT_FALSE(Options::forceAllFunctionsToUseSIMD());
    }
    {
        ScopedCPUFeatureOverride withAVX(allCPUFeatures);
        initializeWithoutEnvironment();
        EXPECT_TRUE(Options::useWasmSIMD());
        EXPECT_FALSE(Options::forceAllFunctionsToUseSIMD());
        set("useWasmIPInt=false");
        EXPECT_TRUE(Options::forceAllFunctionsToUseSIMD());
        set("useWasmSIMD=false");
        EXPECT_FALSE(Options::forceAllFunctionsToUseSIMD());
    }
    {
        // Without the JIT the processor is not asked; SIMD stays only with
        // the interpreter's SIMD.
        ScopedCPUFeatureOverride withAVX(allCPUFeatures);
        initializeWithoutEnvironment();
        ScopedCPUFeatureOverride noAVX(0);
        set("useJIT=false");
        EXPECT_TRUE(Options::useWasmSIMD());
        set("useWasmIPIntSIMD=false");
        EXPECT_FALSE(Options::useWasmSIMD());
    }
}

TEST_F(DependentOptions, GdbJITInfoWarns)
{
    testing::internal::CaptureStderr();
    set("useGdbJITInfo=true");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "useGdbJITInfo should be used with OFFLINE_ASM_ALT_ENTRY\n");
    EXPECT_TRUE(Options::useGdbJITInfo());
}

// ---- Coherence ----

using OptionsCoherence = OptionsTest;

TEST_F(OptionsCoherence, IncoherentCombinationsEndTheProcess)
{
    EXPECT_EXIT({
        set("useWasmIPInt=false");
        set("useBBQJIT=false");
        Options::checkCoherence();
    },
        testing::KilledBySignal(SIGABRT), "^INCOHERENT OPTIONS: at least one of useWasmIPInt, or useBBQJIT must be true\n$");

    EXPECT_EXIT({
        Options::useLLInt() = false;
        Options::useJIT() = false;
        Options::checkCoherence();
    },
        testing::KilledBySignal(SIGABRT), "^INCOHERENT OPTIONS: at least one of useLLInt or useJIT must be true\n$");

    EXPECT_EXIT({
        Options::useProfiler() = true;
        Options::useConcurrentJIT() = true;
        Options::checkCoherence();
    },
        testing::KilledBySignal(SIGABRT), "^Bytecode profiler is not concurrent JIT safe.\n$");

    EXPECT_EXIT({
        Options::useProfiler() = true;
        Options::useConcurrentJIT() = true;
        Options::allowNonSPTagging() = false;
        Options::checkCoherence();
    },
        testing::KilledBySignal(SIGABRT), "^Bytecode profiler is not concurrent JIT safe.\nINCOHERENT OPTIONS: can't restrict pointer tagging to pacibsp and use posix signals$");

    EXPECT_EXIT({
        Options::allowNonSPTagging() = false;
        Options::checkCoherence();
    },
        testing::KilledBySignal(SIGABRT), "^INCOHERENT OPTIONS: can't restrict pointer tagging to pacibsp and use posix signals$");
}

TEST_F(OptionsCoherence, CoherentOptionsAreMarkedDumpedAndLoseTheirDefaults)
{
    set("dumpOptions=1");
    testing::internal::CaptureStderr();
    Options::checkCoherence();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Modified ZVN options:\n   dumpOptions=1 (default: 0)\n");
    EXPECT_EQ(g_config.options.optionsChecked, 1);
    EXPECT_EQ(Options::defaultOptionValues(), nullptr);
    // Later dumps can no longer show defaults.
    StringBuilder builder;
    Options::dumpOneOption(builder, OptionDumpLevel::All, OptionIDs::dumpOptions, "", "", true);
    EXPECT_EQ(builtText(builder), "dumpOptions=1");
}

} // namespace
} // namespace ZVN
