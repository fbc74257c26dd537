#pragma once

// Heap BigInt cells: sign and magnitude. The sign is bit 7 of the header's
// type-info flags byte (byte 6); the digit count (32-bit) is at byte 8, the
// cached hash (32-bit, 0 until computed) at byte 12, and the 64-bit digits,
// least significant first, follow from byte 16. A finished cell has a
// non-zero top digit; zero is the VM's one shared cell with no digits and the
// sign clear, so no negative zero exists.
//
// Printing is still simple: single-digit division from the top.

#include "ktl/containers/Vector.h"
#include "ktl/text/String.h"
#include "ktl/text/StringView.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"

#include <span>

namespace ZVN {

class DigitSpan;

// What a text that is no BigInt does: throw a SyntaxError "Failed to parse
// String to BigInt" (with a global object) or give null silently.
enum class BigIntParseFailure : uint8_t {
    ThrowSyntaxError = 0,
    ReturnNull = 1,
};

class JSBigInt final : public JSCell {
public:
    DECLARE_INFO;

    using Digit = uint64_t;

    static constexpr uint8_t signBit = 0x80;
    // 2^30 bits. Only createWithDigitCount checks it; every producer of a
    // large result sizes through it.
    static constexpr unsigned maxDigitCount = 1 << 24;

    // x relative to the other operand. Generated code tests these values.
    enum class ComparisonResult : uint8_t {
        Equal = 0,
        Undefined = 1,
        GreaterThan = 2,
        LessThan = 3,
    };

    static Structure* createStructure(VM&);

    static constexpr size_t allocationSize(unsigned digitCount) { return sizeof(JSBigInt) + sizeof(Digit) * static_cast<size_t>(digitCount); }
    // Raw memory for a cell of byteSize bytes from the BigInt subspace, its
    // structure ID word cleared; null when memory is exhausted. Never throws.
    static void* allocateCell(VM&, size_t byteSize);

    // Creation. Each returns the new cell, or null after a failure; with a
    // global object the failure is thrown on it, without one (where the
    // global object is optional) it is silent.
    //
    // A cell of count digits, left uninitialised, sign clear. The caller
    // fills every digit and sets the sign. A count of 0 gives a fresh cell,
    // not the shared zero. Above maxDigitCount: the "too big" RangeError.
    static JSBigInt* createWithDigitCount(VM&, JSGlobalObject*, unsigned count);
    static JSBigInt* createWithDigitCount(JSGlobalObject*, unsigned count);
    // The shared zero for 0, else one digit.
    static JSBigInt* createFromInt32(JSGlobalObject*, VM&, int32_t);
    // The shared zero for magnitude 0 whatever the sign, else one digit.
    static JSBigInt* createFromDigit(JSGlobalObject*, Digit magnitude, bool negative);
    // A signed 128-bit value given as its low and high words.
    static JSBigInt* createFromInt128(JSGlobalObject*, uint64_t low, uint64_t high);
    // x finite and integral with |x| >= 1, or ±0; anything else ends the process.
    static JSBigInt* createFromDouble(JSGlobalObject*, double);
    // The significant digits of the vector, which is trimmed to them in place.
    template<size_t inlineCapacity>
    static JSBigInt* createFromDigitVector(JSGlobalObject* globalObject, VM& vm, bool negative, Vector<Digit, inlineCapacity>& digits)
    {
        size_t count = digits.size();
        while (count && !digits[count - 1])
            --count;
        digits.shrink(count);
        return createFromSignificantDigits(globalObject, vm, negative, digits.data(), count);
    }
    // From a signed or an unsigned 64-bit integer (the FFI's 64-bit results).
    static JSBigInt* createFrom(JSGlobalObject*, int64_t);
    static JSBigInt* createFromUnsigned(JSGlobalObject*, uint64_t);

