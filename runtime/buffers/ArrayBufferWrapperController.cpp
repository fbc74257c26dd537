#include "runtime/buffers/ArrayBufferWrapperController.h"

#include "runtime/buffers/JSArrayBuffer.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/vm/VM.h"

#include <utility>

namespace ZVN {

ArrayBufferWrapperController::~ArrayBufferWrapperController() = default;

void ArrayBufferWrapperController::setWrapperReference(VM& vm, JSCell* wrapper, WeakHandleSlot*& wrapperReference)
{
    WeakHandleSlot* handle = WeakBlock::allocateHandle(vm.heap, wrapper, &m_owner, nullptr);
    if (WeakHandleSlot* previous = std::exchange(wrapperReference, handle))
        WeakBlock::deallocateHandle(previous);
}

JSCell* ArrayBufferWrapperController::wrapperFromReference(WeakHandleSlot* wrapperReference)
{
    if (!wrapperReference || wrapperReference->state() != WeakHandleState::Live)
        return nullptr;
    return wrapperReference->jsValue().asCell();
}

void ArrayBufferWrapperController::registerWrapper(VM& vm, ArrayBuffer& buffer, JSArrayBuffer* wrapper)
{
    setWrapperReference(vm, wrapper, buffer.wrapperHandle());
}

JSArrayBuffer* ArrayBufferWrapperController::toJS(JSGlobalObject*, JSGlobalObject* realm, ArrayBuffer& buffer)
{
    if (JSCell* wrapper = wrapperFromReference(buffer.wrapperHandle()))
        return static_cast<JSArrayBuffer*>(wrapper);
    VM& vm = realm->vm();
    Structure* structure = realm->arrayBufferStructure(buffer.isShared() ? BufferSharing::Shared : BufferSharing::Private);
    return JSArrayBuffer::create(vm, structure, &buffer);
}

} // namespace ZVN
