#pragma once

// The one open-addressing hash table of the library; HashSet and HashMap are
// thin forms of it.
//
// The table object is a single pointer to the first bucket, null until the
// first insertion. The allocation holds a 16-byte header followed by the
// buckets; the header's four 32-bit words, in address order, are the deleted
// count, the key count, the size mask and the size. Generated code reads them
// at the negative offsets below, so the layout is fixed.
//
// Sizes are powers of two, at least 8. Lookups probe with triangular steps
// (offsets 1, 3, 6, 10, ... from the first bucket), which visit every bucket
// of a power-of-two table. Removal writes the deleted marker instead of moving
// entries. Iteration walks the buckets in array order, so the order of a
// table's entries depends on the hashes and on the table's history; the
// growth, shrink and copy sizes below therefore are part of the contract.
//
// Lookups and the hit path of add are expanded inline at the call site; the
// insertion of a new entry, removal, rehash, copy and destruction are out of
// line.

#include "ktl/containers/HashFunctions.h"
#include "ktl/containers/HashTraits.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/Compiler.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace KTL {

// The 16 bytes in front of the first bucket.
struct HashTableHeader {
    uint32_t deletedCount;
    uint32_t keyCount;
    uint32_t tableSizeMask;
    uint32_t tableSize;
};
static_assert(sizeof(HashTableHeader) == 16);

// Crashes kept out of line so that the inline paths stay small.
[[noreturn]] void crashOnHashTableSizeOverflow();
[[noreturn]] void crashOnInvalidHashTableKey();

// The sizing rules, shared by every instance and by the tables that keep the
// same header in other layouts (atom tables, weak sets).
struct HashTableSizePolicy {
    static constexpr unsigned minimumTableSize = 8;
    // Up to this size a table may fill to 3/4; above it to 1/2.
    static constexpr unsigned maximumLoadBreakpoint = 1024;
    static constexpr uint64_t maximumDoublableSize = 1ULL << 31;

    // Asked after an insertion: keys plus deleted markers have reached the
    // load limit of the current size.
    static constexpr bool shouldExpand(unsigned tableSize, unsigned keyCount, unsigned deletedCount)
    {
        uint64_t load = static_cast<uint64_t>(keyCount) + deletedCount;
        if (tableSize <= maximumLoadBreakpoint)
            return load * 4 >= static_cast<uint64_t>(tableSize) * 3;
        return load * 2 >= tableSize;
    }

    // The size a full table is rebuilt at: twice the size when the keys fill
    // at least a third of it, else the same size (the rebuild then only
    // clears the deleted markers).
    static unsigned sizeAfterExpand(unsigned tableSize, unsigned keyCount)
    {
        if (static_cast<uint64_t>(keyCount) * 6 >= static_cast<uint64_t>(tableSize) * 2) {
            if (UNLIKELY(tableSize >= maximumDoublableSize))
                crashOnHashTableSizeOverflow();
            return tableSize * 2;
        }
        return tableSize;
    }

    // Asked after a removal; the table then halves.
    static constexpr bool shouldShrink(unsigned tableSize, unsigned keyCount)
    {
        return static_cast<uint64_t>(keyCount) * 6 < tableSize && tableSize > minimumTableSize;
    }

    // The size a table built for keyCount keys gets (copies, bulk shrinks):
    // the smallest power of two holding the keys, doubled when they would
    // already pass the load limit, doubled again when they reach 29/48 of it
    // (5/12 above 1024 buckets), and at least 8.
    static unsigned bestSizeForKeyCount(unsigned keyCount);
};

template<typename Value, typename Extractor, typename HashFunctions, typename Traits, typename KeyTraits, bool shouldValidateKey>
class HashTable;

// The default way a key reaches the table: hashed and compared with the
// table's own functions and stored as given.
template<typename HashFunctions, typename Traits>
struct IdentityHashTranslator {
    template<typename T>
    static ALWAYS_INLINE unsigned hash(const T& key) { return HashFunctions::hash(key); }
    template<typename T, typename U>
    static ALWAYS_INLINE bool equal(const T& a, const U& b) { return HashFunctions::equal(a, b); }
    template<typename T, typename U>
    static void translate(T& location, U&& key) { Traits::assignToEmpty(location, std::forward<U>(key)); }
};

struct IdentityExtractor {
    template<typename T>
    static ALWAYS_INLINE const T& extract(const T& value) { return value; }
};

