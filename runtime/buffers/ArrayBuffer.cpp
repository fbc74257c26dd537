#include "runtime/buffers/ArrayBuffer.h"

#include "heap/Heap.h"
#include "heap/WeakBlock.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/ProcessConfig.h"
#include "ktl/os/OSMemory.h"
#include "ktl/threading/Locker.h"
#include "runtime/buffers/JSArrayBufferView.h"
#include "runtime/buffers/WaiterListManager.h"
#include "runtime/object/JSCell.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace ZVN {

// The committed size a new length needs, in whole units, checked against the
// handle's reservation and the 4 GiB limit.
static Expected<size_t, BufferResizeError> committedSizeFor(BufferMemoryHandle& handle, size_t newByteLength)
{
    if (newByteLength > handle.reservedBytes())
        return makeUnexpected(BufferResizeError::BeyondReservation);
    RELEASE_ASSERT(!(handle.committedBytes() % BufferMemoryHandle::unitSize));
    size_t newCommitted = BufferMemoryHandle::roundUpToUnit(newByteLength);
    if (newCommitted > maxArrayBufferByteLength)
        return makeUnexpected(BufferResizeError::BeyondReservation);
    return newCommitted;
}

namespace {

class DefaultBufferDestructor final : public BufferDestructor {
public:
    void run(void* data) final
    {
        if (data)
            KTL::freeMemory(data);
    }
};

} // namespace

BufferDestructor& defaultBufferDestructor()
{
    static BufferDestructor* destructor;
    static std::once_flag once;
    std::call_once(once, [] {
        // Never destroyed: the reference taken here is never dropped.
        destructor = new DefaultBufferDestructor;
    });
    return *destructor;
}

void zeroFill(void* data, size_t length)
{
    static constexpr size_t pieceThreshold = 1024 * 1024;
    if (length < pieceThreshold) {
        memset(data, 0, length);
        return;
    }
    size_t page = KTL::pageSize();
    auto begin = reinterpret_cast<uintptr_t>(data);
    uintptr_t end = begin + length;
    uintptr_t firstPage = (begin + page - 1) & ~(page - 1);
    uintptr_t lastPage = end & ~(page - 1);
    if (firstPage >= lastPage) {
        memset(data, 0, length);
        return;
    }
    memset(data, 0, firstPage - begin);
    memset(reinterpret_cast<void*>(firstPage), 0, lastPage - firstPage);
    memset(reinterpret_cast<void*>(lastPage), 0, end - lastPage);
}

// SharedBufferContents

SharedBufferContents::SharedBufferContents(void* data, RefPtr<BufferDestructor>&& destructor, RefPtr<BufferMemoryHandle>&& handle,
    size_t byteLength, size_t maxByteLength, bool growable, bool forWasmMemory)
    : m_data(data)
    , m_destructor(std::move(destructor))
    , m_handle(std::move(handle))
    , m_byteLength(byteLength)
    , m_maxByteLength(maxByteLength)
    , m_flags((growable ? growableFlag : 0) | (forWasmMemory ? forWasmMemoryFlag : 0))
{
}

SharedBufferContents::~SharedBufferContents()
{
    WaiterListManager::singleton().unregister(m_data, byteLength());
    if (m_destructor)
        m_destructor->run(m_data);
    m_handle = nullptr;
    m_destructor = nullptr;
}

Expected<int64_t, BufferResizeError> SharedBufferContents::growLocked(size_t newByteLength, bool backsWasmMemory, ReservationResult::Kind& kind)
{
    size_t current = m_byteLength.load();
    if (newByteLength < current || newByteLength > m_maxByteLength)
        return makeUnexpected(BufferResizeError::InvalidLength);
    if (((newByteLength - current) % BufferMemoryHandle::unitSize) && backsWasmMemory && Options::useWasmMemoryToBufferAPIs())
        return makeUnexpected(BufferResizeError::InvalidLength);
    if (newByteLength == current)
        return 0;

    RefPtr<BufferMemoryHandle> handle = m_handle;
    RELEASE_ASSERT(handle);
    auto newCommittedOrError = committedSizeFor(*handle, newByteLength);
    if (!newCommittedOrError)
        return makeUnexpected(newCommittedOrError.error());
    size_t committed = handle->committedBytes();
    size_t newCommitted = *newCommittedOrError;

    if (newCommitted != committed) {
        // Shared memory never shrinks.
        RELEASE_ASSERT(newCommitted > committed);
        auto& manager = BufferMemoryManager::singleton();
        kind = manager.chargePhysicalBytes(newCommitted - committed);
        if (kind == ReservationResult::Kind::SyncTryToReclaimMemory)
            return makeUnexpected(BufferResizeError::OutOfMemory);
        auto* base = static_cast<uint8_t*>(handle->memory());
        RELEASE_ASSERT(base);
        if (!manager.commit(base + committed, newCommitted - committed)) {
            manager.refundPhysicalBytes(newCommitted - committed);
            return makeUnexpected(BufferResizeError::OutOfMemory);
        }
        handle->setCommittedBytes(newCommitted);
    }

    // The new bytes read as zero before anyone can see the new length.
    zeroFill(static_cast<uint8_t*>(m_data) + current, newByteLength - current);
    m_byteLength.exchange(newByteLength);

    for (auto& observer : handle->strongSnapshot())
        observer->notifyGrew(*this, handle->memory(), handle->reservedBytes(), handle->committedBytes());

    return static_cast<int64_t>(newByteLength - current);
}

