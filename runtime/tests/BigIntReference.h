#pragma once

// An exact integer for checking BigInt results: a sign and a magnitude of
// 32-bit limbs, least significant first, without high zero limbs. Slow and
// plain on purpose: every operation is the schoolbook one.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZVN {

struct ExactInteger {
    bool negative { false };
    std::vector<uint32_t> limbs;

    static ExactInteger fromDigits(bool negative, const std::vector<uint64_t>& digits)
    {
        ExactInteger value;
        for (uint64_t digit : digits) {
            value.limbs.push_back(static_cast<uint32_t>(digit));
            value.limbs.push_back(static_cast<uint32_t>(digit >> 32));
        }
        value.normalize();
        value.negative = negative && !value.isZero();
        return value;
    }
    static ExactInteger fromInt64(int64_t number)
    {
        uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
        return fromDigits(number < 0, { magnitude });
    }
    // Digits only, in a radix up to 36, either letter case.
    static ExactInteger fromText(std::string_view text, unsigned radix, bool negative = false)
    {
        ExactInteger value;
        for (char character : text) {
            unsigned digit = character <= '9' ? character - '0' : (character | 0x20) - 'a' + 10;
            multiplyAdd(value.limbs, radix, digit);
        }
        value.normalize();
        value.negative = negative && !value.isZero();
        return value;
    }
    // 2^bits.
    static ExactInteger powerOfTwo(uint64_t bits)
    {
        ExactInteger value;
        value.limbs.assign(bits / 32 + 1, 0);
        value.limbs.back() = 1u << (bits % 32);
        return value;
    }

    bool isZero() const { return limbs.empty(); }
    std::vector<uint64_t> digits() const
    {
        std::vector<uint64_t> result;
        for (size_t i = 0; i < limbs.size(); i += 2)
            result.push_back(limbs[i] | (i + 1 < limbs.size() ? static_cast<uint64_t>(limbs[i + 1]) << 32 : 0));
        return result;
    }
    std::string toString(unsigned radix = 10) const
    {
        if (isZero())
            return "0";
        std::vector<uint32_t> rest = limbs;
        std::string text;
        while (!rest.empty()) {
            uint64_t remainder = 0;
            for (size_t i = rest.size(); i--;) {
                uint64_t current = (remainder << 32) | rest[i];
                rest[i] = static_cast<uint32_t>(current / radix);
                remainder = current % radix;
            }
            text.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[remainder]);
            while (!rest.empty() && !rest.back())
                rest.pop_back();
        }
        if (negative)
            text.push_back('-');
        std::reverse(text.begin(), text.end());
        return text;
    }
    bool operator==(const ExactInteger&) const = default;

    friend ExactInteger operator-(ExactInteger value)
    {
        value.negative = !value.negative && !value.isZero();
        return value;
    }
    friend ExactInteger operator+(const ExactInteger& a, const ExactInteger& b)
    {
        ExactInteger result;
        if (a.negative == b.negative) {
            result.limbs = addMagnitudes(a.limbs, b.limbs);
            result.negative = a.negative;
        } else if (compareMagnitudes(a.limbs, b.limbs) >= 0) {
            result.limbs = subtractMagnitudes(a.limbs, b.limbs);
            result.negative = a.negative;
        } else {
            result.limbs = subtractMagnitudes(b.limbs, a.limbs);
            result.negative = b.negative;
        }
        result.normalize();
        if (result.isZero())
            result.negative = false;
        return result;
    }
    friend ExactInteger operator-(const ExactInteger& a, const ExactInteger& b) { return a + -b; }

    // x times 2^bits.
    ExactInteger shiftLeft(uint64_t bits) const
    {
        ExactInteger result;
        result.negative = negative;
        result.limbs.assign(bits / 32, 0);
        unsigned shift = bits % 32;
        uint32_t carry = 0;
        for (uint32_t limb : limbs) {
            result.limbs.push_back(shift ? (limb << shift) | carry : limb);
            carry = shift ? limb >> (32 - shift) : 0;
        }
        result.limbs.push_back(carry);
        result.normalize();
        return result;
    }
    // floor(x / 2^bits).
    ExactInteger shiftRight(uint64_t bits) const
    {
        ExactInteger result;
        bool lostBits = false;
        for (size_t i = 0; i < limbs.size(); ++i) {
            uint64_t position = 32 * static_cast<uint64_t>(i);
            if (position + 32 <= bits)
                lostBits |= limbs[i] != 0;
            else if (position < bits)
                lostBits |= (limbs[i] & ((1u << (bits - position)) - 1)) != 0;
        }
        size_t limbShift = bits / 32;
        unsigned shift = bits % 32;
        for (size_t i = limbShift; i < limbs.size(); ++i) {
            uint32_t low = limbs[i] >> shift;
            uint32_t high = shift && i + 1 < limbs.size() ? limbs[i + 1] << (32 - shift) : 0;
            result.limbs.push_back(low | high);
        }
        result.normalize();
        if (negative) {
            if (lostBits)
                result.limbs = addMagnitudes(result.limbs, { 1 });
            result.normalize();
            result.negative = true;
        }
        return result;
    }

    enum class BitOperation { And,
        Or,
        Xor };
    // Two's complement of unbounded width.
    static ExactInteger bitwise(const ExactInteger& a, const ExactInteger& b, BitOperation operation)
    {
        size_t width = std::max(a.limbs.size(), b.limbs.size()) + 1;
        std::vector<uint32_t> x = a.twosComplement(width);
        std::vector<uint32_t> y = b.twosComplement(width);
        for (size_t i = 0; i < width; ++i)
            x[i] = operation == BitOperation::And ? x[i] & y[i] : operation == BitOperation::Or ? x[i] | y[i]
                                                                                                : x[i] ^ y[i];
        return fromTwosComplement(x);
    }
    ExactInteger bitwiseNot() const { return -*this - fromInt64(1); }
    // x modulo 2^bits, and that read as a signed bits-wide number.
    ExactInteger asUintN(uint64_t bits) const
    {
        size_t width = std::max<size_t>(limbs.size(), bits / 32 + 1) + 1;
        std::vector<uint32_t> x = twosComplement(width);
        ExactInteger result;
        for (size_t i = 0; i < width && 32 * static_cast<uint64_t>(i) < bits; ++i) {
            uint64_t position = 32 * static_cast<uint64_t>(i);
            result.limbs.push_back(position + 32 <= bits ? x[i] : x[i] & ((1u << (bits - position)) - 1));
        }
        result.normalize();
        return result;
    }
    ExactInteger asIntN(uint64_t bits) const
    {
        ExactInteger result = asUintN(bits);
        if (!bits)
            return result;
        uint64_t top = bits - 1;
        if (top / 32 < result.limbs.size() && (result.limbs[top / 32] >> (top % 32)) & 1)
            return result - powerOfTwo(bits);
        return result;
    }

