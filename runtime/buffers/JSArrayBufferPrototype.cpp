#include "runtime/buffers/JSArrayBufferPrototype.h"

#include "interpreter/CallFrame.h"
#include "runtime/buffers/BufferMemoryManager.h"
#include "runtime/buffers/JSArrayBuffer.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/LazyClassSlot.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

const ClassInfo JSArrayBufferPrototype::s_info = ZVN_CLASS_INFO("ArrayBuffer", &JSObject::s_info, nullptr, noCellTypeRange(), JSArrayBufferPrototype);

namespace {

constexpr char arrayBufferPrototypeOwner[] = "ArrayBuffer.prototype.";
constexpr char sharedArrayBufferPrototypeOwner[] = "SharedArrayBuffer.prototype.";

struct Row {
    const char* name;
    // A method's length; getters have none.
    int length;
    NativeFunction function;
};

const Row privateRows[] = {
    { "slice", 2, notImplementedNative<arrayBufferPrototypeOwner> },
    { "byteLength", -1, arrayBufferPrototypeByteLength },
    { "resize", 1, notImplementedNative<arrayBufferPrototypeOwner> },
    { "transfer", 0, notImplementedNative<arrayBufferPrototypeOwner> },
    { "transferToFixedLength", 0, notImplementedNative<arrayBufferPrototypeOwner> },
    { "resizable", -1, arrayBufferPrototypeResizable },
    { "maxByteLength", -1, arrayBufferPrototypeMaxByteLength },
    { "detached", -1, arrayBufferPrototypeDetached },
};

const Row sharedRows[] = {
    { "slice", 2, notImplementedNative<sharedArrayBufferPrototypeOwner> },
    { "byteLength", -1, sharedArrayBufferPrototypeByteLength },
    { "grow", 1, notImplementedNative<sharedArrayBufferPrototypeOwner> },
    { "growable", -1, sharedArrayBufferPrototypeGrowable },
    { "maxByteLength", -1, sharedArrayBufferPrototypeMaxByteLength },
};

// The buffer of a receiver of the given sharing mode; null with the
// TypeError "Receiver must be ..." thrown otherwise.
ArrayBuffer* receiverBuffer(JSGlobalObject* globalObject, CallFrame* callFrame, BufferSharing sharing)
{
    JSValue thisValue = callFrame->thisValue();
    auto* object = thisValue.isCell() ? jsDynamicCast<JSArrayBuffer>(thisValue.asCell()) : nullptr;
    bool shared = sharing == BufferSharing::Shared;
    if (object && object->isShared() == shared)
        return object->impl();
    ThrowScope scope(globalObject->vm());
    throwTypeError(globalObject, scope, shared ? "Receiver must be SharedArrayBuffer"_s : "Receiver must be ArrayBuffer"_s);
    return nullptr;
}

template<BufferSharing sharing, typename Answer>
EncodedJSValue answerFor(JSGlobalObject* globalObject, CallFrame* callFrame, const Answer& answer)
{
    ArrayBuffer* buffer = receiverBuffer(globalObject, callFrame, sharing);
    if (!buffer)
        return JSValue::encode(JSValue());
    return JSValue::encode(answer(*buffer));
}

JSValue byteLengthOf(const ArrayBuffer& buffer)
{
    return jsNumber(static_cast<double>(buffer.isDetached() ? 0 : buffer.byteLength()));
}

// The stored lengths: a detached buffer has 0 in both.
JSValue maxByteLengthOf(const ArrayBuffer& buffer)
{
    return jsNumber(static_cast<double>(buffer.hasMaximumByteLength() ? buffer.maxByteLength() : buffer.contents().byteLength()));
}

} // namespace

EncodedJSValue arrayBufferPrototypeByteLength(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return answerFor<BufferSharing::Private>(globalObject, callFrame, byteLengthOf);
}

EncodedJSValue sharedArrayBufferPrototypeByteLength(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return answerFor<BufferSharing::Shared>(globalObject, callFrame, byteLengthOf);
}

EncodedJSValue arrayBufferPrototypeResizable(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return answerFor<BufferSharing::Private>(globalObject, callFrame, [](const ArrayBuffer& buffer) { return jsBoolean(buffer.hasMaximumByteLength()); });
}

EncodedJSValue arrayBufferPrototypeMaxByteLength(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return answerFor<BufferSharing::Private>(globalObject, callFrame, maxByteLengthOf);
}

EncodedJSValue arrayBufferPrototypeDetached(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return answerFor<BufferSharing::Private>(globalObject, callFrame, [](const ArrayBuffer& buffer) { return jsBoolean(!buffer.data()); });
}

EncodedJSValue sharedArrayBufferPrototypeGrowable(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return answerFor<BufferSharing::Shared>(globalObject, callFrame, [](const ArrayBuffer& buffer) { return jsBoolean(buffer.hasMaximumByteLength()); });
}

EncodedJSValue sharedArrayBufferPrototypeMaxByteLength(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return answerFor<BufferSharing::Shared>(globalObject, callFrame, maxByteLengthOf);
}

Structure* JSArrayBufferPrototype::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(ObjectType), info());
}

JSObject* JSArrayBufferPrototype::create(VM& vm, JSGlobalObject* globalObject, Structure* structure, BufferSharing sharing)
{
    constexpr unsigned DontEnum = PropertyAttribute::DontEnum;
    bool shared = sharing == BufferSharing::Shared;
    JSObject* prototype = JSObject::create(vm, structure);
    prototype->putDirectWithoutTransition(vm, vm.propertyNames->symbolToStringTag,
        JSValue(JSString::create(vm, shared ? String("SharedArrayBuffer"_s) : String("ArrayBuffer"_s))), PropertyAttribute::ReadOnly | DontEnum);
    auto put = [&](const Row& row) {
        Identifier name = Identifier::fromString(vm, row.name);
        if (row.length < 0)
            prototype->putDirectNativeGetter(vm, globalObject, name, row.function, 0, PropertyAttribute::Accessor | DontEnum);
        else
            prototype->putDirectNativeFunctionWithoutTransition(vm, globalObject, name, row.length, row.function, 0, 0, DontEnum);
    };
    if (shared) {
        for (const Row& row : sharedRows)
            put(row);
    } else {
        for (const Row& row : privateRows)
            put(row);
    }
    return prototype;
}

} // namespace ZVN
