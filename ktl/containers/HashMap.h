#pragma once

// A map over HashTable: each bucket is the key followed by its mapped value.
// HashMap checks every new key and ends the process when it equals the empty
// or the deleted marker; UncheckedKeyHashMap skips that check for callers that
// never insert a marker.

#include "ktl/containers/HashFunctions.h"
#include "ktl/containers/HashTable.h"
#include "ktl/containers/HashTraits.h"

#include <initializer_list>
#include <span>
#include <type_traits>
#include <utility>

namespace KTL {

enum class ShouldValidateKey : bool { No,
    Yes };

template<typename KeyArg, typename MappedArg, typename HashArg = DefaultHash<KeyArg>, typename KeyTraitsArg = HashTraits<KeyArg>,
    typename MappedTraitsArg = HashTraits<MappedArg>, ShouldValidateKey validateKeys = ShouldValidateKey::Yes>
class HashMap final {
public:
    using KeyType = KeyArg;
    using MappedType = MappedArg;
    using KeyValuePairType = KeyValuePair<KeyArg, MappedArg>;
    using KeyTraits = KeyTraitsArg;
    using MappedTraits = MappedTraitsArg;
    using KeyValuePairTraits = KeyValuePairHashTraits<KeyTraitsArg, MappedTraitsArg>;
    using HashFunctions = HashArg;
    using MappedPeekType = typename MappedTraits::PeekType;
    using MappedTakeType = typename MappedTraits::TakeType;

private:
    struct KeyExtractor {
        static ALWAYS_INLINE const KeyArg& extract(const KeyValuePairType& pair) { return pair.key; }
    };

    struct Translator {
        template<typename T>
        static ALWAYS_INLINE unsigned hash(const T& key) { return HashArg::hash(key); }
        template<typename T, typename U>
        static ALWAYS_INLINE bool equal(const T& a, const U& b) { return HashArg::equal(a, b); }
        template<typename K, typename V>
        static void translate(KeyValuePairType& location, K&& key, V&& mapped)
        {
            KeyTraits::assignToEmpty(location.key, std::forward<K>(key));
            MappedTraits::assignToEmpty(location.value, std::forward<V>(mapped));
        }
    };

    // The value is made only when the key is new.
    struct EnsureTranslator : Translator {
        template<typename K, typename Functor>
        static void translate(KeyValuePairType& location, K&& key, Functor&& functor)
        {
            KeyTraits::assignToEmpty(location.key, std::forward<K>(key));
            MappedTraits::assignToEmpty(location.value, functor());
        }
    };

    // Adapts a caller's translator (hash(key), equal(storedKey, key),
    // translate(keyLocation, key, hash)) for keys of another type.
    template<typename KeyTranslator>
    struct TranslatorAdapter {
        template<typename T>
        static ALWAYS_INLINE unsigned hash(const T& key) { return KeyTranslator::hash(key); }
        template<typename T>
        static ALWAYS_INLINE bool equal(const KeyArg& stored, const T& key) { return KeyTranslator::equal(stored, key); }
        template<typename T, typename V>
        static void translate(KeyValuePairType& location, T&& key, V&& mapped)
        {
            unsigned hash = KeyTranslator::hash(key);
            KeyTranslator::translate(location.key, std::forward<T>(key), hash);
            MappedTraits::assignToEmpty(location.value, std::forward<V>(mapped));
        }
    };

    using Impl = HashTable<KeyValuePairType, KeyExtractor, HashArg, KeyValuePairTraits, KeyTraitsArg, validateKeys == ShouldValidateKey::Yes>;

public:
    using iterator = typename Impl::iterator;
    using const_iterator = typename Impl::const_iterator;
    using AddResult = typename Impl::AddResult;

    // Views over the keys or the values alone, in the table's order.
    template<typename BaseIterator, bool projectKey>
    class ProjectingIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using difference_type = ptrdiff_t;
        using BaseReference = decltype(*std::declval<BaseIterator>());
        using reference = std::conditional_t<projectKey, const KeyArg&,
            std::conditional_t<std::is_const_v<std::remove_reference_t<BaseReference>>, const MappedArg&, MappedArg&>>;
        using value_type = std::remove_cvref_t<reference>;
        using pointer = std::remove_reference_t<reference>*;