template<typename Value, typename Extractor, typename HashFunctions, typename Traits, typename KeyTraits, bool shouldValidateKey>
class HashTable {
public:
    using ValueType = Value;
    using KeyType = std::remove_cvref_t<decltype(Extractor::extract(std::declval<const Value&>()))>;
    using ValueTraits = Traits;
    using KeyTraitsType = KeyTraits;
    using HashFunctionsType = HashFunctions;
    using DefaultTranslator = IdentityHashTranslator<HashFunctions, Traits>;

    static_assert(alignof(Value) <= 16, "buckets must fit the 16-byte alignment after the header");

    // Header words relative to the table pointer, for generated code.
    static constexpr ptrdiff_t deletedCountOffset() { return -16; }
    static constexpr ptrdiff_t keyCountOffset() { return -12; }
    static constexpr ptrdiff_t tableSizeMaskOffset() { return -8; }
    static constexpr ptrdiff_t tableSizeOffset() { return -4; }
    static constexpr ptrdiff_t offsetOfTable() { return 0; }

    template<bool isConst>
    class IteratorBase {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Value;
        using difference_type = ptrdiff_t;
        using pointer = std::conditional_t<isConst, const Value*, Value*>;
        using reference = std::conditional_t<isConst, const Value&, Value&>;

        IteratorBase() = default;
        IteratorBase(pointer position, pointer end)
            : m_position(position)
            , m_end(end)
        {
        }
        template<bool otherIsConst>
        requires(isConst && !otherIsConst)
            IteratorBase(const IteratorBase<otherIsConst>& other)
            : m_position(other.position())
            , m_end(other.endPosition())
        {
        }

        reference operator*() const { return *m_position; }
        pointer operator->() const { return m_position; }
        pointer get() const { return m_position; }

        IteratorBase& operator++()
        {
            ASSERT(m_position != m_end);
            ++m_position;
            skipEmptyBuckets();
            return *this;
        }
        IteratorBase operator++(int)
        {
            IteratorBase old = *this;
            ++*this;
            return old;
        }

        friend bool operator==(const IteratorBase& a, const IteratorBase& b) { return a.m_position == b.m_position; }

        pointer position() const { return m_position; }
        pointer endPosition() const { return m_end; }

        void skipEmptyBuckets()
        {
            while (m_position != m_end && isEmptyOrDeletedBucket(*m_position))
                ++m_position;
        }

    private:
        pointer m_position { nullptr };
        pointer m_end { nullptr };
    };

    using iterator = IteratorBase<false>;
    using const_iterator = IteratorBase<true>;

    struct AddResult {
        AddResult(HashTable::iterator position, bool isNew)
            : iterator(position)
            , isNewEntry(isNew)
        {
        }
        // The entry's bucket (still valid after any rehash the insertion
        // caused) and the table's end.
        HashTable::iterator iterator;
        bool isNewEntry;

        explicit operator bool() const { return isNewEntry; }
    };

    HashTable() = default;
    ~HashTable()
    {
        if (m_table)
            deallocateTable(m_table);
    }

    HashTable(const HashTable&);
    HashTable(HashTable&& other)
        : m_table(std::exchange(other.m_table, nullptr))
    {
    }
    HashTable& operator=(const HashTable& other)
    {
        HashTable copy(other);
        swap(copy);
        return *this;
    }
    HashTable& operator=(HashTable&& other)
    {
        HashTable moved(std::move(other));
        swap(moved);
        return *this;
    }

    void swap(HashTable& other) { std::swap(m_table, other.m_table); }

    unsigned keyCount() const { return m_table ? header()->keyCount : 0; }
    unsigned deletedCount() const { return m_table ? header()->deletedCount : 0; }
    unsigned tableSize() const { return m_table ? header()->tableSize : 0; }
    unsigned tableSizeMask() const { return m_table ? header()->tableSizeMask : 0; }
    bool isEmpty() const { return !keyCount(); }
    Value* table() const { return m_table; }

    iterator begin() { return makeIterator(m_table); }
    iterator end() { return makeKnownGoodIterator(endBucket()); }
    const_iterator begin() const { return makeConstIterator(m_table); }
    const_iterator end() const { return makeKnownGoodConstIterator(endBucket()); }

    // Lookup.
    template<typename Translator = DefaultTranslator, typename T>
    ALWAYS_INLINE Value* lookup(const T& key) const
    {
        checkKey(key);
        Value* table = m_table;
        if (!table)
            return nullptr;
        unsigned sizeMask = header()->tableSizeMask;
        unsigned index = Translator::hash(key) & sizeMask;
        unsigned step = 0;
        for (;;) {
            Value* entry = table + index;
            const auto& entryKey = Extractor::extract(*entry);
            if (isHashTraitsEmptyValue<KeyTraits>(entryKey))
                return nullptr;
            if constexpr (HashFunctions::safeToCompareToEmptyOrDeleted) {
                if (Translator::equal(entryKey, key))
                    return entry;
            } else {
                if (!KeyTraits::isDeletedValue(entryKey) && Translator::equal(entryKey, key))
                    return entry;
            }
            index = (index + ++step) & sizeMask;
        }
    }

