#include "heap/ConcurrentPointerSet.h"
#include "runtime/buffers/ArrayBuffer.h"
#include "runtime/buffers/BufferMemoryManager.h"
#include "runtime/buffers/JSArrayBuffer.h"
#include "runtime/buffers/JSArrayBufferView.h"
#include "runtime/tests/ObjectModelTestSupport.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <thread>
#include <vector>

namespace ZVN {
namespace {

constexpr size_t fourGiB = size_t(1) << 32;

class CountingDestructor final : public BufferDestructor {
public:
    void run(void* data) final
    {
        ++runs;
        KTL::freeMemory(data);
    }
    static inline std::atomic<unsigned> runs { 0 };
};

class ArrayBufferTest : public ObjectModelTest {
protected:
    static Structure* viewStructure(JSType type = Uint8ArrayType)
    {
        return JSArrayBufferView::createStructure(vm(), globalObject(), JSValue(globalObject()->objectPrototype()), type);
    }

    static JSArrayBufferView* viewOver(RefPtr<ArrayBuffer>& buffer, size_t byteOffset, std::optional<size_t> length, JSType type = Uint8ArrayType)
    {
        JSArrayBufferView::ConstructionContext context(vm(), viewStructure(type), buffer, byteOffset, length);
        return JSArrayBufferView::create(vm(), context);
    }

    static JSArrayBufferView* viewWithoutBuffer(size_t length, JSType type = Uint8ArrayType)
    {
        JSArrayBufferView::ConstructionContext context(vm(), viewStructure(type), length, elementSizeForType(type), ZeroingPolicy::ZeroFill);
        if (!context)
            return nullptr;
        return JSArrayBufferView::create(vm(), context);
    }

    static RefPtr<ArrayBuffer> bufferWithCountingDestructor(size_t length)
    {
        void* data = KTL::mallocOrCrash(length);
        memset(data, 0x5a, length);
        return ArrayBuffer::createWithDestructor(data, length, adoptRef(new CountingDestructor));
    }
};

TEST_F(ArrayBufferTest, CreationSizeLimits)
{
    // Zero bytes still get a data pointer.
    RefPtr<ArrayBuffer> empty = ArrayBuffer::tryCreate(0, 1);
    ASSERT_TRUE(empty);
    EXPECT_NE(empty->data(), nullptr);
    EXPECT_EQ(empty->byteLength(), 0u);
    EXPECT_FALSE(empty->isDetached());

    // Beyond 4 GiB or overflowing: null, with nothing allocated or charged.
    auto& manager = BufferMemoryManager::singleton();
    size_t charged = manager.chargedPhysicalBytes();
    EXPECT_FALSE(ArrayBuffer::tryCreate(fourGiB + 1, 1, std::nullopt, ZeroingPolicy::LeaveUninitialized));
    EXPECT_FALSE(ArrayBuffer::tryCreate(size_t(1) << 40, 1u << 30));
    EXPECT_FALSE(ArrayBuffer::tryCreate(size_t(1) << 40, 1u << 30, size_t(1) << 20));
    EXPECT_FALSE(ArrayBuffer::tryCreate(0, 1, fourGiB + 1));
    EXPECT_FALSE(ArrayBuffer::tryCreate(fourGiB + 1, 1, fourGiB + 1));
    EXPECT_FALSE(ArrayBuffer::tryCreate(11, 1, 10));
    EXPECT_EQ(manager.chargedPhysicalBytes(), charged);

    // Exactly 4 GiB passes the checks: as a maximum it is reserved, and as a
    // length too (only a unit of it committed here).
    RefPtr<ArrayBuffer> largest = ArrayBuffer::tryCreate(0, 1, fourGiB);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->maxByteLength(), fourGiB);
    EXPECT_EQ(largest->memoryHandle()->reservedBytes(), fourGiB);
    RefPtr<ArrayBuffer> full = ArrayBuffer::tryCreate(1u << 30, 4, fourGiB);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->byteLength(), fourGiB);
}

