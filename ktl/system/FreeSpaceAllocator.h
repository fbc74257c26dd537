#pragma once

// Hands out ranges of address space and takes them back, for an owner that
// reserves the space and decides what the memory is. The allocator never
// touches the memory: it keeps a best-fit index of free ranges (a red-black
// tree by size plus maps by start and by end address, so that freeing
// coalesces with two lookups), counts the live allocations on each page, and
// asks its owner, through virtual hooks, to commit pages that come into use,
// decommit pages that fall out of use and provide more space when nothing
// fits. Every operation runs under the owner's lock.

#include "ktl/containers/HashMap.h"
#include "ktl/core/Compiler.h"
#include "ktl/core/RefPtr.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace KTL {

class ExecutableMemoryHandle;
class FreeSpaceAllocator;
class Lock;

// The links of a node of an intrusive red-black tree: children, the parent
// with the colour in bit 0 (1 red, 0 black), and the number of links and map
// values that point at the node. Every store of a pointer into a link counts
// on its target; a count that would drop below zero ends the process.
template<typename Node>
struct RedBlackTreeLinks {
    Node* left { nullptr };
    Node* right { nullptr };
    uintptr_t parentAndColor { 0 };
    std::atomic<uint32_t> linkCount { 0 };
};

// One maximal free range [start, end).
struct FreeSpaceRecord {
    RedBlackTreeLinks<FreeSpaceRecord> links;
    uintptr_t start;
    uintptr_t end;

    uintptr_t size() const { return end - start; }
};

// An optional index of the live handles of an allocator, ordered by start
// address.
class HandleTracker {
public:
    HandleTracker() = default;
    HandleTracker(const HandleTracker&) = delete;
    HandleTracker& operator=(const HandleTracker&) = delete;

    bool isEmpty() const { return !m_root; }
    void insert(ExecutableMemoryHandle*);
    void remove(ExecutableMemoryHandle*);
    // Calls functor(handle) for every handle in address order.
    template<typename Functor>
    void forEach(const Functor&) const;

private:
    static ExecutableMemoryHandle* first(ExecutableMemoryHandle*);
    static ExecutableMemoryHandle* next(ExecutableMemoryHandle*);

    ExecutableMemoryHandle* m_root { nullptr };
};

// One live allocation [start, end), shared through its thread-safe count.
// Dropping the last reference gives the range back under the allocator's lock.
class ExecutableMemoryHandle {
public:
    ExecutableMemoryHandle(const ExecutableMemoryHandle&) = delete;
    ExecutableMemoryHandle& operator=(const ExecutableMemoryHandle&) = delete;

    ALWAYS_INLINE void ref() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    ALWAYS_INLINE void deref()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy(this);
    }
    uint32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

    void* start() const { return reinterpret_cast<void*>(m_start); }
    void* end() const { return reinterpret_cast<void*>(m_end); }
    size_t sizeInBytes() const { return m_end - m_start; }
    bool contains(const void* address) const
    {
        auto value = reinterpret_cast<uintptr_t>(address);
        return value >= m_start && value < m_end;
    }
    FreeSpaceAllocator* allocator() const { return m_allocator; }

private:
    friend class FreeSpaceAllocator;
    friend class HandleTracker;
    friend struct HandleTreeTraits;

    ExecutableMemoryHandle(FreeSpaceAllocator* allocator, uintptr_t start, uintptr_t end)
        : m_allocator(allocator)
        , m_start(start)
        , m_end(end)
    {
    }
    ~ExecutableMemoryHandle() = default;
    NEVER_INLINE static void destroy(ExecutableMemoryHandle*);

    std::atomic<uint32_t> m_refCount { 1 };
    RedBlackTreeLinks<ExecutableMemoryHandle> m_trackerLinks;
    FreeSpaceAllocator* m_allocator;
    uintptr_t m_start;
    uintptr_t m_end;
};

class FreeSpaceAllocator {
public:
    FreeSpaceAllocator(const FreeSpaceAllocator&) = delete;
    FreeSpaceAllocator& operator=(const FreeSpaceAllocator&) = delete;

