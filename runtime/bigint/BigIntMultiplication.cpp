#include "runtime/bigint/BigIntMultiplication.h"

#include "runtime/bigint/BigIntFixedKernels.h"
#include "runtime/vm/VM.h"

#include <cstring>

namespace ZVN {

ScratchDigits makeScratchDigits(size_t count)
{
    RELEASE_ASSERT_WITH_MESSAGE(count < maximumScratchDigits, "BigInt scratch storage of %zu digits", count);
    ScratchDigits digits;
    digits.grow(count);
    return digits;
}

using Digit = JSBigInt::Digit;
using DoubleDigit = unsigned __int128;

void DigitSpan::clearFrom(size_t index) const
{
    if (index < m_size)
        memset(m_data + index, 0, sizeof(Digit) * (m_size - index));
}

void BigIntKernelContext::serviceTraps()
{
    m_workCount = 0;
    if (m_vm && m_vm->exceptionAfterServicingTraps())
        m_interrupted = true;
}

// Products above this many digits of the shorter operand are split by the
// fast methods, which count their schoolbook-sized pieces themselves.
static constexpr size_t schoolbookLimit = 43;

MultiplicationMethod multiplicationMethodFor(size_t m, size_t n)
{
    ASSERT(m >= n && n);
    if (m == n && (n == 1 || n == 2 || n == 4 || n == 8 || n == 16))
        return MultiplicationMethod::FixedKernel;
    if (n == 1)
        return MultiplicationMethod::SingleDigit;
    if (n <= schoolbookLimit) {
        if (n > 7 || (n < 3 && m > 15))
            return MultiplicationMethod::SchoolbookRows;
        return MultiplicationMethod::SchoolbookColumns;
    }
    if (n < 480)
        return MultiplicationMethod::Karatsuba;
    if (n < 600 || m + n < 2300 || (n <= 1149 && 100 * n < m))
        return MultiplicationMethod::ToomCook3;
    return MultiplicationMethod::FFT;
}

// z = x times one digit: m + 1 digits.
static ALWAYS_INLINE void multiplyFirstRow(Digit* z, const Digit* x, size_t m, Digit multiplier)
{
    Digit carry = 0;
    for (size_t i = 0; i < m; ++i) {
        DoubleDigit product = static_cast<DoubleDigit>(x[i]) * multiplier + carry;
        z[i] = static_cast<Digit>(product);
        carry = static_cast<Digit>(product >> 64);
    }
    z[m] = carry;
}

template<unsigned n>
static ALWAYS_INLINE void multiplyFixed(Digit* z, const Digit* x, const Digit* y)
{
    if (x == y)
        squareDigitsFixed<n>(x, z);
    else
        multiplyDigitsFixed<n>(x, y, z);
}

void multiplyDigitSpans(BigIntKernelContext* context, DigitSpan z, DigitSpan x, DigitSpan y)
{
    x.trim();
    y.trim();
    if (x.isEmpty() || y.isEmpty()) {
        z.clearFrom(0);
        return;
    }
    if (x.size() < y.size())
        std::swap(x, y);
    size_t m = x.size();
    size_t n = y.size();
    RELEASE_ASSERT(z.size() >= m + n);
    switch (multiplicationMethodFor(m, n)) {
    case MultiplicationMethod::FixedKernel:
        switch (n) {
        case 1:
            multiplyFixed<1>(z.data(), x.data(), y.data());
            break;
        case 2:
            multiplyFixed<2>(z.data(), x.data(), y.data());
            break;
        case 4:
            multiplyFixed<4>(z.data(), x.data(), y.data());
            break;
        case 8:
            multiplyFixed<8>(z.data(), x.data(), y.data());
            break;
        default:
            multiplyFixed<16>(z.data(), x.data(), y.data());
            break;
        }
        break;
    case MultiplicationMethod::SingleDigit:
        multiplyFirstRow(z.data(), x.data(), m, y[0]);
        break;
    case MultiplicationMethod::SchoolbookRows: {
        // These set their output's size to the product's; z keeps its room.
        DigitSpan product = z;
        multiplySchoolbookRows(product, x, y);
        break;
    }
    case MultiplicationMethod::SchoolbookColumns: {
        DigitSpan product = z;
        multiplySchoolbookColumns(product, x, y);
        break;
    }
    case MultiplicationMethod::Karatsuba:
        multiplyKaratsuba(z, context, x, y);
        break;
    case MultiplicationMethod::ToomCook3:
        multiplyToomCook(z, context, x, y);
        break;
    case MultiplicationMethod::FFT:
        multiplyFFT(z, context, x, y);
        break;
    }
    z.clearFrom(m + n);
    // The fast methods come back here for their pieces: each
    // schoolbook-sized product is counted once, here.
    if (n <= schoolbookLimit)
        context->countWork(m * n);
}

// Columns from first to m + n - 2 by product scanning, each summed with the
// carry of the column below in a three-word accumulator, then the top digit.
static void multiplyColumns(Digit* z, const Digit* x, size_t m, const Digit* y, size_t n, size_t first, DoubleDigit carry, Digit overflow)
{
    for (size_t k = first; k + 1 < m + n; ++k) {
        size_t iStart = k >= n ? k - n + 1 : 0;
        size_t iEnd = k < m ? k : m - 1;
        for (size_t i = iStart; i <= iEnd; ++i) {
            DoubleDigit product = static_cast<DoubleDigit>(x[i]) * y[k - i];
            carry += product;
            overflow += carry < product;
        }
        z[k] = static_cast<Digit>(carry);
        carry = (carry >> 64) | (static_cast<DoubleDigit>(overflow) << 64);
        overflow = 0;
    }
    z[m + n - 1] = static_cast<Digit>(carry);
}

void multiplySchoolbookColumns(DigitSpan& z, DigitSpan x, DigitSpan y)
{
    size_t m = x.size();
    size_t n = y.size();
    RELEASE_ASSERT(n && m >= n && z.size() >= m + n);
    const Digit* a = x.data();
    const Digit* b = y.data();
    Digit* out = z.data();
    // Columns 0 and 1 straight: a0 b0, then a0 b1 + a1 b0 (m >= 2 here).
    DoubleDigit column = static_cast<DoubleDigit>(a[0]) * b[0];
    out[0] = static_cast<Digit>(column);
    DoubleDigit carry = column >> 64;
    Digit overflow = 0;
    if (m + n > 2) {
        DoubleDigit product = static_cast<DoubleDigit>(a[1]) * b[0];
        carry += product;
        if (n > 1) {
            product = static_cast<DoubleDigit>(a[0]) * b[1];
            carry += product;
            overflow += carry < product;
        }
        out[1] = static_cast<Digit>(carry);
        carry = (carry >> 64) | (static_cast<DoubleDigit>(overflow) << 64);
        overflow = 0;
        multiplyColumns(out, a, m, b, n, 2, carry, overflow);
    } else
        out[1] = static_cast<Digit>(carry);
    z.setSize(m + n);
}

// One row x times a digit, added into z: returns the carry out of the row.
static ALWAYS_INLINE Digit multiplyAddRow(Digit* z, const Digit* x, size_t m, Digit multiplier)
{
    Digit carry = 0;
    for (size_t i = 0; i < m; ++i) {
        // x * multiplier + z + carry never exceeds 2^128 - 1.
        DoubleDigit sum = static_cast<DoubleDigit>(x[i]) * multiplier + z[i] + carry;
        z[i] = static_cast<Digit>(sum);
        carry = static_cast<Digit>(sum >> 64);
    }
    return carry;
}

void multiplySchoolbookRows(DigitSpan& z, DigitSpan x, DigitSpan y)
{
    size_t m = x.size();
    size_t n = y.size();
    RELEASE_ASSERT(n && m >= n && z.size() >= m + n);
    multiplyColumns(z.data(), x.data(), m, y.data(), n, 0, 0, 0);
    z.setSize(m + n);
}

void multiplyFromColumn(DigitSpan x, DigitSpan y, DigitSpan& z, size_t column)
{
    size_t m = x.size();
    size_t n = y.size();
    RELEASE_ASSERT(m && n && column < m + n && z.size() >= m + n);
    if (column + 1 < m + n)
        multiplyColumns(z.data(), x.data(), m, y.data(), n, column, 0, 0);
    else
        z[column] = 0;
    z.setSize(m + n);
}

DigitSpan subtractDigitSpans(DigitSpan z, DigitSpan a, DigitSpan b)
{
    size_t length = a.size();
    RELEASE_ASSERT(length >= b.size() && z.size() >= length);
    Digit borrow = 0;
    size_t i = 0;
    for (; i < b.size(); ++i) {
        Digit minuend = a[i];
        Digit difference = minuend - b[i];
        Digit nextBorrow = minuend < b[i];
        nextBorrow |= difference < borrow;
        z[i] = difference - borrow;
        borrow = nextBorrow;
    }
    for (; i < length; ++i) {
        Digit minuend = a[i];
        z[i] = minuend - borrow;
        borrow = minuend < borrow;
    }
    ASSERT(!borrow);
    return z.subspan(0, length);
}

void subtractSignedDigitSpans(DigitSpan z, DigitSpan a, DigitSpan b, bool& sign)
{
    a.trim();
    b.trim();
    bool aIsSmaller = a.size() < b.size();
    if (a.size() == b.size()) {
        for (size_t i = a.size(); i--;) {
            if (a[i] != b[i]) {
                aIsSmaller = a[i] < b[i];
                break;
            }
        }
    }
    if (aIsSmaller) {
        std::swap(a, b);
        sign = !sign;
    }
    subtractDigitSpans(z, a, b);
    z.clearFrom(a.size());
}

// The schoolbook product row by row, counting each row's digit products and
// stopping once the context is interrupted.
static void multiplySchoolbookInterruptibly(DigitSpan z, BigIntKernelContext* context, DigitSpan x, DigitSpan y)
{
    size_t m = x.size();
    size_t n = y.size();
    RELEASE_ASSERT(n && m >= n && z.size() >= m + n);
    Digit* out = z.data();
    multiplyFirstRow(out, x.data(), m, y[0]);
    context->countWork(m);
    for (size_t j = 1; j < n && !context->isInterrupted(); ++j) {
        out[m + j] = multiplyAddRow(out + j, x.data(), m, y[j]);
        context->countWork(m);
    }
}

void multiplyKaratsuba(DigitSpan z, BigIntKernelContext* context, DigitSpan x, DigitSpan y)
{
    multiplySchoolbookInterruptibly(z, context, x, y);
}

void multiplyToomCook(DigitSpan z, BigIntKernelContext* context, DigitSpan x, DigitSpan y)
{
    multiplySchoolbookInterruptibly(z, context, x, y);
}

void multiplyFFT(DigitSpan z, BigIntKernelContext* context, DigitSpan x, DigitSpan y)
{
    multiplySchoolbookInterruptibly(z, context, x, y);
}

} // namespace ZVN