    template<typename Translator = DefaultTranslator, typename T>
    ALWAYS_INLINE iterator find(const T& key)
    {
        Value* entry = lookup<Translator>(key);
        return entry ? makeKnownGoodIterator(entry) : end();
    }
    template<typename Translator = DefaultTranslator, typename T>
    ALWAYS_INLINE const_iterator find(const T& key) const
    {
        Value* entry = lookup<Translator>(key);
        return entry ? makeKnownGoodConstIterator(entry) : end();
    }
    template<typename Translator = DefaultTranslator, typename T>
    ALWAYS_INLINE bool contains(const T& key) const { return lookup<Translator>(key); }

    // Insertion. The translator hashes and compares the key and, for a new
    // entry, stores key and extra arguments into the empty bucket with
    // translate(bucket, key, extra...). A present key is left as it is.
    template<typename Translator = DefaultTranslator, typename T, typename... Extra>
    ALWAYS_INLINE AddResult add(T&& key, Extra&&... extra)
    {
        if (UNLIKELY(!m_table))
            rehash(HashTableSizePolicy::minimumTableSize, nullptr);
        Value* table = m_table;
        unsigned sizeMask = header()->tableSizeMask;
        unsigned index = Translator::hash(key) & sizeMask;
        unsigned step = 0;
        Value* deletedEntry = nullptr;
        Value* entry;
        for (;;) {
            entry = table + index;
            const auto& entryKey = Extractor::extract(*entry);
            if (isHashTraitsEmptyValue<KeyTraits>(entryKey))
                break;
            // The last deleted bucket on the way is the one reused.
            if (KeyTraits::isDeletedValue(entryKey))
                deletedEntry = entry;
            else if (Translator::equal(entryKey, key))
                return AddResult(makeKnownGoodIterator(entry), false);
            index = (index + ++step) & sizeMask;
        }
        return addNewEntry<Translator>(entry, deletedEntry, std::forward<T>(key), std::forward<Extra>(extra)...);
    }

    // Removal.
    template<typename Translator = DefaultTranslator, typename T>
    ALWAYS_INLINE bool remove(const T& key)
    {
        Value* entry = lookup<Translator>(key);
        if (!entry)
            return false;
        removeEntry(entry);
        return true;
    }
    void remove(iterator position)
    {
        if (position == end())
            return;
        removeEntry(position.get());
    }
    void remove(const_iterator position)
    {
        if (position == end())
            return;
        removeEntry(const_cast<Value*>(position.get()));
    }

    // Destroys and marks deleted every entry the functor accepts; then, when
    // the remaining keys fill less than a sixth of a table above the minimum
    // size, rebuilds it at the best size for them.
    template<typename Functor>
    bool removeIf(const Functor&);

    void clear()
    {
        if (!m_table)
            return;
        deallocateTable(std::exchange(m_table, nullptr));
    }

    // Rebuilds the table at newSize (a power of two above the key count),
    // moving every live entry; returns where the tracked entry went.
    NEVER_INLINE Value* rehash(unsigned newSize, Value* tracked);

    // Rebuilds a sparse table at the best size for its keys (see removeIf).
    void shrinkToBestSize()
    {
        if (m_table && HashTableSizePolicy::shouldShrink(tableSize(), keyCount()))
            rehash(HashTableSizePolicy::bestSizeForKeyCount(keyCount()), nullptr);
    }

    static ALWAYS_INLINE bool isEmptyBucket(const Value& value) { return isHashTraitsEmptyValue<KeyTraits>(Extractor::extract(value)); }
    static ALWAYS_INLINE bool isDeletedBucket(const Value& value) { return KeyTraits::isDeletedValue(Extractor::extract(value)); }
    static ALWAYS_INLINE bool isEmptyOrDeletedBucket(const Value& value) { return isEmptyBucket(value) || isDeletedBucket(value); }

    iterator makeKnownGoodIterator(Value* position) { return iterator(position, endBucket()); }
    const_iterator makeKnownGoodConstIterator(Value* position) const { return const_iterator(position, endBucket()); }

private:
    HashTableHeader* header() const { return reinterpret_cast<HashTableHeader*>(m_table) - 1; }
    static HashTableHeader* headerOf(Value* table) { return reinterpret_cast<HashTableHeader*>(table) - 1; }
    Value* endBucket() const { return m_table ? m_table + header()->tableSize : nullptr; }

