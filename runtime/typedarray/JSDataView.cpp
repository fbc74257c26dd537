// DataView objects, their constructor and DataView.prototype: creation over
// a buffer, the byte length rule, the buffer, byteOffset and byteLength
// accessors, and the get and set methods of every element type in either
// byte order.

#include "interpreter/CallFrame.h"
#include "runtime/buffers/JSArrayBuffer.h"
#include "runtime/buffers/JSArrayBufferView.h"
#include "runtime/error/Error.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/LazyClassSlot.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/typedarray/JSTypedArrayClasses.h"
#include "runtime/typedarray/JSTypedArrayOf.h"
#include "runtime/typedarray/TypedArrayAdaptors.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cstring>
#include <type_traits>

namespace ZVN {

namespace {

constexpr ASCIILiteral detachedMessage = "Underlying ArrayBuffer has been detached from the view or out-of-bounds"_s;

JSArrayBufferView* dataViewOf(JSValue value)
{
    if (!value.isCell() || value.asCell()->type() != DataViewType)
        return nullptr;
    return static_cast<JSArrayBufferView*>(value.asCell());
}

// An int32 below 2^31, a double above.
JSValue lengthValue(size_t length)
{
    return length < 0x80000000u ? jsNumber(static_cast<int32_t>(length)) : jsNumber(static_cast<double>(length));
}

template<typename Word>
Word byteSwapped(Word word)
{
    if constexpr (sizeof(Word) == 2)
        return __builtin_bswap16(word);
    else if constexpr (sizeof(Word) == 4)
        return __builtin_bswap32(word);
    else
        return __builtin_bswap64(word);
}

template<size_t size>
using UnsignedWord = std::conditional_t<size == 1, uint8_t, std::conditional_t<size == 2, uint16_t, std::conditional_t<size == 4, uint32_t, uint64_t>>>;

// The element's bytes at the view's vector plus index, in the requested
// order (this machine is little-endian). Any alignment.
template<typename Element>
Element readElement(const uint8_t* at, bool littleEndian)
{
    UnsignedWord<sizeof(Element)> word;
    memcpy(&word, at, sizeof(word));
    if constexpr (sizeof(Element) > 1) {
        if (!littleEndian)
            word = byteSwapped(word);
    }
    Element element;
    memcpy(&element, &word, sizeof(element));
    return element;
}

template<typename Element>
void writeElement(uint8_t* at, Element element, bool littleEndian)
{
    UnsignedWord<sizeof(Element)> word;
    memcpy(&word, &element, sizeof(word));
    if constexpr (sizeof(Element) > 1) {
        if (!littleEndian)
            word = byteSwapped(word);
    }
    memcpy(at, &word, sizeof(word));
}

// The checks both families make once their arguments are converted: the
// view measured once, then the element's bounds. Null with the error thrown.
uint8_t* elementAddress(JSGlobalObject* globalObject, ThrowScope& scope, JSArrayBufferView* view, size_t index, size_t elementSize)
{
    std::optional<size_t> cache;
    std::optional<size_t> viewSize = JSDataView::viewByteLength(view, cache);
    if (!viewSize) {
        throwTypeError(globalObject, scope, detachedMessage);
        return nullptr;
    }
    if (*viewSize < elementSize || index > *viewSize - elementSize) {
        throwException(globalObject, scope, createRangeError(globalObject, String("Out of bounds access"_s)));
        return nullptr;
    }
    return static_cast<uint8_t*>(view->vector()) + index;
}

template<typename Adaptor>
EncodedJSValue dataViewGet(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    using Element = typename Adaptor::Type;
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSArrayBufferView* view = dataViewOf(callFrame->thisValue());
    if (!view)
        return JSValue::encode(throwTypeError(globalObject, scope, "Receiver of DataView method must be a DataView"_s));
    size_t index = toIndex(globalObject, callFrame->argument(0), "byteOffset"_s);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    bool littleEndian = false;
    if constexpr (sizeof(Element) > 1) {
        littleEndian = callFrame->argument(1).toBoolean(globalObject);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    }
    uint8_t* at = elementAddress(globalObject, scope, view, index, sizeof(Element));
    if (!at)
        return JSValue::encode(JSValue());
    return JSValue::encode(JSTypedArrayOf<Adaptor>::nativeToValue(globalObject, readElement<Element>(at, littleEndian)));
}

template<typename Adaptor>
EncodedJSValue dataViewSet(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    using Element = typename Adaptor::Type;
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSArrayBufferView* view = dataViewOf(callFrame->thisValue());
    if (!view)
        return JSValue::encode(throwTypeError(globalObject, scope, "Receiver of DataView method must be a DataView"_s));
    size_t index = toIndex(globalObject, callFrame->argument(0), "byteOffset"_s);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    Element element = JSTypedArrayOf<Adaptor>::valueToNative(globalObject, callFrame->argument(1));
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    bool littleEndian = false;
    if constexpr (sizeof(Element) > 1) {
        littleEndian = callFrame->argument(2).toBoolean(globalObject);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    }
    // Measured after the conversions, which may have detached or shrunk the
    // buffer.
    uint8_t* at = elementAddress(globalObject, scope, view, index, sizeof(Element));
    if (!at)
        return JSValue::encode(JSValue());
    writeElement(at, element, littleEndian);
    return JSValue::encode(jsUndefined());
}

template<typename T>
constexpr uint64_t word(T value)
{
    return reinterpret_cast<uint64_t>(value);
}

constexpr unsigned methodAttributes = PropertyAttribute::DontEnum | StaticPropertyEntry::HostFunctionKind;
constexpr unsigned accessorAttributes = PropertyAttribute::DontEnum | PropertyAttribute::ReadOnly | PropertyAttribute::CustomAccessor;

#define ZVN_DATA_VIEW_METHOD(name, function, length, intrinsic)                                           \
    {                                                                                                     \
        name, staticPropertyNameLengthPlusOne(name), methodAttributes, intrinsic, word(&function), length \
    }

const StaticPropertyEntry dataViewPrototypeEntries[] = {
    ZVN_DATA_VIEW_METHOD("getInt8", dataViewGet<Int8Adaptor>, 1, DataViewGetInt8),
    ZVN_DATA_VIEW_METHOD("getUint8", dataViewGet<Uint8Adaptor>, 1, DataViewGetUint8),
    ZVN_DATA_VIEW_METHOD("getInt16", dataViewGet<Int16Adaptor>, 1, DataViewGetInt16),
    ZVN_DATA_VIEW_METHOD("getUint16", dataViewGet<Uint16Adaptor>, 1, DataViewGetUint16),
    ZVN_DATA_VIEW_METHOD("getInt32", dataViewGet<Int32Adaptor>, 1, DataViewGetInt32),
    ZVN_DATA_VIEW_METHOD("getUint32", dataViewGet<Uint32Adaptor>, 1, DataViewGetUint32),
    ZVN_DATA_VIEW_METHOD("getFloat16", dataViewGet<Float16Adaptor>, 1, DataViewGetFloat16),
    ZVN_DATA_VIEW_METHOD("getFloat32", dataViewGet<Float32Adaptor>, 1, DataViewGetFloat32),
    ZVN_DATA_VIEW_METHOD("getFloat64", dataViewGet<Float64Adaptor>, 1, DataViewGetFloat64),
    ZVN_DATA_VIEW_METHOD("getBigInt64", dataViewGet<BigInt64Adaptor>, 1, DataViewGetBigInt64),
    ZVN_DATA_VIEW_METHOD("getBigUint64", dataViewGet<BigUint64Adaptor>, 1, DataViewGetBigUint64),
    // A signed and an unsigned setter of one width store the same bytes.
    ZVN_DATA_VIEW_METHOD("setInt8", dataViewSet<Int8Adaptor>, 2, DataViewSetInt8),
    ZVN_DATA_VIEW_METHOD("setUint8", dataViewSet<Int8Adaptor>, 2, DataViewSetUint8),
    ZVN_DATA_VIEW_METHOD("setInt16", dataViewSet<Int16Adaptor>, 2, DataViewSetInt16),
    ZVN_DATA_VIEW_METHOD("setUint16", dataViewSet<Int16Adaptor>, 2, DataViewSetUint16),
    ZVN_DATA_VIEW_METHOD("setInt32", dataViewSet<Int32Adaptor>, 2, DataViewSetInt32),
    ZVN_DATA_VIEW_METHOD("setUint32", dataViewSet<Int32Adaptor>, 2, DataViewSetUint32),
    ZVN_DATA_VIEW_METHOD("setFloat16", dataViewSet<Float16Adaptor>, 2, DataViewSetFloat16),
    ZVN_DATA_VIEW_METHOD("setFloat32", dataViewSet<Float32Adaptor>, 2, DataViewSetFloat32),
    ZVN_DATA_VIEW_METHOD("setFloat64", dataViewSet<Float64Adaptor>, 2, DataViewSetFloat64),
    ZVN_DATA_VIEW_METHOD("setBigInt64", dataViewSet<BigInt64Adaptor>, 2, DataViewSetBigInt64),
    ZVN_DATA_VIEW_METHOD("setBigUint64", dataViewSet<BigInt64Adaptor>, 2, DataViewSetBigUint64),
    { "buffer", staticPropertyNameLengthPlusOne("buffer"), accessorAttributes, NoIntrinsic, word(&dataViewProtoGetterBuffer), 0 },
    { "byteOffset", staticPropertyNameLengthPlusOne("byteOffset"), accessorAttributes, NoIntrinsic, word(&dataViewProtoGetterByteOffset), 0 },
};

#undef ZVN_DATA_VIEW_METHOD

const StaticPropertyTableData<std::size(dataViewPrototypeEntries)> dataViewPrototypeTable { dataViewPrototypeEntries };

} // namespace

const ClassInfo JSDataViewPrototype::s_info = ZVN_CLASS_INFO("DataView", &JSObject::s_info, &dataViewPrototypeTable.table, noCellTypeRange(), JSObject);

Structure* JSDataViewPrototype::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(ObjectType, UsesStaticPropertyTable), &s_info);
}

