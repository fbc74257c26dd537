#include "runtime/bigint/BigIntFixedKernels.h"

namespace ZVN {

using Digit = JSBigInt::Digit;
using DoubleDigit = unsigned __int128;

namespace {

// The sum of one product column and the carry from the column below: two
// digits and an overflow count, so that no partial carry is lost.
struct ColumnAccumulator {
    DoubleDigit value { 0 };
    Digit overflow { 0 };

    ALWAYS_INLINE void add(DoubleDigit product)
    {
        value += product;
        overflow += value < product;
    }
    // Another accumulator's sum counted twice: shifted left by one bit, the
    // bits shifted out going into the overflow digit.
    ALWAYS_INLINE void addTwice(const ColumnAccumulator& other)
    {
        overflow += (other.overflow << 1) + static_cast<Digit>(other.value >> 127);
        add(other.value << 1);
    }
    // The finished column's digit; the rest becomes the next column's carry.
    ALWAYS_INLINE Digit takeDigit()
    {
        Digit digit = static_cast<Digit>(value);
        value = (value >> 64) | (static_cast<DoubleDigit>(overflow) << 64);
        overflow = 0;
        return digit;
    }
};

} // namespace

// The loops below have constant trip counts once n is fixed and are fully
// unrolled: each kernel is straight-line code over operands copied to locals,
// so that stores into the product area cannot force reloads.
template<unsigned n>
Digit* multiplyDigitsFixed(const Digit* a, const Digit* b, Digit* product)
{
    Digit x[n];
    Digit y[n];
#pragma GCC unroll 16
    for (unsigned i = 0; i < n; ++i) {
        x[i] = a[i];
        y[i] = b[i];
    }
    ColumnAccumulator accumulator;
#pragma GCC unroll 32
    for (unsigned k = 0; k < 2 * n - 1; ++k) {
        unsigned first = k < n ? 0 : k - n + 1;
        unsigned last = k < n ? k : n - 1;
#pragma GCC unroll 16
        for (unsigned i = first; i <= last; ++i)
            accumulator.add(static_cast<DoubleDigit>(x[i]) * y[k - i]);
        product[k] = accumulator.takeDigit();
    }
    product[2 * n - 1] = static_cast<Digit>(accumulator.value);
    return product;
}

template<unsigned n>
Digit* squareDigitsFixed(const Digit* a, Digit* product)
{
    Digit x[n];
#pragma GCC unroll 16
    for (unsigned i = 0; i < n; ++i)
        x[i] = a[i];
    ColumnAccumulator accumulator;
#pragma GCC unroll 32
    for (unsigned k = 0; k < 2 * n - 1; ++k) {
        unsigned first = k < n ? 0 : k - n + 1;
        // Each cross product once, below the diagonal; their sum counts twice.
        ColumnAccumulator cross;
#pragma GCC unroll 16
        for (unsigned i = first; 2 * i < k; ++i)
            cross.add(static_cast<DoubleDigit>(x[i]) * x[k - i]);
        accumulator.addTwice(cross);
        if (!(k & 1))
            accumulator.add(static_cast<DoubleDigit>(x[k / 2]) * x[k / 2]);
        product[k] = accumulator.takeDigit();
    }
    product[2 * n - 1] = static_cast<Digit>(accumulator.value);
    return product;
}

#define ZVN_INSTANTIATE_FIXED_KERNELS(n)                                        \
    template Digit* multiplyDigitsFixed<n>(const Digit*, const Digit*, Digit*); \
    template Digit* squareDigitsFixed<n>(const Digit*, Digit*);
ZVN_FOR_EACH_FIXED_KERNEL_SIZE(ZVN_INSTANTIATE_FIXED_KERNELS)
#undef ZVN_INSTANTIATE_FIXED_KERNELS

// Subtracts from (positive) or adds to (negative) the residue's value the
// excess t, from word 0 up while a borrow or carry runs; the run may reach
// the excess word itself.
static ALWAYS_INLINE void foldExcess(Digit* words, size_t w, int64_t excess)
{
    if (excess > 0) {
        Digit amount = static_cast<Digit>(excess);
        Digit old = words[0];
        words[0] = old - amount;
        if (old < amount) {
            for (size_t i = 1; i < w && !words[i]--; ++i) { }
        }
        return;
    }
    Digit amount = 0 - static_cast<Digit>(excess);
    words[0] += amount;
    if (words[0] < amount) {
        for (size_t i = 1; i < w && !++words[i]; ++i) { }
    }
}

void normalizeFermatResidue(Digit* words, size_t w)
{
    ASSERT(w >= 2);
    Digit& excessWord = words[w - 1];
    // B^(w-1) is congruent to -1, so an excess t means body - t. Two folds
    // leave the excess at -1, 0 or 1.
    for (unsigned round = 0; round < 2; ++round) {
        int64_t excess = static_cast<int64_t>(excessWord);
        if (!excess)
            return;
        excessWord = 0;
        foldExcess(words, w, excess);
    }
    // -B^(w-1) is congruent to +1.
    if (excessWord == ~static_cast<Digit>(0)) {
        excessWord = 0;
        foldExcess(words, w, -1);
    }
}

} // namespace ZVN
