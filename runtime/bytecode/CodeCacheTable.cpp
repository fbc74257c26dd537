#include "runtime/bytecode/CodeCacheTable.h"

#include "heap/Heap.h"
#include "ktl/random/CryptographicallyRandomNumber.h"
#include "ktl/random/WeakRandom.h"
#include "ktl/threading/Lock.h"
#include "ktl/time/MonotonicTime.h"
#include "runtime/bytecode/UnlinkedCodeBlock.h"
#include "runtime/object/ClassInfo.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

#include <algorithm>

namespace ZVN {

CodeCacheKey::CodeCacheKey(const SourceCode& source, String name, uint32_t flags, int32_t parametersEnd)
    : m_source(source)
    , m_name(std::move(name))
    , m_flags(flags)
    , m_parametersEnd(parametersEnd)
    , m_hash(flags ^ (source.provider() ? source.provider()->hash() : 0))
{
}

bool CodeCacheKey::operator==(const CodeCacheKey& other) const
{
    if (m_hash != other.m_hash || length() != other.length() || m_flags != other.m_flags || m_parametersEnd != other.m_parametersEnd)
        return false;
    if (m_name.impl() != other.m_name.impl() && (m_name.isNull() || other.m_name.isNull() || !equal(StringView(m_name), StringView(other.m_name))))
        return false;
    if (m_source.provider() == other.m_source.provider() && m_source.startOffset() == other.m_source.startOffset())
        return true;
    return m_source.view() == other.m_source.view();
}

struct CodeCacheTable::Bucket {
    enum State : uint8_t { Empty,
        Full,
        Deleted };
    CodeCacheKey key;
    HandleSlot root { nullptr };
    int64_t age { 0 };
    State state { Empty };