private:
    void normalize()
    {
        while (!limbs.empty() && !limbs.back())
            limbs.pop_back();
    }
    static void multiplyAdd(std::vector<uint32_t>& limbs, uint32_t multiplier, uint32_t addend)
    {
        uint64_t carry = addend;
        for (uint32_t& limb : limbs) {
            uint64_t product = static_cast<uint64_t>(limb) * multiplier + carry;
            limb = static_cast<uint32_t>(product);
            carry = product >> 32;
        }
        if (carry)
            limbs.push_back(static_cast<uint32_t>(carry));
    }
    static int compareMagnitudes(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        for (size_t i = a.size(); i--;) {
            if (a[i] != b[i])
                return a[i] < b[i] ? -1 : 1;
        }
        return 0;
    }
    static std::vector<uint32_t> addMagnitudes(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        std::vector<uint32_t> result;
        uint64_t carry = 0;
        for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
            uint64_t sum = carry + (i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0);
            result.push_back(static_cast<uint32_t>(sum));
            carry = sum >> 32;
        }
        result.push_back(static_cast<uint32_t>(carry));
        return result;
    }
    // a - b for a >= b.
    static std::vector<uint32_t> subtractMagnitudes(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        std::vector<uint32_t> result;
        int64_t borrow = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            int64_t difference = static_cast<int64_t>(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
            borrow = difference < 0;
            result.push_back(static_cast<uint32_t>(difference + (borrow ? (int64_t(1) << 32) : 0)));
        }
        return result;
    }
    std::vector<uint32_t> twosComplement(size_t width) const
    {
        std::vector<uint32_t> x = limbs;
        x.resize(width, 0);
        if (negative) {
            uint64_t carry = 1;
            for (uint32_t& limb : x) {
                uint64_t sum = static_cast<uint64_t>(static_cast<uint32_t>(~limb)) + carry;
                limb = static_cast<uint32_t>(sum);
                carry = sum >> 32;
            }
        }
        return x;
    }
    static ExactInteger fromTwosComplement(std::vector<uint32_t> x)
    {
        ExactInteger result;
        if (x.back() >> 31) {
            uint64_t carry = 1;
            for (uint32_t& limb : x) {
                uint64_t sum = static_cast<uint64_t>(static_cast<uint32_t>(~limb)) + carry;
                limb = static_cast<uint32_t>(sum);
                carry = sum >> 32;
            }
            result.negative = true;
        }
        result.limbs = x;
        result.normalize();
        if (result.isZero())
            result.negative = false;
        return result;
    }
};

} // namespace ZVN
