#include "runtime/buffers/ArrayBufferWrapperController.h"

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

} // namespace ZVN