    iterator makeIterator(Value* position)
    {
        iterator result(position, endBucket());
        result.skipEmptyBuckets();
        return result;
    }
    const_iterator makeConstIterator(Value* position) const
    {
        const_iterator result(position, endBucket());
        result.skipEmptyBuckets();
        return result;
    }

    template<typename T>
    static ALWAYS_INLINE void checkKey(const T& key)
    {
        // Markers are never keys; looking one up would find a marker bucket.
        if constexpr (ASSERT_ENABLED && std::is_same_v<std::remove_cvref_t<T>, KeyType>)
            ASSERT(!isHashTraitsEmptyOrDeletedValue<KeyTraits>(key));
    }

    template<typename Translator, typename T, typename... Extra>
    NEVER_INLINE AddResult addNewEntry(Value* entry, Value* deletedEntry, T&& key, Extra&&... extra);

    NEVER_INLINE void removeEntry(Value*);

    static Value* allocateTable(unsigned size);
    NEVER_INLINE static void deallocateTable(Value* table);
    static void destroyBucket(Value& bucket) { bucket.~Value(); }
    static void initializeBucket(Value& bucket)
    {
        if constexpr (Traits::emptyValueIsZero)
            memset(static_cast<void*>(&bucket), 0, sizeof(Value));
        else
            constructHashTraitsEmptyValue<Traits>(bucket);
    }
    static void deleteBucket(Value& bucket)
    {
        destroyBucket(bucket);
        Traits::constructDeletedValue(bucket);
    }

    // Rebuilds and copies: keys are known to be distinct, so only an empty
    // bucket is looked for.
    static Value* findEmptyBucket(Value* table, unsigned sizeMask, const KeyType& key)
    {
        unsigned index = HashFunctions::hash(key) & sizeMask;
        unsigned step = 0;
        for (;;) {
            Value* entry = table + index;
            if (isEmptyBucket(*entry))
                return entry;
            index = (index + ++step) & sizeMask;
        }
    }

    Value* m_table { nullptr };
};

template<typename Value, typename Extractor, typename HashFunctions, typename Traits, typename KeyTraits, bool shouldValidateKey>
auto HashTable<Value, Extractor, HashFunctions, Traits, KeyTraits, shouldValidateKey>::allocateTable(unsigned size) -> Value*
{
    size_t bytes = sizeof(HashTableHeader) + static_cast<size_t>(size) * sizeof(Value);
    Value* table;
    if constexpr (Traits::emptyValueIsZero)
        table = reinterpret_cast<Value*>(static_cast<char*>(zeroedMallocOrCrash(bytes)) + sizeof(HashTableHeader));
    else {
        table = reinterpret_cast<Value*>(static_cast<char*>(mallocOrCrash(bytes)) + sizeof(HashTableHeader));
        for (unsigned i = 0; i < size; ++i)
            constructHashTraitsEmptyValue<Traits>(table[i]);
    }
    HashTableHeader* header = headerOf(table);
    header->deletedCount = 0;
    header->keyCount = 0;
    header->tableSizeMask = size - 1;
    header->tableSize = size;
    return table;
}

template<typename Value, typename Extractor, typename HashFunctions, typename Traits, typename KeyTraits, bool shouldValidateKey>
void HashTable<Value, Extractor, HashFunctions, Traits, KeyTraits, shouldValidateKey>::deallocateTable(Value* table)
{
    if constexpr (Traits::needsDestruction) {
        unsigned size = headerOf(table)->tableSize;
        for (unsigned i = 0; i < size; ++i) {
            if (!isEmptyOrDeletedBucket(table[i]))
                destroyBucket(table[i]);
        }
    }
    freeMemory(headerOf(table));
}

template<typename Value, typename Extractor, typename HashFunctions, typename Traits, typename KeyTraits, bool shouldValidateKey>
NEVER_INLINE HashTable<Value, Extractor, HashFunctions, Traits, KeyTraits, shouldValidateKey>::HashTable(const HashTable& other)
{
    unsigned keyCount = other.keyCount();
    if (!keyCount)
        return;
    unsigned size = HashTableSizePolicy::bestSizeForKeyCount(keyCount);
    Value* table = allocateTable(size);
    headerOf(table)->keyCount = keyCount;
    unsigned sizeMask = size - 1;
    Value* source = other.m_table;
    unsigned sourceSize = other.tableSize();
    for (unsigned i = 0; i < sourceSize; ++i) {
        if (isEmptyOrDeletedBucket(source[i]))
            continue;
        Value* target = findEmptyBucket(table, sizeMask, Extractor::extract(source[i]));
        new (target) Value(source[i]);
    }
    m_table = table;
}

