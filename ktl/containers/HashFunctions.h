#pragma once

// How a key becomes the 32-bit hash that picks its first bucket, and how two
// keys compare. A hash-functions type provides:
//   static unsigned hash(const Key&);
//   static bool equal(const Key&, const Key&);
//   static constexpr bool safeToCompareToEmptyOrDeleted;
// The last one says whether equal() may be handed a key holding the empty or
// the deleted marker; when it may, a lookup skips the separate deleted test.

#include "ktl/core/Compiler.h"
#include "ktl/core/RefPtr.h"

#include <cstdint>
#include <type_traits>

namespace KTL {

// The hash of integer and pointer keys: the 128-bit product of the key mixed
// with two secrets, folded to 32 bits. Not cut to 24 bits; may be 0. The
// secrets are the first two of the string hasher's.
constexpr unsigned hashUint64(uint64_t key)
{
    constexpr uint64_t secret0 = 0x2d358dccaa6c78a5ull;
    constexpr uint64_t secret1 = 0x8bb84b93962eacc9ull;
    unsigned __int128 product = static_cast<unsigned __int128>(key ^ secret0) * (key ^ secret1);
    return static_cast<unsigned>(static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64));
}

// Combines two 32-bit hashes into one: the two weighted and summed modulo
// 2^32, then the high half of that sum's product with a large odd constant.
constexpr unsigned pairIntHash(unsigned first, unsigned second)
{
    uint32_t combined = static_cast<uint32_t>(first) * 277951225u + static_cast<uint32_t>(second) * 95187966u;
    return static_cast<unsigned>((static_cast<uint64_t>(combined) * 0x44628d7862706eull) >> 32);
}

// Integers and enumerations hash their bit pattern, zero-extended to 64 bits,
// with hashUint64.
template<typename T>
struct IntHash {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>);
    using Bits = std::make_unsigned_t<T>;
    static ALWAYS_INLINE unsigned hash(T key) { return hashUint64(static_cast<uint64_t>(static_cast<Bits>(key))); }
    static ALWAYS_INLINE bool equal(T a, T b) { return a == b; }
    static constexpr bool safeToCompareToEmptyOrDeleted = true;
};

// Keys that are already well spread small identifiers hash to themselves.
template<typename T>
struct IdentityIntHash {
    static ALWAYS_INLINE unsigned hash(T key) { return static_cast<unsigned>(key); }
    static ALWAYS_INLINE bool equal(T a, T b) { return a == b; }
    static constexpr bool safeToCompareToEmptyOrDeleted = true;
};

template<typename P>
struct PtrHash;

template<typename T>
struct PtrHash<T*> {
    static ALWAYS_INLINE unsigned hash(const T* key) { return hashUint64(reinterpret_cast<uintptr_t>(key)); }
    static ALWAYS_INLINE bool equal(const T* a, const T* b) { return a == b; }
    static constexpr bool safeToCompareToEmptyOrDeleted = true;
};

// The hash functions a table uses unless told otherwise. Other key types
// specialise this next to their own declaration.
template<typename T>
struct DefaultHash;

template<typename T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct DefaultHash<T> : IntHash<T> { };

template<typename T>
requires std::is_enum_v<T>
struct DefaultHash<T> : IntHash<T> { };

template<typename T>
struct DefaultHash<T*> : PtrHash<T*> { };

// Counted pointers hash and compare the pointer; raw pointers may be looked up
// directly.
template<typename T>
struct DefaultHash<RefPtr<T>> {
    static ALWAYS_INLINE unsigned hash(const RefPtr<T>& key) { return PtrHash<T*>::hash(key.get()); }
    static ALWAYS_INLINE unsigned hash(const T* key) { return PtrHash<T*>::hash(key); }
    static ALWAYS_INLINE bool equal(const RefPtr<T>& a, const RefPtr<T>& b) { return a.get() == b.get(); }
    static ALWAYS_INLINE bool equal(const RefPtr<T>& a, const T* b) { return a.get() == b; }
    static constexpr bool safeToCompareToEmptyOrDeleted = true;
};

} // namespace KTL

using KTL::DefaultHash;
using KTL::hashUint64;
using KTL::IdentityIntHash;
using KTL::IntHash;
using KTL::pairIntHash;
using KTL::PtrHash;
