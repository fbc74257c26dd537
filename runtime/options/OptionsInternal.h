#pragma once

// Shared by the option system's own files and their tests.

#include "ktl/core/SystemFacts.h"
#include "ktl/text/StringBuilder.h"
#include "runtime/options/Options.h"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace ZVN {

// "ZVN_", the longest name and the terminator fit.
constexpr size_t maximumEnvironmentNameLength = 80;

// Option names and values this long or longer end the process.
constexpr size_t maximumOptionTextLength = size_t(1) << 31;

// Each byte of the NUL-terminated text as one Latin-1 character; nothing for
// a null pointer.
inline void appendLatin1(StringBuilder& builder, const char* text)
{
    if (text)
        builder.append(std::span<const LChar>(reinterpret_cast<const LChar*>(text), strlen(text)));
}

// Tests that set KTL_numberOfProcessorCores let the next initialisation
// decide the processor count again.
using KTL::forgetNumberOfProcessorCoresForTesting;

constexpr char foldASCIICase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Byte-wise comparison with A-Z folded onto a-z.
constexpr bool namesEqualIgnoringASCIICase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldASCIICase(a[i]) != foldASCIICase(b[i]))
            return false;
    }
    return true;
}

// One parsed value of any option type; strings and range texts are owned
// heap copies that the option takes over.
union ParsedOptionValue {
    bool boolValue;
    uint32_t unsignedValue;
    double doubleValue;
    int32_t int32Value;
    uint64_t sizeValue;
    LimitRange rangeValue;
    const char* stringValue;
    GCLogLevel gcLogLevelValue;
    OSLogLevel osLogLevelValue;

    ParsedOptionValue()
        : sizeValue(0)
    {
    }
};

// The value grammar of the option's type; nothing is allocated on failure.
bool parseOptionValue(OptionType, const char* text, ParsedOptionValue&);
// Stores into the option's slot, without marking it overridden.
void storeParsedOptionValue(OptionID, const ParsedOptionValue&);

// The tier-up thresholds that jitPolicyScale scales are kept unscaled on the
// side; a threshold written from outside the recomputation becomes its new
// unscaled value.
void noteOptionStored(OptionID);
void forgetScaledThresholds();

} // namespace ZVN
