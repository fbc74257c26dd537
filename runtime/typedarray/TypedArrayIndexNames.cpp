#include "runtime/typedarray/TypedArrayIndexNames.h"

#include "ktl/number/NumberToText.h"
#include "ktl/text/StringView.h"
#include "runtime/global/JSGlobalObjectFunctions.h"

#include <cmath>
#include <span>

namespace ZVN {

namespace {

template<typename CharacterType>
bool isDecimalDigit(CharacterType character)
{
    return character >= '0' && character <= '9';
}

// Whether the name needs the number round trip; most names are decided by
// their first characters and length.
template<typename CharacterType>
TypedArrayNameKind prefilter(std::span<const CharacterType> name, bool& needsFullTest)
{
    needsFullTest = false;
    size_t length = name.size();
    // A one-character digit name is an array index, so every name of one
    // character reaching here is ordinary.
    if (length < 2)
        return TypedArrayNameKind::Ordinary;
    CharacterType first = name[0];
    CharacterType second = name[1];
    if (first == '-') {
        if (isDecimalDigit(second)) {
            if (length == 2)
                return TypedArrayNameKind::InvalidNumeric;
            needsFullTest = true;
        } else if (second == 'I' && length == 9)
            needsFullTest = true;
        return TypedArrayNameKind::Ordinary;
    }
    if (isDecimalDigit(first) || (first == 'I' && length == 8) || (first == 'N' && length == 3))
        needsFullTest = true;
    return TypedArrayNameKind::Ordinary;
}

template<typename CharacterType>
TypedArrayName classifyCharacters(std::span<const CharacterType> name)
{
    bool needsFullTest;
    TypedArrayNameKind kind = prefilter(name, needsFullTest);
    if (!needsFullTest)
        return { kind, 0 };

    double number = jsToNumber(StringView(name));
    LChar buffer[124];
    // The conversion answers the part of the buffer it left unwritten.
    size_t textLength = sizeof(buffer) - numberToShortestString(number, std::span<LChar>(buffer)).size();
    if (textLength != name.size())
        return { TypedArrayNameKind::Ordinary, 0 };
    for (size_t i = 0; i < textLength; ++i) {
        if (buffer[i] != name[i])
            return { TypedArrayNameKind::Ordinary, 0 };
    }
    if (number >= 4294967295.0 && number < 18446744073709551616.0 && std::trunc(number) == number)
        return { TypedArrayNameKind::LargeIndex, static_cast<uint64_t>(number) };
    return { TypedArrayNameKind::InvalidNumeric, 0 };
}

} // namespace

TypedArrayName canonicalNumericIndexString(PropertyName name)
{
    StringImpl* uid = name.uid();
    if (!uid || uid->isSymbol() || !uid->length())
        return { TypedArrayNameKind::Ordinary, 0 };
    if (uid->is8Bit())
        return classifyCharacters(uid->span8());
    return classifyCharacters(uid->span16());
}

} // namespace ZVN
