#pragma once

// The bytes behind every ArrayBuffer and SharedArrayBuffer object, behind
// typed arrays and DataViews once they have a buffer, and behind buffers that
// expose WebAssembly memories.
//
// An ArrayBuffer is reference counted (not a cell) and touched only by the
// thread that runs script and by the heap. Its BufferContents own the bytes,
// or share them through SharedBufferContents, which several buffers and
// threads hold. Four kinds exist: fixed-length and resizable ArrayBuffers,
// fixed-length and growable SharedArrayBuffers. Byte lengths are at most
// 4 GiB (exactly 2^32 is allowed); resizable and growable memory is reserved
// once for its maximum by a BufferMemoryHandle and committed in 64 KiB units,
// so a buffer's data pointer never moves.

#include "ktl/core/Expected.h"
#include "ktl/core/RefPtr.h"
#include "ktl/threading/ThreadSafeRefCounted.h"
#include "runtime/buffers/BufferMemoryManager.h"
#include "runtime/object/Watchpoint.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ZVN {

class Heap;

class JSCell;
class VM;
struct WeakHandleSlot;

inline constexpr size_t maxArrayBufferByteLength = 1ull << 32;

// Frees a buffer's bytes; embedders and WebAssembly pass their own.
class BufferDestructor : public ThreadSafeRefCounted<BufferDestructor> {
public:
    virtual ~BufferDestructor() = default;
    virtual void run(void* data) = 0;
};

// One process-wide task that frees with the general allocator.
BufferDestructor& defaultBufferDestructor();

enum class ZeroingPolicy : uint8_t { ZeroFill = 0,
    LeaveUninitialized = 1 };

enum class BufferResizeError : uint8_t {
    InvalidLength = 1,
    BeyondReservation = 2,
    OutOfMemory = 3,
    NotResizable = 4,
};

// Bytes shared by every buffer over the same shared memory, across threads.
class SharedBufferContents : public ThreadSafeRefCounted<SharedBufferContents> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    SharedBufferContents(void* data, RefPtr<BufferDestructor>&&, RefPtr<BufferMemoryHandle>&&, size_t byteLength,
        size_t maxByteLength, bool growable, bool forWasmMemory);
    // Removes the waiter lists inside the bytes, then frees them.
    ~SharedBufferContents();

    void* data() const { return m_data; }
    size_t byteLength() const { return m_byteLength.load(std::memory_order_seq_cst); }
    size_t maxByteLength() const { return m_maxByteLength; }
    bool isGrowable() const { return m_flags & growableFlag; }
    bool isForWasmMemory() const { return m_flags & forWasmMemoryFlag; }
    BufferMemoryHandle* memoryHandle() const { return m_handle.get(); }

    // Grows the memory to newByteLength (it never shrinks); the change or the
    // reason it was refused.
    Expected<int64_t, BufferResizeError> grow(VM&, size_t newByteLength, bool backsWasmMemory);
    // The same with the handle's lock held; the physical charge's answer goes
    // to kind.
    Expected<int64_t, BufferResizeError> growLocked(size_t newByteLength, bool backsWasmMemory, ReservationResult::Kind& kind);

private:
    static constexpr uint8_t growableFlag = 1;
    static constexpr uint8_t forWasmMemoryFlag = 2;

    void* m_data;
    RefPtr<BufferDestructor> m_destructor;
    RefPtr<BufferMemoryHandle> m_handle;
    std::atomic<size_t> m_byteLength;
    size_t m_maxByteLength;
    uint8_t m_flags;
};

class BufferContents {
public:
    BufferContents() = default;
    // Resizable contents over reserved memory (WebAssembly).
    BufferContents(void* data, size_t byteLength, size_t maxByteLength, Ref<BufferMemoryHandle>&&);
    BufferContents(BufferContents&&);
    BufferContents& operator=(BufferContents&&);
    BufferContents(const BufferContents&) = delete;
    BufferContents& operator=(const BufferContents&) = delete;
    // Runs the destructor task on the bytes.
    ~BufferContents();

    // count x elementSize bytes; m_data stays null when the size overflows,
    // is above 4 GiB or cannot be allocated. A length of 0 still gets a
    // non-null data pointer.
    void tryAllocateBytes(size_t count, uint32_t elementSize, ZeroingPolicy);
    // Moves the bytes into new shared contents.
    void convertToShared();
    void swap(BufferContents&);
    void reset();

    void* data() const { return m_data; }
    size_t byteLength() const { return m_byteLength; }
    size_t maxByteLength() const { return m_maxByteLength; }
    bool isResizable() const { return m_resizable; }
    SharedBufferContents* shared() const { return m_shared.get(); }
    BufferMemoryHandle* memoryHandle() const { return m_handle.get(); }

private:
    friend class ArrayBuffer;

    void* m_data { nullptr };
    RefPtr<BufferDestructor> m_destructor;
    RefPtr<SharedBufferContents> m_shared;
    RefPtr<BufferMemoryHandle> m_handle;
    size_t m_byteLength { 0 };
    size_t m_maxByteLength { 0 };
    uint8_t m_resizable { 0 };
};

