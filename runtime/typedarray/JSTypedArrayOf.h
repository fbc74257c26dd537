#pragma once

// The typed array classes: one template over the view cell, instantiated
// once per element type in JSTypedArrayOf.cpp. Each instance has two class
// records, the plain one and the one for views over a resizable or growable
// shared buffer (JSResizableTypedArrayOf), which differ only in
// preventExtensions.
//
// The element access that generated code and the runtime's loops use is
// inline here: the bounds test, the quick read of a number element and the
// quick-index pair of the object model.

#include "runtime/buffers/JSArrayBufferView.h"
#include "runtime/typedarray/TypedArrayAdaptors.h"

#include <bit>
#include <span>

namespace ZVN {

class DeletePropertySlot;
class PropertyDescriptor;
class PropertyNameArray;
class ThrowScope;

template<typename Adaptor>
class JSTypedArrayOf : public JSArrayBufferView {
public:
    using ElementType = typename Adaptor::Type;
    static constexpr TypedArrayType typedArrayType = Adaptor::type;
    static constexpr unsigned bytesPerElement = sizeof(ElementType);
    static constexpr unsigned logElementSize = std::countr_zero(bytesPerElement);
    static constexpr bool isBigIntType = Adaptor::contentType == TypedArrayContentType::BigInt;
    static_assert(bytesPerElement == ZVN::elementSize(typedArrayType));

    DECLARE_INFO;

    // A view of `length` elements with its own storage: heap storage up to
    // 1000 elements, out-of-heap storage above. Null with the RangeError
    // "Out of memory" pending when the storage cannot be had (above 2^32
    // bytes); the cell itself takes the heap's exhaustion crash. create
    // zero-fills; the caller of createUninitialized writes every element
    // before script can see the view.
    static JSTypedArrayOf* create(JSGlobalObject*, Structure*, size_t length);
    static JSTypedArrayOf* createUninitialized(JSGlobalObject*, Structure*, size_t length);

    ElementType* typedVector() const { return static_cast<ElementType*>(vector()); }
    std::span<ElementType> span() const { return { typedVector(), length() }; }

    // Whether element `index` exists now. Only views whose length may change
    // read their buffer's byte length.
    ALWAYS_INLINE bool inBounds(uint64_t index) const
    {
        if (LIKELY(!lengthMayChange()))
            return index < storedLength();
        size_t byteLength = bufferByteLengthInline();
        size_t offset = byteOffset();
        size_t stored = storedLength();
        if (byteLength < offset || byteLength - offset < stored * bytesPerElement)
            return false;
        if (isLengthTracking())
            return index < ((byteLength - offset) >> logElementSize);
        return index < stored;
    }

    ElementType getIndexQuicklyAsNativeValue(uint64_t index) const { return typedVector()[index]; }
    void setIndexQuicklyToNativeValue(uint64_t index, ElementType value) { typedVector()[index] = value; }
    // A number element as a value; allocates nothing. The index is in bounds.
    JSValue getIndexQuickly(uint64_t index) const
        requires(!isBigIntType)
    {
        return Adaptor::toJSValue(getIndexQuicklyAsNativeValue(index));
    }

    // The element a value converts to. May run script (valueOf, toString);
    // after a throw the result is 0 and the exception is pending.
    static ElementType valueToNative(JSGlobalObject*, JSValue);
    // The value of an element; for the BigInt types a new BigInt, or the
    // empty value with "Out of memory" pending.
    static JSValue nativeToValue(JSGlobalObject*, ElementType);

    // Converts, checks for an exception, then stores when the view is
    // attached and the index in bounds after the conversion. False for a
    // pending exception or an index out of bounds; true also when the
    // conversion detached the buffer (nothing is stored then).
    bool convertAndStore(JSGlobalObject*, uint64_t index, JSValue);

