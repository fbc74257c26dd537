#include "runtime/typedarray/JSTypedArrayOf.h"

#include "heap/SlotVisitor.h"
#include "ktl/number/NumberToText.h"
#include "ktl/text/StringConcatenate.h"
#include "ktl/threading/Locker.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/typedarray/TypedArrayIndexNames.h"
#include "runtime/typedarray/TypedArraySpaces.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

using namespace KTL::StringLiterals;

namespace {

constexpr ASCIILiteral notATypedArrayMessage = "Argument needs to be a typed array."_s;
constexpr ASCIILiteral detachedOrOutOfBoundsMessage = "Underlying ArrayBuffer has been detached from the view or out-of-bounds"_s;
constexpr ASCIILiteral readOnlyAssignmentMessage = "Attempted to assign to readonly property."_s;

// The receiver of a put is the view itself, or the global proxy standing for
// it.
bool isSameReceiver(JSValue receiver, JSObject* view)
{
    if (receiver == JSValue(view))
        return true;
    if (!receiver.isCell() || receiver.asCell()->type() != GlobalProxyType)
        return false;
    return asObject(receiver)->inlineStorage()[0] == JSValue(view);
}

// Whether the view has an element at the index now: attached, with the
// index below its current length. Inlined, so that each view class keeps its
// own bounds check.
template<typename View>
ALWAYS_INLINE bool hasElementAt(const View* view, uint64_t index)
{
    return !view->isDetached() && view->inBounds(index);
}

} // namespace

template<typename Adaptor>
JSTypedArrayOf<Adaptor>* JSTypedArrayOf<Adaptor>::createWithPolicy(JSGlobalObject* globalObject, Structure* structure, size_t length, ZeroingPolicy policy)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    RELEASE_ASSERT(structure && structure->typeInfoType() == typeForTypedArrayType(typedArrayType));
    ConstructionContext context(vm, structure, length, bytesPerElement, policy);
    if (!context) {
        throwOutOfMemoryError(globalObject, scope);
        return nullptr;
    }
    void* memory = vm.heapClient.allocateCell<classSpaceForTypedArrayType(typedArrayType), JSTypedArrayOf>();
    auto* view = new (memory) JSTypedArrayOf(vm, context);
    // A cell allocated black while marking runs must be revisited for its
    // storage.
    vm.heap.writeBarrier(view);
    view->finishCreation(vm);
    return view;
}

template<typename Adaptor>
JSTypedArrayOf<Adaptor>* JSTypedArrayOf<Adaptor>::create(JSGlobalObject* globalObject, Structure* structure, size_t length)
{
    return createWithPolicy(globalObject, structure, length, ZeroingPolicy::ZeroFill);
}

template<typename Adaptor>
JSTypedArrayOf<Adaptor>* JSTypedArrayOf<Adaptor>::createUninitialized(JSGlobalObject* globalObject, Structure* structure, size_t length)
{
    return createWithPolicy(globalObject, structure, length, ZeroingPolicy::LeaveUninitialized);
}

template<typename Adaptor>
auto JSTypedArrayOf<Adaptor>::valueToNative(JSGlobalObject* globalObject, JSValue value) -> ElementType
{
    if constexpr (isBigIntType) {
        JSValue bigInt = value.toBigInt(globalObject);
        if (!bigInt.isHeapBigInt())
            return 0;
        auto* cell = static_cast<JSBigInt*>(bigInt.asCell());
        if constexpr (std::is_signed_v<ElementType>)
            return JSBigInt::toBigInt64(cell);
        else
            return JSBigInt::toBigUInt64(cell);
    } else {
        if (LIKELY(value.isInt32()))
            return Adaptor::fromInt32(value.asInt32());
        if (LIKELY(value.isDouble()))
            return Adaptor::fromDouble(value.asDouble());
        return Adaptor::fromDouble(value.toNumber(globalObject));
    }
}