    // Removes every free range from the index. The address space itself is
    // the owner's to give back.
    virtual ~FreeSpaceAllocator();

    // Gives [start, start + size) to the allocator. Only before the process
    // configuration freezes; takes the lock itself.
    void addInitialSpace(void* start, size_t size);

    // A handle of at least `size` bytes (rounded up to the granule), or null
    // when nothing fits and the owner provides no more space. Size 0 gives
    // null. The caller holds the lock.
    RefPtr<ExecutableMemoryHandle> allocate(size_t size);

    // Gives the handle's range back; the handle itself stays its owner's. The
    // caller holds the lock (the handle's last deref takes it).
    virtual void release(ExecutableMemoryHandle*);

    Lock& lock() const { return *m_lock; }
    HandleTracker* tracker() const { return m_tracker; }
    uint64_t granule() const { return m_granule; }
    uint64_t pageSize() const { return m_pageSize; }
    uint64_t allocatedBytes() const { return m_allocatedBytes; }
    uint64_t reservedBytes() const { return m_reservedBytes; }
    uint64_t committedBytes() const { return m_committedBytes; }

    // The free ranges, for inspection: their number, and a visit of each
    // (functor(start, end)) in no particular order.
    size_t freeRangeCount() const { return m_recordsByStart.size(); }
    template<typename Functor>
    void forEachFreeRange(const Functor& functor) const
    {
        for (const auto& entry : m_recordsByStart)
            functor(reinterpret_cast<void*>(entry.value->start), reinterpret_cast<void*>(entry.value->end));
    }
    // Whether the index holds together: tree shape and colours, the maps
    // against the tree, link counts, no two free ranges touching, and page
    // counts against the committed total. For tests and debugging.
    bool isConsistent() const;

protected:
    // granule and pageSize are powers of two. The lock guards every
    // operation; the tracker, when given, indexes the live handles.
    FreeSpaceAllocator(uint64_t granule, uint64_t pageSize, Lock&, HandleTracker* = nullptr);

    // New space of at least pageCount pages, or null. The hook may raise the
    // page count to what it actually provided.
    virtual void* provideMoreSpace(size_t& pageCount) = 0;
    // Called with page-aligned addresses, for runs of consecutive pages that
    // come into use or fall out of use, in address order.
    virtual void commitPages(void* start, size_t pageCount) = 0;
    virtual void decommitPages(void* start, size_t pageCount) = 0;

private:
    struct AddressHashTraits : IntegerHashTraits<uint64_t, 1, 2> { };
    using RecordMap = HashMap<uint64_t, FreeSpaceRecord*, IntHash<uint64_t>, AddressHashTraits>;

    uintptr_t takeFreeSpace(uintptr_t size);
    void returnFreeSpace(uintptr_t start, uintptr_t size);
    void notePagesInUse(uintptr_t start, uintptr_t size);
    void notePagesOutOfUse(uintptr_t start, uintptr_t size);
    static void addToMap(RecordMap&, uint64_t key, FreeSpaceRecord*);
    static void removeFromMap(RecordMap&, uint64_t key);
    static FreeSpaceRecord* createRecord(uintptr_t start, uintptr_t end);
    static void deleteRecord(FreeSpaceRecord*);

    uint64_t m_granule;
    uint64_t m_pageSize;
    uint32_t m_log2Granule;
    uint32_t m_log2PageSize;
    FreeSpaceRecord* m_freeSpaceRoot { nullptr };
    RecordMap m_recordsByStart;
    RecordMap m_recordsByEnd;
    HashMap<uint64_t, uint64_t> m_pageUseCounts;
    uint64_t m_allocatedBytes { 0 };
    uint64_t m_reservedBytes { 0 };
    uint64_t m_committedBytes { 0 };
    Lock* m_lock;
    HandleTracker* m_tracker;
};

template<typename Functor>
void HandleTracker::forEach(const Functor& functor) const
{
    for (ExecutableMemoryHandle* handle = first(m_root); handle; handle = next(handle))
        functor(handle);
}

} // namespace KTL

using KTL::ExecutableMemoryHandle;
using KTL::FreeSpaceAllocator;
using KTL::HandleTracker;