    // Cell operations of both class records.
    static bool put(JSCell*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&);
    static bool putIndex(JSCell*, JSGlobalObject*, uint32_t index, JSValue, bool shouldThrow);
    static bool getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&);
    static bool getOwnIndex(JSObject*, JSGlobalObject*, uint32_t index, PropertySlot&);
    static bool deleteProperty(JSCell*, JSGlobalObject*, PropertyName, DeletePropertySlot&);
    static bool deleteIndex(JSCell*, JSGlobalObject*, uint32_t index);
    static void ownKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);
    static bool defineOwnProperty(JSObject*, JSGlobalObject*, PropertyName, const PropertyDescriptor&, bool throwException);
    static size_t memoryFootprint(JSCell*);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    // defineOwnProperty's refusal at an index: the TypeError of the message
    // followed by the index in decimal, when asked to throw.
    static void rejectDefineAtIndex(ASCIILiteral message, bool throwException, JSGlobalObject*, ThrowScope&, uint64_t index);

protected:
    using JSArrayBufferView::JSArrayBufferView;

private:
    static JSTypedArrayOf* createWithPolicy(JSGlobalObject*, Structure*, size_t length, ZeroingPolicy);
    // Fills the slot with the element at an index in bounds; false when a
    // BigInt could not be made.
    bool fillSlotWithElement(JSGlobalObject*, uint64_t index, PropertySlot&);
};

template<typename Adaptor>
class JSResizableTypedArrayOf final : public JSTypedArrayOf<Adaptor> {
public:
    DECLARE_INFO;

    // Refuses while the view's length can change (length-tracking, or over a
    // resizable non-shared buffer).
    static bool preventExtensions(JSObject*, JSGlobalObject*);

private:
    using JSTypedArrayOf<Adaptor>::JSTypedArrayOf;
};

using JSInt8Array = JSTypedArrayOf<Int8Adaptor>;
using JSUint8Array = JSTypedArrayOf<Uint8Adaptor>;
using JSUint8ClampedArray = JSTypedArrayOf<Uint8ClampedAdaptor>;
using JSInt16Array = JSTypedArrayOf<Int16Adaptor>;
using JSUint16Array = JSTypedArrayOf<Uint16Adaptor>;
using JSInt32Array = JSTypedArrayOf<Int32Adaptor>;
using JSUint32Array = JSTypedArrayOf<Uint32Adaptor>;
using JSFloat16Array = JSTypedArrayOf<Float16Adaptor>;
using JSFloat32Array = JSTypedArrayOf<Float32Adaptor>;
using JSFloat64Array = JSTypedArrayOf<Float64Adaptor>;
using JSBigInt64Array = JSTypedArrayOf<BigInt64Adaptor>;
using JSBigUint64Array = JSTypedArrayOf<BigUint64Adaptor>;

using JSResizableInt8Array = JSResizableTypedArrayOf<Int8Adaptor>;
using JSResizableUint8Array = JSResizableTypedArrayOf<Uint8Adaptor>;
using JSResizableUint8ClampedArray = JSResizableTypedArrayOf<Uint8ClampedAdaptor>;
using JSResizableInt16Array = JSResizableTypedArrayOf<Int16Adaptor>;
using JSResizableUint16Array = JSResizableTypedArrayOf<Uint16Adaptor>;
using JSResizableInt32Array = JSResizableTypedArrayOf<Int32Adaptor>;
using JSResizableUint32Array = JSResizableTypedArrayOf<Uint32Adaptor>;
using JSResizableFloat16Array = JSResizableTypedArrayOf<Float16Adaptor>;
using JSResizableFloat32Array = JSResizableTypedArrayOf<Float32Adaptor>;
using JSResizableFloat64Array = JSResizableTypedArrayOf<Float64Adaptor>;
using JSResizableBigInt64Array = JSResizableTypedArrayOf<BigInt64Adaptor>;
using JSResizableBigUint64Array = JSResizableTypedArrayOf<BigUint64Adaptor>;

// The names other parts of the engine use for the template.
template<typename Adaptor>
using JSGenericTypedArrayView = JSTypedArrayOf<Adaptor>;

