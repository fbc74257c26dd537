#pragma once

// Uint8Array's base64 and hex functions: the constructor's "fromBase64" and
// "fromHex", the hex decoder they share with the prototype's "setFromHex",
// and the prototype's four methods.

#include "ktl/text/CharacterTypes.h"
#include "runtime/function/CallData.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace ZVN {

// Decodes an even count of hex characters into half as many bytes (the
// output holds at least that many). Returns the index of the first character
// that is no hex digit, or hexDecodingSucceeded. Bytes before the failing
// pair are written; nothing past the output.
constexpr size_t hexDecodingSucceeded = std::numeric_limits<size_t>::max();
size_t decodeHexCharacters(std::span<const LChar>, std::span<uint8_t> output);
size_t decodeHexCharacters(std::span<const UChar>, std::span<uint8_t> output);

// Uint8Array.fromBase64(string [, options]) and Uint8Array.fromHex(string).
EncodedJSValue uint8ArrayConstructorFromBase64(JSGlobalObject*, CallFrame*);
EncodedJSValue uint8ArrayConstructorFromHex(JSGlobalObject*, CallFrame*);

// Uint8Array.prototype.setFromBase64, setFromHex, toBase64 and toHex.
// Stand-in: they throw the TypeError "... is not implemented yet" until
// views over array buffers are built.
EncodedJSValue uint8ArrayPrototypeSetFromBase64(JSGlobalObject*, CallFrame*);
EncodedJSValue uint8ArrayPrototypeSetFromHex(JSGlobalObject*, CallFrame*);
EncodedJSValue uint8ArrayPrototypeToBase64(JSGlobalObject*, CallFrame*);
EncodedJSValue uint8ArrayPrototypeToHex(JSGlobalObject*, CallFrame*);

} // namespace ZVN
