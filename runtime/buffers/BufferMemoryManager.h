#pragma once

// Reserved address space for resizable and growable array buffers and for
// WebAssembly memories, and the process-wide manager that hands it out.
//
// A BufferMemoryHandle owns one region reserved once for the largest size its
// memory may reach and committed from its base in 64 KiB units, so that the
// data pointer never moves. The BufferMemoryManager keeps the live fast-memory
// reservations and the growable reservations (the WebAssembly fault handler
// asks whether a faulting address lies in one of them) and charges every
// committed byte against a budget of three times the machine's memory.
//
// The fault handler runs in signal context on the faulting thread, which may
// hold the manager's lock: the ranges it reads are published as an immutable
// sorted array swapped atomically, so its lookup takes no lock.

#include "ktl/containers/Vector.h"
#include "ktl/core/RefPtr.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/ThreadSafeRefCounted.h"
#include "ktl/threading/ThreadSafeWeakSet.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>

namespace KTL {
class PrintStream;
}

namespace ZVN {

class VM;
class SharedBufferContents;

enum class BufferSharing : uint8_t { Private = 0,
    Shared = 1 };
enum class BufferMemoryKind : uint8_t { Bounded = 0,
    Fast = 1 };

struct ReservationResult {
    enum class Kind : uint32_t {
        Success = 0,
        SuccessAndNotifyMemoryPressure = 1,
        SyncTryToReclaimMemory = 2,
    };
    void* basePtr { nullptr };
    Kind kind { Kind::SyncTryToReclaimMemory };

    void dump(KTL::PrintStream&) const;
};

const char* reservationKindName(ReservationResult::Kind);

// Something that caches a memory's base and bounds and must be told when the
// memory grows (a WebAssembly instance).
class BufferMemoryObserverClient {
public:
    virtual void memoryGrew(const SharedBufferContents&, void* base, size_t reservedBytes, size_t committedBytes) = 0;

protected:
    ~BufferMemoryObserverClient() = default;
};

// The weakly referenced anchor a client owns: memory handles hold it weakly,
// and it points at its client until the client clears it.
class BufferMemoryObserver final : public ThreadSafeWeakRefCounted<BufferMemoryObserver> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static Ref<BufferMemoryObserver> create(BufferMemoryObserverClient& client) { return adoptRef(*new BufferMemoryObserver(client)); }

    // The client is going away.
    void clearClient()
    {
        KTL::Locker locker { m_lock };
        m_client = nullptr;
    }
    // Under the anchor's lock, when the client is still there.
    void notifyGrew(const SharedBufferContents& contents, void* base, size_t reservedBytes, size_t committedBytes)
    {
        KTL::Locker locker { m_lock };
        if (m_client)
            m_client->memoryGrew(contents, base, reservedBytes, committedBytes);
    }

private:
    explicit BufferMemoryObserver(BufferMemoryObserverClient& client)
        : m_client(&client)
    {
    }

    BufferMemoryObserverClient* m_client;
    KTL::Lock m_lock;
};

class BufferMemoryHandle : public ThreadSafeRefCounted<BufferMemoryHandle> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static constexpr size_t unitSize = 65536;
    static constexpr size_t roundUpToUnit(size_t bytes) { return (bytes + unitSize - 1) & ~(unitSize - 1); }

    BufferMemoryHandle(void* base, size_t committedBytes, size_t reservedBytes, size_t initialPageCount, size_t maximumPageCount,
        BufferSharing, BufferMemoryKind);
    BufferMemoryHandle(const BufferMemoryHandle&) = delete;
    BufferMemoryHandle& operator=(const BufferMemoryHandle&) = delete;
    // Refunds the committed bytes and gives the region back.
    ~BufferMemoryHandle();

    void* memory() const { return m_base; }
    size_t committedBytes() const { return m_committedBytes.load(std::memory_order_acquire); }
    void setCommittedBytes(size_t bytes) { m_committedBytes.exchange(bytes, std::memory_order_acq_rel); }
    size_t reservedBytes() const { return m_reservedBytes; }
    size_t initialPageCount() const { return m_initialPageCount; }
    size_t maximumPageCount() const { return m_maximumPageCount; }
    BufferSharing sharing() const { return m_sharing; }
    BufferMemoryKind kind() const { return m_kind; }
    KTL::Lock& lock() { return m_lock; }

    // Adds an observer (WebAssembly instances); they leave the set lazily when
    // they die.
    void registerObserver(BufferMemoryObserver&);
    // Strong references to the observers alive now; dead entries are purged.
    Vector<Ref<BufferMemoryObserver>> strongSnapshot();
    // WebAssembly growth into a new handle: the observers follow the memory.
    void moveObserversTo(BufferMemoryHandle&);
    unsigned observerCountForTesting() { return m_observers.keyCount(); }