#define ZVN_FOR_EACH_TYPED_ARRAY_NAME(macro)                \
    macro(Int8)                                             \
        macro(Uint8)                                        \
            macro(Uint8Clamped)                             \
                macro(Int16)                                \
                    macro(Uint16)                           \
                        macro(Int32)                        \
                            macro(Uint32)                   \
                                macro(Float16)              \
                                    macro(Float32)          \
                                        macro(Float64)      \
                                            macro(BigInt64) \
                                                macro(BigUint64)

// The records and every member are made once, in JSTypedArrayOf.cpp.
#define ZVN_DECLARE_TYPED_ARRAY_INSTANCE(Name)                      \
    template<>                                                      \
    const ClassInfo JSTypedArrayOf<Name##Adaptor>::s_info;          \
    template<>                                                      \
    const ClassInfo JSResizableTypedArrayOf<Name##Adaptor>::s_info; \
    extern template class JSTypedArrayOf<Name##Adaptor>;            \
    extern template class JSResizableTypedArrayOf<Name##Adaptor>;
ZVN_FOR_EACH_TYPED_ARRAY_NAME(ZVN_DECLARE_TYPED_ARRAY_INSTANCE)
#undef ZVN_DECLARE_TYPED_ARRAY_INSTANCE

// The plain class record of an element type (Int8 .. BigUint64) and the one
// for views over resizable or growable shared buffers.
const ClassInfo* typedArrayClassInfo(TypedArrayType);
const ClassInfo* resizableTypedArrayClassInfo(TypedArrayType);

// The view as a typed array when it is one that can be used now: null with
// the TypeError "Argument needs to be a typed array." for anything else
// (DataView included), or "Underlying ArrayBuffer has been detached from the
// view or out-of-bounds" for a detached or out-of-bounds view.
JSArrayBufferView* validateTypedArray(JSGlobalObject*, JSCell*);
JSArrayBufferView* validateTypedArrayValue(JSGlobalObject*, JSValue);

// The quick-index pair of the object model for typed arrays: no lock, no
// call, no allocation.
template<typename Function>
ALWAYS_INLINE decltype(auto) dispatchOnNumberTypedArray(JSCell* cell, const Function& function)
{
    switch (cell->type()) {
    case Int8ArrayType:
        return function(static_cast<JSInt8Array*>(cell));
    case Uint8ArrayType:
        return function(static_cast<JSUint8Array*>(cell));
    case Uint8ClampedArrayType:
        return function(static_cast<JSUint8ClampedArray*>(cell));
    case Int16ArrayType:
        return function(static_cast<JSInt16Array*>(cell));
    case Uint16ArrayType:
        return function(static_cast<JSUint16Array*>(cell));
    case Int32ArrayType:
        return function(static_cast<JSInt32Array*>(cell));
    case Uint32ArrayType:
        return function(static_cast<JSUint32Array*>(cell));
    case Float16ArrayType:
        return function(static_cast<JSFloat16Array*>(cell));
    case Float32ArrayType:
        return function(static_cast<JSFloat32Array*>(cell));
    case Float64ArrayType:
        return function(static_cast<JSFloat64Array*>(cell));
    default:
        return function(static_cast<JSInt8Array*>(nullptr));
    }
}

ALWAYS_INLINE bool JSObject::canReadTypedArrayElement(JSCell* cell, uint32_t index)
{
    return dispatchOnNumberTypedArray(cell, [&](auto* view) { return view && view->inBounds(index); });
}

ALWAYS_INLINE JSValue JSObject::readTypedArrayElement(JSCell* cell, uint32_t index)
{
    RELEASE_ASSERT_WITH_MESSAGE(isTypedArrayType(cell->type()), "quick typed-array read of a cell that is no typed array");
    return dispatchOnNumberTypedArray(cell, [&](auto* view) {
        // A BigInt element type or an index out of bounds.
        RELEASE_ASSERT_WITH_MESSAGE(view && view->inBounds(index), "quick typed-array read without an element");
        return view->getIndexQuickly(index);
    });
}

} // namespace ZVN