        ProjectingIterator() = default;
        explicit ProjectingIterator(BaseIterator base)
            : m_base(base)
        {
        }
        reference operator*() const
        {
            if constexpr (projectKey)
                return m_base->key;
            else
                return m_base->value;
        }
        pointer operator->() const { return &**this; }
        ProjectingIterator& operator++()
        {
            ++m_base;
            return *this;
        }
        ProjectingIterator operator++(int)
        {
            ProjectingIterator old = *this;
            ++m_base;
            return old;
        }
        friend bool operator==(const ProjectingIterator& a, const ProjectingIterator& b) { return a.m_base == b.m_base; }

    private:
        BaseIterator m_base;
    };

    template<typename Iterator>
    class Range {
    public:
        Range(Iterator begin, Iterator end)
            : m_begin(begin)
            , m_end(end)
        {
        }
        Iterator begin() const { return m_begin; }
        Iterator end() const { return m_end; }

    private:
        Iterator m_begin;
        Iterator m_end;
    };

    HashMap() = default;
    HashMap(std::initializer_list<KeyValuePairType> pairs)
    {
        for (const auto& pair : pairs)
            add(pair.key, pair.value);
    }

    void swap(HashMap& other) { m_impl.swap(other.m_impl); }

    unsigned size() const { return m_impl.keyCount(); }
    unsigned capacity() const { return m_impl.tableSize(); }
    unsigned deletedCount() const { return m_impl.deletedCount(); }
    bool isEmpty() const { return m_impl.isEmpty(); }

    iterator begin() { return m_impl.begin(); }
    iterator end() { return m_impl.end(); }
    const_iterator begin() const { return m_impl.begin(); }
    const_iterator end() const { return m_impl.end(); }

    Range<ProjectingIterator<const_iterator, true>> keys() const
    {
        return { ProjectingIterator<const_iterator, true>(begin()), ProjectingIterator<const_iterator, true>(end()) };
    }
    Range<ProjectingIterator<iterator, false>> values()
    {
        return { ProjectingIterator<iterator, false>(begin()), ProjectingIterator<iterator, false>(end()) };
    }
    Range<ProjectingIterator<const_iterator, false>> values() const
    {
        return { ProjectingIterator<const_iterator, false>(begin()), ProjectingIterator<const_iterator, false>(end()) };
    }

    // Lookup.
    ALWAYS_INLINE iterator find(const KeyType& key) { return m_impl.template find<Translator>(key); }
    ALWAYS_INLINE const_iterator find(const KeyType& key) const { return m_impl.template find<Translator>(key); }
    ALWAYS_INLINE bool contains(const KeyType& key) const { return m_impl.template contains<Translator>(key); }
    // The mapped value, or the empty value of its traits when the key is absent.
    ALWAYS_INLINE MappedPeekType get(const KeyType& key) const
    {
        KeyValuePairType* entry = m_impl.template lookup<Translator>(key);
        if (!entry)
            return hashTraitsEmptyPeekValue<MappedTraits>();
        return MappedTraits::peek(entry->value);
    }

    template<typename KeyTranslator, typename T>
    ALWAYS_INLINE iterator find(const T& key) { return m_impl.template find<TranslatorAdapter<KeyTranslator>>(key); }
    template<typename KeyTranslator, typename T>
    ALWAYS_INLINE const_iterator find(const T& key) const { return m_impl.template find<TranslatorAdapter<KeyTranslator>>(key); }
    template<typename KeyTranslator, typename T>
    ALWAYS_INLINE bool contains(const T& key) const { return m_impl.template contains<TranslatorAdapter<KeyTranslator>>(key); }
    template<typename KeyTranslator, typename T>
    ALWAYS_INLINE MappedPeekType get(const T& key) const
    {
        KeyValuePairType* entry = m_impl.template lookup<TranslatorAdapter<KeyTranslator>>(key);
        if (!entry)
            return hashTraitsEmptyPeekValue<MappedTraits>();
        return MappedTraits::peek(entry->value);
    }