TEST_F(ArrayBufferTest, DetachMarksViewsFiresTheWatchpointsAndFreesOnce)
{
    CountingDestructor::runs = 0;
    RefPtr<ArrayBuffer> buffer = bufferWithCountingDestructor(64);
    JSArrayBufferView* first = viewOver(buffer, 8, 4, Int32ArrayType);
    JSArrayBufferView* second = viewOver(buffer, 0, std::nullopt);
    EXPECT_EQ(first->mode(), BufferBackedMode);
    EXPECT_EQ(first->vector(), static_cast<uint8_t*>(buffer->data()) + 8);
    EXPECT_EQ(first->buffer(), buffer.get());
    EXPECT_EQ(buffer->detachWatchpoints().state(), IsWatched);

    buffer->detach(vm());
    EXPECT_TRUE(buffer->isDetached());
    EXPECT_EQ(buffer->byteLength(), 0u);
    EXPECT_EQ(CountingDestructor::runs.load(), 1u);
    EXPECT_TRUE(buffer->detachWatchpoints().hasBeenInvalidated());
    for (JSArrayBufferView* view : { first, second }) {
        EXPECT_TRUE(view->isDetached());
        EXPECT_EQ(view->vector(), nullptr);
        EXPECT_EQ(view->length(), 0u);
        EXPECT_EQ(view->byteOffset(), 0u);
        // The mode stays; detached views are out of bounds.
        EXPECT_EQ(view->mode(), BufferBackedMode);
        std::optional<size_t> cache;
        EXPECT_TRUE(isIntegerIndexedObjectOutOfBounds(view, cache));
        EXPECT_FALSE(integerIndexedObjectLength(view, cache));
    }
    EXPECT_EQ(InlineWatchpointSet::fromWord(globalObject()->arrayBufferDetachWatchpointWord()).state(), IsInvalidated);
    buffer->detach(vm());
    EXPECT_EQ(CountingDestructor::runs.load(), 1u);
}

TEST_F(ArrayBufferTest, DetachedResizableBufferStaysResizable)
{
    RefPtr<ArrayBuffer> buffer = ArrayBuffer::tryCreate(100, 1, 1000);
    ASSERT_TRUE(buffer);
    size_t charged = BufferMemoryManager::singleton().chargedPhysicalBytes();
    buffer->detach(vm());
    EXPECT_TRUE(buffer->hasMaximumByteLength());
    EXPECT_EQ(buffer->byteLength(), 0u);
    EXPECT_TRUE(buffer->isDetached());
    // The memory went with the handle.
    EXPECT_EQ(BufferMemoryManager::singleton().chargedPhysicalBytes(), charged - 65536);
}

TEST_F(ArrayBufferTest, TransferMovesCopiesOrShares)
{
    // Moving: the source is detached, its views too.
    {
        RefPtr<ArrayBuffer> buffer = bufferWithCountingDestructor(16);
        void* data = buffer->data();
        JSArrayBufferView* view = viewOver(buffer, 0, 16);
        BufferContents out;
        EXPECT_TRUE(buffer->transferContents(vm(), out));
        EXPECT_EQ(out.data(), data);
        EXPECT_EQ(out.byteLength(), 16u);
        EXPECT_TRUE(buffer->isDetached());
        EXPECT_TRUE(view->isDetached());
        BufferContents again;
        EXPECT_FALSE(buffer->transferContents(vm(), again));
        EXPECT_EQ(again.data(), nullptr);
    }
    // Held: a copy, the source stays attached.
    {
        RefPtr<ArrayBuffer> buffer = bufferWithCountingDestructor(16);
        buffer->pin();
        BufferContents out;
        EXPECT_TRUE(buffer->transferContents(vm(), out));
        EXPECT_FALSE(buffer->isDetached());
        EXPECT_NE(out.data(), buffer->data());
        EXPECT_EQ(out.byteLength(), 16u);
        EXPECT_EQ(memcmp(out.data(), buffer->data(), 16), 0);
    }
    // Shared: both share one shared contents.
    {
        RefPtr<ArrayBuffer> buffer = ArrayBuffer::tryCreate(16, 1);
        buffer->ensureShared(true);
        EXPECT_TRUE(buffer->isShared());
        BufferContents out;
        EXPECT_TRUE(buffer->transferContents(vm(), out));
        EXPECT_EQ(out.shared(), buffer->sharedContents());
        EXPECT_EQ(out.data(), buffer->data());
        EXPECT_FALSE(buffer->isDetached());
        Ref<ArrayBuffer> second = ArrayBuffer::createWithContents(std::move(out));
        EXPECT_TRUE(second->isShared());
        EXPECT_EQ(second->sharedContents(), buffer->sharedContents());
    }
}