JSObject* JSDataViewPrototype::create(VM& vm, JSGlobalObject* globalObject, Structure* structure)
{
    JSObject* prototype = JSObject::create(vm, structure);
    prototype->putDirectWithoutTransition(vm, vm.propertyNames->symbolToStringTag, JSValue(JSString::create(vm, String("DataView"_s))),
        PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
    prototype->putDirectNativeGetter(vm, globalObject, vm.propertyNames->byteLength, dataViewProtoGetterByteLength, DataViewByteLengthIntrinsic,
        PropertyAttribute::Accessor | PropertyAttribute::DontEnum);
    return prototype;
}

JSArrayBufferView* JSDataView::create(JSGlobalObject* globalObject, Structure* structure, RefPtr<ArrayBuffer> buffer, size_t byteOffset, std::optional<size_t> byteLength)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    RELEASE_ASSERT(buffer && structure && structure->typeInfoType() == DataViewType);
    if (buffer->isDetached()) {
        throwTypeError(globalObject, scope, detachedMessage);
        return nullptr;
    }
    size_t current = buffer->byteLength();
    if (byteOffset > current || (byteLength && *byteLength > current - byteOffset)) {
        throwException(globalObject, scope, createRangeError(globalObject, String("Length out of range of buffer"_s)));
        return nullptr;
    }
    ViewMode mode = DataViewFixedMode;
    if (buffer->hasMaximumByteLength()) {
        if (buffer->isShared())
            mode = byteLength ? DataViewGrowableSharedMode : DataViewGrowableSharedTrackingMode;
        else
            mode = byteLength ? DataViewResizableMode : DataViewResizableTrackingMode;
    } else
        RELEASE_ASSERT(byteLength);
    JSArrayBufferView::ConstructionContext context(structure, *buffer, byteOffset, byteLength.value_or(0), mode);
    return JSArrayBufferView::createDataView(vm, context, *buffer);
}