Expected<int64_t, BufferResizeError> SharedBufferContents::grow(VM& vm, size_t newByteLength, bool backsWasmMemory)
{
    if (!isGrowable())
        return makeUnexpected(BufferResizeError::NotResizable);
    for (unsigned attempt = 0; attempt < 2; ++attempt) {
        auto kind = ReservationResult::Kind::Success;
        Expected<int64_t, BufferResizeError> result = 0;
        {
            KTL::Locker locker { m_handle->lock() };
            result = growLocked(newByteLength, backsWasmMemory, kind);
        }
        switch (kind) {
        case ReservationResult::Kind::SyncTryToReclaimMemory:
            if (attempt)
                return makeUnexpected(BufferResizeError::OutOfMemory);
            vm.heap.collectImmediately();
            continue;
        case ReservationResult::Kind::SuccessAndNotifyMemoryPressure:
        case ReservationResult::Kind::Success:
            return result;
        }
    }
    return makeUnexpected(BufferResizeError::OutOfMemory);
}

// BufferContents

BufferContents::BufferContents(void* data, size_t byteLength, size_t maxByteLength, Ref<BufferMemoryHandle>&& handle)
    : m_data(data)
    , m_handle(std::move(handle))
    , m_byteLength(byteLength)
    , m_maxByteLength(maxByteLength)
    , m_resizable(1)
{
    RELEASE_ASSERT(byteLength <= maxArrayBufferByteLength);
}

BufferContents::BufferContents(BufferContents&& other)
{
    swap(other);
}

BufferContents& BufferContents::operator=(BufferContents&& other)
{
    BufferContents old;
    old.swap(*this);
    swap(other);
    return *this;
}

BufferContents::~BufferContents()
{
    if (m_destructor) {
        RefPtr<BufferDestructor> destructor = m_destructor;
        destructor->run(m_data);
    }
    m_handle = nullptr;
    m_shared = nullptr;
    m_destructor = nullptr;
}

void BufferContents::swap(BufferContents& other)
{
    std::swap(m_data, other.m_data);
    std::swap(m_destructor, other.m_destructor);
    std::swap(m_shared, other.m_shared);
    std::swap(m_handle, other.m_handle);
    std::swap(m_byteLength, other.m_byteLength);
    std::swap(m_maxByteLength, other.m_maxByteLength);
    std::swap(m_resizable, other.m_resizable);
}

void BufferContents::reset()
{
    m_data = nullptr;
    m_destructor = nullptr;
    m_shared = nullptr;
    m_handle = nullptr;
    m_byteLength = 0;
    m_maxByteLength = 0;
    m_resizable = 0;
}

void BufferContents::tryAllocateBytes(size_t count, uint32_t elementSize, ZeroingPolicy policy)
{
    size_t byteLength;
    if (__builtin_mul_overflow(count, static_cast<size_t>(elementSize), &byteLength) || byteLength > maxArrayBufferByteLength) {
        reset();
        return;
    }
    size_t allocationSize = byteLength ? byteLength : 1;
    void* data = KTL::tryMalloc(allocationSize).get();
    if (!data) {
        reset();
        return;
    }
    if (policy == ZeroingPolicy::ZeroFill)
        memset(data, 0, allocationSize);
    reset();
    m_data = data;
    m_byteLength = byteLength;
    m_maxByteLength = byteLength;
    m_resizable = 0;
    m_destructor = &defaultBufferDestructor();
}

