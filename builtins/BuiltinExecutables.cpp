#include "builtins/BuiltinExecutables.h"

#include "builtins/BuiltinNames.h"
#include "builtins/BuiltinSources.h"
#include "ktl/core/Assertions.h"
#include "parser/FunctionMetadata.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/object/Identifier.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"

#include <array>
#include <optional>
#include <string_view>

namespace ZVN {

namespace {

// The scan of a function expression's text: its parameter count, async
// form, strictness and the positions of its parameter list and closing
// brace. Null for a text it cannot read. Runs at compile time over the
// builtins and at run time over the default constructors.
constexpr std::optional<BuiltinMetadata> scanFunctionText(std::string_view text)
{
    size_t length = text.size();
    if (length <= 14)
        return std::nullopt;
    BuiltinMetadata metadata {};
    if (length >= 21 && text.starts_with("(async function (")) {
        metadata.isAsync = 1;
        metadata.parametersStartOffset = 16;
    } else if (text.starts_with("(function ("))
        metadata.parametersStartOffset = 10;
    else
        return std::nullopt;

    unsigned commas = 0;
    bool sawParameter = false;
    bool sawRest = false;
    for (size_t i = metadata.parametersStartOffset + 1; i < length; ++i) {
        char character = text[i];
        if (character == ',') {
            ++commas;
            continue;
        }
        if (character == ')')
            break;
        if (character == '}')
            continue;
        if (character == '{') {
            // Commas inside a destructuring pattern name no parameter.
            size_t j = i + 1;
            while (j < length && text[j] != '}' && text[j] != ')')
                ++j;
            if (j >= length || text[j] == ')')
                break;
            i = j;
            continue;
        }
        auto byte = static_cast<unsigned char>(character);
        if (byte == '\t' || byte == '\v' || byte == '\f' || byte == ' ' || byte == 0xa0)
            continue;
        sawParameter = true;
        if (character == '.' && i + 2 < length && text[i + 1] == '.' && text[i + 2] == '.') {
            sawRest = true;
            i += 2;
        }
    }
    unsigned count = commas ? commas + 1 : (sawParameter ? 1 : 0);
    if (sawRest) {
        if (!count)
            return std::nullopt;
        --count;
    }
    metadata.parameterCount = count;

    for (size_t i = 0; i < length; ++i) {
        if ((text[i] == '"' || text[i] == '\'') && length - i - 1 >= 11 && text.substr(i + 1, 10) == "use strict") {
            metadata.isStrict = 1;
            break;
        }
    }

    size_t lastBrace = text.rfind('}');
    if (lastBrace == std::string_view::npos)
        return std::nullopt;
    metadata.closingBraceFromEnd = static_cast<uint32_t>(length - lastBrace);
    metadata.sourceLength = static_cast<uint32_t>(length);
    return metadata;
}

constexpr char combinedSourceText[] =
#define ZVN_BUILTIN_TEXT(name, text) text
    ZVN_FOR_EACH_BUILTIN_SOURCE(ZVN_BUILTIN_TEXT)
#undef ZVN_BUILTIN_TEXT
    ;

constexpr std::string_view builtinTexts[] = {
#define ZVN_BUILTIN_TEXT_VIEW(name, text) std::string_view(text, sizeof(text) - 1),
    ZVN_FOR_EACH_BUILTIN_SOURCE(ZVN_BUILTIN_TEXT_VIEW)
#undef ZVN_BUILTIN_TEXT_VIEW
};
static_assert(std::size(builtinTexts) == numberOfBuiltinFunctions);

constexpr std::array<uint32_t, numberOfBuiltinFunctions> computeStartOffsets()
{
    std::array<uint32_t, numberOfBuiltinFunctions> offsets {};
    uint32_t offset = 0;
    for (unsigned i = 0; i < numberOfBuiltinFunctions; ++i) {
        offsets[i] = offset;
        offset += builtinTexts[i].size();
    }
    return offsets;
}
constexpr auto builtinStartOffsets = computeStartOffsets();
static_assert(builtinStartOffsets[numberOfBuiltinFunctions - 1] + builtinTexts[numberOfBuiltinFunctions - 1].size() == sizeof(combinedSourceText) - 1);

constexpr std::array<BuiltinMetadata, numberOfBuiltinFunctions> computeMetadata()
{
    std::array<BuiltinMetadata, numberOfBuiltinFunctions> records {};
    for (unsigned i = 0; i < numberOfBuiltinFunctions; ++i) {
        std::optional<BuiltinMetadata> record = scanFunctionText(builtinTexts[i]);
        if (!record)
            throw "a builtin text does not read as a function expression";
        records[i] = *record;
    }
    return records;
}
constexpr auto builtinMetadata = computeMetadata();

constexpr bool everyBuiltinEndsWithItsBody()
{
    for (const std::string_view& text : builtinTexts) {
        if (!text.ends_with("})\n"))
            return false;
    }
    return true;
}
static_assert(everyBuiltinEndsWithItsBody(), "every builtin text ends with \"})\" and a line feed");

// The creation options of each builtin, in builtin order.
struct BuiltinOptions {
    BuiltinName functionName;
    uint8_t implementationVisibility;
    uint8_t constructorKind;
    uint8_t constructAbility;
    uint8_t inlineAttribute;
    const char* fixedName;
};

constexpr BuiltinOptions builtinOptions[] = {
#define ZVN_BUILTIN_OPTIONS(enumerator, functionName, visibility, constructorKind, constructAbility, inlineAttribute, fixedName) \
    { BuiltinName::functionName, visibility, constructorKind, constructAbility, inlineAttribute, fixedName },
    ZVN_FOR_EACH_BUILTIN_FUNCTION(ZVN_BUILTIN_OPTIONS)
#undef ZVN_BUILTIN_OPTIONS
};
static_assert(std::size(builtinOptions) == numberOfBuiltinFunctions);

constexpr BuiltinName sourceFunctionNames[] = {
#define ZVN_BUILTIN_SOURCE_NAME(name, text) BuiltinName::name,
    ZVN_FOR_EACH_BUILTIN_SOURCE(ZVN_BUILTIN_SOURCE_NAME)
#undef ZVN_BUILTIN_SOURCE_NAME
};

constexpr bool sourcesAndOptionsAgree()
{
    for (unsigned i = 0; i < numberOfBuiltinFunctions; ++i) {
        if (sourceFunctionNames[i] != builtinOptions[i].functionName)
            return false;
        if (i && static_cast<unsigned>(sourceFunctionNames[i]) < static_cast<unsigned>(sourceFunctionNames[i - 1]))
            return false;
    }
    return true;
}
static_assert(sourcesAndOptionsAgree(), "the texts and the creation options list the builtins in one order, sorted by function name");

} // namespace

LineColumn BuiltinSourceProvider::lineAndColumnForOffset(uint32_t offset) const
{
    // The last builtin that starts at or before the offset.
    size_t low = 0;
    size_t high = m_builtinCount;
    while (high - low > 1) {
        size_t middle = low + (high - low) / 2;
        if (m_builtinStartOffsets[middle] <= offset)
            low = middle;
        else
            high = middle;
    }
    uint32_t start = m_builtinCount ? m_builtinStartOffsets[low] : 0;
    if (start > offset)
        start = 0;
    return countLinesAndColumns(source(), start, offset);
}

BuiltinExecutables::BuiltinExecutables(VM& vm)
    : m_vm(vm)
{
    String text = StringImpl::createWithoutCopying(std::span(reinterpret_cast<const LChar*>(combinedSourceText), sizeof(combinedSourceText) - 1));
    m_combinedSourceProvider = BuiltinSourceProvider::create(std::move(text), builtinStartOffsets.data(), numberOfBuiltinFunctions);
}

const BuiltinMetadata& BuiltinExecutables::metadata(BuiltinFunction builtin)
{
    return builtinMetadata[static_cast<unsigned>(builtin)];
}

uint32_t BuiltinExecutables::startOffset(BuiltinFunction builtin)
{
    return builtinStartOffsets[static_cast<unsigned>(builtin)];
}

std::span<const char> BuiltinExecutables::combinedSource()
{
    return { combinedSourceText, sizeof(combinedSourceText) - 1 };
}

SourceCode BuiltinExecutables::source(BuiltinFunction builtin) const
{
    unsigned index = static_cast<unsigned>(builtin);
    uint32_t start = builtinStartOffsets[index];
    return SourceCode(m_combinedSourceProvider, start, start + builtinTexts[index].size());
}

UnlinkedFunctionExecutable* BuiltinExecutables::executable(BuiltinFunction builtin)
{
    UnlinkedFunctionExecutable*& slot = unlinkedExecutable(builtin);
    if (slot)
        return slot;
    const BuiltinOptions& options = builtinOptions[static_cast<unsigned>(builtin)];
    Identifier name = options.fixedName ? Identifier::fromString(m_vm, options.fixedName) : m_vm.propertyNames->builtinNames->publicName(options.functionName);
    slot = createExecutable(m_vm, source(builtin), metadata(builtin), name, options.implementationVisibility, options.constructorKind,
        options.constructAbility, options.inlineAttribute, 0, 0);
    return slot;
}

UnlinkedFunctionExecutable* BuiltinExecutables::createExecutable(VM& vm, const SourceCode& source, const BuiltinMetadata& metadata, const Identifier& name,
    uint8_t implementationVisibility, uint8_t constructorKind, uint8_t constructAbility, uint8_t inlineAttribute,
    uint8_t needsClassFieldInitializer, uint32_t privateBrandRequirement)
{
    RELEASE_ASSERT(source.length() == metadata.sourceLength);
    uint32_t start = static_cast<uint32_t>(source.startOffset());

    FunctionMetadata record;
    record.m_parseMode = metadata.isAsync ? 9 : 0;
    record.m_implementationVisibility = metadata.isAsync && implementationVisibility <= 1 ? 1 : implementationVisibility;
    record.m_lexicallyScopedFeatures = metadata.isStrict ? 1 : 0;
    record.m_superBinding = constructorKind == 2 ? 0 : 1;
    record.m_constructorKind = constructorKind;
    record.m_ident = name;
    record.m_functionMode = 1;
    record.m_functionStart = start + 1;
    record.m_positionOffset = start + 1;
    record.m_functionNameStart = start + metadata.parametersStartOffset;
    record.m_parametersStart = start + metadata.parametersStartOffset;
    record.m_startStartOffset = start + metadata.parametersStartOffset;
    record.m_source = SourceCode(source.provider(), start + metadata.parametersStartOffset, start + metadata.sourceLength - metadata.closingBraceFromEnd + 1);
    record.m_parameterCount = metadata.parameterCount;
    // With validateBytecode the parser's record of the same text is to be
    // compared with this one; that check comes with the parser.

    bool isDefaultClassConstructor = constructorKind == 1 || constructorKind == 2;
    return UnlinkedFunctionExecutable::create(vm, record.m_source, record, !isDefaultClassConstructor, constructAbility, inlineAttribute,
        needsClassFieldInitializer, privateBrandRequirement, isDefaultClassConstructor);
}

BuiltinMetadata BuiltinExecutables::scanMetadata(std::span<const LChar> characters)
{
    std::optional<BuiltinMetadata> metadata = scanFunctionText(std::string_view(reinterpret_cast<const char*>(characters.data()), characters.size()));
    RELEASE_ASSERT(metadata);
    return *metadata;
}

UnlinkedFunctionExecutable* BuiltinExecutables::createBuiltinExecutable(VM& vm, const SourceCode& source, const Identifier& name,
    uint8_t implementationVisibility, uint8_t constructorKind, uint8_t constructAbility, uint8_t inlineAttribute,
    uint8_t needsClassFieldInitializer, uint32_t privateBrandRequirement)
{
    RELEASE_ASSERT(source.provider());
    RELEASE_ASSERT(static_cast<uint32_t>(source.startOffset()) < source.provider()->source().length());
    StringView text = source.view();
    RELEASE_ASSERT(text.is8Bit());
    BuiltinMetadata metadata = scanMetadata(text.span8());
    return createExecutable(vm, source, metadata, name, implementationVisibility, constructorKind, constructAbility, inlineAttribute,
        needsClassFieldInitializer, privateBrandRequirement);
}

SourceCode BuiltinExecutables::createDefaultConstructorSource(uint8_t constructorKind)
{
    RELEASE_ASSERT(constructorKind == 1 || constructorKind == 2);
    // Made once per process, on first use.
    static const String* const baseConstructorText = new String("(function () { })"_s);
    static const String* const derivedConstructorText = new String("(function (...args) { super(...args); })"_s);
    const String& text = constructorKind == 1 ? *baseConstructorText : *derivedConstructorText;
    RefPtr<SourceProvider> provider = StringSourceProvider::create(text);
    return SourceCode(std::move(provider), 0, static_cast<int32_t>(text.length()));
}

} // namespace ZVN
