#pragma once

// The engine options as they sit in the process configuration block g_config:
// one slot per option, in option-id order, each at its type's natural
// alignment. Every slot starts out holding its catalogue default, so code that
// runs before option initialisation reads sensible values. This header is
// included by the configuration block itself: keep it free of anything but
// the value types and the catalogue.

#include "runtime/options/OptionList.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

enum class OptionType : uint8_t {
    Bool = 0,
    Unsigned = 1,
    Double = 2,
    Int32 = 3,
    Size = 4,
    Range = 5,
    String = 6,
    GCLogLevel = 7,
    OSLogLevel = 8,
};

enum class OptionAvailability : uint8_t {
    Normal = 0,
    Restricted = 1,
    Unavailable = 2,
};

enum class GCLogLevel : uint8_t {
    None = 0,
    Basic = 1,
    Verbose = 2,
};

enum class OSLogLevel : uint8_t {
    None = 0,
    Default = 1,
    Info = 2,
    Debug = 3,
    Error = 4,
    Fault = 5,
};

// The value of a range option: which unsigned values it admits.
struct LimitRange {
    enum State : int32_t {
        Unset = 0,
        Invalid = 1,
        Normal = 2,
        Inverted = 3,
    };

    int32_t state;
    // Owned copy of the whole text the range came from, "!" included.
    const char* text;
    uint32_t low;
    uint32_t high;

    constexpr bool isInRange(uint32_t value) const
    {
        if (state < Normal)
            return true;
        bool inside = low <= value && value <= high;
        return state == Inverted ? !inside : inside;
    }

    // "<null>" gives the unset range; otherwise an optional "!" (inverted),
    // then " %u:%u" or " %u" as sscanf reads them. Fails, leaving result
    // untouched, when no number is read or low > high.
    static bool parse(const char* text, LimitRange& result);
};

constexpr LimitRange unsetLimitRange { LimitRange::Unset, nullptr, 0, 0 };

template<OptionType>
struct OptionValueTypeFor;
template<>
struct OptionValueTypeFor<OptionType::Bool> {
    using Type = bool;
};
template<>
struct OptionValueTypeFor<OptionType::Unsigned> {
    using Type = uint32_t;
};
template<>
struct OptionValueTypeFor<OptionType::Double> {
    using Type = double;
};
template<>
struct OptionValueTypeFor<OptionType::Int32> {
    using Type = int32_t;
};
template<>
struct OptionValueTypeFor<OptionType::Size> {
    using Type = uint64_t;
};
template<>
struct OptionValueTypeFor<OptionType::Range> {
    using Type = LimitRange;
};
template<>
struct OptionValueTypeFor<OptionType::String> {
    using Type = const char*;
};
template<>
struct OptionValueTypeFor<OptionType::GCLogLevel> {
    using Type = GCLogLevel;
};
template<>
struct OptionValueTypeFor<OptionType::OSLogLevel> {
    using Type = OSLogLevel;
};

struct OptionsRecord {
    // Set by the coherence check; nothing else writes it. The option slots
    // follow it directly.
    uint8_t optionsChecked { 0 };

#define ZVN_DECLARE_OPTION_SLOT(type_, name_, default_, availability_, description_) \
    OptionValueTypeFor<OptionType::type_>::Type name_ { default_ };
    ZVN_FOR_EACH_OPTION(ZVN_DECLARE_OPTION_SLOT)
#undef ZVN_DECLARE_OPTION_SLOT
};

// The option values proper, as the option table addresses them.
using OptionValues = OptionsRecord;

} // namespace ZVN