void BufferContents::convertToShared()
{
    RefPtr<BufferMemoryHandle> handle = m_handle;
    size_t length;
    size_t maximum;
    bool growable;
    if (m_resizable) {
        length = m_shared ? m_shared->byteLength() : m_byteLength;
        growable = true;
        maximum = m_maxByteLength;
    } else {
        length = m_byteLength;
        growable = false;
        maximum = length;
    }
    RELEASE_ASSERT(maximum <= maxArrayBufferByteLength);
    m_shared = adoptRef(new SharedBufferContents(m_data, std::move(m_destructor), std::move(handle), length, maximum, growable, false));
}

// ArrayBuffer

ArrayBuffer::ArrayBuffer(BufferContents&& contents)
{
    m_contents.swap(contents);
}

ArrayBuffer::~ArrayBuffer()
{
    if (m_wrapperHandle)
        WeakBlock::deallocateHandle(std::exchange(m_wrapperHandle, nullptr));
    m_detachWatchpoints.destroy();
    BufferContents contents;
    contents.swap(m_contents);
    if (m_referencingCells && !(m_referencingCells & 1))
        delete reinterpret_cast<Vector<JSCell*>*>(m_referencingCells);
}

void ArrayBuffer::destroy()
{
    delete this;
}

RefPtr<ArrayBuffer> ArrayBuffer::tryCreate(size_t count, uint32_t elementSize, std::optional<size_t> maxByteLength, ZeroingPolicy policy)
{
    if (!maxByteLength) {
        BufferContents contents;
        contents.tryAllocateBytes(count, elementSize, policy);
        if (!contents.m_data)
            return nullptr;
        return createWithContents(std::move(contents));
    }
    size_t byteLength;
    if (__builtin_mul_overflow(count, static_cast<size_t>(elementSize), &byteLength) || byteLength > maxArrayBufferByteLength
        || byteLength > *maxByteLength || *maxByteLength > maxArrayBufferByteLength)
        return nullptr;
    RefPtr<BufferMemoryHandle> handle = BufferMemoryManager::singleton().reserveResizableMemory(nullptr, byteLength, *maxByteLength);
    if (!handle)
        return nullptr;
    void* base = handle->memory();
    BufferContents contents(base, byteLength, *maxByteLength, handle.releaseNonNull());
    return createWithContents(std::move(contents));
}

RefPtr<ArrayBuffer> ArrayBuffer::tryCreateCopy(std::span<const uint8_t> bytes)
{
    BufferContents contents;
    contents.tryAllocateBytes(bytes.size(), 1, ZeroingPolicy::LeaveUninitialized);
    if (!contents.m_data)
        return nullptr;
    if (!bytes.empty())
        memcpy(contents.m_data, bytes.data(), bytes.size());
    return createWithContents(std::move(contents));
}

Ref<ArrayBuffer> ArrayBuffer::createWithContents(BufferContents&& contents)
{
    return adoptRef(*new ArrayBuffer(std::move(contents)));
}

Ref<ArrayBuffer> ArrayBuffer::createAdoptingMemory(void* data, size_t byteLength)
{
    return createWithDestructor(data, byteLength, &defaultBufferDestructor());
}

Ref<ArrayBuffer> ArrayBuffer::createWithDestructor(void* data, size_t byteLength, RefPtr<BufferDestructor>&& destructor)
{
    RELEASE_ASSERT(byteLength <= maxArrayBufferByteLength);
    BufferContents contents;
    contents.m_data = data;
    contents.m_destructor = std::move(destructor);
    contents.m_byteLength = byteLength;
    contents.m_maxByteLength = byteLength;
    return createWithContents(std::move(contents));
}

Ref<ArrayBuffer> ArrayBuffer::createSharedView(Ref<SharedBufferContents>&& shared, bool fixedLength)
{
    size_t byteLength = shared->byteLength();
    RELEASE_ASSERT(byteLength <= maxArrayBufferByteLength);
    BufferContents contents;
    contents.m_data = shared->data();
    contents.m_handle = shared->memoryHandle();
    contents.m_byteLength = byteLength;
    if (shared->isForWasmMemory() && (fixedLength || !Options::useWasmMemoryToBufferAPIs())) {
        contents.m_resizable = 0;
        contents.m_maxByteLength = byteLength;
    } else {
        contents.m_resizable = shared->isGrowable();
        contents.m_maxByteLength = shared->isGrowable() ? shared->maxByteLength() : byteLength;
    }
    contents.m_shared = std::move(shared);
    return createWithContents(std::move(contents));
}

