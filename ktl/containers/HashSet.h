#pragma once

// A set over HashTable: each bucket is the key itself. Keys must be neither
// the empty nor the deleted marker of their traits. A set of non-pointer keys
// checks every new key and ends the process on a marker; pointer sets leave
// that to their callers (checked only in debug builds).

#include "ktl/containers/HashFunctions.h"
#include "ktl/containers/HashTable.h"
#include "ktl/containers/HashTraits.h"

#include <initializer_list>
#include <type_traits>
#include <utility>

namespace KTL {

template<typename ValueArg, typename HashArg = DefaultHash<ValueArg>, typename TraitsArg = HashTraits<ValueArg>>
class HashSet final {
    static constexpr bool shouldValidateKey = !std::is_pointer_v<ValueArg>;
    using Impl = HashTable<ValueArg, IdentityExtractor, HashArg, TraitsArg, TraitsArg, shouldValidateKey>;

    // Adapts a caller's translator (hash(key), equal(stored, key),
    // translate(location, key, hash)) for keys of another type.
    template<typename Translator>
    struct TranslatorAdapter {
        template<typename T>
        static ALWAYS_INLINE unsigned hash(const T& key) { return Translator::hash(key); }
        template<typename T>
        static ALWAYS_INLINE bool equal(const ValueArg& stored, const T& key) { return Translator::equal(stored, key); }
        template<typename T>
        static void translate(ValueArg& location, T&& key)
        {
            unsigned hash = Translator::hash(key);
            Translator::translate(location, std::forward<T>(key), hash);
        }
    };

public:
    using ValueType = ValueArg;
    using ValueTraits = TraitsArg;
    using HashFunctions = HashArg;
    using TakeType = typename TraitsArg::TakeType;
    using iterator = typename Impl::const_iterator;
    using const_iterator = typename Impl::const_iterator;

    struct AddResult {
        AddResult(typename Impl::AddResult result)
            : iterator(result.iterator)
            , isNewEntry(result.isNewEntry)
        {
        }
        HashSet::iterator iterator;
        bool isNewEntry;

        explicit operator bool() const { return isNewEntry; }
    };

    HashSet() = default;
    HashSet(std::initializer_list<ValueType> values)
    {
        for (const auto& value : values)
            add(value);
    }

    void swap(HashSet& other) { m_impl.swap(other.m_impl); }

    unsigned size() const { return m_impl.keyCount(); }
    unsigned capacity() const { return m_impl.tableSize(); }
    unsigned deletedCount() const { return m_impl.deletedCount(); }
    bool isEmpty() const { return m_impl.isEmpty(); }

    iterator begin() const { return m_impl.begin(); }
    iterator end() const { return m_impl.end(); }

    ALWAYS_INLINE iterator find(const ValueType& value) const { return m_impl.find(value); }
    ALWAYS_INLINE bool contains(const ValueType& value) const { return m_impl.contains(value); }

    // Lookups with another key type through a translator.
    template<typename Translator, typename T>
    ALWAYS_INLINE iterator find(const T& key) const { return m_impl.template find<TranslatorAdapter<Translator>>(key); }
    template<typename Translator, typename T>
    ALWAYS_INLINE bool contains(const T& key) const { return m_impl.template contains<TranslatorAdapter<Translator>>(key); }

    // Adds the value unless an equal one is present; an rvalue is moved in.
    ALWAYS_INLINE AddResult add(const ValueType& value) { return m_impl.add(value); }
    ALWAYS_INLINE AddResult add(ValueType&& value) { return m_impl.add(std::move(value)); }
    template<typename Translator, typename T>
    ALWAYS_INLINE AddResult add(T&& key) { return m_impl.template add<TranslatorAdapter<Translator>>(std::forward<T>(key)); }

    ALWAYS_INLINE bool remove(const ValueType& value) { return m_impl.remove(value); }
    void remove(iterator position) { m_impl.remove(position); }
    template<typename Translator, typename T>
    ALWAYS_INLINE bool remove(const T& key) { return m_impl.template remove<TranslatorAdapter<Translator>>(key); }

    // The functor gets each value; accepted ones are removed.
    template<typename Functor>
    bool removeIf(const Functor& functor)
    {
        return m_impl.removeIf([&](ValueType& value) { return functor(static_cast<const ValueType&>(value)); });
    }

    // Removes the value and hands it back (the empty value when absent).
    TakeType take(const ValueType& value)
    {
        auto position = find(value);
        if (position == end())
            return hashTraitsEmptyTakeValue<TraitsArg>();
        return take(position);
    }
    TakeType take(iterator position)
    {
        ValueType& stored = const_cast<ValueType&>(*position);
        TakeType result = TraitsArg::take(std::move(stored));
        m_impl.remove(position);
        return result;
    }

    void clear() { m_impl.clear(); }

    // Rebuilds the table at newSize buckets (a power of two above the size).
    void rehash(unsigned newSize) { m_impl.rehash(newSize, nullptr); }

    friend bool operator==(const HashSet& a, const HashSet& b)
    {
        if (a.size() != b.size())
            return false;
        for (const auto& value : a) {
            if (!b.contains(value))
                return false;
        }
        return true;
    }

    // The underlying table, for code that reads its header directly.
    const Impl& table() const { return m_impl; }

private:
    Impl m_impl;
};

} // namespace KTL

using KTL::HashSet;
