#include "runtime/buffers/JSArrayBufferView.h"

#include "heap/DeferGC.h"
#include "heap/HeapCrash.h"
#include "heap/SlotVisitor.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/text/StringConcatenate.h"
#include "ktl/threading/Locker.h"
#include "runtime/buffers/JSArrayBuffer.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/IndexingType.h"
#include "runtime/object/Structure.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/typedarray/TypedArraySpaces.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cmath>
#include <cstring>
#include <new>

namespace ZVN {

const ClassInfo JSArrayBufferView::s_info = ZVN_CLASS_INFO("ArrayBufferView", &JSObject::s_info, nullptr, cellTypeRange(Int8ArrayType, DataViewType), JSArrayBufferView);

// A DataView keeps its buffer in the word after the mode.
static constexpr ptrdiff_t dataViewBufferOffset = 48;

unsigned elementSizeForType(JSType type)
{
    switch (type) {
    case Int16ArrayType:
    case Uint16ArrayType:
    case Float16ArrayType:
        return 2;
    case Int32ArrayType:
    case Uint32ArrayType:
    case Float32ArrayType:
        return 4;
    case Float64ArrayType:
    case BigInt64ArrayType:
    case BigUint64ArrayType:
        return 8;
    default:
        return 1;
    }
}

JSArrayBufferView::ConstructionContext::ConstructionContext(VM& vm, Structure* structure, size_t length, unsigned elementSize, ZeroingPolicy policy)
    : m_length(length)
{
    if (length <= fastTypedArrayLengthLimit) {
        size_t size = (length * elementSize + 7) & ~static_cast<size_t>(7);
        void* vector = vm.heap.primitiveDizizuviAuxiliarySpace.allocate(size ? size : 8, AllocationFailureMode::ReturnNull);
        if (!vector)
            return;
        if (policy == ZeroingPolicy::ZeroFill && size)
            memset(vector, 0, size);
        m_structure = structure;
        m_vector = vector;
        m_mode = FastMode;
        return;
    }
    size_t size;
    if (__builtin_mul_overflow(length, static_cast<size_t>(elementSize), &size) || size > maxArrayBufferByteLength)
        return;
    void* vector = KTL::tryMalloc(size).get();
    if (!vector)
        return;
    if (policy == ZeroingPolicy::ZeroFill)
        memset(vector, 0, size);
    if (size >= 257)
        vm.heap.reportExtraMemoryAllocated(nullptr, size);
    m_structure = structure;
    m_vector = vector;
    m_mode = OversizeMode;
}

JSArrayBufferView::ConstructionContext::ConstructionContext(VM& vm, Structure* structure, RefPtr<ArrayBuffer>& buffer, size_t byteOffset, std::optional<size_t> length)
    : m_structure(structure)
    , m_length(length.value_or(0))
    , m_byteOffset(byteOffset)
    , m_mode(BufferBackedMode)
{
    if (buffer->hasMaximumByteLength()) {
        if (buffer->isShared())
            m_mode = length ? GrowableSharedMode : GrowableSharedTrackingMode;
        else
            m_mode = length ? ResizableMode : ResizableTrackingMode;
    }
    m_vector = static_cast<uint8_t*>(buffer->data()) + byteOffset;
    void* word = vm.heap.auxiliarySpace.allocate(16, AllocationFailureMode::ReturnNull);
    if (!word)
        crashBecauseMemoryIsExhausted("runtime/JSArrayBufferView", __LINE__, __PRETTY_FUNCTION__);
    *static_cast<ArrayBuffer**>(word) = buffer.get();
    m_butterfly = reinterpret_cast<Butterfly*>(static_cast<char*>(word) + 8);
}

JSArrayBufferView::ConstructionContext::ConstructionContext(Structure* structure, ArrayBuffer& buffer, size_t byteOffset, size_t length, ViewMode mode)
    : m_structure(structure)
    , m_vector(static_cast<uint8_t*>(buffer.data()) + byteOffset)
    , m_length(length)
    , m_byteOffset(byteOffset)
    , m_mode(mode)
{
    RELEASE_ASSERT(mode & viewModeDataViewBit);
}

JSArrayBufferView::JSArrayBufferView(VM& vm, ConstructionContext& context)
    : JSObject(vm, context.structure(), context.butterfly())
    , m_vector(context.vector())
    , m_length(context.length())
    , m_byteOffset(context.byteOffset())
    , m_mode(context.mode())
{
}

// A cell in the space of the view's kind, cleared over the view's fields
// (a DataView's buffer word included).
static void* allocateViewCell(VM& vm, JSType cellType)
{
    switch (static_cast<TypedArrayType>(cellType - Int8ArrayType + 1)) {
#define ZVN_ALLOCATE_VIEW_CELL(type) \
    case type:                       \
        return vm.heapClient.allocateCell<classSpaceForTypedArrayType(type), JSArrayBufferView>();
        ZVN_ALLOCATE_VIEW_CELL(TypeInt8)
        ZVN_ALLOCATE_VIEW_CELL(TypeUint8)
        ZVN_ALLOCATE_VIEW_CELL(TypeUint8Clamped)
        ZVN_ALLOCATE_VIEW_CELL(TypeInt16)
        ZVN_ALLOCATE_VIEW_CELL(TypeUint16)
        ZVN_ALLOCATE_VIEW_CELL(TypeInt32)
        ZVN_ALLOCATE_VIEW_CELL(TypeUint32)
        ZVN_ALLOCATE_VIEW_CELL(TypeFloat16)
        ZVN_ALLOCATE_VIEW_CELL(TypeFloat32)
        ZVN_ALLOCATE_VIEW_CELL(TypeFloat64)
        ZVN_ALLOCATE_VIEW_CELL(TypeBigInt64)
        ZVN_ALLOCATE_VIEW_CELL(TypeBigUint64)
#undef ZVN_ALLOCATE_VIEW_CELL
    case TypeDataView: {
        static_assert(dataViewBufferOffset + 8 <= classSpaceCellSize(ClassSpace::JSDataView));
        void* memory = vm.heapClient.allocateCell<ClassSpace::JSDataView, JSArrayBufferView>();
        memset(static_cast<char*>(memory) + dataViewBufferOffset, 0, 8);
        return memory;
    }
    case NotTypedArray:
        break;
    }
    RELEASE_ASSERT_NOT_REACHED();
}

JSArrayBufferView* JSArrayBufferView::create(VM& vm, ConstructionContext& context)
{
    RELEASE_ASSERT(context);
    void* memory = allocateViewCell(vm, context.structure()->typeInfoType());
    auto* view = new (memory) JSArrayBufferView(vm, context);
    view->finishCreation(vm);
    return view;
}

JSArrayBufferView* JSArrayBufferView::createDataView(VM& vm, ConstructionContext& context, ArrayBuffer& buffer)
{
    RELEASE_ASSERT(context && (context.mode() & viewModeDataViewBit));
    void* memory = allocateViewCell(vm, context.structure()->typeInfoType());
    auto* view = new (memory) JSArrayBufferView(vm, context);
    *reinterpret_cast<ArrayBuffer**>(reinterpret_cast<char*>(view) + dataViewBufferOffset) = &buffer;
    // A cell allocated black while marking runs must be revisited.
    vm.heap.writeBarrier(view);
    view->finishCreation(vm);
    return view;
}

Structure* JSArrayBufferView::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype, JSType type)
{
    RELEASE_ASSERT(type >= Int8ArrayType && type <= DataViewType);
    return Structure::create(vm, globalObject, prototype, TypeInfo(type), info(), NonArray, 0);
}