template<typename Adaptor>
JSValue JSTypedArrayOf<Adaptor>::nativeToValue(JSGlobalObject* globalObject, ElementType element)
{
    if constexpr (isBigIntType) {
        bool negative = element < 0;
        uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(element) : static_cast<uint64_t>(element);
        JSBigInt* bigInt = JSBigInt::createFromDigit(globalObject, magnitude, negative);
        return bigInt ? JSValue(bigInt) : JSValue();
    } else {
        return Adaptor::toJSValue(element);
    }
}

template<typename Adaptor>
bool JSTypedArrayOf<Adaptor>::convertAndStore(JSGlobalObject* globalObject, uint64_t index, JSValue value)
{
    ThrowScope scope(globalObject->vm());
    ElementType element = valueToNative(globalObject, value);
    // Services pending traps even when no script ran.
    RETURN_IF_EXCEPTION(scope, false);
    // The conversion may have detached or resized the buffer.
    if (isDetached())
        return true;
    if (!inBounds(index))
        return false;
    setIndexQuicklyToNativeValue(index, element);
    return true;
}

template<typename Adaptor>
bool JSTypedArrayOf<Adaptor>::fillSlotWithElement(JSGlobalObject* globalObject, uint64_t index, PropertySlot& slot)
{
    JSValue value;
    if constexpr (isBigIntType) {
        ThrowScope scope(globalObject->vm());
        value = nativeToValue(globalObject, getIndexQuicklyAsNativeValue(index));
        RETURN_IF_EXCEPTION(scope, false);
        if (!value)
            return false;
    } else
        value = getIndexQuickly(index);
    slot.setValue(this, PropertyAttribute::None, value, invalidOffset);
    slot.disableCaching();
    return true;
}

template<typename Adaptor>
bool JSTypedArrayOf<Adaptor>::put(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    auto* view = static_cast<JSTypedArrayOf*>(cell);
    TypedArrayName classified = classifyTypedArrayName(name);
    switch (classified.kind) {
    case TypedArrayNameKind::Ordinary:
        return JSObject::put(cell, globalObject, name, value, slot);
    case TypedArrayNameKind::ArrayIndex:
    case TypedArrayNameKind::LargeIndex:
        if (isSameReceiver(slot.thisValue(), view)) {
            // Out of bounds, detached and throwing stores all answer true.
            view->convertAndStore(globalObject, classified.index, value);
            return true;
        }
        if (!hasElementAt(view, classified.index))
            return true;
        // Another receiver (Reflect.set with a receiver): the ordinary set,
        // which finds the element as a writable data property of the view
        // and so gives the receiver the value, unconverted.
        return ordinarySetWithHolder(globalObject, view, name, value, slot.thisValue(), slot.isStrictMode());
    case TypedArrayNameKind::InvalidNumeric:
        if (!isSameReceiver(slot.thisValue(), view))
            return true;
        // The value is converted for its effects and dropped.
        if constexpr (isBigIntType) {
            ThrowScope scope(globalObject->vm());
            value.toBigInt(globalObject);
            RETURN_IF_EXCEPTION(scope, true);
        } else if (value.isCell())
            value.asCell()->toNumber(globalObject);
        return true;
    }
    RELEASE_ASSERT_NOT_REACHED();
}

template<typename Adaptor>
bool JSTypedArrayOf<Adaptor>::putIndex(JSCell* cell, JSGlobalObject* globalObject, uint32_t index, JSValue value, bool)
{
    static_cast<JSTypedArrayOf*>(cell)->convertAndStore(globalObject, index, value);
    return true;
}

