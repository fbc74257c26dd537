#pragma once

// How Vector may move, copy and initialise its elements. Plain data moves and
// copies with one memory copy and zero-initialises with memset; anything that
// owns something (an owned pointer, a counted reference, a nested vector) is
// moved one element at a time and the emptied source destroyed.
//
// A type whose object representation may be relocated bytewise although it is
// not trivially copyable may specialise VectorTraits and set
// canMoveWithMemcpy.

#include <cstddef>
#include <type_traits>

namespace KTL {

template<typename T>
struct VectorTraits {
    static constexpr bool canMoveWithMemcpy = std::is_trivially_copyable_v<T>;
    static constexpr bool canCopyWithMemcpy = std::is_trivially_copyable_v<T>;
    // Value-initialisation is all-zero bytes.
    static constexpr bool canInitializeWithMemset = std::is_scalar_v<T> && !std::is_member_pointer_v<T>;
    // New elements may be left uninitialised (grow).
    static constexpr bool isPlainData = std::is_trivial_v<T>;
    static constexpr bool canCompareWithMemcmp = std::is_integral_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>;
};

// The index returned by every search that finds nothing.
inline constexpr size_t notFound = static_cast<size_t>(-1);

} // namespace KTL

using KTL::notFound;