ArrayBuffer* JSArrayBufferView::existingBufferInButterfly() const
{
    Butterfly* butterfly = butterflyConcurrently();
    if (!butterfly)
        return nullptr;
    return *reinterpret_cast<ArrayBuffer* const*>(reinterpret_cast<const char*>(butterfly) + Butterfly::offsetOfArrayBuffer());
}

static ArrayBuffer* dataViewBuffer(const JSArrayBufferView* view)
{
    return *reinterpret_cast<ArrayBuffer* const*>(reinterpret_cast<const char*>(view) + dataViewBufferOffset);
}

void JSArrayBufferView::finishCreation(VM& vm)
{
    switch (mode()) {
    case FastMode:
        return;
    case OversizeMode:
        // The storage is the view's own until a buffer adopts it.
        vm.heap.addFinalizer(this, [](JSCell* cell) {
            auto* view = static_cast<JSArrayBufferView*>(cell);
            if (view->mode() == OversizeMode)
                KTL::freeMemory(view->vector());
        });
        return;
    case BufferBackedMode:
    case GrowableSharedMode:
    case GrowableSharedTrackingMode:
    case ResizableMode:
    case ResizableTrackingMode:
        vm.heap.addArrayBufferReference(this, existingBufferInButterfly(), 0);
        return;
    case DataViewFixedMode:
    case DataViewGrowableSharedMode:
    case DataViewGrowableSharedTrackingMode:
    case DataViewResizableMode:
    case DataViewResizableTrackingMode:
        vm.heap.addArrayBufferReference(this, dataViewBuffer(this), 0);
        return;
    }
    RELEASE_ASSERT_NOT_REACHED();
}