    // Adds the pair unless the key is present; a present key keeps its value
    // and the offered value is not consumed.
    template<typename V>
    ALWAYS_INLINE AddResult add(const KeyType& key, V&& value) { return m_impl.template add<Translator>(key, std::forward<V>(value)); }
    template<typename V>
    ALWAYS_INLINE AddResult add(KeyType&& key, V&& value) { return m_impl.template add<Translator>(std::move(key), std::forward<V>(value)); }
    template<typename KeyTranslator, typename T, typename V>
    ALWAYS_INLINE AddResult add(T&& key, V&& value)
    {
        return m_impl.template add<TranslatorAdapter<KeyTranslator>>(std::forward<T>(key), std::forward<V>(value));
    }

    // Adds the pair or replaces the value of a present key (the old value is
    // released by the assignment).
    template<typename V>
    ALWAYS_INLINE AddResult set(const KeyType& key, V&& value) { return inlineSet<Translator>(key, std::forward<V>(value)); }
    template<typename V>
    ALWAYS_INLINE AddResult set(KeyType&& key, V&& value) { return inlineSet<Translator>(std::move(key), std::forward<V>(value)); }

    // Adds the key with the value functor() unless it is present.
    template<typename Functor>
    ALWAYS_INLINE AddResult ensure(const KeyType& key, Functor&& functor) { return m_impl.template add<EnsureTranslator>(key, std::forward<Functor>(functor)); }
    template<typename Functor>
    ALWAYS_INLINE AddResult ensure(KeyType&& key, Functor&& functor) { return m_impl.template add<EnsureTranslator>(std::move(key), std::forward<Functor>(functor)); }

    // Removal.
    ALWAYS_INLINE bool remove(const KeyType& key) { return m_impl.template remove<Translator>(key); }
    void remove(iterator position) { m_impl.remove(position); }
    void remove(const_iterator position) { m_impl.remove(position); }
    template<typename KeyTranslator, typename T>
    ALWAYS_INLINE bool remove(const T& key) { return m_impl.template remove<TranslatorAdapter<KeyTranslator>>(key); }

    // The functor gets each key-value pair; accepted ones are removed.
    template<typename Functor>
    bool removeIf(const Functor& functor) { return m_impl.removeIf(functor); }

    // Removes the key and hands back its value (the empty value when absent).
    MappedTakeType take(const KeyType& key)
    {
        iterator position = find(key);
        if (position == end())
            return hashTraitsEmptyTakeValue<MappedTraits>();
        return take(position);
    }
    MappedTakeType take(iterator position)
    {
        MappedTakeType result = MappedTraits::take(std::move(position->value));
        m_impl.remove(position);
        return result;
    }

    void clear() { m_impl.clear(); }

    // Rebuilds the table at newSize buckets (a power of two above the size).
    void rehash(unsigned newSize) { m_impl.rehash(newSize, nullptr); }

    friend bool operator==(const HashMap& a, const HashMap& b)
    {
        if (a.size() != b.size())
            return false;
        for (const auto& pair : a) {
            auto position = b.find(pair.key);
            if (position == b.end() || !(position->value == pair.value))
                return false;
        }
        return true;
    }

    // The underlying table, for code that reads its header directly.
    const Impl& table() const { return m_impl; }

private:
    template<typename T, typename K, typename V>
    ALWAYS_INLINE AddResult inlineSet(K&& key, V&& value)
    {
        AddResult result = m_impl.template add<T>(std::forward<K>(key), std::forward<V>(value));
        // The value was not consumed when the key was already present.
        if (!result.isNewEntry)
            result.iterator->value = std::forward<V>(value);
        return result;
    }

    Impl m_impl;
};

template<typename KeyArg, typename MappedArg, typename HashArg = DefaultHash<KeyArg>, typename KeyTraitsArg = HashTraits<KeyArg>,
    typename MappedTraitsArg = HashTraits<MappedArg>>
using UncheckedKeyHashMap = HashMap<KeyArg, MappedArg, HashArg, KeyTraitsArg, MappedTraitsArg, ShouldValidateKey::No>;

} // namespace KTL

using KTL::HashMap;
using KTL::ShouldValidateKey;
using KTL::UncheckedKeyHashMap;
