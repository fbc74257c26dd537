#include "runtime/typedarray/JSUint8Array.h"

#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cstring>
#include <new>

namespace ZVN {

const ClassInfo JSUint8Array::s_info = ZVN_CLASS_INFO("Uint8Array", &JSArrayBufferView::s_info, nullptr, cellTypeRange(Uint8ArrayType, Uint8ArrayType), JSUint8Array);

JSUint8Array* JSUint8Array::createUninitialized(JSGlobalObject* globalObject, Structure* structure, size_t length)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    RELEASE_ASSERT(structure && structure->typeInfoType() == Uint8ArrayType);
    ConstructionContext context(vm, structure, length, 1, ZeroingPolicy::LeaveUninitialized);
    if (!context) {
        throwOutOfMemoryError(globalObject, scope);
        return nullptr;
    }
    void* memory = vm.heap.cellSpace.allocate(sizeof(JSUint8Array), AllocationFailureMode::Assert);
    auto* array = new (memory) JSUint8Array(vm, context);
    array->finishCreation(vm);
    return array;
}

JSUint8Array* JSUint8Array::create(JSGlobalObject* globalObject, Structure* structure, size_t length)
{
    JSUint8Array* array = createUninitialized(globalObject, structure, length);
    if (array && length)
        memset(array->vector(), 0, length);
    return array;
}

} // namespace ZVN