private:
    KTL::Lock m_lock;
    BufferSharing m_sharing;
    BufferMemoryKind m_kind;
    void* m_base;
    std::atomic<size_t> m_committedBytes;
    size_t m_reservedBytes;
    size_t m_initialPageCount;
    size_t m_maximumPageCount;
    ThreadSafeWeakSet<BufferMemoryObserver> m_observers;
};

class BufferMemoryManager {
    KTL_MAKE_FAST_ALLOCATED;

public:
    using Kind = ReservationResult::Kind;
    static constexpr size_t maximumReservation = 16ull * 1024 * 1024 * 1024;

    static BufferMemoryManager& singleton();

    // A manager of its own (tests): the machine's memory as given and the
    // fast-memory limit.
    BufferMemoryManager(uint64_t ramSize, unsigned fastMemoryLimit);
    ~BufferMemoryManager();
    BufferMemoryManager(const BufferMemoryManager&) = delete;
    BufferMemoryManager& operator=(const BufferMemoryManager&) = delete;

    // 4 GiB plus the guard zone of the option wasmFastMemoryRedzonePages.
    static size_t fastMemorySize();
    // One 64 KiB block, 64 KiB aligned, the base of memories of size 0.
    static void* emptyMemoryBase();

    ReservationResult reserveFastMemory();
    void releaseFastMemory(void* base);
    ReservationResult reserveGrowable(size_t bytes);
    void releaseGrowable(void* base, size_t bytes);

    // Whether the address lies in a fast reservation (its end included) or in
    // a growable one. Takes no lock: safe in a signal handler.
    bool isInReservedMemory(const void* address) const;

    Kind chargePhysicalBytes(size_t bytes);
    void refundPhysicalBytes(size_t bytes);
    // Charges, collecting once and trying again when the budget refuses.
    bool chargePhysicalBytesWithCollection(VM&, size_t bytes);

    // The region of a resizable or growable buffer: committed for byteLength,
    // reserved for maxByteLength, both in 64 KiB units and at least one.
    // Null when the maximum is above 16 GiB or the memory cannot be had.
    RefPtr<BufferMemoryHandle> reserveResizableMemory(VM*, size_t byteLength, size_t maxByteLength);

    // Commits [start, start + size) read-write; false when it fails.
    bool commit(void* start, size_t size);

    // "fast memories =  n/limit, bytes = charged/limit".
    void dump(KTL::PrintStream&) const;

    // Ranges reserved elsewhere that the fault handler should know (tests).
    void noteReservation(const void* start, size_t size);
    void forgetReservation(const void* start);

    KTL::Lock& getLock() { return m_lock; }
    size_t chargedPhysicalBytes() const;
    size_t physicalLimit() const { return m_physicalLimit; }
    unsigned fastReservationCount() const;
    void setPhysicalLimitForTesting(size_t);
    // Every later commit fails while set.
    void setCommitFailureForTesting(bool fail) { m_failCommits.store(fail); }

private:
    struct Range {
        uintptr_t start;
        uintptr_t end; // inclusive for fast memories, exclusive for growable ones
        bool includesEnd;
    };
    struct RangeTable {
        size_t count;
        Range ranges[1];
    };

    void logState(const char* prefix) const;
    void logReservation(const ReservationResult&) const;
    void publishRanges(const KTL::AbstractLocker&);
    void freeRetiredTables(const KTL::AbstractLocker&);

    mutable KTL::Lock m_lock;
    unsigned m_fastMemoryLimit;
    Vector<void*> m_fastReservations;
    std::set<std::pair<uintptr_t, size_t>> m_growableReservations;
    size_t m_chargedPhysicalBytes { 0 };
    size_t m_physicalLimit;
    size_t m_pressureThreshold;
    bool m_hasLimit;
    std::atomic<bool> m_failCommits { false };

    // Read by the fault handler without a lock.
    std::atomic<RangeTable*> m_ranges { nullptr };
    mutable std::atomic<unsigned> m_rangeReaders { 0 };
    Vector<RangeTable*> m_retiredTables;
};

} // namespace ZVN
