#include "ktl/threading/ParkingLot.h"

#include "ktl/containers/HashFunctions.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/os/ThreadOS.h"
#include "ktl/random/WeakRandom.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/WordLock.h"
#include "ktl/time/MonotonicTime.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

// Lock order: a bucket lock is never held together with a record's mutex, and
// nobody holds two bucket locks except table growth, which takes all of them
// in ascending address order. Bucket locks and the table-list lock are
// WordLocks, which do not park.

namespace KTL {

namespace {

class ParkingRecord;

// A counted reference to a ParkingRecord.
class RecordPtr {
public:
    RecordPtr() = default;
    explicit RecordPtr(ParkingRecord*);
    RecordPtr(const RecordPtr& other)
        : RecordPtr(other.m_record)
    {
    }
    RecordPtr(RecordPtr&& other)
        : m_record(std::exchange(other.m_record, nullptr))
    {
    }
    ~RecordPtr();

    RecordPtr& operator=(const RecordPtr& other)
    {
        RecordPtr copy(other);
        std::swap(m_record, copy.m_record);
        return *this;
    }
    RecordPtr& operator=(RecordPtr&& other)
    {
        RecordPtr moved(std::move(other));
        std::swap(m_record, moved.m_record);
        return *this;
    }

    static RecordPtr adopt(ParkingRecord* record)
    {
        RecordPtr result;
        result.m_record = record;
        return result;
    }

    ParkingRecord* get() const { return m_record; }
    ParkingRecord* operator->() const { return m_record; }
    ParkingRecord& operator*() const { return *m_record; }
    explicit operator bool() const { return m_record; }

private:
    ParkingRecord* m_record { nullptr };
};

std::atomic<uint32_t> s_liveRecordCount { 0 };

// One per thread that has ever parked.
class ParkingRecord {
    KTL_MAKE_FAST_ALLOCATED;

public:
    ParkingRecord() = default;
    ParkingRecord(const ParkingRecord&) = delete;
    ParkingRecord& operator=(const ParkingRecord&) = delete;

    void ref() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void deref()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        s_liveRecordCount.fetch_sub(1, std::memory_order_relaxed);
        delete this; // Drops nextInQueue with it.
    }

    OS::PlatformMutex mutex;
    OS::PlatformCondition condition;
    // Set (under the bucket lock) when queued; cleared by whoever wakes the
    // thread, under the mutex. Atomic because queue scans read it under the
    // bucket lock while the owner reads it under the mutex.
    std::atomic<const void*> address { nullptr };
    RecordPtr nextInQueue;
    intptr_t token { 0 };

private:
    std::atomic<uint32_t> m_refCount { 1 };
};

inline RecordPtr::RecordPtr(ParkingRecord* record)
    : m_record(record)
{
    if (m_record)
        m_record->ref();
}

inline RecordPtr::~RecordPtr()
{
    if (m_record)
        m_record->deref();
}

enum class DequeueResult {
    Ignore,
    RemoveAndContinue,
    RemoveAndStop,
};

// One queue of parked threads, shared by every address that hashes to its slot.
class ParkingBucket {
    KTL_MAKE_FAST_ALLOCATED;

public:
    ParkingBucket()
        : random(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)))
    {
    }

    void enqueue(RecordPtr record)
    {
        ASSERT(record->address.load(std::memory_order_relaxed));
        ASSERT(!record->nextInQueue);
        if (queueTail) {
            queueTail->nextInQueue = record;
            queueTail = std::move(record);
        } else {
            ASSERT(!queueHead);
            queueHead = record;
            queueTail = std::move(record);
        }
    }

    // Walks the queue from the head, asking decide about each record (with
    // whether it is time to be fair); removed records are handed to removed in
    // queue order. Taking anything off when it is time to be fair moves the
    // next fair time 0 to 1 ms ahead.
    template<typename Decide, typename Removed>
    void genericDequeue(const Decide& decide, const Removed& removed)
    {
        if (!queueHead)
            return;

        MonotonicTime now = MonotonicTime::now();
        bool timeToBeFair = now > nextFairTime;
        bool didDequeue = false;

        RecordPtr* link = &queueHead;
        ParkingRecord* previous = nullptr;
        while (ParkingRecord* current = link->get()) {
            DequeueResult result = decide(current, timeToBeFair);
            if (result == DequeueResult::Ignore) {
                previous = current;
                link = &current->nextInQueue;
                continue;
            }
            if (current == queueTail.get())
                queueTail = RecordPtr(previous);
            RecordPtr taken = std::move(*link);
            *link = std::move(taken->nextInQueue);
            didDequeue = true;
            removed(std::move(taken));
            if (result == DequeueResult::RemoveAndStop)
                break;
        }
        ASSERT(!!queueHead == !!queueTail);

        if (timeToBeFair && didDequeue)
            nextFairTime = now + Seconds(random.get() / 1000);
    }

    RecordPtr dequeueHead()
    {
        RecordPtr result;
        genericDequeue(
            [](ParkingRecord*, bool) { return DequeueResult::RemoveAndStop; },
            [&](RecordPtr&& record) { result = std::move(record); });
        return result;
    }

    RecordPtr queueHead;
    RecordPtr queueTail;
    WordLock lock;
    MonotonicTime nextFairTime;
    WeakRandom random;
};

