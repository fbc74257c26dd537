#pragma once

// Heap BigInt cells: the header with the sign in bit 7 of byte 6, the digit
// count (32-bit) at byte 8 and 64-bit digits, least significant first, from
// byte 16. Zero has no digits.
//
// Stand-in until the BigInt operations are built: creation, parsing a
// literal's text and printing, with printing by single-digit division and
// parsing by single-digit multiply-add, and no arithmetic.

#include "ktl/text/String.h"
#include "ktl/text/StringView.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"

namespace ZVN {

class JSBigInt final : public JSCell {
public:
    DECLARE_INFO;

    static constexpr uint8_t signBit = 0x80;
    static constexpr unsigned maxLength = 1 << 20;

    static Structure* createStructure(VM&);
    static JSBigInt* createZero(VM&);
    // 0 or a one-digit magnitude; null when no memory is left.
    static JSBigInt* tryCreateWithDigit(VM&, uint64_t digit);
    // Digits left zero; null with "Out of memory" pending when refused.
    static JSBigInt* tryCreateWithLength(JSGlobalObject*, unsigned length);
    static JSBigInt* createFrom(JSGlobalObject*, int64_t);

    // StringToBigInt: a BigInt, or the empty value with a SyntaxError
    // pending when the text is not an integer literal.
    static JSValue parseInt(JSGlobalObject*, StringView);

    bool sign() const { return reinterpret_cast<const uint8_t*>(this)[offsetOfTypeInfoFlags()] & signBit; }
    void setSign(bool);
    unsigned length() const { return m_length; }
    bool isZero() const { return !m_length; }
    uint64_t digit(unsigned index) const { return digits()[index]; }
    void setDigit(unsigned index, uint64_t value) { digits()[index] = value; }

    // The text in a radix from 2 to 36; the null string when refused.
    String toString(JSGlobalObject*, unsigned radix) const;

private:
    friend struct JSBigIntLayoutChecks;
    JSBigInt(VM&, unsigned length);
    uint64_t* digits() { return reinterpret_cast<uint64_t*>(this + 1); }
    const uint64_t* digits() const { return reinterpret_cast<const uint64_t*>(this + 1); }

    uint32_t m_length;
    uint32_t m_unused { 0 };
};
static_assert(sizeof(JSBigInt) == 16);

} // namespace ZVN