TEST_F(ArrayBufferTest, SlicingASharedBufferMakesNewSharedContents)
{
    RefPtr<ArrayBuffer> buffer = ArrayBuffer::tryCreate(16, 1);
    for (int i = 0; i < 16; ++i)
        static_cast<uint8_t*>(buffer->data())[i] = i;
    buffer->ensureShared(true);
    RefPtr<ArrayBuffer> slice = buffer->sliceCopy(4, 12);
    ASSERT_TRUE(slice);
    EXPECT_TRUE(slice->isShared());
    EXPECT_NE(slice->sharedContents(), buffer->sharedContents());
    EXPECT_FALSE(slice->hasMaximumByteLength());
    EXPECT_EQ(slice->byteLength(), 8u);
    EXPECT_EQ(static_cast<uint8_t*>(slice->data())[0], 4);
    EXPECT_TRUE(slice->isHeld());
    // A reversed range gives an empty copy.
    EXPECT_EQ(buffer->sliceCopy(12, 4)->byteLength(), 0u);
}

TEST_F(ArrayBufferTest, ResizeCommitsAndDecommitsUnitsAndZeroesNewBytes)
{
    auto& manager = BufferMemoryManager::singleton();
    RefPtr<ArrayBuffer> buffer = ArrayBuffer::tryCreate(10, 1, 200000);
    ASSERT_TRUE(buffer);
    BufferMemoryHandle* handle = buffer->memoryHandle();
    EXPECT_EQ(handle->reservedBytes(), 262144u);
    EXPECT_EQ(handle->committedBytes(), 65536u);
    size_t charged = manager.chargedPhysicalBytes();
    auto* bytes = static_cast<uint8_t*>(buffer->data());
    memset(bytes, 0xee, 10);

    EXPECT_EQ(buffer->resize(vm(), 65536).value(), 65526);
    EXPECT_EQ(handle->committedBytes(), 65536u);
    EXPECT_EQ(buffer->resize(vm(), 65537).value(), 1);
    EXPECT_EQ(handle->committedBytes(), 131072u);
    EXPECT_EQ(manager.chargedPhysicalBytes(), charged + 65536);
    memset(bytes, 0xee, 65537);

    EXPECT_EQ(buffer->resize(vm(), 10).value(), -65527);
    EXPECT_EQ(handle->committedBytes(), 65536u);
    EXPECT_EQ(manager.chargedPhysicalBytes(), charged);
    EXPECT_EQ(buffer->resize(vm(), 70000).value(), 69990);
    EXPECT_EQ(buffer->data(), bytes);
    EXPECT_EQ(bytes[9], 0xee);
    for (size_t i = 10; i < 70000; ++i)
        ASSERT_EQ(bytes[i], 0) << i;

    EXPECT_EQ(buffer->resize(vm(), 70000).value(), 0);
    EXPECT_EQ(buffer->resize(vm(), 200001).error(), BufferResizeError::InvalidLength);
    EXPECT_EQ(buffer->byteLength(), 70000u);

    // A commit that fails gives back its charge and changes nothing.
    size_t before = manager.chargedPhysicalBytes();
    manager.setCommitFailureForTesting(true);
    EXPECT_EQ(buffer->resize(vm(), 200000).error(), BufferResizeError::OutOfMemory);
    manager.setCommitFailureForTesting(false);
    EXPECT_EQ(manager.chargedPhysicalBytes(), before);
    EXPECT_EQ(buffer->byteLength(), 70000u);

    RefPtr<ArrayBuffer> fixed = ArrayBuffer::tryCreate(10, 1);
    EXPECT_EQ(fixed->resize(vm(), 5).error(), BufferResizeError::NotResizable);
}