std::optional<size_t> JSDataView::viewByteLength(JSArrayBufferView* view, std::optional<size_t>& bufferByteLengthCache)
{
    if (!view->vector())
        return std::nullopt;
    ViewMode mode = view->mode();
    size_t length = view->storedLength();
    if (mode == DataViewFixedMode || mode == DataViewGrowableSharedMode)
        return length;
    if (!bufferByteLengthCache)
        bufferByteLengthCache = view->buffer()->byteLength();
    size_t current = *bufferByteLengthCache;
    size_t offset = view->byteOffset();
    if (offset + length > current)
        return std::nullopt;
    if (mode == DataViewResizableMode)
        return length;
    return current - offset;
}

EncodedJSValue JSDataView::hostConstruct(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    size_t argumentCount = callFrame->argumentCount();
    if (!argumentCount)
        return JSValue::encode(throwTypeError(globalObject, scope, "DataView constructor requires at least one argument."_s));
    auto* wrapper = callFrame->argument(0).isCell() ? jsDynamicCast<JSArrayBuffer>(callFrame->argument(0).asCell()) : nullptr;
    if (!wrapper)
        return JSValue::encode(throwTypeError(globalObject, scope, "Expected ArrayBuffer for the first argument."_s));
    RefPtr<ArrayBuffer> buffer = wrapper->impl();
    size_t offset = 0;
    if (argumentCount > 1) {
        offset = toIndex(globalObject, callFrame->argument(1), "byteOffset"_s);
        if (vm.exceptionAfterServicingTraps())
            return JSValue::encode(JSValue());
    }
    if (buffer->isDetached())
        return JSValue::encode(throwTypeError(globalObject, scope, "Buffer is already detached"_s));
    size_t current = buffer->byteLength();
    auto offsetPastTheEnd = [&] {
        throwException(globalObject, scope, createRangeError(globalObject, String("byteOffset exceeds source ArrayBuffer byteLength"_s)));
        return JSValue::encode(JSValue());
    };
    if (offset > current)
        return offsetPastTheEnd();
    std::optional<size_t> length;
    if (argumentCount > 2 && !callFrame->argument(2).isUndefined()) {
        length = toIndex(globalObject, callFrame->argument(2), "byteLength"_s);
        if (vm.exceptionAfterServicingTraps())
            return JSValue::encode(JSValue());
        if (offset + *length > current) {
            throwException(globalObject, scope, createRangeError(globalObject, String("Length out of range of buffer"_s)));
            return JSValue::encode(JSValue());
        }
    }

    bool resizable = buffer->hasMaximumByteLength();
    auto structureOf = [resizable](JSGlobalObject* realm) {
        return resizable ? realm->resizableOrGrowableSharedStructureForTypedArrayType(TypeDataView) : realm->structureForTypedArrayType(TypeDataView);
    };
    JSObject* callee = callFrame->jsCallee();
    // A construct frame carries new.target in its this slot.
    JSValue newTarget = callFrame->thisValue();
    Structure* structure;
    if (newTarget == JSValue(callee))
        structure = structureOf(globalObject);
    else {
        JSObject* target = newTarget.isObject() ? asObject(newTarget) : callee;
        JSGlobalObject* realm = getFunctionRealm(target);
        if (!realm)
            realm = globalObject;
        structure = InternalFunction::createSubclassStructure(globalObject, target, structureOf(realm));
    }
    if (vm.exceptionAfterServicingTraps() || !structure)
        return JSValue::encode(JSValue());

    // The conversions and new.target's "prototype" may have run script.
    buffer = wrapper->impl();
    if (buffer->isDetached())
        return JSValue::encode(throwTypeError(globalObject, scope, "Buffer is already detached"_s));
    if (!length) {
        if (resizable) {
            if (offset > buffer->byteLength())
                return offsetPastTheEnd();
        } else
            length = buffer->byteLength() - offset;
    }
    JSArrayBufferView* view = create(globalObject, structure, std::move(buffer), offset, length);
    return JSValue::encode(view ? JSValue(view) : JSValue());
}

