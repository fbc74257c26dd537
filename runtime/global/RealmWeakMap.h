#pragma once

// The realm's weak containers, kept in RealmWeakMap records of the global
// object and pruned by the heap after marking: three maps whose value cells
// are held weakly (keyed by a 64-bit word, by a pointer and a 32-bit word,
// by two 64-bit words) and two sets of cells (custom getter and setter
// functions). A prune without removal only clears dead values; with removal
// dead entries go and a sparse table (more than 8 buckets, keys x 6 below
// the size) is rebuilt at its best size, never below 8 buckets.

#include "ktl/containers/HashMap.h"
#include "ktl/containers/HashSet.h"
#include "runtime/global/JSGlobalObject.h"

#include <cstdint>

namespace ZVN {

struct RealmPointerWordKey {
    uintptr_t pointer { 0 };
    uint32_t word { 0 };
    bool operator==(const RealmPointerWordKey&) const = default;
};

struct RealmPointerWordKeyHash {
    static unsigned hash(const RealmPointerWordKey& key) { return KTL::pairIntHash(IntHash<uint64_t>::hash(key.pointer), key.word); }
    static bool equal(const RealmPointerWordKey& a, const RealmPointerWordKey& b) { return a == b; }
    static constexpr bool safeToCompareToEmptyOrDeleted = true;
};

// Both words 0 is empty; a pointer of all ones is deleted.
struct RealmPointerWordKeyTraits : KTL::GenericHashTraits<RealmPointerWordKey> {
    static constexpr bool emptyValueIsZero = true;
    static RealmPointerWordKey emptyValue() { return {}; }
    static bool isEmptyValue(const RealmPointerWordKey& key) { return key == RealmPointerWordKey {}; }
    static void constructDeletedValue(RealmPointerWordKey& key) { key = { ~uintptr_t(0), 0 }; }
    static bool isDeletedValue(const RealmPointerWordKey& key) { return key.pointer == ~uintptr_t(0); }
};

struct RealmTwoWordKey {
    uint64_t first { 0 };
    uint64_t second { 0 };
    bool operator==(const RealmTwoWordKey&) const = default;
};

struct RealmTwoWordKeyHash {
    static unsigned hash(const RealmTwoWordKey& key) { return KTL::pairIntHash(IntHash<uint64_t>::hash(key.first), IntHash<uint64_t>::hash(key.second)); }
    static bool equal(const RealmTwoWordKey& a, const RealmTwoWordKey& b) { return a == b; }
    static constexpr bool safeToCompareToEmptyOrDeleted = true;
};

// Both words 0 is empty; a first word of all ones is deleted.
struct RealmTwoWordKeyTraits : KTL::GenericHashTraits<RealmTwoWordKey> {
    static constexpr bool emptyValueIsZero = true;
    static RealmTwoWordKey emptyValue() { return {}; }
    static bool isEmptyValue(const RealmTwoWordKey& key) { return key == RealmTwoWordKey {}; }
    static void constructDeletedValue(RealmTwoWordKey& key) { key = { ~uint64_t(0), 0 }; }
    static bool isDeletedValue(const RealmTwoWordKey& key) { return key.first == ~uint64_t(0); }
};

// A map whose values are held weakly, viewed through its record.
template<typename Key, typename Hash, typename Traits>
class RealmWeakValueMap {
public:
    using Map = HashMap<Key, JSCell*, Hash, Traits>;
    static const RealmWeakMap::Operations operations;

    explicit RealmWeakValueMap(RealmWeakMap& record)
        : m_record(record)
    {
        RELEASE_ASSERT(record.operations == &operations);
    }

    // Null when absent or when the value died.
    JSCell* get(const Key& key) const { return m_record.storage ? map()->get(key) : nullptr; }
    void set(const Key& key, JSCell* value);
    bool contains(const Key& key) const { return m_record.storage && map()->contains(key); }
    unsigned size() const { return m_record.storage ? map()->size() : 0; }
    unsigned capacity() const { return m_record.storage ? map()->capacity() : 0; }

private:
    Map* map() const { return static_cast<Map*>(m_record.storage); }

    RealmWeakMap& m_record;
};

using RealmWordWeakMap = RealmWeakValueMap<uint64_t, DefaultHash<uint64_t>, HashTraits<uint64_t>>;
using RealmPointerWordWeakMap = RealmWeakValueMap<RealmPointerWordKey, RealmPointerWordKeyHash, RealmPointerWordKeyTraits>;
using RealmTwoWordWeakMap = RealmWeakValueMap<RealmTwoWordKey, RealmTwoWordKeyHash, RealmTwoWordKeyTraits>;

extern template class RealmWeakValueMap<uint64_t, DefaultHash<uint64_t>, HashTraits<uint64_t>>;
extern template class RealmWeakValueMap<RealmPointerWordKey, RealmPointerWordKeyHash, RealmPointerWordKeyTraits>;
extern template class RealmWeakValueMap<RealmTwoWordKey, RealmTwoWordKeyHash, RealmTwoWordKeyTraits>;

// A set of cells held weakly. Stand-in for the custom accessor function
// sets: members are told apart by identity until those functions exist to
// be keyed by their name, entry and descriptor.
class RealmWeakCellSet {
public:
    using Set = HashSet<JSCell*>;
    static const RealmWeakMap::Operations operations;

    explicit RealmWeakCellSet(RealmWeakMap& record)
        : m_record(record)
    {
        RELEASE_ASSERT(record.operations == &operations);
    }

    void add(JSCell*);
    bool contains(JSCell* cell) const { return m_record.storage && set()->contains(cell); }
    unsigned size() const { return m_record.storage ? set()->size() : 0; }
    unsigned capacity() const { return m_record.storage ? set()->capacity() : 0; }

private:
    Set* set() const { return static_cast<Set*>(m_record.storage); }

    RealmWeakMap& m_record;
};

} // namespace ZVN
