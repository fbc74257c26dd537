#pragma once

// Unsigned and signed 128-bit integers held as two 64-bit halves, low half
// first. Addition, subtraction, multiplication, shifts and comparisons are
// inline and wrap modulo 2^128; division, remainder and the conversion from a
// double are out of line and use no hardware 128-bit division.

#include "ktl/core/Compiler.h"

#include <cstdint>

namespace KTL {

struct Int128;

struct UInt128 {
    uint64_t low { 0 };
    uint64_t high { 0 };

    constexpr UInt128() = default;
    constexpr UInt128(uint64_t value)
        : low(value)
    {
    }
    static constexpr UInt128 fromHalves(uint64_t highHalf, uint64_t lowHalf)
    {
        UInt128 result;
        result.low = lowHalf;
        result.high = highHalf;
        return result;
    }
    static constexpr UInt128 fromNative(unsigned __int128 value) { return fromHalves(static_cast<uint64_t>(value >> 64), static_cast<uint64_t>(value)); }
    constexpr unsigned __int128 native() const { return (static_cast<unsigned __int128>(high) << 64) | low; }

    constexpr explicit operator bool() const { return low | high; }
    constexpr explicit operator uint64_t() const { return low; }
    constexpr explicit operator Int128() const;

    friend constexpr bool operator==(UInt128, UInt128) = default;
    friend constexpr bool operator<(UInt128 a, UInt128 b) { return a.high != b.high ? a.high < b.high : a.low < b.low; }
    friend constexpr bool operator>(UInt128 a, UInt128 b) { return b < a; }
    friend constexpr bool operator<=(UInt128 a, UInt128 b) { return !(b < a); }
    friend constexpr bool operator>=(UInt128 a, UInt128 b) { return !(a < b); }

    friend constexpr UInt128 operator+(UInt128 a, UInt128 b) { return fromNative(a.native() + b.native()); }
    friend constexpr UInt128 operator-(UInt128 a, UInt128 b) { return fromNative(a.native() - b.native()); }
    friend constexpr UInt128 operator*(UInt128 a, UInt128 b) { return fromNative(a.native() * b.native()); }
    friend constexpr UInt128 operator-(UInt128 a) { return fromNative(-a.native()); }
    friend constexpr UInt128 operator~(UInt128 a) { return fromHalves(~a.high, ~a.low); }
    friend constexpr UInt128 operator&(UInt128 a, UInt128 b) { return fromHalves(a.high & b.high, a.low & b.low); }
    friend constexpr UInt128 operator|(UInt128 a, UInt128 b) { return fromHalves(a.high | b.high, a.low | b.low); }
    friend constexpr UInt128 operator^(UInt128 a, UInt128 b) { return fromHalves(a.high ^ b.high, a.low ^ b.low); }
    // Shift counts are 0 to 127.
    friend constexpr UInt128 operator<<(UInt128 a, unsigned shift) { return fromNative(a.native() << shift); }
    friend constexpr UInt128 operator>>(UInt128 a, unsigned shift) { return fromNative(a.native() >> shift); }

    UInt128& operator+=(UInt128 other) { return *this = *this + other; }
    UInt128& operator-=(UInt128 other) { return *this = *this - other; }
    UInt128& operator*=(UInt128 other) { return *this = *this * other; }
    UInt128& operator<<=(unsigned shift) { return *this = *this << shift; }
    UInt128& operator>>=(unsigned shift) { return *this = *this >> shift; }
};

struct Int128 {
    uint64_t low { 0 };
    uint64_t high { 0 };

    constexpr Int128() = default;
    constexpr Int128(int64_t value)
        : low(static_cast<uint64_t>(value))
        , high(value < 0 ? ~0ull : 0)
    {
    }
    constexpr Int128(int value)
        : Int128(static_cast<int64_t>(value))
    {
    }
    static constexpr Int128 fromHalves(uint64_t highHalf, uint64_t lowHalf)
    {
        Int128 result;
        result.low = lowHalf;
        result.high = highHalf;
        return result;
    }
    static constexpr Int128 fromUnsigned64(uint64_t value) { return fromHalves(0, value); }
    static constexpr Int128 fromNative(__int128 value) { return fromUnsignedNative(static_cast<unsigned __int128>(value)); }
    constexpr __int128 native() const { return static_cast<__int128>((static_cast<unsigned __int128>(high) << 64) | low); }