template<typename Adaptor>
bool JSTypedArrayOf<Adaptor>::getOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, PropertySlot& slot)
{
    auto* view = static_cast<JSTypedArrayOf*>(object);
    TypedArrayName classified = classifyTypedArrayName(name);
    switch (classified.kind) {
    case TypedArrayNameKind::ArrayIndex:
    case TypedArrayNameKind::LargeIndex:
        if (!hasElementAt(view, classified.index))
            return false;
        return view->fillSlotWithElement(globalObject, classified.index, slot);
    case TypedArrayNameKind::InvalidNumeric:
        return false;
    case TypedArrayNameKind::Ordinary:
        return JSObject::getOwnProperty(object, globalObject, name, slot);
    }
    RELEASE_ASSERT_NOT_REACHED();
}

template<typename Adaptor>
bool JSTypedArrayOf<Adaptor>::getOwnIndex(JSObject* object, JSGlobalObject* globalObject, uint32_t index, PropertySlot& slot)
{
    auto* view = static_cast<JSTypedArrayOf*>(object);
    if (!hasElementAt(view, index))
        return false;
    return view->fillSlotWithElement(globalObject, index, slot);
}

template<typename Adaptor>
bool JSTypedArrayOf<Adaptor>::deleteIndex(JSCell* cell, JSGlobalObject*, uint32_t index)
{
    auto* view = static_cast<JSTypedArrayOf*>(cell);
    // An existing element cannot be deleted; any other index is absent.
    return !hasElementAt(view, index);
}

template<typename Adaptor>
bool JSTypedArrayOf<Adaptor>::deleteProperty(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, DeletePropertySlot& slot)
{
    auto* view = static_cast<JSTypedArrayOf*>(cell);
    TypedArrayName classified = classifyTypedArrayName(name);
    switch (classified.kind) {
    case TypedArrayNameKind::ArrayIndex:
    case TypedArrayNameKind::LargeIndex:
        return !hasElementAt(view, classified.index);
    case TypedArrayNameKind::InvalidNumeric:
        return true;
    case TypedArrayNameKind::Ordinary:
        return JSObject::deleteProperty(cell, globalObject, name, slot);
    }
    RELEASE_ASSERT_NOT_REACHED();
}

template<typename Adaptor>
void JSTypedArrayOf<Adaptor>::ownKeys(JSObject* object, JSGlobalObject* globalObject, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    auto* view = static_cast<JSTypedArrayOf*>(object);
    if (names.includeStringProperties()) {
        // Read once: making names runs no script.
        size_t length = view->length();
        VM& vm = globalObject->vm();
        for (size_t i = 0; i < length; ++i) {
            if (i <= 0xffffffffu)
                names.add(Identifier::from(vm, static_cast<unsigned>(i)));
            else
                names.add(Identifier::from(vm, static_cast<double>(i)));
        }
    }
    JSObject::getOwnNonIndexPropertyNames(object, globalObject, names, mode);
}

template<typename Adaptor>
void JSTypedArrayOf<Adaptor>::rejectDefineAtIndex(ASCIILiteral message, bool throwException, JSGlobalObject* globalObject, ThrowScope& scope, uint64_t index)
{
    if (!throwException)
        return;
    LChar digits[20];
    LChar* end = digits + sizeof(digits);
    LChar* start = KTL::writeDecimalDigitsBackward(end, index);
    // makeString ends the process when the text cannot be had.
    throwTypeError(globalObject, scope, makeString(message, std::span<const LChar>(start, end)));
}