    // StringToBigInt: white space around an optional sign and decimal
    // digits, or around a 0x, 0o or 0b prefix and digits (no sign then); an
    // empty or all-white-space text is 0. Null when the text is no BigInt
    // (thrown or silent as asked) or an error was thrown.
    static JSBigInt* parseString(JSGlobalObject*, std::span<const LChar>, BigIntParseFailure);
    static JSBigInt* parseString(JSGlobalObject*, std::span<const UChar>, BigIntParseFailure);
    static JSBigInt* parseString(JSGlobalObject*, StringView, BigIntParseFailure);
    // The silent form, for comparisons with strings: null and no exception
    // for a text that is no BigInt.
    static JSBigInt* parseStringOrNull(JSGlobalObject*, StringView);
    // The digits of text from start on in a radix from 2 to 36, trailing
    // white space ignored; also the entry of BigInt literals (no global
    // object: nothing is thrown, a failure gives null). emptyAllowed makes
    // no digits 0. The "too big" RangeError (a value that could pass 2^30
    // bits) is thrown only with a global object, whatever the failure mode.
    static JSBigInt* parseDigits(JSGlobalObject*, VM&, std::span<const LChar> text, size_t start, unsigned radix, BigIntParseFailure, bool negative, bool emptyAllowed);
    static JSBigInt* parseDigits(JSGlobalObject*, VM&, std::span<const UChar> text, size_t start, unsigned radix, BigIntParseFailure, bool negative, bool emptyAllowed);

    bool sign() const { return headerFlags() & signBit; }
    void setSign(bool negative)
    {
        uint8_t& flags = headerFlags();
        if (static_cast<bool>(flags & signBit) != negative)
            flags ^= signBit;
    }
    unsigned length() const { return m_length; }
    bool isZero() const { return !m_length; }
    Digit digit(unsigned index) const
    {
        ASSERT(index < m_length);
        return digits()[index];
    }
    void setDigit(unsigned index, Digit value)
    {
        ASSERT(index < m_length);
        digits()[index] = value;
    }
    Digit* dataStorage() { return digits(); }
    const Digit* dataStorage() const { return digits(); }
    // Lowers the digit count while the top digit is 0; only the maker does
    // this, before handing the cell out.
    void rightTrim();
    // The cached hash; 0 while not computed.
    uint32_t hash() const { return m_hash; }

    static constexpr ptrdiff_t offsetOfLength() { return 8; }
    static constexpr ptrdiff_t offsetOfHash() { return 12; }
    static constexpr ptrdiff_t offsetOfData() { return 16; }

    // Comparisons and conversions; none allocates or throws.
    static bool equals(const JSBigInt*, const JSBigInt*);
    static ComparisonResult compare(const JSBigInt*, const JSBigInt*);
    static ComparisonResult compareToUint64(const JSBigInt*, uint64_t);
    // Exact for every pair; Undefined for NaN.
    static ComparisonResult compareToDouble(const JSBigInt*, double);
    // The number is an int32 or a double JSValue.
    static bool equalsToNumber(const JSBigInt*, JSValue number);
    // The nearest double (ties to even), as an int32 JSValue when it is one.
    static JSValue toNumber(const JSBigInt*);
    // The value modulo 2^64, as two's complement or unsigned.
    static int64_t toBigInt64(const JSBigInt*);
    static uint64_t toBigUInt64(const JSBigInt*);
    // Computes, caches and returns the hash (never 0). Callers read hash()
    // first and call this only when it is 0.
    static uint32_t computeHash(JSBigInt*);

    // -x: the shared zero for 0, else a new cell; x is never changed. The
    // empty value with an exception pending after a failure.
    static JSValue unaryMinus(JSGlobalObject*, JSBigInt*);

    // Arithmetic. Each returns the result cell (the shared zero for 0, and
    // where stated an operand itself), or null with an exception pending.
    //
    // x + y and x - y.
    static JSBigInt* add(JSGlobalObject*, JSBigInt* x, JSBigInt* y);
    static JSBigInt* sub(JSGlobalObject*, JSBigInt* x, JSBigInt* y);
    // |x| + |y| with the given sign (true: negative), in either order; a
    // zero y gives x itself when the sign is x's.
    static JSBigInt* addMagnitudes(JSGlobalObject*, JSBigInt* x, JSBigInt* y, bool resultSign);
    // |x| - |y| for |x| > |y| or y = 0, with the given sign.
    static JSBigInt* subtractMagnitudes(JSGlobalObject*, JSBigInt* x, JSBigInt* y, bool resultSign);
    // The steps of ++ and --: magnitude m + 1, and m - 1 for a non-zero m,
    // with the given sign. Increment: x >= 0 adds one with a positive sign,
    // x < 0 subtracts one with a negative sign; decrement the other way
    // round, 0n - 1n being createFromInt32(-1).
    static JSBigInt* addOneToMagnitude(JSGlobalObject*, DigitSpan magnitude, bool resultSign);
    static JSBigInt* subtractOneFromMagnitude(JSGlobalObject*, DigitSpan magnitude, bool resultSign);