    JSCell* cell() const
    {
        JSValue value = JSValue::decode(*root);
        return value.isCell() ? value.asCell() : nullptr;
    }
};

// One generator for the whole process: eviction only samples, so the draws
// need to be cheap rather than unpredictable.
static uint64_t evictionRandom()
{
    static KTL::Lock lock;
    static KTL::WeakRandom* random;
    KTL::Locker locker { lock };
    if (!random)
        random = new KTL::WeakRandom(KTL::cryptographicallyRandomNumber());
    return random->getUint64();
}

static double now()
{
    return KTL::MonotonicTime::now().secondsSinceEpoch().value();
}

CodeCacheTable::CodeCacheTable(VM& vm)
    : m_vm(vm)
    , m_timeOfLastEviction(now())
{
}

CodeCacheTable::~CodeCacheTable()
{
    for (unsigned i = 0; i < m_tableSize; ++i) {
        if (m_buckets[i].state == Bucket::Full)
            m_vm.heap.handleSet().deallocate(m_buckets[i].root);
    }
}

int64_t CodeCacheTable::findBucket(const CodeCacheKey& key) const
{
    if (!m_tableSize)
        return -1;
    unsigned mask = m_tableSize - 1;
    unsigned index = key.hash() & mask;
    for (unsigned step = 1;; ++step) {
        const Bucket& bucket = m_buckets[index];
        if (bucket.state == Bucket::Empty)
            return -1;
        if (bucket.state == Bucket::Full && bucket.key == key)
            return index;
        index = (index + step) & mask;
    }
}

void CodeCacheTable::grow()
{
    unsigned newSize = std::max(8u, m_tableSize);
    // Rehash in place when deleted buckets make up the load.
    if (m_keyCount * 4 >= newSize)
        newSize *= 2;
    std::unique_ptr<Bucket[]> old = std::move(m_buckets);
    unsigned oldSize = m_tableSize;
    m_buckets = std::make_unique<Bucket[]>(newSize);
    m_tableSize = newSize;
    m_deletedCount = 0;
    unsigned mask = newSize - 1;
    for (unsigned i = 0; i < oldSize; ++i) {
        if (old[i].state != Bucket::Full)
            continue;
        unsigned index = old[i].key.hash() & mask;
        for (unsigned step = 1; m_buckets[index].state != Bucket::Empty; ++step)
            index = (index + step) & mask;
        m_buckets[index] = std::move(old[i]);
    }
}

void CodeCacheTable::removeBucket(Bucket& bucket)
{
    m_vm.heap.handleSet().deallocate(bucket.root);
    bucket.key = CodeCacheKey();
    bucket.root = nullptr;
    bucket.state = Bucket::Deleted;
    --m_keyCount;
    ++m_deletedCount;
}

CodeCacheTable::Bucket* CodeCacheTable::randomBucket()
{
    unsigned mask = m_tableSize - 1;
    for (;;) {
        Bucket& bucket = m_buckets[evictionRandom() & mask];
        if (bucket.state == Bucket::Full)
            return &bucket;
    }
}

// A provider that keeps a bytecode cache writes out what it has before code
// made from it leaves the table.
static void commitBytecodeOfEntry(const CodeCacheKey& key, JSCell* cell)
{
    if (cell && cell->classInfo()->isSubClassOf(UnlinkedCodeBlock::info()) && key.source().provider())
        key.source().provider()->commitBytecode();
}

void CodeCacheTable::evict()
{
    m_minimumCapacity = std::max<int64_t>(0, m_totalLength - m_lengthAtLastEviction);
    m_lengthAtLastEviction = m_totalLength;
    m_timeOfLastEviction = now();
    m_capacity = std::max(m_capacity, m_minimumCapacity);

    while ((m_totalLength > m_capacity && m_keyCount) || m_keyCount >= maximumEntries) {
        Bucket* victim = randomBucket();
        for (unsigned draw = 1; draw < 5; ++draw) {
            Bucket* candidate = randomBucket();
            if (candidate->age < victim->age)
                victim = candidate;
        }
        commitBytecodeOfEntry(victim->key, victim->cell());
        m_totalLength -= victim->key.length();
        removeBucket(*victim);
    }
}

void CodeCacheTable::maybeEvict()
{
    if (m_totalLength <= m_capacity && m_keyCount < maximumEntries)
        return;
    if (now() - m_timeOfLastEviction < secondsBetweenEvictions && m_totalLength - m_lengthAtLastEviction < lengthBetweenEvictions
        && m_keyCount < maximumEntries)
        return;
    evict();
}

JSCell* CodeCacheTable::lookUpAndAge(const CodeCacheKey& key)
{
    maybeEvict();
    int64_t index = findBucket(key);
    if (index < 0)
        return nullptr;
    Bucket& bucket = m_buckets[index];
    int64_t length = key.length();
    int64_t sinceLastUse = m_clock - bucket.age;
    if (sinceLastUse > m_capacity)
        m_capacity += 128 * length;
    else if (sinceLastUse < m_capacity / 2)
        m_capacity = std::max(m_capacity - 4 * length, m_minimumCapacity);
    bucket.age = m_clock;
    m_clock += length;
    return bucket.cell();
}

void CodeCacheTable::add(const CodeCacheKey& key, JSCell* cell, int64_t age)
{
    maybeEvict();
    if ((m_keyCount + m_deletedCount + 1) * 2 > m_tableSize)
        grow();
    unsigned mask = m_tableSize - 1;
    unsigned index = key.hash() & mask;
    for (unsigned step = 1; m_buckets[index].state == Bucket::Full; ++step)
        index = (index + step) & mask;
    Bucket& bucket = m_buckets[index];
    if (bucket.state == Bucket::Deleted)
        --m_deletedCount;
    bucket.key = key;
    bucket.root = m_vm.heap.handleSet().allocate();
    *bucket.root = JSValue::encode(JSValue(cell));
    bucket.age = age;
    bucket.state = Bucket::Full;
    ++m_keyCount;
    m_totalLength += key.length();
    m_clock += key.length();
}

void CodeCacheTable::removeIfHolding(const CodeCacheKey& key, JSCell* cell)
{
    int64_t index = findBucket(key);
    if (index < 0)
        return;
    Bucket& bucket = m_buckets[index];
    if (bucket.cell() != cell)
        return;
    commitBytecodeOfEntry(key, cell);
    m_totalLength -= key.length();
    removeBucket(bucket);
}

UnlinkedCodeBlock* lookUpCachedCodeBlock(CodeCacheTable& table, const CodeCacheKey& key, ScriptExecutable& executable)
{
    JSCell* cell = table.lookUpAndAge(key);
    if (!cell || !Options::useCodeCache() || !cell->classInfo()->isSubClassOf(UnlinkedCodeBlock::info()))
        return nullptr;
    auto* block = static_cast<UnlinkedCodeBlock*>(cell);
    executable.applyCachedParseRecord(key.source(), block);
    return block;
}

} // namespace ZVN