// The storage of a table: its size, then size atomic bucket pointers.
class ParkingTable {
public:
    static ParkingTable* create(uint32_t size);

    uint32_t size() const { return m_size; }
    std::atomic<ParkingBucket*>& slot(uint32_t index)
    {
        ASSERT(index < m_size);
        return slots()[index];
    }

private:
    std::atomic<ParkingBucket*>* slots() { return reinterpret_cast<std::atomic<ParkingBucket*>*>(this + 1); }

    alignas(std::atomic<ParkingBucket*>) uint32_t m_size;
};

static_assert(sizeof(ParkingTable) == sizeof(void*));

std::atomic<ParkingTable*> s_currentTable { nullptr };

// Every table ever made; replaced tables stay here (and in memory) for ever,
// because a thread may still be reading one.
WordLock s_tableListLock;
Vector<ParkingTable*>* s_tableList;

Vector<ParkingTable*>& tableList()
{
    ASSERT(s_tableListLock.isHeld());
    if (!s_tableList)
        s_tableList = new (mallocOrCrash(sizeof(Vector<ParkingTable*>))) Vector<ParkingTable*>();
    return *s_tableList;
}

ParkingTable* ParkingTable::create(uint32_t size)
{
    void* storage = zeroedMallocOrCrash(sizeof(ParkingTable) + static_cast<size_t>(size) * sizeof(std::atomic<ParkingBucket*>));
    auto* table = static_cast<ParkingTable*>(storage);
    table->m_size = size;
    for (uint32_t i = 0; i < size; ++i)
        new (&table->slots()[i]) std::atomic<ParkingBucket*>(nullptr);
    WordLockHolder locker(s_tableListLock);
    tableList().append(table);
    return table;
}

constexpr uint32_t initialTableSize = 3;
constexpr double minimumSlotsPerRecord = 3;
constexpr uint32_t slotsPerRecordAtGrowth = 6;

ParkingTable* ensureTable()
{
    if (ParkingTable* table = s_currentTable.load(std::memory_order_acquire))
        return table;

    ParkingTable* table = ParkingTable::create(initialTableSize);
    ParkingTable* expected = nullptr;
    if (s_currentTable.compare_exchange_strong(expected, table))
        return table;

    {
        WordLockHolder locker(s_tableListLock);
        tableList().removeFirst(table);
    }
    freeMemory(table);
    return expected;
}

ParkingBucket* ensureBucket(std::atomic<ParkingBucket*>& slot)
{
    if (ParkingBucket* bucket = slot.load(std::memory_order_acquire))
        return bucket;
    auto* bucket = new ParkingBucket();
    ParkingBucket* expected = nullptr;
    if (slot.compare_exchange_strong(expected, bucket))
        return bucket;
    delete bucket;
    return expected;
}

// Returns the bucket of hash in the current table, locked.
ParkingBucket* lockBucket(uint32_t hash)
{
    for (;;) {
        ParkingTable* table = ensureTable();
        ParkingBucket* bucket = ensureBucket(table->slot(hash % table->size()));
        bucket->lock.lock();
        if (table == s_currentTable.load(std::memory_order_acquire))
            return bucket;
        bucket->lock.unlock();
    }
}

// Locks every bucket of the current table, in ascending address order, and
// returns them in that order.
Vector<ParkingBucket*> lockWholeTable()
{
    for (;;) {
        ParkingTable* table = ensureTable();
        Vector<ParkingBucket*> buckets;
        buckets.reserveInitialCapacity(table->size());
        for (uint32_t i = table->size(); i--;)
            buckets.append(ensureBucket(table->slot(i)));
        std::sort(buckets.begin(), buckets.end());
        for (ParkingBucket* bucket : buckets)
            bucket->lock.lock();
        if (table == s_currentTable.load(std::memory_order_acquire))
            return buckets;
        for (ParkingBucket* bucket : buckets)
            bucket->lock.unlock();
    }
}

