#pragma once

// The innermost BigInt multiplication: straight-line kernels that multiply
// (or square) two n-digit sequences for n = 1, 2, 4, 8 and 16, and the
// canonical form of an FFT multiplication element.
//
// A kernel writes all 2n digits of the product area (the top one may be 0)
// and nothing else; the area must overlap neither operand. The two operands
// of a product kernel may be the same buffer. Each returns the product area.

#include "runtime/bigint/JSBigInt.h"

#include <cstddef>

namespace ZVN {

template<unsigned n>
JSBigInt::Digit* multiplyDigitsFixed(const JSBigInt::Digit* a, const JSBigInt::Digit* b, JSBigInt::Digit* product);
template<unsigned n>
JSBigInt::Digit* squareDigitsFixed(const JSBigInt::Digit* a, JSBigInt::Digit* product);

#define ZVN_FOR_EACH_FIXED_KERNEL_SIZE(macro) macro(1) macro(2) macro(4) macro(8) macro(16)
#define ZVN_DECLARE_FIXED_KERNELS(n)                                                                                           \
    extern template JSBigInt::Digit* multiplyDigitsFixed<n>(const JSBigInt::Digit*, const JSBigInt::Digit*, JSBigInt::Digit*); \
    extern template JSBigInt::Digit* squareDigitsFixed<n>(const JSBigInt::Digit*, JSBigInt::Digit*);
ZVN_FOR_EACH_FIXED_KERNEL_SIZE(ZVN_DECLARE_FIXED_KERNELS)
#undef ZVN_DECLARE_FIXED_KERNELS

// A residue modulo 2^(64(w-1)) + 1 in w words: words 0 to w-2 an unsigned
// body, word w-1 a signed excess. Rewrites it in place into 0 to N-1: the
// excess 0, or 1 with a zero body. w is at least 2.
void normalizeFermatResidue(JSBigInt::Digit* words, size_t w);

} // namespace ZVN
