#pragma once

// BigInt arithmetic below the cell level works on digit spans. Every
// multi-digit product goes through multiplyDigitSpans, which picks the fixed
// kernels, schoolbook, Karatsuba, Toom-Cook-3 or FFT multiplication by the
// operands' lengths. Long computations run under a BigIntKernelContext that
// services the VM's traps every few million digit products, so a
// termination request stops them.

#include "ktl/containers/Vector.h"
#include "runtime/bigint/JSBigInt.h"

#include <cstddef>
#include <utility>

namespace ZVN {

// A view of digits, least significant first; it does not own them. An input
// may have high zero digits; an output's size is the room available.
class DigitSpan {
public:
    using Digit = JSBigInt::Digit;

    DigitSpan() = default;
    DigitSpan(Digit* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    Digit* data() const { return m_data; }
    size_t size() const { return m_size; }
    bool isEmpty() const { return !m_size; }
    Digit& operator[](size_t index) const
    {
        ASSERT(index < m_size);
        return m_data[index];
    }
    // Lowers the size while the top digit is 0.
    DigitSpan& trim()
    {
        while (m_size && !m_data[m_size - 1])
            --m_size;
        return *this;
    }
    void setSize(size_t size) { m_size = size; }
    DigitSpan subspan(size_t offset, size_t count) const
    {
        ASSERT(offset + count <= m_size);
        return { m_data + offset, count };
    }
    // Zeroes the digits from index on.
    void clearFrom(size_t index) const;

private:
    Digit* m_data { nullptr };
    size_t m_size { 0 };
};

// Scratch digits of the kernels and their callers: count digits, left
// uninitialised. A request of maximumScratchDigits or more ends the process:
// no BigInt operand comes near it, so such a count is an engine fault.
using ScratchDigits = Vector<JSBigInt::Digit>;
inline constexpr size_t maximumScratchDigits = size_t(1) << 28;
ScratchDigits makeScratchDigits(size_t count);

// Made by an operation on its stack and passed to every kernel it runs.
// Once interrupted it stays so; the kernels then return without finishing
// and the operation drops its output and returns null with the VM's
// exception pending.
class BigIntKernelContext {
public:
    static constexpr uint64_t kernelWorkCheckInterval = 5000000;

    // With no VM the computation is never interrupted.
    explicit BigIntKernelContext(VM* vm)
        : m_vm(vm)
    {
    }

    bool isInterrupted() const { return m_interrupted; }
    uint64_t workCount() const { return m_workCount; }
    // Counts digit products; past the interval, services the VM's traps.
    ALWAYS_INLINE void countWork(uint64_t digitProducts)
    {
        m_workCount += digitProducts;
        if (UNLIKELY(m_workCount >= kernelWorkCheckInterval))
            serviceTraps();
    }

private:
    void serviceTraps();

    VM* m_vm;
    uint64_t m_workCount { 0 };
    bool m_interrupted { false };
};

// Z = X x Y. Z's first |X| + |Y| digits (after trimming both) hold the
// product and the rest of Z is cleared; with X or Y zero all of Z is
// cleared. Z must have room for the product and overlap neither operand.
void multiplyDigitSpans(BigIntKernelContext*, DigitSpan z, DigitSpan x, DigitSpan y);

// The method multiplyDigitSpans takes for trimmed lengths m >= n >= 1 (the
// fixed kernels only where the two lengths are equal).
enum class MultiplicationMethod : uint8_t {
    FixedKernel,
    SingleDigit,
    SchoolbookRows,
    SchoolbookColumns,
    Karatsuba,
    ToomCook3,
    FFT,
};
MultiplicationMethod multiplicationMethodFor(size_t m, size_t n);

// Schoolbook products: Y non-empty, X at least as long, Z at least |X| + |Y|
// long; Z's size becomes |X| + |Y|. Both scan product columns and give the
// same digits; the column form does the two lowest columns straight, which
// pays for short operands.
void multiplySchoolbookColumns(DigitSpan& z, DigitSpan x, DigitSpan y);
void multiplySchoolbookRows(DigitSpan& z, DigitSpan x, DigitSpan y);
// Only the product columns from column on (below |X| + |Y|), with no carry
// into it: the upper digits of X x Y, possibly a little low. Z's lower
// digits are left as they are; Z's size becomes |X| + |Y|.
void multiplyFromColumn(DigitSpan x, DigitSpan y, DigitSpan& z, size_t column);

// Z = A - B for A >= B; Z has room for |A| digits. Returns Z's first |A|.
DigitSpan subtractDigitSpans(DigitSpan z, DigitSpan a, DigitSpan b);
// Z = |A - B| after trimming both, toggling the sign flag when A < B; the
// rest of Z is cleared.
void subtractSignedDigitSpans(DigitSpan z, DigitSpan a, DigitSpan b, bool& sign);

// The fast methods, Z at least |X| + |Y| long and X the longer operand.
// Stand-ins until they are built: each computes the schoolbook product
// (same digits, slower), still counting its work and stopping when
// interrupted.
void multiplyKaratsuba(DigitSpan z, BigIntKernelContext*, DigitSpan x, DigitSpan y);
void multiplyToomCook(DigitSpan z, BigIntKernelContext*, DigitSpan x, DigitSpan y);
void multiplyFFT(DigitSpan z, BigIntKernelContext*, DigitSpan x, DigitSpan y);

} // namespace ZVN