bool tableIsBigEnough(ParkingTable* table, uint32_t recordCount)
{
    return static_cast<double>(table->size()) / static_cast<double>(recordCount) >= minimumSlotsPerRecord;
}

// Keeps at least 3 slots per live record: when a new record pushes the ratio
// below that, rehashes every parked record into a table of 6 slots per record.
void ensureTableFits(uint32_t recordCount)
{
    if (ParkingTable* table = s_currentTable.load(std::memory_order_acquire); table && tableIsBigEnough(table, recordCount))
        return;

    Vector<ParkingBucket*> buckets = lockWholeTable();
    ParkingTable* oldTable = s_currentTable.load(std::memory_order_acquire);
    RELEASE_ASSERT(oldTable);

    auto unlockAll = [&] {
        for (ParkingBucket* bucket : buckets)
            bucket->lock.unlock();
    };

    if (tableIsBigEnough(oldTable, recordCount)) {
        unlockAll();
        return;
    }

    Vector<RecordPtr> records;
    for (ParkingBucket* bucket : buckets) {
        while (RecordPtr record = bucket->dequeueHead())
            records.append(std::move(record));
    }

    uint32_t newSize = recordCount * slotsPerRecordAtGrowth;
    RELEASE_ASSERT(newSize > oldTable->size());
    ParkingTable* newTable = ParkingTable::create(newSize);

    Vector<ParkingBucket*> reusableBuckets = buckets;
    for (RecordPtr& record : records) {
        uint32_t hash = hashUint64(reinterpret_cast<uintptr_t>(record->address.load(std::memory_order_relaxed)));
        std::atomic<ParkingBucket*>& slot = newTable->slot(hash % newSize);
        ParkingBucket* bucket = slot.load(std::memory_order_relaxed);
        if (!bucket) {
            bucket = reusableBuckets.isEmpty() ? new ParkingBucket() : reusableBuckets.takeLast();
            slot.store(bucket, std::memory_order_relaxed);
        }
        bucket->enqueue(std::move(record));
    }
    for (uint32_t i = 0; i < newSize && !reusableBuckets.isEmpty(); ++i) {
        std::atomic<ParkingBucket*>& slot = newTable->slot(i);
        if (!slot.load(std::memory_order_relaxed))
            slot.store(reusableBuckets.takeLast(), std::memory_order_relaxed);
    }

    ParkingTable* expected = oldTable;
    RELEASE_ASSERT(s_currentTable.compare_exchange_strong(expected, newTable));
    unlockAll();
}

// The calling thread's record lives in a plain thread-local slot, released by
// a thread-local object's destructor at thread exit. A thread that parks after
// that (from a later exit destructor) gets a record for that park only.
struct ThreadRecordSlot {
    ParkingRecord* record;
    bool released;
};

constinit thread_local ThreadRecordSlot t_recordSlot { nullptr, false };

struct ThreadRecordReleaser {
    ~ThreadRecordReleaser()
    {
        ParkingRecord* record = std::exchange(t_recordSlot.record, nullptr);
        t_recordSlot.released = true;
        if (record)
            record->deref();
    }
};

NEVER_INLINE RecordPtr makeCurrentThreadRecord()
{
    auto* record = new ParkingRecord(); // Count 1: the slot's reference.
    uint32_t recordCount = s_liveRecordCount.fetch_add(1, std::memory_order_relaxed) + 1;
    ensureTableFits(recordCount);

    if (t_recordSlot.released)
        return RecordPtr::adopt(record);

    static thread_local ThreadRecordReleaser releaser;
    (void)releaser;
    t_recordSlot.record = record;
    return RecordPtr(record);
}

ALWAYS_INLINE RecordPtr currentThreadRecord()
{
    if (LIKELY(t_recordSlot.record))
        return RecordPtr(t_recordSlot.record);
    return makeCurrentThreadRecord();
}

uint32_t hashAddress(const void* address)
{
    return hashUint64(reinterpret_cast<uintptr_t>(address));
}

// Waits on the record's condition until wall-clock time wallDeadline at the
// latest, in whole milliseconds; a wait of less than one millisecond does not
// wait at all.
void waitUntilWallTime(ParkingRecord& record, double wallDeadline)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    if (wallDeadline == infinity) {
        record.condition.wait(record.mutex);
        return;
    }
    if (wallDeadline == -infinity)
        return;
    double now = wallTimeNow();
    if (now > wallDeadline)
        return;
    double remaining = wallDeadline - now;
    if (remaining > 2147483.647) {
        record.condition.wait(record.mutex);
        return;
    }
    auto milliseconds = static_cast<uint64_t>(std::trunc(remaining * 1000));
    if (!milliseconds)
        return;
    record.condition.waitFor(record.mutex, milliseconds);
}

} // namespace

