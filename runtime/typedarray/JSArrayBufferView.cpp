#include "runtime/typedarray/JSArrayBufferView.h"

#include "ktl/core/Allocation.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSArrayBufferView::s_info = ZVN_CLASS_INFO("ArrayBufferView", &JSObject::s_info, nullptr, cellTypeRange(Int8ArrayType, DataViewType), JSArrayBufferView);
const ClassInfo JSUint8Array::s_info = ZVN_CLASS_INFO("Uint8Array", &JSArrayBufferView::s_info, nullptr, cellTypeRange(Uint8ArrayType, Uint8ArrayType), JSUint8Array);

JSArrayBufferView::JSArrayBufferView(VM& vm, Structure* structure, void* vector, size_t length)
    : JSObject(vm, structure)
    , m_vector(vector)
    , m_length(length)
{
}

void JSArrayBufferView::destroy(JSCell* cell)
{
    freeMemory(static_cast<JSArrayBufferView*>(cell)->m_vector);
}

JSUint8Array* JSUint8Array::createUninitialized(JSGlobalObject* globalObject, Structure* structure, size_t length)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    RELEASE_ASSERT(structure && structure->typeInfoType() == Uint8ArrayType);
    void* vector = tryMalloc(length ? length : 1).get();
    if (!vector) {
        throwOutOfMemoryError(globalObject, scope);
        return nullptr;
    }
    void* memory = vm.heap.destructibleObjectSpace.allocate(sizeof(JSUint8Array), AllocationFailureMode::Assert);
    return new (memory) JSUint8Array(vm, structure, vector, length);
}

} // namespace ZVN