template<typename Adaptor>
bool JSTypedArrayOf<Adaptor>::defineOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, const PropertyDescriptor& descriptor, bool throwException)
{
    auto* view = static_cast<JSTypedArrayOf*>(object);
    ThrowScope scope(globalObject->vm());
    TypedArrayName classified = classifyTypedArrayName(name);
    switch (classified.kind) {
    case TypedArrayNameKind::Ordinary:
        return JSObject::defineOwnProperty(object, globalObject, name, descriptor, throwException);
    case TypedArrayNameKind::InvalidNumeric:
        if (throwException)
            throwTypeError(globalObject, scope, "Attempting to store canonical numeric string property on a typed array"_s);
        return false;
    case TypedArrayNameKind::ArrayIndex:
    case TypedArrayNameKind::LargeIndex:
        break;
    }
    uint64_t index = classified.index;
    auto reject = [&](ASCIILiteral message) {
        rejectDefineAtIndex(message, throwException, globalObject, scope, index);
        return false;
    };
    if (view->isDetached()) {
        if (throwException)
            throwTypeError(globalObject, scope, detachedOrOutOfBoundsMessage);
        return false;
    }
    if (!view->inBounds(index))
        return reject("Attempting to store out-of-bounds property on a typed array at index: "_s);
    if (descriptor.isAccessorDescriptor())
        return reject("Attempting to store accessor property on a typed array at index: "_s);
    if (descriptor.configurablePresent() && !descriptor.configurable())
        return reject("Attempting to store non-configurable property on a typed array at index: "_s);
    if (descriptor.enumerablePresent() && !descriptor.enumerable())
        return reject("Attempting to store non-enumerable property on a typed array at index: "_s);
    if (descriptor.writablePresent() && !descriptor.writable())
        return reject("Attempting to store non-writable property on a typed array at index: "_s);
    // A conversion that throws, detaches or shrinks stores nothing; the
    // definition still answers true.
    if (descriptor.value())
        view->convertAndStore(globalObject, index, descriptor.value());
    return true;
}

template<typename Adaptor>
size_t JSTypedArrayOf<Adaptor>::memoryFootprint(JSCell* cell)
{
    auto* view = static_cast<JSTypedArrayOf*>(cell);
    size_t size = JSObject::memoryFootprint(cell);
    ViewMode mode = view->mode();
    if ((mode == FastMode && view->vector()) || mode == OversizeMode)
        size += view->storedLength() * bytesPerElement;
    return size;
}

namespace {

struct ViewStorageSnapshot {
    ViewMode mode;
    void* vector;
    size_t length;
};

// The three fields together, as materialisation and detaching change them
// under the same lock.
ViewStorageSnapshot snapshotStorage(JSArrayBufferView* view)
{
    KTL::Locker locker { view->cellLock() };
    return { view->mode(), view->vector(), view->storedLength() };
}

void markViewStorage(JSArrayBufferView* view, AbstractSlotVisitor& visitor, unsigned bytesPerElement)
{
    ViewStorageSnapshot storage = snapshotStorage(view);
    RELEASE_ASSERT_WITH_MESSAGE(!(storage.mode & viewModeDataViewBit), "a typed array class met a DataView mode");
    if (storage.mode == FastMode && storage.vector)
        visitor.markAuxiliaryCell(storage.vector);
    else if (storage.mode == OversizeMode)
        visitor.countExtraMemory(storage.length * bytesPerElement);
    // Views over a buffer: the buffer reports its own memory.
}

} // namespace

template<typename Adaptor>
void JSTypedArrayOf<Adaptor>::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSArrayBufferView::markChildren(cell, visitor);
    markViewStorage(static_cast<JSArrayBufferView*>(cell), visitor, bytesPerElement);
}

template<typename Adaptor>
void JSTypedArrayOf<Adaptor>::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSArrayBufferView::markChildrenAbstract(cell, visitor);
    markViewStorage(static_cast<JSArrayBufferView*>(cell), visitor, bytesPerElement);
}

template<typename Adaptor>
bool JSResizableTypedArrayOf<Adaptor>::preventExtensions(JSObject* object, JSGlobalObject* globalObject)
{
    // Length-tracking or over a resizable non-shared buffer: elements may
    // come and go, so the object must stay extensible.
    if (static_cast<JSResizableTypedArrayOf*>(object)->mode() & (viewModeLengthTrackingBit | viewModeResizableBit))
        return false;
    return JSObject::preventExtensions(object, globalObject);
}