RefPtr<ArrayBuffer> ArrayBuffer::tryCreateGrowableShared(VM* vm, size_t count, uint32_t elementSize, size_t maxByteLength)
{
    size_t byteLength;
    if (__builtin_mul_overflow(count, static_cast<size_t>(elementSize), &byteLength) || byteLength > maxByteLength
        || maxByteLength > maxArrayBufferByteLength)
        return nullptr;
    RefPtr<BufferMemoryHandle> handle = BufferMemoryManager::singleton().reserveResizableMemory(vm, byteLength, maxByteLength);
    if (!handle)
        return nullptr;
    void* base = handle->memory();
    auto shared = adoptRef(*new SharedBufferContents(base, nullptr, std::move(handle), byteLength, maxByteLength, true, false));
    return createSharedView(std::move(shared), true);
}

RefPtr<ArrayBuffer> ArrayBuffer::sliceCopy(size_t begin, size_t end) const
{
    size_t length = end >= begin ? end - begin : 0;
    RefPtr<ArrayBuffer> result = tryCreateCopy({ static_cast<const uint8_t*>(data()) + begin, length });
    if (!result)
        return nullptr;
    RELEASE_ASSERT(!(result->isShared() && !isShared()));
    if (isShared() && !result->isShared()) {
        result->m_contents.convertToShared();
        result->setContentsHeld();
    }
    return result;
}

void ArrayBuffer::ensureShared(bool shared)
{
    if (isShared() == shared)
        return;
    RELEASE_ASSERT(shared);
    m_contents.convertToShared();
    setContentsHeld();
}

bool ArrayBuffer::addReferencingCell(JSCell* cell)
{
    if (!m_referencingCells) {
        m_referencingCells = reinterpret_cast<uintptr_t>(cell) | 1;
        m_refCount |= 1;
        return true;
    }
    if (m_referencingCells & 1) {
        auto* cells = new Vector<JSCell*>;
        cells->append(reinterpret_cast<JSCell*>(m_referencingCells & ~static_cast<uintptr_t>(1)));
        m_referencingCells = reinterpret_cast<uintptr_t>(cells);
    }
    reinterpret_cast<Vector<JSCell*>*>(m_referencingCells)->append(cell);
    return false;
}

bool ArrayBuffer::dropDeadReferencingCells(Heap& heap)
{
    if (m_referencingCells & 1) {
        if (heap.isMarked(reinterpret_cast<JSCell*>(m_referencingCells & ~static_cast<uintptr_t>(1))))
            return false;
        m_referencingCells = 0;
    } else if (m_referencingCells) {
        auto* cells = reinterpret_cast<Vector<JSCell*>*>(m_referencingCells);
        for (size_t i = 0; i < cells->size();) {
            if (heap.isMarked(cells->at(i))) {
                ++i;
                continue;
            }
            cells->at(i) = cells->last();
            cells->removeLast();
        }
        if (cells->size() > 1)
            return false;
        m_referencingCells = cells->isEmpty() ? 0 : reinterpret_cast<uintptr_t>(cells->at(0)) | 1;
        delete cells;
        if (m_referencingCells)
            return false;
    }
    m_refCount &= ~1u;
    if (!m_refCount)
        destroy();
    return true;
}

template<typename Function>
void ArrayBuffer::forEachReferencingCellFromLast(const Function& function) const
{
    if (!m_referencingCells)
        return;
    if (m_referencingCells & 1) {
        function(reinterpret_cast<JSCell*>(m_referencingCells & ~static_cast<uintptr_t>(1)));
        return;
    }
    auto& cells = *reinterpret_cast<Vector<JSCell*>*>(m_referencingCells);
    for (size_t i = cells.size(); i--;) {
        RELEASE_ASSERT(i < cells.size());
        function(cells[i]);
    }
}

static bool isViewType(JSType type)
{
    return type >= Int8ArrayType && type <= DataViewType;
}

void ArrayBuffer::detachViewsAndFire(VM& vm)
{
    forEachReferencingCellFromLast([&](JSCell* cell) {
        if (isViewType(cell->type()))
            static_cast<JSArrayBufferView*>(cell)->markDetached();
    });
    if (!m_detachWatchpoints.isFat()) {
        if (m_detachWatchpoints.state() != ClearWatchpoint)
            m_detachWatchpoints.invalidateWithoutFiring();
    } else if (m_detachWatchpoints.state() == IsWatched)
        m_detachWatchpoints.fireAll(vm, "Array buffer was detached");
}

