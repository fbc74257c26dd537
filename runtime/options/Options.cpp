#include "runtime/options/Options.h"

#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/SystemFacts.h"
#include "ktl/text/String.h"
#include "ktl/text/StringBuilder.h"
#include "runtime/options/OptionsInternal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

namespace ZVN {

// ---- The table ----

static constexpr uint64_t descriptionLengthWithTerminator(const char* description)
{
    return description ? std::char_traits<char>::length(description) + 1 : 0;
}

const OptionDescriptor Options::s_optionTable[numberOfOptions] = {
#define ZVN_OPTION_DESCRIPTOR(type_, name_, default_, availability_, description_)         \
    { #name_, sizeof(#name_), description_, descriptionLengthWithTerminator(description_), \
        OptionType::type_, OptionAvailability::availability_, static_cast<uint16_t>(offsetof(OptionValues, name_)) },
    ZVN_FOR_EACH_OPTION(ZVN_OPTION_DESCRIPTOR)
#undef ZVN_OPTION_DESCRIPTOR
};

uint64_t Options::s_overriddenOptions[numberOfOverriddenWords];
OptionValues* Options::s_defaultOptionValues;

// Compile-time checks of the catalogue: the counts per type and availability,
// the number of descriptions, the longest name, slots addressable by a 16-bit
// offset, and the record's place in the configuration block.
namespace {

constexpr OptionType catalogueTypes[] = {
#define ZVN_OPTION_TYPE(type_, name_, default_, availability_, description_) OptionType::type_,
    ZVN_FOR_EACH_OPTION(ZVN_OPTION_TYPE)
#undef ZVN_OPTION_TYPE
};

constexpr OptionAvailability catalogueAvailabilities[] = {
#define ZVN_OPTION_AVAILABILITY(type_, name_, default_, availability_, description_) OptionAvailability::availability_,
    ZVN_FOR_EACH_OPTION(ZVN_OPTION_AVAILABILITY)
#undef ZVN_OPTION_AVAILABILITY
};

constexpr bool catalogueDescribed[] = {
#define ZVN_OPTION_DESCRIBED(type_, name_, default_, availability_, description_) descriptionLengthWithTerminator(description_) > 0,
    ZVN_FOR_EACH_OPTION(ZVN_OPTION_DESCRIBED)
#undef ZVN_OPTION_DESCRIBED
};

constexpr std::string_view catalogueNames[] = {
#define ZVN_OPTION_NAME(type_, name_, default_, availability_, description_) #name_,
    ZVN_FOR_EACH_OPTION(ZVN_OPTION_NAME)
#undef ZVN_OPTION_NAME
};

constexpr unsigned countOfType(OptionType type)
{
    unsigned count = 0;
    for (OptionType each : catalogueTypes)
        count += each == type;
    return count;
}

constexpr unsigned countOfAvailability(OptionAvailability availability)
{
    unsigned count = 0;
    for (OptionAvailability each : catalogueAvailabilities)
        count += each == availability;
    return count;
}

constexpr unsigned countOfDescribed()
{
    unsigned count = 0;
    for (bool described : catalogueDescribed)
        count += described;
    return count;
}

constexpr size_t longestName()
{
    size_t longest = 0;
    for (auto name : catalogueNames)
        longest = name.size() > longest ? name.size() : longest;
    return longest;
}

static_assert(Options::numberOfOptions == 608);
static_assert(countOfType(OptionType::Bool) == 355);
static_assert(countOfType(OptionType::Unsigned) == 133);
static_assert(countOfType(OptionType::Double) == 59);
static_assert(countOfType(OptionType::Int32) == 28);
static_assert(countOfType(OptionType::Size) == 6);
static_assert(countOfType(OptionType::Range) == 4);
static_assert(countOfType(OptionType::String) == 21);
static_assert(countOfType(OptionType::GCLogLevel) == 1);
static_assert(countOfType(OptionType::OSLogLevel) == 1);
static_assert(countOfAvailability(OptionAvailability::Normal) == 595);
static_assert(countOfAvailability(OptionAvailability::Restricted) == 9);
static_assert(countOfAvailability(OptionAvailability::Unavailable) == 4);
// The catalogue quotes some descriptions; the others are our own one-line texts.
// 316 options have none; useSharedArrayBuffer is known to have none.
static_assert(countOfDescribed() == 291);
static_assert(longestName() == 62);
static_assert(longestName() + sizeof("ZVN_") <= maximumEnvironmentNameLength);
static_assert(sizeof(OptionValues) <= 0x10000);
// optionsChecked is the byte just before the first option.
static_assert(offsetof(OptionValues, optionsChecked) == 0);
static_assert(offsetof(OptionValues, useKernTCSM) == 1);
// The two configuration bytes sit outside the option values.
static_assert(offsetof(KTL::Config, restrictedOptionsAllowed) >= offsetof(KTL::Config, options) + sizeof(OptionValues));
static_assert(offsetof(KTL::Config, environmentOptionsDisabled) == offsetof(KTL::Config, restrictedOptionsAllowed) + 1);

} // namespace

// ---- Lookup ----

std::optional<OptionID> Options::findOption(const char* name, size_t length)
{
    std::string_view wanted(name, length);
    for (OptionID id = 0; id < numberOfOptions; ++id) {
        const OptionDescriptor& entry = s_optionTable[id];
        if (entry.nameLength - 1 != length)
            continue;
        if (namesEqualIgnoringASCIICase(std::string_view(entry.name, length), wanted))
            return id;
    }
    return std::nullopt;
}

bool Options::isAvailable(OptionID id)
{
    switch (s_optionTable[id].availability) {
    case OptionAvailability::Normal:
        return true;
    case OptionAvailability::Restricted:
        return restrictedOptionsAllowed();
    case OptionAvailability::Unavailable:
        return false;
    }
    return false;
}

// ---- Value parsers ----

// The words match the whole text, letter case ignored.
static bool isWord(const char* text, std::string_view word)
{
    return namesEqualIgnoringASCIICase(std::string_view(text), word);
}

std::optional<bool> parseBoolOptionValue(const char* text)
{
    if (isWord(text, "true") || isWord(text, "yes") || !strcmp(text, "1"))
        return true;
    if (isWord(text, "false") || isWord(text, "no") || !strcmp(text, "0"))
        return false;
    return std::nullopt;
}

std::optional<GCLogLevel> parseGCLogLevel(const char* text)
{
    if (isWord(text, "none") || isWord(text, "no") || isWord(text, "false") || !strcmp(text, "0"))
        return GCLogLevel::None;
    if (isWord(text, "basic") || isWord(text, "yes") || isWord(text, "true") || !strcmp(text, "1"))
        return GCLogLevel::Basic;
    if (isWord(text, "verbose") || !strcmp(text, "2"))
        return GCLogLevel::Verbose;
    return std::nullopt;
}

std::optional<OSLogLevel> parseOSLogLevel(const char* text)
{
    if (isWord(text, "none") || isWord(text, "false") || !strcmp(text, "0"))
        return OSLogLevel::None;
    if (isWord(text, "default"))
        return OSLogLevel::Default;
    if (isWord(text, "info"))
        return OSLogLevel::Info;
    if (isWord(text, "debug"))
        return OSLogLevel::Debug;
    if (isWord(text, "error") || isWord(text, "true") || !strcmp(text, "1"))
        return OSLogLevel::Error;
    if (isWord(text, "fault"))
        return OSLogLevel::Fault;
    return std::nullopt;
}

bool LimitRange::parse(const char* text, LimitRange& result)
{
    if (!strcmp(text, "<null>")) {
        result = unsetLimitRange;
        return true;
    }
    bool inverted = *text == '!';
    const char* numbers = inverted ? text + 1 : text;
    unsigned low = 0;
    unsigned high = 0;
    int converted = sscanf(numbers, " %u:%u", &low, &high);
    if (converted <= 0)
        return false;
    if (converted == 1)
        high = low;
    else if (low > high)
        return false;
    result = { inverted ? Inverted : Normal, duplicateCStringOrCrash(text), low, high };
    return true;
}

template<typename T>
static bool scanOne(const char* text, const char* format, T& value)
{
    return sscanf(text, format, &value) == 1;
}

bool parseOptionValue(OptionType type, const char* text, ParsedOptionValue& result)
{
    switch (type) {
    case OptionType::Bool: {
        auto value = parseBoolOptionValue(text);
        if (!value)
            return false;
        result.boolValue = *value;
        return true;
    }
    case OptionType::Unsigned:
        return scanOne(text, "%u", result.unsignedValue);
    case OptionType::Double:
        return scanOne(text, "%lf", result.doubleValue);
    case OptionType::Int32:
        return scanOne(text, "%d", result.int32Value);
    case OptionType::Size: {
        size_t value;
        if (!scanOne(text, "%zu", value))
            return false;
        result.sizeValue = value;
        return true;
    }
    case OptionType::Range:
        return LimitRange::parse(text, result.rangeValue);
    case OptionType::String:
        result.stringValue = *text ? duplicateCStringOrCrash(text) : nullptr;
        return true;
    case OptionType::GCLogLevel: {
        auto value = parseGCLogLevel(text);
        if (!value)
            return false;
        result.gcLogLevelValue = *value;
        return true;
    }
    case OptionType::OSLogLevel: {
        auto value = parseOSLogLevel(text);
        if (!value)
            return false;
        result.osLogLevelValue = *value;
        return true;
    }
    }
    return false;
}

void storeParsedOptionValue(OptionID id, const ParsedOptionValue& value)
{
    void* slot = Options::slot(id);
    switch (Options::descriptor(id).type) {
    case OptionType::Bool:
        *static_cast<bool*>(slot) = value.boolValue;
        break;
    case OptionType::Unsigned:
        *static_cast<uint32_t*>(slot) = value.unsignedValue;
        break;
    case OptionType::Double:
        *static_cast<double*>(slot) = value.doubleValue;
        break;
    case OptionType::Int32:
        *static_cast<int32_t*>(slot) = value.int32Value;
        break;
    case OptionType::Size:
        *static_cast<uint64_t*>(slot) = value.sizeValue;
        break;
    case OptionType::Range:
        *static_cast<LimitRange*>(slot) = value.rangeValue;
        break;
    case OptionType::String:
        // The text it held, if any, is dropped: option strings are never freed.
        *static_cast<const char**>(slot) = value.stringValue;
        break;
    case OptionType::GCLogLevel:
        *static_cast<GCLogLevel*>(slot) = value.gcLogLevelValue;
        break;
    case OptionType::OSLogLevel:
        *static_cast<OSLogLevel*>(slot) = value.osLogLevelValue;
        break;
    }
    noteOptionStored(id);
}

// ---- Setting from text ----

bool Options::setOptionFromText(const char* text)
{
    const char* equals = strchr(text, '=');
    if (!equals)
        return false;
    size_t nameLength = static_cast<size_t>(equals - text);
    if (nameLength >= maximumOptionTextLength || strlen(equals + 1) >= maximumOptionTextLength)
        crash();
    auto id = findOption(text, nameLength);
    if (!id || !isAvailable(*id))
        return false;
    ParsedOptionValue value;
    if (!parseOptionValue(s_optionTable[*id].type, equals + 1, value))
        return false;
    s_overriddenOptions[*id / 64] |= 1ull << (*id % 64);
    storeParsedOptionValue(*id, value);
    deriveDependentOptions();
    return true;
}

namespace {

struct LegacyOption {
    const char* legacyName;
    const char* currentName;
    bool invertsBoolean;
};

// In the order initialisation reads their environment variables.
constexpr LegacyOption legacyOptions[] = {
    { "enableFunctionDotArguments", "useFunctionDotArguments", false },
    { "enableTailCalls", "useTailCalls", false },
    { "showDisassembly", "dumpDisassembly", false },
    { "showDFGDisassembly", "dumpDFGDisassembly", false },
    { "showFTLDisassembly", "dumpFTLDisassembly", false },
    { "dumpGraphAtEachDFGFTLPhase", "dumpDFGFTLGraphAtEachPhase", false },
    { "dumpGraphAtEachDFGPhase", "dumpDFGGraphAtEachPhase", false },
    { "dumpGraphAtEachB3Phase", "dumpB3GraphAtEachPhase", false },
    { "dumpGraphAtEachAirPhase", "dumpAirGraphAtEachPhase", false },
    { "alwaysDoFullCollection", "useGenerationalGC", true },
    { "enableOSREntryToDFG", "useOSREntryToDFG", false },
    { "enableOSREntryToFTL", "useOSREntryToFTL", false },
    { "enableAccessInlining", "useAccessInlining", false },
    { "enablePolyvariantDevirtualization", "usePolyvariantDevirtualization", false },
    { "enablePolymorphicAccessInlining", "usePolymorphicAccessInlining", false },
    { "enablePolymorphicCallInlining", "usePolymorphicCallInlining", false },
    { "enableObjectAllocationSinking", "useObjectAllocationSinking", false },
    { "enableConcurrentJIT", "useConcurrentJIT", false },
    { "enableProfiler", "useProfiler", false },
    { "enableArchitectureSpecificOptimizations", "useArchitectureSpecificOptimizations", false },
    { "objectsAreImmortal", "useImmortalObjects", false },
    { "disableGC", "useGC", true },
    { "enableTypeProfiler", "useTypeProfiler", false },
    { "enableControlFlowProfiler", "useControlFlowProfiler", false },
    { "enableExceptionFuzz", "useExceptionFuzz", false },
    { "enableExecutableAllocationFuzz", "useExecutableAllocationFuzz", false },
    { "enableOSRExitFuzz", "useOSRExitFuzz", false },
    { "enableDollarVM", "useDollarVM", false },
    { "maximumOptimizationCandidateInstructionCount", "maximumOptimizationCandidateBytecodeCost", false },
    { "maximumFTLCandidateInstructionCount", "maximumFTLCandidateBytecodeCost", false },
    { "maximumInliningCallerSize", "maximumInliningCallerBytecodeCost", false },
    { "validateBCE", "validateBoundsCheckElimination", false },
};
static_assert(std::size(legacyOptions) == 32);

} // namespace

bool Options::setLegacyOption(const char* text)
{
    const char* equals = strchr(text, '=');
    if (!equals)
        return false;
    std::string_view name(text, static_cast<size_t>(equals - text));
    const LegacyOption* legacy = nullptr;
    for (const LegacyOption& entry : legacyOptions) {
        if (strlen(entry.legacyName) == name.size() && namesEqualIgnoringASCIICase(entry.legacyName, name)) {
            legacy = &entry;
            break;
        }
    }
    if (!legacy)
        return false;

    StringBuilder rewritten;
    appendLatin1(rewritten, legacy->currentName);
    if (!legacy->invertsBoolean)
        appendLatin1(rewritten, equals);
    else {
        auto value = parseBoolOptionValue(equals + 1);
        if (!value)
            return false;
        rewritten.append(*value ? "=false"_s : "=true"_s);
    }
    // The rewritten text is taken as Latin-1 and handed on as UTF-8.
    CString utf8 = rewritten.toString().utf8();
    return setOptionFromText(utf8.data());
}

static void warnAboutEnvironmentVariable(const char* name, const char* value)
{
    printfStderr("WARNING: failed to parse %s=%s\n", name, value);
}

void Options::applyEnvironmentVariable(const char* variableName)
{
    const char* value = getenv(variableName);
    if (!value)
        return;
    size_t nameLength = strlen(variableName);
    static constexpr size_t prefixLength = sizeof("ZVN_") - 1;
    // Name and value are taken as Latin-1 text, so a byte above 0x7F reaches
    // the option as two UTF-8 bytes.
    StringBuilder builder;
    appendLatin1(builder, nameLength >= prefixLength ? variableName + prefixLength : variableName);
    builder.append('=');
    appendLatin1(builder, value);
    CString text = builder.toString().utf8();
    if (setOptionFromText(text.data()) || setLegacyOption(text.data()))
        return;
    warnAboutEnvironmentVariable(variableName, value);
}

void Options::applyRangeEnvironmentVariable(LimitRange& range, const char* variableName)
{
    const char* value = getenv(variableName);
    if (!value)
        return;
    if (!LimitRange::parse(value, range))
        warnAboutEnvironmentVariable(variableName, value);
}

// ---- Initialisation ----

void Options::storeDefaults(int32_t processorCount)
{
    g_config.options = OptionsRecord {};

    int32_t c = processorCount;
    auto clamp = [](int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high
                                                                                                        : value; };
    minNumberOfWorklistThreads() = c < 3 ? 2 : 3;
    maxNumberOfWorklistThreads() = c < 3 ? 2 : 3;
    numberOfBaselineCompilerThreads() = c < 3 ? 2 : 3;
    numberOfDFGCompilerThreads() = c < 3 ? 1 : 2;
    numberOfFTLCompilerThreads() = clamp(c - 1, 1, 7);
    numberOfWasmCompilerThreads() = clamp(c - 1, 1, 31);
    priorityDeltaOfDFGCompilerThreads() = c < 3 ? -1 : 0;
    priorityDeltaOfWasmCompilerThreads() = c < 3 ? -1 : 0;
    priorityDeltaOfFTLCompilerThreads() = c < 3 ? -2 : 0;
    numberOfGCMarkers() = clamp(c, 1, 8);

    forgetScaledThresholds();
}

void Options::readEnvironment()
{
    char variableName[maximumEnvironmentNameLength];
    for (OptionID id = 0; id < numberOfOptions; ++id) {
        const OptionDescriptor& entry = s_optionTable[id];
        snprintf(variableName, sizeof(variableName), "ZVN_%s", entry.name);
        const char* value = getenv(variableName);
        if (!value)
            continue;
        if (!isAvailable(id)) {
            warnAboutEnvironmentVariable(variableName, value);
            continue;
        }
        if (entry.type == OptionType::Range) {
            applyRangeEnvironmentVariable(*static_cast<LimitRange*>(slot(id)), variableName);
            noteOptionStored(id);
            continue;
        }
        ParsedOptionValue parsed;
        if (!parseOptionValue(entry.type, value, parsed)) {
            warnAboutEnvironmentVariable(variableName, value);
            continue;
        }
        storeParsedOptionValue(id, parsed);
    }

    // After the current names, so that a legacy variable wins over its
    // current one when both are set.
    for (const LegacyOption& legacy : legacyOptions) {
        snprintf(variableName, sizeof(variableName), "ZVN_%s", legacy.legacyName);
        applyEnvironmentVariable(variableName);
    }
}

void Options::initialize(InitializationCallback callback)
{
    int32_t processorCount = numberOfProcessorCores();
    storeDefaults(processorCount);

    memset(s_overriddenOptions, 0, sizeof(s_overriddenOptions));

    if (s_defaultOptionValues)
        freeMemory(s_defaultOptionValues);
    s_defaultOptionValues = static_cast<OptionValues*>(mallocOrCrash(sizeof(OptionValues)));
    memcpy(static_cast<void*>(s_defaultOptionValues), &g_config.options, sizeof(OptionValues));

    // Adjustments that the dump does not show as defaults.
    if (processorCount <= 3) {
        maximumMutatorUtilization() = 0.6;
        concurrentGCMaxHeadroom() = 1.4;
        minimumGCPauseMS() = 1.0;
        useStochasticMutatorScheduler() = false;
        gcIncrementScale() = processorCount < 2 ? 1.0 : 0.0;
    }
    usePollingTraps() = true;
    useMachForExceptions() = false;

    if (!g_config.environmentOptionsDisabled)
        readEnvironment();

    if (callback.function)
        callback.function(callback.context);

    deriveDependentOptions();
}

} // namespace ZVN