ArrayBuffer* JSArrayBufferView::buffer()
{
    switch (mode()) {
    case FastMode:
    case OversizeMode:
        return materializeBuffer();
    case BufferBackedMode:
    case GrowableSharedMode:
    case GrowableSharedTrackingMode:
    case ResizableMode:
    case ResizableTrackingMode:
        return existingBufferInButterfly();
    case DataViewFixedMode:
    case DataViewGrowableSharedMode:
    case DataViewGrowableSharedTrackingMode:
    case DataViewResizableMode:
    case DataViewResizableTrackingMode:
        return dataViewBuffer(this);
    }
    return nullptr;
}

ArrayBuffer* JSArrayBufferView::materializeBuffer()
{
    VM& vm = structure()->realm()->vm();
    DeferGC deferGC(vm.heap);
    Structure* structure = this->structure();
    RELEASE_ASSERT(!(structure->indexingModeIncludingHistory() & IndexingShapeMask));
    ViewMode currentMode = mode();
    RELEASE_ASSERT(!(currentMode & viewModeTypedArrayWithBufferBit));

    size_t byteLength = storedLength() * elementSize();
    RefPtr<ArrayBuffer> buffer;
    if (currentMode == OversizeMode)
        buffer = ArrayBuffer::createAdoptingMemory(vector(), byteLength);
    else {
        RELEASE_ASSERT(currentMode == FastMode);
        buffer = ArrayBuffer::tryCreateCopy({ static_cast<const uint8_t*>(vector()), byteLength });
        if (!buffer)
            return nullptr;
    }

    Butterfly* butterfly = Butterfly::createOrGrowStorage(this->butterfly(), vm, this, structure, structure->outOfLineCapacity(), false, 0, 0);
    RELEASE_ASSERT(butterfly);
    setButterfly(vm, butterfly);

    {
        KTL::Locker locker { cellLock() };
        *reinterpret_cast<ArrayBuffer**>(reinterpret_cast<char*>(butterfly) + Butterfly::offsetOfArrayBuffer()) = buffer.get();
        m_vector.store(buffer->data(), std::memory_order_release);
        m_mode.store(BufferBackedMode, std::memory_order_release);
    }
    vm.heap.addArrayBufferReference(this, buffer.get(), 0);
    // The heap's reference now keeps the buffer; the temporary one goes.
    return buffer.get();
}

JSArrayBuffer* JSArrayBufferView::bufferWrapper(JSGlobalObject* globalObject)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    ArrayBuffer* buffer = this->buffer();
    if (!buffer) {
        throwOutOfMemoryError(globalObject, throwScope);
        return nullptr;
    }
    return vm.arrayBufferWrapperController.toJS(globalObject, structure()->realm(), *buffer);
}

