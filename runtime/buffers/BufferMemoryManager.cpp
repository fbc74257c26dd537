#include "runtime/buffers/BufferMemoryManager.h"

#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/SystemFacts.h"
#include "ktl/os/OSMemory.h"
#include "ktl/pellheap/PellheapEntryPoints.h"
#include "ktl/print/DataLog.h"
#include "ktl/print/StringPrintStream.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/Thread.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

namespace ZVN {

// The heap has no collector thread yet to hand an asynchronous request to; a
// synchronous collection is what it can do now.
static void requestAsyncFullCollection(VM&) { }
static void requestSyncFullCollection(VM& vm) { vm.heap.collectImmediately(); }

const char* reservationKindName(ReservationResult::Kind kind)
{
    switch (kind) {
    case ReservationResult::Kind::Success:
        return "Success";
    case ReservationResult::Kind::SuccessAndNotifyMemoryPressure:
        return "SuccessAndNotifyMemoryPressure";
    case ReservationResult::Kind::SyncTryToReclaimMemory:
        return "SyncTryToReclaimMemory";
    }
    return static_cast<uint32_t>(kind) < 255 ? "" : "enum out of range";
}

static void printPointer(KTL::PrintStream& out, const void* pointer)
{
    char text[KTL::pointerTextBufferSize];
    KTL::formatPointerWithPrefix(text, pointer);
    out.print(text);
}

void ReservationResult::dump(KTL::PrintStream& out) const
{
    out.print("{basePtr = ");
    printPointer(out, basePtr);
    out.print(", kind = ", reservationKindName(kind), "}");
}

// BufferMemoryHandle

BufferMemoryHandle::BufferMemoryHandle(void* base, size_t committedBytes, size_t reservedBytes, size_t initialPageCount,
    size_t maximumPageCount, BufferSharing sharing, BufferMemoryKind kind)
    : m_sharing(sharing)
    , m_kind(kind)
    , m_base(base)
    , m_committedBytes(committedBytes)
    , m_reservedBytes(reservedBytes)
    , m_initialPageCount(initialPageCount)
    , m_maximumPageCount(maximumPageCount)
{
}

BufferMemoryHandle::~BufferMemoryHandle()
{
    if (!m_base)
        return;
    auto& manager = BufferMemoryManager::singleton();
    size_t committed = committedBytes();
    manager.refundPhysicalBytes(committed);
    if (m_kind == BufferMemoryKind::Fast) {
        manager.releaseFastMemory(m_base);
        return;
    }
    bool isEmptyBase = m_base == BufferMemoryManager::emptyMemoryBase();
    if (m_sharing == BufferSharing::Shared) {
        if (!(isEmptyBase && !m_reservedBytes))
            manager.releaseGrowable(m_base, m_reservedBytes);
        return;
    }
    if (!(isEmptyBase && !committed))
        pellheap::api::freeLargeVirtual(m_base, committed, pellheap::HeapKind::WasmPrivate);
}

void BufferMemoryHandle::registerObserver(BufferMemoryObserver& observer)
{
    KTL::Locker locker { m_lock };
    m_observers.add(observer);
}

Vector<Ref<BufferMemoryObserver>> BufferMemoryHandle::strongSnapshot()
{
    Vector<Ref<BufferMemoryObserver>> result;
    KTL::Locker locker { m_observers.lock() };
    m_observers.takeLiveReferences(locker, [&](Ref<BufferMemoryObserver>&& observer) {
        result.append(std::move(observer));
    });
    result.shrinkToFit();
    return result;
}

void BufferMemoryHandle::moveObserversTo(BufferMemoryHandle& other)
{
    RELEASE_ASSERT(m_sharing != BufferSharing::Shared);
    // Both locks without a fixed order: lock one, try the other, and yield
    // and swap roles while it is busy.
    KTL::Lock* first = &m_lock;
    KTL::Lock* second = &other.m_lock;
    while (true) {
        first->lock();
        if (second->tryLock())
            break;
        first->unlock();
        KTL::Thread::yield();
        std::swap(first, second);
    }
    Vector<Ref<BufferMemoryObserver>> moving;
    {
        KTL::Locker locker { m_observers.lock() };
        m_observers.takeLiveReferences(locker, [&](Ref<BufferMemoryObserver>&& observer) {
            moving.append(std::move(observer));
        });
    }
    for (auto& observer : moving) {
        m_observers.remove(observer.get());
        other.m_observers.add(observer.get());
    }
    second->unlock();
    first->unlock();
}

// BufferMemoryManager

BufferMemoryManager& BufferMemoryManager::singleton()
{
    static BufferMemoryManager* manager;
    static std::once_flag once;
    std::call_once(once, [] {
        manager = new (KTL::mallocOrCrash(sizeof(BufferMemoryManager))) BufferMemoryManager(KTL::ramSize(), Options::maxNumWasmFastMemories());
    });
    return *manager;
}

BufferMemoryManager::BufferMemoryManager(uint64_t ramSize, unsigned fastMemoryLimit)
    : m_fastMemoryLimit(fastMemoryLimit)
{
    if (ramSize > std::numeric_limits<uint64_t>::max() / 3) {
        m_hasLimit = false;
        m_physicalLimit = std::numeric_limits<uint64_t>::max();
        m_pressureThreshold = std::numeric_limits<int64_t>::max();
    } else {
        m_hasLimit = true;
        m_physicalLimit = 3 * ramSize;
        m_pressureThreshold = m_physicalLimit / 2;
    }
}

BufferMemoryManager::~BufferMemoryManager()
{
    KTL::Locker locker { m_lock };
    KTL::freeMemory(m_ranges.exchange(nullptr));
    for (RangeTable* table : m_retiredTables)
        KTL::freeMemory(table);
}

size_t BufferMemoryManager::fastMemorySize()
{
    return (4ull << 30) + static_cast<size_t>(Options::wasmFastMemoryRedzonePages()) * BufferMemoryHandle::unitSize;
}

void* BufferMemoryManager::emptyMemoryBase()
{
    static void* base;
    static std::once_flag once;
    std::call_once(once, [] {
        base = KTL::alignedMallocOrCrash(BufferMemoryHandle::unitSize, BufferMemoryHandle::unitSize);
        RELEASE_ASSERT(base);
        SystemMemory::discardContents(base, BufferMemoryHandle::unitSize);
    });
    return base;
}

size_t BufferMemoryManager::chargedPhysicalBytes() const
{
    KTL::Locker locker { m_lock };
    return m_chargedPhysicalBytes;
}

unsigned BufferMemoryManager::fastReservationCount() const
{
    KTL::Locker locker { m_lock };
    return m_fastReservations.size();
}

void BufferMemoryManager::setPhysicalLimitForTesting(size_t limit)
{
    KTL::Locker locker { m_lock };
    m_hasLimit = true;
    m_physicalLimit = limit;
    m_pressureThreshold = limit / 2;
}

void BufferMemoryManager::dump(KTL::PrintStream& out) const
{
    char text[128];
    size_t fastCount;
    size_t charged;
    {
        KTL::Locker locker { m_lock };
        fastCount = m_fastReservations.size();
        charged = m_chargedPhysicalBytes;
    }
    snprintf(text, sizeof(text), "fast memories =  %llu/%u, bytes = %llu/%llu", static_cast<unsigned long long>(fastCount),
        m_fastMemoryLimit, static_cast<unsigned long long>(charged), static_cast<unsigned long long>(m_physicalLimit));
    out.print(text);
}

void BufferMemoryManager::logReservation(const ReservationResult& result) const
{
    if (!Options::logWasmMemory())
        return;
    StringPrintStream text;
    result.dump(text);
    dataLog("Allocated virtual: ", text.toCString().data(), "; state: ");
    logState("");
}

void BufferMemoryManager::logState(const char* prefix) const
{
    StringPrintStream state;
    dump(state);
    dataLog(prefix, state.toCString().data(), "\n");
}

// The fault handler's view of the reservations: a sorted immutable array,
// replaced whole. A handler counts itself in m_rangeReaders around its read,
// and a replaced array is freed only when a writer finds no reader counted.
void BufferMemoryManager::publishRanges(const KTL::AbstractLocker& locker)
{
    size_t count = m_fastReservations.size() + m_growableReservations.size();
    size_t bytes = sizeof(RangeTable) + sizeof(Range) * (count ? count - 1 : 0);
    auto* table = static_cast<RangeTable*>(KTL::mallocOrCrash(bytes));
    table->count = count;
    size_t index = 0;
    size_t fastSize = fastMemorySize();
    for (void* base : m_fastReservations) {
        auto start = reinterpret_cast<uintptr_t>(base);
        table->ranges[index++] = { start, start + fastSize, true };
    }
    for (auto& [start, size] : m_growableReservations)
        table->ranges[index++] = { start, start + size, false };
    std::sort(table->ranges, table->ranges + count, [](const Range& a, const Range& b) {
        return a.start < b.start;
    });
    RangeTable* old = m_ranges.exchange(table, std::memory_order_seq_cst);
    if (old)
        m_retiredTables.append(old);
    freeRetiredTables(locker);
}

void BufferMemoryManager::freeRetiredTables(const KTL::AbstractLocker&)
{
    if (m_retiredTables.isEmpty() || m_rangeReaders.load(std::memory_order_seq_cst))
        return;
    for (RangeTable* table : m_retiredTables)
        KTL::freeMemory(table);
    m_retiredTables.clear();
}

bool BufferMemoryManager::isInReservedMemory(const void* address) const
{
    auto value = reinterpret_cast<uintptr_t>(address);
    m_rangeReaders.fetch_add(1, std::memory_order_seq_cst);
    bool result = false;
    if (RangeTable* table = m_ranges.load(std::memory_order_seq_cst)) {
        // The last range that starts at or below the address; ranges do not
        // overlap, so only it can hold the address.
        size_t low = 0;
        size_t high = table->count;
        while (low < high) {
            size_t middle = low + (high - low) / 2;
            if (table->ranges[middle].start <= value)
                low = middle + 1;
            else
                high = middle;
        }
        if (low) {
            const Range& range = table->ranges[low - 1];
            result = range.includesEnd ? value <= range.end : value < range.end;
        }
    }
    m_rangeReaders.fetch_sub(1, std::memory_order_seq_cst);
    return result;
}

void BufferMemoryManager::noteReservation(const void* start, size_t size)
{
    KTL::Locker locker { m_lock };
    m_growableReservations.insert({ reinterpret_cast<uintptr_t>(start), size });
    publishRanges(locker);
}

void BufferMemoryManager::forgetReservation(const void* start)
{
    auto value = reinterpret_cast<uintptr_t>(start);
    KTL::Locker locker { m_lock };
    auto it = m_growableReservations.lower_bound({ value, 0 });
    while (it != m_growableReservations.end() && it->first == value)
        it = m_growableReservations.erase(it);
    publishRanges(locker);
}

ReservationResult BufferMemoryManager::reserveFastMemory()
{
    ReservationResult result;
    {
        KTL::Locker locker { m_lock };
        if (m_fastReservations.size() < m_fastMemoryLimit) {
            void* base = SystemMemory::reserveAligned(fastMemorySize(), BufferMemoryHandle::unitSize, nullptr, true, false);
            if (base) {
                m_fastReservations.append(base);
                result.basePtr = base;
                result.kind = m_fastReservations.size() >= m_fastMemoryLimit / 2 ? Kind::SuccessAndNotifyMemoryPressure : Kind::Success;
                publishRanges(locker);
            }
        }
    }
    logReservation(result);
    return result;
}

void BufferMemoryManager::releaseFastMemory(void* base)
{
    {
        KTL::Locker locker { m_lock };
        SystemMemory::releaseReservation(base, fastMemorySize());
        for (size_t i = 0; i < m_fastReservations.size(); ++i) {
            if (m_fastReservations[i] == base) {
                m_fastReservations.remove(i);
                break;
            }
        }
        publishRanges(locker);
    }
    if (Options::logWasmMemory())
        logState("Freed virtual; state: ");
}

ReservationResult BufferMemoryManager::reserveGrowable(size_t bytes)
{
    ReservationResult result;
    {
        KTL::Locker locker { m_lock };
        void* base = SystemMemory::reserveAligned(bytes, BufferMemoryHandle::unitSize, nullptr, true, false);
        if (base) {
            m_growableReservations.insert({ reinterpret_cast<uintptr_t>(base), bytes });
            result.basePtr = base;
            result.kind = Kind::Success;
            publishRanges(locker);
        }
    }
    logReservation(result);
    return result;
}

void BufferMemoryManager::releaseGrowable(void* base, size_t bytes)
{
    {
        KTL::Locker locker { m_lock };
        if (bytes)
            SystemMemory::releaseReservation(base, bytes);
        m_growableReservations.erase({ reinterpret_cast<uintptr_t>(base), bytes });
        publishRanges(locker);
    }
    if (Options::logWasmMemory())
        logState("Freed virtual; state: ");
}

BufferMemoryManager::Kind BufferMemoryManager::chargePhysicalBytes(size_t bytes)
{
    Kind kind;
    {
        KTL::Locker locker { m_lock };
        if (m_hasLimit && (m_chargedPhysicalBytes + bytes > m_physicalLimit || m_chargedPhysicalBytes + bytes < bytes))
            kind = Kind::SyncTryToReclaimMemory;
        else {
            m_chargedPhysicalBytes += bytes;
            kind = m_chargedPhysicalBytes >= m_pressureThreshold ? Kind::SuccessAndNotifyMemoryPressure : Kind::Success;
        }
    }
    if (Options::logWasmMemory()) {
        dataLog("Allocated physical: ", static_cast<uint64_t>(bytes), ", ", reservationKindName(kind), "; state: ");
        logState("");
    }
    return kind;
}

void BufferMemoryManager::refundPhysicalBytes(size_t bytes)
{
    {
        KTL::Locker locker { m_lock };
        m_chargedPhysicalBytes -= bytes;
    }
    if (Options::logWasmMemory()) {
        dataLog("Freed physical: ", static_cast<uint64_t>(bytes), "; state: ");
        logState("");
    }
}

bool BufferMemoryManager::chargePhysicalBytesWithCollection(VM& vm, size_t bytes)
{
    for (unsigned attempt = 0; attempt < 2; ++attempt) {
        switch (chargePhysicalBytes(bytes)) {
        case Kind::Success:
            return true;
        case Kind::SuccessAndNotifyMemoryPressure:
            requestAsyncFullCollection(vm);
            return true;
        case Kind::SyncTryToReclaimMemory:
            if (!attempt)
                requestSyncFullCollection(vm);
            break;
        }
    }
    return false;
}

bool BufferMemoryManager::commit(void* start, size_t size)
{
    if (m_failCommits.load())
        return false;
    return SystemMemory::setAccess(start, size, true, true);
}

RefPtr<BufferMemoryHandle> BufferMemoryManager::reserveResizableMemory(VM* vm, size_t byteLength, size_t maxByteLength)
{
    size_t initial = std::max(BufferMemoryHandle::roundUpToUnit(byteLength), BufferMemoryHandle::unitSize);
    if (maxByteLength > maximumReservation)
        return nullptr;
    size_t reserved = std::max(BufferMemoryHandle::roundUpToUnit(maxByteLength), BufferMemoryHandle::unitSize);
    if (reserved > maximumReservation)
        return nullptr;

    // One more attempt after a refusal, after a collection when there is a VM.
    auto withRetry = [&](auto attempt) {
        auto result = attempt();
        for (unsigned round = 0; round < 2; ++round) {
            Kind kind = result.second;
            if (kind == Kind::SuccessAndNotifyMemoryPressure && vm)
                requestAsyncFullCollection(*vm);
            if (kind != Kind::SyncTryToReclaimMemory || round)
                return result;
            if (vm)
                requestSyncFullCollection(*vm);
            result = attempt();
        }
        return result;
    };

    auto charged = withRetry([&] {
        Kind kind = chargePhysicalBytes(initial);
        return std::pair { kind != Kind::SyncTryToReclaimMemory, kind };
    });
    if (!charged.first)
        return nullptr;

    auto reservation = withRetry([&] {
        ReservationResult result = reserveGrowable(reserved);
        return std::pair { result.basePtr, result.kind };
    });
    void* base = reservation.first;
    if (!base) {
        refundPhysicalBytes(initial);
        return nullptr;
    }
    if (!commit(base, initial)) {
        releaseGrowable(base, reserved);
        refundPhysicalBytes(initial);
        return nullptr;
    }
    // The reservation is inaccessible already; saying so keeps the whole tail
    // PROT_NONE whatever the system did.
    SystemMemory::setAccessOrCrash(static_cast<char*>(base) + initial, reserved - initial, false, false);

    auto handle = adoptRef(*new BufferMemoryHandle(base, initial, reserved, initial / BufferMemoryHandle::unitSize, reserved / BufferMemoryHandle::unitSize,
        BufferSharing::Shared, BufferMemoryKind::Bounded));

    return handle;
}

} // namespace ZVN