    // x << |y| and floor(x / 2^|y|); only y's magnitude is read. The caller
    // returns x itself when x or y is zero and picks the direction by y's
    // sign: x << y is a left shift for y >= 0 and a right shift for y < 0,
    // x >> y the other way round.
    static JSBigInt* shiftLeftByMagnitude(JSGlobalObject*, JSBigInt* x, JSBigInt* y);
    static JSBigInt* shiftRightByMagnitude(JSGlobalObject*, JSBigInt* x, JSBigInt* y);

    // &, |, ^ and ~ on two's complement of unbounded width.
    static JSBigInt* bitwiseAnd(JSGlobalObject*, JSBigInt* x, JSBigInt* y);
    static JSBigInt* bitwiseOr(JSGlobalObject*, JSBigInt* x, JSBigInt* y);
    static JSBigInt* bitwiseXor(JSGlobalObject*, JSBigInt* x, JSBigInt* y);
    // The global object may be null: failures are then silent.
    static JSBigInt* bitwiseNot(JSGlobalObject*, JSBigInt* x);
    // One negative operand: x >= 0, y < 0.
    static JSBigInt* bitwiseAndMixedSign(JSGlobalObject*, VM&, JSBigInt* x, JSBigInt* y);
    static JSBigInt* bitwiseOrMixedSign(JSGlobalObject*, VM&, JSBigInt* x, JSBigInt* y);
    static JSBigInt* bitwiseXorMixedSign(JSGlobalObject*, VM&, JSBigInt* x, JSBigInt* y);

    // x modulo 2^bits read as signed or unsigned (bits at most 2^53 - 1);
    // x itself when it is already in range.
    static JSBigInt* asIntN(JSGlobalObject*, uint64_t bits, JSBigInt* x);
    static JSBigInt* asUintN(JSGlobalObject*, uint64_t bits, JSBigInt* x);
    // |x| mod 2^bits with x's sign; bits >= 1 and x at least ceil(bits / 64)
    // digits long.
    static JSBigInt* truncateToBitWidth(JSGlobalObject*, unsigned bits, JSBigInt* x);
    // (2^bits - (|x| mod 2^bits)) mod 2^bits with the given sign; 1 <= bits
    // <= 2^30, x non-zero.
    static JSBigInt* complementToBitWidth(JSGlobalObject*, unsigned bits, JSBigInt* x, bool resultSign);

    // The text in a radix from 2 to 36; the null string when refused.
    String toString(JSGlobalObject*, unsigned radix) const;

private:
    friend struct JSBigIntLayoutChecks;
    JSBigInt(VM&, unsigned length);
    static JSBigInt* createOneOrTwoDigits(JSGlobalObject*, VM&, unsigned length);
    static JSBigInt* createFromSignificantDigits(JSGlobalObject*, VM&, bool negative, const Digit*, size_t count);
    uint8_t& headerFlags() { return reinterpret_cast<uint8_t*>(this)[offsetOfTypeInfoFlags()]; }
    uint8_t headerFlags() const { return reinterpret_cast<const uint8_t*>(this)[offsetOfTypeInfoFlags()]; }
    Digit* digits() { return reinterpret_cast<Digit*>(this + 1); }
    const Digit* digits() const { return reinterpret_cast<const Digit*>(this + 1); }

    uint32_t m_length;
    uint32_t m_hash { 0 };
};
static_assert(sizeof(JSBigInt) == 16);

} // namespace ZVN
