#pragma once

// How a hash table stores its keys and values. A bucket's key doubles as the
// bucket's state: one key value marks an empty bucket, another a deleted one,
// anything else a live entry. Traits for a key type provide
//   TraitType                         the stored type
//   emptyValueIsZero                  all-zero bytes are the empty value
//   emptyValue()                      the empty marker (also the value of a
//                                     missing map entry)
//   isEmptyValue(const T&)            optional; defaults to == emptyValue()
//   constructDeletedValue(T& slot)    writes the deleted marker into storage
//                                     that holds no live object
//   isDeletedValue(const T&)
//   assignToEmpty(T& slot, U&&)       stores a value over the empty marker
//   PeekType / peek, TakeType / take  what a map hands out for its values;
//   emptyPeekValue(), emptyTakeValue() optional; what it hands out for a
//                                     missing key (default: from emptyValue())
// Neither marker may own anything: buckets holding a marker are never
// destroyed.

#include "ktl/core/Compiler.h"
#include "ktl/core/RefPtr.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace KTL {

template<typename T>
struct GenericHashTraits {
    using TraitType = T;
    static constexpr bool emptyValueIsZero = std::is_scalar_v<T> && !std::is_member_pointer_v<T>;
    static constexpr bool needsDestruction = !std::is_trivially_destructible_v<T>;

    static T emptyValue() { return T(); }

    template<typename U>
    static void assignToEmpty(T& location, U&& value) { location = std::forward<U>(value); }

    using PeekType = T;
    static PeekType peek(const T& value) { return value; }
    using TakeType = T;
    static TakeType take(T&& value) { return std::move(value); }
};

// Integer keys with chosen markers. The usual markers are 0 and all ones;
// tables whose keys may be 0 pick others.
template<typename T, T emptyKey = static_cast<T>(0), T deletedKey = static_cast<T>(-1)>
struct IntegerHashTraits : GenericHashTraits<T> {
    static_assert(emptyKey != deletedKey);
    static constexpr bool emptyValueIsZero = emptyKey == static_cast<T>(0);
    static constexpr T emptyValue() { return emptyKey; }
    static constexpr bool isEmptyValue(T value) { return value == emptyKey; }
    static void constructDeletedValue(T& slot) { slot = deletedKey; }
    static constexpr bool isDeletedValue(T value) { return value == deletedKey; }
};

// Unsigned keys where 0 is a live key: all ones is empty, all ones but bit 0 deleted.
template<typename T>
using UnsignedWithZeroKeyHashTraits = IntegerHashTraits<T, std::numeric_limits<T>::max(), std::numeric_limits<T>::max() - 1>;

// Signed keys where 0 is a live key: the minimum is empty, the maximum deleted.
template<typename T>
using SignedWithZeroKeyHashTraits = IntegerHashTraits<T, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()>;

template<typename T>
struct HashTraits : GenericHashTraits<T> { };

template<typename T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct HashTraits<T> : IntegerHashTraits<T> { };

// Pointers: null is empty, all ones deleted.
template<typename P>
struct HashTraits<P*> : GenericHashTraits<P*> {
    static constexpr bool emptyValueIsZero = true;
    static constexpr P* emptyValue() { return nullptr; }
    static bool isEmptyValue(const P* value) { return !value; }
    static void constructDeletedValue(P*& slot) { slot = reinterpret_cast<P*>(static_cast<uintptr_t>(-1)); }
    static bool isDeletedValue(const P* value) { return value == reinterpret_cast<P*>(static_cast<uintptr_t>(-1)); }
};

// Counted pointers: null is empty, the all-ones pointer deleted. A map hands
// out its counted values as raw pointers.
template<typename T>
struct HashTraits<RefPtr<T>> : GenericHashTraits<RefPtr<T>> {
    static constexpr bool emptyValueIsZero = true;
    static RefPtr<T> emptyValue() { return nullptr; }
    static bool isEmptyValue(const RefPtr<T>& value) { return !value; }
    static void constructDeletedValue(RefPtr<T>& slot) { new (&slot) RefPtr<T>(adoptRef(deletedPointer())); }
    static bool isDeletedValue(const RefPtr<T>& value) { return value.get() == deletedPointer(); }

    using PeekType = T*;
    static T* peek(const RefPtr<T>& value) { return value.get(); }
    static T* emptyPeekValue() { return nullptr; }

private:
    static T* deletedPointer() { return reinterpret_cast<T*>(static_cast<uintptr_t>(-1)); }
};

