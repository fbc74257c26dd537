#pragma once

#include "FunctionTestSupport.h"

#include "runtime/bigint/JSBigInt.h"
#include "runtime/buffers/ArrayBuffer.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Symbol.h"
#include "runtime/typedarray/JSTypedArrayOf.h"

#include <optional>

namespace ZVN {

class TypedArrayTest : public FunctionTest {
protected:
    // A view with its own storage over the realm's structure of the type.
    static JSArrayBufferView* make(TypedArrayType type, size_t length)
    {
        Structure* structure = globalObject()->structureForTypedArrayType(type);
        switch (type) {
#define ZVN_CREATE_CASE(Name) \
    case Type##Name:          \
        return JSTypedArrayOf<Name##Adaptor>::create(globalObject(), structure, length);
            ZVN_FOR_EACH_TYPED_ARRAY_NAME(ZVN_CREATE_CASE)
#undef ZVN_CREATE_CASE
        default:
            return nullptr;
        }
    }

    // A view over the buffer with the structure its constructor would pick:
    // the resizable-buffer one for resizable or growable shared buffers.
    static JSArrayBufferView* over(TypedArrayType type, RefPtr<ArrayBuffer>& buffer, size_t byteOffset, std::optional<size_t> length)
    {
        Structure* structure = buffer->hasMaximumByteLength() ? globalObject()->resizableOrGrowableSharedStructureForTypedArrayType(type)
                                                              : globalObject()->structureForTypedArrayType(type);
        JSArrayBufferView::ConstructionContext context(vm(), structure, buffer, byteOffset, length);
        return JSArrayBufferView::create(vm(), context);
    }

    static const CellOperations& operations(JSCell* cell) { return *cell->methodTable(); }

    static bool put(JSObject* object, const char* key, JSValue value, JSValue receiver = JSValue(), bool strict = false)
    {
        PutPropertySlot slot(receiver ? receiver : JSValue(object), strict);
        return operations(object).put(object, globalObject(), name(key), value, slot);
    }
    static bool putIndex(JSObject* object, uint32_t index, JSValue value)
    {
        return operations(object).putIndex(object, globalObject(), index, value, true);
    }
    // The own property's value, or the empty value when absent.
    static JSValue getOwn(JSObject* object, const char* key)
    {
        PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
        if (!operations(object).getOwnProperty(object, globalObject(), name(key), slot))
            return JSValue();
        return slot.getValue(globalObject(), name(key));
    }
    static JSValue getOwnIndex(JSObject* object, uint32_t index)
    {
        PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
        if (!operations(object).getOwnIndex(object, globalObject(), index, slot))
            return JSValue();
        return slot.getValue(globalObject(), index);
    }

    // An object whose valueOf runs the action once per call and answers 42.
    static JSObject* valueOfRunning(NativeFunction action)
    {
        JSObject* object = plainObject(JSValue(globalObject()->objectPrototype()));
        object->putDirect(vm(), vm().propertyNames->valueOf, JSValue(JSFunction::create(vm(), globalObject(), 0, String("valueOf"), action)));
        return object;
    }

    static std::string takeExceptionMessage()
    {
        std::string message = exceptionMessage();
        vm().clearPendingException();
        return message;
    }

    static bool isBigIntValue(JSValue value, uint64_t magnitude, bool negative)
    {
        if (!value.isHeapBigInt())
            return false;
        auto* bigInt = static_cast<JSBigInt*>(value.asCell());
        if (!magnitude)
            return bigInt->isZero();
        return bigInt->length() == 1 && bigInt->digit(0) == magnitude && bigInt->sign() == negative;
    }
};

} // namespace ZVN
