#include "runtime/tests/OptionsTestSupport.h"

#include <cctype>
#include <cmath>
#include <set>
#include <thread>

namespace ZVN {
namespace {

// ---- The table ----

TEST(OptionTable, EveryNameFindsItsOwnSlotWhateverTheCase)
{
    for (OptionID id = 0; id < Options::numberOfOptions; ++id) {
        const OptionDescriptor& entry = Options::descriptor(id);
        ASSERT_EQ(entry.nameLength, strlen(entry.name) + 1);
        EXPECT_EQ(Options::findOption(entry.name, strlen(entry.name)), id) << entry.name;
        std::string upper(entry.name);
        for (char& c : upper)
            c = static_cast<char>(toupper(c));
        EXPECT_EQ(Options::findOption(upper.c_str(), upper.size()), id) << upper;
        if (entry.description)
            EXPECT_EQ(entry.descriptionLength, strlen(entry.description) + 1);
        else
            EXPECT_EQ(entry.descriptionLength, 0u);
    }
    // Names are unique even without regard to case.
    std::set<std::string> folded;
    for (OptionID id = 0; id < Options::numberOfOptions; ++id) {
        std::string name(Options::descriptor(id).name);
        for (char& c : name)
            c = static_cast<char>(tolower(c));
        EXPECT_TRUE(folded.insert(name).second) << name;
    }
    EXPECT_FALSE(Options::findOption("useJI", 5));
    EXPECT_FALSE(Options::findOption("useJITx", 7));
    EXPECT_FALSE(Options::findOption("", 0));
}

TEST(OptionTable, SlotsAndAccessorsAreTheRecordFields)
{
    EXPECT_EQ(Options::slot(OptionIDs::useWasm), &g_config.options.useWasm);
    EXPECT_EQ(Options::slot(OptionIDs::exitOnResourceExhaustion), &g_config.options.exitOnResourceExhaustion);
    EXPECT_EQ(&Options::gcMaxHeapSize(), &g_config.options.gcMaxHeapSize);
    EXPECT_EQ(Options::descriptor(OptionIDs::useKernTCSM).offset, offsetof(OptionValues, useKernTCSM));
    EXPECT_EQ(Options::descriptor(OptionIDs::useTrustedTypes).offset, offsetof(OptionValues, useTrustedTypes));
    // The first four ids, and some others whose place the catalogue fixes.
    EXPECT_EQ(OptionIDs::useKernTCSM, 0);
    EXPECT_EQ(OptionIDs::configFile, 3);
    EXPECT_EQ(OptionIDs::jitPolicyScale, 284);
    EXPECT_EQ(OptionIDs::exitOnResourceExhaustion, 387);
    EXPECT_EQ(OptionIDs::useWasmFaultSignalHandler, 556);
    EXPECT_EQ(OptionIDs::useTrustedTypes, 607);
    EXPECT_EQ(Options::descriptor(OptionIDs::logGC).type, OptionType::GCLogLevel);
    EXPECT_EQ(Options::descriptor(OptionIDs::useDollarVM).availability, OptionAvailability::Restricted);
    EXPECT_EQ(Options::descriptor(OptionIDs::traceLLIntSlowPath).availability, OptionAvailability::Unavailable);
}

TEST(OptionTable, DescriptionsQuoteTheCatalogue)
{
    struct Case {
        OptionID id;
        const char* description;
    } cases[] = {
        { OptionIDs::useJIT, "allows the executable pages to be allocated for JIT and thunks if true" },
        { OptionIDs::logGC, "debugging option to log GC activity (0 = None, 1 = Basic, 2 = Verbose)" },
        { OptionIDs::bytecodeRangeToDFGCompile, "bytecode size range to allow DFG compilation on, e.g. 1:100" },
        { OptionIDs::wasmFunctionIndexRangeToCompile, "wasm function index range to allow compilation on, e.g. 1:100" },
        { OptionIDs::dumpBytecodeOptimizer, "dump the bytecode optimizer IR" },
        { OptionIDs::disallowMixedWasmExceptions, "Disallow using both legacy and modern (try_table) wasm exception specs in the same module." },
        { OptionIDs::useLazyRegExpPatternConstruction, nullptr },
        { OptionIDs::useSharedArrayBuffer, nullptr },
        { OptionIDs::useTrustedTypes, nullptr },
    };
    for (auto& test : cases) {
        const OptionDescriptor& entry = Options::descriptor(test.id);
        if (test.description)
            EXPECT_STREQ(entry.description, test.description) << entry.name;
        else
            EXPECT_EQ(entry.description, nullptr) << entry.name;
    }
    unsigned described = 0;
    for (OptionID id = 0; id < Options::numberOfOptions; ++id)
        described += !!Options::descriptor(id).description;
    EXPECT_EQ(described, 291u);
}

TEST(OptionTable, RecordStartsOutHoldingTheCatalogueDefaults)
{
    // Code that runs before option initialisation reads these.
    constexpr OptionsRecord fresh {};
    static_assert(!fresh.exitOnResourceExhaustion && fresh.useWasm && fresh.useWasmFaultSignalHandler);
    static_assert(fresh.thresholdForGlobalLexicalBindingEpoch == 4294967295u);
    static_assert(fresh.minEdenToOldGenerationRatio == 0.3333333333333333);
    static_assert(fresh.earlyReturnFromInfiniteLoopsLimit == 1300000000u);
    static_assert(fresh.bytecodeRangeToJITCompile.state == LimitRange::Unset);
    static_assert(!fresh.configFile && fresh.logGC == GCLogLevel::None && fresh.useOSLog == OSLogLevel::None);
}

TEST(LimitRange, AdmitsByState)
{
    struct Case {
        LimitRange range;
        uint32_t value;
        bool admitted;
    } cases[] = {
        { unsetLimitRange, 0, true },
        { unsetLimitRange, UINT32_MAX, true },
        { { LimitRange::Invalid, nullptr, 5, 5 }, 7, true },
        { { LimitRange::Normal, nullptr, 5, 5 }, 5, true },
        { { LimitRange::Normal, nullptr, 5, 5 }, 4, false },
        { { LimitRange::Normal, nullptr, 5, 5 }, 6, false },
        { { LimitRange::Inverted, nullptr, 5, 5 }, 5, false },
        { { LimitRange::Inverted, nullptr, 5, 5 }, 4, true },
        { { LimitRange::Inverted, nullptr, 5, 5 }, UINT32_MAX, true },
        { { LimitRange::Normal, nullptr, 10, 20 }, 20, true },
        { { LimitRange::Normal, nullptr, 10, 20 }, 21, false },
    };
    for (auto& test : cases)
        EXPECT_EQ(test.range.isInRange(test.value), test.admitted) << test.range.state << " " << test.value;
}

// ---- Value grammars ----

TEST(OptionValueParsers, WordsMatchTheWholeTextIgnoringCase)
{
    EXPECT_EQ(parseBoolOptionValue("TRUE"), true);
    EXPECT_EQ(parseBoolOptionValue("Yes"), true);
    EXPECT_EQ(parseBoolOptionValue("1"), true);
    EXPECT_EQ(parseBoolOptionValue("nO"), false);
    EXPECT_EQ(parseBoolOptionValue("0"), false);
    for (const char* refused : { "on", " true", "true ", "01", "", "yes!", "t" })
        EXPECT_FALSE(parseBoolOptionValue(refused)) << refused;

    EXPECT_EQ(parseGCLogLevel("NO"), GCLogLevel::None);
    EXPECT_EQ(parseGCLogLevel("true"), GCLogLevel::Basic);
    EXPECT_EQ(parseGCLogLevel("Verbose"), GCLogLevel::Verbose);
    EXPECT_EQ(parseGCLogLevel("2"), GCLogLevel::Verbose);
    EXPECT_FALSE(parseGCLogLevel("3"));

    EXPECT_EQ(parseOSLogLevel("false"), OSLogLevel::None);
    EXPECT_EQ(parseOSLogLevel("DEFAULT"), OSLogLevel::Default);
    EXPECT_EQ(parseOSLogLevel("info"), OSLogLevel::Info);
    EXPECT_EQ(parseOSLogLevel("debug"), OSLogLevel::Debug);
    EXPECT_EQ(parseOSLogLevel("1"), OSLogLevel::Error);
    EXPECT_EQ(parseOSLogLevel("Fault"), OSLogLevel::Fault);
    EXPECT_FALSE(parseOSLogLevel("no"));
    EXPECT_FALSE(parseOSLogLevel("2"));
}

TEST(OptionValueParsers, LimitRangeGrammar)
{
    struct Case {
        const char* text;
        bool parses;
        int32_t state;
        uint32_t low;
        uint32_t high;
    } cases[] = {
        { "<null>", true, LimitRange::Unset, 0, 0 },
        { "10:20", true, LimitRange::Normal, 10, 20 },
        { "!10:20", true, LimitRange::Inverted, 10, 20 },
        { "7", true, LimitRange::Normal, 7, 7 },
        { "7:", true, LimitRange::Normal, 7, 7 },
        { "5x", true, LimitRange::Normal, 5, 5 },
        { " 3:4", true, LimitRange::Normal, 3, 4 },
        { "!5", true, LimitRange::Inverted, 5, 5 },
        { "20:10", false, 0, 0, 0 },
        { "", false, 0, 0, 0 },
        { "!", false, 0, 0, 0 },
        { "x", false, 0, 0, 0 },
        { "<NULL>", false, 0, 0, 0 },
    };
    for (auto& test : cases) {
        LimitRange range { 99, nullptr, 1, 2 };
        ASSERT_EQ(LimitRange::parse(test.text, range), test.parses) << test.text;
        if (!test.parses) {
            EXPECT_EQ(range.state, 99) << "a refused text leaves the range alone: " << test.text;
            continue;
        }
        EXPECT_EQ(range.state, test.state) << test.text;
        if (test.state == LimitRange::Unset) {
            EXPECT_EQ(range.text, nullptr);
            continue;
        }
        EXPECT_STREQ(range.text, test.text);
        EXPECT_EQ(range.low, test.low) << test.text;
        EXPECT_EQ(range.high, test.high) << test.text;
    }
}

// ---- Setting from text ----

using OptionsFromText = OptionsTest;

// A text for a setter, whether it is accepted, and the option's value (as the
// dump prints it) afterwards.
struct TextSetCase {
    const char* text;
    bool accepted;
    const char* option;
    const char* valueAfter;
};

template<size_t count>
void expectTextSets(bool (*setter)(const char*), const TextSetCase (&cases)[count])
{
    for (auto& test : cases) {
        EXPECT_EQ(setter(test.text), test.accepted) << test.text;
        EXPECT_EQ(valueText(test.option), test.valueAfter) << test.text;
    }
}

TEST_F(OptionsFromText, ValueGrammarByType)
{
    TextSetCase cases[] = {
        { "useJIT=TRUE", true, "useJIT", "true" },
        { "usejit=Yes", true, "useJIT", "true" },
        { "USEJIT=1", true, "useJIT", "true" },
        { "useJIT=on", false, "useJIT", "true" },
        { "useJIT= true", false, "useJIT", "true" },
        { "useJIT", false, "useJIT", "true" },
        { "=true", false, "useJIT", "true" },
        { "useJIT =true", false, "useJIT", "true" },
        { "dumpOptions=12abc", true, "dumpOptions", "12" },
        { "dumpOptions= 7", true, "dumpOptions", "7" },
        { "dumpOptions=-1", true, "dumpOptions", "4294967295" },
        { "dumpOptions=", false, "dumpOptions", "4294967295" },
        { "thresholdForValueProfilePredictions=-5", true, "thresholdForValueProfilePredictions", "-5" },
        { "thresholdForValueProfilePredictions=x", false, "thresholdForValueProfilePredictions", "-5" },
        { "forceRAMSize=18446744073709551615", true, "forceRAMSize", "18446744073709551615" },
        { "gcPauseScale=0.125", true, "gcPauseScale", "0.125" },
        { "gcPauseScale=1e25", true, "gcPauseScale", "1e+25" },
        { "gcPauseScale=.", false, "gcPauseScale", "1e+25" },
        { "configFile=abc", true, "configFile", "\"abc\"" },
        { "configFile=a=b", true, "configFile", "\"a=b\"" },
        { "configFile=", true, "configFile", "\"\"" },
        { "bytecodeRangeToJITCompile=!10:20", true, "bytecodeRangeToJITCompile", "!10:20" },
        { "bytecodeRangeToJITCompile=20:10", false, "bytecodeRangeToJITCompile", "!10:20" },
        { "bytecodeRangeToJITCompile=<null>", true, "bytecodeRangeToJITCompile", "<null>" },
        { "logGC=VERBOSE", true, "logGC", "2" },
        { "logGC=3", false, "logGC", "2" },
        { "logGC=basic", true, "logGC", "1" },
        { "useOSLog=true", true, "useOSLog", "error" },
        { "useOSLog=no", false, "useOSLog", "error" },
        { "traceLLIntExecution=true", false, "traceLLIntExecution", "false" },
        { "useDollarVM=true", false, "useDollarVM", "false" },
        { "noSuchOption=1", false, "useJIT", "true" },
    };
    expectTextSets(Options::setOptionFromText, cases);
}

TEST_F(OptionsFromText, RangeSetFromTextKeepsItsText)
{
    ASSERT_TRUE(Options::setOptionFromText("bytecodeRangeToDFGCompile=10:20"));
    const LimitRange& range = Options::bytecodeRangeToDFGCompile();
    EXPECT_EQ(range.state, LimitRange::Normal);
    EXPECT_STREQ(range.text, "10:20");
    EXPECT_TRUE(range.isInRange(15));
    EXPECT_FALSE(range.isInRange(21));
}

TEST_F(OptionsFromText, MarksOnlyOnSuccessAndAlsoForTheDefaultValue)
{
    EXPECT_FALSE(Options::isOverridden(OptionIDs::useTailCalls));
    EXPECT_FALSE(Options::setOptionFromText("useTailCalls=perhaps"));
    EXPECT_FALSE(Options::isOverridden(OptionIDs::useTailCalls));
    EXPECT_TRUE(Options::setOptionFromText("useTailCalls=true"));
    EXPECT_TRUE(Options::isOverridden(OptionIDs::useTailCalls));
    EXPECT_TRUE(Options::useTailCalls());
    EXPECT_FALSE(Options::setOptionFromText("useTailCalls=perhaps"));
    EXPECT_TRUE(Options::isOverridden(OptionIDs::useTailCalls));
    EXPECT_FALSE(Options::isOverridden(OptionIDs::useJIT));
}

TEST_F(OptionsFromText, RestrictedOptionsNeedTheConfigurationByte)
{
    EXPECT_FALSE(Options::setOptionFromText("useDollarVM=true"));
    EXPECT_FALSE(Options::setOptionFromText("disallowMixedWasmExceptions=false"));
    g_config.restrictedOptionsAllowed = 1;
    EXPECT_TRUE(Options::setOptionFromText("useDollarVM=true"));
    EXPECT_TRUE(Options::useDollarVM());
    EXPECT_TRUE(Options::setOptionFromText("diskCachePath=/tmp/cache"));
    EXPECT_STREQ(Options::diskCachePath(), "/tmp/cache");
    // Unavailable options stay refused whatever the byte says.
    EXPECT_FALSE(Options::setOptionFromText("maxSingleAllocationSize=5"));
    g_config.restrictedOptionsAllowed = 2;
    EXPECT_FALSE(Options::setOptionFromText("forceDiskCache=true"));
}

TEST_F(OptionsFromText, EachSetRecomputesAndTurnedOffTiersStayOff)
{
    ASSERT_TRUE(Options::setOptionFromText("useJIT=false"));
    EXPECT_FALSE(Options::useBaselineJIT());
    EXPECT_FALSE(Options::useDFGJIT());
    ASSERT_TRUE(Options::setOptionFromText("useJIT=true"));
    EXPECT_TRUE(Options::useJIT());
    EXPECT_FALSE(Options::useBaselineJIT());
    EXPECT_FALSE(Options::useDFGJIT());
    EXPECT_FALSE(Options::useFTLJIT());
}

// ---- Legacy names ----

TEST_F(OptionsFromText, LegacyNamesRewriteToTheCurrentOption)
{
    TextSetCase cases[] = {
        { "disableGC=true", true, "useGC", "false" },
        { "DISABLEGC=0", true, "useGC", "true" },
        { "disableGC=maybe", false, "useGC", "true" },
        { "alwaysDoFullCollection=yes", true, "useGenerationalGC", "false" },
        { "enableTailCalls=no", true, "useTailCalls", "false" },
        { "maximumInliningCallerSize=100", true, "maximumInliningCallerBytecodeCost", "100" },
        { "maximumInliningCallerSize=abc", false, "maximumInliningCallerBytecodeCost", "100" },
        { "validateBCE=1", true, "validateBoundsCheckElimination", "true" },
        { "enableDollarVM=true", false, "useDollarVM", "false" },
        { "useTailCalls=true", false, "useTailCalls", "false" },
        { "disableGC", false, "useGC", "true" },
    };
    expectTextSets(Options::setLegacyOption, cases);
    // The current option is the one marked.
    EXPECT_TRUE(Options::isOverridden(OptionIDs::useTailCalls));
    EXPECT_FALSE(Options::findOption("enableTailCalls", strlen("enableTailCalls")));
}

// ---- Initialisation ----

using OptionsInitialization = OptionsTest;

TEST_F(OptionsInitialization, ProcessorCountDecidesThreadDefaultsAndSmallMachineAdjustments)
{
    struct Case {
        const char* processors;
        uint32_t workers, dfgThreads, ftlThreads, wasmThreads, markers;
        int32_t dfgPriority, ftlPriority;
        double maximumMutatorUtilization, gcIncrementScale, minimumGCPauseMS;
        bool stochasticScheduler;
    } cases[] = {
        { "1", 2, 1, 1, 1, 1, -1, -2, 0.6, 1.0, 1.0, false },
        { "2", 2, 1, 1, 1, 2, -1, -2, 0.6, 0.0, 1.0, false },
        { "3", 3, 2, 2, 2, 3, 0, 0, 0.6, 0.0, 1.0, false },
        { "8", 3, 2, 7, 7, 8, 0, 0, 0.7, 0.0, 0.3, true },
        { "16", 3, 2, 7, 15, 8, 0, 0, 0.7, 0.0, 0.3, true },
        { "64", 3, 2, 7, 31, 8, 0, 0, 0.7, 0.0, 0.3, true },
    };
    for (auto& test : cases) {
        ScopedEnvironment environment { { "KTL_numberOfProcessorCores", test.processors } };
        forgetNumberOfProcessorCoresForTesting();
        initializeWithoutEnvironment();
        SCOPED_TRACE(test.processors);
        EXPECT_EQ(Options::minNumberOfWorklistThreads(), test.workers);
        EXPECT_EQ(Options::maxNumberOfWorklistThreads(), test.workers);
        EXPECT_EQ(Options::numberOfBaselineCompilerThreads(), test.workers);
        EXPECT_EQ(Options::numberOfDFGCompilerThreads(), test.dfgThreads);
        EXPECT_EQ(Options::numberOfFTLCompilerThreads(), test.ftlThreads);
        EXPECT_EQ(Options::numberOfWasmCompilerThreads(), test.wasmThreads);
        EXPECT_EQ(Options::numberOfGCMarkers(), test.markers);
        EXPECT_EQ(Options::priorityDeltaOfDFGCompilerThreads(), test.dfgPriority);
        EXPECT_EQ(Options::priorityDeltaOfWasmCompilerThreads(), test.dfgPriority);
        EXPECT_EQ(Options::priorityDeltaOfFTLCompilerThreads(), test.ftlPriority);
        EXPECT_EQ(Options::maximumMutatorUtilization(), test.maximumMutatorUtilization);
        EXPECT_EQ(Options::gcIncrementScale(), test.gcIncrementScale);
        EXPECT_EQ(Options::minimumGCPauseMS(), test.minimumGCPauseMS);
        EXPECT_EQ(Options::useStochasticMutatorScheduler(), test.stochasticScheduler);
        // The defaults copy was taken before the adjustments.
        OptionValues* defaults = Options::defaultOptionValues();
        ASSERT_TRUE(defaults);
        EXPECT_EQ(defaults->maximumMutatorUtilization, 0.7);
        EXPECT_EQ(defaults->usePollingTraps, false);
        EXPECT_EQ(defaults->numberOfGCMarkers, test.markers);
        EXPECT_TRUE(Options::usePollingTraps());
        EXPECT_FALSE(Options::useMachForExceptions());
    }
}

TEST_F(OptionsInitialization, MalformedProcessorCountWarnsAndFallsBack)
{
    ScopedEnvironment environment { { "KTL_numberOfProcessorCores", "4x" } };
    forgetNumberOfProcessorCoresForTesting();
    testing::internal::CaptureStderr();
    initializeWithoutEnvironment();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: failed to parse KTL_numberOfProcessorCores=4x\n");
    EXPECT_GE(Options::numberOfGCMarkers(), 1u);
    // The count was decided once: initialising again neither warns nor asks.
    testing::internal::CaptureStderr();
    initializeWithoutEnvironment();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ProcessorCoreCount, OverrideGrammar)
{
    int32_t systemCount = static_cast<int32_t>(std::thread::hardware_concurrency());
    struct Case {
        const char* text;
        int32_t count; // -2: the system's count, after the warning
    } cases[] = {
        { "5", 5 },
        { "+12", 12 },
        { " \t7\n ", 7 },
        { "007", 7 },
        { "4294967295", -1 },
        { "4x", -2 },
        { "", -2 },
        { "+", -2 },
        { "-1", -2 },
        { "1 2", -2 },
        { "0x10", -2 },
        { "++1", -2 },
        { "4294967296", -2 },
        { "99999999999999999999999", -2 },
    };
    for (auto& test : cases) {
        ScopedEnvironment environment { { "KTL_numberOfProcessorCores", test.text } };
        forgetNumberOfProcessorCoresForTesting();
        testing::internal::CaptureStderr();
        int32_t count = numberOfProcessorCores();
        std::string warnings = testing::internal::GetCapturedStderr();
        if (test.count == -2) {
            EXPECT_EQ(count, systemCount) << test.text;
            EXPECT_EQ(warnings, std::string("WARNING: failed to parse KTL_numberOfProcessorCores=") + test.text + "\n");
        } else {
            EXPECT_EQ(count, test.count) << test.text;
            EXPECT_EQ(warnings, "") << test.text;
        }
    }
    forgetNumberOfProcessorCoresForTesting();
}

TEST(ProcessorCoreCount, DecidedOnceAndKeptWhileAboveZero)
{
    ScopedEnvironment environment { { "KTL_numberOfProcessorCores", "5" } };
    forgetNumberOfProcessorCoresForTesting();
    EXPECT_EQ(numberOfProcessorCores(), 5);
    environment.set("KTL_numberOfProcessorCores", "7");
    EXPECT_EQ(numberOfProcessorCores(), 5);

    // A count of 0 (or one that reads as negative) is not kept.
    forgetNumberOfProcessorCoresForTesting();
    environment.set("KTL_numberOfProcessorCores", "0");
    EXPECT_EQ(numberOfProcessorCores(), 0);
    environment.set("KTL_numberOfProcessorCores", "6");
    EXPECT_EQ(numberOfProcessorCores(), 6);
    environment.set("KTL_numberOfProcessorCores", "9");
    EXPECT_EQ(numberOfProcessorCores(), 6);
    forgetNumberOfProcessorCoresForTesting();
}

TEST_F(OptionsInitialization, InitialisationStartsOverAndKeepsTheEmbedderBytes)
{
    ASSERT_TRUE(Options::setOptionFromText("useTailCalls=false"));
    g_config.restrictedOptionsAllowed = 1;
    initializeWithoutEnvironment();
    EXPECT_TRUE(Options::useTailCalls());
    EXPECT_FALSE(Options::isOverridden(OptionIDs::useTailCalls));
    EXPECT_EQ(g_config.restrictedOptionsAllowed, 1);
}

TEST_F(OptionsInitialization, CallbackRunsOnceAfterTheEnvironmentAndBeforeRecomputation)
{
    struct Context {
        int calls { 0 };
        bool sawEnvironmentValue { false };
    } context;
    ScopedEnvironment environment { { "ZVN_useTailCalls", "false" } };
    initializeWithEnvironment({ [](void* opaque) {
                                   auto* context = static_cast<Context*>(opaque);
                                   ++context->calls;
                                   context->sawEnvironmentValue = !Options::useTailCalls();
                                   Options::useJIT() = false;
                               },
        &context });
    EXPECT_EQ(context.calls, 1);
    EXPECT_TRUE(context.sawEnvironmentValue);
    // Recomputed after the callback; not marked.
    EXPECT_FALSE(Options::useBaselineJIT());
    EXPECT_FALSE(Options::isOverridden(OptionIDs::useJIT));
}

} // namespace
} // namespace ZVN
