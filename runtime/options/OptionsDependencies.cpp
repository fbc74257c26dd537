#include "runtime/options/Options.h"

#include "assembler/CPUFeatures.h"
#include "ktl/core/Allocation.h"
#include "ktl/print/DataLog.h"
#include "runtime/options/OptionsInternal.h"

#include <cmath>
#include <cstdlib>
#include <iterator>

namespace ZVN {

// ---- The thresholds that jitPolicyScale scales ----
//
// The recomputation runs after every set from text, so scaling the values as
// they stand would compound with each run. Each threshold's unscaled value is
// kept instead, and every run scales from it. A threshold whose value is not
// what the last scaling left (it was set since, by text, the environment, the
// embedder's callback or another rule) takes that value as its new unscaled
// one.

namespace {

struct ScaledThreshold {
    OptionID id;
    int32_t floor;
};

constexpr ScaledThreshold scaledThresholds[] = {
    { OptionIDs::thresholdForJITAfterWarmUp, 0 },
    { OptionIDs::thresholdForJITSoon, 0 },
    { OptionIDs::thresholdForOptimizeAfterWarmUp, 1 },
    { OptionIDs::thresholdForOptimizeAfterLongWarmUp, 1 },
    { OptionIDs::thresholdForOptimizeSoon, 1 },
    { OptionIDs::thresholdForFTLOptimizeAfterWarmUp, 2 },
    { OptionIDs::thresholdForFTLOptimizeSoon, 2 },
    { OptionIDs::thresholdForBBQOptimizeAfterWarmUp, 0 },
    { OptionIDs::thresholdForBBQOptimizeSoon, 0 },
    { OptionIDs::thresholdForOMGOptimizeAfterWarmUp, 1 },
    { OptionIDs::thresholdForOMGOptimizeSoon, 1 },
};
constexpr size_t numberOfScaledThresholds = std::size(scaledThresholds);

struct ThresholdRecord {
    int32_t unscaled;
    int32_t lastScaled;
    // False until the first scaling, and again after a set from outside.
    bool scaledValueIsCurrent;
};

ThresholdRecord thresholdRecords[numberOfScaledThresholds];

int32_t& thresholdSlot(OptionID id)
{
    return *static_cast<int32_t*>(Options::slot(id));
}

// Truncation toward zero as the processor's conversion does it: a result
// outside the 32-bit range (or NaN) gives the smallest integer, which the
// floor then replaces.
int32_t truncateToInt32(double value)
{
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool jitPolicyScaleApplies()
{
    return Options::isOverridden(OptionIDs::jitPolicyScale) || Options::jitPolicyScale() != 1.0;
}

void scaleThresholds(double scale)
{
    for (size_t i = 0; i < numberOfScaledThresholds; ++i) {
        ThresholdRecord& record = thresholdRecords[i];
        int32_t& value = thresholdSlot(scaledThresholds[i].id);
        if (!record.scaledValueIsCurrent || value != record.lastScaled)
            record.unscaled = value;
        int32_t scaled = truncateToInt32(record.unscaled * scale);
        if (scaled < scaledThresholds[i].floor)
            scaled = scaledThresholds[i].floor;
        value = scaled;
        record.lastScaled = scaled;
        record.scaledValueIsCurrent = true;
    }
}

// The largest k >= 0 with value * 2^k below 2^31; 0 for values that are not
// positive, for which no doubling ever reaches the bound.
uint32_t largestDoublingBelow2To31(int32_t value)
{
    if (value <= 0)
        return 0;
    uint32_t k = 0;
    while ((static_cast<int64_t>(value) << (k + 1)) < (int64_t(1) << 31))
        ++k;
    return k;
}

} // namespace

void noteOptionStored(OptionID id)
{
    for (size_t i = 0; i < numberOfScaledThresholds; ++i) {
        if (scaledThresholds[i].id == id)
            thresholdRecords[i].scaledValueIsCurrent = false;
    }
}

void forgetScaledThresholds()
{
    for (ThresholdRecord& record : thresholdRecords)
        record = {};
}

// ---- Recomputation ----

static void turnWasmJITTiersOff()
{
    Options::useLLInt() = true;
    Options::useBBQJIT() = false;
    Options::useOMGJIT() = false;
    // SIMD stays on only where the in-place interpreter runs it.
    Options::useWasmSIMD() = Options::useWasmSIMD() && Options::useWasmIPIntSIMD();
    Options::dumpWasmDisassembly() = false;
    Options::dumpBBQDisassembly() = false;
    Options::dumpOMGDisassembly() = false;
}

void Options::deriveDependentOptions()
{
    if (thresholdForGlobalLexicalBindingEpoch() <= 1)
        thresholdForGlobalLexicalBindingEpoch() = UINT32_MAX;

    if (useGdbJITInfo())
        dataLog("useGdbJITInfo should be used with OFFLINE_ASM_ALT_ENTRY", "\n");

    useRandomizingExecutableIslandAllocation() = false;
    useHandlerICInFTL() = false;
    forceUnlinkedDFG() = false;

    if (!allowDoubleShape())
        useJIT() = false;

    if (!useWasm()) {
        useLLInt() = true;
        useBBQJIT() = false;
        useOMGJIT() = false;
        dumpWasmDisassembly() = false;
        dumpBBQDisassembly() = false;
        dumpOMGDisassembly() = false;
        useWasm() = false;
        failToCompileWasmCode() = true;
        useWasmIPInt() = false;
        useWasmIPIntSIMD() = false;
        useWasmFastMemory() = false;
        useWasmFaultSignalHandler() = false;
        numberOfWasmCompilerThreads() = 0;
        useWasmRelaxedSIMD() = false;
        useWasmSIMD() = false;
        useWasmTailCalls() = false;
    }

    bool jitEnabled = useJIT();
    if (!jitEnabled)
        turnWasmJITTiersOff();

    if (!useWasmIPInt())
        thresholdForBBQOptimizeAfterWarmUp() = 0;

    enableWasmDebugger() = false;

    if (jitEnabled) {
        if (dumpDisassembly() || dumpBaselineDisassembly() || dumpDFGDisassembly() || dumpFTLDisassembly()
            || dumpCSSJITDisassembly() || dumpRegExpDisassembly() || dumpWasmDisassembly() || dumpBBQDisassembly()
            || dumpOMGDisassembly() || useProfiler())
            needDisassemblySupport() = true;

        if (useIRDump() && !useJITDump())
            useIRDump() = false;

        if (useSourceCodeDump() && (!useJITDump() || useIRDump()))
            useSourceCodeDump() = false;

        if (jitPolicyScaleApplies()) {
            double& scale = jitPolicyScale();
            if (scale > 1)
                scale = 1;
            else if (scale < 0)
                scale = 0;
            scaleThresholds(scale);
        }

        if (forceEagerCompilation()) {
            thresholdForJITAfterWarmUp() = 10;
            thresholdForJITSoon() = 10;
            thresholdForOptimizeAfterWarmUp() = 20;
            thresholdForOptimizeAfterLongWarmUp() = 20;
            thresholdForOptimizeSoon() = 20;
            thresholdForFTLOptimizeAfterWarmUp() = 20;
            thresholdForFTLOptimizeSoon() = 20;
            maximumEvalCacheableSourceLength() = 150000;
            useConcurrentJIT() = false;
        }

        reoptimizationRetryCounterMax() = largestDoublingBelow2To31(thresholdForOptimizeAfterLongWarmUp());

        if (!CPUFeatures::supportsAVX()) {
            useWasmSIMD() = false;
            forceAllFunctionsToUseSIMD() = false;
        } else if (!useWasmSIMD())
            forceAllFunctionsToUseSIMD() = false;
        else if (!useWasmIPInt())
            forceAllFunctionsToUseSIMD() = true;
    } else {
        turnWasmJITTiersOff();
        useJIT() = false;
        useLOLJIT() = false;
        useFTLJIT() = false;
        useJITCage() = false;
        useConcurrentJIT() = false;
        useBaselineJIT() = false;
        useDFGJIT() = false;
        useRegExpJIT() = false;
        useVUDIZE() = false;
        usePollingTraps() = true;
        dumpBaselineDisassembly() = false;
        dumpDFGDisassembly() = false;
        dumpFTLDisassembly() = false;
        dumpRegExpDisassembly() = false;
        needDisassemblySupport() = false;
        dumpDisassembly() = false;
    }

    if (useLOLJIT())
        forceOSRExitToLLInt() = true;

    if (!useConcurrentGC())
        collectContinuously() = false;

    if (useProfiler())
        useConcurrentJIT() = false;

    if (alwaysUseShadowChicken())
        maximumInliningDepth() = 1;

    if (useZombieMode()) {
        sweepSynchronously() = true;
        scribbleFreeCells() = true;
    }

    static constexpr uint32_t minimumReservedZoneSize = 16384;
    if (reservedZoneSize() < minimumReservedZoneSize)
        reservedZoneSize() = minimumReservedZoneSize;
    // The soft zone must stay above the hard one: the sum saturates instead
    // of wrapping round to a small size.
    uint64_t minimumSoftZone = static_cast<uint64_t>(reservedZoneSize()) + minimumReservedZoneSize;
    if (minimumSoftZone > UINT32_MAX)
        minimumSoftZone = UINT32_MAX;
    if (softReservedZoneSize() < minimumSoftZone)
        softReservedZoneSize() = static_cast<uint32_t>(minimumSoftZone);

    if (!useCodeCache())
        diskCachePath() = nullptr;

    if (randomIntegrityAuditRate() < 0)
        randomIntegrityAuditRate() = 0;
    else if (randomIntegrityAuditRate() > 1)
        randomIntegrityAuditRate() = 1;

    if (verboseVerifyGC())
        verifyGC() = true;

    if (!useMachForExceptions() || useJITCage())
        allowNonSPTagging() = true;

    if (!useWasmFaultSignalHandler())
        useWasmFastMemory() = false;

    if (dumpOptimizationTracing()) {
        printEachDFGFTLInlineCall() = true;
        printEachUnrolledLoop() = true;
    }
}

// ---- Coherence ----

void Options::checkCoherence()
{
    g_config.options.optionsChecked = 1;

    bool coherent = true;
    if (!useLLInt() && !useJIT()) {
        dataLog("INCOHERENT OPTIONS: at least one of useLLInt or useJIT must be true\n");
        coherent = false;
    }
    if (useWasm() && !useWasmIPInt() && !useBBQJIT()) {
        dataLog("INCOHERENT OPTIONS: at least one of useWasmIPInt, or useBBQJIT must be true\n");
        coherent = false;
    }

    static constexpr const char* pointerTaggingMessage = "INCOHERENT OPTIONS: can't restrict pointer tagging to pacibsp and use posix signals";
    if (useProfiler() && useConcurrentJIT()) {
        dataLog("Bytecode profiler is not concurrent JIT safe.", "\n");
        if (!allowNonSPTagging() && !useMachForExceptions())
            dataLog(pointerTaggingMessage);
        abort();
    }
    if (!allowNonSPTagging() && !useMachForExceptions()) {
        dataLog(pointerTaggingMessage);
        abort();
    }
    if (!coherent)
        abort();

    if (dumpOptions())
        logOptionsIfRequested();

    OptionValues* defaults = s_defaultOptionValues;
    s_defaultOptionValues = nullptr;
    if (defaults)
        freeMemory(defaults);
}

} // namespace ZVN