template<typename Value, typename Extractor, typename HashFunctions, typename Traits, typename KeyTraits, bool shouldValidateKey>
auto HashTable<Value, Extractor, HashFunctions, Traits, KeyTraits, shouldValidateKey>::rehash(unsigned newSize, Value* tracked) -> Value*
{
    unsigned keyCount = this->keyCount();
    // A size that is not a power of two would break the mask, and one not
    // above the key count would leave no empty bucket to end a probe.
    if (UNLIKELY(!newSize || (newSize & (newSize - 1)) || newSize <= keyCount))
        crash();
    Value* oldTable = m_table;
    unsigned oldSize = tableSize();
    Value* newTable = allocateTable(newSize);
    headerOf(newTable)->keyCount = keyCount;
    unsigned sizeMask = newSize - 1;
    Value* newTracked = nullptr;
    for (unsigned i = 0; i < oldSize; ++i) {
        Value& bucket = oldTable[i];
        if (isEmptyOrDeletedBucket(bucket))
            continue;
        Value* target = findEmptyBucket(newTable, sizeMask, Extractor::extract(bucket));
        new (target) Value(std::move(bucket));
        destroyBucket(bucket);
        if (&bucket == tracked)
            newTracked = target;
    }
    m_table = newTable;
    if (oldTable)
        freeMemory(headerOf(oldTable));
    return newTracked;
}

template<typename Value, typename Extractor, typename HashFunctions, typename Traits, typename KeyTraits, bool shouldValidateKey>
template<typename Translator, typename T, typename... Extra>
auto HashTable<Value, Extractor, HashFunctions, Traits, KeyTraits, shouldValidateKey>::addNewEntry(Value* entry, Value* deletedEntry, T&& key, Extra&&... extra) -> AddResult
{
    HashTableHeader* header = this->header();
    if (deletedEntry) {
        initializeBucket(*deletedEntry);
        --header->deletedCount;
        entry = deletedEntry;
    }
    Translator::translate(*entry, std::forward<T>(key), std::forward<Extra>(extra)...);
    ++header->keyCount;

    if constexpr (shouldValidateKey) {
        if (UNLIKELY(isHashTraitsEmptyOrDeletedValue<KeyTraits>(Extractor::extract(*entry))))
            crashOnInvalidHashTableKey();
    } else
        ASSERT(!isHashTraitsEmptyOrDeletedValue<KeyTraits>(Extractor::extract(*entry)));

    if (HashTableSizePolicy::shouldExpand(header->tableSize, header->keyCount, header->deletedCount))
        entry = rehash(HashTableSizePolicy::sizeAfterExpand(header->tableSize, header->keyCount), entry);
    return AddResult(makeKnownGoodIterator(entry), true);
}

template<typename Value, typename Extractor, typename HashFunctions, typename Traits, typename KeyTraits, bool shouldValidateKey>
void HashTable<Value, Extractor, HashFunctions, Traits, KeyTraits, shouldValidateKey>::removeEntry(Value* entry)
{
    ASSERT(m_table && entry >= m_table && entry < endBucket() && !isEmptyOrDeletedBucket(*entry));
    deleteBucket(*entry);
    HashTableHeader* header = this->header();
    ++header->deletedCount;
    --header->keyCount;
    if (HashTableSizePolicy::shouldShrink(header->tableSize, header->keyCount))
        rehash(header->tableSize / 2, nullptr);
}

template<typename Value, typename Extractor, typename HashFunctions, typename Traits, typename KeyTraits, bool shouldValidateKey>
template<typename Functor>
bool HashTable<Value, Extractor, HashFunctions, Traits, KeyTraits, shouldValidateKey>::removeIf(const Functor& functor)
{
    if (!m_table)
        return false;
    unsigned size = tableSize();
    unsigned removedCount = 0;
    for (unsigned i = 0; i < size; ++i) {
        Value& bucket = m_table[i];
        if (isEmptyOrDeletedBucket(bucket))
            continue;
        if (!functor(bucket))
            continue;
        deleteBucket(bucket);
        ++removedCount;
    }
    if (!removedCount)
        return false;
    header()->deletedCount += removedCount;
    header()->keyCount -= removedCount;
    shrinkToBestSize();
    return true;
}

} // namespace KTL

using KTL::HashTableSizePolicy;
