#include "runtime/buffers/JSArrayBufferConstructor.h"

#include "interpreter/CallFrame.h"
#include "runtime/buffers/ArrayBuffer.h"
#include "runtime/buffers/BufferMemoryManager.h"
#include "runtime/buffers/JSArrayBuffer.h"
#include "runtime/buffers/JSArrayBufferView.h"
#include "runtime/error/Error.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/global/ClassSlotNewTarget.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/LazyClassSlot.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSType.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

const ClassInfo JSArrayBufferConstructor::s_info = ZVN_CLASS_INFO("Function", &InternalFunction::s_info, nullptr, cellTypeRange(InternalFunctionType, InternalFunctionType), JSArrayBufferConstructor);

namespace {

// The realm's species accessors of ArrayBuffer and SharedArrayBuffer among
// its five.
constexpr unsigned arrayBufferSpeciesAccessor = 1;
constexpr unsigned sharedArrayBufferSpeciesAccessor = 2;

} // namespace

EncodedJSValue arrayBufferConstructorCall(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    throwConstructorCannotBeCalledAsFunctionTypeError(globalObject, scope, "ArrayBuffer"_s);
    return JSValue::encode(JSValue());
}

template<BufferSharing sharing>
EncodedJSValue arrayBufferConstructorConstruct(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    size_t byteLength = 0;
    if (callFrame->argumentCount()) {
        byteLength = toIndex(globalObject, callFrame->argument(0), "length"_s);
        if (vm.exception())
            return JSValue::encode(JSValue());
    }
    std::optional<size_t> maxByteLength;
    JSValue options = callFrame->argument(1);
    if (callFrame->argumentCount() >= 2 && options.isObject()) {
        JSValue value = asObject(options)->get(globalObject, Identifier::fromString(vm, "maxByteLength"));
        if (vm.exception())
            return JSValue::encode(JSValue());
        if (!value.isUndefined()) {
            maxByteLength = toIndex(globalObject, value, "maxByteLength"_s);
            if (vm.exception())
                return JSValue::encode(JSValue());
            if (*maxByteLength < byteLength)
                return JSValue::encode(throwException(globalObject, scope, createRangeError(globalObject, String("ArrayBuffer length exceeds maxByteLength option"_s))));
        }
    }

    Structure* structure = classStructureForNewTarget(globalObject, callFrame,
        sharing == BufferSharing::Shared ? &JSGlobalObject::sharedArrayBufferClass : &JSGlobalObject::arrayBufferClass);
    if (!structure)
        return JSValue::encode(JSValue());

    if (byteLength > maxArrayBufferByteLength || (maxByteLength && *maxByteLength > maxArrayBufferByteLength))
        return JSValue::encode(throwException(globalObject, scope, createOutOfMemoryError(globalObject)));
    RefPtr<ArrayBuffer> buffer;
    if constexpr (sharing == BufferSharing::Shared) {
        if (maxByteLength)
            buffer = ArrayBuffer::tryCreateGrowableShared(&vm, byteLength, 1, *maxByteLength);
        else {
            // Made shared, which also marks the contents held.
            buffer = ArrayBuffer::tryCreate(byteLength, 1);
            if (buffer)
                buffer->ensureShared(true);
        }
    } else
        buffer = ArrayBuffer::tryCreate(byteLength, 1, maxByteLength);
    if (!buffer) {
        throwOutOfMemoryError(globalObject, scope);
        return JSValue::encode(JSValue());
    }
    return JSValue::encode(JSArrayBuffer::create(vm, structure, std::move(buffer)));
}

template EncodedJSValue arrayBufferConstructorConstruct<BufferSharing::Private>(JSGlobalObject*, CallFrame*);
template EncodedJSValue arrayBufferConstructorConstruct<BufferSharing::Shared>(JSGlobalObject*, CallFrame*);

EncodedJSValue arrayBufferConstructorIsView(JSGlobalObject*, CallFrame* callFrame)
{
    JSValue value = callFrame->argument(0);
    if (!value.isCell())
        return JSValue::encode(jsBoolean(false));
    JSType type = value.asCell()->type();
    return JSValue::encode(jsBoolean(isTypedArrayType(type) || type == DataViewType));
}

Structure* JSArrayBufferConstructor::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(InternalFunctionType, ImplementsOrdinaryHasInstance), info());
}

InternalFunction* JSArrayBufferConstructor::create(VM& vm, Structure* structure, JSObject* prototype, BufferSharing sharing)
{
    bool shared = sharing == BufferSharing::Shared;
    JSGlobalObject* globalObject = structure->realm();
    NativeFunction construct = shared ? arrayBufferConstructorConstruct<BufferSharing::Shared> : arrayBufferConstructorConstruct<BufferSharing::Private>;
    InternalFunction* constructor = InternalFunction::create(vm, structure, arrayBufferConstructorCall, construct);
    constructor->finishCreation(vm, 1, shared ? String("SharedArrayBuffer"_s) : String("ArrayBuffer"_s), true);
    constructor->putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(prototype),
        PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    // The realm makes its species accessors before any class.
    GetterSetter* species = globalObject->speciesGetterSetter(shared ? sharedArrayBufferSpeciesAccessor : arrayBufferSpeciesAccessor);
    RELEASE_ASSERT(species);
    constructor->putDirectAccessorWithoutTransition(vm, vm.propertyNames->symbolSpecies, species, PropertyAttribute::Accessor | PropertyAttribute::DontEnum);
    if (!shared)
        constructor->putDirectNativeFunctionWithoutTransition(vm, globalObject, Identifier::fromString(vm, "isView"), 1, arrayBufferConstructorIsView, 0,
            ArrayBufferIsViewIntrinsic, PropertyAttribute::DontEnum);
    return constructor;
}

} // namespace ZVN