class ArrayBuffer {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static RefPtr<ArrayBuffer> tryCreate(size_t count, uint32_t elementSize, std::optional<size_t> maxByteLength = std::nullopt,
        ZeroingPolicy = ZeroingPolicy::ZeroFill);
    static RefPtr<ArrayBuffer> tryCreateCopy(std::span<const uint8_t>);
    static Ref<ArrayBuffer> createWithContents(BufferContents&&);
    static Ref<ArrayBuffer> createAdoptingMemory(void* data, size_t byteLength);
    static Ref<ArrayBuffer> createWithDestructor(void* data, size_t byteLength, RefPtr<BufferDestructor>&&);
    static Ref<ArrayBuffer> createSharedView(Ref<SharedBufferContents>&&, bool fixedLength);
    static RefPtr<ArrayBuffer> tryCreateGrowableShared(VM*, size_t count, uint32_t elementSize, size_t maxByteLength);

    void ref() { m_refCount += 2; }
    void deref()
    {
        m_refCount -= 2;
        if (!m_refCount)
            destroy();
    }
    uint32_t refCount() const { return m_refCount >> 1; }

    void* data() const { return m_contents.m_data; }
    size_t byteLength() const
    {
        if (m_contents.m_resizable && m_contents.m_shared)
            return m_contents.m_shared->byteLength();
        return m_contents.m_byteLength;
    }
    size_t maxByteLength() const { return m_contents.m_maxByteLength; }
    bool isShared() const { return !!m_contents.m_shared; }
    bool isResizableOrGrowableShared() const { return m_contents.m_resizable; }
    bool hasMaximumByteLength() const { return m_contents.m_resizable; }
    bool isDetached() const { return !m_contents.m_data; }
    const BufferContents& contents() const { return m_contents; }
    SharedBufferContents* sharedContents() const { return m_contents.m_shared.get(); }
    BufferMemoryHandle* memoryHandle() const { return m_contents.m_handle.get(); }
    InlineWatchpointSet& detachWatchpoints() { return m_detachWatchpoints; }

    // Whether transfer must copy: held by an embedder or made shared.
    bool isHeld() const { return m_holdWord; }
    void pin() { ++m_holdWord; }
    void unpin() { --m_holdWord; }
    void setContentsHeld() { m_holdWord |= contentsHeldBit; }
    bool backsWasmMemory() const { return m_backsWasmMemory; }
    void setBacksWasmMemory() { m_backsWasmMemory = 1; }

    RefPtr<ArrayBuffer> sliceCopy(size_t begin, size_t end) const;
    void ensureShared(bool shared);
    // The bytes move to out unless the buffer is shared (out shares them) or
    // held (out gets a copy); false for a detached buffer or a failed copy.
    bool transferContents(VM&, BufferContents& out);
    // Marks every view detached, fires the detach watchpoints and frees the
    // bytes.
    void detach(VM&);
    // A resizable buffer's new length: the change, or why it was refused.
    Expected<int64_t, BufferResizeError> resize(VM&, size_t newByteLength);
    // After a WebAssembly memory grew into a new handle.
    void adoptWasmMemory(Ref<BufferMemoryHandle>&&);

    // The cells that reference the buffer (its wrapper and views), as the
    // heap keeps them: the first one sets the heap's hold.
    // True when it is the first: the heap lists the buffer then.
    bool addReferencingCell(JSCell*);
    // After marking: forgets the cells the heap did not mark. When none is
    // left the heap's hold goes, which destroys a buffer nothing else holds;
    // true then (the buffer must not be touched any more).
    bool dropDeadReferencingCells(Heap&);
    bool isListedInHeap() const { return m_inHeapList; }
    void setListedInHeap(bool listed) { m_inHeapList = listed; }
    // What the heap counts for the buffer's bytes.
    size_t gcSizeEstimateInBytes() const
    {
        if (isShared() && sharedContents())
            return sharedContents()->byteLength();
        return byteLength();
    }
    template<typename Function>
    void forEachReferencingCellFromLast(const Function&) const;
    bool isHeldByHeap() const { return m_refCount & 1; }

    WeakHandleSlot*& wrapperHandle() { return m_wrapperHandle; }

    static constexpr ptrdiff_t offsetOfData() { return offsetof(ArrayBuffer, m_contents) + offsetof(BufferContents, m_data); }

private:
    static constexpr uint32_t contentsHeldBit = 1u << 31;

    explicit ArrayBuffer(BufferContents&&);
    ~ArrayBuffer();
    void destroy();
    void detachViewsAndFire(VM&);

    uint32_t m_refCount { 2 };
    uint8_t m_inHeapList { 0 };
    uintptr_t m_referencingCells { 0 };
    BufferContents m_contents;
    InlineWatchpointSet m_detachWatchpoints { IsWatched };
    WeakHandleSlot* m_wrapperHandle { nullptr };
    uint32_t m_holdWord { 0 };
    uint8_t m_backsWasmMemory { 0 };
};

// Clears [data, data + length): one fill below 1 MiB, else the unaligned head,
// the whole pages and the unaligned tail separately.
void zeroFill(void* data, size_t length);

} // namespace ZVN