    constexpr bool isNegative() const { return high >> 63; }
    constexpr explicit operator bool() const { return low | high; }
    // The low 64 bits.
    constexpr explicit operator int64_t() const { return static_cast<int64_t>(low); }
    constexpr explicit operator UInt128() const { return UInt128::fromHalves(high, low); }

    friend constexpr bool operator==(Int128, Int128) = default;
    friend constexpr bool operator<(Int128 a, Int128 b)
    {
        return a.high != b.high ? static_cast<int64_t>(a.high) < static_cast<int64_t>(b.high) : a.low < b.low;
    }
    friend constexpr bool operator>(Int128 a, Int128 b) { return b < a; }
    friend constexpr bool operator<=(Int128 a, Int128 b) { return !(b < a); }
    friend constexpr bool operator>=(Int128 a, Int128 b) { return !(a < b); }

    friend constexpr Int128 operator+(Int128 a, Int128 b) { return fromUnsignedNative(a.bits() + b.bits()); }
    friend constexpr Int128 operator-(Int128 a, Int128 b) { return fromUnsignedNative(a.bits() - b.bits()); }
    friend constexpr Int128 operator*(Int128 a, Int128 b) { return fromUnsignedNative(a.bits() * b.bits()); }
    // Two's complement: the low half negated, the high half inverted and
    // incremented when the low half is zero.
    friend constexpr Int128 operator-(Int128 a) { return fromHalves(a.low ? ~a.high : ~a.high + 1, -a.low); }
    friend constexpr Int128 operator~(Int128 a) { return fromHalves(~a.high, ~a.low); }
    friend constexpr Int128 operator&(Int128 a, Int128 b) { return fromHalves(a.high & b.high, a.low & b.low); }
    friend constexpr Int128 operator|(Int128 a, Int128 b) { return fromHalves(a.high | b.high, a.low | b.low); }
    friend constexpr Int128 operator^(Int128 a, Int128 b) { return fromHalves(a.high ^ b.high, a.low ^ b.low); }
    // Shift counts are 0 to 127; the right shift is arithmetic.
    friend constexpr Int128 operator<<(Int128 a, unsigned shift) { return fromUnsignedNative(a.bits() << shift); }
    friend constexpr Int128 operator>>(Int128 a, unsigned shift) { return fromNative(a.native() >> shift); }

    Int128& operator+=(Int128 other) { return *this = *this + other; }
    Int128& operator-=(Int128 other) { return *this = *this - other; }
    Int128& operator*=(Int128 other) { return *this = *this * other; }
    Int128& operator<<=(unsigned shift) { return *this = *this << shift; }
    Int128& operator>>=(unsigned shift) { return *this = *this >> shift; }

private:
    constexpr unsigned __int128 bits() const { return (static_cast<unsigned __int128>(high) << 64) | low; }
    static constexpr Int128 fromUnsignedNative(unsigned __int128 value) { return fromHalves(static_cast<uint64_t>(value >> 64), static_cast<uint64_t>(value)); }
};

constexpr UInt128::operator Int128() const
{
    return Int128::fromHalves(high, low);
}

static_assert(sizeof(UInt128) == 16 && sizeof(Int128) == 16);

// The quotient rounded down. The divisor is not zero.
UInt128 divideUInt128(UInt128 dividend, UInt128 divisor);
// The quotient truncated toward zero. The divisor is not zero.
Int128 divideInt128(Int128 dividend, Int128 divisor);
// The remainder with the dividend's sign. The divisor is not zero.
Int128 remainderInt128(Int128 dividend, Int128 divisor);
// Truncates toward zero a finite double whose magnitude is below 2^127.
Int128 int128FromDouble(double);

inline UInt128 operator/(UInt128 a, UInt128 b) { return divideUInt128(a, b); }
inline Int128 operator/(Int128 a, Int128 b) { return divideInt128(a, b); }
inline Int128 operator%(Int128 a, Int128 b) { return remainderInt128(a, b); }

} // namespace KTL

using KTL::divideInt128;
using KTL::divideUInt128;
using KTL::Int128;
using KTL::int128FromDouble;
using KTL::remainderInt128;
using KTL::UInt128;