TEST_F(ArrayBufferTest, ZeroFillClearsLargeRangesInPieces)
{
    std::vector<uint8_t> bytes((2 << 20) + 100, 0xff);
    zeroFill(bytes.data() + 3, (1 << 20) + 5000);
    EXPECT_EQ(bytes[2], 0xff);
    for (size_t i = 3; i < 3 + (1 << 20) + 5000; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(bytes[3 + (1 << 20) + 5000], 0xff);
}

class GrowthObserver final : public BufferMemoryObserverClient {
public:
    void memoryGrew(const SharedBufferContents&, void*, size_t, size_t committedBytes) final { seenCommitted = committedBytes; }
    size_t seenCommitted { 0 };
};

TEST_F(ArrayBufferTest, GrowableSharedMemoryGrowsForEveryBufferOverIt)
{
    RefPtr<ArrayBuffer> buffer = ArrayBuffer::tryCreateGrowableShared(&vm(), 10, 1, 200000);
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(buffer->isShared());
    EXPECT_TRUE(buffer->hasMaximumByteLength());
    SharedBufferContents* shared = buffer->sharedContents();
    Ref<ArrayBuffer> other = ArrayBuffer::createSharedView(*shared, false);
    GrowthObserver client;
    Ref<BufferMemoryObserver> observer = BufferMemoryObserver::create(client);
    shared->memoryHandle()->registerObserver(observer.get());

    EXPECT_EQ(shared->grow(vm(), 9, false).error(), BufferResizeError::InvalidLength);
    EXPECT_EQ(shared->grow(vm(), 10, false).value(), 0);
    EXPECT_EQ(shared->grow(vm(), 200001, false).error(), BufferResizeError::InvalidLength);
    EXPECT_EQ(shared->grow(vm(), 70000, false).value(), 69990);
    EXPECT_EQ(buffer->byteLength(), 70000u);
    EXPECT_EQ(other->byteLength(), 70000u);
    EXPECT_EQ(client.seenCommitted, 131072u);
    auto* bytes = static_cast<uint8_t*>(buffer->data());
    for (size_t i = 10; i < 70000; ++i)
        ASSERT_EQ(bytes[i], 0) << i;

    // Memory that backs WebAssembly grows in whole pages only.
    EXPECT_EQ(shared->grow(vm(), 70001, true).error(), BufferResizeError::InvalidLength);
    EXPECT_EQ(shared->grow(vm(), 70000 + 65536, true).value(), 65536);
    // Shared and fixed buffers refuse resize.
    EXPECT_EQ(buffer->resize(vm(), 20).error(), BufferResizeError::NotResizable);
    RefPtr<ArrayBuffer> fixedShared = ArrayBuffer::tryCreate(8, 1);
    fixedShared->ensureShared(true);
    EXPECT_EQ(fixedShared->sharedContents()->grow(vm(), 16, false).error(), BufferResizeError::NotResizable);
}

TEST_F(ArrayBufferTest, CellReportsItsBufferAndFootprint)
{
    RefPtr<ArrayBuffer> buffer = ArrayBuffer::tryCreate(1000, 1);
    Structure* structure = globalObject()->arrayBufferStructure(BufferSharing::Private);
    EXPECT_EQ(structure->typeInfo().type, ArrayBufferType);
    JSArrayBuffer* cell = JSArrayBuffer::create(vm(), structure, RefPtr<ArrayBuffer>(buffer));
    EXPECT_EQ(cell->impl(), buffer.get());
    EXPECT_FALSE(cell->isShared());
    EXPECT_TRUE(buffer->isHeldByHeap());
    size_t footprint = JSArrayBuffer::memoryFootprint(cell);
    EXPECT_EQ(footprint, JSObject::memoryFootprint(cell) + 1000 + sizeof(ArrayBuffer));
    // The buffer knows its wrapper, and a new one replaces it.
    EXPECT_EQ(vm().arrayBufferWrapperController.toJS(globalObject(), globalObject(), *buffer), cell);
    JSArrayBuffer* second = JSArrayBuffer::create(vm(), structure, RefPtr<ArrayBuffer>(buffer));
    EXPECT_EQ(vm().arrayBufferWrapperController.toJS(globalObject(), globalObject(), *buffer), second);
    buffer->detach(vm());
    EXPECT_EQ(JSArrayBuffer::memoryFootprint(cell), JSObject::memoryFootprint(cell) + sizeof(ArrayBuffer));
}

TEST_F(ArrayBufferTest, StorageWithoutABufferIsFastUpToAThousandElements)
{
    JSArrayBufferView* fast = viewWithoutBuffer(1000);
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->mode(), FastMode);
    JSArrayBufferView* oversize = viewWithoutBuffer(1001);
    ASSERT_TRUE(oversize);
    EXPECT_EQ(oversize->mode(), OversizeMode);
    // The limit counts elements, not bytes.
    EXPECT_EQ(viewWithoutBuffer(1000, Float64ArrayType)->mode(), FastMode);
    // Above 4 GiB of storage the decision fails without allocating.
    EXPECT_FALSE(viewWithoutBuffer((fourGiB >> 3) + 1, Float64ArrayType));
    EXPECT_FALSE(viewWithoutBuffer(std::numeric_limits<size_t>::max() / 4, Float64ArrayType));
}

