#include "runtime/options/Options.h"

#include "ktl/core/Assertions.h"
#include "ktl/print/DataLog.h"
#include "runtime/options/OptionsText.h"

#include <iterator>

namespace ZVN {

void Options::logOptionsIfRequested()
{
    uint32_t requested = dumpOptions();
    if (!requested)
        return;
    uint8_t levelBits = static_cast<uint8_t>(requested);
    OptionDumpLevel level;
    const char* title;
    if (levelBits >= static_cast<uint8_t>(OptionDumpLevel::Verbose)) {
        level = OptionDumpLevel::Verbose;
        title = "All ZVN options with descriptions:";
    } else {
        level = static_cast<OptionDumpLevel>(levelBits);
        static constexpr const char* titles[] = { nullptr, "Modified ZVN options:", "All ZVN options:" };
        title = titles[levelBits];
    }
    OptionTextBuilder builder;
    dumpOptionList(builder, level, title, nullptr, "   ", "\n", true);
    dataLog(builder.text());
}

void Options::dumpOptionList(OptionTextBuilder& builder, OptionDumpLevel level, const char* title, const char* separator,
    const char* optionHeader, const char* optionFooter, bool showDefaults)
{
    if (title && *title) {
        builder.append(title);
        builder.append('\n');
    }
    for (OptionID id = 0; id < numberOfOptions; ++id) {
        dumpOneOption(builder, level, id, optionHeader, optionFooter, showDefaults);
        if (separator && id + 1u < numberOfOptions)
            builder.append(separator);
    }
}

void Options::dumpOneOption(OptionTextBuilder& builder, OptionDumpLevel level, OptionID id, const char* optionHeader,
    const char* optionFooter, bool showDefaults)
{
    RELEASE_ASSERT(id < numberOfOptions);
    if (!isAvailable(id))
        return;
    if (level == OptionDumpLevel::Overridden && !isOverridden(id))
        return;
    const OptionDescriptor& entry = s_optionTable[id];
    builder.append(optionHeader);
    builder.append(entry.name);
    builder.append('=');
    appendOptionValue(builder, id, slot(id));
    if (showDefaults && isOverridden(id) && s_defaultOptionValues) {
        builder.append(" (default: ");
        appendOptionValue(builder, id, reinterpret_cast<const uint8_t*>(s_defaultOptionValues) + entry.offset);
        builder.append(')');
    }
    if (level == OptionDumpLevel::Verbose && entry.description) {
        builder.append("   ... ");
        builder.append(entry.description);
    }
    builder.append(optionFooter);
}

void Options::appendOptionValue(OptionTextBuilder& builder, OptionID id, const void* value)
{
    switch (s_optionTable[id].type) {
    case OptionType::Bool:
        builder.append(*static_cast<const bool*>(value) ? "true" : "false");
        return;
    case OptionType::Unsigned:
        builder.appendUnsigned64(*static_cast<const uint32_t*>(value));
        return;
    case OptionType::Double:
        builder.appendShortestDouble(*static_cast<const double*>(value));
        return;
    case OptionType::Int32:
        builder.appendInt32(*static_cast<const int32_t*>(value));
        return;
    case OptionType::Size:
        builder.appendUnsigned64(*static_cast<const uint64_t*>(value));
        return;
    case OptionType::Range: {
        const auto& range = *static_cast<const LimitRange*>(value);
        if (range.state < LimitRange::Normal)
            builder.append("<null>");
        else
            builder.append(range.text);
        return;
    }
    case OptionType::String: {
        // Only the well-formed UTF-8 beginning of the text is shown.
        const char* text = *static_cast<const char* const*>(value);
        builder.append('"');
        if (text)
            builder.append(text, wellFormedUTF8PrefixLength(text));
        builder.append('"');
        return;
    }
    case OptionType::GCLogLevel:
        builder.appendInt32(static_cast<uint8_t>(*static_cast<const GCLogLevel*>(value)));
        return;
    case OptionType::OSLogLevel: {
        static constexpr const char* names[] = { "none", "default", "info", "debug", "error", "fault" };
        auto level = static_cast<uint8_t>(*static_cast<const OSLogLevel*>(value));
        RELEASE_ASSERT(level < std::size(names));
        builder.append(names[level]);
        return;
    }
    }
    RELEASE_ASSERT_NOT_REACHED();
}

} // namespace ZVN