// Ref as a mapped value: the value storage of a bucket without a live entry
// holds the null pointer of a moved-from Ref. A missing key peeks as null and
// takes as a null RefPtr.
template<typename T>
struct HashTraits<Ref<T>> : GenericHashTraits<Ref<T>> {
    static constexpr bool emptyValueIsZero = true;
    static void constructEmptyValue(Ref<T>& slot)
    {
        static_assert(sizeof(Ref<T>) == sizeof(T*));
        memset(static_cast<void*>(&slot), 0, sizeof(slot));
    }

    using PeekType = T*;
    static T* peek(const Ref<T>& value) { return value.ptr(); }
    static T* emptyPeekValue() { return nullptr; }
    using TakeType = RefPtr<T>;
    static RefPtr<T> take(Ref<T>&& value) { return RefPtr<T>(std::move(value)); }
    static RefPtr<T> emptyTakeValue() { return nullptr; }
};

// A map's bucket: the key followed by its mapped value.
template<typename K, typename V>
struct KeyValuePair {
    using KeyType = K;
    using ValueType = V;

    KeyValuePair() = default;

    template<typename K2, typename V2>
    KeyValuePair(K2&& k, V2&& v)
        : key(std::forward<K2>(k))
        , value(std::forward<V2>(v))
    {
    }

    K key;
    V value;
};

// Helpers that supply the defaults of the optional trait members.
template<typename Traits, typename T>
ALWAYS_INLINE bool isHashTraitsEmptyValue(const T& value)
{
    if constexpr (requires { Traits::isEmptyValue(value); })
        return Traits::isEmptyValue(value);
    else
        return value == Traits::emptyValue();
}

template<typename Traits, typename T>
ALWAYS_INLINE bool isHashTraitsEmptyOrDeletedValue(const T& value)
{
    return isHashTraitsEmptyValue<Traits>(value) || Traits::isDeletedValue(value);
}

// Writes the empty value into storage that holds no live object.
template<typename Traits, typename T>
ALWAYS_INLINE void constructHashTraitsEmptyValue(T& slot)
{
    if constexpr (requires { Traits::constructEmptyValue(slot); })
        Traits::constructEmptyValue(slot);
    else
        new (&slot) T(Traits::emptyValue());
}

template<typename Traits>
ALWAYS_INLINE typename Traits::PeekType hashTraitsEmptyPeekValue()
{
    if constexpr (requires { Traits::emptyPeekValue(); })
        return Traits::emptyPeekValue();
    else
        return Traits::peek(Traits::emptyValue());
}

template<typename Traits>
ALWAYS_INLINE typename Traits::TakeType hashTraitsEmptyTakeValue()
{
    if constexpr (requires { Traits::emptyTakeValue(); })
        return Traits::emptyTakeValue();
    else
        return Traits::take(Traits::emptyValue());
}

template<typename KeyTraitsArg, typename ValueTraitsArg>
struct KeyValuePairHashTraits : GenericHashTraits<KeyValuePair<typename KeyTraitsArg::TraitType, typename ValueTraitsArg::TraitType>> {
    using KeyTraits = KeyTraitsArg;
    using ValueTraits = ValueTraitsArg;
    using KeyType = typename KeyTraits::TraitType;
    using ValueType = typename ValueTraits::TraitType;
    using TraitType = KeyValuePair<KeyType, ValueType>;

    static constexpr bool emptyValueIsZero = KeyTraits::emptyValueIsZero && ValueTraits::emptyValueIsZero;
    static constexpr bool needsDestruction = KeyTraits::needsDestruction || ValueTraits::needsDestruction;

    static void constructEmptyValue(TraitType& slot)
    {
        constructHashTraitsEmptyValue<KeyTraits>(slot.key);
        constructHashTraitsEmptyValue<ValueTraits>(slot.value);
    }
    // Only the key carries the marker; the value's storage stays dead.
    static void constructDeletedValue(TraitType& slot) { KeyTraits::constructDeletedValue(slot.key); }
};

} // namespace KTL

using KTL::GenericHashTraits;
using KTL::HashTraits;
using KTL::IntegerHashTraits;
using KTL::KeyValuePair;
using KTL::KeyValuePairHashTraits;
using KTL::SignedWithZeroKeyHashTraits;
using KTL::UnsignedWithZeroKeyHashTraits;
