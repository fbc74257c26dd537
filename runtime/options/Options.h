#pragma once

// The engine options: a constant table describing each option and the values
// in g_config.options. Every subsystem reads an option through its accessor,
// Options::name(), which is a plain reference to the option's slot. Values
// are written only during the engine's one-time initialisation (defaults, the
// environment, the embedder's callback, recomputation of dependent options)
// and never change once the configuration block is frozen.

#include "ktl/core/Compiler.h"
#include "ktl/core/Config.h"
#include "runtime/options/OptionsRecord.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace KTL {
class StringBuilder;
}

namespace ZVN {

using KTL::StringBuilder;

// An option's position in the table.
using OptionID = uint16_t;

// The option ids by name: OptionIDs::useJIT and so on.
struct OptionIDs {
    enum : OptionID {
#define ZVN_DECLARE_OPTION_ID(type_, name_, default_, availability_, description_) name_,
        ZVN_FOR_EACH_OPTION(ZVN_DECLARE_OPTION_ID)
#undef ZVN_DECLARE_OPTION_ID
            numberOfOptions
    };
};

struct OptionDescriptor {
    const char* name;
    // Lengths include the terminator; 0 when there is no description.
    uint64_t nameLength;
    const char* description;
    uint64_t descriptionLength;
    OptionType type;
    OptionAvailability availability;
    // Of the option's slot inside OptionValues.
    uint16_t offset;
};

enum class OptionDumpLevel : uint8_t {
    None = 0,
    Overridden = 1,
    All = 2,
    Verbose = 3,
};

std::optional<bool> parseBoolOptionValue(const char*);
std::optional<GCLogLevel> parseGCLogLevel(const char*);
std::optional<OSLogLevel> parseOSLogLevel(const char*);

// What the embedder hands to option initialisation: called once, with the
// context, after the environment has been read.
struct OptionsInitializationCallback {
    void (*function)(void* context) { nullptr };
    void* context { nullptr };
};

class Options {
public:
    static constexpr unsigned numberOfOptions = OptionIDs::numberOfOptions;
    static constexpr unsigned numberOfOverriddenWords = (numberOfOptions + 63) / 64;

    using InitializationCallback = OptionsInitializationCallback;

#define ZVN_DECLARE_OPTION_ACCESSOR(type_, name_, default_, availability_, description_) \
    static ALWAYS_INLINE OptionValueTypeFor<OptionType::type_>::Type& name_() { return g_config.options.name_; }
    ZVN_FOR_EACH_OPTION(ZVN_DECLARE_OPTION_ACCESSOR)
#undef ZVN_DECLARE_OPTION_ACCESSOR

    static const OptionDescriptor s_optionTable[numberOfOptions];

    static const OptionDescriptor& descriptor(OptionID id) { return s_optionTable[id]; }
    static void* slot(OptionID id) { return reinterpret_cast<uint8_t*>(&g_config.options) + s_optionTable[id].offset; }
    // The option with exactly this name, letter case ignored.
    static std::optional<OptionID> findOption(const char* name, size_t length);

    // Gives every option its value for the life of the process. Run once, by
    // the engine's one-time initialisation, before anything reads an option.
    static void initialize(InitializationCallback = {});

    // "name=value": sets the named option (name case ignored) when it may be
    // set and the value parses, marks it overridden and recomputes the
    // dependent options. False, with nothing changed, otherwise.
    static bool setOptionFromText(const char* text);
    // The same for the 32 legacy names.
    static bool setLegacyOption(const char* text);
    // Reads the environment variable "ZVN_<name>" through the two setters.
    static void applyEnvironmentVariable(const char* variableName);
    // Reads a range option's environment variable.
    static void applyRangeEnvironmentVariable(LimitRange&, const char* variableName);

    static void deriveDependentOptions();
    // Ends the process on an incoherent combination; prints the dump that
    // dumpOptions asks for; frees the defaults copy.
    static void checkCoherence();

    static void logOptionsIfRequested();
    static void dumpOptionList(StringBuilder&, OptionDumpLevel, const char* title, const char* separator,
        const char* optionHeader, const char* optionFooter, bool showDefaults);
    static void dumpOneOption(StringBuilder&, OptionDumpLevel, OptionID, const char* optionHeader,
        const char* optionFooter, bool showDefaults);
    static void appendOptionValue(StringBuilder&, OptionID, const void* value);

    // Bit n for option id n: the option was set from text at least once.
    static bool isOverridden(OptionID id) { return s_overriddenOptions[id / 64] & (1ull << (id % 64)); }
    static uint64_t* overriddenOptions() { return s_overriddenOptions; }
    // The copy of the values taken right after the defaults were stored;
    // null before initialisation and after the coherence check.
    static OptionValues*& defaultOptionValues() { return s_defaultOptionValues; }

    static bool restrictedOptionsAllowed() { return g_config.restrictedOptionsAllowed == 1; }
    static bool isAvailable(OptionID);

private:
    static void storeDefaults(int32_t processorCount);
    static void readEnvironment();

    static uint64_t s_overriddenOptions[numberOfOverriddenWords];
    static OptionValues* s_defaultOptionValues;
};

} // namespace ZVN