TEST_F(ArrayBufferTest, AskingForTheBufferMaterialisesItOnce)
{
    for (size_t length : { size_t(3), size_t(1001) }) {
        SCOPED_TRACE(length);
        JSArrayBufferView* view = viewWithoutBuffer(length);
        auto* before = static_cast<uint8_t*>(view->vector());
        before[0] = 42;
        before[length - 1] = 43;
        ArrayBuffer* buffer = view->buffer();
        ASSERT_TRUE(buffer);
        EXPECT_EQ(view->mode(), BufferBackedMode);
        EXPECT_EQ(buffer->byteLength(), length);
        EXPECT_FALSE(buffer->isShared());
        EXPECT_FALSE(buffer->hasMaximumByteLength());
        EXPECT_EQ(view->vector(), buffer->data());
        // Fast elements move into the copy; oversize ones stay where they are.
        EXPECT_EQ(view->vector() == before, length > fastTypedArrayLengthLimit);
        EXPECT_EQ(static_cast<uint8_t*>(view->vector())[0], 42);
        EXPECT_EQ(static_cast<uint8_t*>(view->vector())[length - 1], 43);
        EXPECT_EQ(view->buffer(), buffer);
        JSArrayBuffer* wrapper = view->bufferWrapper(globalObject());
        ASSERT_TRUE(wrapper);
        EXPECT_EQ(wrapper->impl(), buffer);
        EXPECT_EQ(view->bufferWrapper(globalObject()), wrapper);
    }
}

TEST_F(ArrayBufferTest, ViewsOverResizableBuffersFollowTheLength)
{
    RefPtr<ArrayBuffer> buffer = ArrayBuffer::tryCreate(64, 1, 1024);
    ASSERT_TRUE(buffer);
    JSArrayBufferView* tracking = viewOver(buffer, 16, std::nullopt, Int32ArrayType);
    JSArrayBufferView* fixed = viewOver(buffer, 16, 2, Int32ArrayType);
    EXPECT_EQ(tracking->mode(), ResizableTrackingMode);
    EXPECT_EQ(fixed->mode(), ResizableMode);

    struct Case {
        size_t byteLength;
        std::optional<size_t> trackingLength;
        std::optional<size_t> fixedLength;
    };
    const Case cases[] = {
        { 64, 12, 2 },
        { 27, 2, 2 },
        { 24, 2, 2 },
        { 23, 1, std::nullopt },
        { 16, 0, std::nullopt },
        { 15, std::nullopt, std::nullopt },
        { 0, std::nullopt, std::nullopt },
    };
    for (auto& entry : cases) {
        SCOPED_TRACE(entry.byteLength);
        ASSERT_TRUE(buffer->resize(vm(), entry.byteLength));
        std::optional<size_t> cache;
        EXPECT_EQ(isIntegerIndexedObjectOutOfBounds(tracking, cache), !entry.trackingLength);
        EXPECT_EQ(cache, entry.byteLength);
        EXPECT_EQ(integerIndexedObjectLength(tracking, cache), entry.trackingLength);
        std::optional<size_t> fixedCache;
        EXPECT_EQ(integerIndexedObjectLength(fixed, fixedCache), entry.fixedLength);
    }

    RefPtr<ArrayBuffer> growable = ArrayBuffer::tryCreateGrowableShared(&vm(), 8, 1, 64);
    EXPECT_EQ(viewOver(growable, 0, std::nullopt)->mode(), GrowableSharedTrackingMode);
    EXPECT_EQ(viewOver(growable, 0, 4)->mode(), GrowableSharedMode);
}

