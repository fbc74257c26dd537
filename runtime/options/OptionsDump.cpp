#include "runtime/options/Options.h"

#include "ktl/core/Assertions.h"
#include "ktl/number/NumberToText.h"
#include "ktl/print/StringPrinting.h"
#include "ktl/text/StringBuilder.h"
#include "ktl/text/StringViewConversion.h"
#include "runtime/options/OptionsInternal.h"

#include <cstring>
#include <iterator>

namespace ZVN {

// The text read as UTF-8, up to its first ill-formed or truncated sequence.
static void appendWellFormedUTF8Prefix(StringBuilder& builder, const char* text)
{
    const auto* bytes = reinterpret_cast<const LChar*>(text);
    size_t length = strlen(text);
    size_t index = 0;
    while (index < length) {
        uint32_t codePoint = decodeUTF8CodePoint(bytes, length, index);
        if (codePoint == KTL::invalidCodePoint)
            return;
        if (codePoint <= 0xFFFF) {
            builder.append(static_cast<UChar>(codePoint));
            continue;
        }
        UChar pair[2] = {
            static_cast<UChar>(0xD7C0 + (codePoint >> 10)),
            static_cast<UChar>(0xDC00 | (codePoint & 0x3FF)),
        };
        builder.append(std::span<const UChar>(pair, 2));
    }
}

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
    StringBuilder builder;
    dumpOptionList(builder, level, title, nullptr, "   ", "\n", true);
    // One print, so the dump is not interleaved with other log output.
    dataLog(builder.toString());
}

void Options::dumpOptionList(StringBuilder& builder, OptionDumpLevel level, const char* title, const char* separator,
    const char* optionHeader, const char* optionFooter, bool showDefaults)
{
    if (title && *title) {
        appendLatin1(builder, title);
        builder.append('\n');
    }
    for (OptionID id = 0; id < numberOfOptions; ++id) {
        dumpOneOption(builder, level, id, optionHeader, optionFooter, showDefaults);
        if (separator && id + 1u < numberOfOptions)
            appendLatin1(builder, separator);
    }
}

void Options::dumpOneOption(StringBuilder& builder, OptionDumpLevel level, OptionID id, const char* optionHeader,
    const char* optionFooter, bool showDefaults)
{
    RELEASE_ASSERT(id < numberOfOptions);
    if (!isAvailable(id))
        return;
    if (level == OptionDumpLevel::Overridden && !isOverridden(id))
        return;
    const OptionDescriptor& entry = s_optionTable[id];
    appendLatin1(builder, optionHeader);
    appendLatin1(builder, entry.name);
    builder.append('=');
    appendOptionValue(builder, id, slot(id));
    if (showDefaults && isOverridden(id) && s_defaultOptionValues) {
        builder.append(" (default: "_s);
        appendOptionValue(builder, id, reinterpret_cast<const uint8_t*>(s_defaultOptionValues) + entry.offset);
        builder.append(')');
    }
    if (level == OptionDumpLevel::Verbose && entry.description) {
        builder.append("   ... "_s);
        appendLatin1(builder, entry.description);
    }
    appendLatin1(builder, optionFooter);
}

void Options::appendOptionValue(StringBuilder& builder, OptionID id, const void* value)
{
    RELEASE_ASSERT(id < numberOfOptions);
    switch (s_optionTable[id].type) {
    case OptionType::Bool:
        builder.append(*static_cast<const bool*>(value) ? "true"_s : "false"_s);
        return;
    case OptionType::Unsigned:
        builder.appendUnsigned64(*static_cast<const uint32_t*>(value));
        return;
    case OptionType::Double: {
        NumberTextBuffer buffer;
        auto rest = numberToShortestString(*static_cast<const double*>(value), buffer);
        builder.appendNumberBuffer(std::span<const LChar>(buffer.data(), buffer.size() - rest.size()));
        return;
    }
    case OptionType::Int32:
        builder.appendInt32(*static_cast<const int32_t*>(value));
        return;
    case OptionType::Size:
        builder.appendUnsigned64(*static_cast<const uint64_t*>(value));
        return;
    case OptionType::Range: {
        const auto& range = *static_cast<const LimitRange*>(value);
        if (range.state < LimitRange::Normal)
            builder.append("<null>"_s);
        else
            appendLatin1(builder, range.text);
        return;
    }
    case OptionType::String: {
        const char* text = *static_cast<const char* const*>(value);
        builder.append('"');
        if (text)
            appendWellFormedUTF8Prefix(builder, text);
        builder.append('"');
        return;
    }
    case OptionType::GCLogLevel:
        builder.appendInt32(static_cast<uint8_t>(*static_cast<const GCLogLevel*>(value)));
        return;
    case OptionType::OSLogLevel: {
        static constexpr ASCIILiteral names[] = { "none"_s, "default"_s, "info"_s, "debug"_s, "error"_s, "fault"_s };
        auto level = static_cast<uint8_t>(*static_cast<const OSLogLevel*>(value));
        RELEASE_ASSERT(level < std::size(names));
        builder.append(names[level]);
        return;
    }
    }
    RELEASE_ASSERT_NOT_REACHED();
}

} // namespace ZVN
