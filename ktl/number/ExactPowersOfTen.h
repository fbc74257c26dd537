#pragma once

#include <cstddef>

namespace KTL {

// 10^0 to 10^22: every power of ten that a double holds exactly, so that a
// multiplication or division by one of them is correctly rounded.
inline constexpr double exactPowersOfTen[] = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22
};
inline constexpr size_t maximumExactPowerOfTen = 22;
static_assert(sizeof(exactPowersOfTen) / sizeof(double) == maximumExactPowerOfTen + 1);

} // namespace KTL
