#include "runtime/typedarray/Uint8ArrayBase64AndHex.h"

#include "interpreter/CallFrame.h"
#include "ktl/containers/Vector.h"
#include "ktl/text/unicode/Base64.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSString.h"
#include "runtime/typedarray/JSTypedArrayClasses.h"
#include "runtime/typedarray/JSUint8Array.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <cstring>

namespace ZVN {

namespace {

constexpr size_t blockCharacters = 16;

// 0-15 for a hex digit, more than 15 for anything else; no branch per
// character (the comparisons become selects).
ALWAYS_INLINE uint8_t nibble(uint8_t c)
{
    uint8_t digit = c - '0';
    digit = digit > 9 ? 0xff : digit;
    uint8_t letter = (c | 0x20) - 'a';
    letter = letter < 6 ? letter + 10 : 0xff;
    return std::min(digit, letter);
}

ALWAYS_INLINE uint16_t nibbleOf(UChar c)
{
    return c > 0xff ? 0xff : nibble(static_cast<uint8_t>(c));
}

// 16 characters into 8 bytes, written only when all are hex digits.
template<typename CharacterType>
ALWAYS_INLINE bool decodeBlock(const CharacterType* characters, uint8_t* output)
{
    uint8_t nibbles[blockCharacters];
    unsigned invalid = 0;
    for (size_t i = 0; i < blockCharacters; ++i) {
        uint16_t value = nibbleOf(characters[i]);
        invalid |= value;
        nibbles[i] = static_cast<uint8_t>(value);
    }
    if (invalid > 0xf)
        return false;
    uint8_t bytes[blockCharacters / 2];
    for (size_t i = 0; i < blockCharacters / 2; ++i)
        bytes[i] = static_cast<uint8_t>(nibbles[2 * i] << 4 | nibbles[2 * i + 1]);
    memcpy(output, bytes, sizeof(bytes));
    return true;
}

// Pair by pair from `start`: the index of the first invalid character.
template<typename CharacterType>
size_t decodePairs(const CharacterType* characters, size_t start, size_t count, uint8_t* output)
{
    for (size_t i = start; i < count; i += 2) {
        uint16_t high = nibbleOf(characters[i]);
        if (high > 0xf)
            return i;
        uint16_t low = nibbleOf(characters[i + 1]);
        if (low > 0xf)
            return i + 1;
        output[i / 2] = static_cast<uint8_t>(high << 4 | low);
    }
    return hexDecodingSucceeded;
}

template<typename CharacterType>
size_t decodeHex(std::span<const CharacterType> input, std::span<uint8_t> output)
{
    size_t count = input.size();
    RELEASE_ASSERT(!(count & 1) && output.size() >= count / 2);
    const CharacterType* characters = input.data();
    uint8_t* bytes = output.data();
    if (count < blockCharacters)
        return decodePairs(characters, 0, count, bytes);
    size_t position = 0;
    for (; position + blockCharacters <= count; position += blockCharacters) {
        if (!decodeBlock(characters + position, bytes + position / 2))
            return decodePairs(characters, position, count, bytes);
    }
    if (position < count) {
        // The tail as the last full block, overlapping bytes already written.
        size_t last = count - blockCharacters;
        if (!decodeBlock(characters + last, bytes + last / 2))
            return decodePairs(characters, last, count, bytes);
    }
    return hexDecodingSucceeded;
}

JSValue throwSyntaxError(JSGlobalObject* globalObject, ThrowScope& scope, ASCIILiteral message)
{
    return throwException(globalObject, scope, createError(globalObject, ErrorType::SyntaxError, String(message)));
}

// A new Uint8Array of the bytes, or null with an exception pending.
JSUint8Array* createUint8Array(JSGlobalObject* globalObject, size_t length)
{
    return JSUint8Array::createUninitialized(globalObject, globalObject->structureForTypedArrayType(TypeUint8), length);
}

} // namespace

size_t decodeHexCharacters(std::span<const LChar> input, std::span<uint8_t> output)
{
    return decodeHex(input, output);
}

size_t decodeHexCharacters(std::span<const UChar> input, std::span<uint8_t> output)
{
    return decodeHex(input, output);
}

EncodedJSValue uint8ArrayConstructorFromBase64(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue input = callFrame->argument(0);
    if (!input.isString())
        return JSValue::encode(throwTypeError(globalObject, scope, "Uint8Array.fromBase64 requires a string"_s));

    auto alphabet = KTL::Base64Alphabet::Base64;
    auto lastChunkHandling = KTL::LastChunkHandling::Loose;
    JSValue optionsValue = callFrame->argument(1);
    if (!optionsValue.isUndefined()) {
        if (!optionsValue.isObject())
            return JSValue::encode(throwTypeError(globalObject, scope, "Uint8Array.fromBase64 requires that options be an object"_s));
        JSObject* options = asObject(optionsValue);

        JSValue alphabetValue = options->get(globalObject, vm.propertyNames->alphabet);
        RETURN_IF_EXCEPTION(scope, {});
        if (!alphabetValue.isUndefined()) {
            constexpr ASCIILiteral alphabetError = "Uint8Array.fromBase64 requires that alphabet be \"base64\" or \"base64url\""_s;
            if (!alphabetValue.isString())
                return JSValue::encode(throwTypeError(globalObject, scope, alphabetError));
            String name = asString(alphabetValue)->value(globalObject);
            RETURN_IF_EXCEPTION(scope, {});
            if (name == "base64url"_s)
                alphabet = KTL::Base64Alphabet::Base64URL;
            else if (name != "base64"_s)
                return JSValue::encode(throwTypeError(globalObject, scope, alphabetError));
        }

        JSValue lastChunkValue = options->get(globalObject, vm.propertyNames->lastChunkHandling);
        RETURN_IF_EXCEPTION(scope, {});
        if (!lastChunkValue.isUndefined()) {
            constexpr ASCIILiteral lastChunkError = "Uint8Array.fromBase64 requires that lastChunkHandling be \"loose\", \"strict\", or \"stop-before-partial\""_s;
            if (!lastChunkValue.isString())
                return JSValue::encode(throwTypeError(globalObject, scope, lastChunkError));
            String name = asString(lastChunkValue)->value(globalObject);
            RETURN_IF_EXCEPTION(scope, {});
            if (name == "strict"_s)
                lastChunkHandling = KTL::LastChunkHandling::Strict;
            else if (name == "stop-before-partial"_s)
                lastChunkHandling = KTL::LastChunkHandling::StopBeforePartial;
            else if (name != "loose"_s)
                return JSValue::encode(throwTypeError(globalObject, scope, lastChunkError));
        }
    }

    String text = asString(input)->value(globalObject);
    RETURN_IF_EXCEPTION(scope, {});
    StringView view(text);
    size_t maximalLength = view.is8Bit() ? KTL::Unicode::maximalBinaryLengthFromBase64(view.span8()) : KTL::Unicode::maximalBinaryLengthFromBase64(view.span16());
    Vector<uint8_t, 128> buffer;
    buffer.grow(maximalLength);
    KTL::Base64DecodeResult result = KTL::decodeBase64Into(view, buffer.mutableSpan(), alphabet, lastChunkHandling, false);
    if (result.failed)
        return JSValue::encode(throwSyntaxError(globalObject, scope, "Uint8Array.fromBase64 requires a valid base64 string"_s));

    JSUint8Array* array = createUint8Array(globalObject, result.written);
    RETURN_IF_EXCEPTION(scope, {});
    if (result.written)
        memcpy(array->typedVector(), buffer.data(), result.written);
    return JSValue::encode(JSValue(array));
}

EncodedJSValue uint8ArrayConstructorFromHex(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue input = callFrame->argument(0);
    if (!input.isString())
        return JSValue::encode(throwTypeError(globalObject, scope, "Uint8Array.fromHex requires a string"_s));
    JSString* string = asString(input);
    if (string->length() & 1)
        return JSValue::encode(throwSyntaxError(globalObject, scope, "Uint8Array.fromHex requires a string of even length"_s));
    String text = string->value(globalObject);
    RETURN_IF_EXCEPTION(scope, {});

    StringView view(text);
    JSUint8Array* array = createUint8Array(globalObject, view.length() / 2);
    RETURN_IF_EXCEPTION(scope, {});
    size_t failure = view.is8Bit() ? decodeHexCharacters(view.span8(), array->span()) : decodeHexCharacters(view.span16(), array->span());
    if (failure != hexDecodingSucceeded)
        return JSValue::encode(throwSyntaxError(globalObject, scope, "Uint8Array.prototype.fromHex requires a string containing only \"0123456789abcdefABCDEF\""_s));
    return JSValue::encode(JSValue(array));
}

EncodedJSValue uint8ArrayPrototypeSetFromBase64(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return notImplementedYetHostFunction(globalObject, callFrame);
}

EncodedJSValue uint8ArrayPrototypeSetFromHex(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return notImplementedYetHostFunction(globalObject, callFrame);
}

EncodedJSValue uint8ArrayPrototypeToBase64(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return notImplementedYetHostFunction(globalObject, callFrame);
}

EncodedJSValue uint8ArrayPrototypeToHex(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return notImplementedYetHostFunction(globalObject, callFrame);
}

} // namespace ZVN