TEST_F(ArrayBufferTest, ToIndex)
{
    struct Case {
        JSValue value;
        size_t index;
        const char* error;
    };
    const Case cases[] = {
        { jsUndefined(), 0, "" },
        { jsNumber(std::nan("")), 0, "" },
        { jsNumber(-0.0), 0, "" },
        { jsNumber(-0.5), 0, "" },
        { jsBoolean(true), 1, "" },
        { jsNumber(1.9), 1, "" },
        { jsNull(), 0, "" },
        { jsNumber(7), 7, "" },
        { jsNumber(9007199254740991.0), 9007199254740991ull, "" },
        { jsNumber(-1), 0, "length cannot be negative" },
        { jsNumber(-1.5), 0, "length cannot be negative" },
        { jsNumber(9007199254740992.0), 0, "length larger than (2 ** 53) - 1" },
        { jsNumber(std::numeric_limits<double>::infinity()), 0, "length larger than (2 ** 53) - 1" },
        { jsNumber(-std::numeric_limits<double>::infinity()), 0, "length cannot be negative" },
    };
    for (auto& entry : cases) {
        SCOPED_TRACE(entry.error);
        SCOPED_TRACE(entry.index);
        EXPECT_EQ(toIndex(globalObject(), entry.value, "length"_s), entry.index);
        EXPECT_EQ(exceptionMessage(), entry.error);
        vm().clearPendingException();
    }
}

// In-place additions: inline slots first, then out-of-line offsets from 64,
// with the out-of-line capacity growing 0, 4, 8, 16.
TEST_F(ArrayBufferTest, InPlaceAdditionOffsets)
{
    JSObject* object = plainObject(JSValue(globalObject()->objectPrototype()), 6);
    Structure* structure = object->structure();
    std::vector<unsigned> capacities;
    for (unsigned i = 0; i < 20; ++i) {
        std::string key = "p" + std::to_string(i);
        object->putDirectWithoutTransition(vm(), name(key.c_str()), jsNumber(i), 0);
        EXPECT_EQ(object->structure(), structure);
        PropertyOffset expected = i < 6 ? static_cast<PropertyOffset>(i) : static_cast<PropertyOffset>(64 + i - 6);
        unsigned attributes;
        EXPECT_EQ(structure->get(vm(), name(key.c_str()).impl(), attributes), expected) << key;
        capacities.push_back(structure->outOfLineCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<unsigned> { 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16 }));
    for (unsigned i = 0; i < 20; ++i)
        EXPECT_EQ(object->getDirect(vm(), name(("p" + std::to_string(i)).c_str())), jsNumber(i));
}

TEST(OpaqueRootSet, ConcurrentAddsOfOneAddressAnswerTrueOnce)
{
    for (unsigned round = 0; round < 20; ++round) {
        ConcurrentPointerSet set;
        int target;
        std::atomic<unsigned> trues { 0 };
        std::atomic<bool> go { false };
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                if (set.add(&target))
                    ++trues;
            });
        }
        go = true;
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(trues.load(), 1u);
    }
}

} // namespace
} // namespace ZVN