#define ZVN_DEFINE_TYPED_ARRAY_INSTANCE(Name)                                                                                                                          \
    template<>                                                                                                                                                         \
    const ClassInfo JSTypedArrayOf<Name##Adaptor>::s_info = ZVN_CLASS_INFO(#Name "Array", &JSArrayBufferView::s_info, nullptr,                                         \
        cellTypeRange(Name##ArrayType, Name##ArrayType), JSTypedArrayOf<Name##Adaptor>);                                                                               \
    template<>                                                                                                                                                         \
    const ClassInfo JSResizableTypedArrayOf<Name##Adaptor>::s_info = ZVN_CLASS_INFO(#Name "Array", &JSTypedArrayOf<Name##Adaptor>::s_info, nullptr, noCellTypeRange(), \
        JSResizableTypedArrayOf<Name##Adaptor>);                                                                                                                       \
    template class JSTypedArrayOf<Name##Adaptor>;                                                                                                                      \
    template class JSResizableTypedArrayOf<Name##Adaptor>;
ZVN_FOR_EACH_TYPED_ARRAY_NAME(ZVN_DEFINE_TYPED_ARRAY_INSTANCE)
#undef ZVN_DEFINE_TYPED_ARRAY_INSTANCE

namespace {

struct TypedArrayRecords {
    const ClassInfo* plain;
    const ClassInfo* resizable;
};

#define ZVN_TYPED_ARRAY_RECORDS(Name) { JSTypedArrayOf<Name##Adaptor>::info(), JSResizableTypedArrayOf<Name##Adaptor>::info() },
constexpr TypedArrayRecords typedArrayRecords[] = { ZVN_FOR_EACH_TYPED_ARRAY_NAME(ZVN_TYPED_ARRAY_RECORDS) };
#undef ZVN_TYPED_ARRAY_RECORDS
static_assert(std::size(typedArrayRecords) == numberOfTypedArrayTypes);

} // namespace

const ClassInfo* typedArrayClassInfo(TypedArrayType type)
{
    RELEASE_ASSERT(type >= TypeInt8 && type <= TypeBigUint64);
    return typedArrayRecords[type - 1].plain;
}

const ClassInfo* resizableTypedArrayClassInfo(TypedArrayType type)
{
    RELEASE_ASSERT(type >= TypeInt8 && type <= TypeBigUint64);
    return typedArrayRecords[type - 1].resizable;
}

JSArrayBufferView* validateTypedArray(JSGlobalObject* globalObject, JSCell* cell)
{
    ThrowScope scope(globalObject->vm());
    if (!isTypedArrayType(cell->type())) {
        throwTypeError(globalObject, scope, notATypedArrayMessage);
        return nullptr;
    }
    auto* view = static_cast<JSArrayBufferView*>(cell);
    if (view->isDetached()) {
        throwTypeError(globalObject, scope, detachedOrOutOfBoundsMessage);
        return nullptr;
    }
    if (!view->isResizableOrGrowableShared())
        return view;
    RefPtr<ArrayBuffer> buffer = view->buffer();
    if (!buffer) {
        throwTypeError(globalObject, scope, detachedOrOutOfBoundsMessage);
        return nullptr;
    }
    size_t byteLength = buffer->byteLength();
    size_t offset = view->byteOffset();
    if (byteLength < offset || (!view->isLengthTracking() && byteLength - offset < view->storedLength() * view->elementSize())) {
        throwTypeError(globalObject, scope, detachedOrOutOfBoundsMessage);
        return nullptr;
    }
    return view;
}

JSArrayBufferView* validateTypedArrayValue(JSGlobalObject* globalObject, JSValue value)
{
    if (value.isCell() && isTypedArrayType(value.asCell()->type()))
        return validateTypedArray(globalObject, value.asCell());
    ThrowScope scope(globalObject->vm());
    throwTypeError(globalObject, scope, notATypedArrayMessage);
    return nullptr;
}

} // namespace ZVN