EncodedJSValue dataViewProtoGetterByteLength(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    ThrowScope scope(globalObject->vm());
    JSArrayBufferView* view = dataViewOf(callFrame->thisValue());
    if (!view)
        return JSValue::encode(throwTypeError(globalObject, scope, "DataView.prototype.byteLength expects |this| to be a DataView object"_s));
    std::optional<size_t> cache;
    std::optional<size_t> length = JSDataView::viewByteLength(view, cache);
    if (!length)
        return JSValue::encode(throwTypeError(globalObject, scope, detachedMessage));
    return JSValue::encode(lengthValue(*length));
}

EncodedJSValue dataViewProtoGetterByteOffset(JSGlobalObject* globalObject, EncodedJSValue thisValue, PropertyName)
{
    ThrowScope scope(globalObject->vm());
    JSArrayBufferView* view = dataViewOf(JSValue::decode(thisValue));
    if (!view)
        return JSValue::encode(throwTypeError(globalObject, scope, "DataView.prototype.byteOffset expects |this| to be a DataView object"_s));
    std::optional<size_t> cache;
    if (!JSDataView::viewByteLength(view, cache))
        return JSValue::encode(throwTypeError(globalObject, scope, detachedMessage));
    return JSValue::encode(lengthValue(view->byteOffset()));
}

EncodedJSValue dataViewProtoGetterBuffer(JSGlobalObject* globalObject, EncodedJSValue thisValue, PropertyName)
{
    ThrowScope scope(globalObject->vm());
    JSArrayBufferView* view = dataViewOf(JSValue::decode(thisValue));
    if (!view)
        return JSValue::encode(throwTypeError(globalObject, scope, "DataView.prototype.buffer expects |this| to be a DataView object"_s));
    JSArrayBuffer* wrapper = view->bufferWrapper(globalObject);
    return JSValue::encode(wrapper ? JSValue(wrapper) : JSValue());
}

} // namespace ZVN
