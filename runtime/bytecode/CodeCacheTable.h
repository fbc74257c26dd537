#pragma once

// The table behind a VM's source-code cache: from a key (a range of a source
// provider's text, the kind of code and its parse options) to the unlinked
// code made for it, kept alive by a strong handle, with the age of its last
// use. The table evicts by sampling when it holds more source than its
// capacity or too many entries; the capacity follows how old the entries
// are that lookups hit.

#include "heap/HandleSet.h"
#include "parser/SourceCode.h"
#include "runtime/object/JSValue.h"

#include <cstdint>
#include <memory>

namespace ZVN {

class JSCell;
class ScriptExecutable;
class UnlinkedCodeBlock;
class VM;

class CodeCacheKey {
public:
    CodeCacheKey() = default;
    // A parameters end of -1 means none.
    CodeCacheKey(const SourceCode&, String name, uint32_t flags, int32_t parametersEnd = -1);

    const SourceCode& source() const { return m_source; }
    unsigned length() const { return m_source.length(); }
    uint32_t flags() const { return m_flags; }
    unsigned hash() const { return m_hash; }
    bool operator==(const CodeCacheKey&) const;

private:
    SourceCode m_source;
    String m_name;
    uint32_t m_flags { 0 };
    int32_t m_parametersEnd { -1 };
    unsigned m_hash { 0 };
};

class CodeCacheTable {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static constexpr unsigned maximumEntries = 2000;
    static constexpr int64_t lengthBetweenEvictions = 16000000;
    static constexpr double secondsBetweenEvictions = 10;

    explicit CodeCacheTable(VM&);
    ~CodeCacheTable();
    CodeCacheTable(const CodeCacheTable&) = delete;
    CodeCacheTable& operator=(const CodeCacheTable&) = delete;

    // Runs the eviction pass when it is due: 10 seconds since the last one,
    // more than 15,999,999 characters added since, or 2000 entries.
    void maybeEvict();
    // The cell cached for the key, or null. A hit adjusts the capacity by the
    // entry's age and makes it the youngest.
    JSCell* lookUpAndAge(const CodeCacheKey&);
    // For a key the lookup did not find; age is the clock the caller read
    // before the call.
    void add(const CodeCacheKey&, JSCell*, int64_t age);
    // The eviction pass: evicts sampled entries until the table holds at
    // most its capacity and fewer than 2000 entries.
    void evict();
    // Removes the key's entry only when it holds that cell.
    void removeIfHolding(const CodeCacheKey&, JSCell*);

    unsigned entryCount() const { return m_keyCount; }
    int64_t totalLength() const { return m_totalLength; }
    int64_t capacity() const { return m_capacity; }
    int64_t minimumCapacity() const { return m_minimumCapacity; }
    int64_t clock() const { return m_clock; }
    bool contains(const CodeCacheKey& key) const { return findBucket(key) >= 0; }

    // For tests: the time of the last pass, in seconds.
    void setTimeOfLastEvictionForTesting(double seconds) { m_timeOfLastEviction = seconds; }

private:
    struct Bucket;

    int64_t findBucket(const CodeCacheKey&) const;
    void removeBucket(Bucket&);
    void grow();
    Bucket* randomBucket();

    VM& m_vm;
    std::unique_ptr<Bucket[]> m_buckets;
    unsigned m_tableSize { 0 };
    unsigned m_keyCount { 0 };
    unsigned m_deletedCount { 0 };
    int64_t m_totalLength { 0 };
    int64_t m_lengthAtLastEviction { 0 };
    double m_timeOfLastEviction { 0 };
    int64_t m_minimumCapacity { 0 };
    int64_t m_capacity { 0 };
    int64_t m_clock { 0 };
};

// The hit step of the cache's entry points: the block cached for the key
// (null on a miss). With the option useCodeCache the executable and the
// provider take the block's parse record; without, the hit is not used and
// nothing is touched.
UnlinkedCodeBlock* lookUpCachedCodeBlock(CodeCacheTable&, const CodeCacheKey&, ScriptExecutable&);

} // namespace ZVN
