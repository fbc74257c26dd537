#pragma once

// Hash tables keyed by strings.
//
// By content (String, counted or raw StringImpl pointers): a key hashes as the
// string's stored hash (computed and stored on first use) and compares with
// equalStrings. The null pointer is the empty marker and the all-ones body
// pointer the deleted one, so neither can be a key.
//
// AtomString keys compare by body identity: equal atoms of one thread share a
// body, whose hash is always stored. Tables of unique strings (atoms and
// symbols) as body pointers use UniqueStringIdentityHash.

#include "ktl/containers/HashFunctions.h"
#include "ktl/containers/HashTraits.h"
#include "ktl/core/RefPtr.h"
#include "ktl/text/AtomString.h"
#include "ktl/text/String.h"

#include <new>
#include <type_traits>

namespace KTL {

template<>
struct HashTraits<String> : GenericHashTraits<String> {
    static constexpr bool emptyValueIsZero = true;
    static String emptyValue() { return String(); }
    static bool isEmptyValue(const String& value) { return value.isNull(); }
    static void constructDeletedValue(String& slot) { new (&slot) String(String::DeletedValue); }
    static bool isDeletedValue(const String& value) { return value.isHashTableDeletedValue(); }
};

template<>
struct DefaultHash<String> : StringHash { };

// Content hashing for tables whose keys are string bodies rather than Strings.
struct StringImplContentHash {
    static unsigned hash(const StringImpl* key) { return key->hash(); }
    static unsigned hash(const RefPtr<StringImpl>& key) { return key->hash(); }
    static bool equal(const StringImpl* a, const StringImpl* b) { return KTL::equal(a, b); }
    static bool equal(const RefPtr<StringImpl>& a, const RefPtr<StringImpl>& b) { return KTL::equal(a.get(), b.get()); }
    static bool equal(const RefPtr<StringImpl>& a, const StringImpl* b) { return KTL::equal(a.get(), b); }
    static constexpr bool safeToCompareToEmptyOrDeleted = false;
};

// Unique strings (atoms and symbols) by body identity, keyed by counted or raw
// body pointers: a symbol hashes as its own hash word, any other body as its
// stored string hash, which its owner computed when making it unique.
struct UniqueStringIdentityHash {
    static unsigned hash(const StringImpl* key) { return key->existingSymbolAwareHash(); }
    static unsigned hash(const RefPtr<StringImpl>& key) { return key->existingSymbolAwareHash(); }
    static bool equal(const StringImpl* a, const StringImpl* b) { return a == b; }
    static bool equal(const RefPtr<StringImpl>& a, const RefPtr<StringImpl>& b) { return a.get() == b.get(); }
    static bool equal(const RefPtr<StringImpl>& a, const StringImpl* b) { return a.get() == b; }
    static constexpr bool safeToCompareToEmptyOrDeleted = true;
};

template<>
struct HashTraits<AtomString> : GenericHashTraits<AtomString> {
    // An AtomString is exactly its String, so the String markers serve.
    static_assert(std::is_standard_layout_v<AtomString> && sizeof(AtomString) == sizeof(String));

    static constexpr bool emptyValueIsZero = true;
    static AtomString emptyValue() { return AtomString(); }
    static bool isEmptyValue(const AtomString& value) { return value.isNull(); }
    static void constructDeletedValue(AtomString& slot) { new (&slot) String(String::DeletedValue); }
    static bool isDeletedValue(const AtomString& value) { return value.string().isHashTableDeletedValue(); }
};

template<>
struct DefaultHash<AtomString> {
    static unsigned hash(const AtomString& key) { return key.impl()->existingHash(); }
    static bool equal(const AtomString& a, const AtomString& b) { return a.impl() == b.impl(); }
    static constexpr bool safeToCompareToEmptyOrDeleted = true;
};

} // namespace KTL

using KTL::StringImplContentHash;
using KTL::UniqueStringIdentityHash;
