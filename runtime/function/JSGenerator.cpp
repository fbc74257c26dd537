#include "runtime/function/JSGenerator.h"

#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSGenerator::s_info = ZVN_CLASS_INFO("Generator", &JSObject::s_info, nullptr, cellTypeRange(JSGeneratorType, JSGeneratorType), JSGenerator);
const ClassInfo JSAsyncGenerator::s_info = ZVN_CLASS_INFO("AsyncGenerator", &JSObject::s_info, nullptr, cellTypeRange(JSAsyncGeneratorType, JSAsyncGeneratorType), JSAsyncGenerator);

static_assert(JSGeneratorType == 75 && JSAsyncGeneratorType == 77);
static_assert(sizeof(JSGenerator) == 16 + 4 * 8 && sizeof(JSAsyncGenerator) == 16 + 10 * 8);

template<typename ClassName>
static Structure* createGeneratorStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype, JSType type)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, globalObject, prototype, TypeInfo(type), ClassName::info(), NonArray, 0);
}

JSGenerator* JSGenerator::create(VM& vm, Structure* structure)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSGenerator, JSGenerator>();
    return new (memory) JSGenerator(vm, structure, { jsNumber(0), jsUndefined(), jsUndefined(), jsUndefined() });
}

Structure* JSGenerator::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createGeneratorStructure<JSGenerator>(vm, globalObject, prototype, JSGeneratorType);
}

JSAsyncGenerator* JSAsyncGenerator::create(VM& vm, Structure* structure)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSAsyncGenerator, JSAsyncGenerator>();
    return new (memory) JSAsyncGenerator(vm, structure,
        { jsNumber(0), jsUndefined(), jsUndefined(), jsUndefined(), jsNull(), jsUndefined(), jsNumber(noRequestHeld), jsUndefined(), jsUndefined(), jsUndefined() });
}

Structure* JSAsyncGenerator::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createGeneratorStructure<JSAsyncGenerator>(vm, globalObject, prototype, JSAsyncGeneratorType);
}

void JSAsyncGenerator::enqueueRequest(JSGlobalObject* globalObject, JSValue promise, JSValue value, JSValue)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue state = internalField(State);
    if (state.isInt32() && state.asInt32() == completedState) {
        throwNotImplementedYet(globalObject, scope, "Settling a request on a completed async generator"_s);
        return;
    }
    JSValue heldMode = internalField(HeldResumeMode);
    if (!(heldMode.isInt32() && heldMode.asInt32() == noRequestHeld)) {
        throwNotImplementedYet(globalObject, scope, "Queueing a second async generator request"_s);
        return;
    }
    setInternalField(vm, HeldValue, value ? value : jsUndefined());
    setInternalField(vm, HeldResumeMode, jsNumber(normalResumeMode));
    setInternalField(vm, HeldPromise, promise);

    // A suspended-at-start or yielded generator would resume now.
    bool resumable = state.isInt32() && (state.asInt32() == 0 || (state.asInt32() > 0 && (state.asInt32() & 3) == 3));
    if (resumable)
        throwNotImplementedYet(globalObject, scope, "Resuming an async generator"_s);
}

EncodedJSValue asyncFunctionDrive(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    if (callFrame->argument(0) == JSValue(vm.asyncSentinel()))
        return JSValue::encode(jsUndefined());
    ThrowScope scope(vm);
    throwNotImplementedYet(globalObject, scope, "Awaiting in an async function"_s);
    return JSValue::encode(JSValue());
}

} // namespace ZVN