void JSArrayBufferView::markDetached()
{
    KTL::Locker locker { cellLock() };
    RELEASE_ASSERT(hasArrayBuffer());
    ArrayBuffer* buffer = (mode() & viewModeDataViewBit) ? dataViewBuffer(this) : existingBufferInButterfly();
    RELEASE_ASSERT(!buffer || !buffer->isShared());
    m_vector.store(nullptr, std::memory_order_release);
    m_length.store(0, std::memory_order_release);
    m_byteOffset = 0;
    if (JSGlobalObject* realm = structure()->realm()) {
        InlineWatchpointSet& set = InlineWatchpointSet::fromWord(realm->arrayBufferDetachWatchpointWord());
        if (set.state() == IsWatched)
            set.fireAll(realm->vm(), "ArrayBuffer detached");
    }
}

void JSArrayBufferView::updateVectorAfterMove(void* newData)
{
    KTL::Locker locker { cellLock() };
    if (vector())
        m_vector.store(static_cast<uint8_t*>(newData) + m_byteOffset, std::memory_order_release);
}

void JSArrayBufferView::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSObject::markChildren(cell, visitor);
    auto* view = static_cast<JSArrayBufferView*>(cell);
    if (!view->hasArrayBuffer())
        return;
    ArrayBuffer* buffer = (view->mode() & viewModeDataViewBit) ? dataViewBuffer(view) : view->existingBufferInButterfly();
    RELEASE_ASSERT(buffer);
    visitor.addOpaqueRoot(buffer);
}

void JSArrayBufferView::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSObject::markChildrenAbstract(cell, visitor);
}

bool isIntegerIndexedObjectOutOfBounds(JSArrayBufferView* view, std::optional<size_t>& byteLengthCache)
{
    if (view->isDetached())
        return true;
    if (!view->isResizableOrGrowableShared())
        return false;
    RefPtr<ArrayBuffer> buffer = view->buffer();
    if (!buffer)
        return true;
    if (!byteLengthCache)
        byteLengthCache = buffer->byteLength();
    size_t byteLength = *byteLengthCache;
    size_t offset = view->byteOffset();
    if (byteLength < offset)
        return true;
    if (!view->isLengthTracking() && byteLength - offset < view->storedLength() * view->elementSize())
        return true;
    return false;
}

std::optional<size_t> integerIndexedObjectLength(JSArrayBufferView* view, std::optional<size_t>& byteLengthCache)
{
    if (isIntegerIndexedObjectOutOfBounds(view, byteLengthCache))
        return std::nullopt;
    if (view->isLengthTracking()) {
        RefPtr<ArrayBuffer> buffer = view->buffer();
        if (!buffer)
            return std::nullopt;
        if (!byteLengthCache)
            byteLengthCache = buffer->byteLength();
        return (*byteLengthCache - view->byteOffset()) / view->elementSize();
    }
    return view->storedLength();
}

size_t JSArrayBufferView::lengthOfChangeableView() const
{
    std::optional<size_t> byteLengthCache;
    return integerIndexedObjectLength(const_cast<JSArrayBufferView*>(this), byteLengthCache).value_or(0);
}

static size_t throwIndexError(JSGlobalObject* globalObject, ThrowScope& throwScope, ASCIILiteral name, ASCIILiteral suffix)
{
    String message = makeString(name, suffix);
    throwException(globalObject, throwScope, createError(globalObject, ErrorType::RangeError, message));
    return 0;
}

size_t toIndex(JSGlobalObject* globalObject, JSValue value, ASCIILiteral name)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    if (value.isInt32()) {
        int32_t integer = value.asInt32();
        if (integer < 0)
            return throwIndexError(globalObject, throwScope, name, " cannot be negative"_s);
        return static_cast<size_t>(integer);
    }
    double number = value.toNumber(globalObject);
    if (vm.hasPendingException())
        return 0;
    number = std::isnan(number) ? 0 : std::trunc(number);
    if (number == 0)
        return 0;
    if (number < 0)
        return throwIndexError(globalObject, throwScope, name, " cannot be negative"_s);
    if (number > 9007199254740991.0)
        return throwIndexError(globalObject, throwScope, name, " larger than (2 ** 53) - 1"_s);
    return static_cast<size_t>(number);
}

} // namespace ZVN