ParkingLot::ParkResult ParkingLot::parkConditionally(const void* address, const ScopedLambda<bool()>& validation,
    const ScopedLambda<void()>& beforeSleep, TimeWithClockKind deadline)
{
    RecordPtr me = currentThreadRecord();
    me->token = 0;
    // A thread cannot park while it is parked.
    RELEASE_ASSERT(!me->address.load(std::memory_order_relaxed));

    uint32_t hash = hashAddress(address);
    ParkingBucket* bucket = lockBucket(hash);
    bool shouldPark = validation();
    if (shouldPark) {
        me->address.store(address, std::memory_order_relaxed);
        bucket->enqueue(me);
    }
    bucket->lock.unlock();

    if (!shouldPark)
        return {};

    beforeSleep();

    {
        Locker locker(me->mutex);
        while (me->address.load(std::memory_order_relaxed)) {
            TimeWithClockKind now = nowWithSameClock(deadline);
            RELEASE_ASSERT(now.clockKind == deadline.clockKind);
            if (!(now.value < deadline.value))
                break;
            waitUntilWallTime(*me, approximateWallTime(deadline));
            me->mutex.unlock();
            me->mutex.lock();
        }
        if (!me->address.load(std::memory_order_relaxed))
            return { true, me->token };
    }

    // Timed out. Unless an unparker took the record off its queue meanwhile,
    // take it off ourselves.
    bool didDequeue = false;
    bucket = lockBucket(hash);
    bucket->genericDequeue(
        [&](ParkingRecord* element, bool) {
            if (element != me.get())
                return DequeueResult::Ignore;
            didDequeue = true;
            return DequeueResult::RemoveAndStop;
        },
        [](RecordPtr&&) {});
    bucket->lock.unlock();
    RELEASE_ASSERT(!me->nextInQueue);

    Locker locker(me->mutex);
    if (didDequeue) {
        me->address.store(nullptr, std::memory_order_relaxed);
        return {};
    }
    // The unparker has the record and will clear the address, then signal.
    while (me->address.load(std::memory_order_relaxed))
        me->condition.wait(me->mutex);
    return { true, me->token };
}

void ParkingLot::unparkCount(const void* address, uint32_t count, const ScopedLambda<intptr_t(UnparkResult)>& callback)
{
    RELEASE_ASSERT(count);

    ParkingBucket* bucket = lockBucket(hashAddress(address));
    Vector<RecordPtr, 16> records;
    bool timeToBeFair = false;
    bucket->genericDequeue(
        [&](ParkingRecord* element, bool fair) {
            if (element->address.load(std::memory_order_relaxed) != address)
                return DequeueResult::Ignore;
            timeToBeFair = fair;
            return records.size() + 1 == count ? DequeueResult::RemoveAndStop : DequeueResult::RemoveAndContinue;
        },
        [&](RecordPtr&& record) { records.append(std::move(record)); });

    UnparkResult result;
    result.unparkedCount = static_cast<uint32_t>(records.size());
    result.mayHaveMoreThreads = result.unparkedCount && bucket->queueHead;
    result.timeToBeFair = timeToBeFair;
    RELEASE_ASSERT(!result.timeToBeFair || result.unparkedCount);
    intptr_t token = callback(result);
    for (RecordPtr& record : records)
        record->token = token;
    bucket->lock.unlock();

    for (RecordPtr& record : records) {
        {
            Locker locker(record->mutex);
            record->address.store(nullptr, std::memory_order_relaxed);
        }
        record->condition.notifyOne();
    }
}

void ParkingLot::unparkAll(const void* address)
{
    auto callback = [](UnparkResult) -> intptr_t { return 0; };
    unparkCount(address, unparkAllCount, callback);
}

uint32_t ParkingLot::liveRecordCount()
{
    return s_liveRecordCount.load(std::memory_order_relaxed);
}

uint32_t ParkingLot::parkedThreadCount(const void* address)
{
    ParkingBucket* bucket = lockBucket(hashAddress(address));
    uint32_t count = 0;
    for (ParkingRecord* record = bucket->queueHead.get(); record; record = record->nextInQueue.get()) {
        if (record->address.load(std::memory_order_relaxed) == address)
            ++count;
    }
    bucket->lock.unlock();
    return count;
}

uint32_t ParkingLot::currentTableSize()
{
    ParkingTable* table = s_currentTable.load(std::memory_order_acquire);
    return table ? table->size() : 0;
}

} // namespace KTL