bool ArrayBuffer::transferContents(VM& vm, BufferContents& out)
{
    Ref<ArrayBuffer> protect(*this);
    if (isDetached()) {
        out.m_data = nullptr;
        return false;
    }
    if (isShared()) {
        RELEASE_ASSERT(m_contents.m_byteLength <= maxArrayBufferByteLength);
        out.m_data = m_contents.m_data;
        out.m_destructor = nullptr;
        out.m_shared = m_contents.m_shared;
        out.m_handle = m_contents.m_handle;
        out.m_byteLength = m_contents.m_byteLength;
        out.m_maxByteLength = m_contents.m_maxByteLength;
        out.m_resizable = m_contents.m_resizable;
        return true;
    }
    if (m_holdWord) {
        size_t length = m_contents.m_byteLength;
        RELEASE_ASSERT(length <= maxArrayBufferByteLength);
        out.tryAllocateBytes(length, 1, ZeroingPolicy::LeaveUninitialized);
        if (!out.m_data)
            return false;
        memcpy(out.m_data, m_contents.m_data, length);
        out.m_byteLength = length;
        return true;
    }
    BufferContents moved;
    moved.m_data = std::exchange(m_contents.m_data, nullptr);
    moved.m_destructor = std::move(m_contents.m_destructor);
    moved.m_handle = std::move(m_contents.m_handle);
    moved.m_byteLength = std::exchange(m_contents.m_byteLength, 0);
    moved.m_maxByteLength = std::exchange(m_contents.m_maxByteLength, 0);
    moved.m_resizable = m_contents.m_resizable;
    out = std::move(moved);
    detachViewsAndFire(vm);
    return true;
}

void ArrayBuffer::detach(VM& vm)
{
    BufferContents moved;
    moved.m_data = std::exchange(m_contents.m_data, nullptr);
    moved.m_destructor = std::move(m_contents.m_destructor);
    moved.m_shared = std::move(m_contents.m_shared);
    moved.m_handle = std::move(m_contents.m_handle);
    moved.m_byteLength = std::exchange(m_contents.m_byteLength, 0);
    moved.m_maxByteLength = std::exchange(m_contents.m_maxByteLength, 0);
    detachViewsAndFire(vm);
    // moved's destruction runs the destructor task on the old bytes.
}

Expected<int64_t, BufferResizeError> ArrayBuffer::resize(VM& vm, size_t newByteLength)
{
    RELEASE_ASSERT(!m_backsWasmMemory);
    RefPtr<BufferMemoryHandle> handle = m_contents.m_handle;
    if (!handle || m_contents.m_shared)
        return makeUnexpected(BufferResizeError::NotResizable);
    if (newByteLength > m_contents.m_maxByteLength)
        return makeUnexpected(BufferResizeError::InvalidLength);
    size_t oldLength = m_contents.m_byteLength;
    if (newByteLength == oldLength)
        return 0;
    auto newCommittedOrError = committedSizeFor(*handle, newByteLength);
    if (!newCommittedOrError)
        return makeUnexpected(newCommittedOrError.error());
    size_t committed = handle->committedBytes();
    size_t newCommitted = *newCommittedOrError;

    if (newCommitted != committed) {
        auto& manager = BufferMemoryManager::singleton();
        auto* base = static_cast<uint8_t*>(handle->memory());
        if (newCommitted > committed) {
            if (!manager.chargePhysicalBytesWithCollection(vm, newCommitted - committed))
                return makeUnexpected(BufferResizeError::OutOfMemory);
            RELEASE_ASSERT(base);
            if (!manager.commit(base + committed, newCommitted - committed)) {
                manager.refundPhysicalBytes(newCommitted - committed);
                return makeUnexpected(BufferResizeError::OutOfMemory);
            }
        } else {
            RELEASE_ASSERT(base);
            manager.refundPhysicalBytes(committed - newCommitted);
            SystemMemory::decommit(base + newCommitted, committed - newCommitted);
        }
        handle->setCommittedBytes(newCommitted);
    }

    if (newByteLength > oldLength)
        zeroFill(static_cast<uint8_t*>(m_contents.m_data) + oldLength, newByteLength - oldLength);
    m_contents.m_byteLength = newByteLength;
    if (newByteLength > oldLength && newByteLength - oldLength > 256)
        vm.heap.reportExtraMemoryAllocated(nullptr, newByteLength - oldLength);
    return static_cast<int64_t>(newByteLength) - static_cast<int64_t>(oldLength);
}

void ArrayBuffer::adoptWasmMemory(Ref<BufferMemoryHandle>&& handle)
{
    void* oldData = m_contents.m_data;
    m_contents.m_data = handle->memory();
    m_contents.m_byteLength = handle->committedBytes();
    m_contents.m_handle = std::move(handle);
    if (oldData == m_contents.m_data)
        return;
    forEachReferencingCellFromLast([&](JSCell* cell) {
        if (isViewType(cell->type()))
            static_cast<JSArrayBufferView*>(cell)->updateVectorAfterMove(m_contents.m_data);
    });
}

} // namespace ZVN
